// The level files: every shipped level loads, and broken ones are refused with where and why.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "content/Content.h"
#include "content/Level.h"

using namespace ct::content;

namespace {

// Loads levels 1 to 5 of each campaign map in order and carries the enemy count from one to the
// next, so an NPC added to or removed from one level file can make that level, or the one after
// it, fail here. The Survival arena has a single level and is tested apart, on its spawn points.
TEST(Levels, EveryShippedLevelLoadsAndGrowsInDifficulty) {
  for (std::string map : {"CT_Aztec", "CT_Italy"}) {
    // Starts again at 0 for each map: level 1 needs at least one enemy, and the first Italy level
    // is not measured against the last Aztec one.
    size_t lastEnemies = 0;
    for (int n = 1; n <= 5; ++n) {
      std::string error;
      auto level = LoadLevel(LevelPath(DefaultContentDir(), map, n), &error);
      // A failed load leaves nothing to dereference below, so the test stops here and prints the
      // loader's message.
      ASSERT_TRUE(level) << error;
      // The file states its own map and level; both must agree with the path it was loaded from,
      // which a file copied to make a new level can easily get wrong.
      EXPECT_EQ(level->map, map);
      EXPECT_EQ(level->level, n);
      size_t enemies = 0;
      // The comparison adds 1 or 0, so NPCs of other factions leave the count alone.
      for (auto& npc : level->npcs) enemies += npc.faction == "enemy";
      // Strictly more: a level with as many enemies as the one before it fails.
      EXPECT_GT(enemies, lastEnemies) << map << " " << n;
      lastEnemies = enemies;
      // The bomb lies deeper in the ruin level by level: the countdown leaves time for a search
      // of it, never less than three minutes.
      if (map == "CT_Aztec") { EXPECT_GE(level->bomb->countdown, 180) << n; }
    }
  }
  std::string error;
  auto arena = LoadLevel(LevelPath(DefaultContentDir(), "Survival", 1), &error);
  ASSERT_TRUE(arena) << error;
  EXPECT_FALSE(arena->spawnPoints.empty());
}

TEST(Levels, BrokenFilesAreRefusedWithThePlaceAndTheFault) {
  // A run of fields without the outer braces, so that each case can add its own fields after it.
  // It has no "blocks", which the second case relies on; the others add a list of their own or the
  // floor below.
  const std::string base = R"("map": "CT_Aztec", "level": 1, "playerStart": {"position": [0,0,0]}, "bomb": {"position": [1,0,1], "countdown": 60})";
  const std::string floor = R"("blocks": [{"type": "floor", "center": [0,0,0], "size": [10,0.2,10]}])";
  // Each text is meant to have one thing wrong, since the loader's message is matched against one
  // expected place.
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"{\n  \"map\": \"CT_Aztec\",\n  \"level\": 1,,\n}", "lvl.json:3:14: not valid JSON: syntax error while parsing object key"},
      {"{" + base + "}", "at /: missing \"blocks\""},
      {"{" + base + R"(, "blocks": [{"type": "cube", "center": [0,0,0], "size": [1,1,1]}]})", "at /blocks/0/type: must be floor, box, wall, ramp, stairs or prop"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,0], "size": [1,1,1]}]})", "at /blocks/0/center: expected [x, y, z]"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,0,0], "size": [1,0,1]}]})", "at /blocks/0/size: sizes must be above 0"},
      {"{" + base + R"(, "blocks": [{"type": "box", "center": [0,"a",0], "size": [1,1,1]}]})", "at /blocks/0/center/1: expected a number"},
      {"{" + base + ", " + floor + R"(, "colour": "red"})", "at /colour: unknown field"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "route": "nowhere"}]})", "at /npcs/0/route: no route named \"nowhere\""},
      {"{" + base + ", " + floor + R"(, "npcs": [{"name": "a", "position": [1,0,1]}, {"name": "a", "position": [2,0,2]}]})", "at /npcs/1/name: the name \"a\" is used twice"},
      {R"({"map": "CT_Aztec", "level": 1, "playerStart": {"position": [0,0,0]}, )" + floor + "}", "at /bomb: an Aztec level needs a bomb"},
      {R"({"map": "CT_Italy", "level": 1, "playerStart": {"position": [0,0,0]}, "goal": {"center": [0,0,0]}, )" + floor + "}", "at /civilians: an Italy level needs a hostage"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "eyeHight": 1.6}]})", "at /npcs/0/eyeHight: unknown field"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "standWatch": 1}]})", "at /npcs/0/standWatch: expected true or false"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "factionNum": 1.5}]})", "at /npcs/0/factionNum: expected a whole number"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "randomSpawnChance": 2}]})", "at /npcs/0/randomSpawnChance: must be from 0 to 1"},
      {"{" + base + ", " + floor + R"(, "npcs": [{"position": [1,0,1], "template": "ghost"}]})", "at /npcs/0/template: no template named \"ghost\""},
      {"{" + base + ", " + floor + R"(, "templates": {"elite": {"eyeHeight": 1.7}}})", "at /templates/elite/base: \"\" is not a built-in template"},
      {"{" + base + ", " + floor + R"(, "templates": {"soldier": {"footSteps": "step"}}})", "at /templates/soldier/footSteps: expected a list of names"},
      {"{" + base + ", " + floor + R"(, "routes": {"r": []}})", "at /routes/r: a route needs at least one point"},
      {"{" + base + ", " + floor + R"(, "moveTriggers": [{"npc": "nobody", "center": [0,0,0], "moveTo": [1,0,1]}]})", "at /moveTriggers/0/npc: no NPC named \"nobody\""},
      {R"({"map": "Mars", "level": 1})", "at /map: must be"},
      {R"({"map": "CT_Aztec", "level": 0})", "at /level: expected a whole number from 1 to 99"},
      {"[1, 2]", "at /: expected an object"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseLevel(c.text, "lvl.json", &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error << "\nwanted: " << c.says;
    // rfind with position 0 matches only at the very start, so the message has to open with the
    // file's name. No colon and space are asked for here, because a syntax error goes on with
    // ":3:14".
    EXPECT_EQ(error.rfind("lvl.json", 0), 0u) << error;
  }
}

// A file far beyond any real level is refused at once, naming the file and the list; a file
// at the limits still loads.
TEST(Levels, ListsBeyondTheLimitsAreRefusedNamingTheFileAndTheKey) {
  // Left open on purpose: each body starts with a comma and the loop adds the closing brace.
  const std::string head = R"({"map": "CT_Aztec", "level": 1, "playerStart": {"position": [0,0,0]},
    "bomb": {"position": [1,0,1], "countdown": 60})";
  const std::string floor = R"({"type": "floor", "center": [0,0,0], "size": [10,0.2,10]})";
  // Builds a JSON list of n copies: "x" twice gives [x,x], and 0 gives [].
  auto repeat = [](const std::string& item, size_t n) {
    std::string out = "[";
    for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out + "]";
  };
  // Numbers the keys, as in {"r0": ..., "r1": ...}, because equal keys in a JSON object would
  // collapse into one entry and the count would never pass the limit.
  auto named = [](const char* prefix, size_t n) {
    std::string out = "{";
    for (size_t i = 0; i < n; ++i) out += fmt::format("{}\"{}{}\": [[0,0,0]]", i ? "," : "", prefix, i);
    return out + "}";
  };
  // The one floor that cases about other lists carry, since a level without "blocks" is refused
  // for that instead.
  const std::string blocks = R"(, "blocks": )" + repeat(floor, 1);
  // Bodies are sized from LevelLimits but the expected counts are written out, so changing a limit
  // means changing its text too: kNpcs + 1 must read 20001. The NPCs are unnamed, as a repeated
  // name would be refused, and the move triggers name an NPC that does not exist, so their count
  // has to be checked before their names.
  struct Case {
    std::string body;
    std::string says;  // empty: loads
  } cases[] = {
      {R"(, "npcs": )" + repeat(R"({"position": [1,0,1]})", LevelLimits::kNpcs) + blocks, ""},
      {R"(, "npcs": )" + repeat(R"({"position": [1,0,1]})", LevelLimits::kNpcs + 1) + blocks,
       "at /npcs: 20001 NPCs: a level holds at most 20000"},
      {R"(, "blocks": )" + repeat(floor, LevelLimits::kBlocks), ""},
      {R"(, "blocks": )" + repeat(floor, LevelLimits::kBlocks + 1), "at /blocks: 5001 blocks: a level holds at most 5000"},
      {R"(, "civilians": )" + repeat(R"({"position": [1,0,1]})", LevelLimits::kCivilians + 1) + blocks,
       "at /civilians: 2001 civilians"},
      {R"(, "routes": )" + named("r", LevelLimits::kRoutes + 1) + blocks, "at /routes: 2001 routes"},
      {R"(, "routes": {"r": )" + repeat("[0,0,0]", LevelLimits::kRoutePoints + 1) + "}" + blocks,
       "at /routes/r: 1001 points"},
      {R"(, "spawnPoints": )" + repeat("[0,0,0]", LevelLimits::kSpawnPoints + 1) + blocks, "at /spawnPoints: 1001 spawn points"},
      {R"(, "moveTriggers": )" + repeat(R"({"npc": "x", "center": [0,0,0], "moveTo": [0,0,0]})", LevelLimits::kMoveTriggers + 1) +
           blocks,
       "at /moveTriggers: 2001 move triggers"},
      {R"(, "templates": {"soldier": {"footSteps": )" + repeat("\"step\"", LevelLimits::kListNames + 1) + "}}" + blocks,
       "at /templates/soldier/footSteps: 101 names"},
      {blocks + ", \"_pad\": \"" + std::string(LevelLimits::kFileBytes, ' ') + "\"", "a level file holds at most 64 MB"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto level = ParseLevel(head + c.body + "}", "big.json", &error);
    if (c.says.empty()) {
      EXPECT_TRUE(level) << error;
      // A level that loads has no message to check.
      continue;
    }
    EXPECT_FALSE(level) << c.says;
    EXPECT_EQ(error.rfind("big.json: ", 0), 0u) << error;
    // Only the first 300 characters are printed, which keeps a failure readable should the message
    // quote the input.
    EXPECT_NE(error.find(c.says), std::string::npos) << "got: " << error.substr(0, 300) << "\nwanted: " << c.says;
  }
}

TEST(Levels, NpcTemplatesValuesAndMoveTriggersAreRead) {
  // "soldier" is given values without a base, "elite" builds on it, e1 uses "elite", and e2 and c1
  // name no template.
  const std::string text = R"({"map": "CT_Aztec", "level": 2, "playerStart": {"position": [0,0,0]},
    "bomb": {"position": [1,0,1], "countdown": 60},
    "blocks": [{"type": "floor", "center": [0,0,0], "size": [10,0.2,10]}],
    "routes": {"post": [[3,0,3]]},
    "templates": {"soldier": {"attackRange": 40, "footSteps": ["a", "b"]},
                  "elite": {"base": "soldier", "standWatch": true, "factionNum": 3}},
    "npcs": [{"name": "e1", "template": "elite", "position": [1,0,1], "eyeHeight": 1.7, "jokeFx": "ha"},
             {"name": "e2", "position": [2,0,2], "route": "post", "patrolOnce": true}],
    "civilians": [{"name": "c1", "position": [4,0,4], "followOnUse": false}],
    "moveTriggers": [{"npc": "c1", "center": [0,1,0], "moveTo": [5,0,5], "run": false}]})";
  std::string error;
  auto l = ParseLevel(text, "lvl.json", &error);
  ASSERT_TRUE(l) << error;
  ASSERT_EQ(l->templates.size(), 2u);
  // Without a "base", an entry named after a built-in template takes that template as its base.
  // Any other name has to state one, as "elite" does.
  EXPECT_EQ(l->templates.at("soldier").base, "soldier");
  EXPECT_EQ(l->templates.at("elite").base, "soldier");
  // Values are kept by kind, in numbers, flags, texts and lists, so each is looked up in the map
  // that fits its JSON type.
  EXPECT_EQ(l->templates.at("elite").values.numbers.at("factionNum"), 3);
  EXPECT_EQ(l->templates.at("soldier").values.lists.at("footSteps"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FLOAT_EQ(l->npcs[0].values.numbers.at("eyeHeight"), 1.7f);
  EXPECT_EQ(l->npcs[0].values.texts.at("jokeFx"), "ha");
  EXPECT_TRUE(l->npcs[1].values.flags.at("patrolOnce"));
  EXPECT_EQ(l->routes.at("post").size(), 1u);
  // A civilian that names no template gets this one.
  EXPECT_EQ(l->civilians[0].templ, "civilian");
  EXPECT_FALSE(l->civilians[0].values.flags.at("followOnUse"));
  ASSERT_EQ(l->moveTriggers.size(), 1u);
  EXPECT_EQ(l->moveTriggers[0].npc, "c1");
  EXPECT_FALSE(l->moveTriggers[0].run);
  // A level's values win over its template's, and its template over the built-in one.
  LevelNpcValues v;
  // These two stand in for built-in values. Merging the soldier template lifts attackRange from 30
  // to 40 and leaves eyeHeight, which it does not set; merging e1 then lifts eyeHeight from 1.6 to
  // 1.7. The later merge wins, so go from the most general values to the most specific.
  v.numbers["eyeHeight"] = 1.6f;
  v.numbers["attackRange"] = 30;
  v.MergeFrom(l->templates.at("soldier").values);
  v.MergeFrom(l->npcs[0].values);
  EXPECT_FLOAT_EQ(v.numbers.at("attackRange"), 40);
  EXPECT_FLOAT_EQ(v.numbers.at("eyeHeight"), 1.7f);
}

}  // namespace
