// A self-contained AdMob controller beside the ad manager: a smart banner, an interstitial
// and the library's shared reward-based video, each requested again at once after it closes
// or fails to load. Its public operations are for controls and events; its reward flags are
// its own. One live instance per process, kept across scene loads.
//
// Threads: interstitial and reward-based-video events may arrive on a library thread. Their
// handlers set the atomic flags and call the library; replacing the interstitial object is
// frame-thread work, so from a library thread it is left to the next frame.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/core/Core.h"
#include "game/common/Instance.h"
#include "services/Services.h"

namespace ct::game {

class GoogleMobileAdsManager : public Component {
 public:
  CT_COMPONENT(GoogleMobileAdsManager)
  static inline Registered<GoogleMobileAdsManager> Instance{"GoogleMobileAdsManager"};

  std::string bannerID;
  int bannerPosition = 0;  // the library's position code: 0 top .. 6 centre
  bool showBannerOnStart = false;
  std::string interstitialID;
  std::string rewardBasedVideoID;
  bool isBannerShown = false;
  std::atomic<bool> isVideoReady{false};
  std::atomic<bool> isVideoWatched{false};
  std::shared_ptr<services::admob::BannerView> bannerView;
  std::shared_ptr<services::admob::InterstitialAd> interstitial;
  services::admob::RewardBasedVideoAd* rewardBasedVideo = nullptr;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;
  void OnDestroy() override;

  void MakeSingleton();
  void RequestBanner();
  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void RequestInterstitial();
  void ShowInterstitial();
  void RequestRewardBasedVideo();
  void ShowRewardBasedVideo();

  void RegisterDelegateForBanner();
  void UnRegisterDelegateForBanner();
  void RegisterDelegteForInterstitial();
  void UnRegisterDelegteForInterstitial();
  void RegisterDelegateForRewardBasedVideo();
  void UnRegisterDelegateForRewardBasedVideo();

  // Banner events (frame thread).
  void HandleAdLoaded();
  void HandleAdFailedToLoad(const std::string& message);
  void HandleAdClosed();
  void HandleAdOpened();
  void HandleAdLeftApplication();
  // Interstitial events (any thread): a new object replaces a closed or failed one, on the
  // frame thread.
  void HandleInterstitialFailedToLoad(const std::string& message);
  void HandleInterstitialClosed();
  void HandleInterstitialLoaded();
  void HandleInterstitialOpened();
  void HandleInterstitialLeftApplication();
  // Reward-based video events (any thread): they set the atomic flags and load the shared
  // video again.
  void HandleRewardBasedVideoLoaded();
  void HandleRewardBasedVideoFailedToLoad(const std::string& message);
  void HandleRewardBasedVideoClosed();
  void HandleRewardBasedVideoRewarded(const services::admob::Reward& reward);  // type and amount unused
  void HandleRewardBasedVideoOpened();
  void HandleRewardBasedVideoStarted();
  void HandleRewardBasedVideoLeftApplication();

 private:
  void ReplaceInterstitial();  // any thread
  std::atomic<services::OutsideServices*> services_{nullptr};  // set at creation
  std::atomic<bool> replaceInterstitial_{false};
};

}  // namespace ct::game
