// The video-network controller. Its two flags are how a rewarded video reaches the game:
// isVideoWatched is raised by completion events (possibly on an ad-library thread) and read
// and cleared by the mission screens on the frame thread.
#pragma once

#include <atomic>

#include "engine/core/Core.h"

namespace ct::game {

class VideoAdsManager : public Component {
 public:
  CT_COMPONENT(VideoAdsManager)
  static inline Ref<VideoAdsManager> Instance;

  std::atomic<bool> isVideoWatched{false};
  std::atomic<bool> isVideoReady{false};

  void OnCreate() override;
  void OnFirstFrame() override;

  void MakeSingleton();
  void ShowNetRewardedVideoAd();
  // The video network's result for a shown rewarded placement.
  void HandleShowResult(bool finished);
};

}  // namespace ct::game
