// What a mission scene holds besides its level layouts: the player rig from the shooter kit,
// the NPC manager, the NPCs' kit parts, the HUD. The level builder reports each piece here.
#pragma once

#include <vector>

#include "content/Level.h"
#include "engine/core/Core.h"

namespace ct::content {

// Physics layers of the mission scenes.
inline constexpr int kLayerWorld = 0;     // level geometry, the bomb
inline constexpr int kLayerTrigger = 2;   // goal areas and other triggers
inline constexpr int kLayerNpc = 13;      // NPC bodies

class MissionRig {
 public:
  explicit MissionRig(Scene& scene) : scene_(scene) {}

  void BeginLevel(int level) { level_ = level; }
  void AddRoute(GameObject* route) { routes_.push_back(route); }
  void AddNpc(GameObject* npc, const LevelNpc& data, GameObject* route);
  void AddCivilian(GameObject* civilian, const LevelCivilian& data);
  void SetBomb(GameObject* bomb, const LevelBomb& data);
  void SetGoal(GameObject* goal);
  // After every level: the player at the chosen level's start, the NPC manager, the HUD.
  void Finish(const std::vector<GameObject*>& levelRoots, const LevelData* chosen, int chosenLevel);

 private:
  Scene& scene_;
  int level_ = 1;
  std::vector<GameObject*> routes_;
};

}  // namespace ct::content
