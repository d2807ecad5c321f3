// The scene props in a small world of their own: the HUD's weapon picture, the spinning
// display model and the camera-facing marker; and where the real scenes carry them.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/ui/UI.h"
#include "game/missions/SceneProps.h"
#include "game/missions/tests/MissionTestKit.h"
#include "kit/PlayerRig.h"

using namespace ct;

namespace {

// The signed turn about world up from +Z to the object's forward, degrees.
float Heading(const GameObject& g) {
  Vec3 f = g.transform.Forward();
  return std::atan2(f.x, f.z) * kRad2Deg;
}

}  // namespace

TEST(Wepon_rotation, TurnsAFixedAmountPerFrameWhateverTheFrameRate) {
  struct Case {
    float fps;
    int speed;
    float after60Frames;  // degrees, wrapped to -180..180
  } const cases[] = {{60, 2, 120}, {30, 2, 120}, {144, 2, 120}, {60, -1, -60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fps << " fps, speed " << c.speed);
    WorldOptions o;
    o.fixedStep = 1 / c.fps;
    World world(o);
    GameObject* model = nullptr;
    world.RegisterScene("Shop", [&](Scene& s) {
      model = s.CreateObject("model");
      model->AddComponentWith<game::Wepon_rotation>([&](game::Wepon_rotation& r) { r.speed = c.speed; });
    });
    ASSERT_TRUE(world.OpenScene("Shop"));
    for (int i = 0; i < 60; ++i) world.Step();
    EXPECT_NEAR(Heading(*model), c.after60Frames, 0.05f);
  }
}

TEST(SpriteChanger, ShowsTheSlotsPictureAndKeepsTheLastOneForASlotWithout) {
  World world;
  kit::PlayerRig rig;
  Image* image = nullptr;
  world.RegisterScene("Hud", [&](Scene& s) {
    rig = kit::BuildPlayer(s, {});
    GameObject* hud = s.CreateObject("weaponImage");
    image = hud->AddComponent<Image>();
    image->sprite = "blank";
    hud->AddComponentWith<game::SpriteChanger>([&](game::SpriteChanger& sc) {
      sc.inventory = rig.inventory;
      sc.weaponImages = {"knife", "", "pistol"};  // slot 1 without a picture, none past slot 2
    });
  });
  ASSERT_TRUE(world.OpenScene("Hud"));
  kit::WeaponInventory* inv = rig.inventory;
  struct Step {
    int slot;
    const char* shown;
  } const steps[] = {{2, "pistol"}, {0, "knife"}, {1, "knife"}, {7, "knife"}, {2, "pistol"}, {-1, "pistol"}};
  for (const Step& st : steps) {
    inv->currentWeapon = st.slot;  // the slot in hand, as the switch leaves it
    world.Step();
    EXPECT_EQ(image->sprite, st.shown) << "slot " << st.slot;
  }
}

TEST(Billboard, FacesTheMainCameraOnlyWhileAPlayerIsInTheScene) {
  World world;
  GameObject* marker = nullptr;
  GameObject* camera = nullptr;
  GameObject* player = nullptr;
  world.RegisterScene("Field", [&](Scene& s) {
    camera = s.CreateObject("Main Camera");
    camera->tag = "MainCamera";
    camera->transform.localPosition = {10, 0, 0};
    player = s.CreateObject("playerObj");
    player->tag = game::kTagPlayer;
    marker = s.CreateObject("marker");
    marker->AddComponent<game::Billboard>();
  });
  ASSERT_TRUE(world.OpenScene("Field"));
  world.Step();
  EXPECT_NEAR(Heading(*marker), 90, 0.01f);  // towards +X
  camera->transform.localPosition = {0, 0, -10};
  world.Step();
  EXPECT_NEAR(std::fabs(Heading(*marker)), 180, 0.01f);
  // Without a player it stays as it is.
  player->tag = "Untagged";
  camera->transform.localPosition = {-10, 0, 0};
  world.Step();
  EXPECT_NEAR(std::fabs(Heading(*marker)), 180, 0.01f);
}

// The real scenes carry the props: the HUD picture, the markers over objectives, the goal's
// trigger, the bomb's emitter and the terrorist side's empty manager.
TEST(SceneProps, TheMissionScenesCarryThem) {
  for (bool aztec : {true, false}) {
    SCOPED_TRACE(aztec ? "Aztec" : "Italy");
    ct::testing::MissionGame g({.aztec = aztec});
    g.Open();
    g.DisarmEnemies();
    g.Run(1);  // the first level's weapon is in hand
    World& w = g.W();
    auto* changer = w.FindFirst<game::SpriteChanger>();
    ASSERT_NE(changer, nullptr);
    EXPECT_EQ(changer->image->sprite, changer->weaponImages.at(g.M().weaponInventory->currentWeapon));
    EXPECT_FALSE(w.FindAll<game::Billboard>().empty());
    EXPECT_EQ(w.FindFirst<game::ParticleEmitter>() != nullptr, aztec);
    EXPECT_EQ(w.FindFirst<game::CT_ItalyVictroyTrigger>(true) != nullptr, !aztec);
    EXPECT_EQ(w.FindFirst<game::T_ItalyManager>() != nullptr, !aztec);
  }
}

TEST(SceneProps, TheShopsWeaponModelTurns) {
  ct::testing::MissionGame g;  // in the main menu
  g.Press("OnWeaponsButton");
  GameObject* model = g.W().ActiveScene()->FindObject("Weapons0");
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->GetComponent<game::Wepon_rotation>(), nullptr);
  const float before = Heading(*model);
  g.Frames(30);
  EXPECT_GT(std::fabs(Heading(*model) - before), 10);
}
