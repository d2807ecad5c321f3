// The ad manager every screen calls: AdMob banner, medium rectangles, five interstitial
// slots and the rewarded ad; the video network's default and rewarded placements; the
// Audience Network forwards; the two mediation orders; and analytics events (LogEvent).
// One live instance per process, kept across scene loads. Requests return at once, never
// wait for an ad and never report failure; a request for an ad that is not there shows
// nothing.
//
// Threads: every operation runs on the frame thread. The interstitial loaded/closed
// handlers, the rewarded handlers and the video network's result callback may run on a
// library thread: they only touch the atomic pending-show flags, the ad libraries, the
// reward flag and log lines handed over through the services. When the registered manager
// is destroyed it stops the library thread first, so no handler runs into it afterwards.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/core/Core.h"
#include "game/common/Instance.h"
#include "services/Services.h"

namespace ct::game {

// The ads-off flag, read afresh at every request that tests it.
bool AdsRemoved();

// Corners and edges, each mapped to the AdMob position when the view is created.
enum class BannerPos { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
enum class Native1Pose { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
enum class Native2Pose { TopLeft, TopCenter, TopRight, BottomLeft, BottomCenter, BottomRight };
services::admob::AdPosition ToAdMobPosition(int cornerOrEdge);
// "TopLeft" .. "BottomRight" into 0..5; false for anything else.
bool ParseCornerOrEdge(std::string_view text, int* out);

class AdsManager : public Component {
 public:
  CT_COMPONENT(AdsManager)
  using Interstitial = std::shared_ptr<services::admob::InterstitialAd>;
  using View = std::shared_ptr<services::admob::BannerView>;

  bool isDebugLog = false;
  static inline Registered<AdsManager> _instance{"AdsManager"};
  // The registered manager; when none is, the first one in the loaded scenes is registered
  // and kept alive. When no scene holds one: null, after the missing-instance error line
  // (game/common/Instance.h), so every caller writes `if (auto* a = AdsManager::Instance())`.
  static AdsManager* Instance();

  Interstitial interstitial, sp_interstitial, ld_interstitial, comp_interstitial, pus_interstitial;
  View bannerView, bannerView1, BannerMedium;
  std::shared_ptr<services::admob::RewardedAd> rewardedAd;
  // Pending-show flags: show the slot as soon as its load completes.
  std::atomic<bool> showAdmobInsterstitial{false}, SplashInter{false}, LoadingInter{false}, CompleteInter{false},
      PauseInter{false};
  std::string zoneId = "rewardedVideo";
  std::string FbBannerID, FbRectID, FbInterstitialID;
  BannerPos Banner = BannerPos::TopLeft;
  Native1Pose Native1 = Native1Pose::TopLeft;
  Native2Pose Native2 = Native2Pose::TopLeft;

  void OnCreate() override;
  void OnDestroy() override;

  // Set-up (the ad-id holder calls these once, in this order).
  void initAdmobBanner(const std::string& admobID);
  void initAdmobInterstitial(const std::string& interstitialID);
  void SP_initAdmobInterstitial(const std::string& interstitialID);
  void LD_initAdmobInterstitial(const std::string& interstitialID);
  void CM_initAdmobInterstitial(const std::string& interstitialID);
  void PU_initAdmobInterstitial(const std::string& interstitialID);
  void CreateAndLoadRewardedAd(const std::string& adUnitId);
  void InitAdmobRect(const std::string& AdmobRectID);
  void InitAdmobRect1(const std::string& AdmobRectID);
  void InitVideoadd(const std::string& videoid, bool Test_ads);

  // Banner and rectangles.
  void showBanner();
  void hideBanner();
  void ShowAdmobRect();
  void HideAdmobRect();
  void showBanner_Medium_topleft();
  void ShowAdmobRect1();
  void HideAdmobRect1();

  // Interstitial slots: reload, show, destroy.
  void requestInterstitial();
  void SP_requestInterstitial();
  void LD_requestInterstitial();
  void CM_requestInterstitial();
  void PU_requestInterstitial();
  void ShowInterstitail();
  void SP_ShowInterstitail();
  void LD_ShowInterstitail();
  void CM_ShowInterstitail();
  void PU_ShowInterstitail();
  void HideAdmobInterstitial();
  void SP_HideAdmobInterstitial();
  void LD_HideAdmobInterstitial();
  void CM_HideAdmobInterstitial();
  void PU_HideAdmobInterstitial();

  void Mediation();
  void PauseMediation();
  // A screen that asks for its own full-screen ad (the pause panel) drops the shows other
  // screens left waiting for their load. Shows waiting from an earlier scene are dropped
  // anyway when their load completes (see LoadedSlot).
  void DropQueuedShows();

  // Rewarded videos and the video network.
  void ShowRewardedAd();
  void showRewardedVideo();
  void ShowRewardedVideoADS();
  void ShowVideoAD();
  void VideoBanner() {}
  void HideVideoBanner() {}
  void GiveReward();  // any thread

  // Audience Network forwards.
  void ShowFbBanner();
  void HideFbBanner();
  void ShowFbRect();
  void HideFbRect();
  void ShowFbInterstitial();

  void LogEvent(const std::string& Message);

  // Library events, each bound to its named handler (game/ads/Handler.h). They may run on a
  // library thread: they only reload or show the slot objects (written once, at set-up,
  // before their first load), exchange the atomic flags, raise the reward and log through
  // the services' hand-over.
  // Interstitial closed: the slot's object is loaded again at once.
  void admobClosed();
  void SP_admobClosed();
  void LD_admobClosed();
  void CM_admobClosed();
  void PU_admobClosed();
  // Interstitial loaded: a pending show happens now, else the ad waits, loaded.
  void admobLoaded();
  void SP_admobLoaded();
  void LD_admobLoaded();
  void CM_admobLoaded();
  void PU_admobLoaded();
  // The rewarded ad.
  void HandleRewardedAdLoaded();
  void HandleRewardedAdFailedToLoad(const std::string& message);
  void HandleRewardedAdOpening();
  void HandleRewardedAdFailedToShow(const std::string& message);
  void HandleRewardedAdClosed();
  void HandleUserEarnedReward(const services::admob::Reward& reward);  // type and amount unused
  // The video network's result for the rewarded placement shown by ShowRewardedVideoADS.
  void HandleShowResult(services::video::ShowResult result);

  // Which slot an interstitial object is ("main", "splash", ...), for dumps; empty if none.
  const char* SlotOf(const services::admob::InterstitialAd* ad) const;

 private:
  struct Slot;
  Slot SlotFor(int index);
  void InitSlot(int index, const std::string& id);
  void RequestSlot(int index);
  void ShowSlot(int index);
  void HideSlot(int index);
  void LoadedSlot(int index);
  View MakeView(const std::string& id, services::admob::AdSize size, int cornerOrEdge);
  // Records a screen's request (only the outermost one, not the calls it makes inside).
  bool Top(const char* request);
  void Say(LogLevel level, std::string text);  // any thread
  services::OutsideServices& Services();

  // The screen a waiting show belongs to: the scene activation count (high half) and the
  // number of drops (low half). Read by the loaded handlers on any thread.
  uint64_t ScreenToken() const;

  int depth_ = 0;
  std::atomic<services::LibraryThreads*> threads_{nullptr};  // set before any handler exists
  std::atomic<const World*> world_{nullptr};                 // likewise
  std::atomic<uint64_t> drops_{0};
  // The token of each slot's waiting show; kAnyScreen for a flag raised without ShowSlot.
  static constexpr uint64_t kAnyScreen = ~uint64_t{0};
  std::atomic<uint64_t> pendingScreen_[5] = {kAnyScreen, kAnyScreen, kAnyScreen, kAnyScreen, kAnyScreen};
};

}  // namespace ct::game
