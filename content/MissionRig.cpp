#include "content/MissionRig.h"

#include <algorithm>

#include "content/MissionNpcs.h"
#include "content/UiKit.h"
#include "game/camera/CameraControl.h"
#include "game/common/Common.h"
#include "engine/gfx/Gfx.h"
#include "game/missions/MissionManager.h"
#include "game/missions/SceneProps.h"
#include "game/shell/KitBridge.h"

namespace ct::content {

namespace {
constexpr float kFallBelowLevel = 10;  // how far below the lowest block a fall counts as out of the level
}  // namespace

GameObject* MissionRig::AddRoute(const std::string& name, const std::vector<Vec3>& points, GameObject* parent) {
  kit::WaypointGroup* group = kit::BuildWaypointGroup(scene_, name, points, parent);
  routes_.push_back(&group->GetGameObject());
  return &group->GetGameObject();
}

void MissionRig::AddNpc(GameObject* npc, const LevelNpc& data, GameObject* route) {
  SetUpLevelNpc(*npc, data, route ? route->GetComponent<kit::WaypointGroup>() : nullptr, data_);
  npcs_.push_back(npc);
  named_.emplace_back(data.name, npc);
}

void MissionRig::AddCivilian(GameObject* civilian, const LevelCivilian& data) {
  SetUpLevelCivilian(*civilian, data, data_);
  named_.emplace_back(data.name, civilian);
  // The look ray meets a body part: it carries the civilian's tag, which the escort reads.
  std::vector<kit::HitBox*> parts;
  civilian->GetComponentsInChildren(parts, true);
  for (kit::HitBox* part : parts) part->GetGameObject().tag = civilian->tag;
  AddMarker(civilian, 2.3f, {0.3f, 0.9f, 0.4f, 0.9f});
}

void MissionRig::AddMoveTriggers(GameObject* root) {
  if (data_)
    for (const LevelMoveTrigger& t : data_->moveTriggers)
      for (auto& [name, obj] : named_)
        if (name == t.npc && obj) BuildMoveTrigger(scene_, root, t, obj->GetComponent<game::AI>());
  named_.clear();
}

void MissionRig::SetBomb(GameObject* bomb, const LevelBomb&) {
  bomb->AddComponent<game::ParticleEmitter>();  // its sparks are drawn by the window from the tag
  AddMarker(bomb, 1.2f, {1, 0.8f, 0.1f, 0.9f});
}

void MissionRig::SetGoal(GameObject* goal) { goal->AddComponent<game::CT_ItalyVictroyTrigger>(); }

void MissionRig::AddMarker(GameObject* over, float height, Color color) {
  // A small plate above an objective that always faces the camera.
  GameObject* marker = scene_.CreateObject("marker", over);
  marker->transform.localPosition = Vec3(0, height, 0);
  marker->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Box;
    l.size = Vec3(0.35f, 0.35f, 0.03f);
    l.color = color;
    l.material = "marker";
  });
  marker->AddComponent<game::Billboard>();
}

void MissionRig::Finish(const std::vector<GameObject*>&, const LevelData* chosen, int) {
  BuildNpcManager(scene_, chosen);
  game::RegisterKitHooks(scene_.GetWorld());
  kit::PlayerRigSettings player;
  if (chosen) {
    player.feet = chosen->playerStart;
    player.yaw = chosen->playerYaw;
  }
  // A player who leaves the level (past an edge, through a gap) falls no further than a
  // little below its lowest block before being put back at the start.
  float lowest = player.feet.y;
  if (chosen)
    for (const LevelBlock& b : chosen->blocks) lowest = std::min(lowest, b.center.y - b.size.y * 0.5f);
  player.fallFloor = lowest - kFallBelowLevel;
  player.addView = game::AddCameraControl;
  // The arena is the one open place a player may stray far in; see docs/camera.md.
  player.worldRecenter = scene_.Name() == game::kSceneSurvival;
  kit::BuildPlayer(scene_, player);
}

}  // namespace ct::content
