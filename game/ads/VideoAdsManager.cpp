/*
 * Plays the video network's ads and turns a finished rewarded video into isVideoWatched. The first
 * frame starts the network; the show methods drop the call when ads are removed or no video is
 * ready. The result may come back on a library thread, so its handler uses just the atomic flag
 * and the cached threads_ pointer.
 */
#include "game/ads/VideoAdsManager.h"

#include "game/ads/AdsManager.h"
#include "game/ads/Handler.h"

namespace ct::game {

namespace {
services::video::Library& Network(World& w) { return services::OutsideServices::Of(w).VideoNetwork(); }
}  // namespace

void VideoAdsManager::OnCreate() { MakeSingleton(); }

void VideoAdsManager::MakeSingleton() {
  if (Instance && Instance.Get() != this) {
    GetGameObject().Destroy();
    return;
  }
  Instance = this;
  // Cached here on the frame thread so that HandleShowResult can log without reaching for the
  // world from a library thread.
  threads_ = &services::OutsideServices::Of(GetWorld()).Threads();
  GetWorld().KeepAliveAcrossLoads(GetGameObject());
}

void VideoAdsManager::OnDestroy() {
  // The result callback points at this controller: none may run once it is gone.
  if (Instance.Get() == this || !Instance)
    if (auto* s = GetWorld().Service<services::OutsideServices>()) s->Stop();
}

void VideoAdsManager::OnFirstFrame() {
  Network(GetWorld()).Initialize(androidGameID, enableTestMode);
  isVideoReady = true;
}

void VideoAdsManager::ShowNetVideoAd() {
  if (AdsRemoved()) return;
  auto& net = Network(GetWorld());
  if (net.IsReady()) net.Show();
}

void VideoAdsManager::ShowNetRewardedVideoAd() {
  if (AdsRemoved()) return;
  // Recorded before the readiness check, so a request that finds no video still counts, while one
  // made with ads removed does not.
  if (auto* r = GetWorld().Service<services::AdRecorder>()) r->Request("ShowNetRewardedVideoAd");
  auto& net = Network(GetWorld());
  if (!net.IsReady("rewardedVideo")) return;
  net.Show("rewardedVideo", HandlerOf(this, &VideoAdsManager::HandleShowResult));
}

void VideoAdsManager::HandleShowResult(services::video::ShowResult result) {
  using services::video::ShowResult;
  switch (result) {
    case ShowResult::Failed:
      if (auto* t = threads_.load()) t->LogLine(LogLevel::Error, "Video failed to show.");
      break;
    case ShowResult::Skipped:
      if (auto* t = threads_.load()) t->LogLine(LogLevel::Warning, "Video was skipped.");
      break;
    case ShowResult::Finished:
      if (auto* t = threads_.load()) t->LogLine(LogLevel::Info, "Video completed.");
      // A skipped or failed video leaves the flag as it was.
      isVideoWatched = true;
      break;
  }
}

}  // namespace ct::game
