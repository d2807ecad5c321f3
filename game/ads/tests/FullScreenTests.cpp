// One full-screen ad at a time: while one waits for the viewer, every other show is refused
// the way its network refuses it, and the menu goes on underneath.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/ads/AdsDump.h"
#include "game/ads/AdsManager.h"
#include "game/ads/GoogleMobileAdsManager.h"
#include "game/ads/VideoAdsManager.h"
#include "game/ads/tests/AdsTestKit.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

namespace {

services::ServiceSettings ViewerWaits() {
  services::ServiceSettings s;
  std::string error;
  EXPECT_TRUE(services::ServiceSettings::Parse(R"({"viewer": "wait"})", "s.json", &s, &error)) << error;
  return s;
}

}  // namespace

TEST(FullScreenAds, ASecondShowIsRefusedByItsNetworkWhileOneIsUp) {
  AdsGame g(ViewerWaits());
  g.ToMenu();
  auto& hub = services::OutsideServices::Of(g.W());
  AdsManager& ads = *AdsManager::Instance();
  GoogleMobileAdsManager& gma = *GoogleMobileAdsManager::Instance;
  ASSERT_TRUE(g.FramesUntil([&] { return gma.isVideoReady.load() && ads.rewardedAd->IsLoaded(); }));
  ASSERT_EQ(hub.OnScreen().waiting, 1u);  // the menu's own interstitial, waiting for the viewer
  const uint64_t shows = hub.OnScreen().shows;

  const std::pair<const char*, std::function<void()>> cases[] = {
      {"video network video not shown: another full-screen ad is on show", [&] { ads.ShowVideoAD(); }},
      {"HandleRewardedAdFailedToShow event received with message: Another full-screen ad is on show",
       [&] { ads.ShowRewardedAd(); }},
      {"Video failed to show.", [&] { VideoAdsManager::Instance->ShowNetRewardedVideoAd(); }},
      {"AdMob reward-based video not shown: another full-screen ad is on show", [&] { gma.ShowRewardBasedVideo(); }},
  };
  for (auto& [line, show] : cases) {
    SCOPED_TRACE(line);
    show();
    g.Frames(2);
    EXPECT_TRUE(g.Logged(line));
    EXPECT_EQ(hub.OnScreen().waiting, 1u);
    EXPECT_EQ(hub.OnScreen().shows, shows);
  }
  EXPECT_FALSE(VideoAdsManager::Instance->isVideoWatched.load());
  EXPECT_TRUE(ads.rewardedAd->IsLoaded());  // refused, not spent

  // Once the viewer closes it, the next show goes up.
  ASSERT_TRUE(hub.AnswerShownAd(services::ViewerAction::Close));
  g.Frames(2);
  ads.ShowRewardedAd();
  g.Frames(2);
  EXPECT_EQ(hub.OnScreen().waiting, 1u);
  EXPECT_TRUE(hub.OnScreen().fullScreen.Rewarded());
}

// Through the menu with every ad left waiting: each button still works, and there is never
// more than one full-screen ad up.
TEST(FullScreenAds, TheMenuNeverStacksThem) {
  AdsGame g(ViewerWaits());
  g.ToMenu();
  auto& hub = services::OutsideServices::Of(g.W());
  for (const char* press : {"OnMissionsButton", "On_back_Mission_selection_Button", "OnNoButton", "OnWeaponsButton",
                            "OnNoButton", "OnSettingButton", "OnNoButton", "OnExitButton", "OnNoButton"}) {
    SCOPED_TRACE(press);
    PressResult r = PressByHandler(g.W(), press);
    ASSERT_TRUE(r.ok) << r.error;
    g.Frames(3);
    EXPECT_LE(hub.OnScreen().waiting, 1u);
  }
  EXPECT_EQ(hub.OnScreen().shows, 1u);
  EXPECT_GT(DumpServices(g.W())["refusedShows"].get<int>(), 0);  // what a script's dump shows
}
