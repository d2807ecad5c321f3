// The ad-id holder adInitialize and the per-screen switchboard ADCalling.
//
// adInitialize carries every ad id and the test-mode flag. When created it initialises
// AdMob and the video network, has the ad manager create and preload every ad object, and on
// the first launch writes the default per-screen switches. Status turns true once the remote
// configuration was fetched and activated (written from a library thread, hence atomic).
//
// ADCalling offers one operation per screen: each reads the screen's switch ("true" exactly
// is on), asks the ad manager for the screen's ad when it is on, runs its follow-up and
// sends the screen's event. One live instance per process, kept across scene loads.
#pragma once

#include <atomic>
#include <string>

#include "engine/core/Core.h"
#include "game/common/Instance.h"

namespace ct::game {

// The first-launch keys, in the order they are written.
inline constexpr const char* kFirstLaunchKeys[] = {
    "MainMenu", "Splash",        "SettingPanel",   "Store",           "MapSelection", "Exit",
    "Loading",  "GameWin",       "GameFail",       "Admobbanner",     "Native_Exit",  "Native_GameWin",
    "Native_GameFail", "Native_Pause", "Native_Setting", "Pause"};

class adInitialize : public Component {
 public:
  CT_COMPONENT(adInitialize)
  static inline Ref<adInitialize> Instance;

  std::string AppID, BannerId, AdmobRect, AdmobRect1, InterstitialId, SplashInterstitial, LoadinInterstitial,
      CompleteInterstitial, PauseInterstitial, videoid, admobRewardedVideo, FbBanner, FbRect, FbInterstitial;
  bool Test_ads = false;
  std::atomic<bool> Status{false};

  void OnCreate() override;
  void OnDestroy() override;
};

class ADCalling : public Component {
 public:
  CT_COMPONENT(ADCalling)
  static inline Registered<ADCalling> _instance{"ADCalling"};
  static ADCalling* Instance();

  void OnCreate() override;
  void AdmobBanner();
  void FbBanner() {}
  void MainPanel();
  void SettingPanel();
  void Store();
  void MapPanel();
  void LevelPanel();
  void LoadingPanel();
  void GameWinPanel();
  void GameFailPanel();
  void GamePausePanel();
  void ExitPanel();
  void NativeSettingPanel();
  void NativeStorePanel();
  void NativeMapPanel();
  void NativeLevelPanel();
  void NativeLoadingPanel();
  void NativeGameWinPanel();
  void NativeGameFailPanel();
  void NativeGamePausePanel();
  void NativeExitPanel();
  void NativeMainPanel();
  void NativeSplash();
  void MenuBack();
  void Resume();
  void Home();

  // A switch is on when its stored text is "true" exactly.
  static bool SwitchOn(const char* key);
};

}  // namespace ct::game
