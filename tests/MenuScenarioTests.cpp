// A whole scripted run from boot to a mission and back: the sample script is the test.

#include <sstream>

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

bool Has(const nlohmann::json& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

TEST(MenuScenario, StartAztecMissionFromBootAndComeBack) {
  TempDir dir;
  TestSession s(dir.Path());
  game::MapManager::mission_number_aztec = 0;
  ASSERT_TRUE(s->Boot());  // as the driver does before a script
  auto dumps = RunExample(s, "start-aztec-mission.txt");
  ASSERT_EQ(dumps.size(), 3u);

  const nlohmann::json& loading = dumps[0];
  EXPECT_EQ(loading["scene"], "MainMenu");
  EXPECT_TRUE(Has(loading["active"], "loadingPanel"));
  EXPECT_TRUE(Has(loading["active"], "loadingSprites1"));  // Aztec, counter-terrorist
  EXPECT_FALSE(Has(loading["active"], "loadingSprites0"));
  EXPECT_EQ(loading["sliders"]["loadingSlider"], 0.25);  // built, the navigation bake under way

  const nlohmann::json& mission = dumps[1];
  EXPECT_EQ(mission["scene"], "CT_Aztec");
  // The menu's handlers send their events at once; the per-screen switchboard sends the
  // screens' events on the frame after each panel opened (the script presses without frames
  // in between), and asks for each screen's interstitial where its switch is on.
  EXPECT_EQ(mission["analytics"],
            (nlohmann::json{"Splash", "MainPanel", "MainMenuPanel", "MissionPanel", "ItalyLevel1isLoading",
                            "ModeSelection", "LevelSelectionPanel", "LoadingScreen"}));
  EXPECT_EQ(mission["ads"]["requests"],
            (nlohmann::json{"ShowAdmobRect", "ShowInterstitail", "ShowAdmobRect", "Mediation", "HideAdmobRect",
                            "ShowInterstitail", "ShowInterstitail", "showBanner"}));
  EXPECT_FALSE(mission["ads"]["rectVisible"]);
  EXPECT_EQ(game::MapManager::mission_number_aztec, 1);
  for (const char* key : {"LevelUnlock", "currentlevel_italy", "currentlevel_aztech"}) EXPECT_EQ(mission["prefs"][key], 1) << key;

  const nlohmann::json& back = dumps[2];
  EXPECT_EQ(back["scene"], "MainMenu");
  std::string error;
  auto record = game::Helper::Deserialize(back["prefs"]["save"].get<std::string>(), &error);
  ASSERT_TRUE(record) << error;
  EXPECT_EQ(record->currentMission, 1);
  size_t n = back["analytics"].size();
  ASSERT_GE(n, 2u);
  EXPECT_EQ(back["analytics"][n - 2], "MainPanel");      // the menu controller's creation
  EXPECT_EQ(back["analytics"][n - 1], "MainMenuPanel");  // the main panel's screen event
  EXPECT_EQ(game::MapManager::mission_number_aztec, 1);  // kept for the whole run
}

// The picture scripts' aid: levels opened in the store before the menu comes up show open on
// the mission map, and opened while it is up they open at once; nothing already open closes.
TEST(MenuScenario, OpenLevelsOpensTheMapsLevelsAsIfTheOnesBeforeWereWon) {
  TempDir dir;
  TestSession s(dir.Path());
  ASSERT_TRUE(s->Boot());
  auto run = [&](const std::string& text) {
    app::ScriptError error;
    auto lines = app::ParseScript(text, "aid.txt", &error);
    EXPECT_TRUE(lines) << error.message;
    std::ostringstream dumps;
    const bool ok = lines && app::RunScript(*s, *lines, "aid.txt", dumps, &error);
    return ok ? dumps.str() : "failed: " + error.message;
  };
  const std::string shown = run(
      "open-levels aztec 5\nrun 4\npress OnMissionsButton\npress OnMapSelect 1\npress Load_level_aztec 5\n"
      "open-levels aztec 2\nopen-levels italy 3\npress OnMapSelect 0\npress LOad_level 3\ndump\n");
  ASSERT_EQ(shown.rfind("failed", 0), std::string::npos) << shown;
  const nlohmann::json dump = nlohmann::json::parse(shown);
  EXPECT_EQ(dump["prefs"]["currentlevel_aztech"], 5) << "never lowered";
  EXPECT_EQ(dump["prefs"]["currentlevel_italy"], 3);
  EXPECT_EQ(dump["prefs"]["LevelUnlock"], 1);
  // Past what was opened the buttons stay shut, as for a player.
  EXPECT_NE(run("press LOad_level 4\n").find("failed"), std::string::npos);
}

}  // namespace
