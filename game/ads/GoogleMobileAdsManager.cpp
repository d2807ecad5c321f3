#include "game/ads/GoogleMobileAdsManager.h"

namespace ct::game {

using services::admob::AdRequest;

void GoogleMobileAdsManager::OnCreate() {
  services_ = &services::OutsideServices::Of(GetWorld());
  rewardBasedVideo = &services_.load()->AdMob().RewardBasedVideo();
  MakeSingleton();
}

void GoogleMobileAdsManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    // A copy leaves no handlers behind on the library's shared video: they would outlive it.
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
  RegisterDelegateForRewardBasedVideo();
}

void GoogleMobileAdsManager::OnDestroy() {
  if (Instance.Get() == this || !Instance)
    if (auto* s = GetWorld().Service<services::OutsideServices>()) s->Stop();
}

void GoogleMobileAdsManager::OnFirstFrame() {
  if (showBannerOnStart) RequestBanner();
  RequestInterstitial();
  RequestRewardBasedVideo();
}

void GoogleMobileAdsManager::OnFrame() {
  if (replaceInterstitial_.exchange(false)) RequestInterstitial();
}

// --- banner ------------------------------------------------------------------------------

void GoogleMobileAdsManager::RequestBanner() {
  if (bannerView) bannerView->Destroy();  // the replaced view must not stay on screen
  bannerView = services_.load()->AdMob().CreateBannerView(bannerID, services::admob::AdSize::SmartBanner(),
                                                   static_cast<services::admob::AdPosition>(bannerPosition));
  AdRequest request;
  RegisterDelegateForBanner();
  bannerView->LoadAd(request);
  isBannerShown = true;
}

void GoogleMobileAdsManager::ShowBanner() {
  if (bannerView) bannerView->Show();
  isBannerShown = true;
}

void GoogleMobileAdsManager::HideBanner() {
  if (bannerView) bannerView->Hide();
  isBannerShown = false;
}

void GoogleMobileAdsManager::DestroyBanner() {
  if (bannerView) bannerView->Destroy();
  isBannerShown = false;
}

void GoogleMobileAdsManager::RegisterDelegateForBanner() {
  if (!bannerView) return;
  Ref<GoogleMobileAdsManager> self(this);
  auto again = [self] {
    if (auto* c = self.Get()) {
      c->UnRegisterDelegateForBanner();
      c->RequestBanner();
    }
  };
  bannerView->OnAdLoaded = [self] {
    if (auto* c = self.Get()) c->ShowBanner();
  };
  bannerView->OnAdFailedToLoad = [again](const std::string&) { again(); };
  bannerView->OnAdClosed = again;
  bannerView->OnAdOpening = [] {};
  bannerView->OnAdLeavingApplication = [] {};
  bannerView->subscribed = true;
}

void GoogleMobileAdsManager::UnRegisterDelegateForBanner() {
  if (bannerView) bannerView->subscribed = false;
}

// --- interstitial ------------------------------------------------------------------------

void GoogleMobileAdsManager::RequestInterstitial() {
  interstitial = services_.load()->AdMob().CreateInterstitial(interstitialID);
  AdRequest request;
  RegisterDelegteForInterstitial();
  interstitial->LoadAd(request);
}

void GoogleMobileAdsManager::ShowInterstitial() {
  if (interstitial && interstitial->IsLoaded())
    interstitial->Show();
  else
    RequestInterstitial();
}

void GoogleMobileAdsManager::ReplaceInterstitial() {
  if (services_.load()->Threads().IsFrameThread())
    RequestInterstitial();
  else
    replaceInterstitial_ = true;
}

void GoogleMobileAdsManager::RegisterDelegteForInterstitial() {
  if (!interstitial) return;
  // Handlers hold the object they belong to weakly: it owns them.
  std::weak_ptr<services::admob::InterstitialAd> weak = interstitial;
  auto again = [this, weak] {
    if (auto ad = weak.lock()) ad->subscribed = false;
    ReplaceInterstitial();
  };
  interstitial->OnAdFailedToLoad = [again](const std::string&) { again(); };
  interstitial->OnAdClosed = again;
  interstitial->OnAdLoaded = [] {};
  interstitial->OnAdOpening = [] {};
  interstitial->OnAdLeavingApplication = [] {};
  interstitial->subscribed = true;
}

void GoogleMobileAdsManager::UnRegisterDelegteForInterstitial() {
  if (interstitial) interstitial->subscribed = false;
}

// --- reward-based video ----------------------------------------------------------------

void GoogleMobileAdsManager::RequestRewardBasedVideo() { rewardBasedVideo->LoadAd(AdRequest{}, rewardBasedVideoID); }

void GoogleMobileAdsManager::ShowRewardBasedVideo() {
  if (rewardBasedVideo->IsLoaded())
    rewardBasedVideo->Show();
  else
    RequestRewardBasedVideo();
}

void GoogleMobileAdsManager::RegisterDelegateForRewardBasedVideo() {
  auto& v = *rewardBasedVideo;
  if (!v.OnAdLoaded) {
    // Set once: a library thread may be running them later. The unit id goes with them.
    auto* video = rewardBasedVideo;
    auto again = [video, id = rewardBasedVideoID] { video->LoadAd(AdRequest{}, id); };
    v.OnAdLoaded = [this] { isVideoReady = true; };
    v.OnAdFailedToLoad = [again](const std::string&) { again(); };
    v.OnAdClosed = again;
    v.OnAdRewarded = [this](const services::admob::Reward&) { isVideoWatched = true; };
    v.OnAdOpened = [] {};
    v.OnAdStarted = [] {};
    v.OnAdLeavingApplication = [] {};
  }
  v.subscribed = true;
}

void GoogleMobileAdsManager::UnRegisterDelegateForRewardBasedVideo() { rewardBasedVideo->subscribed = false; }

}  // namespace ct::game
