// The mission scenes: every level of both maps and the arena builds, bakes its navigation mesh
// and lets the player walk, look, shoot and throw through the driver's lines.
#include <cmath>
#include <sstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "content/Content.h"
#include "content/Level.h"
#include "engine/nav/Nav.h"
#include "game/common/Common.h"
#include "game/npc/AI.h"
#include "game/shell/MapManager.h"
#include "kit/PlayerRig.h"
#include "tests/support/TestSession.h"

using namespace ct;
using ct::testing::TempDir;
using ct::testing::TestSession;

namespace {

bool HasProblem(World& w) {
  for (auto& e : w.GetLog().Entries())
    if (e.level == LogLevel::Error || (e.level == LogLevel::Warning && e.text.find("ad switchboard") == std::string::npos))
      return true;
  return false;
}

void OpenMission(TestSession& s, const char* scene, int level) {
  if (std::string(scene) == game::kSceneAztec) game::MapManager::mission_number_aztec = level;
  if (std::string(scene) == game::kSceneItaly) game::MapManager::Mission_number_italy = level;
  auto load = s.GetWorld().LoadSceneAsync(scene);
  ASSERT_TRUE(load);
  for (int i = 0; i < 10 && !load->IsDone(); ++i) s->Frames(1);
  ASSERT_TRUE(load->IsDone());
  ASSERT_EQ(s.GetWorld().ActiveSceneName(), scene);
}

TEST(MissionScenes, EveryLevelBuildsWithItsLayoutActiveAndAMesh) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  for (const char* map : {game::kSceneAztec, game::kSceneItaly}) {
    for (int level = 1; level <= 5; ++level) {
      SCOPED_TRACE(::testing::Message() << map << " " << level);
      OpenMission(s, map, level);
      for (int n = 1; n <= 5; ++n) {
        GameObject* root = w.ActiveScene()->FindObject("Level" + std::to_string(n));
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->ActiveSelf(), n == level);
      }
      EXPECT_EQ(w.CountWithTag(game::kTagPlayer), 1u);
      EXPECT_NE(w.FindObject(game::kNpcManagerObject), nullptr);
      EXPECT_EQ(w.CountWithTag(game::kTagBomb), std::string(map) == game::kSceneAztec ? 1u : 0u);
      // Every enemy of the level file stands, but those with a spawn chance below 1 may not.
      std::string error;
      auto data = content::LoadLevel(content::LevelPath(content::DefaultContentDir(), map, level), &error);
      ASSERT_TRUE(data) << error;
      size_t sure = 0, maybe = 0;
      for (const content::LevelNpc& n : data->npcs)
        if (n.faction == "enemy") ++(n.values.numbers.count("randomSpawnChance") ? maybe : sure);
      EXPECT_GE(sure, static_cast<size_t>(3 + 2 * (level - 1)));
      EXPECT_GE(w.CountWithTag(game::kTagBadNpc), sure);
      EXPECT_LE(w.CountWithTag(game::kTagBadNpc), sure + maybe);
      auto player = kit::ReadPlayerStatus(w);
      ASSERT_TRUE(player);
      NavWorld& nav = InstallNav(w);
      EXPECT_TRUE(nav.IsOnMesh(player->position - Vec3(0, 1.0f, 0))) << player->position;
      EXPECT_FALSE(HasProblem(w));
    }
  }
  auto load = w.LoadSceneAsync(game::kSceneSurvival);
  ASSERT_TRUE(load);
  for (int i = 0; i < 10 && !load->IsDone(); ++i) s->Frames(1);
  EXPECT_EQ(w.ActiveSceneName(), game::kSceneSurvival);
  EXPECT_FALSE(HasProblem(w));
}

TEST(MissionScenes, ThePlayerWalksTurnsShootsAndThrows) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  OpenMission(s, game::kSceneAztec, 1);
  World& w = s.GetWorld();
  Input& in = Input::Of(w);
  auto start = kit::ReadPlayerStatus(w);
  ASSERT_TRUE(start);

  in.SetAxis("Vertical", 1);
  s->RunSeconds(1);
  in.SetAxis("Vertical", 0);
  auto walked = kit::ReadPlayerStatus(w);
  EXPECT_GT(walked->position.z - start->position.z, 2.0f);  // forward is +Z at yaw 0

  // Looking: the look axis turns the view.
  auto* look = w.FindFirst<kit::MouseLook>();
  ASSERT_NE(look, nullptr);
  float yaw = look->yaw;
  in.SetAxis("Mouse X", 1);
  s->Frames(10);
  in.SetAxis("Mouse X", 0);
  EXPECT_GT(look->yaw, yaw + 5);
  in.SetAxis("Mouse X", -1);
  s->Frames(10);
  in.SetAxis("Mouse X", 0);
  s->Frames(1);

  // An enemy standing in the line of fire is hurt by the shots.
  GameObject* enemy = w.FindWithTag(game::kTagBadNpc);
  ASSERT_NE(enemy, nullptr);
  Vec3 fwd = look->GetTransform().Forward();
  Vec3 flat = Vec3(fwd.x, 0, fwd.z).Normalized();
  Vec3 here = kit::ReadPlayerStatus(w)->position;
  enemy->transform.SetPosition(Vec3(here.x, 0, here.z) + flat * 3.5f);
  look->pitch = -8;  // at the chest, three and a half metres off (short of the yard wall)
  // Held as a Ref: the shots may kill the soldier, and a dead one's object goes away.
  Ref<kit::DamageComponent> damage = enemy->GetComponent<kit::DamageComponent>();
  ASSERT_TRUE(damage);
  float before = damage->hitPoints;
  for (int shot = 0; shot < 3; ++shot) {  // the starting pistol fires once per press
    in.HoldButtonFor("Fire", 0.1f);
    s->RunSeconds(0.4f);
  }
  EXPECT_TRUE(!damage || damage->hitPoints < before) << "the shots missed";

  auto* weaponInv = w.FindFirst<kit::WeaponInventory>();
  ASSERT_NE(weaponInv, nullptr);
  int grenades = weaponInv->grenades;
  in.HoldButtonFor("Grenade", 0.05f);
  s->RunSeconds(0.5f);
  EXPECT_EQ(weaponInv->grenades, grenades - 1);
}

// Script lines as the driver runs them; the error's message when one refuses.
std::string RunLines(TestSession& s, const std::string& text) {
  app::ScriptError err;
  auto lines = app::ParseScript(text, "test.txt", &err);
  if (!lines) return err.message;
  std::ostringstream dumps;
  return app::RunScript(*s, *lines, "test.txt", dumps, &err) ? std::string() : err.message;
}

bool UseShown(World& w) {
  GameObject* body = w.FindWithTag(kit::kTagPlayer);
  auto* in = body ? body->GetComponent<kit::InputControl>() : nullptr;
  return in && in->useButtonShown;
}

// Outside the hostage mission the action button is there only with an ally to command: on
// the ally itself, then, once it follows, anywhere (a press sends it where the player looks).
TEST(MissionScenes, TheActionButtonIsOfferedOnlyWhereThereIsSomethingToUse) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  OpenMission(s, game::kSceneAztec, 1);  // no ally
  World& w = s.GetWorld();
  s->Frames(5);
  EXPECT_FALSE(UseShown(w));
  EXPECT_FALSE(s.Dump()["mission"]["buttons"]["Use"]);
  EXPECT_NE(RunLines(s, "hold Use 0.2\n"), "") << "a hidden button cannot be pressed";

  OpenMission(s, game::kSceneAztec, 2);
  s->Frames(5);
  EXPECT_FALSE(UseShown(w)) << "the ally is out of sight";
  game::AI* ally = nullptr;
  for (game::AI* ai : w.FindAll<game::AI>())
    if (ai->factionNum == 1) ally = ai;
  ASSERT_TRUE(ally);
  const Vec3 at = ally->GetTransform().Position();
  ASSERT_EQ(RunLines(s, fmt::format("teleport {} 0 {}\nface {} 1.2 {}\nframes 3\n", at.x, at.z - 3, at.x, at.z)), "");
  EXPECT_TRUE(UseShown(w)) << "aimed at the ally";
  ASSERT_EQ(RunLines(s, "hold Use 0.1\nrun 0.5\n"), "");
  EXPECT_TRUE(ally->followPlayer);
  ASSERT_EQ(RunLines(s, fmt::format("face {} 0 {}\nframes 3\n", at.x + 10, at.z - 8)), "");
  EXPECT_TRUE(UseShown(w)) << "a follower takes move orders";

  ASSERT_TRUE(w.LoadSceneAsync(game::kSceneSurvival));
  s->RunSeconds(1);
  ASSERT_EQ(w.ActiveSceneName(), game::kSceneSurvival);
  EXPECT_FALSE(UseShown(w)) << "nobody to command in the arena";
}

}  // namespace
