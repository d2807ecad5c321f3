// The line a screen shows when the store refused a write: the player must not believe a
// purchase, a setting or their progress is stored when it is not.
//
// Layering: shell; reads SaveManager, writes one Text of its scene.
// Ownership: a component of the scene's UI root; `text` is an object of the same scene.
// Time and order: polls SaveManager's failure count each frame; the line stays for
//   `seconds` of unscaled time, so a slowed win panel shows it as long as any other screen.
// Limits: shows the newest failure only; no allocation unless a failure is shown.
#pragma once

#include "engine/core/Core.h"
#include "engine/ui/UI.h"

namespace ct::game {

class SaveNotice : public Component {
 public:
  CT_COMPONENT(SaveNotice)
  Ref<Text> text;
  float seconds = 3;

  void OnFrame() override;

 private:
  int seen_ = -1;
  double until_ = -1;
};

}  // namespace ct::game
