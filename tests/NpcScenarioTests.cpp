// NPCs in the real missions, driven only through the player's controls: on each map the
// enemies notice the player, chase, shoot and die, and on Italy a bystander follows the player
// on the use action. Two runs with the same seed and inputs make the same NPC decisions.
#include <algorithm>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "engine/input/Input.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/npc/AI.h"
#include "game/npc/NpcWorld.h"
#include "kit/Kit.h"
#include "tests/support/TestSession.h"

using namespace ct;
using ct::testing::TempDir;
using ct::testing::TestSession;

namespace {

// What the enemies of a run were seen doing.
struct Watch {
  bool noticed = false, chased = false, shot = false, died = false;
};

// Plays a mission with the player's controls: looks with the mouse axes, walks with the stick,
// fires and uses with the buttons.
class Pilot {
 public:
  explicit Pilot(TestSession& s) : s_(s), w_(s.GetWorld()), in_(Input::Of(w_)) {}

  void OpenMission(int map) {
    s_.BootToMenu();
    s_.Press("OnMissionsButton");
    s_.Press("OnMapSelect", std::to_string(map));
    s_.Press(map == 0 ? "LOad_level" : "Load_level_aztec", "1");
    s_.Press("OnStartMission");
    for (int i = 0; i < 600 && w_.ActiveSceneName() == game::kSceneMainMenu; ++i) s_->Frames(1);
    s_->RunSeconds(0.5f);
    // Whatever briefing the mission shows first is acknowledged like a player would.
    for (int i = 0; i < 12; ++i) {
      bool pressed = false;
      for (const char* ok : {"OnOkayButton", "OnStartButton", "OnNextButton"})
        if (!pressed && PressByHandler(w_, ok, "")) pressed = true;
      s_->Frames(2);
      if (!pressed) break;
    }
  }

  kit::MouseLook& Look() { return *w_.FindFirst<kit::MouseLook>(); }
  GameObject& Body() { return *w_.FindWithTag(game::kTagPlayer); }
  Vec3 Eye() { return w_.FindWithTag("MainCamera")->transform.Position(); }

  // Sets this frame's mouse travel so the view turns onto `point`.
  void AimAt(Vec3 point) {
    kit::MouseLook& look = Look();
    const Vec3 d = point - Eye();
    const float wantYaw = std::atan2(d.x, d.z) * kRad2Deg;
    const float wantPitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) * kRad2Deg;
    const float scale = look.sensitivity * look.lookScale;
    in_.SetAxis(kAxisMouseX, DeltaAngle(look.yaw + look.recoilX, wantYaw) / scale);
    in_.SetAxis(kAxisMouseY, (wantPitch - look.pitch - look.recoilY) / scale);
  }
  void StopLooking() {
    in_.SetAxis(kAxisMouseX, 0);
    in_.SetAxis(kAxisMouseY, 0);
  }
  void Walk(float forward) {
    in_.SetAxis(kAxisVertical, forward);
    in_.SetAxis(kAxisHorizontal, 0);
  }
  // Sets this frame's stick so the player walks along the navigation mesh towards `target`
  // (a player who knows the streets), whichever way the view faces.
  void WalkTowards(Vec3 target) {
    // Planned from the feet: the body's position is the capsule's middle, a metre up, where
    // the planner may take a flight of stairs beside the player for the floor.
    Vec3 feet = Body().transform.Position();
    if (const auto* body = Body().GetComponent<kit::MovementController>()) feet.y -= body->CapsuleHeight() * 0.5f;
    if (frame_++ % 20 == 0 || Distance(target, pathTo_) > 1.0f) {
      pathTo_ = target;
      corners_.clear();
      if (const NavMeshData* nav = w_.FindFirst<NavMeshData>(); nav && nav->mesh)
        nav->mesh->FindPath(feet, target, corners_);
    }
    Vec3 next = target;
    for (size_t i = 1; i < corners_.size(); ++i)
      if (Distance(Vec3(corners_[i].x, 0, corners_[i].z), Vec3(feet.x, 0, feet.z)) > 0.7f) {
        next = corners_[i];
        break;
      }
    Vec3 dir(next.x - feet.x, 0, next.z - feet.z);
    if (dir.Length() < 1e-3f) return Walk(0);
    dir = dir.Normalized();
    const float yaw = (Look().yaw + Look().recoilX) * kDeg2Rad;
    const Vec3 fwd(std::sin(yaw), 0, std::cos(yaw)), right(std::cos(yaw), 0, -std::sin(yaw));
    in_.SetAxis(kAxisVertical, std::clamp(Dot(dir, fwd) * 1.5f, -1.f, 1.f));
    in_.SetAxis(kAxisHorizontal, std::clamp(Dot(dir, right) * 1.5f, -1.f, 1.f));
  }
  void Tap(const char* button) { in_.HoldButtonFor(button, 1.0f / 60); }

  std::vector<game::AI*> Enemies() {
    std::vector<game::AI*> out;
    for (game::AI* ai : w_.FindAll<game::AI>())
      if (ai->GetGameObject().CompareTag(game::kTagBadNpc)) out.push_back(ai);
    return out;
  }
  game::AI* Npc(const std::string& id) {
    for (game::AI* ai : w_.FindAll<game::AI>())
      if (ai->npcId == id) return ai;
    return nullptr;
  }

  // Fights until every enemy of the level is down or the time runs out: turns to the nearest
  // living enemy, walks towards it while it is far, fires when it is near.
  std::map<std::string, Watch> Fight(float seconds) {
    std::map<std::string, Watch> seen;
    const auto* health = Body().GetComponent<kit::PlayerHealth>();
    for (int f = 0; f < seconds * 60; ++f) {
      game::AI* nearest = nullptr;
      float best = 1e9f;
      bool anyAlive = false;
      for (game::AI* e : Enemies()) {
        Watch& wch = seen[e->npcId];
        if (e->IsDead()) {
          wch.died = true;
          continue;
        }
        anyAlive = true;
        if (e->target.Get() == &Body() && (e->targetVisible || e->heardPlayer)) wch.noticed = true;
        if (e->state == game::NpcState::Attack && e->speedAmt == e->runSpeed && e->agent &&
            e->agent->Velocity().Length() > 0.5f)
          wch.chased = true;
        if (e->attackComponent && e->attackComponent->shotsFired > 0) wch.shot = true;
        const float d = Distance(e->GetTransform().Position(), Body().transform.Position());
        if (d < best) {
          best = d;
          nearest = e;
        }
      }
      if (!anyAlive || health->hitPoints < 1) break;
      AimAt(nearest->GetTransform().Position() + Vec3(0, 1.2f, 0));
      // Close and in the open: stand and shoot; else go round to it.
      PhysicsWorld* physics = w_.Service<PhysicsWorld>();
      const bool inView =
          !physics || !physics->Linecast(Eye(), nearest->GetTransform().Position() + Vec3(0, 1.2f, 0), kit::kMaskWorld);
      if (best > 10 || !inView) WalkTowards(nearest->GetTransform().Position());
      else Walk(0);
      // Only at what it sees: rounds spent on walls run the weapon dry before the last one.
      if (inView && f % 15 == 0) Tap(kit::kButtonFire);
      // Reinforcements from a spawn chance may wait elsewhere; the rest is done once all that
      // stood at the start are down.
      s_->Frames(1);
    }
    StopLooking();
    Walk(0);
    for (game::AI* e : Enemies())
      if (e->IsDead()) seen[e->npcId].died = true;
    return seen;
  }

 private:
  TestSession& s_;
  World& w_;
  Input& in_;
  std::vector<Vec3> corners_;
  Vec3 pathTo_{1e9f, 1e9f, 1e9f};
  int frame_ = 0;
};

void ExpectEnemiesFoughtAndDied(const std::map<std::string, Watch>& seen) {
  ASSERT_GE(seen.size(), 3u);
  int noticed = 0, chased = 0, shot = 0;
  for (auto& [id, w] : seen) {
    EXPECT_TRUE(w.died) << id;
    noticed += w.noticed;
    chased += w.chased;
    shot += w.shot;
  }
  // One may fall before it ever saw the player; the fight is with the others.
  EXPECT_GE(noticed, static_cast<int>(seen.size()) - 1);
  EXPECT_GE(chased, 1);
  EXPECT_GE(shot, 1);
}

TEST(NpcScenario, OnAztecTheEnemiesNoticeChaseShootAndDie) {
  TempDir dir;
  TestSession s(dir.Path());
  Pilot p(s);
  p.OpenMission(1);
  ASSERT_EQ(s.GetWorld().ActiveSceneName(), game::kSceneAztec);
  const float hp = p.Body().GetComponent<kit::PlayerHealth>()->hitPoints;
  auto seen = p.Fight(90);
  ExpectEnemiesFoughtAndDied(seen);
  EXPECT_LT(p.Body().GetComponent<kit::PlayerHealth>()->hitPoints, hp);
  auto npcs = s.Dump()["npcs"];
  ASSERT_TRUE(npcs.is_array());
}

TEST(NpcScenario, OnItalyABystanderFollowsAndTheEnemiesNoticeChaseShootAndDie) {
  TempDir dir;
  TestSession s(dir.Path());
  Pilot p(s);
  p.OpenMission(0);
  ASSERT_EQ(s.GetWorld().ActiveSceneName(), game::kSceneItaly);
  World& w = s.GetWorld();
  // Through the streets to her and then to each enemy in turn: the fight, not the player's
  // death, is what this looks at, so the player lasts (as the arena's tests do).
  p.Body().GetComponent<kit::PlayerHealth>()->hitPoints = 1e5f;
  game::AI* civ = p.Npc("civilian1");
  ASSERT_NE(civ, nullptr);
  // Walk over to her, then look at her.
  for (int f = 0; f < 60 * 60 && Distance(civ->GetTransform().Position(), p.Body().transform.Position()) > 4; ++f) {
    p.AimAt(civ->GetTransform().Position() + Vec3(0, 1.0f, 0));
    p.WalkTowards(civ->GetTransform().Position());
    s->Frames(1);
  }
  p.Walk(0);
  for (int f = 0; f < 10; ++f) {
    p.AimAt(civ->GetTransform().Position() + Vec3(0, 1.0f, 0));
    s->Frames(1);
  }
  p.StopLooking();
  // The first sight of a civilian brings up the objective; the player reads it and goes on.
  PressByHandler(w, "OnOkayButton", "");
  for (int f = 0; f < 5; ++f) {
    p.AimAt(civ->GetTransform().Position() + Vec3(0, 1.0f, 0));
    s->Frames(1);
  }
  p.StopLooking();
  p.Tap(kit::kButtonUse);
  s->Frames(2);
  EXPECT_TRUE(civ->followPlayer);
  // Walk away from her, across the plaza; she keeps up.
  const Vec3 away = p.Body().transform.Position() + Vec3(-10, 0, -8);
  for (int f = 0; f < 150; ++f) {
    p.WalkTowards(away);
    s->Frames(1);
  }
  p.Walk(0);
  s->RunSeconds(2.5f);
  EXPECT_LT(Distance(civ->GetTransform().Position(), p.Body().transform.Position()), 5.0f);
  auto dumped = s.Dump()["npcs"];
  bool listed = false;
  for (auto& n : dumped)
    if (n["id"] == "civilian1") listed = n["followPlayer"].get<bool>();
  EXPECT_TRUE(listed);

  auto seen = p.Fight(180);
  if (auto* m = w.FindFirst<game::MissionManager>()) { EXPECT_FALSE(m->isGameOver) << "lost before the fight was over"; }
  ExpectEnemiesFoughtAndDied(seen);
  // The hostage belongs to no side: nobody shot at it.
  game::AI* hostage = p.Npc("hostage");
  ASSERT_NE(hostage, nullptr);
  EXPECT_FLOAT_EQ(hostage->damageComponent->hitPoints, 100);
  (void)w;
}

TEST(NpcScenario, TheSameSeedAndInputsGiveTheSameNpcDecisions) {
  auto run = [] {
    TempDir dir;
    app::SessionOptions o;
    o.seed = 7;
    TestSession s(dir.Path(), o);
    Pilot p(s);
    p.OpenMission(1);
    std::vector<nlohmann::json> frames;
    Input& in = Input::Of(s.GetWorld());
    // Out of the entry yard towards the temple plaza, firing now and then.
    for (int k = 0; k < 30; ++k) {
      if (k % 3 == 0) in.HoldButtonFor(kit::kButtonFire, 1.0f / 60);
      for (int f = 0; f < 30; ++f) {
        p.WalkTowards(Vec3(-20, 0, -20));
        s->Frames(1);
      }
      frames.push_back(s.Dump()["npcs"]);
    }
    return frames;
  };
  auto a = run(), b = run();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "dump " << i;
  // And something happened worth comparing.
  bool attacking = false;
  for (auto& n : a.back()) attacking = attacking || n["state"] == "attack";
  EXPECT_TRUE(attacking);
}

}  // namespace
