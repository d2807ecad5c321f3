/*
 * Prepares the ads at start-up and later turns screen changes into ad requests. Creating the id
 * holder settles the ids, starts AdMob, hands the ids to the ad manager and stores the
 * first-launch switches, in that order. The screen operations then read those stored switches at
 * each call and forward to the ad manager, so a changed switch counts from the next call. No ad
 * object is held here.
 */
#include "game/ads/Switchboard.h"

#include <stdexcept>

#include "game/ads/AdsManager.h"
#include "game/common/GamePrefs.h"

namespace ct::game {

namespace {

// One request or event on the ad manager, reached afresh each time; a missing manager is
// logged by its accessor and the request skipped.
void Ask(void (AdsManager::*request)()) {
  if (AdsManager* a = AdsManager::Instance()) (a->*request)();
}
void Event(const char* name) {
  if (AdsManager* a = AdsManager::Instance()) a->LogEvent(name);
}

}  // namespace

// --- adInitialize ----------------------------------------------------------------------

void adInitialize::OnCreate() {
  Instance = this;
  GetWorld().SetTimeScale(1);
  // The test ids must be in place before anything below reads the fields. AdmobRect1 and videoid
  // keep their own values; the video network is given the Test_ads flag instead.
  if (Test_ads) {
    namespace admob = services::admob;
    AppID = admob::kTestAppId;
    BannerId = AdmobRect = admob::kTestBannerId;
    InterstitialId = SplashInterstitial = LoadinInterstitial = CompleteInterstitial = PauseInterstitial =
        admob::kTestInterstitialId;
    admobRewardedVideo = admob::kTestRewardedId;
    // Unlike the AdMob ids, these placements are kept and get the test type in front: "123_456"
    // becomes "IMG_16_9_APP_INSTALL#123_456". Running this twice on the same fields would add the
    // prefix twice.
    const std::string type = std::string(services::audience::kTestAdTypeImageAppInstall169) + "#";
    FbBanner = type + FbBanner;
    FbRect = type + FbRect;
    FbInterstitial = type + FbInterstitial;
  }
  // AdMob is started before the manager below creates ad objects with the ids.
  services::OutsideServices::Of(GetWorld()).AdMob().Initialize(AppID);

  // Without a manager (logged by its accessor) no ad object is created; the switches are
  // still written.
  if (AdsManager* ads = AdsManager::Instance()) {
    ads->initAdmobBanner(BannerId);
    ads->initAdmobInterstitial(InterstitialId);
    ads->SP_initAdmobInterstitial(SplashInterstitial);
    ads->LD_initAdmobInterstitial(LoadinInterstitial);
    ads->CM_initAdmobInterstitial(CompleteInterstitial);
    ads->PU_initAdmobInterstitial(PauseInterstitial);
    ads->CreateAndLoadRewardedAd(admobRewardedVideo);
    ads->InitAdmobRect(AdmobRect);
    ads->InitVideoadd(videoid, Test_ads);
    ads->FbBannerID = FbBanner;
    ads->FbRectID = FbRect;
    ads->FbInterstitialID = FbInterstitial;
  }

  PrefStore& prefs = Prefs(GetWorld());
  // Any nonzero marker means an earlier launch stored the switches, so values changed since then
  // are left alone.
  if (prefs.GetInt(kKeyFirstTime) != 0) return;
  for (const char* key : kFirstLaunchKeys) prefs.SetString(key, "true");
  // The marker is set after the switches it vouches for, and one Flush follows them all.
  prefs.SetInt(kKeyFirstTime, 1);
  prefs.Flush();
}

void adInitialize::OnDestroy() {
  // A fetch completing on a library thread writes Status: stop those threads first.
  if (Instance.Get() == this || !Instance)
    if (auto* s = GetWorld().Service<services::OutsideServices>()) s->Stop();
}

// --- ADCalling -------------------------------------------------------------------------

ADCalling* ADCalling::Instance() {
  // Serves callers that arrive before the component's own OnCreate has registered it: the first
  // one found in the current world is registered and kept across loads. When its OnCreate runs
  // later, it finds itself registered and takes neither branch. Without a current world the result
  // is null.
  if (!_instance) {
    World* w = World::Current();
    if (!w) return nullptr;
    if (ADCalling* found = w->FindFirst<ADCalling>()) {
      _instance = found;
      w->KeepAliveAcrossLoads(found->GetGameObject());
    }
  }
  return _instance.Live();
}

// The first component registers itself; a later one destroys its own game object.
void ADCalling::OnCreate() {
  if (!_instance) {
    _instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  } else if (_instance.Get() != this) {
    GetGameObject().Destroy();
  }
}

// A key that was not stored counts as off, so a screen whose key is absent from kFirstLaunchKeys
// shows no ad until something stores "true".
bool ADCalling::SwitchOn(const char* key) { return Prefs().GetString(key) == "true"; }

void ADCalling::AdmobBanner() {
  if (SwitchOn("Admobbanner")) Ask(&AdsManager::showBanner);
}

void ADCalling::MainPanel() {
  if (SwitchOn("MainMenu")) Ask(&AdsManager::ShowInterstitail);
  Event("MainMenuPanel");
}

// Two independent switches apply here: "SettingPanel" for the full-screen ad and "Native_Setting"
// for the rectangle. The event is sent whatever they say.
void ADCalling::SettingPanel() {
  if (SwitchOn("SettingPanel")) Ask(&AdsManager::ShowInterstitail);
  NativeSettingPanel();
  Event("Settingpanel");
}

void ADCalling::Store() {
  if (SwitchOn("Store")) Ask(&AdsManager::ShowInterstitail);
  NativeStorePanel();
  Event("Store");
}

void ADCalling::MapPanel() {
  if (SwitchOn("MapSelection")) Ask(&AdsManager::ShowInterstitail);
  NativeMapPanel();
  Event("ModeSelection");
}

// The key starts with a small l and is not among the first-launch keys, so this interstitial is
// off on a fresh install.
void ADCalling::LevelPanel() {
  if (SwitchOn("levelPanel")) Ask(&AdsManager::ShowInterstitail);
  NativeLevelPanel();
  Event("LevelSelectionPanel");
}

void ADCalling::LoadingPanel() {
  if (SwitchOn("Loading")) Ask(&AdsManager::ShowInterstitail);
  NativeLoadingPanel();
  Event("LoadingScreen");
}

// The win and fail panels send no event.
void ADCalling::GameWinPanel() {
  if (SwitchOn("GameWin")) Ask(&AdsManager::ShowInterstitail);
  NativeGameWinPanel();
}

void ADCalling::GameFailPanel() {
  if (SwitchOn("GameFail")) Ask(&AdsManager::ShowInterstitail);
  NativeGameFailPanel();
}

// Goes through Mediation rather than ShowInterstitail. The first launch stores "Pause", not
// "GamePause", so a fresh install asks for the rectangle alone, through "Native_Pause", and still
// sends the event.
void ADCalling::GamePausePanel() {
  if (SwitchOn("GamePause")) Ask(&AdsManager::Mediation);
  NativeGamePausePanel();
  Event("GamePausePanel");
}

void ADCalling::ExitPanel() {
  if (SwitchOn("ExitPanel")) Ask(&AdsManager::Mediation);
  NativeExitPanel();
  Event("ExitPanel");
}

void ADCalling::NativeSettingPanel() {
  if (SwitchOn("Native_Setting")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeStorePanel() {
  if (SwitchOn("Native_Store")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeMapPanel() {
  if (SwitchOn("Native_MapPanel")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeLevelPanel() {
  if (SwitchOn("Native_Level")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeLoadingPanel() {
  if (SwitchOn("Native_loading")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeGameWinPanel() {
  if (SwitchOn("Native_GameWin")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeGameFailPanel() {
  if (SwitchOn("Native_GameFail")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeGamePausePanel() {
  if (SwitchOn("Native_Pause")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeExitPanel() {
  if (SwitchOn("Native_Exit")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeMainPanel() {
  if (SwitchOn("Native_MainPanel")) Ask(&AdsManager::ShowAdmobRect);
}
void ADCalling::NativeSplash() {
  if (SwitchOn("Native_splash")) Ask(&AdsManager::ShowAdmobRect);
}

void ADCalling::MenuBack() { Ask(&AdsManager::HideAdmobRect); }

// The banner is asked for without reading "Admobbanner"; with the ads removed, the manager shows
// none.
void ADCalling::Resume() {
  Ask(&AdsManager::HideAdmobRect);
  Ask(&AdsManager::showBanner);
}

void ADCalling::Home() { Ask(&AdsManager::HideAdmobRect); }

}  // namespace ct::game
