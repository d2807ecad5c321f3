#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/tests/KitTestSupport.h"

namespace ct::kit::testing {
namespace {

constexpr const char* kSoldier = "SoldierBadNPCColliders(Clone)";

// Starts a routine owned by something other than the inventory, as the mission manager does.
struct Starter : Component {
  CT_COMPONENT(Starter)
};

struct ShootingTest : ::testing::Test {
  Harness h;
  NpcKit npc;
  std::vector<std::string> messages;
  std::vector<int> rewards;

  void SetUp() override {
    KitHooks& hooks = KitHooks::Of(h.world);
    hooks.showStatusText = [this](std::string_view t) { messages.emplace_back(t); };
    hooks.reportKill = [this](DamageComponent&, int reward) { rewards.push_back(reward); };
    h.extra = [this](Scene& s) { npc = Harness::Npc(s, kSoldier, {0, 0, 10}); };
    h.Open();
    h.Run(0.3f);
    // With no spread a shot goes where the view points, so a test can choose the part it hits.
    for (Weapon* w : h.rig.weapons) w->spread = 0;
  }
  GameObject* Part(const char* name) { return npc.damage->GetGameObject().transform.Find(name); }
  // Takes four frames: two to aim, since the camera trails the body, then one with the button down
  // and one with it up. The release lets the next call count as a new press for a semi-automatic
  // weapon.
  void ShootAt(Vec3 point) {
    h.AimAt(point);
    h.Press("Fire");
  }
};

TEST_F(ShootingTest, HeadAndBodyHitsDamageByPartAndSendTheirMessage) {
  struct Case {
    const char* part;
    std::string message;
    float damage;
  };
  // The service pistol (slot 2) does 24; the head counts four times.
  for (Case c : {Case{"Head", "Head Shot", 96}, Case{"Body", "Body Shot", 24}}) {
    messages.clear();
    // Refilled for each case, so the head shot leaves 100 - 96 = 4 and the body shot starts from
    // 100 again. Both leave the NPC alive, which is why no reward is expected at the end.
    npc.damage->hitPoints = 100;
    ShootAt(Part(c.part)->transform.Position());
    EXPECT_FLOAT_EQ(npc.damage->hitPoints, 100 - c.damage) << c.part;
    ASSERT_EQ(messages.size(), 1u) << c.part;
    EXPECT_EQ(messages[0], c.message);
    h.Run(1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "");  // cleared 0.75 s after the hit
    ASSERT_FALSE(npc.damage->dead);
  }
  EXPECT_TRUE(rewards.empty());
  EXPECT_EQ(h.rig.player->lookObj.Get(), Part("Body"));  // the look ray rests on what was shot
}

TEST_F(ShootingTest, ANewHitReplacesTheMessageAndRestartsItsClearing) {
  const Vec3 body = Part("Body")->transform.Position();
  ShootAt(body);
  h.Run(0.5f);
  ShootAt(body);
  // If the second hit did not restart the 0.75 s timer, the first one's clearing would already
  // have added an empty message here.
  h.Run(0.5f);  // 1.0 s after the first hit, 0.5 s after the second
  EXPECT_EQ(messages, (std::vector<std::string>{"Body Shot", "Body Shot"}));
  // Now 0.9 s after the second hit, so its clearing has run. A single empty entry shows that the
  // first timer was dropped and not merely delayed.
  h.Run(0.4f);
  EXPECT_EQ(messages, (std::vector<std::string>{"Body Shot", "Body Shot", ""}));
}

TEST_F(ShootingTest, AKillIsReportedOnceAndTheBodyIsRemoved) {
  const Vec3 head = Part("Head")->transform.Position();
  ShootAt(head);
  h.Run(0.3f);
  // The first head shot left 100 - 96 = 4, so this one takes the NPC below 1, the limit for being
  // dead.
  ShootAt(head);
  EXPECT_TRUE(npc.damage->dead);
  EXPECT_LT(npc.damage->hitPoints, 1);
  EXPECT_EQ(rewards, (std::vector<int>{50}));
  // The dead take no more hits; the body stays a moment, then goes.
  Ref<GameObject> body = &npc.damage->GetGameObject();
  npc.damage->ApplyDamage(50, {});
  EXPECT_EQ(rewards.size(), 1u);
  h.Run(0.5f);
  EXPECT_FALSE(body);
}

TEST_F(ShootingTest, AHeadKillMaySlowTimeBrieflyButNeverUndoesAPause) {
  GameObject* head = Part("Head");
  // A chance of 1 makes the slow motion certain, and 50 hit points let a single head shot of 96
  // kill.
  head->GetComponent<HitBox>()->slowMoKillChance = 1;
  npc.damage->hitPoints = 50;
  ShootAt(head->transform.Position());
  ASSERT_TRUE(npc.damage->dead);
  EXPECT_FLOAT_EQ(h.world.GetTime().timeScale, h.rig.inventory->slowMoTimeScale);
  h.Run(1.1f);  // real seconds: the fixed step is unscaled
  EXPECT_FLOAT_EQ(h.world.GetTime().timeScale, 1);

  // Paused during the slow motion: the pause stays.
  h.rig.inventory->TriggerSlowMotion();
  // Another time scale set during the slow motion stands for a pause. When the slow motion runs
  // out it must leave that value alone instead of going back to 1.
  h.world.SetTimeScale(0.01f);
  h.Run(1.5f);
  EXPECT_FLOAT_EQ(h.world.GetTime().timeScale, 0.01f);
  // Already paused: no slow motion starts.
  h.rig.inventory->TriggerSlowMotion();
  EXPECT_FLOAT_EQ(h.world.GetTime().timeScale, 0.01f);
}

TEST(KitDamage, KillReportNameFriendlyFireAndMissingHooks) {
  Harness h;
  NpcKit soldier, civilian;
  h.extra = [&](Scene& s) {
    soldier = Harness::Npc(s, kSoldier, {3, 0, 10});
    civilian = Harness::Npc(s, "MaleCivilian02", {-3, 0, 10});
  };
  h.Open();
  h.Frames(2);
  // No hooks at all: kills still work.
  civilian.damage->ApplyDamage(150, {});
  EXPECT_TRUE(civilian.damage->dead);
  EXPECT_FALSE(civilian.damage->killReported);  // not a soldier: never reported

  int reports = 0;
  bool refuse = true;
  std::vector<float> seen;
  KitHooks& hooks = KitHooks::Of(h.world);
  // Adds up the rewards, so the 50 expected at the end means exactly one reported kill; a second
  // report would make it 100.
  hooks.reportKill = [&](DamageComponent&, int reward) { reports += reward; };
  hooks.npcHurt = [&](DamageComponent&, const DamageEvent& e) {
    seen.push_back(e.amount);
    // False from this hook cancels the damage, so the first 80 leaves the soldier at 100 and the
    // second takes him to 20.
    return !refuse;
  };
  DamageEvent e;
  e.amount = 80;
  soldier.damage->ApplyDamage(80, e);
  EXPECT_EQ(soldier.damage->hitPoints, 100);  // refused: friendly fire
  refuse = false;
  soldier.damage->ApplyDamage(80, e);
  soldier.damage->ApplyDamage(std::nanf(""), e);  // ignored
  soldier.damage->ApplyDamage(-5, e);             // ignored
  EXPECT_EQ(soldier.damage->hitPoints, 20);
  soldier.damage->ApplyDamage(19.5f, e);  // 0.5 left: below 1 is dead
  EXPECT_TRUE(soldier.damage->dead);
  soldier.damage->ApplyDamage(10, e);
  EXPECT_EQ(reports, 50);
  // The hook gets the event's own amount, so the fatal 19.5 also shows up as 80. The three entries
  // are the refused hit, the accepted one and the fatal one; the NaN, the negative amount and the
  // hit on the dead soldier never reach the hook.
  EXPECT_EQ(seen, (std::vector<float>{80, 80, 80}));
}

TEST(KitWeapons, FireRateLimitsAutomaticFireAndSemiAutoFiresOncePerPress) {
  Harness h;
  h.Open();
  h.Run(0.2f);
  WeaponInventory& inv = *h.rig.inventory;
  inv.GiveAllWeaponsAndAmmo();
  inv.StartRoutine(inv.SelectWeapon(5, false, false));  // assault rifle, 0.1 s between shots
  h.Run(1);
  ASSERT_EQ(inv.currentWeapon, 5);
  ASSERT_FALSE(inv.switching);
  Weapon& rifle = *h.rig.weapons[5];
  h.In().SetButtonHeld("Fire", true);
  h.Run(1);
  h.In().SetButtonHeld("Fire", false);
  // At 0.1 s, or six frames, between shots, 60 frames give shots on frames 0, 6 and so on up to
  // 54: ten. The upper limit leaves room for one more at the edge.
  EXPECT_GE(rifle.shotsFired, 10);
  EXPECT_LE(rifle.shotsFired, 11);
  EXPECT_EQ(rifle.bulletsLeft, rifle.bulletsPerClip - rifle.shotsFired);
  EXPECT_NEAR(rifle.shootStartTime, h.world.GetTime().time, 0.1 + 1e-3);
  EXPECT_LT(h.rig.mouseLook->recoilY, 10);  // recoil kicked and is recovering
  EXPECT_GT(h.rig.mouseLook->recoilY, 0);

  inv.StartRoutine(inv.SelectWeapon(2, false, false));  // service pistol: semi-automatic
  h.Run(1);
  Weapon& pistol = *h.rig.weapons[2];
  h.In().SetButtonHeld("Fire", true);
  h.Run(1);
  h.In().SetButtonHeld("Fire", false);
  EXPECT_EQ(pistol.shotsFired, 1);
  EXPECT_FALSE(pistol.silentShots);
  EXPECT_TRUE(h.rig.weapons[0]->silentShots);  // the knife is silent
}

TEST(KitWeapons, EmptyClipReloadsFromTheReserve) {
  Harness h;
  h.Open();
  h.Run(0.2f);
  Weapon& pistol = *h.rig.weapons[2];
  pistol.bulletsLeft = 1;
  h.Press("Fire");
  EXPECT_EQ(pistol.bulletsLeft, 0);
  EXPECT_TRUE(pistol.reloading);
  h.Run(0.3f);
  h.Press("Fire");
  EXPECT_EQ(pistol.shotsFired, 1);  // no shot while reloading
  h.Run(pistol.reloadTime);
  EXPECT_FALSE(pistol.reloading);
  EXPECT_EQ(pistol.bulletsLeft, pistol.bulletsPerClip);
  EXPECT_EQ(pistol.ammo, pistol.maxAmmo - pistol.bulletsPerClip);

  // A reload cut short (the weapon put away) leaves the magazine empty; the next pull of the
  // trigger reloads it rather than doing nothing until the reload key.
  pistol.bulletsLeft = 1;
  h.Press("Fire");
  ASSERT_TRUE(pistol.reloading);
  pistol.GetGameObject().SetActive(false);
  pistol.GetGameObject().SetActive(true);
  EXPECT_FALSE(pistol.reloading);
  h.Run(pistol.reloadTime + 0.2f);
  EXPECT_EQ(pistol.bulletsLeft, 0) << "the cut reload gave nothing";
  const int shots = pistol.shotsFired;
  h.Press("Fire");
  EXPECT_EQ(pistol.shotsFired, shots);
  EXPECT_TRUE(pistol.reloading);
  h.Run(pistol.reloadTime + 0.1f);
  EXPECT_EQ(pistol.bulletsLeft, pistol.bulletsPerClip);
}

TEST(KitInventory, OwnedShopWeaponsOpenTheirSlotsAndTheChosenOneIsDrawnFirst) {
  struct Case {
    int owned, current;
    std::vector<int> slots;
    int first;
  };
  // Bit n of owned stands for shop weapon n, which opens slot n + 2; slots 0 to 2 are open
  // whatever the bits say. So 0b1010 opens 3 and 5, and choosing weapon 3 draws slot 5. A choice
  // that is not owned or out of range falls back to slot 2. With -1 all bits are set, yet only
  // weapons 0 to 4 count, so slots 7 to 9 stay shut.
  const Case cases[] = {
      {0, 0, {0, 1, 2}, 2},                     // shop weapon 0 is free
      {0b1010, 3, {0, 1, 2, 3, 5}, 5},          // weapons 1 and 3
      {0b0010, 4, {0, 1, 2, 3}, 2},             // chosen weapon not owned: weapon 0
      {-1, 9, {0, 1, 2, 3, 4, 5, 6}, 2},        // stray bits give no extra slots; bad choice
      {0b10000, 4, {0, 1, 2, 6}, 6},
      {0b10000, -3, {0, 1, 2, 6}, 2},
  };
  for (const Case& c : cases) {
    Harness h;
    // Set before Open, so the record is there when the inventory starts up.
    KitHooks::Of(h.world).weaponRecord = [&]() -> std::optional<WeaponRecord> {
      return WeaponRecord{c.owned, c.current};
    };
    h.Open();
    h.Frames(1);
    const WeaponInventory& inv = *h.rig.inventory;
    std::vector<int> slots;
    for (int s = 0; s < 10; ++s)
      if (inv.IsSlotAvailable(s)) slots.push_back(s);
    EXPECT_EQ(slots, c.slots) << c.owned << "/" << c.current;
    EXPECT_EQ(inv.firstWeapon, c.first);
    EXPECT_EQ(inv.currentWeapon, c.first);
    for (int s = 0; s < 10; ++s)
      EXPECT_EQ(h.rig.weapons[s]->GetGameObject().ActiveSelf(), s == c.first) << s;
    for (int s : c.slots) {
      const Weapon& w = *h.rig.weapons[s];
      EXPECT_EQ(w.bulletsLeft, w.bulletsPerClip);
      EXPECT_EQ(w.ammo, w.maxAmmo);
    }
  }
}

TEST(KitInventory, SelectSlotPutsAwayThenRaisesAndOnlyThenFires) {
  Harness h;
  Starter* manager = nullptr;
  h.extra = [&](Scene& s) { manager = s.CreateObject("manager")->AddComponent<Starter>(); };
  h.Open();
  h.Run(0.2f);
  WeaponInventory& inv = *h.rig.inventory;
  Weapon& pistol = *h.rig.weapons[2];
  Weapon& rifle = *h.rig.weapons[5];

  // Not owned yet: nothing happens.
  manager->StartRoutine(inv.SelectWeapon(5, false, false));
  EXPECT_FALSE(inv.switching);
  EXPECT_EQ(inv.currentWeapon, 2);

  inv.GiveAllWeaponsAndAmmo();
  for (int s = 0; s < 10; ++s) EXPECT_TRUE(inv.IsSlotAvailable(s));
  const double start = h.world.GetTime().time;
  manager->StartRoutine(inv.SelectWeapon(5, false, false));
  // True before any frame is stepped: starting the routine runs its first part at once.
  EXPECT_TRUE(inv.switching);
  // Held through the whole switch, so a shot allowed too early would show in the counts.
  h.In().SetButtonHeld("Fire", true);
  auto since = [&] { return h.world.GetTime().time - start; };
  // The margin of 0.02 s is longer than a frame of 1/60 s, so the last step in the loop still ends
  // before the switch point and the checks stay valid.
  while (since() < inv.switchTime - 0.02) {
    h.Frames(1);
    EXPECT_TRUE(pistol.GetGameObject().ActiveSelf());
    EXPECT_EQ(inv.currentWeapon, 2);
  }
  h.Run(0.05f);  // put away: the rifle comes up
  EXPECT_FALSE(pistol.GetGameObject().ActiveSelf());
  EXPECT_TRUE(rifle.GetGameObject().ActiveSelf());
  EXPECT_EQ(inv.currentWeapon, 5);
  EXPECT_TRUE(inv.switching);
  while (since() < inv.switchTime + rifle.readyTime - 0.02) {
    h.Frames(1);
    EXPECT_EQ(rifle.shotsFired, 0);
  }
  h.Run(0.1f);
  EXPECT_FALSE(inv.switching);
  // The button has been down since before the rifle came up; an automatic weapon needs no new
  // press.
  EXPECT_GT(rifle.shotsFired, 0);
  EXPECT_EQ(pistol.shotsFired, 0);
  h.In().SetButtonHeld("Fire", false);

  // A newer switch wins over one still running; the level-one pick (shop weapon + 5) exists.
  manager->StartRoutine(inv.SelectWeapon(3, false, false));
  h.Frames(2);
  // Slot 9 is shop weapon 4 + 5. The switch to slot 3 is only two frames old here and must not
  // finish later and take over.
  manager->StartRoutine(inv.SelectWeapon(9, false, false));
  h.Run(1);
  EXPECT_EQ(inv.currentWeapon, 9);
  EXPECT_FALSE(inv.switching);
  for (int s = 0; s < 10; ++s) EXPECT_EQ(h.rig.weapons[s]->GetGameObject().ActiveSelf(), s == 9) << s;

  // A switch whose owner goes away mid-way does not lock the weapons.
  manager->StartRoutine(inv.SelectWeapon(4, false, false));
  manager->GetGameObject().Destroy();
  h.Run(1.5f);
  EXPECT_FALSE(inv.switching);
  // Whichever weapon ends up current must be visible; the test does not fix which slot that is.
  EXPECT_TRUE(inv.CurrentWeapon()->GetGameObject().ActiveSelf());

  // Number keys select too.
  h.In().PressKeyForOneFrame(Key::Alpha1);
  h.Run(1);
  EXPECT_EQ(inv.currentWeapon, 1);
}

TEST(KitGrenades, AThrowSpendsAGrenadeAndTheBlastHurtsOnlyWithinItsRadius) {
  Harness h;
  NpcKit nearNpc, edgeNpc, farNpc;
  // All three stand at x = 20, well aside from the player's throw along +Z, so they are unhurt
  // when the second blast goes off.
  h.extra = [&](Scene& s) {
    nearNpc = Harness::Npc(s, "near", {20, 0, 1});
    edgeNpc = Harness::Npc(s, "edge", {20, 0, 5.6f});
    farNpc = Harness::Npc(s, "far", {20, 0, 9});
  };
  h.Open();
  h.Run(0.2f);
  WeaponInventory& inv = *h.rig.inventory;
  EXPECT_EQ(inv.grenades, 3);
  inv.AddGrenades(5);
  // A negative amount is ignored rather than subtracted: 3 + 5 stays 8.
  inv.AddGrenades(-4);
  EXPECT_EQ(inv.grenades, 8);

  h.Press("Grenade");
  EXPECT_TRUE(inv.offhandThrowActive);
  h.Run(0.6f);
  EXPECT_EQ(inv.grenades, 7);
  GameObject* thrown = h.world.FindObject("Grenade");
  ASSERT_NE(thrown, nullptr);
  EXPECT_GT(thrown->transform.Position().z, 2);  // on its way out
  h.Run(0.5f);
  EXPECT_FALSE(inv.offhandThrowActive);
  EXPECT_FALSE(inv.switching);
  EXPECT_TRUE(inv.CurrentWeapon()->GetGameObject().ActiveSelf());
  // Over 3.6 s since the button press, enough for the throw and the fuse. The name Grenade is then
  // free for the one placed by hand.
  h.Run(2.5f);
  EXPECT_EQ(h.world.FindObject("Grenade"), nullptr);  // gone off

  // A blast placed by hand: radius 6 from (20, 0.1, 0).
  GameObject* g = h.world.ActiveScene()->CreateObject("Grenade");
  g->transform.localPosition = {20, 0.1f, 0};
  g->AddComponentWith<Grenade>([](Grenade& gr) { gr.fuseTime = 0.1f; });
  h.Run(0.3f);
  EXPECT_LT(nearNpc.damage->hitPoints, 1);  // 150 x (1 - 0.7 / 6): dead
  EXPECT_TRUE(nearNpc.damage->dead);
  // 150 x (1 - 5.3 / 6) is 17.5, which leaves about 82.5. The far NPC's nearest part is about 8.7
  // m away, beyond the radius of 6.
  EXPECT_GT(edgeNpc.damage->hitPoints, 80);  // 5.3 m from its nearest part: a little
  EXPECT_LT(edgeNpc.damage->hitPoints, 100);
  EXPECT_EQ(farNpc.damage->hitPoints, 100);
  EXPECT_EQ(h.rig.health->hitPoints, 100);  // the player is 20 m away
  EXPECT_NE(h.world.FindObject("GrenadeExplosion"), nullptr);
}

}  // namespace
}  // namespace ct::kit::testing
