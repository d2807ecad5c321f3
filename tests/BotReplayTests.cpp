// The bot and recorded runs: the bot wins the first levels, a recorded run played again ends on
// the same final dump, and records this build cannot follow are refused cleanly.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/Replay.h"
#include "tests/support/RunCtops.h"
#include "tests/support/TestSession.h"

using ct::testing::TempDir;

namespace {

using Result = ct::testing::CtopsResult;
using ct::testing::RunCtops;

// Binary mode keeps every byte as the run wrote it, so a changed copy differs from the record only
// where a test edits it. A file that cannot be opened gives an empty string, not an error; callers
// have to check for that.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Changes the first match only, and returns the text as it was when `from` is absent. A case built
// on a missing match would therefore replay the good record, and fail because it expects a
// non-zero status.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// The recording's exit status is not asserted: the run is limited to 30 seconds, and the test
// needs a record to follow, not a win.
TEST(Replay, BotRunRecordedAndReplayedEndsOnTheSameDump) {
  TempDir dir;
  const auto rec = dir.Path() / "run.rec";
  Result run = RunCtops("--autoplay --headless --map aztec --level 1 --seed 3 --max-seconds 30 --record " + rec.string());
  ASSERT_NE(run.out.find("\"map\":\"aztec\""), std::string::npos) << run.out;
  const std::string text = Read(rec);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  ASSERT_EQ(text.rfind("ctops-replay 1\n", 0), 0u);
  EXPECT_NE(text.find("\tpress\tOnStartMission"), std::string::npos) << "the bot took the menu's road";

  // Map, level and seed are not given again; the replay has just the record to go by.
  Result replay = RunCtops("--replay " + rec.string() + " --headless");
  EXPECT_EQ(replay.status, 0) << replay.out;
  EXPECT_NE(replay.out.find("final dump identical"), std::string::npos) << replay.out;
}

TEST(Replay, ScriptRunRecordedAndReplayed) {
  TempDir dir;
  const auto script = dir.Path() / "s.txt";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before the game reads it.
  std::ofstream(script) << "run 4\npress OnMissionsButton\nrun 0.5\npress OnMapSelect 1\naxis Vertical 0.5\n"
                           "frames 30\nkey Escape\nrun 1\n";
  const auto rec = dir.Path() / "s.rec";
  Result run = RunCtops("--headless --data-dir " + (dir.Path() / "data").string() + " --script " + script.string() +
                     " --record " + rec.string());
  ASSERT_EQ(run.status, 0) << run.out;
  Result replay = RunCtops("--replay " + rec.string() + " --headless");
  EXPECT_EQ(replay.status, 0) << replay.out;
}

// The README's whole-mission example walks with the test aids; its record carries them.
TEST(Replay, ScriptRunWithTestAidsRecordedAndReplayed) {
  TempDir dir;
  // Two parent steps climb from this source file through its tests folder to the project root.
  const auto script =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "scripts/examples/italy-level-1-win.txt";
  const auto rec = dir.Path() / "s.rec";
  Result run = RunCtops("--headless --data-dir " + (dir.Path() / "data").string() + " --script " + script.string() +
                        " --record " + rec.string());
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string text = Read(rec);
  // Fields in a record are separated by tabs, so the script's "teleport -48 0 -59" is looked for
  // in that form.
  EXPECT_NE(text.find("\tteleport\t-48\t0\t-59"), std::string::npos) << text.substr(0, 2000);
  Result replay = RunCtops("--replay " + rec.string() + " --headless");
  EXPECT_EQ(replay.status, 0) << replay.out;
  EXPECT_NE(replay.out.find("final dump identical"), std::string::npos) << replay.out;
}

TEST(Replay, RefusesWhatItCannotFollow) {
  TempDir dir;
  const auto rec = dir.Path() / "run.rec";
  RunCtops("--autoplay --headless --map italy --level 1 --max-seconds 8 --record " + rec.string());
  const std::string good = Read(rec);
  // An empty record would make the edits below meaningless, so stop here.
  ASSERT_FALSE(good.empty());
  // Each case damages the good record in one place. Status 2 goes with a record that is refused, 1
  // with a replay that starts but departs from what was recorded. The cuts at "\nend\t" add 1 to
  // keep the newline before the end line, and the last tab marks where the final field starts. The
  // frame limit is 1000000 s x 60 fps = 60000000.
  struct Case {
    const char* what;
    std::string text;
    int status;
    const char* message;
  } cases[] = {
      {"another build", Replace(good, std::string("build\t") + ct::app::BuildId(), "build\t0123456789abcdef"), 2,
       "recorded by build 0123456789abcdef"},
      {"not a record", "hello\n", 2, "not a CT Ops replay"},
      {"cut short", good.substr(0, good.find("\nend\t") + 1), 2, "no 'end' line"},
      {"a bad event step", Replace(good, "\ne\t", "\ne\t-4\t"), 2, ":"},
      {"a press the screen does not offer", Replace(good, "press\tOnMissionsButton", "press\tOnNoSuchButton"), 1,
       "went astray"},
      {"another ending", good.substr(0, good.rfind('\t') + 1) + "0000000000000000\n", 1, "another state"},
      // Far beyond any level a teleport makes the view not-a-number; an end past any run
      // would keep the replay going for days.
      {"a far teleport", Replace(good, "\nend\t", "\ne\t0\tteleport\t1e35\t0\t0\nend\t"), 2,
       "'teleport' takes coordinates from -1000000 to 1000000"},
      {"an end past any run", good.substr(0, good.find("\nend\t") + 1) + "end\t9000000000000000000" + good.substr(good.rfind('\t')), 2,
       "'end' at frame 9000000000000000000 lies past the longest run a record holds (1000000 s at 60 fps, "
       "60000000 frames)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One path serves every case; truncating it leaves nothing of the previous, perhaps longer,
    // record.
    const auto bad = dir.Path() / "bad.rec";
    std::ofstream(bad, std::ios::binary | std::ios::trunc) << c.text;
    Result r = RunCtops("--replay " + bad.string() + " --headless");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// The report makes its folder when it is missing, as --shots does, and says so before any run
// when it cannot.
TEST(BalanceReport, TheOutputFolderIsMadeWhenMissing) {
  TempDir dir;
  // Two missing levels, so making only the last folder would not be enough.
  const auto out = dir.Path() / "new" / "deeper";
  Result r = RunCtops("--autoplay --runs 2 --map italy --level 1 --jobs 2 --max-seconds 20 --out-dir " + out.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists(out / "balance.md")) << r.out;
  EXPECT_TRUE(std::filesystem::exists(out / "balance.json")) << r.out;
  // A plain file standing at the path makes it impossible to create a folder there.
  std::ofstream(dir.Path() / "file") << "x";
  Result bad = RunCtops("--autoplay --runs 2 --map italy --level 1 --out-dir " + (dir.Path() / "file").string());
  EXPECT_EQ(bad.status, 2) << bad.out;
  EXPECT_NE(bad.out.find("cannot make the folder for the report"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find("balance: "), std::string::npos) << "runs started: " << bad.out;
}

// The bot plays the first level of each map to a win from the main menu, for a fixed seed.
TEST(Bot, WinsTheFirstLevelOfEachMap) {
  for (const char* map : {"aztec", "italy"}) {
    SCOPED_TRACE(map);
    Result r = RunCtops(std::string("--autoplay --headless --map ") + map + " --level 1 --seed 1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\"won\":true"), std::string::npos) << r.out;
    // Every soldier down pays 50 on a win.
    auto j = nlohmann::json::parse(r.out.substr(r.out.rfind("{\"cash\"")), nullptr, false);
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object, so the failure prints the output. For example, 12 kills must come with exactly
    // 600 cash.
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["cash"].get<int>(), 50 * j["kills"].get<int>()) << r.out;
  }
}
