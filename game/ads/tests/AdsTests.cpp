// The ad layer through the real game: first-launch switches, remote configuration and
// analytics start-up, mediation orders, rewarded videos, the ads-off flag, the
// switchboard's rules and the Audience Network placements.
#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/app/App.h"
#include "engine/prefs/Prefs.h"
#include "game/ads/AdControllers.h"
#include "game/ads/AdsManager.h"
#include "game/ads/FireBaseConfig.h"
#include "game/ads/Switchboard.h"
#include "game/ads/VideoAdsManager.h"
#include "game/ads/tests/AdsTestKit.h"
#include "game/shell/SaveManager.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;
using nlohmann::json;

namespace {

// Starts from the default settings and lets `f` change them, so a case spells out just what
// differs.
services::ServiceSettings With(const std::function<void(services::ServiceSettings&)>& f) {
  services::ServiceSettings s;
  f(s);
  return s;
}

// Filters the log down to start-up lines, keeping their order and repeats. "Fetching data..."
// passes through the prefix "Fetch", for example. A new start-up message must begin with a listed
// prefix, or the tests comparing these lines will not see it.
std::vector<std::string> FirebaseLines(const std::vector<std::string>& lines) {
  static const char* kStarts[] = {"Remote config", "Fetch", "Enabling", "Set user", "Could not resolve",
                                  "Latest Fetch", "Exception"};
  std::vector<std::string> out;
  for (auto& l : lines)
    for (const char* k : kStarts)
      if (l.rfind(k, 0) == 0) {
        out.push_back(l);
        // Leaves the prefix loop, so a line that fits two prefixes is added once.
        break;
      }
  return out;
}

}  // namespace

TEST(AdSwitches, FirstLaunchWritesTheSixteenKeysOnceAndLeavesTheOthersOff) {
  AdsGame g;
  g.ToMenu();
  PrefStore& prefs = *g.W().Service<PrefStore>();
  // The loop runs over the same array the game writes from: it proves that the keys are stored,
  // not that the list holds the right ones.
  for (const char* key : kFirstLaunchKeys) EXPECT_EQ(prefs.GetString(key), "true") << key;
  EXPECT_EQ(prefs.GetInt("firsttime"), 1);
  // These keys are read by the screen operations but are not written at first launch. HasKey shows
  // that they are absent, rather than stored with some other text.
  for (const char* off : {"GamePause", "ExitPanel", "levelPanel", "Native_Store", "Native_MapPanel", "Native_Level",
                          "Native_loading", "Native_MainPanel", "Native_splash"}) {
    EXPECT_FALSE(prefs.HasKey(off)) << off;
    EXPECT_FALSE(ADCalling::SwitchOn(off)) << off;
  }

  // The next launch finds "firsttime" set and writes nothing: a changed switch stays.
  prefs.SetString("MainMenu", "false");
  // Open drops this session and starts another on the same folder, so the changed switch has to be
  // stored before that.
  prefs.Flush();
  g.Open();
  g.Boot();
  g.Frames(2);
  // The store is looked up again because `prefs` belonged to the session that Open destroyed.
  EXPECT_EQ(g.W().Service<PrefStore>()->GetString("MainMenu"), "false");
  // A switch nobody touched is still on, so the folder's contents did carry over to the second
  // launch.
  EXPECT_EQ(g.W().Service<PrefStore>()->GetString("Splash"), "true");
}

TEST(AdSwitches, OnlyTheExactTextTrueTurnsASwitchOn) {
  AdsGame g;
  g.ToMenu();
  PrefStore& prefs = *g.W().Service<PrefStore>();
  // Wrong capitals, a number, a trailing space and an empty text all count as off.
  for (const char* value : {"True", "1", "true ", ""}) {
    prefs.SetString("Native_Setting", value);
    EXPECT_FALSE(ADCalling::SwitchOn("Native_Setting")) << '"' << value << '"';
  }
  // The positive case shows that the refusals above came from the values and not from a wrong key.
  prefs.SetString("Native_Setting", "true");
  EXPECT_TRUE(ADCalling::SwitchOn("Native_Setting"));
}

TEST(AdSwitches, ScreenOperationsFollowTheirSwitchesAndAlwaysSendTheirEvents) {
  AdsGame g;
  g.ToMenu();
  World& w = g.W();
  PrefStore& prefs = *w.Service<PrefStore>();
  ADCalling& calling = *ADCalling::Instance();
  AdsManager& ads = *AdsManager::Instance();
  auto* analytics = w.Service<services::Analytics>();
  auto* recorder = w.Service<services::AdRecorder>();

  // A case names the operation, the switches stored on top of the reset state, and the exact ad
  // requests and analytics events expected from that one call. Switches left out keep their
  // first-launch value: "Native_Pause" is "true", which is why the fresh pause case still asks for
  // the rectangle.
  struct Case {
    const char* what;
    void (ADCalling::*op)();
    std::vector<std::pair<const char*, const char*>> switches;
    std::vector<std::string> requests;
    std::vector<std::string> events;
  } cases[] = {
      {"pause on a fresh install: no ad, the event all the same", &ADCalling::GamePausePanel, {},
       {"ShowAdmobRect"}, {"GamePausePanel"}},
      {"pause switched on", &ADCalling::GamePausePanel, {{"GamePause", "true"}},
       {"Mediation", "ShowAdmobRect"}, {"GamePausePanel"}},
      {"level panel reads Native_Level, not Native_LevelPanel", &ADCalling::LevelPanel,
       {{"levelPanel", "true"}, {"Native_LevelPanel", "true"}}, {"ShowInterstitail"}, {"LevelSelectionPanel"}},
      {"level rectangle", &ADCalling::LevelPanel, {{"Native_Level", "true"}}, {"ShowAdmobRect"},
       {"LevelSelectionPanel"}},
      {"win panel sends no event", &ADCalling::GameWinPanel, {}, {"ShowInterstitail", "ShowAdmobRect"}, {}},
      {"resume shows the banner whatever its switch says", &ADCalling::Resume, {{"Admobbanner", "false"}},
       {"HideAdmobRect", "showBanner"}, {}},
      {"banner off", &ADCalling::AdmobBanner, {{"Admobbanner", "false"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one session, so the keys an earlier case may have stored are put back first.
    // Without this, "levelPanel" from the third case would add an interstitial to the fourth.
    for (const char* k : {"GamePause", "levelPanel", "Native_Level", "Native_LevelPanel"}) prefs.DeleteKey(k);
    prefs.SetString("Admobbanner", "true");
    for (auto& [k, v] : c.switches) prefs.SetString(k, v);
    // Both records keep growing through the session, so their lengths are noted and just the tail
    // is compared. With 5 requests recorded before the call, the comparison starts at index 5.
    size_t r0 = recorder->Requests().size(), e0 = analytics->Events().size();
    (calling.*c.op)();
    EXPECT_EQ(std::vector<std::string>(recorder->Requests().begin() + r0, recorder->Requests().end()), c.requests);
    EXPECT_EQ(std::vector<std::string>(analytics->Events().begin() + e0, analytics->Events().end()), c.events);
  }
  // Resume with the ads off hides the rectangle and shows no banner.
  ads.hideBanner();
  // The rectangle is put up while ads are still allowed, so that Resume has something to hide. The
  // banner was hidden before, so a visible one afterwards could come from Resume alone.
  ads.ShowAdmobRect();
  prefs.SetInt(kKeyRemoveAds, 1);
  calling.Resume();
  g.Frames(1);
  json dump = g.Ads();
  for (auto& v : dump["admob"]["banners"]) EXPECT_FALSE(v["visible"]) << v.dump();
}

TEST(RemoteConfig, DefaultsTableHoldsThe36EntriesInOrderWithTheIds) {
  // Runs once with the settings' own ids and once in test mode, because the defaults are built
  // from the ids after the test mode has replaced them.
  for (bool test : {false, true}) {
    SCOPED_TRACE(test ? "test ads" : "own ids");
    AdsGame g({}, [&](content::AdSettings& s) { s.Test_ads = test; });
    g.ToMenu();
    json table = g.Services()["firebase"]["defaults"];
    // An ASSERT, because the checks below index the table up to 35 and mean nothing on a shorter
    // one.
    ASSERT_EQ(table.size(), 36u);
    // Order and spelling are both part of the check. "Admobbanner" at 9 and "AdmobBanner" at 21
    // are two different keys.
    const char* keys[] = {"MainMenu", "SettingPanel", "Store", "MapSelection", "levelPanel", "Loading", "GameWin",
                          "GameFail", "FacebookBanner", "Admobbanner", "Native_Exit", "Native_GameWin",
                          "Native_GameFail", "Native_Pause", "Native_MainPanel", "Native_splash", "Native_MapPanel",
                          "Native_LevelPanel", "Native_Setting", "GamePause", "ExitPanel", "AdmobBanner", "APPID",
                          "AdmobebannerID", "Interstitial", "SplashInterstitial", "LoadingInterstitial",
                          "CompleteInterstitial", "PauseInterstitial", "AdmobRewarded", "AdmobRect", "AdmobRect1",
                          "videonet", "FbBanner", "FbRect", "FbInterstitial"};
    for (size_t i = 0; i < 36; ++i) {
      EXPECT_EQ(table[i][0], keys[i]) << i;
      // Entries 0 to 21 are switches and default to "true"; from 22 on the table holds ids, which
      // are checked by position below.
      if (i < 22) {
        EXPECT_EQ(table[i][1], "true") << keys[i];
      }
    }
    // Default settings give the ids as they were before test mode, since the game above changed
    // nothing but Test_ads.
    content::AdSettings own;
    auto value = [&](size_t i) { return table[i][1].get<std::string>(); };
    if (test) {
      EXPECT_EQ(value(22), services::admob::kTestAppId);
      EXPECT_EQ(value(23), services::admob::kTestBannerId);
      EXPECT_EQ(value(30), services::admob::kTestBannerId);  // the rectangle takes the banner's test id
      // Positions 24 to 28 are the main, splash, loading, completion and pause interstitials,
      // which share one test id.
      for (size_t i = 24; i <= 28; ++i) EXPECT_EQ(value(i), services::admob::kTestInterstitialId);
      EXPECT_EQ(value(29), services::admob::kTestRewardedId);
      EXPECT_EQ(value(33), std::string("IMG_16_9_APP_INSTALL#") + own.FbBanner);
      // Index 1 ties this check to the order of the service calls: another call recorded earlier
      // would shift it.
      EXPECT_EQ(g.Services()["calls"][1]["testMode"], true);  // the video network starts in test mode
    } else {
      EXPECT_EQ(value(22), own.AppID);
      EXPECT_EQ(value(24), own.InterstitialId);
      EXPECT_EQ(value(35), own.FbInterstitial);
    }
    EXPECT_EQ(value(31), own.AdmobRect1);  // untouched by the test mode
    EXPECT_EQ(value(32), own.videoid);
  }
}

TEST(RemoteConfig, StartUpLogsAndStatusFollowTheDependencyCheckAndTheFetch) {
  using services::FetchOutcome;
  // One start-up per case. The dependency result decides whether anything is set up at all: 0 goes
  // on to the defaults, the fetch and the analytics, while 3 stops there. The fetch outcome then
  // decides the closing log lines and Status.
  struct Case {
    const char* what;
    int dependency;
    FetchOutcome fetch;
    bool debug;
    // The complete list of start-up lines in order. Debug mode adds the two analytics lines, which
    // come before the fetch result, and it is also what makes a failed check visible in the log.
    std::vector<std::string> lines;
    // True for a successful fetch alone. The pending case logs a completed fetch and still expects
    // false.
    bool status;
    // Follows the dependency check and not the fetch, so the throttled, failed and pending cases
    // still expect the analytics settings.
    bool analyticsSet;
  } cases[] = {
      {"good start, quiet", 0, FetchOutcome::Success, false,
       {"Remote config ready!", "Fetching data...", "Fetch completed successfully!"}, true, true},
      {"good start, talkative", 0, FetchOutcome::Success, true,
       {"Remote config ready!", "Fetching data...", "Enabling data collection.", "Set user properties.",
        "Fetch completed successfully!"}, true, true},
      {"failed check, quiet: nothing at all", 3, FetchOutcome::Success, false, {}, false, false},
      {"failed check, talkative", 3, FetchOutcome::Success, true,
       {"Could not resolve all Firebase dependencies: UnavailableMissing"}, false, false},
      {"throttled", 0, FetchOutcome::Throttled, false,
       {"Remote config ready!", "Fetching data...", "Fetch encountered an error.",
        "Fetch throttled until 1/1/2030 12:00:00 AM"}, false, true},
      {"error", 0, FetchOutcome::Error, false,
       {"Remote config ready!", "Fetching data...", "Fetch encountered an error.", "Fetch failed for unknown reason "},
       false, true},
      {"pending", 0, FetchOutcome::Pending, false,
       {"Remote config ready!", "Fetching data...", "Fetch completed successfully!", "Latest Fetch call still pending."},
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdsGame g(With([&](services::ServiceSettings& s) {
                s.dependencyStatus = c.dependency;
                s.fetchOutcome = c.fetch;
                // The throttled case expects this same moment in its last line, written as
                // "1/1/2030 12:00:00 AM".
                s.throttledUntilMs = 1893456000000;  // 2030-01-01T00:00:00Z
              }),
              [&](content::AdSettings& a) { a.fireBaseDebugLog = c.debug; });
    g.ToMenu();
    EXPECT_EQ(FirebaseLines(g.Lines()), c.lines);
    EXPECT_EQ(adInitialize::Instance->Status.load(), c.status);
    EXPECT_EQ(FireBaseConfig::Instance()->dependencyStatus.load(), c.dependency);
    json svc = g.Services();
    // After a failed check the table must be empty: no defaults are handed over.
    EXPECT_EQ(svc["firebase"]["defaults"].size(), c.dependency == 0 ? 36u : 0u);
    // Compares two truth values, so a failed check also has to leave the user id at something
    // other than "User".
    EXPECT_EQ(svc["analytics"]["userId"] == "User", c.analyticsSet);
    if (c.analyticsSet) {
      EXPECT_EQ(svc["analytics"]["collectionEnabled"], true);
      EXPECT_EQ(svc["analytics"]["userProperties"]["sign_up_method"], "Google");
      // The durations are in milliseconds: 10000 is 10 seconds, and 1800000 below is 30 minutes.
      EXPECT_EQ(svc["analytics"]["minimumSessionDurationMs"], 10000);
      EXPECT_EQ(svc["analytics"]["sessionTimeoutDurationMs"], 1800000);
      // Exactly one fetch is expected, and its zero expiration means that no cached values are
      // accepted as fresh.
      EXPECT_EQ(svc["firebase"]["fetches"], json::parse(R"([{"cacheExpirationSeconds":0}])"));
    }
  }
}

TEST(RemoteConfig, ASecondFireBaseConfigDestroysItselfAndTheStartUpRunsOnce) {
  AdsGame g;
  g.ToMenu();
  FireBaseConfig* first = FireBaseConfig::Instance();
  // The scene holds a second component of the same type, so loading it sets the copy against the
  // instance that was kept from the menu.
  g.W().RegisterScene("Copy", [](Scene& s) { s.CreateObject("fb2")->AddComponent<FireBaseConfig>(); });
  ASSERT_TRUE(g.W().LoadScene("Copy"));
  // Gives the copy time to reach its first frame, where the start-up would run if it had survived.
  g.Frames(3);
  // The same pointer as before shows that the first instance outlived the scene load and that the
  // copy did not replace it.
  EXPECT_EQ(FireBaseConfig::Instance(), first);
  EXPECT_EQ(g.W().FindAll<FireBaseConfig>().size(), 1u);
  // The count covers the whole session, so 1 means the copy started no second check.
  EXPECT_EQ(g.Services()["firebase"]["dependencyChecks"], 1);
}

// One network per call, never two: a network further down is not even asked while one above
// has an ad (asking the Audience Network loads an ad that the next call would show).
TEST(Mediation, PicksAdMobThenTheVideoNetworkThenAudienceNetwork) {
  // `admob` and `video` tell whether that network has an ad to give. Each case makes two calls,
  // because the Audience Network answers the first one with a load and shows its ad on the second.
  struct Case {
    const char* what;
    bool admob, video;
    std::vector<std::string> first;  // shown by the first call
    int audienceLoads;               // Audience Network loads asked for by it
    std::vector<std::string> second;
  } cases[] = {
      {"AdMob loaded", true, true, {"admob/interstitial"}, 0, {"admob/interstitial"}},
      {"AdMob not loaded, video network ready", false, true, {"videoNetwork/video"}, 0, {"videoNetwork/video"}},
      {"nothing ready: Audience Network loads, then shows on the next call", false, false, {}, 1,
       {"audienceNetwork/interstitial"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdsGame g(With([&](services::ServiceSettings& s) {
      s.admobInterstitial.fill = c.admob;
      s.videoDefault.fill = c.video;
    }));
    g.ToMenu();
    // Adds up the loads of all Audience Network interstitials. The sum covers the whole session,
    // so the test compares it with loads0, taken before the call.
    auto audienceLoads = [&] {
      int n = 0;
      json ads = g.Ads();
      for (auto& i : ads["audienceNetwork"]["interstitials"]) n += i["loads"].get<int>();
      return n;
    };
    // Returns just what one Mediation call put on screen. Ads shown earlier, such as the menu's
    // own interstitial, are cut off by `before`, and the two frames let the show or load finish
    // before the record is read.
    auto call = [&] {
      size_t before = g.Shown().size();
      AdsManager::Instance()->Mediation();
      g.Frames(2);
      auto shown = g.Shown();
      return std::vector<std::string>(shown.begin() + before, shown.end());
    };
    const int loads0 = audienceLoads();
    EXPECT_EQ(call(), c.first);
    // Zero for the first two cases proves that the Audience Network was not even asked while a
    // network above it had an ad.
    EXPECT_EQ(audienceLoads() - loads0, c.audienceLoads);
    // Just the case with nothing ready gets this far down the order, so its controller's label
    // must report a loaded ad after the first call.
    if (!c.admob && !c.video) {
      EXPECT_EQ(g.Ads()["audienceControllers"]["InterstitialAdScene"]["statusLabel"],
                "Ad loaded and is valid. Click show to present!");
    }
    EXPECT_EQ(call(), c.second);
    // The second call showed that loaded ad, and the log proves that it was closed again as well.
    if (!c.admob && !c.video) {
      EXPECT_TRUE(g.Logged("Interstitial ad did close."));
    }
  }
}

TEST(Mediation, MainSlotNotLoadedShowsTheVideoNowAndAdMobWhenItsLoadCompletes) {
  // Short enough to complete while the boot screen is still up.
  AdsGame g(With([](services::ServiceSettings& s) { s.admobInterstitial.latencyMs = 100; }));
  g.Boot();
  g.Frames(2);
  AdsManager& ads = *AdsManager::Instance();
  // A guard on the timing: with the ad already loaded, the rest would pass through the ordinary
  // path and not test the delayed one.
  ASSERT_FALSE(ads.interstitial->IsLoaded());
  // With the main slot still loading, the video network fills in at once and
  // showAdmobInsterstitial remembers that an AdMob ad is still owed.
  ads.ShowInterstitail();
  g.Frames(1);
  EXPECT_EQ(g.Shown(), std::vector<std::string>{"videoNetwork/video"});
  EXPECT_TRUE(ads.showAdmobInsterstitial);
  // Waits for the second full-screen ad. FramesUntil gives up after 600 frames and returns false,
  // so a missing ad fails the test instead of hanging it.
  ASSERT_TRUE(g.FramesUntil([&] { return g.Shown().size() == 2; }));
  EXPECT_EQ(g.Ads()["shown"][1]["slot"], "main");
  // The mark is cleared once the owed ad has been shown, so a later load does not show another one
  // by itself.
  EXPECT_FALSE(ads.showAdmobInsterstitial);
}

TEST(Mediation, PauseMediationMarksTheMainSlotWhenOnlyTheCompletionSlotIsLoaded) {
  AdsGame g(With([](services::ServiceSettings& s) {
    // Without a video to offer, the video network cannot take the call in place of AdMob.
    s.videoDefault.fill = false;
    s.admobInterstitial.latencyMs = 200;
  }));
  g.Boot();
  AdsManager& ads = *AdsManager::Instance();
  // The completion slot has to be loaded first, as it is the one slot this test wants ready.
  ASSERT_TRUE(g.FramesUntil([&] { return ads.comp_interstitial->IsLoaded(); }));
  ads.interstitial->Destroy();  // the main slot cannot be loaded now
  // The new object is given no LoadAd, so the main slot stays unloaded however many frames pass.
  ads.interstitial = services::OutsideServices::Of(g.W()).AdMob().CreateInterstitial("main-again");
  ads.PauseMediation();
  // The loaded completion slot is not shown. The call marks the main slot, whose ad would be shown
  // when its load completes.
  EXPECT_TRUE(ads.showAdmobInsterstitial);
  EXPECT_TRUE(g.Shown().empty());
}

TEST(AdsOff, ShowsNothingWhileHidesAndEventsStillWork) {
  AdsGame g;
  g.ToMenu();
  World& w = g.W();
  AdsManager& ads = *AdsManager::Instance();
  // The banner and the rectangle are put up before ads are switched off, so the hide calls further
  // down have something to take away.
  ads.showBanner();
  ads.ShowAdmobRect();
  w.Service<PrefStore>()->SetInt(kKeyRemoveAds, 1);
  // Taken after the menu has shown its own interstitial, so the later comparison sees just what
  // the calls below add.
  size_t shown = g.Shown().size();
  ads.showBanner();
  ads.ShowInterstitail();
  ads.Mediation();
  // Called on the controller itself, past the ad manager: it has to check the removed-ads switch
  // on its own.
  VideoAdsManager::Instance->ShowNetRewardedVideoAd();
  ads.hideBanner();
  ads.HideAdmobRect();
  ads.LogEvent("Splash");
  g.Frames(3);
  EXPECT_EQ(g.Shown().size(), shown);
  json dump = g.Ads();
  for (auto& v : dump["admob"]["banners"]) EXPECT_FALSE(v["visible"]) << v.dump();
  // Analytics does not depend on the removed-ads switch, so the event still arrives, and as the
  // latest one.
  EXPECT_EQ(w.Service<services::Analytics>()->Events().back(), "Splash");
  // The refused rewarded video must not count as watched.
  EXPECT_FALSE(VideoAdsManager::Instance->isVideoWatched);
}

TEST(RewardedVideo, FinishedOnEitherNetworkRaisesTheFlagAndSkippedLeavesIt) {
  using services::ViewerAction;
  // `admobFill` picks the network: with no AdMob ad to give, the same ShowRewardedAd call goes to
  // the video network. `action` is how the viewer ends the video, and `lines` are log lines that
  // must appear in this order, with others allowed between them.
  struct Case {
    const char* what;
    bool admobFill;
    ViewerAction action;
    bool watched;
    std::vector<std::string> lines;
  } cases[] = {
      {"AdMob finished", true, ViewerAction::Finish, true,
       {"HandleRewardedAdOpening event received", "HandleRewardedAdClosed event received"}},
      {"AdMob closed early", true, ViewerAction::Close, false, {"HandleRewardedAdClosed event received"}},
      {"video network finished", false, ViewerAction::Finish, true, {"Finished"}},
      {"video network skipped", false, ViewerAction::Skip, false,
       {"Skipped", "No award given. Result was :: Skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdsGame g(With([&](services::ServiceSettings& s) { s.admobRewarded.fill = c.admobFill; }));
    g.ToMenu();
    // The answer has to be set before the ad is shown, because the simulated viewer gives it
    // without further input.
    g.W().Service<services::AdRecorder>()->SetViewerAction(c.action);
    AdsManager::Instance()->ShowRewardedAd();
    g.Frames(2);
    EXPECT_EQ(VideoAdsManager::Instance->isVideoWatched.load(), c.watched);
    auto lines = g.Lines();
    auto it = lines.begin();
    for (auto& l : c.lines) {
      // The search goes on from the previous match, which is what checks the order. Once a line is
      // missing, `it` stays at the end and the lines after it fail as well.
      it = std::find(it, lines.end(), l);
      EXPECT_NE(it, lines.end()) << "missing, or out of order: " << l;
    }
  }
}

// With the viewer waiting, the rewarded video stays on show until the script answers it;
// only then does a finish raise the flag.
TEST(RewardedVideo, AWaitingVideoIsAnsweredByTheAdLine) {
  // Both networks must hold the video open; switching AdMob's fill off sends the second round to
  // the video network.
  for (bool admob : {true, false}) {
    SCOPED_TRACE(admob ? "AdMob" : "video network");
    services::ServiceSettings settings;
    std::string error;
    ASSERT_TRUE(services::ServiceSettings::Parse(R"({"viewer": "wait"})", "s.json", &settings, &error)) << error;
    settings.admobRewarded.fill = admob;
    AdsGame g(settings);
    g.ToMenu();
    // Parses and runs a short script on this session. A failed ASSERT in here leaves the lambda
    // alone, and the test carries on with its next statement.
    auto run = [&](const std::string& text) {
      app::ScriptError err;
      auto lines = app::ParseScript(text, "ads.txt", &err);
      ASSERT_TRUE(lines) << err.message;
      std::ostringstream out;
      ASSERT_TRUE(app::RunScript(g.S(), *lines, "ads.txt", out, &err)) << err.message;
    };
    auto& hub = services::OutsideServices::Of(g.W());
    // Under "wait" the menu's own interstitial also stays open, so it is closed first; otherwise
    // the checks below could be looking at the wrong ad.
    run("ad close\nframes 2\n");  // the menu's interstitial
    ASSERT_EQ(hub.OnScreen().waiting, 0u);
    AdsManager::Instance()->ShowRewardedAd();
    // Several frames pass without an answer to show that time alone does not end the video.
    g.Frames(3);
    ASSERT_TRUE(hub.OnScreen().fullScreen.onShow);
    EXPECT_TRUE(hub.OnScreen().fullScreen.Rewarded());
    // The video is on screen but unanswered, so the reward must not have been given yet.
    EXPECT_FALSE(VideoAdsManager::Instance->isVideoWatched.load());
    run("ad finish\nframes 2\n");
    EXPECT_FALSE(hub.OnScreen().fullScreen.onShow);
    EXPECT_TRUE(VideoAdsManager::Instance->isVideoWatched.load());
    // The record of the shown ad also keeps how it ended, under the script's own word.
    EXPECT_EQ(g.Ads()["shown"].back()["answer"], "finish");
  }
}

TEST(RewardedVideo, TheAdMobRewardedAdIsNeverLoadedTwice) {
  AdsGame g;
  g.ToMenu();
  AdsManager& ads = *AdsManager::Instance();
  // Uses up the one AdMob rewarded ad that was preloaded at start-up.
  ads.ShowRewardedAd();  // AdMob's
  g.Frames(2);
  ads.ShowRewardedAd();  // now the video network's
  g.Frames(2);
  // The first entry is the menu's interstitial. The two rewarded calls then land on different
  // networks, because the AdMob ad was already spent.
  EXPECT_EQ(g.Shown(), (std::vector<std::string>{"admob/interstitial", "admob/rewarded", "videoNetwork/rewarded"}));
  // One object with one load: after being shown, the ad was neither created again nor loaded
  // again.
  EXPECT_EQ(g.Ads()["admob"]["rewarded"].size(), 1u);
  EXPECT_EQ(g.Ads()["admob"]["rewarded"][0]["loads"], 1);
  EXPECT_EQ(g.Ads()["admob"]["rewarded"][0]["request"]["extras"]["color_bg"], "9B30FF");
  EXPECT_EQ(g.Ads()["admob"]["rewarded"][0]["request"]["birthday"], "1985-01-01");
}

// Calls the video controller directly instead of going through the ad manager, so the expected
// lines are the ones HandleShowResult writes.
TEST(RewardedVideo, TheMenuVideoControllerJudgesItsResults) {
  using services::ViewerAction;
  const std::pair<ViewerAction, const char*> cases[] = {
      {ViewerAction::Finish, "Video completed."}, {ViewerAction::Skip, "Video was skipped."},
      {ViewerAction::Fail, "Video failed to show."}};
  for (auto& [action, line] : cases) {
    SCOPED_TRACE(line);
    AdsGame g;
    g.ToMenu();
    g.W().Service<services::AdRecorder>()->SetViewerAction(action);
    VideoAdsManager::Instance->ShowNetRewardedVideoAd();
    g.Frames(1);
    EXPECT_TRUE(g.Logged(line));
    // Of the three results, finishing alone raises the flag; skipping and failing leave it down.
    EXPECT_EQ(VideoAdsManager::Instance->isVideoWatched.load(), action == ViewerAction::Finish);
  }
}

TEST(AudienceViews, PlacementsAndTheOrientationRule) {
  AdsGame g;
  g.ToMenu();
  World& w = g.W();
  Application& app = Application::Of(w);  // 1280 x 720 pixels: 640 x 360 layout units
  FBRect& rect = *FBRect::Instance;
  AdViewScene& banner = *AdViewScene::Instance;
  // The position is chosen before the load so that the new view is placed by it.
  rect.Pos = FBRect::AdPos::BottomRight;
  rect.LoadRect("583920174612837_583921314379390");
  banner.Pos = AdViewScene::AdPos::BottomLeft;
  banner.LoadBanner("583920174612837_583921047712750");
  g.Frames(1);
  json views = g.Ads()["audienceNetwork"]["views"];
  ASSERT_GE(views.size(), 2u);
  // The views are listed in load order. The rectangle was loaded first, so it is next to last and
  // the banner is last.
  json rectShown = views[views.size() - 2]["shown"], bannerShown = views[views.size() - 1]["shown"];
  // In units of the 640 x 360 layout, 390 is 250 in from the right edge and 210 is 150 up from the
  // bottom. The width is 0.3 of 640, which is 192.
  EXPECT_EQ(rectShown["x"], 390);
  EXPECT_EQ(rectShown["y"], 210);
  EXPECT_DOUBLE_EQ(rectShown["width"].get<double>(), 0.3 * 640);
  EXPECT_EQ(rectShown["height"], 125);
  EXPECT_EQ(bannerShown["x"], 0);
  // 50 units above the bottom edge, as 360 - 310 = 50; the width below is 0.4 of 640, which is
  // 256.
  EXPECT_EQ(bannerShown["y"], 310);
  EXPECT_DOUBLE_EQ(bannerShown["width"].get<double>(), 0.4 * 640);

  rect.Pos = FBRect::AdPos::TopRight;
  rect.LoadRect("583920174612837_583921314379390");
  g.Frames(1);
  // Loading again added a new view, so the rectangle is now the last entry instead of the next to
  // last.
  views = g.Ads()["audienceNetwork"]["views"];
  EXPECT_EQ(views.back()["shown"]["x"], 390);
  EXPECT_EQ(views.back()["shown"]["y"], 5);
  // Turn the device: the rectangle goes to the left edge, 100 units from the top.
  app.orientation = ScreenOrientation::Portrait;
  // Turning the device changes the orientation and the size together: 1280 x 720 becomes 720 x
  // 1280.
  std::swap(app.screenWidth, app.screenHeight);
  // The rectangle is not loaded again here; one frame is enough for it to notice the turn and
  // move.
  g.Frames(1);
  views = g.Ads()["audienceNetwork"]["views"];
  EXPECT_EQ(views.back()["shown"]["x"], 0);
  EXPECT_EQ(views.back()["shown"]["y"], 100);
  // The height changes with the turn too, from 125 in landscape to 250 in portrait.
  EXPECT_EQ(views.back()["shown"]["height"], 250);
  EXPECT_EQ(rect.currentScreenOrientation, ScreenOrientation::Portrait);

  // custom, top, bottom, custom
  std::vector<int> cycle;
  for (int i = 0; i < 3; ++i) {
    rect.ChangePosition();
    cycle.push_back(rect.currentAdViewPosition);
  }
  // Starting from 0, three changes give 1, 2 and then 0 again, so the third one wraps round to the
  // custom position.
  EXPECT_EQ(cycle, (std::vector<int>{1, 2, 0}));
}

TEST(AudienceViews, TwoFbInterstitialCallsLoadThenShow) {
  AdsGame g;
  g.ToMenu();
  AdsManager& ads = *AdsManager::Instance();
  InterstitialAdScene& c = *InterstitialAdScene::Instance;
  ads.ShowFbInterstitial();
  // The label is read before any frame has run: the first call found no ad, so it started a load
  // and said so.
  EXPECT_EQ(c.statusLabel->text, "Ad not loaded. Click load to request an ad.");
  // The load completes within this frame, and the label changes without another call.
  g.Frames(1);
  EXPECT_EQ(c.statusLabel->text, "Ad loaded and is valid. Click show to present!");
  ads.ShowFbInterstitial();
  // The second call finds the loaded ad, shows it and clears the label at once.
  EXPECT_EQ(c.statusLabel->text, "");
  g.Frames(1);
  EXPECT_EQ(g.Shown().back(), "audienceNetwork/interstitial");
  EXPECT_TRUE(g.Logged("Interstitial ad logged impression."));
  // The controller has also seen the ad close, so the whole round of load, show and close is
  // covered.
  EXPECT_TRUE(c.didClose);
}
