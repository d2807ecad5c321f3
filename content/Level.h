// Mission levels: the level file format (JSON, see docs/levels.md), its loader, and building a
// level's objects into a scene.
//
// A level file is read whole and checked before anything is built: a malformed file is
// refused with the file, the position (line:column for JSON syntax, the JSON path for a bad
// value) and what is wrong. Building never fails on a level that loaded.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Core.h"

namespace ct::content {

enum class BlockKind { Floor, Box, Wall, Ramp, Stairs, Prop };

struct LevelBlock {
  BlockKind kind = BlockKind::Box;
  Vec3 center;
  Vec3 size = Vec3::One();  // full extents; a ramp or stairs rise by size.y over size.z along its yaw
  float yaw = 0;            // degrees about +Y
  std::string material = "concrete";
  int steps = 0;            // stairs: how many steps are drawn (they are walked as one slope)
};

// A doorway or window of a wall in the file: the loader cuts it out, so a wall with openings
// reaches the game as the plain wall pieces around them.
struct LevelOpening {
  float at = 0;      // the opening's middle, along the wall's length from its centre
  float width = 1;
  float height = 2.2f;
  float sill = 0;    // 0: a doorway down to the floor
};

// The plain wall pieces left of a wall once its openings are cut out (in the wall's frame,
// turned by its yaw). Openings must lie inside the wall and apart; `error` says which does not.
std::vector<LevelBlock> CutOpenings(const LevelBlock& wall, std::vector<LevelOpening> openings, std::string* error);

// Values of an NPC template or of one NPC, under the behaviour's own field names
// ("factionNum", "eyeHeight", "standWatch", "footSteps", ...; the list is in docs/levels.md).
// A value given for one NPC wins over its template's.
struct LevelNpcValues {
  std::map<std::string, float> numbers;
  std::map<std::string, bool> flags;
  std::map<std::string, std::string> texts;
  std::map<std::string, std::vector<std::string>> lists;
  void MergeFrom(const LevelNpcValues& over);  // over's values win
  bool Empty() const { return numbers.empty() && flags.empty() && texts.empty() && lists.empty(); }
};

// The NPC templates every level may name without defining them.
inline const std::vector<std::string>& BuiltinNpcTemplates() {
  static const std::vector<std::string> kNames{"soldier", "ally", "civilian", "hostage", "hunter"};
  return kNames;
}

// A template of the level's "templates": a built-in one (`base`, else the same name when it
// is built in) with changed values.
struct LevelNpcTemplate {
  std::string base;
  LevelNpcValues values;
};

struct LevelNpc {
  std::string name;
  std::string templ = "soldier";  // "template" in the file
  std::string faction = "enemy";  // enemy, ally, civilian
  Vec3 position;
  float yaw = 0;
  std::string route;  // a key of routes, or empty to guard in place
  LevelNpcValues values;
};

struct LevelCivilian {
  std::string name;
  std::string model = "MaleCivilian02";
  Vec3 position;
  float yaw = 0;
  bool hostage = false;
  std::string templ;  // "template" in the file; empty: "hostage" or "civilian"
  LevelNpcValues values;
};

// A scripted move: the player entering the box sends the named NPC (or civilian) to moveTo.
struct LevelMoveTrigger {
  std::string npc;
  Vec3 center;
  Vec3 size = Vec3(4, 3, 4);
  Vec3 moveTo;
  bool run = true;
};

struct LevelBomb {
  Vec3 position;
  float countdown = 90;  // seconds
};

struct LevelGoal {
  Vec3 center;
  Vec3 size = Vec3(4, 3, 4);
};

struct LevelData {
  std::string file;
  std::string map;  // "CT_Aztec", "CT_Italy" or "Survival"
  int level = 1;
  std::string title;
  std::vector<LevelBlock> blocks;
  Vec3 playerStart;
  float playerYaw = 0;
  std::map<std::string, std::vector<Vec3>> routes;
  std::map<std::string, LevelNpcTemplate> templates;
  std::vector<LevelNpc> npcs;
  std::vector<LevelCivilian> civilians;
  std::vector<LevelMoveTrigger> moveTriggers;
  std::optional<LevelBomb> bomb;
  std::optional<LevelGoal> goal;
  std::vector<Vec3> spawnPoints;
  // The navigation bake's agent radius and climb ("navigation" in the file): doorways stay
  // open to agents down to about 4 x the radius, and stairs bake up to a slope whose rise over
  // two 0.4 cells is the climb.
  float navAgentRadius = 0.5f;
  float navClimb = 0.4f;
};

// How much one level file may hold: far above any real level and above the crowd benches,
// low enough that a file beyond them is refused at once (naming the list) instead of loading
// for minutes.
struct LevelLimits {
  static constexpr size_t kFileBytes = 64u << 20;
  static constexpr size_t kBlocks = 5000;
  static constexpr size_t kNpcs = 20000;
  static constexpr size_t kCivilians = 2000;
  static constexpr size_t kRoutes = 2000;
  static constexpr size_t kRoutePoints = 1000;  // in one route
  static constexpr size_t kTemplates = 200;
  static constexpr size_t kSpawnPoints = 1000;
  static constexpr size_t kMoveTriggers = 2000;
  static constexpr size_t kListNames = 100;  // footSteps, tauntSnds, alertSnds
};

// Parses a level text; `fileName` names it in errors.
std::optional<LevelData> ParseLevel(const std::string& text, const std::string& fileName, std::string* error);
std::optional<LevelData> LoadLevel(const std::filesystem::path& file, std::string* error);

// The level files of a map, level 1 first: <contentDir>/levels/<map>_<n>.json.
std::filesystem::path LevelPath(const std::filesystem::path& contentDir, const std::string& map, int level);

}  // namespace ct::content
