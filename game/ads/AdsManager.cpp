#include "game/ads/AdsManager.h"

#include <exception>

#include "game/ads/VideoAdsManager.h"
#include "game/shell/SaveManager.h"
#include "services/Services.h"

namespace ct::game {

namespace {

services::AdRecorder* Recorder(World& world) { return world.Service<services::AdRecorder>(); }

}  // namespace

bool AdsRemoved() {
  World* w = World::Current();
  PrefStore* prefs = w ? w->Service<PrefStore>() : nullptr;
  return prefs && prefs->GetInt(kKeyRemoveAds) != 0;
}

AdsManager* AdsManager::Instance() {
  if (!_instance) {
    World* w = World::Current();
    if (!w) return nullptr;
    if (AdsManager* found = w->FindFirst<AdsManager>()) {
      _instance = found;
      w->KeepAliveAcrossLoads(found->GetGameObject());
    }
  }
  return _instance.Get();
}

void AdsManager::OnCreate() {
  if (!_instance) {
    _instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  } else if (_instance.Get() != this) {
    GetGameObject().Destroy();
  }
}

void AdsManager::showBanner() {
  if (AdsRemoved()) return;
  if (auto* r = Recorder(GetWorld())) {
    r->Request("showBanner");
    r->bannerVisible = true;
  }
}

void AdsManager::hideBanner() {
  if (auto* r = Recorder(GetWorld())) {
    r->Request("hideBanner");
    r->bannerVisible = false;
  }
}

void AdsManager::ShowAdmobRect() {
  if (AdsRemoved()) return;
  if (auto* r = Recorder(GetWorld())) {
    r->Request("ShowAdmobRect");
    r->rectVisible = true;
  }
}

void AdsManager::HideAdmobRect() {
  if (auto* r = Recorder(GetWorld())) {
    r->Request("HideAdmobRect");
    r->rectVisible = false;
  }
}

void AdsManager::ShowInterstitail() {
  if (AdsRemoved()) return;
  if (auto* r = Recorder(GetWorld())) {
    r->Request("ShowInterstitail");
    r->shown.push_back("interstitial");
  }
}

void AdsManager::Mediation() {
  if (AdsRemoved()) return;
  if (auto* r = Recorder(GetWorld())) {
    r->Request("Mediation");
    r->shown.push_back("interstitial");
  }
}

void AdsManager::ShowRewardedAd() {
  auto* r = Recorder(GetWorld());
  if (!r) return;
  r->Request("ShowRewardedAd");
  r->shown.push_back("rewarded");
  if (r->TakeViewerAction() == services::ViewerAction::Finish) GiveReward();
}

void AdsManager::LogEvent(const std::string& Message) {
  try {
    auto* analytics = GetWorld().Service<services::Analytics>();
    if (!analytics) throw std::runtime_error("analytics service is not set up");
    analytics->LogEvent(Message);
    GetLog().Info("Logging an Event: " + Message);
  } catch (const std::exception& e) {
    GetLog().Warning(std::string("Exception Generated") + e.what());
  }
}

void AdsManager::GiveReward() {
  if (VideoAdsManager* v = VideoAdsManager::Instance.Get()) v->isVideoWatched = true;
}

}  // namespace ct::game
