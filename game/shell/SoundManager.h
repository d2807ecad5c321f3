// Plays the button click on every screen. One instance for the whole run: the first one
// created wins and later ones remove themselves.
#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "game/common/Instance.h"

namespace ct::game {

class SoundManager : public Component {
 public:
  CT_COMPONENT(SoundManager)
  static inline Registered<SoundManager> Instance{"SoundManager"};

  Ref<AudioSource> _audio;
  ClipRef buttonClick;
  ClipRef fireShot;

  void OnCreate() override;
  void OnFirstFrame() override;

  void PlayButtonSound();
  void PlayFireSound();

 private:
  AudioSource* Source();
};

// Every button handler starts with this: the click through the live sound manager (a
// missing one is logged once and the click skipped; the handler goes on).
void PlayClick();

}  // namespace ct::game
