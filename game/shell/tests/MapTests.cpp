// The mission map through the real game: level locks from the store, the map and level
// handlers with their events, and starting a mission.
#include <gtest/gtest.h>

#include "game/common/Common.h"
#include "game/shell/Level_manager.h"
#include "game/shell/MapManager.h"
#include "game/shell/SaveManager.h"
#include "game/shell/tests/MenuTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

namespace {

constexpr int kButtons = 5;  // level buttons per map in the menu scene

// Open buttons of a map as a string of 1/0, level 1 first; checks the pictures agree.
std::string Locks(World& w, const std::string& list) {
  std::string out;
  for (int k = 0; k < kButtons; ++k) {
    Button& b = Comp<Button>(w, list + std::to_string(k));
    out += b.interactable ? '1' : '0';
    EXPECT_EQ(b.targetGraphic->sprite, b.interactable ? "level_unlocked" : "level_locked") << list << k;
  }
  return out;
}

TEST(LevelLocks, FirstVisitOpensLevelOneOfEachMapAndStoresIt) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  EXPECT_EQ(Locks(w, "levels_italy"), "10000");
  EXPECT_EQ(Locks(w, "levels_aztech"), "10000");
  PrefStore& p = Prefs(w);
  EXPECT_EQ(p.GetInt("LevelUnlock"), 1);
  EXPECT_EQ(p.GetInt("currentlevel_italy"), 1);
  EXPECT_EQ(p.GetInt("currentlevel_aztech"), 1);
}

TEST(LevelLocks, AStoredLevelOpensExactlyLevelsOneToIt) {
  struct Case {
    int italy, aztec;
    const char *italyOpen, *aztecOpen;
  } cases[] = {
      {1, 4, "10000", "11110"},
      {kButtons + 1, 2, "11111", "11000"},  // the last level won: all open, the other map still done
      {0, 0, "00000", "00000"},
      {-3, 5, "00000", "11111"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << "italy " << c.italy << " aztec " << c.aztec);
    TempDir dir;
    Preset(dir, [&](PrefStore& p) {
      p.SetInt("LevelUnlock", 1);
      p.SetInt("currentlevel_italy", c.italy);
      p.SetInt("currentlevel_aztech", c.aztec);
    });
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    EXPECT_EQ(Locks(w, "levels_italy"), c.italyOpen);
    EXPECT_EQ(Locks(w, "levels_aztech"), c.aztecOpen);
    EXPECT_EQ(Prefs(w).GetInt("currentlevel_italy"), c.italy);  // only the missions raise it
  }
}

TEST(MissionMap, SelectingAMapShowsItsDescriptionAndLevels) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  MapManager& map = *w.FindFirst<MapManager>();
  s.Press("OnMissionsButton");
  // Set up on the first frame: everything but the map buttons hidden.
  for (const char* name : {"ct_MissionDescriptionPanel0", "ct_MissionDescriptionPanel1", "LeveL_Selection_Italy",
                           "Level_selection_Aztec", "back_button"})
    EXPECT_FALSE(Shown(w, name)) << name;

  struct Case {
    int index;
    bool desc0, desc1, italy, aztec;
  } cases[] = {{0, true, false, true, false}, {1, false, true, false, true}, {2, false, false, false, false},
               {-1, false, false, false, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.index);
    if (c.index == 0 || c.index == 1)
      s.Press("OnMapSelect", std::to_string(c.index));  // bound by the map when it starts
    else
      map.OnMapSelect(c.index);  // a further map button
    EXPECT_EQ(SaveManager::Instance->state.currentMission, c.index);
    EXPECT_EQ(Shown(w, "ct_MissionDescriptionPanel0"), c.desc0);
    EXPECT_EQ(Shown(w, "ct_MissionDescriptionPanel1"), c.desc1);
    EXPECT_FALSE(Shown(w, "t_MissionDescriptionPanel0"));
    EXPECT_FALSE(Shown(w, "t_MissionDescriptionPanel1"));
    EXPECT_EQ(Shown(w, "LeveL_Selection_Italy"), c.italy);
    EXPECT_EQ(Shown(w, "Level_selection_Aztec"), c.aztec);
    EXPECT_TRUE(Shown(w, "back_button"));
    s->Frames(1);  // the chosen map's mark follows the record
    EXPECT_EQ(Shown(w, "mapChoiceMark0"), c.index == 0);
    EXPECT_EQ(Shown(w, "mapChoiceMark1"), c.index == 1);
  }
  s.Press("On_back_button");
  for (const char* name : {"ct_MissionDescriptionPanel0", "ct_MissionDescriptionPanel1", "LeveL_Selection_Italy",
                           "Level_selection_Aztec", "back_button"})
    EXPECT_FALSE(Shown(w, name)) << name;
}

TEST(MissionMap, LevelButtonsSetTheRunWideNumberAndSendTheirEvents) {
  TempDir dir;
  Preset(dir, [](PrefStore& p) {
    p.SetInt("LevelUnlock", 1);
    p.SetInt("currentlevel_italy", 3);
    p.SetInt("currentlevel_aztech", 2);
  });
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  s.Press("OnMissionsButton");
  s.Press("OnMapSelect", "0");
  size_t mark = Events(w).size();
  s.Press("LOad_level", "3");
  EXPECT_EQ(MapManager::Mission_number_italy, 3);
  s.Press("OnMapSelect", "1");
  s.Press("Load_level_aztec", "2");
  EXPECT_EQ(MapManager::mission_number_aztec, 2);
  // The map words are crossed over, as the analytics table has them.
  EXPECT_EQ(Since(Events(w), mark), (std::vector<std::string>{"AztecLevel3isloading", "ItalyLevel2isLoading"}));
  EXPECT_FALSE(PressByHandler(w, "Load_level_aztec", "3").ok);  // locked
  EXPECT_EQ(MapManager::mission_number_aztec, 2);
}

TEST(MissionMap, StartLoadsTheChosenMapAndAlwaysHidesTheRectangle) {
  struct Case {
    int mission;
    const char* scene;
  } cases[] = {{1, kSceneAztec}, {0, kSceneItaly}, {2, kSceneMainMenu}, {-1, kSceneMainMenu}};
  for (auto c : cases) {
    SCOPED_TRACE(c.mission);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    MapManager::mission_number_aztec = 0;
    s.Press("OnMissionsButton");
    s.Press("OnMapSelect", "1");
    s.Press("Load_level_aztec", "1");
    SaveManager::Instance->state.currentMission = c.mission;
    size_t mark = AdRequests(w).size();
    s.Press("OnStartMission");
    EXPECT_EQ(AdRequests(w).back(), "HideAdmobRect");
    EXPECT_EQ(Since(AdRequests(w), mark).size(), 1u);
    EXPECT_EQ(Shown(w, "loadingPanel"), c.scene != std::string(kSceneMainMenu));
    s->RunSeconds(0.5f);
    EXPECT_EQ(w.ActiveSceneName(), c.scene);
    EXPECT_EQ(MapManager::mission_number_aztec, 1);  // run-wide, across the load
  }
}

}  // namespace
