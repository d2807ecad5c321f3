// The boot scene: the process-wide components, and the splash with its loading bar.
#include "content/AdSettings.h"
#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/ads/AdControllers.h"
#include "game/ads/AdsManager.h"
#include "game/ads/FireBaseConfig.h"
#include "game/ads/GoogleMobileAdsManager.h"
#include "game/ads/Switchboard.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/shell/Preloader.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"

namespace ct::content {

using namespace ct::game;

namespace {

// The ad layer's process-wide components. The ad-id holder and the Audience Network
// controllers ride on the ad manager's object, which survives scene loads: library threads
// write the holder's Status, and the mediation's last resort needs an interstitial
// controller in every scene.
void BuildAdComponents(Scene& scene) {
  const AdSettings& s = AdSettingsOf(scene.GetWorld());

  scene.CreateObject("VideoAdsManager")->AddComponentWith<VideoAdsManager>([&](VideoAdsManager& v) {
    v.androidGameID = s.androidGameID;
    v.enableTestMode = s.enableTestMode;
  });

  GameObject* ads = scene.CreateObject("AdsManager");
  ads->AddComponentWith<AdsManager>([&](AdsManager& m) {
    m.isDebugLog = s.adsManagerDebugLog;
    m.Banner = static_cast<BannerPos>(s.Banner);
    m.Native1 = static_cast<Native1Pose>(s.Native1);
    m.Native2 = static_cast<Native2Pose>(s.Native2);
  });
  ads->AddComponentWith<FBRect>([&](FBRect& r) { r.Pos = static_cast<FBRect::AdPos>(s.fbRectPos); });
  ads->AddComponentWith<AdViewScene>([&](AdViewScene& b) { b.Pos = static_cast<AdViewScene::AdPos>(s.adViewPos); });
  auto* fbInterstitial = ads->AddComponent<InterstitialAdScene>();
  fbInterstitial->statusLabel = MakeText(scene, "statusLabel", ads, {340, 680, 600, 30}, "", 22);
  ads->AddComponentWith<adInitialize>([&](adInitialize& a) {
    a.AppID = s.AppID;
    a.BannerId = s.BannerId;
    a.AdmobRect = s.AdmobRect;
    a.AdmobRect1 = s.AdmobRect1;
    a.InterstitialId = s.InterstitialId;
    a.SplashInterstitial = s.SplashInterstitial;
    a.LoadinInterstitial = s.LoadinInterstitial;
    a.CompleteInterstitial = s.CompleteInterstitial;
    a.PauseInterstitial = s.PauseInterstitial;
    a.videoid = s.videoid;
    a.admobRewardedVideo = s.admobRewardedVideo;
    a.FbBanner = s.FbBanner;
    a.FbRect = s.FbRect;
    a.FbInterstitial = s.FbInterstitial;
    a.Test_ads = s.Test_ads;
  });

  scene.CreateObject("ADCalling")->AddComponent<ADCalling>();
  scene.CreateObject("FireBaseConfig")->AddComponentWith<FireBaseConfig>([&](FireBaseConfig& f) {
    f.isDebugLog = s.fireBaseDebugLog;
  });
  scene.CreateObject("GoogleMobileAdsManager")->AddComponentWith<GoogleMobileAdsManager>([&](GoogleMobileAdsManager& g) {
    g.bannerID = s.gmaBannerID;
    g.bannerPosition = s.gmaBannerPosition;
    g.showBannerOnStart = s.gmaShowBannerOnStart;
    g.interstitialID = s.gmaInterstitialID;
    g.rewardBasedVideoID = s.gmaRewardBasedVideoID;
  });
}

}  // namespace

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

  BuildAdComponents(scene);

  GameObject* canvas = MakePanel(scene, "SplashCanvas", nullptr, {0, 0, 1280, 720}, {0.05f, 0.06f, 0.07f, 1});
  MakeText(scene, "title", canvas, {340, 220, 600, 120}, "CT OPS", 96);
  MakeText(scene, "subtitle", canvas, {340, 330, 600, 40}, "Counter-terrorist operations", 28);
  auto* bar = MakeSlider(scene, "loadingSlider", canvas, {340, 600, 600, 24}, 0, 1, 0);
  bar->interactable = false;

  auto* pre = scene.CreateObject("Preloader")->AddComponent<Preloader>();
  pre->loadingSlider = bar;
}

}  // namespace ct::content
