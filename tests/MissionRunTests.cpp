// Whole missions played by script from a first launch: Aztec level 1 from the main menu to
// the win panel and on to level 2, and Italy level 1 to a win. The sample scripts are the
// tests; each ends with the record, progress and events a player would expect.

#include <gtest/gtest.h>

#include "content/Content.h"
#include "game/shell/Helper.h"
#include "game/shell/MapManager.h"
#include "tests/support/ExampleRun.h"
#include "tests/support/TestSession.h"

using namespace ct;
using ct::testing::TempDir;
using ct::testing::RunExample;
using ct::testing::TestSession;

namespace {

// Matches whole strings only: "Level1" is not found in a list that holds "Level10".
bool Has(const nlohmann::json& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The save is a string inside the dumped preferences, so it is parsed a second time here. A bad
// save marks the test failed but still returns a default record, so the caller's other checks run
// without touching an empty result. ASSERT_TRUE can't be used, as it needs a function returning
// void.
game::SaveState Record(const nlohmann::json& dump) {
  std::string error;
  auto r = game::Helper::Deserialize(dump["prefs"]["save"].get<std::string>(), &error);
  EXPECT_TRUE(r) << error;
  return r ? *r : game::SaveState{};
}

}  // namespace

TEST(MissionRun, AztecLevelOneFromTheMenuToTheWinPanelAndOnToLevelTwo) {
  TempDir dir;
  TestSession s(dir.Path());
  // This static outlives the session, so a level left by another test in the same process would
  // carry over; it is cleared before Boot. The last check of this test reads it again, directly
  // and not from a dump.
  game::MapManager::mission_number_aztec = 0;
  ASSERT_TRUE(s->Boot());
  auto dumps = RunExample(s, "aztec-level-1-win.txt");
  // Fatal, because the indexing below up to dumps[3] would run past the end of a shorter list.
  ASSERT_EQ(dumps.size(), 4u);

  const nlohmann::json& briefing = dumps[0];
  EXPECT_EQ(briefing["scene"], "CT_Aztec");
  EXPECT_TRUE(Has(briefing["active"], "tutorialPanel")) << "a first run starts with the tutorial";
  EXPECT_EQ(briefing["mission"]["activeLayout"], "Level1");
  EXPECT_EQ(briefing["mission"]["time"], 180);

  const nlohmann::json& won = dumps[1];
  EXPECT_TRUE(won["mission"]["isGameWin"]);
  EXPECT_FALSE(won["mission"]["isGameOver"]);
  EXPECT_FALSE(won["mission"]["bombActive"]) << "defused";
  EXPECT_TRUE(Has(won["active"], "rateUsPanel"));
  EXPECT_FALSE(Has(won["active"], "gameWinPanel")) << "not before the rating question is answered";
  // Already stored at the win, while the rating question is still open; the level 2 checks at the
  // end depend on it.
  EXPECT_TRUE(Record(won).isTutorialWatched);

  const nlohmann::json& panel = dumps[2];
  EXPECT_TRUE(Has(panel["active"], "gameWinPanel"));
  EXPECT_TRUE(Has(panel["active"], "nextLevelButton"));
  EXPECT_FLOAT_EQ(panel["timeScale"].get<float>(), 0.01f);
  EXPECT_EQ(panel["texts"]["rewardText"], "$" + std::to_string(panel["mission"]["reward"].get<int>()));
  // Plain equality works because the run starts from a first launch with no gold; with earlier
  // savings the total would exceed the reward.
  EXPECT_EQ(Record(panel).gold, panel["mission"]["reward"].get<int>()) << "the reward is in the stored record";
  EXPECT_FALSE(Record(panel).isRated) << "later, not rated";
  // Winning level 1 raises the stored level to 2, and the event below carries that 2, not the
  // number of the level played.
  EXPECT_EQ(panel["prefs"]["currentlevel_aztech"], 2);
  EXPECT_TRUE(Has(panel["analytics"], "UserhasCompletedLevel2OftheAztecMap"));

  const nlohmann::json& next = dumps[3];
  EXPECT_EQ(next["scene"], "CT_Aztec");
  EXPECT_EQ(next["mission"]["level"], 2);
  EXPECT_EQ(next["mission"]["activeLayout"], "Level2");
  EXPECT_EQ(next["mission"]["time"], 170);
  EXPECT_FALSE(next["mission"]["isGameWin"]);
  EXPECT_TRUE(Has(next["active"], "objectivePanel")) << "the tutorial was watched: straight to the objective";
  // Back from the 0.01 of the win panel; left there, the new level would barely advance.
  EXPECT_FLOAT_EQ(next["timeScale"].get<float>(), 1);
  EXPECT_EQ(game::MapManager::mission_number_aztec, 2);
}

TEST(MissionRun, ItalyLevelOneFromTheMenuToAWin) {
  TempDir dir;
  TestSession s(dir.Path());
  game::MapManager::Mission_number_italy = 0;
  ASSERT_TRUE(s->Boot());
  auto dumps = RunExample(s, "italy-level-1-win.txt");
  ASSERT_EQ(dumps.size(), 3u);

  const nlohmann::json& sight = dumps[0];
  EXPECT_EQ(sight["scene"], "CT_Italy");
  EXPECT_EQ(sight["mission"]["lookingAt"]["tag"], "Flesh/Civilian");
  EXPECT_TRUE(sight["mission"]["goalActive"]) << "opened by the first sight of the hostage";
  EXPECT_TRUE(sight["mission"]["buttons"]["Use"]);
  EXPECT_TRUE(Has(sight["active"], "objectivePanel"));

  const nlohmann::json& won = dumps[1];
  EXPECT_TRUE(won["mission"]["isGameWin"]);
  EXPECT_TRUE(won["mission"]["goalUsed"]);
  EXPECT_TRUE(Has(won["active"], "rateUsPanel"));
  // One follower among the NPCs is enough; the loop does not check which one it is.
  bool following = false;
  for (const auto& npc : won["npcs"]) following = following || npc["followPlayer"].get<bool>();
  EXPECT_TRUE(following) << "the hostage was told to follow";

  const nlohmann::json& panel = dumps[2];
  EXPECT_TRUE(Has(panel["active"], "gameWinPanel"));
  const game::SaveState record = Record(panel);
  // The rating question is accepted here and put off in the Aztec run, so the two tests cover both
  // answers.
  EXPECT_TRUE(record.isRated);
  EXPECT_TRUE(record.isTutorialWatched);
  EXPECT_EQ(record.gold, panel["mission"]["reward"].get<int>());
  EXPECT_EQ(panel["prefs"]["currentlevel_italy"], 2);
  EXPECT_TRUE(Has(panel["analytics"], "UserhasCompletedLevel2OftheItalyMap"));
  // Exactly one page was opened, and the count is checked first so that the [0] below is valid.
  ASSERT_EQ(panel["app"]["openedUrls"].size(), 1u);
  EXPECT_NE(panel["app"]["openedUrls"][0].get<std::string>().find("com.ctops.game"), std::string::npos);
}
