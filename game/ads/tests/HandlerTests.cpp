// Which handler each ad-library event reaches: every event the ad manager and the standalone
// AdMob controller subscribe is bound to its named member, and the stand-in networks' own
// events run those members.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/ads/AdsManager.h"
#include "game/ads/GoogleMobileAdsManager.h"
#include "game/ads/Handler.h"
#include "game/ads/VideoAdsManager.h"
#include "game/ads/tests/AdsTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;
using nlohmann::json;

namespace {

// Empty when `event` calls `member` of `self`; otherwise what is wrong.
template <class C, class... A>
std::string Bound(const std::function<void(A...)>& event, void (C::*member)(A...), C* self) {
  if (!event) return "not subscribed";
  auto* h = event.template target<Handler<C, A...>>();
  if (!h) return "bound to something other than a named handler";
  if (h->member != member) return "bound to another handler";
  if (h->self.Get() != self) return "bound to another component";
  return "";
}

// The loads of the AdMob interstitial object `id` so far.
int Loads(AdsGame& g, const std::string& id) {
  const json ads = g.Ads();
  for (auto& i : ads["admob"]["interstitials"])
    if (i["object"] == id) return i["loads"].get<int>();
  ADD_FAILURE() << "no interstitial " << id;
  return -1;
}

}  // namespace

TEST(AdHandlers, EveryLibraryEventIsBoundToItsNamedHandler) {
  AdsGame g;
  g.ToMenu();
  AdsManager& a = *AdsManager::Instance();
  GoogleMobileAdsManager& m = *GoogleMobileAdsManager::Instance;
  if (!m.bannerView) m.RequestBanner();  // the banner exists only once requested
  using A = AdsManager;
  using G = GoogleMobileAdsManager;
  auto& rbv = *m.rewardBasedVideo;

  const std::pair<const char*, std::function<std::string()>> cases[] = {
      {"main closed", [&] { return Bound(a.interstitial->OnAdClosed, &A::admobClosed, &a); }},
      {"splash closed", [&] { return Bound(a.sp_interstitial->OnAdClosed, &A::SP_admobClosed, &a); }},
      {"loading closed", [&] { return Bound(a.ld_interstitial->OnAdClosed, &A::LD_admobClosed, &a); }},
      {"completion closed", [&] { return Bound(a.comp_interstitial->OnAdClosed, &A::CM_admobClosed, &a); }},
      {"pause closed", [&] { return Bound(a.pus_interstitial->OnAdClosed, &A::PU_admobClosed, &a); }},
      {"main loaded", [&] { return Bound(a.interstitial->OnAdLoaded, &A::admobLoaded, &a); }},
      {"splash loaded", [&] { return Bound(a.sp_interstitial->OnAdLoaded, &A::SP_admobLoaded, &a); }},
      {"loading loaded", [&] { return Bound(a.ld_interstitial->OnAdLoaded, &A::LD_admobLoaded, &a); }},
      {"completion loaded", [&] { return Bound(a.comp_interstitial->OnAdLoaded, &A::CM_admobLoaded, &a); }},
      {"pause loaded", [&] { return Bound(a.pus_interstitial->OnAdLoaded, &A::PU_admobLoaded, &a); }},
      {"rewarded loaded", [&] { return Bound(a.rewardedAd->OnAdLoaded, &A::HandleRewardedAdLoaded, &a); }},
      {"rewarded failed to load",
       [&] { return Bound(a.rewardedAd->OnAdFailedToLoad, &A::HandleRewardedAdFailedToLoad, &a); }},
      {"rewarded opening", [&] { return Bound(a.rewardedAd->OnAdOpening, &A::HandleRewardedAdOpening, &a); }},
      {"rewarded failed to show",
       [&] { return Bound(a.rewardedAd->OnAdFailedToShow, &A::HandleRewardedAdFailedToShow, &a); }},
      {"rewarded closed", [&] { return Bound(a.rewardedAd->OnAdClosed, &A::HandleRewardedAdClosed, &a); }},
      {"user earned reward",
       [&] { return Bound(a.rewardedAd->OnUserEarnedReward, &A::HandleUserEarnedReward, &a); }},

      {"banner loaded", [&] { return Bound(m.bannerView->OnAdLoaded, &G::HandleAdLoaded, &m); }},
      {"banner failed", [&] { return Bound(m.bannerView->OnAdFailedToLoad, &G::HandleAdFailedToLoad, &m); }},
      {"banner closed", [&] { return Bound(m.bannerView->OnAdClosed, &G::HandleAdClosed, &m); }},
      {"banner opened", [&] { return Bound(m.bannerView->OnAdOpening, &G::HandleAdOpened, &m); }},
      {"banner left", [&] { return Bound(m.bannerView->OnAdLeavingApplication, &G::HandleAdLeftApplication, &m); }},
      {"interstitial failed",
       [&] { return Bound(m.interstitial->OnAdFailedToLoad, &G::HandleInterstitialFailedToLoad, &m); }},
      {"interstitial closed", [&] { return Bound(m.interstitial->OnAdClosed, &G::HandleInterstitialClosed, &m); }},
      {"interstitial loaded", [&] { return Bound(m.interstitial->OnAdLoaded, &G::HandleInterstitialLoaded, &m); }},
      {"interstitial opened", [&] { return Bound(m.interstitial->OnAdOpening, &G::HandleInterstitialOpened, &m); }},
      {"interstitial left",
       [&] { return Bound(m.interstitial->OnAdLeavingApplication, &G::HandleInterstitialLeftApplication, &m); }},
      {"video loaded", [&] { return Bound(rbv.OnAdLoaded, &G::HandleRewardBasedVideoLoaded, &m); }},
      {"video failed", [&] { return Bound(rbv.OnAdFailedToLoad, &G::HandleRewardBasedVideoFailedToLoad, &m); }},
      {"video closed", [&] { return Bound(rbv.OnAdClosed, &G::HandleRewardBasedVideoClosed, &m); }},
      {"video rewarded", [&] { return Bound(rbv.OnAdRewarded, &G::HandleRewardBasedVideoRewarded, &m); }},
      {"video opened", [&] { return Bound(rbv.OnAdOpened, &G::HandleRewardBasedVideoOpened, &m); }},
      {"video started", [&] { return Bound(rbv.OnAdStarted, &G::HandleRewardBasedVideoStarted, &m); }},
      {"video left", [&] { return Bound(rbv.OnAdLeavingApplication, &G::HandleRewardBasedVideoLeftApplication, &m); }},
  };
  for (auto& [what, check] : cases) EXPECT_EQ(check(), "") << what;

  // A replaced object is bound the same way: a closed interstitial's successor, a failed
  // banner's successor.
  auto* before = m.interstitial.get();
  m.HandleInterstitialClosed();
  ASSERT_NE(m.interstitial.get(), before);
  EXPECT_EQ(Bound(m.interstitial->OnAdClosed, &G::HandleInterstitialClosed, &m), "");
  auto* banner = m.bannerView.get();
  m.HandleAdFailedToLoad("No fill");
  ASSERT_NE(m.bannerView.get(), banner);
  EXPECT_EQ(Bound(m.bannerView->OnAdLoaded, &G::HandleAdLoaded, &m), "");
}

// The stand-in networks call what the game bound: their events have the handlers' effects.
TEST(AdHandlers, TheNetworksEventsRunTheHandlers) {
  using services::ViewerAction;
  AdsGame g;
  g.ToMenu();
  AdsManager& a = *AdsManager::Instance();
  auto* recorder = g.W().Service<services::AdRecorder>();

  // admobClosed: the network closes the shown main interstitial and the same object loads again.
  ASSERT_TRUE(g.FramesUntil([&] { return a.interstitial->IsLoaded(); }));
  const std::string mainId = g.Ads()["slots"]["main"]["object"];
  int loads = Loads(g, mainId);
  recorder->SetViewerAction(ViewerAction::Close);
  a.ShowInterstitail();
  g.Frames(2);
  EXPECT_EQ(Loads(g, mainId), loads + 1);
  EXPECT_EQ(g.Ads()["slots"]["main"]["object"], mainId);

  // admobLoaded: a pending show happens when the network reports the load done.
  ASSERT_TRUE(g.FramesUntil([&] { return a.interstitial->IsLoaded(); }));
  a.interstitial->LoadAd({});  // loading again: not loaded now
  size_t shown = g.Shown().size();
  a.showAdmobInsterstitial = true;
  ASSERT_TRUE(g.FramesUntil([&] { return g.Shown().size() > shown; }));
  EXPECT_EQ(g.Ads()["shown"].back()["slot"], "main");
  EXPECT_FALSE(a.showAdmobInsterstitial);
  g.Frames(2);  // it closes: one full-screen ad at a time

  // The rewarded handlers: the network's loaded, opening, reward and closed events.
  EXPECT_TRUE(g.Logged("HandleRewardedAdLoaded event received"));
  recorder->SetViewerAction(ViewerAction::Finish);
  a.ShowRewardedAd();
  g.Frames(2);
  EXPECT_TRUE(g.Logged("HandleRewardedAdOpening event received"));
  EXPECT_TRUE(g.Logged("HandleRewardedAdClosed event received"));
  EXPECT_TRUE(VideoAdsManager::Instance->isVideoWatched.exchange(false));  // HandleUserEarnedReward

  // The standalone controller's reward-based video: loaded, rewarded, closed (a new load).
  GoogleMobileAdsManager& m = *GoogleMobileAdsManager::Instance;
  ASSERT_TRUE(g.FramesUntil([&] { return m.isVideoReady.load(); }));  // HandleRewardBasedVideoLoaded
  int videoLoads = g.Ads()["admob"]["rewardBasedVideo"]["loads"];
  recorder->SetViewerAction(ViewerAction::Finish);
  m.ShowRewardBasedVideo();
  g.Frames(2);
  EXPECT_TRUE(m.isVideoWatched.load());  // HandleRewardBasedVideoRewarded
  EXPECT_EQ(g.Ads()["admob"]["rewardBasedVideo"]["loads"], videoLoads + 1);  // HandleRewardBasedVideoClosed
}
