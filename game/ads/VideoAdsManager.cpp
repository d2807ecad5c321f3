#include "game/ads/VideoAdsManager.h"

#include "game/ads/AdsManager.h"
#include "services/Services.h"

namespace ct::game {

void VideoAdsManager::OnCreate() { MakeSingleton(); }

void VideoAdsManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
}

void VideoAdsManager::OnFirstFrame() {
  // The video network is asked to start here; from now on the screens may offer videos.
  isVideoReady = true;
}

void VideoAdsManager::ShowNetRewardedVideoAd() {
  if (AdsRemoved()) return;
  auto* r = GetWorld().Service<services::AdRecorder>();
  if (!r) return;
  r->Request("ShowNetRewardedVideoAd");
  r->shown.push_back("rewarded-video");
  HandleShowResult(r->TakeViewerAction() == services::ViewerAction::Finish);
}

void VideoAdsManager::HandleShowResult(bool finished) {
  if (finished) isVideoWatched = true;
}

}  // namespace ct::game
