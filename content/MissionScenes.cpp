// The mission scenes "CT_Aztec" and "CT_Italy" and the survival arena: the five level layouts
// of a map (one root object each, only the chosen one active), the player, the NPC manager,
// and the navigation mesh baked while the scene loads.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "content/Content.h"
#include "content/Level.h"
#include "content/MissionRig.h"
#include "content/Scenes.h"
#include "content/UiKit.h"
#include "engine/gfx/Gfx.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"

namespace ct::content {

namespace {

// A wedge: the slope rises from the low edge at -z to the high edge at +z.
void MakeRampMesh(MeshCollider& mesh, Vec3 size) {
  Vec3 h = size * 0.5f;
  mesh.vertices = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, -h.y, h.z}, {-h.x, -h.y, h.z},
                   {-h.x, h.y, h.z},   {h.x, h.y, h.z}};
  mesh.triangles = {0, 4, 1, 1, 4, 5,  // slope
                    3, 4, 0,           // left side
                    1, 5, 2,           // right side
                    2, 5, 4, 2, 4, 3,  // back
                    0, 1, 2, 0, 2, 3}; // bottom
}

const char* BlockName(BlockKind kind) {
  switch (kind) {
    case BlockKind::Floor: return "floor";
    case BlockKind::Wall: return "wall";
    case BlockKind::Ramp: return "ramp";
    case BlockKind::Stairs: return "stairs";
    case BlockKind::Prop: return "prop";
    case BlockKind::Box: break;
  }
  return "box";
}

void BuildBlock(Scene& scene, GameObject* parent, const LevelBlock& b, int index) {
  GameObject* g = scene.CreateObject(fmt::format("{}{}", BlockName(b.kind), index), parent);
  const bool sloped = b.kind == BlockKind::Ramp || b.kind == BlockKind::Stairs;
  g->layer = b.kind == BlockKind::Floor || sloped ? kLayerWalkable : kLayerWorld;
  g->transform.localPosition = b.center;
  g->transform.localRotation = Quat::Euler(0, b.yaw, 0);
  if (sloped) {
    // Stairs are walked (and baked) as the slope under their nosings: no step to catch on.
    g->AddComponentWith<MeshCollider>([&](MeshCollider& m) {
      m.isStatic = true;
      MakeRampMesh(m, b.size);
    });
  } else {
    g->AddComponentWith<BoxCollider>([&](BoxCollider& c) {
      c.isStatic = true;
      c.size = b.size;
    });
  }
  if (b.kind == BlockKind::Stairs) {
    // The slope itself is drawn too, so the collider is never drawn bare; it lies inside the steps.
    g->AddComponentWith<Look>([&](Look& l) {
      l.shape = LookShape::Ramp;
      l.size = b.size;
      l.material = b.material;
      l.color = MaterialColor(b.material);
    });
    // The steps as drawn: each a box from the floor up to its tread.
    const int n = std::max(1, b.steps);
    const float rise = b.size.y / static_cast<float>(n), run = b.size.z / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
      GameObject* step = scene.CreateObject(fmt::format("step{}", k), g);
      const float top = rise * static_cast<float>(k + 1);
      step->transform.localPosition = Vec3(0, -b.size.y / 2 + top / 2, -b.size.z / 2 + run * (static_cast<float>(k) + 0.5f));
      step->AddComponentWith<Look>([&](Look& l) {
        l.shape = LookShape::Box;
        l.size = Vec3(b.size.x, top, run);
        l.material = b.material;
        l.color = MaterialColor(b.material);
      });
    }
    return;
  }
  g->AddComponentWith<Look>([&](Look& l) {
    l.shape = b.kind == BlockKind::Ramp ? LookShape::Ramp : LookShape::Box;
    l.size = b.size;
    l.material = b.material;
    l.color = MaterialColor(b.material);
  });
}

GameObject* BuildPerson(Scene& scene, GameObject* parent, const std::string& name, Vec3 pos, float yaw, const char* tag,
                        Color color) {
  // The kit's hitboxes (body and head) are the person's colliders.
  GameObject* g = scene.CreateObject(name, parent);
  g->tag = tag;
  g->layer = kit::kLayerNpc;
  g->transform.localPosition = pos;
  g->transform.localRotation = Quat::Euler(0, yaw, 0);
  g->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Figure;
    l.size = Vec3(0.35f, 1.8f, 0);
    l.color = color;
  });
  return g;
}

// One level layout under a root named "Level<n>".
GameObject* BuildLevelRoot(Scene& scene, const LevelData& level, MissionRig& rig) {
  GameObject* root = scene.CreateObject(fmt::format("Level{}", level.level));
  GameObject* geometry = scene.CreateObject("Geometry", root);
  for (size_t i = 0; i < level.blocks.size(); ++i) BuildBlock(scene, geometry, level.blocks[i], static_cast<int>(i));

  GameObject* routes = scene.CreateObject("Waypoints", root);
  for (auto& [name, points] : level.routes) rig.AddRoute(name, points, routes);

  GameObject* people = scene.CreateObject("NPCs", root);
  for (const LevelNpc& n : level.npcs) {
    bool enemy = n.faction == "enemy";
    const char* tag = enemy ? game::kTagBadNpc : n.faction == "civilian" ? game::kTagCivilian : "Untagged";
    Color color = enemy ? Color{0.55f, 0.12f, 0.1f, 1} : Color{0.15f, 0.3f, 0.6f, 1};
    GameObject* npc = BuildPerson(scene, people, n.name, n.position, n.yaw, tag, color);
    rig.AddNpc(npc, n, routes->transform.Find(n.route));
  }
  for (const LevelCivilian& c : level.civilians) {
    GameObject* civ = BuildPerson(scene, people, c.model, c.position, c.yaw, game::kTagCivilian, {0.85f, 0.8f, 0.6f, 1});
    rig.AddCivilian(civ, c);
  }
  rig.AddMoveTriggers(root);

  if (level.bomb) {
    GameObject* bomb = scene.CreateObject("bomb", root);
    bomb->tag = game::kTagBomb;
    bomb->layer = kLayerWorld;
    bomb->transform.localPosition = level.bomb->position + Vec3(0, 0.2f, 0);
    bomb->AddComponentWith<BoxCollider>([](BoxCollider& c) { c.size = Vec3(0.6f, 0.4f, 0.4f); });
    bomb->AddComponentWith<Look>([](Look& l) {
      l.shape = LookShape::Box;
      l.size = Vec3(0.6f, 0.4f, 0.4f);
      l.color = {0.2f, 0.22f, 0.2f, 1};
      l.material = "bomb";
    });
    rig.SetBomb(bomb, *level.bomb);
  }
  if (level.goal) {
    GameObject* goal = scene.CreateObject("goalArea", root);
    goal->layer = kLayerTrigger;
    goal->transform.localPosition = level.goal->center;
    goal->AddComponentWith<BoxCollider>([&](BoxCollider& c) {
      c.isTrigger = true;
      c.size = level.goal->size;
    });
    goal->AddComponentWith<Look>([&](Look& l) {
      l.shape = LookShape::Box;
      l.size = level.goal->size;
      l.color = {0.2f, 0.8f, 0.3f, 0.25f};
      l.material = "goal";
    });
    rig.SetGoal(goal);
  }
  GameObject* spawns = scene.CreateObject("SpawnPoints", root);
  for (size_t i = 0; i < level.spawnPoints.size(); ++i)
    scene.CreateObject(fmt::format("spawn{}", i), spawns)->transform.localPosition = level.spawnPoints[i];
  return root;
}

void BuildLevels(Scene& scene, const std::string& map, int chosen, int count) {
  MissionRig rig(scene);
  std::vector<GameObject*> roots;
  std::optional<LevelData> active;
  for (int n = 1; n <= count; ++n) {
    std::string error;
    auto level = LoadLevel(LevelPath(DefaultContentDir(), map, n), &error);
    // The level to play must be there: the load fails and the game goes back to the menu,
    // which says so (the error names the file, the place and the key).
    if (!level && n == chosen) throw std::runtime_error(error);
    if (!level) {
      // Another layout of the map: not played this time, so it stays empty.
      scene.GetWorld().GetLog().Error(error);
      roots.push_back(scene.CreateObject(fmt::format("Level{}", n)));
      continue;
    }
    rig.BeginLevel(n, &*level);
    roots.push_back(BuildLevelRoot(scene, *level, rig));
    if (n == chosen) active = level;
  }
  for (int n = 1; n <= count; ++n) roots[n - 1]->SetActive(n == chosen);
  rig.Finish(roots, active ? &*active : nullptr, chosen);

  NavBakeSettings nav;
  nav.geometryLayers = LayerMask({kLayerWorld, kLayerWalkable});
  if (active) {
    // The level's own: the shipped places bake with one cell of margin off the walls (agents
    // follow the mesh and do not collide with walls) so 1.6 doorways stay open, and a climb
    // that keeps 35 degree stairs, which the bake would otherwise take for ledges.
    nav.agentRadius = active->navAgentRadius;
    nav.maxClimb = active->navClimb;
  }
  if (active) {
    nav.reachableFrom.push_back(active->playerStart);
    for (Vec3 p : active->spawnPoints) nav.reachableFrom.push_back(p);
  }
  Ref<NavMeshData> mesh(&BakeNavMeshOnLoad(scene, nav));
  // A layout nobody can walk on cannot be played either: after the bake, a missing mesh
  // fails the load the same way.
  std::string file = active ? active->file : LevelPath(DefaultContentDir(), map, chosen).string();
  scene.AddLoadJob("Level check", {}, [mesh, file] {
    if (mesh && !mesh->mesh)
      throw std::runtime_error(fmt::format("{}: the layout cannot be baked into a navigation mesh: {}", file,
                                           mesh->bakeError));
  });
}

// 1-based level numbers are run-wide and not stored; a mission opened without the map
// (a script, a test) plays level 1.
int ChosenLevel(int n) { return n >= 1 && n <= 5 ? n : 1; }

}  // namespace

void BuildAztecScene(Scene& scene) {
  BuildLevels(scene, game::kSceneAztec, ChosenLevel(game::MapManager::mission_number_aztec), 5);
  BuildMissionScreen(scene, true, 5);
}

void BuildItalyScene(Scene& scene) {
  BuildLevels(scene, game::kSceneItaly, ChosenLevel(game::MapManager::Mission_number_italy), 5);
  BuildMissionScreen(scene, false, 5);
}

void BuildSurvivalScene(Scene& scene) {
  BuildLevels(scene, "Survival", 1, 1);
  BuildSurvivalScreen(scene);
}

}  // namespace ct::content
