// What a level the reader accepted guarantees the level builder: every number finite and
// within a level's reach, every size above 0, every list within its limit, every name a
// reference uses defined, and what the map's objective needs there. A reader that lets
// anything else through fails this.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "content/Level.h"

namespace ct::fuzz {

// The text in `what` completes the printed sentence "a level whose ...", so callers pass a
// fragment such as "map is unknown". Aborting makes the fuzzer keep the input as a failure.
[[noreturn]] inline void LevelBroken(const char* what) {
  std::fprintf(stderr, "the reader accepted a level whose %s\n", what);
  std::abort();
}

// The limit is inclusive and covers both signs: -1e6 passes, while NaN and infinity fail.
inline bool Reach(float v) { return std::isfinite(v) && std::fabs(v) <= 1e6f; }
inline bool Reach(Vec3 v) { return Reach(v.x) && Reach(v.y) && Reach(v.z); }
// Strict on each axis, so a size of (4, 0, 4) fails even though every number in it is within
// reach.
inline bool Positive(Vec3 v) { return Reach(v) && v.x > 0 && v.y > 0 && v.z > 0; }

// Stops at the first rule that does not hold and returns silently when all do. The order matters:
// the people loops fill `names` and `hostage`, which the trigger and map checks further down read.
inline void CheckLevel(const content::LevelData& l) {
  using content::LevelLimits;
  if (l.map != "CT_Aztec" && l.map != "CT_Italy" && l.map != "Survival") LevelBroken("map is unknown");
  if (l.level < 1 || l.level > 99) LevelBroken("number is out of range");
  if (l.blocks.empty() || l.blocks.size() > LevelLimits::kBlocks) LevelBroken("blocks are none or too many");
  if (l.npcs.size() > LevelLimits::kNpcs || l.civilians.size() > LevelLimits::kCivilians ||
      l.routes.size() > LevelLimits::kRoutes || l.templates.size() > LevelLimits::kTemplates ||
      l.spawnPoints.size() > LevelLimits::kSpawnPoints || l.moveTriggers.size() > LevelLimits::kMoveTriggers)
    LevelBroken("lists are longer than the limits");
  // Yaw is held only to the general reach, not to one turn, so 720 passes.
  for (const auto& b : l.blocks)
    if (!Reach(b.center) || !Positive(b.size) || !Reach(b.yaw)) LevelBroken("block is out of reach or of no size");
  if (!Reach(l.playerStart) || !Reach(l.playerYaw)) LevelBroken("player start is out of reach");
  // Every route is checked, including one that no NPC walks.
  for (const auto& [name, points] : l.routes) {
    if (points.empty() || points.size() > LevelLimits::kRoutePoints) LevelBroken("route has no or too many points");
    for (Vec3 p : points)
      if (!Reach(p)) LevelBroken("route point is out of reach");
  }
  // A template may be built in or defined by the level itself; either is enough.
  auto known = [&](const std::string& t) {
    for (const std::string& b : content::BuiltinNpcTemplates())
      if (b == t) return true;
    return l.templates.count(t) > 0;
  };
  // One set serves NPCs and civilians, so an NPC and a civilian both called "Guard" fail at the
  // civilian.
  std::set<std::string> names;
  for (const auto& n : l.npcs) {
    if (!names.insert(n.name).second) LevelBroken("NPC names repeat");
    if (!Reach(n.position) || !Reach(n.yaw)) LevelBroken("NPC is out of reach");
    // An empty route name means the NPC has no route, and is accepted.
    if (!n.route.empty() && !l.routes.count(n.route)) LevelBroken("NPC walks an unknown route");
    if (!known(n.templ)) LevelBroken("NPC has an unknown template");
    if (n.faction != "enemy" && n.faction != "ally" && n.faction != "civilian") LevelBroken("NPC has an unknown faction");
  }
  bool hostage = false;
  for (const auto& c : l.civilians) {
    if (!names.insert(c.name).second) LevelBroken("civilian names repeat");
    if (!Reach(c.position) || !Reach(c.yaw)) LevelBroken("civilian is out of reach");
    if (!known(c.templ)) LevelBroken("civilian has an unknown template");
    // One hostage among the civilians is enough; later civilians cannot clear the flag.
    hostage = hostage || c.hostage;
  }
  // Must come after both people loops. Since `names` holds civilians too, a trigger may refer to
  // either kind.
  for (const auto& t : l.moveTriggers)
    if (!names.count(t.npc) || !Reach(t.center) || !Positive(t.size) || !Reach(t.moveTo))
      LevelBroken("move trigger names no NPC or is out of reach");
  for (Vec3 p : l.spawnPoints)
    if (!Reach(p)) LevelBroken("spawn point is out of reach");
  // Written as !(countdown > 0) so that NaN fails along with 0 and negatives.
  if (l.bomb && (!Reach(l.bomb->position) || !(l.bomb->countdown > 0) || !Reach(l.bomb->countdown)))
    LevelBroken("bomb is out of reach");
  if (l.goal && (!Reach(l.goal->center) || !Positive(l.goal->size))) LevelBroken("goal is out of reach");
  // A bomb or goal is optional on other maps, but the checks above apply wherever one is present.
  if (l.map == "CT_Aztec" && !l.bomb) LevelBroken("Aztec level has no bomb");
  if (l.map == "CT_Italy" && (!l.goal || !hostage)) LevelBroken("Italy level has no goal or hostage");
  if (l.map == "Survival" && l.spawnPoints.empty()) LevelBroken("arena has no spawn points");
}

}  // namespace ct::fuzz
