// The weapon in hand is the one equipped: its model is the equipped weapon's (a pistol for
// the pistols, a long gun for the rifles), and a switch changes it.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/gfx/Gfx.h"
#include "engine/input/Input.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "game/shell/SaveManager.h"
#include "kit/PlayerRig.h"
#include "tests/support/TestSession.h"

using namespace ct;
using ct::testing::TempDir;
using ct::testing::TestSession;

namespace {

struct InHand {
  int weapons = 0;          // weapon objects active under the player's weapon object
  std::string weaponName;   // of the active one
  std::string model;        // its model's name
  float length = 0;         // front to back of the model's parts, metres
  int parts = 0;            // parts drawn in the view pass
};

// What is in the player's hand, read from the scene as the renderer sees it.
InHand ReadInHand(World& w) {
  InHand h;
  auto* inventory = w.FindFirst<kit::WeaponInventory>();
  if (!inventory) return h;
  for (const auto& ref : inventory->weaponOrder) {
    const kit::Weapon* weapon = ref.Get();
    if (!weapon || !weapon->GetGameObject().ActiveInHierarchy()) continue;
    ++h.weapons;
    h.weaponName = weapon->weaponName;
    float lo = 1e9f, hi = -1e9f;
    const Transform& t = weapon->GetGameObject().transform;
    for (size_t m = 0; m < t.ChildCount(); ++m) {
      const GameObject* model = t.Child(m);
      h.model = model->name;
      for (size_t k = 0; k < model->transform.ChildCount(); ++k) {
        const GameObject* part = model->transform.Child(k);
        const Look* look = part->GetComponent<Look>();
        if (!look || !look->inView || !part->ActiveInHierarchy()) continue;
        ++h.parts;
        const float z = part->transform.localPosition->z;
        lo = std::min(lo, z - look->size.z * 0.5f);
        hi = std::max(hi, z + look->size.z * 0.5f);
      }
    }
    if (hi > lo) h.length = hi - lo;
  }
  return h;
}

void OpenAztec(TestSession& s, int level) {
  game::MapManager::mission_number_aztec = level;
  auto load = s.GetWorld().LoadSceneAsync(game::kSceneAztec);
  ASSERT_TRUE(load);
  for (int i = 0; i < 10 && !load->IsDone(); ++i) s->Frames(1);
  ASSERT_EQ(s.GetWorld().ActiveSceneName(), game::kSceneAztec);
  s->RunSeconds(1);  // the first frame's switch to the chosen weapon has finished
}

}  // namespace

TEST(HandWeapon, TheModelInHandIsTheEquippedShopWeapon) {
  struct Case {
    int shopWeapon;
    const char* name;
    const char* model;
    float minLength, maxLength;
  };
  const Case cases[] = {
      {0, "Service Pistol", "pistolModel", 0.1f, 0.3f},  {1, "Compact SMG", "smgModel", 0.35f, 0.6f},
      {2, "Pump Shotgun", "shotgunModel", 0.8f, 1.1f},   {3, "Assault Rifle", "rifleModel", 0.65f, 0.95f},
      {4, "Sniper Rifle", "sniperModel", 0.9f, 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    game::SaveManager* saves = game::SaveManager::Instance.Live();
    ASSERT_NE(saves, nullptr);
    saves->state.weaponOwned = 0b11111;
    saves->state.currentWeapon = c.shopWeapon;
    ASSERT_TRUE(saves->Save());
    OpenAztec(s, 2);  // past level 1, which lends a better gun
    InHand h = ReadInHand(s.GetWorld());
    EXPECT_EQ(h.weapons, 1);
    EXPECT_EQ(h.weaponName, c.name);
    EXPECT_EQ(h.model, c.model);
    EXPECT_GE(h.length, c.minLength);
    EXPECT_LE(h.length, c.maxLength);
    EXPECT_GE(h.parts, 3);
  }
}

TEST(HandWeapon, ASwitchChangesTheModelAndLevelOneShowsTheLentGun) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  OpenAztec(s, 1);
  World& w = s.GetWorld();
  auto* inventory = w.FindFirst<kit::WeaponInventory>();
  ASSERT_NE(inventory, nullptr);
  // Level 1 lends the gun three slots past the shop's Service Pistol: the hand shows that one.
  ASSERT_EQ(inventory->currentWeapon, 5);
  EXPECT_EQ(ReadInHand(w).model, "rifleModel");
  EXPECT_EQ(ReadInHand(w).weaponName, "Assault Rifle");

  // Keys pick slots; each switch puts the new model in hand and nothing else.
  const struct {
    Key key;
    const char* weapon;
    const char* model;
  } switches[] = {{Key::Alpha2, "Service Pistol", "pistolModel"}, {Key::Alpha0, "Knife", "knifeModel"},
                  {Key::Alpha4, "Pump Shotgun", "shotgunModel"},  {Key::Alpha8, "Light Machine Gun", "machineGunModel"},
                  {Key::Alpha7, "Silenced Carbine", "carbineModel"}, {Key::Alpha6, "Sniper Rifle", "sniperModel"}};
  for (const auto& sw : switches) {
    SCOPED_TRACE(sw.weapon);
    Input::Of(w).PressKeyForOneFrame(sw.key);
    s->RunSeconds(1);
    InHand h = ReadInHand(w);
    EXPECT_EQ(h.weapons, 1);
    EXPECT_EQ(h.weaponName, sw.weapon);
    EXPECT_EQ(h.model, sw.model);
  }
}
