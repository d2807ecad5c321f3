// The outside-service stand-ins: their settings file, and the hand-over between library
// threads and the frame thread (these run under ThreadSanitizer too: names with LibraryThread).
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "services/Services.h"

using namespace ct;
using namespace ct::services;

namespace {

// Runs everything posted so far, wherever library events run, and hands the lines over.
void PumpUntilIdle(LibraryThreads& t, Log& log) {
  // One pump is not enough when a library thread runs the jobs: the wait gives that thread its
  // pass, and the second pump collects lines that pass has logged. Callers must have stopped
  // posting first, or the idle check below could fail by chance.
  t.Pump(log);
  t.AwaitLibraryPass();
  t.Pump(log);
  EXPECT_TRUE(t.Idle());
}

}  // namespace

TEST(ServiceSettings, AFullFileSetsEveryStandIn) {
  ServiceSettings s;
  std::string error;
  ASSERT_TRUE(ServiceSettings::Parse(R"({
    "_note": "notes are allowed",
    "threads": "library", "viewer": "skip",
    "analytics": {"available": false},
    "admob": {"interstitial": {"fill": false, "latencyMs": 250}, "rewarded": {"fill": false}},
    "audienceNetwork": {"interstitial": {"valid": false}, "pixelsPerUnit": 3},
    "videoNetwork": {"rewarded": {"latencyMs": 40}},
    "firebase": {"dependencyStatus": 2, "fetch": {"outcome": "throttled", "throttledUntil": "2030-01-01T00:00:00Z"},
                 "remoteValues": {"MainMenu": "false"}}
  })", "s.json", &s, &error)) << error;
  EXPECT_TRUE(s.libraryThreads);
  EXPECT_EQ(s.viewer, ViewerAction::Skip);
  EXPECT_FALSE(s.analyticsAvailable);
  EXPECT_FALSE(s.admobInterstitial.fill);
  EXPECT_EQ(s.admobInterstitial.latencyMs, 250);
  // The file has no banner entry, so this shows that turning off fill for interstitials and
  // rewarded ads leaves the banner at its default.
  EXPECT_TRUE(s.admobBanner.fill);
  EXPECT_FALSE(s.fbInterstitialValid);
  EXPECT_EQ(s.fbPixelsPerUnit, 3);
  EXPECT_EQ(s.videoRewarded.latencyMs, 40);
  EXPECT_EQ(s.dependencyStatus, 2);
  EXPECT_EQ(s.fetchOutcome, FetchOutcome::Throttled);
  // Midnight UTC on 1 January 2030 is 1,893,456,000 seconds after the Unix epoch, held here in
  // milliseconds. The line below turns the same number back into text, which must not depend on
  // the machine's time zone.
  EXPECT_EQ(s.throttledUntilMs, 1893456000000);
  EXPECT_EQ(firebase::DateTimeText(s.throttledUntilMs), "1/1/2030 12:00:00 AM");
  // Remote values stay texts even when they look like booleans; a bare JSON true is refused, as a
  // case in the next test shows.
  EXPECT_EQ(s.remoteValues.at("MainMenu"), "false");
}

TEST(ServiceSettings, BadFilesNameTheKeyAndTheProblem) {
  // Each message is compared whole, so a change of wording in the parser has to be made here as
  // well. Nested keys are reported as a dotted path from the root of the file.
  const std::pair<const char*, const char*> cases[] = {
      {"[1]", "s.json: the settings must be a JSON object"},
      {"{\"admob\": {\"interstitial\": {\"fil\": true}}}", "s.json: \"admob.interstitial.fil\" is not a known setting"},
      {"{\"admob\": {\"banner\": {\"latencyMs\": -1}}}", "s.json: \"admob.banner.latencyMs\" must be a whole number from 0 to 600000"},
      {"{\"threads\": \"both\"}", "s.json: \"threads\" must be \"frame\" or \"library\""},
      {"{\"viewer\": \"watch\"}", "s.json: \"viewer\" must be \"finish\", \"skip\", \"fail\", \"close\" or \"wait\""},
      {"{\"firebase\": {\"dependencyStatus\": 9}}", "s.json: \"firebase.dependencyStatus\" must be a whole number from 0 to 7"},
      {"{\"firebase\": {\"fetch\": {\"throttledUntil\": \"tomorrow\"}}}",
       "s.json: \"firebase.fetch.throttledUntil\" must be a UTC time like \"2030-01-01T00:00:00Z\""},
      {"{\"firebase\": {\"remoteValues\": {\"MainMenu\": true}}}", "s.json: \"firebase.remoteValues.MainMenu\" must be a text"},
      {"{\"audienceNetwork\": {\"pixelsPerUnit\": 0}}",
       "s.json: \"audienceNetwork.pixelsPerUnit\" must be a number above 0 and at most 100"},
  };
  for (auto& [text, message] : cases) {
    ServiceSettings s;
    // A mark set beforehand shows whether a refused file leaks into the caller's settings. The
    // case with dependencyStatus 9, for instance, would leave 9 here if the value were stored
    // before its range was checked.
    s.dependencyStatus = 5;
    std::string error;
    EXPECT_FALSE(ServiceSettings::Parse(text, "s.json", &s, &error)) << text;
    EXPECT_EQ(error, message) << text;
    EXPECT_EQ(s.dependencyStatus, 5) << "left untouched";
  }
  std::string error;
  ServiceSettings s;
  EXPECT_FALSE(ServiceSettings::Parse("{\"threads\": ", "s.json", &s, &error));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the message, beginning with the byte offset, is left open.
  EXPECT_EQ(error.rfind("s.json: not valid JSON at byte", 0), 0u) << error;
}

TEST(LibraryThreadHandoff, LinesAndJobsFromManyThreadsReachTheFrameThreadInOrder) {
  // Declared before the counter its jobs refer to, this object is destroyed after it. The jobs
  // therefore have to be run by the pump below, before the test returns.
  LibraryThreads threads(true);
  Log log;
  std::atomic<int> ran{0};
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::thread> producers;
  for (int p = 0; p < kThreads; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        // The producer's number comes first as a single digit, which the check at the end reads
        // back from one character; more than ten producers would break that.
        threads.LogLine(LogLevel::Info, std::to_string(p) + ":" + std::to_string(i));
        threads.Post(0, [&] { ran.fetch_add(1); });
      }
    });
  // Joining before pumping means all 1200 lines and jobs are already handed in, so the exact
  // counts below cannot depend on timing.
  for (auto& t : producers) t.join();
  PumpUntilIdle(threads, log);
  EXPECT_EQ(ran.load(), kThreads * kEach);
  ASSERT_EQ(log.Entries().size(), static_cast<size_t>(kThreads * kEach));
  // Producers may interleave freely, but each one's own lines must keep their order. "2:0", "0:0",
  // "2:1" passes, while "2:1" ahead of "2:0" fails, because next[2] is still 0.
  std::vector<int> next(kThreads, 0);
  for (auto& e : log.Entries()) {
    int p = e.text[0] - '0';
    EXPECT_EQ(e.text, std::to_string(p) + ":" + std::to_string(next[p]++));
  }
}

TEST(LibraryThreadTask, AContinuationRunsOnceWhicheverSideComesLast) {
  auto threads = std::make_shared<LibraryThreads>(true);
  Log log;
  std::atomic<int> ran{0}, wrong{0};
  constexpr int kRounds = 300;
  for (int i = 0; i < kRounds; ++i) {
    Task<int> task = Task<int>::Start(threads);
    // Finishing on another thread races with attaching the continuation below, so over 300 rounds
    // either may come first. The copied handle refers to the same task, and both orders must lead
    // to one run.
    std::thread finisher([task, i] { task.Finish(TaskStatus::Completed, i); });
    // The round number is captured by value because the continuation may run after the loop has
    // moved on; by reference it would be compared with a later round.
    task.ContinueWith([&, i](const Task<int>& t) {
      if (t.Result() != i || !t.IsCompleted()) wrong.fetch_add(1);
      ran.fetch_add(1);
    });
    finisher.join();
  }
  PumpUntilIdle(*threads, log);
  EXPECT_EQ(ran.load(), kRounds);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(LibraryThreadTask, AThrowingContinuationFaultsItsTaskSilently) {
  auto threads = std::make_shared<LibraryThreads>(false);
  Log log;
  Task<int> task = Task<int>::Start(threads);
  // ContinueWith returns a second task that stands for the continuation itself. The exception ends
  // up in that task's faulted state instead of escaping from Pump, and no log line is written for
  // it.
  Task<bool> after = task.ContinueWith([](const Task<int>&) { throw std::runtime_error("boom"); });
  task.Finish(TaskStatus::Completed, 1);
  threads->Pump(log);
  EXPECT_TRUE(after.IsFaulted());
  EXPECT_TRUE(log.Entries().empty());
}

TEST(LibraryThreadAdMob, InterstitialsLoadShowAndReloadFromTheLibraryThread) {
  World world;
  ServiceSettings s;
  s.libraryThreads = true;
  s.admobInterstitial.latencyMs = 1;
  OutsideServices& services = world.SetService(std::make_unique<OutsideServices>(world, s));
  std::atomic<int> closes{0};
  std::atomic<bool> pending{true};
  auto ad = services.AdMob().CreateInterstitial("unit");
  // The handlers are stored inside the ad, so a shared pointer captured in them would make the ad
  // own itself and never be freed. They lock the weak pointer for each use.
  std::weak_ptr<admob::InterstitialAd> weak = ad;
  // The game's handlers: a pending show happens on load, a closed ad is loaded again.
  ad->OnAdLoaded = [weak, &pending, &services] {
    services.Threads().LogLine(LogLevel::Info, "loaded");
    if (pending.exchange(false))
      if (auto a = weak.lock()) a->Show();
  };
  ad->OnAdClosed = [weak, &closes, &pending] {
    // fetch_add gives the count before this close, so the first and second closes ask for another
    // show and the third does not: three shows in all. The flag is set before LoadAd so that the
    // load's handler finds it.
    if (closes.fetch_add(1) < 2) pending = true;
    if (auto a = weak.lock()) a->LoadAd({});
  };
  ad->LoadAd({});
  // Each frame moves the game clock one step; the library thread runs what that made due.
  for (int i = 0; i < 600 && !(closes.load() == 3 && ad->IsLoaded()); ++i) {
    // Waiting for the library's pass after each step lets due handlers run before the loop
    // condition is read again. That condition also asks for a loaded ad, since the third close
    // comes before the last reload has finished.
    world.Step();
    services.Threads().AwaitLibraryPass();
  }
  services.Stop();
  world.Step();
  EXPECT_EQ(closes.load(), 3);
  nlohmann::json d = services.Dump();
  EXPECT_EQ(d["shown"].size(), 3u);
  EXPECT_EQ(d["admob"]["interstitials"][0]["shows"], 3);
  // Four loads are reported at least: one ahead of each of the three shows, and the reload after
  // the last close.
  EXPECT_GE(world.GetLog().Entries().size(), 4u);
}

// A load's latency is game time: its outcome comes at the frame where the game clock passes
// it, on the frame thread and on a library thread alike, however long the frames took.
TEST(LibraryThreadClock, LoadLatencyCountsTheGameClockInBothModes) {
  for (bool library : {false, true}) {
    SCOPED_TRACE(library ? "library thread" : "frame thread");
    World world;
    ServiceSettings s;
    s.libraryThreads = library;
    s.admobInterstitial.latencyMs = 200;
    s.videoDefault.latencyMs = 200;
    OutsideServices& services = world.SetService(std::make_unique<OutsideServices>(world, s));
    auto ad = services.AdMob().CreateInterstitial("unit");
    ad->LoadAd({});
    services.VideoNetwork().Initialize("game", false);
    std::vector<std::pair<bool, bool>> seen;  // loaded, video ready, after each 0.1 s frame
    for (int i = 0; i < 4; ++i) {
      world.StepSeconds(0.1f);
      services.Threads().AwaitLibraryPass();
      seen.emplace_back(ad->IsLoaded(), services.VideoNetwork().IsReady());
    }
    // With 200 ms of latency, the first frame ends at 100 ms and the third at 300 ms. The second
    // lands right on the limit, where float rounding could decide, so seen[1] is not checked.
    EXPECT_EQ(seen[0], std::make_pair(false, false));
    EXPECT_EQ(seen[2], std::make_pair(true, true));
    EXPECT_EQ(seen[3], std::make_pair(true, true));
    services.Stop();
  }
}

// Under Wait a full-screen ad stays on show with no callbacks; AnswerShownAd settles it as
// an immediate show with that action would have, and only a finish rewards.
TEST(WaitingAds, AnswerShownAdSettlesInterstitialsAndRewardedAdsWithTheirCallbacks) {
  World world;
  ServiceSettings s;
  s.viewer = ViewerAction::Wait;
  OutsideServices& services = world.SetService(std::make_unique<OutsideServices>(world, s));
  EXPECT_FALSE(services.AnswerShownAd(ViewerAction::Close)) << "nothing is on show";

  std::vector<std::string> events;
  auto interstitial = services.AdMob().CreateInterstitial("unit");
  interstitial->OnAdOpening = [&] { events.push_back("opening"); };
  interstitial->OnAdClosed = [&] { events.push_back("closed"); };
  interstitial->LoadAd({});
  world.Step();
  ASSERT_TRUE(interstitial->IsLoaded());
  interstitial->Show();
  for (int i = 0; i < 3; ++i) world.Step();
  // Even the opening callback is held back while the ad waits, so the three frames above must
  // leave the list empty.
  EXPECT_TRUE(events.empty());
  const AdsOnScreen& on = services.OnScreen();
  ASSERT_TRUE(on.fullScreen.onShow);
  EXPECT_STREQ(on.fullScreen.network, "admob");
  EXPECT_STREQ(on.fullScreen.kind, "interstitial");
  EXPECT_FALSE(on.fullScreen.Rewarded());
  // Wait is not an answer: it is refused and the ad stays on show, which is why Close can still
  // settle it on the next line.
  EXPECT_FALSE(services.AnswerShownAd(ViewerAction::Wait));
  EXPECT_TRUE(services.AnswerShownAd(ViewerAction::Close));
  world.Step();
  EXPECT_EQ(events, (std::vector<std::string>{"opening", "closed"}));
  EXPECT_FALSE(services.OnScreen().fullScreen.onShow);
  // A show uses the interstitial up, so it has to be loaded again before another one.
  EXPECT_FALSE(interstitial->IsLoaded());
  EXPECT_EQ(services.OnScreen().shows, 1u);

  // Each answer is tried on both networks. The video side reports Close as Skipped, and a failed
  // AdMob show gives just its failure callback, with no opening or closing.
  const struct {
    ViewerAction answer;
    std::vector<std::string> admob;
    video::ShowResult video;
  } cases[] = {
      {ViewerAction::Finish, {"opening", "reward", "closed"}, video::ShowResult::Finished},
      {ViewerAction::Skip, {"opening", "closed"}, video::ShowResult::Skipped},
      {ViewerAction::Close, {"opening", "closed"}, video::ShowResult::Skipped},
      {ViewerAction::Fail, {"failedToShow"}, video::ShowResult::Failed},
  };
  services.VideoNetwork().Initialize("game", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(ViewerActionName(c.answer));
    events.clear();
    auto rewarded = services.AdMob().CreateRewardedAd("rewarded");
    rewarded->OnAdOpening = [&] { events.push_back("opening"); };
    rewarded->OnUserEarnedReward = [&](const admob::Reward&) { events.push_back("reward"); };
    rewarded->OnAdClosed = [&] { events.push_back("closed"); };
    rewarded->OnAdFailedToShow = [&](const std::string&) { events.push_back("failedToShow"); };
    rewarded->LoadAd({});
    world.Step();
    rewarded->Show();
    world.Step();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(services.OnScreen().fullScreen.Rewarded());
    ASSERT_TRUE(services.AnswerShownAd(c.answer));
    world.Step();
    EXPECT_EQ(events, c.admob);

    // An empty optional tells "no callback yet" apart from every real result, so the check under
    // Wait cannot mistake a default value for an answer.
    std::optional<video::ShowResult> result;
    services.VideoNetwork().Show("rewardedVideo", [&](video::ShowResult r) { result = r; });
    world.Step();
    EXPECT_FALSE(result);
    EXPECT_STREQ(services.OnScreen().fullScreen.network, "videoNetwork");
    ASSERT_TRUE(services.AnswerShownAd(c.answer));
    world.Step();
    EXPECT_EQ(result, c.video);
    EXPECT_EQ(services.OnScreen().waiting, 0u);
  }
}

// Hours of play must not grow the stand-ins' records without end: each keeps its newest
// entries, and the count of shows and the answer to the ad on show stay right past the drops.
TEST(LongSession, RecordsKeepTheNewestEntriesAndCountEveryShow) {
  // This must stay above the 512 entries that the checks below allow, or nothing would have to be
  // dropped.
  constexpr size_t kMany = 700;
  World world;
  ServiceSettings s;
  s.viewer = ViewerAction::Wait;
  OutsideServices& services = world.SetService(std::make_unique<OutsideServices>(world, s));
  auto ad = services.AdMob().CreateInterstitial("unit");
  for (size_t i = 0; i < kMany; ++i) {
    ad->LoadAd({});
    world.Step();
    ad->Show();
    world.Step();
    // Only the last show is answered with Finish. If dropping old records shifted the place an
    // answer is written to, "finish" would miss the newest entry or spoil its neighbour.
    ASSERT_TRUE(services.AnswerShownAd(i + 1 == kMany ? ViewerAction::Finish : ViewerAction::Close)) << i;
    world.Step();
  }
  EXPECT_EQ(services.OnScreen().shows, kMany);
  nlohmann::json shown = services.Dump()["shown"];
  // A range, not an exact size, leaves room for dropping old entries in batches while still
  // demanding a useful amount of history.
  EXPECT_LE(shown.size(), 512u);
  EXPECT_GE(shown.size(), 400u);
  EXPECT_EQ(shown.back()["answer"], "finish");  // the newest show, answered after the drops
  EXPECT_EQ(shown[shown.size() - 2]["answer"], "close");

  AdRecorder recorder;
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("ct-long-session-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Analytics analytics(dir / "analytics.jsonl", true);
  for (size_t i = 0; i < kMany; ++i) {
    recorder.Request("request " + std::to_string(i));
    analytics.LogEvent("event" + std::to_string(i));
  }
  // Pointers let one loop check both lists without copying them.
  for (const std::vector<std::string>* list : {&recorder.Requests(), &analytics.Events()}) {
    EXPECT_LE(list->size(), 512u);
    EXPECT_GE(list->size(), 400u);
  }
  EXPECT_EQ(recorder.Requests().back(), "request " + std::to_string(kMany - 1));
  EXPECT_EQ(analytics.Events().back(), "event" + std::to_string(kMany - 1));
  std::error_code ec;
  // Passing an error code makes a failed clean-up return quietly instead of throwing and failing
  // the test.
  std::filesystem::remove_all(dir, ec);
}
