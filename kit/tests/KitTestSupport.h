// A small headless world with one test scene: a floor, optional extra geometry, the player
// rig, and NPCs built from the kit.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/PlayerRig.h"

namespace ct::kit::testing {

struct Harness {
  World world;
  PlayerRig rig;
  std::function<void(Scene&)> extra;  // more geometry or NPCs, built before the player
  PlayerRigSettings settings;

  Harness() { Input::Of(world); }

  void Open() {
    world.RegisterScene("KitTest", [this](Scene& scene) {
      Box(scene, "Floor", {0, -0.5f, 0}, {60, 1, 60}, kLayerWorldCollision);
      if (extra) extra(scene);
      rig = BuildPlayer(scene, settings);
    });
    world.OpenScene("KitTest");
  }

  static GameObject* Box(Scene& scene, std::string name, Vec3 centre, Vec3 size, int layer = kLayerDefault) {
    GameObject* g = scene.CreateObject(std::move(name));
    g->layer = layer;
    g->transform.localPosition = centre;
    g->AddComponentWith<BoxCollider>([&](BoxCollider& b) {
      b.size = size;
      b.isStatic = true;
    });
    return g;
  }

  // An NPC standing at `feet`, facing `yaw`, with the kit's parts.
  static NpcKit Npc(Scene& scene, std::string name, Vec3 feet, float yaw = 180, NpcKitSettings s = {}) {
    GameObject* g = scene.CreateObject(std::move(name));
    g->tag = "Flesh/BadNPC";
    g->transform.localPosition = feet;
    g->transform.localRotation = Quat::Euler(0, yaw, 0);
    return AddNpcKit(*g, s);
  }

  Input& In() { return Input::Of(world); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Step();
  }
  void Run(float seconds) { Frames(static_cast<int>(std::lround(seconds * 60))); }
  // Down for one frame, up on the next.
  void Press(const char* button) {
    In().SetButtonHeld(button, true);
    world.Step();
    In().SetButtonHeld(button, false);
    world.Step();
  }
  Vec3 BodyPos() const { return rig.body->transform.Position(); }
  Vec3 CameraPos() const { return rig.mainCamera->transform.Position(); }
  PhysicsWorld& Physics() { return InstallPhysics(world); }

  // Turns the view so the look ray passes through `point`.
  void AimAt(Vec3 point) {
    Vec3 d = point - CameraPos();
    rig.mouseLook->yaw = std::atan2(d.x, d.z) * kRad2Deg;
    rig.mouseLook->pitch = std::asin(d.y / d.Length()) * kRad2Deg;
    rig.mouseLook->recoilX = rig.mouseLook->recoilY = 0;
    Frames(1);
    // The camera follows the body a frame later; aim again from where it now is.
    d = point - CameraPos();
    rig.mouseLook->yaw = std::atan2(d.x, d.z) * kRad2Deg;
    rig.mouseLook->pitch = std::asin(d.y / d.Length()) * kRad2Deg;
    Frames(1);
  }
};

}  // namespace ct::kit::testing
