// The boot scene's component: shows the splash rectangle, waits 3 s of game time, then loads
// the main menu asynchronously with a progress bar.
#pragma once

#include "engine/core/Core.h"
#include "engine/ui/UI.h"

namespace ct::game {

class Preloader : public Component {
 public:
  CT_COMPONENT(Preloader)
  Ref<Slider> loadingSlider;

  void OnCreate() override;
  void OnFirstFrame() override;

 private:
  Routine Boot();
};

// The bar value for a load's progress: the engine stops at 0.9 until it activates the scene.
inline float LoadingBarValue(float progress) { return Clamp(progress / 0.9f, 0.f, 1.f); }

}  // namespace ct::game
