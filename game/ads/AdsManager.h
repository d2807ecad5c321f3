// The ad manager every screen calls: show and hide ads, and send analytics events. One live
// instance per process, kept across scene loads. Requests return at once, never wait for an
// ad and never report failure; a request for an ad that is not there shows nothing.
#pragma once

#include <string>

#include "engine/core/Core.h"

namespace ct::game {

// The ads-off flag, read afresh at every request that tests it.
bool AdsRemoved();

class AdsManager : public Component {
 public:
  CT_COMPONENT(AdsManager)
  static inline Ref<AdsManager> _instance;
  // The registered manager; when none is, the first one in the loaded scenes is registered
  // and kept alive. Empty only when no scene holds one.
  static AdsManager* Instance();

  bool isDebugLog = false;

  void OnCreate() override;

  void showBanner();
  void hideBanner();
  void ShowAdmobRect();
  void HideAdmobRect();
  void ShowInterstitail();
  void Mediation();
  void ShowRewardedAd();
  void LogEvent(const std::string& Message);
  void GiveReward();
};

}  // namespace ct::game
