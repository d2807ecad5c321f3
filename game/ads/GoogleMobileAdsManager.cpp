/*
 * Keeps a banner, an interstitial and a reward video loaded and ready to show. Creation claims the
 * single instance and hooks the shared video; the first frame then requests the ads. When the
 * banner or interstitial closes or fails, the old object is unsubscribed before a new one is
 * created, hooked and loaded, while the reward video is one library object that is loaded again in
 * place. An interstitial event on a library thread raises replaceInterstitial_, and OnFrame does
 * the replacement.
 */
#include "game/ads/GoogleMobileAdsManager.h"

#include "game/ads/Handler.h"

namespace ct::game {

using services::admob::AdRequest;

// Both pointers must be set before MakeSingleton, which goes on to hook handlers through
// rewardBasedVideo.
void GoogleMobileAdsManager::OnCreate() {
  services_ = &services::OutsideServices::Of(GetWorld());
  rewardBasedVideo = &services_.load()->AdMob().RewardBasedVideo();
  MakeSingleton();
}

void GoogleMobileAdsManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    // A copy leaves no handlers behind on the library's shared video: they would outlive it.
    GetGameObject().Destroy();
    // Falling through after Destroy would point Instance at the copy that is about to go.
    return;
  }
  Instance = this;
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
  RegisterDelegateForRewardBasedVideo();
}

// A destroyed copy finds another live instance registered and leaves the library running. The
// registered instance, or one that finds the registration already empty, stops it, so no event
// runs during teardown.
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
  // The exchange reads and clears the flag in one atomic step, so a request raised by a library
  // thread just afterwards waits for the next frame. Several requests raised between two frames
  // lead to one replacement.
  if (replaceInterstitial_.exchange(false)) {
    UnRegisterDelegteForInterstitial();
    RequestInterstitial();
  }
}

// --- banner ------------------------------------------------------------------------------

void GoogleMobileAdsManager::RequestBanner() {
  if (bannerView) bannerView->Destroy();  // the replaced view must not stay on screen
  // The cast does no range check, so bannerPosition must already hold a valid position code.
  bannerView = services_.load()->AdMob().CreateBannerView(bannerID, services::admob::AdSize::SmartBanner(),
                                                   static_cast<services::admob::AdPosition>(bannerPosition));
  AdRequest request;
  // The handlers go on before LoadAd, so the outcome of the load cannot arrive at a view without
  // them.
  RegisterDelegateForBanner();
  bannerView->LoadAd(request);
  // Set as soon as the banner is requested, before the load has finished: the flag tells what was
  // asked for, not what is on screen.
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
  bannerView->OnAdLoaded = HandlerOf(this, &GoogleMobileAdsManager::HandleAdLoaded);
  bannerView->OnAdFailedToLoad = HandlerOf(this, &GoogleMobileAdsManager::HandleAdFailedToLoad);
  bannerView->OnAdClosed = HandlerOf(this, &GoogleMobileAdsManager::HandleAdClosed);
  bannerView->OnAdOpening = HandlerOf(this, &GoogleMobileAdsManager::HandleAdOpened);
  bannerView->OnAdLeavingApplication = HandlerOf(this, &GoogleMobileAdsManager::HandleAdLeftApplication);
  // Raised after the handlers are in place. Unregistering clears just this flag and leaves the
  // function objects assigned.
  bannerView->subscribed = true;
}

void GoogleMobileAdsManager::HandleAdLoaded() { ShowBanner(); }
void GoogleMobileAdsManager::HandleAdFailedToLoad(const std::string&) {
  // This must come before RequestBanner, which overwrites bannerView; afterwards it would
  // unsubscribe the new view instead of the failed one.
  UnRegisterDelegateForBanner();
  RequestBanner();
}
void GoogleMobileAdsManager::HandleAdClosed() {
  UnRegisterDelegateForBanner();
  RequestBanner();
}
void GoogleMobileAdsManager::HandleAdOpened() {}
void GoogleMobileAdsManager::HandleAdLeftApplication() {}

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

// When nothing is loaded, this call shows nothing and starts a request. The load does not show
// itself later, because HandleInterstitialLoaded is empty; the caller has to ask again.
void GoogleMobileAdsManager::ShowInterstitial() {
  if (interstitial && interstitial->IsLoaded())
    interstitial->Show();
  else
    RequestInterstitial();
}

void GoogleMobileAdsManager::ReplaceInterstitial() {
  // The object and its field belong to the frame thread: from a library thread the
  // replacement waits for the next frame.
  if (services_.load()->Threads().IsFrameThread()) {
    UnRegisterDelegteForInterstitial();
    RequestInterstitial();
  } else {
    replaceInterstitial_ = true;
  }
}

void GoogleMobileAdsManager::RegisterDelegteForInterstitial() {
  if (!interstitial) return;
  interstitial->OnAdFailedToLoad = HandlerOf(this, &GoogleMobileAdsManager::HandleInterstitialFailedToLoad);
  interstitial->OnAdClosed = HandlerOf(this, &GoogleMobileAdsManager::HandleInterstitialClosed);
  interstitial->OnAdLoaded = HandlerOf(this, &GoogleMobileAdsManager::HandleInterstitialLoaded);
  interstitial->OnAdOpening = HandlerOf(this, &GoogleMobileAdsManager::HandleInterstitialOpened);
  interstitial->OnAdLeavingApplication = HandlerOf(this, &GoogleMobileAdsManager::HandleInterstitialLeftApplication);
  interstitial->subscribed = true;
}

void GoogleMobileAdsManager::HandleInterstitialFailedToLoad(const std::string&) { ReplaceInterstitial(); }
void GoogleMobileAdsManager::HandleInterstitialClosed() { ReplaceInterstitial(); }
void GoogleMobileAdsManager::HandleInterstitialLoaded() {}
void GoogleMobileAdsManager::HandleInterstitialOpened() {}
void GoogleMobileAdsManager::HandleInterstitialLeftApplication() {}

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
  // OnAdLoaded stands for the whole set, since all seven handlers are assigned together.
  if (!v.OnAdLoaded) {
    // Set once: a library thread may be running them later.
    using G = GoogleMobileAdsManager;
    v.OnAdLoaded = HandlerOf(this, &G::HandleRewardBasedVideoLoaded);
    v.OnAdFailedToLoad = HandlerOf(this, &G::HandleRewardBasedVideoFailedToLoad);
    v.OnAdClosed = HandlerOf(this, &G::HandleRewardBasedVideoClosed);
    v.OnAdRewarded = HandlerOf(this, &G::HandleRewardBasedVideoRewarded);
    v.OnAdOpened = HandlerOf(this, &G::HandleRewardBasedVideoOpened);
    v.OnAdStarted = HandlerOf(this, &G::HandleRewardBasedVideoStarted);
    v.OnAdLeavingApplication = HandlerOf(this, &G::HandleRewardBasedVideoLeftApplication);
  }
  // Outside the guard, so registering again after an unregister turns the events back on without
  // touching the function objects.
  v.subscribed = true;
}

// This flag and isVideoWatched are raised by events and not lowered by any method here, so a
// reader waiting for the next event has to lower them itself.
void GoogleMobileAdsManager::HandleRewardBasedVideoLoaded() { isVideoReady = true; }
// The unit id is set before creation and never changed, so reading it here is safe.
void GoogleMobileAdsManager::HandleRewardBasedVideoFailedToLoad(const std::string&) { RequestRewardBasedVideo(); }
// Closing says nothing about the reward: isVideoWatched comes from the separate rewarded event, so
// a video closed early just leads to the next load.
void GoogleMobileAdsManager::HandleRewardBasedVideoClosed() { RequestRewardBasedVideo(); }
void GoogleMobileAdsManager::HandleRewardBasedVideoRewarded(const services::admob::Reward&) { isVideoWatched = true; }
void GoogleMobileAdsManager::HandleRewardBasedVideoOpened() {}
void GoogleMobileAdsManager::HandleRewardBasedVideoStarted() {}
void GoogleMobileAdsManager::HandleRewardBasedVideoLeftApplication() {}

void GoogleMobileAdsManager::UnRegisterDelegateForRewardBasedVideo() { rewardBasedVideo->subscribed = false; }

}  // namespace ct::game
