// The shipped places: every level's navigation mesh joins the player's start to the objective
// (the bomb; the hostage and the way out), every NPC stands where it can walk, the places are
// as large as they should be, and a player who stands still at the start is left alone for
// the first 20 s.
#include <cmath>

#include <gtest/gtest.h>

#include "content/Content.h"
#include "content/Level.h"
#include "engine/nav/Nav.h"
#include "game/common/Common.h"
#include "game/npc/AI.h"
#include "game/shell/MapManager.h"
#include "kit/Kit.h"
#include "kit/PlayerRig.h"
#include "tests/support/TestSession.h"

using namespace ct;
using ct::testing::TempDir;
using ct::testing::TestSession;

namespace {

struct Place {
  const char* map;
  int level;
};

std::vector<Place> AllPlaces() {
  std::vector<Place> out;
  for (const char* map : {game::kSceneAztec, game::kSceneItaly})
    for (int n = 1; n <= 5; ++n) out.push_back({map, n});
  out.push_back({game::kSceneSurvival, 1});
  return out;
}

const char* LevelMap(const char* scene) { return std::string(scene) == game::kSceneSurvival ? "Survival" : scene; }

void Open(TestSession& s, Place p) {
  if (std::string(p.map) == game::kSceneAztec) game::MapManager::mission_number_aztec = p.level;
  if (std::string(p.map) == game::kSceneItaly) game::MapManager::Mission_number_italy = p.level;
  auto load = s.GetWorld().LoadSceneAsync(p.map);
  ASSERT_TRUE(load);
  for (int i = 0; i < 20 && !load->IsDone(); ++i) s->Frames(1);
  ASSERT_TRUE(load->IsDone());
  ASSERT_EQ(s.GetWorld().ActiveSceneName(), p.map);
}

// A walk on the mesh from `from` that ends at `to` (not merely nearest to it).
::testing::AssertionResult Walkable(const NavMesh& mesh, Vec3 from, Vec3 to) {
  std::vector<Vec3> corners;
  PathStatus status = mesh.FindPath(from, to, corners);
  if (status != PathStatus::Complete || corners.empty())
    return ::testing::AssertionFailure() << "no whole path from " << from << " to " << to;
  Vec3 end = corners.back();
  if (Distance(Vec3(end.x, 0, end.z), Vec3(to.x, 0, to.z)) > 1.5f || std::fabs(end.y - to.y) > 1.0f)
    return ::testing::AssertionFailure() << "the path from " << from << " to " << to << " ends at " << end;
  return ::testing::AssertionSuccess();
}

TEST(LevelPlaces, EveryMeshJoinsTheStartTheObjectiveAndThePeople) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  for (Place p : AllPlaces()) {
    SCOPED_TRACE(::testing::Message() << p.map << " " << p.level);
    std::string error;
    auto level = content::LoadLevel(content::LevelPath(content::DefaultContentDir(), LevelMap(p.map), p.level), &error);
    ASSERT_TRUE(level) << error;
    // The footprint of the walkable floors.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    for (const content::LevelBlock& b : level->blocks)
      if (b.kind == content::BlockKind::Floor) {
        lo[0] = std::min(lo[0], b.center.x - b.size.x / 2), hi[0] = std::max(hi[0], b.center.x + b.size.x / 2);
        lo[1] = std::min(lo[1], b.center.z - b.size.z / 2), hi[1] = std::max(hi[1], b.center.z + b.size.z / 2);
      }
    const float least = level->map == "Survival" ? 80 : 100;
    EXPECT_GE(hi[0] - lo[0], least);
    EXPECT_GE(hi[1] - lo[1], least);

    Open(s, p);
    const NavMeshData* baked = s.GetWorld().FindFirst<NavMeshData>();
    ASSERT_TRUE(baked && baked->mesh) << (baked ? baked->bakeError : "no mesh");
    const NavMesh& mesh = *baked->mesh;
    const Vec3 start = level->playerStart;
    if (level->bomb) { EXPECT_TRUE(Walkable(mesh, start, level->bomb->position)) << "the bomb"; }
    if (level->goal) {
      Vec3 goal = level->goal->center;
      goal.y = start.y;
      EXPECT_TRUE(Walkable(mesh, start, goal)) << "the way out";
    }
    for (const content::LevelCivilian& c : level->civilians) {
      EXPECT_TRUE(Walkable(mesh, start, c.position)) << c.name;
      // A hostage walks out with the player: from where it is held to the goal.
      if (c.hostage && level->goal) {
        EXPECT_TRUE(Walkable(mesh, c.position, Vec3(level->goal->center.x, 0, level->goal->center.z)));
      }
    }
    for (const content::LevelNpc& n : level->npcs) EXPECT_TRUE(Walkable(mesh, start, n.position)) << n.name;
    for (Vec3 spawn : level->spawnPoints) EXPECT_TRUE(Walkable(mesh, spawn, start)) << "spawn " << spawn;
    // No NPC was left standing off the mesh.
    for (game::AI* ai : s.GetWorld().FindAll<game::AI>())
      EXPECT_TRUE(ai->agent && ai->agent->IsOnNavMesh()) << ai->npcId;
  }
}

// The briefing and the how-to-play pages are read with the game running: nobody may find a
// player who has not moved yet.
TEST(LevelPlaces, AStillPlayerIsLeftAloneForTwentySeconds) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  for (Place p : AllPlaces()) {
    if (std::string(p.map) == game::kSceneSurvival) continue;  // the arena's waves come by design
    SCOPED_TRACE(::testing::Message() << p.map << " " << p.level);
    Open(s, p);
    World& w = s.GetWorld();
    GameObject* body = w.FindWithTag(game::kTagPlayer);
    ASSERT_NE(body, nullptr);
    auto* health = body->GetComponent<kit::PlayerHealth>();
    ASSERT_NE(health, nullptr);
    const float hp = health->hitPoints;
    std::string noticed;
    const double from = w.GetTime().time;
    for (int f = 0; f < 20 * 60 && noticed.empty(); ++f) {
      s->Frames(1);
      for (game::AI* ai : w.FindAll<game::AI>())
        if (ai->factionNum >= 2 && ai->target.Get() == body && (ai->targetVisible || ai->heardPlayer)) noticed = ai->npcId;
    }
    if (noticed.empty()) { EXPECT_GE(w.GetTime().time - from, 19.9); }  // the game ran, briefing and all
    EXPECT_EQ(noticed, "") << "noticed the player";
    EXPECT_FLOAT_EQ(health->hitPoints, hp);
  }
}

}  // namespace
