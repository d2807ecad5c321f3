// The video-network controller. Its two flags are how a rewarded video reaches the game:
// isVideoWatched is raised by completion events (possibly on a library thread) and read and
// cleared by the mission screens on the frame thread; isVideoReady turns true on the first
// frame, once the network was asked to start, and stays true.
// One live instance per process, kept across scene loads.
#pragma once

#include <atomic>
#include <string>

#include "engine/core/Core.h"
#include "game/common/Instance.h"
#include "services/Services.h"

namespace ct::game {

class VideoAdsManager : public Component {
 public:
  CT_COMPONENT(VideoAdsManager)
  static inline Registered<VideoAdsManager> Instance{"VideoAdsManager"};

  std::atomic<bool> isVideoWatched{false};
  std::atomic<bool> isVideoReady{false};
  std::string androidGameID = "3891245";
  bool enableTestMode = false;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnDestroy() override;

  void MakeSingleton();
  void ShowNetVideoAd();
  void ShowNetRewardedVideoAd();
  // The network's result for the shown rewarded placement; any thread.
  void HandleShowResult(services::video::ShowResult result);

 private:
  std::atomic<services::LibraryThreads*> threads_{nullptr};
};

}  // namespace ct::game
