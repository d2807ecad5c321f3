// What a mission scene holds besides its level layouts: the player rig from the shooter kit,
// the NPC manager, the NPCs' kit parts, the HUD. The level builder reports each piece here.
#pragma once

#include <vector>

#include "content/Level.h"
#include "engine/core/Core.h"
#include "kit/PlayerRig.h"

namespace ct::content {

// Physics layers of the mission scenes (the kit's, plus one for triggers).
inline constexpr int kLayerWorld = kit::kLayerDefault;               // boxes, walls, the bomb
inline constexpr int kLayerWalkable = kit::kLayerWorldCollision;     // floors and ramps
inline constexpr int kLayerTrigger = 2;                              // goal areas

class MissionRig {
 public:
  explicit MissionRig(Scene& scene) : scene_(scene) {}

  void BeginLevel(int level, const LevelData* data = nullptr) {
    level_ = level;
    data_ = data;
  }
  // A patrol route as a waypoint group under `parent`.
  GameObject* AddRoute(const std::string& name, const std::vector<Vec3>& points, GameObject* parent);
  void AddNpc(GameObject* npc, const LevelNpc& data, GameObject* route);
  void AddCivilian(GameObject* civilian, const LevelCivilian& data);
  // The level's scripted move triggers, under its root (after its NPCs were added).
  void AddMoveTriggers(GameObject* root);
  void SetBomb(GameObject* bomb, const LevelBomb& data);
  void SetGoal(GameObject* goal);
  // After every level: the player at the chosen level's start, the NPC manager, the HUD.
  void Finish(const std::vector<GameObject*>& levelRoots, const LevelData* chosen, int chosenLevel);

 private:
  void AddMarker(GameObject* over, float height, Color color);
  Scene& scene_;
  int level_ = 1;
  std::vector<GameObject*> routes_;
  std::vector<Ref<GameObject>> npcs_;
  const LevelData* data_ = nullptr;
  std::vector<std::pair<std::string, Ref<GameObject>>> named_;  // this level's NPCs by level name
};

}  // namespace ct::content
