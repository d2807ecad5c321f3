// A full-screen ad asked for while its slot reloads waits for the load; it comes up then only
// if the screen that asked is still up: not over a mission the menu loaded, not over a pause
// panel that asked for its own ads.
#include <gtest/gtest.h>

#include "game/ads/AdsManager.h"
#include "game/ads/tests/AdsTestKit.h"
#include "game/common/Common.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::testing;

namespace {

// The AdMob interstitial slots that came up after the first `from` shows.
std::vector<std::string> SlotsShownSince(AdsGame& g, size_t from) {
  std::vector<std::string> out;
  nlohmann::json shown = g.Ads()["shown"];
  for (size_t i = from; i < shown.size(); ++i)
    if (shown[i].contains("slot")) out.push_back(shown[i]["slot"]);
  return out;
}

services::ServiceSettings SlowInterstitials() {
  services::ServiceSettings s;
  s.admobInterstitial.latencyMs = 1500;  // a reload outlasts a scene load
  return s;
}

}  // namespace

TEST(AdQueue, AShowTheMenuLeftWaitingNeverComesUpOverTheMission) {
  AdsGame g(SlowInterstitials());
  g.ToMenu();
  game::AdsManager& ads = *game::AdsManager::Instance();
  ASSERT_TRUE(g.FramesUntil([&] { return ads.interstitial->IsLoaded(); }));
  for (auto [h, a] : {std::pair{"OnMissionsButton", ""}, {"OnMapSelect", "1"}, {"Load_level_aztec", "1"}}) {
    g.session->Press(h, a);
    g.Frames(2);
  }
  g.session->Press("OnStartMission");
  // The loading screen asks for the main interstitial, spent by the menu's panels: it waits.
  ASSERT_TRUE(g.FramesUntil([&] { return g.W().ActiveSceneName() == game::kSceneAztec; }));
  ASSERT_TRUE(ads.showAdmobInsterstitial.load());
  size_t atStart = g.Ads()["shown"].size();
  ASSERT_TRUE(g.FramesUntil([&] { return ads.interstitial->IsLoaded(); }));
  g.S().RunSeconds(1);
  EXPECT_EQ(SlotsShownSince(g, atStart), std::vector<std::string>{});
  EXPECT_TRUE(g.Logged("AdMob interstitial (main) not shown: the screen that asked for it is gone"));
  EXPECT_FALSE(ads.showAdmobInsterstitial.load());

  // The mission's own request still waits for its load and comes up.
  ads.interstitial->LoadAd({});
  ads.ShowInterstitail();
  ASSERT_TRUE(g.FramesUntil([&] { return SlotsShownSince(g, atStart).size() == 1; }));
  EXPECT_EQ(SlotsShownSince(g, atStart), std::vector<std::string>{"main"});
}

TEST(AdQueue, OnlyThePausePanelsOwnAdsComeUpOverIt) {
  struct Case {
    const char* scene;
    std::vector<const char*> toPlay;  // a first run's tutorial and objective
  } cases[] = {{game::kSceneAztec, {"OnNextButton", "OnNextButton", "OnNextButton", "OnStartButton", "OnOkayButton"}},
               {game::kSceneSurvival, {}}};
  for (const Case& c : cases) {
    const char* scene = c.scene;
    SCOPED_TRACE(scene);
    AdsGame g(SlowInterstitials());
    g.ToMenu();
    auto load = g.W().LoadSceneAsync(scene);
    ASSERT_TRUE(g.FramesUntil([&] { return load->IsDone(); }));
    game::AdsManager& ads = *game::AdsManager::Instance();
    ASSERT_TRUE(g.FramesUntil([&] { return ads.interstitial->IsLoaded(); }));
    for (const char* h : c.toPlay) g.session->Press(h);
    g.Frames(1);
    // A request of the playing screen waits for the slot's reload when the player pauses.
    ads.interstitial->LoadAd({});
    ads.ShowInterstitail();
    size_t before = g.Ads()["shown"].size();
    g.session->Press("OnPauseButton");
    ASSERT_TRUE(g.FramesUntil([&] { return ads.interstitial->IsLoaded(); }));
    g.Frames(30);
    EXPECT_EQ(SlotsShownSince(g, before), std::vector<std::string>{});
    EXPECT_TRUE(g.Logged("AdMob interstitial (main) not shown: the screen that asked for it is gone"));
  }
}
