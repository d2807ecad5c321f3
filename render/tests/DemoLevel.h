// A small mission-like level for the render tests: ground, walls and crates with Looks (as
// the mission builder makes them), barrels and a ramp with colliders only, a goal area, a
// trigger nobody should see, the bomb, the kit's player rig, and NPC figures with the kit's
// hitboxes walking, running and firing.
#pragma once

#include <cmath>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/gfx/Gfx.h"
#include "engine/physics/Physics.h"
#include "kit/PlayerRig.h"

namespace ct::render::testing {

// Walks an NPC round a circle; `speed` picks the pose the renderer shows.
class DemoWalker : public Component {
 public:
  CT_COMPONENT(DemoWalker)
  Vec3 centre;
  float radius = 4;
  float speed = 1.5f;
  float angle = 0;

  void OnFrame() override {
    // A shooter fires all the time: the kit's attack part says when its last shot left.
    if (auto* attack = GetGameObject().GetComponent<kit::NpcAttack>(); attack && speed <= 0)
      attack->lastFireTime = static_cast<float>(GetTime().time);
    if (speed <= 0) return;
    angle += speed / radius * GetTime().deltaTime;
    Vec3 p = centre + Vec3(std::cos(angle), 0, std::sin(angle)) * radius;
    Vec3 ahead = Vec3(-std::sin(angle), 0, std::cos(angle));
    GetTransform().SetPosition(p);
    GetTransform().SetRotation(Quat::LookRotation(ahead));
  }
};

// A block as the mission builder makes it: a box collider and a Look of the material colour.
inline GameObject* DemoBox(Scene& scene, const std::string& name, Vec3 position, Vec3 size, float yaw = 0,
                           Color color = {0.62f, 0.55f, 0.46f, 1}) {
  GameObject* g = scene.CreateObject(name);
  g->transform.localPosition = position;
  g->transform.localRotation = Quat::Euler(0, yaw, 0);
  auto* box = g->AddComponent<BoxCollider>();
  box->size = size;
  box->isStatic = true;
  g->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Box;
    l.size = size;
    l.color = color;
  });
  return g;
}

inline void BuildDemoLevel(Scene& scene, int npcCount) {
  DemoBox(scene, "Ground", {0, -0.25f, 0}, {80, 0.5f, 80}, 0, {0.76f, 0.66f, 0.45f, 1});
  for (int side = 0; side < 4; ++side) {
    float yaw = side * 90.0f;
    Vec3 out = Quat::Euler(0, yaw, 0) * Vec3(0, 0, 30);
    DemoBox(scene, "Wall" + std::to_string(side), out + Vec3(0, 2, 0), {60, 4, 1}, yaw);
  }
  for (int i = 0; i < 10; ++i) {
    float a = i * 0.7f;
    DemoBox(scene, "Crate" + std::to_string(i), {std::cos(a) * (8 + i), 0.6f, std::sin(a) * (8 + i) + 6}, {1.2f, 1.2f, 1.2f},
            i * 17.0f, {0.55f, 0.38f, 0.20f, 1});
  }
  DemoBox(scene, "Building0", {-16, 4, 18}, {8, 8, 8});
  DemoBox(scene, "Building1", {15, 3, 20}, {10, 6, 6}, 20);
  for (int i = 0; i < 4; ++i) {
    GameObject* barrel = scene.CreateObject("Barrel" + std::to_string(i));
    barrel->transform.localPosition = {-6.0f + i * 0.9f, 0.6f, 4};
    auto* cap = barrel->AddComponent<CapsuleCollider>();
    cap->radius = 0.4f;
    cap->height = 1.2f;
    cap->isStatic = true;
  }
  // A ramp with only its triangle mesh (a wedge rising along +z), and one with a Look.
  GameObject* ramp = scene.CreateObject("Ramp");
  ramp->transform.localPosition = {10, 0, 6};
  auto* mesh = ramp->AddComponent<MeshCollider>();
  mesh->vertices = {{-2, 0, -3}, {2, 0, -3}, {2, 0, 3}, {-2, 0, 3}, {-2, 2, 3}, {2, 2, 3}};
  mesh->triangles = {0, 2, 1, 0, 3, 2, 0, 1, 5, 0, 5, 4, 3, 4, 5, 3, 5, 2, 0, 4, 3, 1, 2, 5};
  mesh->isStatic = true;
  GameObject* slope = scene.CreateObject("Slope");
  slope->transform.localPosition = {-10, 1, 0};
  slope->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Ramp;
    l.size = {4, 2, 6};
    l.color = {0.58f, 0.58f, 0.55f, 1};
  });

  GameObject* goal = scene.CreateObject("GoalArea");
  goal->transform.localPosition = {-10, 1, 12};
  goal->AddComponentWith<BoxCollider>([](BoxCollider& c) {
    c.size = {4, 2, 4};
    c.isTrigger = true;
  });
  goal->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Box;
    l.size = {4, 2, 4};
    l.color = {0.2f, 0.8f, 0.3f, 0.25f};
  });
  GameObject* sensor = scene.CreateObject("AlarmZone");  // a trigger without a Look: unseen
  sensor->transform.localPosition = {0, 1, 0};
  sensor->AddComponentWith<BoxCollider>([](BoxCollider& c) {
    c.size = {6, 2, 6};
    c.isTrigger = true;
  });

  GameObject* bomb = scene.CreateObject("bomb");
  bomb->tag = "Bomb";
  bomb->transform.localPosition = {2, 0.2f, 8};
  bomb->AddComponent<BoxCollider>()->size = {0.6f, 0.4f, 0.4f};
  bomb->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Box;
    l.size = {0.6f, 0.4f, 0.4f};
    l.color = {0.2f, 0.22f, 0.2f, 1};
  });

  for (int i = 0; i < npcCount; ++i) {
    GameObject* npc = scene.CreateObject("Enemy" + std::to_string(i));
    const bool civilian = i % 5 == 4;
    npc->tag = civilian ? "Flesh/Civilian" : "Flesh/BadNPC";
    npc->layer = kit::kLayerNpc;
    npc->AddComponentWith<Look>([&](Look& l) {
      l.shape = LookShape::Figure;
      l.size = {0.35f, 1.8f, 0};
      l.color = civilian ? Color{0.85f, 0.8f, 0.6f, 1} : Color{0.55f, 0.12f, 0.1f, 1};
    });
    if (civilian) kit::AddNpcHitboxes(*npc);
    else kit::AddNpcKit(*npc);
    auto* walker = npc->AddComponent<DemoWalker>();
    walker->centre = {static_cast<float>((i % 6) * 6 - 15), 0, static_cast<float>((i / 6) * 5 + 2)};
    walker->radius = 1.5f + (i % 3);
    walker->speed = (i % 3 == 0) ? 0.0f : (i % 3 == 1 ? 1.5f : 5.0f);
    walker->angle = i * 1.3f;
    npc->transform.localPosition = walker->centre + Vec3(walker->radius, 0, 0);
    npc->transform.localRotation = Quat::Euler(0, 180 + i * 25.0f, 0);
  }

  kit::PlayerRigSettings rig;
  rig.feet = {0, 0, -14};
  kit::BuildPlayer(scene, rig);
}

}  // namespace ct::render::testing
