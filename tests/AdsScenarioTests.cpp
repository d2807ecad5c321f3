// The ad layer across a whole run: a headless script from boot through the menu, and the
// same game with every library event on a library thread (also run under ThreadSanitizer).
#include <sstream>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "game/ads/AdsManager.h"
#include "game/ads/Switchboard.h"
#include "game/ads/VideoAdsManager.h"
#include "game/ads/tests/AdsTestKit.h"

using namespace ct;
using namespace ct::testing;

TEST(AdsScenario, AScriptedRunShowsItsAdsAndServicesInTheDump) {
  AdsGame g;
  ASSERT_TRUE(g.S().Boot());
  std::string script = "run 4\nad skip\npress OnWatchVideoButton\nrun 0.5\npress OnMissionsButton\nrun 0.5\ndump\n";
  app::ScriptError error;
  auto lines = app::ParseScript(script, "ads.txt", &error);
  ASSERT_TRUE(lines) << error.message;
  std::ostringstream out;
  ASSERT_TRUE(app::RunScript(g.S(), *lines, "ads.txt", out, &error)) << error.message;
  nlohmann::json d = nlohmann::json::parse(out.str());

  EXPECT_EQ(d["scene"], "MainMenu");
  EXPECT_EQ(d["services"]["firebase"]["defaults"].size(), 36u);
  EXPECT_EQ(d["ads"]["adInitialize"]["Status"], true);
  EXPECT_EQ(d["ads"]["switches"]["MainMenu"], true);
  // The menu's interstitial; the skipped video; the missions button's mediation; then the
  // mission map's own interstitial: the slot is reloading, so the video network shows now
  // and the AdMob interstitial once loaded.
  std::vector<std::string> shown;
  for (auto& s : d["ads"]["shown"]) shown.push_back(s.value("slot", s["kind"].get<std::string>()));
  EXPECT_EQ(shown, (std::vector<std::string>{"main", "rewarded", "main", "video", "main"}));
  EXPECT_EQ(d["ads"]["shown"][1]["viewer"], "skip");
  EXPECT_EQ(d["ads"]["isVideoWatched"], false);
  EXPECT_TRUE(g.Logged("Video was skipped."));
  EXPECT_TRUE(g.Logged("Logging an Event: ModeSelection"));
  EXPECT_EQ(d["ads"]["rectVisible"], true);  // the missions button shows the rectangle
}

TEST(AdsScenario, LibraryThreadEventsReachTheGameSafely) {
  services::ServiceSettings s;
  s.libraryThreads = true;
  s.admobInterstitial.latencyMs = 5;
  s.fetchLatencyMs = 5;
  AdsGame g(s);
  g.ToMenu();
  ASSERT_TRUE(g.FramesUntil([] { return game::adInitialize::Instance->Status.load(); }));
  g.Frames(1);  // lines written on the library thread reach the log at the next frame
  EXPECT_TRUE(g.Logged("Remote config ready!"));
  EXPECT_TRUE(g.Logged("Fetch completed successfully!"));

  game::AdsManager& ads = *game::AdsManager::Instance();
  ASSERT_TRUE(g.FramesUntil([&] { return ads.rewardedAd->IsLoaded(); }));
  ads.ShowRewardedAd();
  ASSERT_TRUE(g.FramesUntil([] { return game::VideoAdsManager::Instance->isVideoWatched.load(); }));
  game::VideoAdsManager::Instance->isVideoWatched = false;
  g.W().Service<services::AdRecorder>()->SetViewerAction(services::ViewerAction::Finish);
  ads.ShowRewardedAd();  // the AdMob ad is spent: the video network's now
  ASSERT_TRUE(g.FramesUntil([] { return game::VideoAdsManager::Instance->isVideoWatched.load(); }));
  EXPECT_TRUE(g.FramesUntil([&] { return g.Logged("Finished"); }));

  // A pending interstitial shown from the library thread when its load completes.
  ads.interstitial->Destroy();
  ads.interstitial.reset();
  ads.initAdmobInterstitial("ca-app-pub-4817302956184473/7193840256");
  ads.ShowInterstitail();
  EXPECT_TRUE(g.FramesUntil([&] {
    nlohmann::json dump = g.Ads();
    for (auto& x : dump["shown"])
      if (x.value("slot", "") == "main" && x["object"] == ads.interstitial->Describe()) return true;
    return false;
  })) << g.Ads()["shown"].dump();
}
