// A small mission-like level built from colliders, for the render tests and the bench: ground,
// walls, crates, barrels, a ramp, a goal area, the bomb, a player with a camera, and NPCs
// walking, running and firing.
#pragma once

#include <cmath>
#include <string>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/physics/Physics.h"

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
    if (speed <= 0) return;
    angle += speed / radius * GetTime().deltaTime;
    Vec3 p = centre + Vec3(std::cos(angle), 0, std::sin(angle)) * radius;
    Vec3 ahead = Vec3(-std::sin(angle), 0, std::cos(angle));
    GetTransform().SetPosition(p);
    GetTransform().SetRotation(Quat::LookRotation(ahead));
  }
};

inline GameObject* DemoBox(Scene& scene, const std::string& name, Vec3 position, Vec3 size, float yaw = 0) {
  GameObject* g = scene.CreateObject(name);
  g->transform.localPosition = position;
  g->transform.localRotation = Quat::Euler(0, yaw, 0);
  auto* box = g->AddComponent<BoxCollider>();
  box->size = size;
  box->isStatic = true;
  return g;
}

inline void BuildDemoLevel(Scene& scene, int npcCount) {
  DemoBox(scene, "Ground", {0, -0.25f, 0}, {80, 0.5f, 80});
  for (int side = 0; side < 4; ++side) {
    float yaw = side * 90.0f;
    Vec3 out = Quat::Euler(0, yaw, 0) * Vec3(0, 0, 30);
    DemoBox(scene, "Wall" + std::to_string(side), out + Vec3(0, 2, 0), {60, 4, 1}, yaw);
  }
  for (int i = 0; i < 10; ++i) {
    float a = i * 0.7f;
    DemoBox(scene, "Crate" + std::to_string(i), {std::cos(a) * (8 + i), 0.6f, std::sin(a) * (8 + i) + 6}, {1.2f, 1.2f, 1.2f},
            i * 17.0f);
  }
  DemoBox(scene, "Building0", {-16, 4, 18}, {8, 8, 8});
  DemoBox(scene, "Building1", {15, 3, 20}, {10, 6, 6}, 20);
  DemoBox(scene, "Brick", {6, 1, 2}, {4, 2, 0.5f});
  for (int i = 0; i < 4; ++i) {
    GameObject* barrel = scene.CreateObject("Barrel" + std::to_string(i));
    barrel->transform.localPosition = {-6.0f + i * 0.9f, 0.6f, 4};
    auto* cap = barrel->AddComponent<CapsuleCollider>();
    cap->radius = 0.4f;
    cap->height = 1.2f;
    cap->isStatic = true;
  }
  // A ramp as a triangle mesh (a wedge rising along +z).
  GameObject* ramp = scene.CreateObject("Ramp");
  ramp->transform.localPosition = {10, 0, 6};
  auto* mesh = ramp->AddComponent<MeshCollider>();
  mesh->vertices = {{-2, 0, -3}, {2, 0, -3}, {2, 0, 3}, {-2, 0, 3}, {-2, 2, 3}, {2, 2, 3}};
  mesh->triangles = {0, 2, 1, 0, 3, 2, 0, 1, 5, 0, 5, 4, 3, 4, 5, 3, 5, 2, 0, 4, 3, 1, 2, 5};
  mesh->isStatic = true;

  GameObject* goal = DemoBox(scene, "GoalArea", {-10, 1, 12}, {4, 2, 4});
  goal->GetComponent<BoxCollider>()->isTrigger = true;

  GameObject* bomb = scene.CreateObject("Bomb");
  bomb->tag = "Bomb";
  bomb->transform.localPosition = {2, 0, 8};
  bomb->AddComponent<BoxCollider>()->size = {0.5f, 0.3f, 0.35f};

  for (int i = 0; i < npcCount; ++i) {
    GameObject* npc = scene.CreateObject("Enemy" + std::to_string(i));
    npc->tag = i % 5 == 4 ? "Flesh/Civilian" : "Flesh/BadNPC";
    auto* cap = npc->AddComponent<CapsuleCollider>();
    cap->center = {0, 0.9f, 0};
    cap->height = 1.8f;
    cap->radius = 0.35f;
    auto* walker = npc->AddComponent<DemoWalker>();
    walker->centre = {static_cast<float>((i % 6) * 6 - 15), 0, static_cast<float>((i / 6) * 5 + 2)};
    walker->radius = 1.5f + (i % 3);
    walker->speed = (i % 3 == 0) ? 0.0f : (i % 3 == 1 ? 1.5f : 5.0f);
    walker->angle = i * 1.3f;
    npc->transform.localPosition = walker->centre + Vec3(walker->radius, 0, 0);
    npc->transform.localRotation = Quat::Euler(0, 180 + i * 25.0f, 0);
    if (i % 3 == 0 && npc->tag == "Flesh/BadNPC") {
      // A standing soldier firing: his gun's sound is what shows the shooting pose.
      auto* gun = npc->AddComponent<AudioSource>();
      gun->clip = MakeClip("fireShot", 0.35f);
      gun->loop = true;
      gun->playOnCreate = true;
    }
  }

  GameObject* player = scene.CreateObject("Player");
  player->tag = "Player";
  player->transform.localPosition = {0, 0, -14};
  GameObject* camera = scene.CreateObject("Main Camera", player);
  camera->transform.localPosition = {0, 1.7f, 0};
  camera->transform.localRotation = Quat::Euler(8, 0, 0);
  camera->AddComponent<AudioListener>();
}

}  // namespace ct::render::testing
