// The level files: every shipped level loads, and broken ones are refused with where and why.
#include <gtest/gtest.h>

#include "content/Content.h"
#include "content/Level.h"

using namespace ct::content;

namespace {

TEST(Levels, EveryShippedLevelLoadsAndGrowsInDifficulty) {
  for (std::string map : {"CT_Aztec", "CT_Italy"}) {
    size_t lastEnemies = 0;
    float lastCountdown = 1e9f;
    for (int n = 1; n <= 5; ++n) {
      std::string error;
      auto level = LoadLevel(LevelPath(DefaultContentDir(), map, n), &error);
      ASSERT_TRUE(level) << error;
      EXPECT_EQ(level->map, map);
      EXPECT_EQ(level->level, n);
      size_t enemies = 0;
      for (auto& npc : level->npcs) enemies += npc.faction == "enemy";
      EXPECT_GT(enemies, lastEnemies) << map << " " << n;
      lastEnemies = enemies;
      if (map == "CT_Aztec") {
        EXPECT_LT(level->bomb->countdown, lastCountdown);
        lastCountdown = level->bomb->countdown;
      }
    }
  }
  std::string error;
  auto arena = LoadLevel(LevelPath(DefaultContentDir(), "Survival", 1), &error);
  ASSERT_TRUE(arena) << error;
  EXPECT_FALSE(arena->spawnPoints.empty());
}

TEST(Levels, BrokenFilesAreRefusedWithThePlaceAndTheFault) {
  const std::string base = R"("map": "CT_Aztec", "level": 1, "playerStart": {"position": [0,0,0]}, "bomb": {"position": [1,0,1], "countdown": 60})";
  const std::string floor = R"("blocks": [{"type": "floor", "center": [0,0,0], "size": [10,0.2,10]}])";
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"{\n  \"map\": \"CT_Aztec\",\n  \"level\": 1,,\n}", "lvl.json:3:14: not valid JSON: syntax error while parsing object key"},
      {"{" + base + "}", "at /: missing \"blocks\""},
      {"{" + base + R"(, "blocks": [{"type": "cube", "center": [0,0,0], "size": [1,1,1]}]})", "at /blocks/0/type: must be floor, box, wall or ramp"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,0], "size": [1,1,1]}]})", "at /blocks/0/center: expected [x, y, z]"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,0,0], "size": [1,0,1]}]})", "at /blocks/0/size: sizes must be above 0"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,"a",0], "size": [1,1,1]}]})", "at /blocks/0/center/1: expected a number"},
      {"{" + base + ", " + floor + R"(, "colour": "red"})", "at /colour: unknown field"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "route": "nowhere"}]})", "at /npcs/0/route: no route named \"nowhere\""},
      {"{" + base + ", " + floor + R"(, "npcs": [{"name": "a", "position": [1,0,1]}, {"name": "a", "position": [2,0,2]}]})", "at /npcs/1/name: the name \"a\" is used twice"},
      {R"({"map": "CT_Aztec", "level": 1, "playerStart": {"position": [0,0,0]}, )" + floor + "}", "at /bomb: an Aztec level needs a bomb"},
      {R"({"map": "CT_Italy", "level": 1, "playerStart": {"position": [0,0,0]}, "goal": {"center": [0,0,0]}, )" + floor + "}", "at /civilians: an Italy level needs a hostage"},
      {R"({"map": "Mars", "level": 1})", "at /map: must be"},
      {R"({"map": "CT_Aztec", "level": 0})", "at /level: expected a whole number from 1 to 99"},
      {"[1, 2]", "at /: expected an object"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLevel(c.text, "lvl.json", &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error << "\nwanted: " << c.says;
    EXPECT_EQ(error.rfind("lvl.json", 0), 0u) << error;
  }
}

}  // namespace
