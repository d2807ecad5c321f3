#include "content/MissionRig.h"

#include "content/MissionNpcs.h"
#include "content/UiKit.h"
#include "game/camera/CameraControl.h"
#include "game/common/Common.h"
#include "game/shell/KitBridge.h"

namespace ct::content {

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
}

void MissionRig::AddMoveTriggers(GameObject* root) {
  if (data_)
    for (const LevelMoveTrigger& t : data_->moveTriggers)
      for (auto& [name, obj] : named_)
        if (name == t.npc && obj) BuildMoveTrigger(scene_, root, t, obj->GetComponent<game::AI>());
  named_.clear();
}

void MissionRig::SetBomb(GameObject*, const LevelBomb&) {}

void MissionRig::SetGoal(GameObject*) {}

void MissionRig::Finish(const std::vector<GameObject*>&, const LevelData* chosen, int) {
  BuildNpcManager(scene_, chosen);
  game::RegisterKitHooks(scene_.GetWorld());
  kit::PlayerRigSettings player;
  if (chosen) {
    player.feet = chosen->playerStart;
    player.yaw = chosen->playerYaw;
  }
  player.addView = game::AddCameraControl;
  kit::BuildPlayer(scene_, player);

  // Until the mission manager arrives: a way back to the menu.
  GameObject* hud = MakePanel(scene_, "gamePlayPanel", nullptr, {0, 0, 1280, 720}, Color::Clear());
  struct Home : Component {
    CT_COMPONENT(Home)
  };
  auto* home = hud->AddComponent<Home>();
  Button* b = MakeButton(scene_, "homeButton", hud, {1120, 20, 140, 56}, "Home");
  b->AddListener("OnHomeButton", "", home, [](Home& h) { h.GetWorld().LoadSceneAsync(game::kSceneMainMenu); });
}

}  // namespace ct::content
