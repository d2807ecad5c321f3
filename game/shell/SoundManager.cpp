/*
 * Keeps one sound object alive across scene loads and plays its clips as one-shots; a missing
 * source or clip means silence.
 */
#include "game/shell/SoundManager.h"

namespace ct::game {

void SoundManager::OnCreate() {
  // A duplicate must leave before the lines below, or it would replace the live instance and be
  // kept across loads too.
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
}

void SoundManager::OnFirstFrame() { _audio = GetGameObject().GetComponent<AudioSource>(); }

AudioSource* SoundManager::Source() {
  // A click pressed before the first frame still finds the source on this object.
  if (!_audio) _audio = GetGameObject().GetComponent<AudioSource>();
  return _audio.Get();
}

void SoundManager::PlayButtonSound() {
  if (AudioSource* source = Source(); source && buttonClick) source->PlayOneShot(buttonClick);
}

void SoundManager::PlayFireSound() {
  if (AudioSource* source = Source(); source && fireShot) source->PlayOneShot(fireShot);
}

void PlayClick() {
  if (SoundManager* s = SoundManager::Instance.Live()) s->PlayButtonSound();
}

}  // namespace ct::game
