#include "game/ads/Switchboard.h"

#include <stdexcept>

#include "game/ads/AdsManager.h"
#include "game/common/GamePrefs.h"

namespace ct::game {

namespace {

AdsManager& Ads() {
  AdsManager* a = AdsManager::Instance();
  if (!a) throw std::logic_error("no ad manager in the loaded scenes");
  return *a;
}

}  // namespace

// --- adInitialize ----------------------------------------------------------------------

void adInitialize::OnCreate() {
  Instance = this;
  GetWorld().SetTimeScale(1);
  if (Test_ads) {
    namespace admob = services::admob;
    AppID = admob::kTestAppId;
    BannerId = AdmobRect = admob::kTestBannerId;
    InterstitialId = SplashInterstitial = LoadinInterstitial = CompleteInterstitial = PauseInterstitial =
        admob::kTestInterstitialId;
    admobRewardedVideo = admob::kTestRewardedId;
    const std::string type = std::string(services::audience::kTestAdTypeImageAppInstall169) + "#";
    FbBanner = type + FbBanner;
    FbRect = type + FbRect;
    FbInterstitial = type + FbInterstitial;
  }
  services::OutsideServices::Of(GetWorld()).AdMob().Initialize(AppID);

  AdsManager& ads = Ads();
  ads.initAdmobBanner(BannerId);
  ads.initAdmobInterstitial(InterstitialId);
  ads.SP_initAdmobInterstitial(SplashInterstitial);
  ads.LD_initAdmobInterstitial(LoadinInterstitial);
  ads.CM_initAdmobInterstitial(CompleteInterstitial);
  ads.PU_initAdmobInterstitial(PauseInterstitial);
  ads.CreateAndLoadRewardedAd(admobRewardedVideo);
  ads.InitAdmobRect(AdmobRect);
  ads.InitVideoadd(videoid, Test_ads);
  ads.FbBannerID = FbBanner;
  ads.FbRectID = FbRect;
  ads.FbInterstitialID = FbInterstitial;

  PrefStore& prefs = Prefs(GetWorld());
  if (prefs.GetInt(kKeyFirstTime) != 0) return;
  for (const char* key : kFirstLaunchKeys) prefs.SetString(key, "true");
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
  if (!_instance) {
    World* w = World::Current();
    if (!w) return nullptr;
    if (ADCalling* found = w->FindFirst<ADCalling>()) {
      _instance = found;
      w->KeepAliveAcrossLoads(found->GetGameObject());
    }
  }
  return _instance.Get();
}

void ADCalling::OnCreate() {
  if (!_instance) {
    _instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  } else if (_instance.Get() != this) {
    GetGameObject().Destroy();
  }
}

bool ADCalling::SwitchOn(const char* key) { return Prefs().GetString(key) == "true"; }

void ADCalling::AdmobBanner() {
  if (SwitchOn("Admobbanner")) Ads().showBanner();
}

void ADCalling::MainPanel() {
  if (SwitchOn("MainMenu")) Ads().ShowInterstitail();
  Ads().LogEvent("MainMenuPanel");
}

void ADCalling::SettingPanel() {
  if (SwitchOn("SettingPanel")) Ads().ShowInterstitail();
  NativeSettingPanel();
  Ads().LogEvent("Settingpanel");
}

void ADCalling::Store() {
  if (SwitchOn("Store")) Ads().ShowInterstitail();
  NativeStorePanel();
  Ads().LogEvent("Store");
}

void ADCalling::MapPanel() {
  if (SwitchOn("MapSelection")) Ads().ShowInterstitail();
  NativeMapPanel();
  Ads().LogEvent("ModeSelection");
}

void ADCalling::LevelPanel() {
  if (SwitchOn("levelPanel")) Ads().ShowInterstitail();
  NativeLevelPanel();
  Ads().LogEvent("LevelSelectionPanel");
}

void ADCalling::LoadingPanel() {
  if (SwitchOn("Loading")) Ads().ShowInterstitail();
  NativeLoadingPanel();
  Ads().LogEvent("LoadingScreen");
}

void ADCalling::GameWinPanel() {
  if (SwitchOn("GameWin")) Ads().ShowInterstitail();
  NativeGameWinPanel();
}

void ADCalling::GameFailPanel() {
  if (SwitchOn("GameFail")) Ads().ShowInterstitail();
  NativeGameFailPanel();
}

void ADCalling::GamePausePanel() {
  if (SwitchOn("GamePause")) Ads().Mediation();
  NativeGamePausePanel();
  Ads().LogEvent("GamePausePanel");
}

void ADCalling::ExitPanel() {
  if (SwitchOn("ExitPanel")) Ads().Mediation();
  NativeExitPanel();
  Ads().LogEvent("ExitPanel");
}

void ADCalling::NativeSettingPanel() {
  if (SwitchOn("Native_Setting")) Ads().ShowAdmobRect();
}
void ADCalling::NativeStorePanel() {
  if (SwitchOn("Native_Store")) Ads().ShowAdmobRect();
}
void ADCalling::NativeMapPanel() {
  if (SwitchOn("Native_MapPanel")) Ads().ShowAdmobRect();
}
void ADCalling::NativeLevelPanel() {
  if (SwitchOn("Native_Level")) Ads().ShowAdmobRect();
}
void ADCalling::NativeLoadingPanel() {
  if (SwitchOn("Native_loading")) Ads().ShowAdmobRect();
}
void ADCalling::NativeGameWinPanel() {
  if (SwitchOn("Native_GameWin")) Ads().ShowAdmobRect();
}
void ADCalling::NativeGameFailPanel() {
  if (SwitchOn("Native_GameFail")) Ads().ShowAdmobRect();
}
void ADCalling::NativeGamePausePanel() {
  if (SwitchOn("Native_Pause")) Ads().ShowAdmobRect();
}
void ADCalling::NativeExitPanel() {
  if (SwitchOn("Native_Exit")) Ads().ShowAdmobRect();
}
void ADCalling::NativeMainPanel() {
  if (SwitchOn("Native_MainPanel")) Ads().ShowAdmobRect();
}
void ADCalling::NativeSplash() {
  if (SwitchOn("Native_splash")) Ads().ShowAdmobRect();
}

void ADCalling::MenuBack() { Ads().HideAdmobRect(); }

void ADCalling::Resume() {
  Ads().HideAdmobRect();
  Ads().showBanner();
}

void ADCalling::Home() { Ads().HideAdmobRect(); }

}  // namespace ct::game
