/*
 * Checks NPC shooting, the NPC's hit parts, and the player's look ray and use button in a headless
 * world. Each test puts its scene builder in `extra` and then calls Open, which runs it, so the
 * NPC handles are filled only after Open. The world is then stepped by hand, and the results are
 * read from hit points, shot counts and ray hits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/tests/KitTestSupport.h"

namespace ct::kit::testing {
namespace {

TEST(KitNpcAttack, FiresAtThePlayerOnlyWhileTheRulesAllow) {
  Harness h;
  NpcKit npc;
  h.extra = [&](Scene& s) { npc = Harness::Npc(s, "SoldierBadNPCColliders(Clone)", {0, 0, 10}); };
  h.Open();
  h.Run(0.2f);
  // With no spread the shot goes exactly where it is aimed, so the damage checks below do not
  // depend on chance.
  npc.attack->spread = 0;
  PlayerHealth& player = *h.rig.health;

  // No hook: only the player's hit points count.
  EXPECT_TRUE(npc.attack->Fire());
  EXPECT_FLOAT_EQ(player.hitPoints, 100 - npc.attack->damage);

  bool missionRunning = true;
  KitHooks::Of(h.world).enemiesMayFire = [&] { return missionRunning; };
  struct Case {
    bool running;
    float hitPoints;
    bool fires;
  };
  // The last two cases fix the limit: at 1 hit point the player can still be shot at, at 0.99 no
  // longer. A shot that costs more than what is left must leave 0, hence the max below.
  for (Case c : {Case{true, 50, true}, Case{false, 50, false}, Case{true, 1, true}, Case{true, 0.99f, false}}) {
    missionRunning = c.running;
    player.hitPoints = c.hitPoints;
    const int before = npc.attack->shotsFired;
    EXPECT_EQ(npc.attack->Fire(), c.fires) << c.running << " " << c.hitPoints;
    EXPECT_EQ(npc.attack->shotsFired - before, c.fires ? 1 : 0);
    const float expected = c.fires ? std::max(0.0f, c.hitPoints - npc.attack->damage) : c.hitPoints;
    EXPECT_FLOAT_EQ(player.hitPoints, expected);
  }

  // A dead NPC holds its fire.
  missionRunning = true;
  // Full hit points and a running mission leave the NPC's own death as the one reason to hold
  // fire.
  player.hitPoints = 100;
  npc.damage->ApplyDamage(200, {});
  EXPECT_FALSE(npc.attack->Fire());
  EXPECT_EQ(player.hitPoints, 100);
}

TEST(KitNpcAttack, CoverStopsTheShotAndTheLeanColliderTakesIt) {
  Harness h;
  NpcKit npc;
  h.extra = [&](Scene& s) {
    npc = Harness::Npc(s, "shooter", {0, 0, 10});
    // The top edge is at 0.75 + 0.75 = 1.5 and the sides reach x = 2 either way, wider than the
    // lean, so the peeking shot has to pass over the cover, not round it.
    Harness::Box(s, "Cover", {0, 0.75f, 6}, {4, 1.5f, 0.5f});  // hides the body, not a peek
  };
  h.Open();
  h.Run(0.2f);
  npc.attack->spread = 0;
  // Fire reports that a shot was made, not that it struck the player, so it returns true here too.
  EXPECT_TRUE(npc.attack->Fire());  // at the body: the cover takes it
  EXPECT_EQ(h.rig.health->hitPoints, 100);

  // Peeking: aimed at the lean object, the shot finds the lean collider (layer 20).
  h.In().SetButtonHeld("LeanRight", true);
  h.Run(1);
  npc.attack->aimTarget = h.rig.leanObj;
  npc.attack->aimHeight = 0;
  EXPECT_TRUE(npc.attack->Fire());
  EXPECT_FLOAT_EQ(h.rig.health->hitPoints, 100 - npc.attack->damage);
}

TEST(KitNpcParts, HitboxesWaypointsAndThePlayerReadOut) {
  Harness h;
  NpcKit npc;
  WaypointGroup* route = nullptr;
  h.extra = [&](Scene& s) {
    npc = Harness::Npc(s, "npc", {5, 0, 5});
    route = BuildWaypointGroup(s, "route1", {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}});
  };
  h.Open();
  h.Frames(1);
  ASSERT_EQ(npc.hitboxes.size(), 2u);
  const HitBox& body = *npc.hitboxes[0];
  const HitBox& head = *npc.hitboxes[1];
  EXPECT_FALSE(body.IsHead());
  EXPECT_TRUE(head.IsHead());
  EXPECT_GT(head.slowMoKillChance, 0);
  EXPECT_EQ(head.Owner(), npc.damage);
  for (const HitBox* part : npc.hitboxes) EXPECT_EQ(part->GetGameObject().layer, kLayerNpc);
  // The parts cover the figure from the feet to the top of the head.
  RaycastHit hit;
  // The rays run along +Z into the NPC at z = 5 and see its layer alone. Heights 0.2 and 1.0 must
  // meet the body, 1.6 the head.
  for (float y : {0.2f, 1.0f, 1.6f}) {
    ASSERT_TRUE(h.Physics().Raycast({5, y, 0}, {0, 0, 1}, 10, LayerMask({kLayerNpc}), &hit)) << y;
    EXPECT_EQ(hit.gameObject->GetComponent<HitBox>()->IsHead(), y > 1.5f) << y;
  }
  EXPECT_FALSE(h.Physics().Raycast({5, 1.9f, 0}, {0, 0, 1}, 10, LayerMask({kLayerNpc}), &hit));

  ASSERT_EQ(route->wayPoints.size(), 3u);
  EXPECT_EQ(route->wayPoints[1]->name, "wayPoints1");
  EXPECT_EQ(route->wayPoints[2]->transform.Position(), Vec3(3, 0, 3));

  std::optional<PlayerStatus> status = ReadPlayerStatus(h.world);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->hitPoints, 100);
  EXPECT_EQ(status->grenades, 3);
  EXPECT_EQ(status->currentWeapon, 2);
  EXPECT_EQ(h.world.FindWithTag("Player"), h.rig.body);
  EXPECT_EQ(h.rig.body->layer, kLayerPlayer);
  EXPECT_EQ(h.rig.view->playerObj.Get(), h.rig.body);
  EXPECT_EQ(h.rig.lookPivot->GetComponent<MouseLook>(), h.rig.mouseLook);
  EXPECT_EQ(h.rig.mainCamera->transform.Parent(), h.rig.lookPivot);
}

TEST(KitPlayer, LookRayAndUseReachTheGame) {
  Harness h;
  h.extra = [](Scene& s) {
    // Centred at eye height, 1 + 0.85, so a level look meets it; its near face is at 8 - 0.5 =
    // 7.5, the distance expected below.
    GameObject* bomb = Harness::Box(s, "Bomb", {0, 1.85f, 8}, {1, 1, 1});
    bomb->tag = "Bomb";
  };
  std::vector<std::string> looked;
  int uses = 0;
  const RaycastHit* lastUse = nullptr;
  KitHooks& hooks = KitHooks::Of(h.world);
  hooks.lookRayHit = [&](PlayerComponent&, const RaycastHit& hit) { looked.push_back(hit.gameObject->tag.Get()); };
  hooks.usePressed = [&](PlayerComponent&, const RaycastHit* hit) {
    ++uses;
    lastUse = hit;
  };
  h.Open();
  h.Run(0.2f);
  ASSERT_FALSE(looked.empty());
  EXPECT_EQ(looked.back(), "Bomb");
  EXPECT_NEAR(h.rig.player->lookHit.distance, 7.5f, 0.05f);
  h.Press("Use");
  EXPECT_EQ(uses, 1);
  EXPECT_NE(lastUse, nullptr);

  // Turned away, under the 100-unit range nothing is there: no call, and use passes null.
  h.rig.mouseLook->yaw = 180;
  // Positive pitch looks up, so the ray also misses the floor.
  h.rig.mouseLook->pitch = 30;
  h.Frames(2);
  const size_t calls = looked.size();
  h.Frames(3);
  EXPECT_EQ(looked.size(), calls);
  EXPECT_FALSE(h.rig.player->lookHitValid);
  h.Press("Use");
  EXPECT_EQ(uses, 2);
  EXPECT_EQ(lastUse, nullptr);
}

}  // namespace
}  // namespace ct::kit::testing
