// A small yard for NPC tests: a 100 x 100 floor with optional boxes, its navigation mesh, the
// kit's player, the "NPC Manager" with the registry, and NPCs made on demand with the kit's
// parts, an agent and the behaviour. Fixed 60 fps game time.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/npc/AI.h"
#include "game/npc/NpcWorld.h"
#include "kit/PlayerRig.h"

namespace ct::game::testing {

struct Box {
  Vec3 centre, size;
};

class NpcYard : public ::testing::Test {
 protected:
  std::unique_ptr<World> world;
  std::vector<Box> boxes;
  Vec3 playerFeet{0, 0, -20};
  float playerYaw = 0;
  kit::PlayerRig rig;
  int made = 0;

  // Builds and opens the yard (call after setting boxes / playerFeet).
  void Open(uint64_t seed = 1) {
    WorldOptions o;
    o.seed = seed;
    world = std::make_unique<World>(o);
    Input::Of(*world);
    Audio::Of(*world);
    world->RegisterScene("Yard", [this](Scene& s) {
      auto box = [&](const char* name, Vec3 c, Vec3 size, int layer) {
        GameObject* g = s.CreateObject(name);
        g->layer = layer;
        g->transform.localPosition = c;
        g->AddComponentWith<BoxCollider>([&](BoxCollider& b) {
          b.size = size;
          b.isStatic = true;
        });
      };
      box("floor", {0, -0.1f, 0}, {100, 0.2f, 100}, kit::kLayerWorldCollision);
      for (const Box& b : boxes) box("box", b.centre, b.size, kit::kLayerDefault);
      s.CreateObject(kNpcManagerObject)->AddComponent<NPCRegistry>();
      RegisterNpcHooks(s.GetWorld());
      kit::PlayerRigSettings ps;
      ps.feet = playerFeet;
      ps.yaw = playerYaw;
      rig = kit::BuildPlayer(s, ps);
      NavBakeSettings nav;
      nav.geometryLayers = LayerMask({kit::kLayerDefault, kit::kLayerWorldCollision});
      nav.reachableFrom = {playerFeet};
      BakeNavMeshOnLoad(s, nav);
    });
    ASSERT_TRUE(world->OpenScene("Yard"));
    Frames(1);
  }

  // An NPC at `feet` facing `yaw`, set up with `init` before its behaviour is created.
  AI* Npc(Vec3 feet, float yaw, const std::function<void(AI&)>& init = {}, bool armed = true) {
    Scene& s = *world->ActiveScene();
    GameObject* g = s.CreateObject("npc" + std::to_string(++made));
    g->layer = kit::kLayerNpc;
    g->transform.localPosition = feet;
    g->transform.localRotation = Quat::Euler(0, yaw, 0);
    if (armed) {
      kit::NpcKitSettings k;
      k.attackSpread = 0;
      kit::AddNpcKit(*g, k);
    } else {
      g->AddComponent<kit::DamageComponent>();
      kit::AddNpcHitboxes(*g);
    }
    g->AddComponentWith<NavAgent>([](NavAgent& a) { a.radius = 0.4f; });
    return g->AddComponentWith<AI>([&](AI& ai) {
      ai.eyeHeight = 1.6f;
      if (init) init(ai);
    });
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) world->Step();
  }
  void Run(float seconds) { Frames(static_cast<int>(std::lround(seconds * 60))); }
  float Now() const { return static_cast<float>(world->GetTime().time); }

  kit::MovementController& Movement() { return *rig.movement; }
  GameObject& Player() { return *rig.body; }
  kit::Weapon& Gun() { return *rig.inventory->CurrentWeapon(); }
  // Puts the player's feet at `feet`.
  void PlacePlayer(Vec3 feet) { rig.movement->Teleport(feet + Vec3(0, rig.movement->CapsuleHeight() * 0.5f, 0)); }
  // The player's gun has just gone off.
  void PlayerFires() { Gun().shootStartTime = Now(); }
};

}  // namespace ct::game::testing
