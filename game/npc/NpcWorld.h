// CT Ops NPCs in a scene: the registry of NPCs (on the object "NPC Manager"), the NPC
// spawner, scripted move triggers, the named NPC templates spawners build from, the kit
// hooks that connect NPC damage and the use action to `AI`, the dump's `npcs` and the
// debug view's drawing.
//
// Layering
//   game/npc: engine, kit, game/common and AI.h. Missions above use the spawner, read the
//   registry and set `AI::followPlayer`; content registers the templates and builds the
//   scenes' NPCs.
//
// Ownership
//   The registry, spawners and triggers are components owned by their objects; the
//   registry's list holds Ref<AI> and drops NPCs that die or go. NpcTemplates is a world
//   service holding builder functions; it owns no NPC.
//
// Time and order
//   The registry's target search runs inside an NPC's guard or patrol step (every 0.3 s
//   per NPC); the move order and commands run on the use press (the kit's usePressed hook).
//   A spawner builds an NPC at once (its components are created as they are added) and
//   then calls its `SpawnNPC`.
//
// Limits
//   The target search asks the registry's grid of NPCs (engine/core/Near.h) for those near,
//   ring by ring outward until no farther one could be nearer; it costs what is near, not
//   what is registered, and allocates nothing. Registering costs a constant (amortised).
//   Spawning allocates (it makes objects). The gizmo collection runs only when the debug
//   view is on.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"
#include "engine/core/Near.h"
#include "game/npc/AI.h"

namespace ct::game {

// The registry of NPCs: every registered `AI`, the closest-target search with the faction
// table, and the player's move order.
class NPCRegistry : public Component {
 public:
  CT_COMPONENT(NPCRegistry)
  // Registration order. One that leaves (dies, goes) leaves an empty entry, swept out a few
  // frames later in one pass; Count() sweeps at once.
  std::vector<Ref<AI>> Npcs;
  float moveOrderRange = 500;

  // An NPC is in one registry at a time: registering it here takes it out of another.
  void Register(AI& npc);
  void Unregister(const AI& npc);
  // Finds the closest target for `npc` within `range` and writes its target fields.
  void FindClosestTarget(GameObject& npcObj, AI& npc, Vec3 position, float range, int factionNum);
  // Whether an NPC of `factionNum` may target an NPC of `other` / the player.
  static bool MayTargetFaction(int factionNum, int other);
  static bool MayTargetPlayer(int factionNum);
  // Sends every following (or already ordered) faction-1 NPC that is not a leader to
  // `point` at a run; the first that has a reply gives it. Returns how many were sent.
  int MoveOrder(Vec3 point);
  // The live NPCs (dead and destroyed ones are dropped first).
  size_t Count();
  void OnFrame() override;
  void OnDestroy() override;

 private:
  void Forget(AI& npc);  // out of the grid and the NPC's bookkeeping (not the list)
  void Sweep();          // drops the empty, dead and destroyed entries, in one pass
  std::vector<uint64_t> orders_;  // each entry's registration order (kept for empty ones too)
  size_t holes_ = 0;
  uint64_t nextOrder_ = 1;
  // The registered NPCs by where they stand; cells of 4 units: a crowded square holds a few
  // NPCs to a cell, and a search usually ends within the first ring or two.
  NearGrid near_{4.0f};
};

// Whether the player's use action would do anything now, outside the hostage mission (whose
// action button follows its own rule): the look ray rests on a friendly NPC that takes
// commands, or a friendly NPC follows the player or runs an order (a press sends it where the
// player looks). Stops at the first such NPC; reads, never writes.
bool UseOffered(const kit::PlayerComponent& player);

// Builds one NPC of a template into `scene` at `position` facing `yaw`. `setUp` runs on its
// `AI` before the component is created (so a spawner can set `spawned` and the route).
using NpcBuilder = std::function<AI*(Scene& scene, Vec3 position, float yaw, const std::function<void(AI&)>& setUp)>;

// The NPC templates of a world, by name ("soldier", "civilian", "ally", "hunter", ...).
class NpcTemplates {
 public:
  static NpcTemplates& Of(World& world);
  void Add(std::string name, NpcBuilder builder) { builders_[std::move(name)] = std::move(builder); }
  const NpcBuilder* Find(const std::string& name) const;

 private:
  std::map<std::string, NpcBuilder> builders_;
};

// Makes NPCs from a template at its spawn points (or a given place) and starts them.
class NPCSpawner : public Component {
 public:
  CT_COMPONENT(NPCSpawner)
  std::string npcTemplate = "hunter";
  bool huntPlayer = false;
  Ref<kit::WaypointGroup> waypointGroup;
  int firstWaypoint = 1;
  bool standWatch = false;
  bool walkOnPatrol = false;  // false: run to the first waypoint, walk from there on
  std::vector<Ref<GameObject>> spawnPoints;
  int spawnedCount = 0;       // made so far
  std::vector<Ref<AI>> spawnedNpcs;  // the live ones

  // Spawns at spawn point `index` (wrapped); null when the template or the point is missing.
  AI* SpawnAt(int index);
  AI* Spawn(Vec3 position, float yaw);
  // Live NPCs of this spawner (dead and destroyed ones are dropped first).
  size_t LiveCount();
};

// A scripted move: when the player enters this trigger and `npcToMove` is not `followed`,
// the NPC goes to `movePosition`; once it has arrived it turns to face the player. Once.
class MoveTrigger : public Component {
 public:
  CT_COMPONENT(MoveTrigger)
  Ref<AI> npcToMove;
  Vec3 movePosition;
  bool runToPos = true;
  bool triggered = false;

  void OnTriggerEntry(Collider& other) override;

 private:
  Routine WatchArrival();
};

// Connects the kit to the NPCs: NPC damage writes the behaviour's attack bookkeeping, a
// death stops the behaviour, the use press commands the NPC under the crosshair or gives a
// move order. Chains any hooks already registered. Once per world.
void RegisterNpcHooks(World& world);

// The player's view component on the main camera (null when there is none).
kit::PlayerView* FindPlayerView(World& world);

// The registry of the scene (on "NPC Manager"), or null.
NPCRegistry* FindRegistry(World& world);

// The dump's `npcs`: one entry per live NPC of the loaded scenes.
nlohmann::json DumpNpcs(World& world);

// The debug view: for every NPC, the spheres and lines of its sight bookkeeping.
struct NpcGizmo {
  enum Kind { Sphere, Line } kind = Sphere;
  Vec3 a, b;          // sphere: centre a; line: a to b
  float radius = 0.2f;
  Color color;
};
void CollectNpcGizmos(World& world, std::vector<NpcGizmo>& out);

}  // namespace ct::game
