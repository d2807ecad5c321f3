// The camera in the game's real scenes: on the main camera of both mission scenes and the
// arena, leading to the player, and in the dump.
#include <gtest/gtest.h>

#include "game/camera/CameraControl.h"
#include "game/common/Common.h"
#include "tests/support/TestSession.h"

namespace ct::game {
namespace {

using ct::testing::TempDir;
using ct::testing::TestSession;

TEST(CameraScenes, EveryPlayerSceneHasTheCameraAndTheDumpShowsIt) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  for (const char* scene : {kSceneAztec, kSceneItaly, kSceneSurvival}) {
    SCOPED_TRACE(scene);
    auto load = w.LoadSceneAsync(scene);
    ASSERT_TRUE(load);
    for (int i = 0; i < 10 && !load->IsDone(); ++i) s->Frames(1);
    ASSERT_EQ(w.ActiveSceneName(), scene);
    s->Frames(5);
    CameraControl* cam = FindCameraControl(w);
    ASSERT_NE(cam, nullptr);
    GameObject* body = w.FindWithTag(kTagPlayer);
    EXPECT_EQ(cam->playerObj.Get(), body);
    ASSERT_NE(cam->weaponObj.Get(), nullptr);
    // Only the arena, where a player may run far, recentres the world.
    EXPECT_EQ(body->GetComponent<kit::WorldRecenter>() != nullptr, std::string(scene) == kSceneSurvival);

    const nlohmann::json d = s.Dump();
    ASSERT_TRUE(d.contains("camera"));
    EXPECT_EQ(d["camera"]["mode"], "first");
    EXPECT_EQ(d["camera"]["zoomDistance"], 0);
    EXPECT_EQ(d["camera"]["position"].size(), 3u);
    EXPECT_EQ(d["camera"]["tilt"].size(), 3u);
    EXPECT_TRUE(d["camera"].contains("landValue"));
    const Vec3 eye = body->transform.Position() + Vec3(0, body->GetComponent<kit::MovementController>()->viewOffset, 0);
    EXPECT_LT(Distance(Vec3(d["camera"]["position"][0], d["camera"]["position"][1], d["camera"]["position"][2]), eye), 0.3f);
  }
  // In play, the camera button turns the view; the dump follows.
  Input::Of(w).HoldButtonFor(kit::kButtonCamera, 0.05f);
  s->Frames(30);
  ASSERT_GT(w.GetTime().timeScale, 0);
  const nlohmann::json d = s.Dump();
  EXPECT_EQ(d["camera"]["mode"], "third");
  EXPECT_EQ(d["camera"]["zoomDistance"], 5);
}

}  // namespace
}  // namespace ct::game
