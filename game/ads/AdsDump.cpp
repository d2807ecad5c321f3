#include "game/ads/AdsDump.h"

#include "game/ads/VideoAdsManager.h"
#include "services/Services.h"

namespace ct::game {

nlohmann::json DumpAds(World& world) {
  nlohmann::json j = nlohmann::json::object();
  if (auto* ads = world.Service<services::AdRecorder>())
    j = {{"requests", ads->Requests()}, {"bannerVisible", ads->bannerVisible}, {"rectVisible", ads->rectVisible},
         {"shown", ads->shown}};
  if (auto* v = VideoAdsManager::Instance.Get()) {
    j["isVideoWatched"] = v->isVideoWatched.load();
    j["isVideoReady"] = v->isVideoReady.load();
  }
  return j;
}

nlohmann::json DumpServices(World& world) {
  nlohmann::json j = nlohmann::json::object();
  if (auto* a = world.Service<services::Analytics>())
    j["analytics"] = {{"available", a->IsAvailable()}, {"file", a->File().string()}};
  return j;
}

}  // namespace ct::game
