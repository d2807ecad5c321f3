#include "content/MissionRig.h"

#include "content/UiKit.h"
#include "game/common/Common.h"

namespace ct::content {

void MissionRig::AddNpc(GameObject*, const LevelNpc&, GameObject*) {}

void MissionRig::AddCivilian(GameObject*, const LevelCivilian&) {}

void MissionRig::SetBomb(GameObject*, const LevelBomb&) {}

void MissionRig::SetGoal(GameObject*) {}

void MissionRig::Finish(const std::vector<GameObject*>&, const LevelData* chosen, int) {
  scene_.CreateObject(game::kNpcManagerObject);
  GameObject* start = scene_.CreateObject("PlayerStart");
  if (chosen) start->transform.localPosition = chosen->playerStart;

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
