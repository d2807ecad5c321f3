// A bot run recorded by an older build, kept as a fixture, replays to the same play state.
//
// The records (tests/fixtures/replay-bot/) are two bot runs recorded before the crowd work:
// Aztec level 1 played to the win, and Aztec level 5 stopped after 25 s in the middle of the
// fight (three soldiers alive: one attacking, one on guard, one on patrol). The crowd work (the kept tag lists, the cached active flags, the spatial
// index of the NPCs, the broadphase contacts, the linear spawning): those changes must not
// change a single decision, so the run's inputs still lead to the same end. It plays its own
// copy of the content folder (the levels, the settings), so reworked levels do not move it.
//
// A replay normally refuses a record of another build (its inputs would lead elsewhere); this
// test overrides that on purpose. The screens' own presentation (texts, shown widgets, the log,
// analytics) is reworked by others and left out; the play state must match bit for bit.
//
// To renew one after a change that is meant to alter play (from the source root; L = 1 or 5,
// S = 45 or 25), as one command line:
//   CTOPS_CONTENT_DIR=tests/fixtures/replay-bot/content
//   CTOPS_FINAL_DUMP=tests/fixtures/replay-bot/aztecL-dump.json
//   build/app/ctops --autoplay --headless --map aztec --level L --seed 3 --max-seconds S
//     --record tests/fixtures/replay-bot/aztecL.rec
// then write the run's data folder in the dump as "$DATA".
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/Replay.h"
#include "content/Content.h"
#include "tests/support/TestSession.h"

namespace {

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Sets an environment variable for the test's length.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

class ReplayFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(ReplayFixture, BotRunOfAnOlderBuildReplaysToTheSamePlayState) {
  const std::filesystem::path root = ct::content::DefaultContentDir().parent_path().parent_path();
  const std::filesystem::path dir = root / "tests" / "fixtures" / "replay-bot";
  const std::string name = GetParam();
  ct::app::ReplayRecord record;
  std::string error;
  ASSERT_TRUE(ct::app::ReadReplay(dir / (name + ".rec"), &record, &error)) << error;
  ASSERT_GT(record.events.size(), 100u) << "a bot run presses and moves a lot";
  record.build = ct::app::BuildId();  // played by this build on purpose: see the top

  ScopedEnv content("CTOPS_CONTENT_DIR", (dir / "content").string());
  ct::testing::TempDir data;
  ct::app::SessionOptions options;
  ASSERT_TRUE(ct::app::PrepareReplay(record, data.Path() / "run", &options, &error)) << error;
  auto session = ct::app::Session::Create(options, &error);
  ASSERT_TRUE(session) << error;
  ct::app::RestorePrefs(*session, record);
  ASSERT_TRUE(session->Boot());
  ASSERT_TRUE(ct::app::RunReplay(*session, record, &error)) << error;

  const std::string dataDir = session->DataDir().string();
  const nlohmann::json got = nlohmann::json::parse(ReplaceAll(session->Dump().dump(), dataDir, "$DATA"));
  const nlohmann::json want = nlohmann::json::parse(ReadText(dir / (name + "-dump.json")));
  ASSERT_EQ(want.value("scene", ""), "CT_Aztec") << "the fixture's run ends in the mission";
  for (const char* key : {"scene", "frame", "time", "unscaledTime", "timeScale", "prefs", "tags", "player", "npcs",
                          "mission", "camera"})
    EXPECT_EQ(got.value(key, nlohmann::json()), want.value(key, nlohmann::json())) << "the dump's \"" << key
                                                                                    << "\" differs";
}

INSTANTIATE_TEST_SUITE_P(Runs, ReplayFixture, ::testing::Values("aztec1", "aztec5"));
