// The boot scene: the process-wide components, and the splash with its loading bar.
#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/ads/AdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::content {

using namespace ct::game;

void BuildBootScene(Scene& scene) {
  // Created first so they exist before any screen's first frame; each keeps itself alive
  // across scene loads. The save manager goes first: the others read the record.
  scene.CreateObject("SaveManager")->AddComponent<SaveManager>();

  GameObject* sound = scene.CreateObject("SoundManager");
  auto* source = sound->AddComponent<AudioSource>();
  source->spatialBlend = 0;
  source->volume = 1;
  auto* sm = sound->AddComponent<SoundManager>();
  sm->buttonClick = ClickClip();
  sm->fireShot = FireShotClip();

  scene.CreateObject("AdsManager")->AddComponent<AdsManager>();
  scene.CreateObject("VideoAdsManager")->AddComponent<VideoAdsManager>();

  GameObject* canvas = MakePanel(scene, "SplashCanvas", nullptr, {0, 0, 1280, 720}, {0.05f, 0.06f, 0.07f, 1});
  MakeText(scene, "title", canvas, {340, 220, 600, 120}, "CT OPS", 96);
  MakeText(scene, "subtitle", canvas, {340, 330, 600, 40}, "Counter-terrorist operations", 28);
  auto* bar = MakeSlider(scene, "loadingSlider", canvas, {340, 600, 600, 24}, 0, 1, 0);
  bar->interactable = false;

  auto* pre = scene.CreateObject("Preloader")->AddComponent<Preloader>();
  pre->loadingSlider = bar;
}

}  // namespace ct::content
