// How hits reach the behaviour: who becomes the target, friendly fire, an NPC's shot at
// another NPC passing the player, where Shoot aims the gun, and a dead NPC stopping at once.
#include "game/npc/tests/NpcTestKit.h"

namespace ct::game::testing {
namespace {

// The tests call `ApplyDamage`, `Fire` or `Shoot` directly on NPCs made in a fresh yard, then read
// the results from the `AI`, the gun and the hit points. `Open` registers the hooks that carry a
// hit to the behaviour, and they run inside `ApplyDamage`, so most checks need no frame in
// between. `Open` also replaces the world, so an NPC pointer from an earlier `Open` must not be
// used after it. Where a test sets a target by hand it stops the NPC's routines first, or a
// decision step could choose another.
class Damage : public NpcYard {
 protected:
  // `byPlayer` is not derived from `attacker`, so each caller has to pass a matching pair.
  kit::DamageEvent From(GameObject* attacker, bool byPlayer) {
    kit::DamageEvent e;
    e.attacker = attacker;
    e.byPlayer = byPlayer;
    return e;
  }
};

TEST_F(Damage, AHitWritesTheAttackBookkeepingAndMakesTheAttackerTheTarget) {
  struct Case {
    const char* what;
    int faction;
    bool byPlayer;
    bool busyWithVisibleTarget;
    bool playerBehind;
    bool expectRetarget;
  } const cases[] = {
      {"enemy shot by the player", 2, true, false, false, true},
      {"ally shot by the player turns on it", 1, true, false, false, true},
      {"busy with a visible target", 2, true, true, false, false},
      {"busy, but shot from behind", 2, true, true, true, true},
      {"enemy shot by an ally NPC", 2, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    // 120 steps at 60 fps take the clock well past zero, so an `attackedTime` left at zero could
    // not pass the check below.
    Run(2);
    AI* ai = Npc({0, 0, 0}, 0, [&](AI& a) { a.factionNum = c.faction; });
    AI* ally = Npc({5, 0, 0}, 0, [](AI& a) { a.factionNum = 1; });
    // The opposite side to `ai`, so it is a target `ai` may hold: faction 2 when `ai` is 1,
    // otherwise 1.
    AI* other = Npc({-5, 0, 0}, 0, [&](AI& a) { a.factionNum = c.faction == 1 ? 2 : 1; });
    ai->StopAllRoutines();
    if (c.busyWithVisibleTarget) {
      ai->target = &other->GetGameObject();
      ai->TargetAIComponent = other;
      ai->targetVisible = true;
    }
    ai->playerIsBehind = c.playerBehind;
    GameObject* attacker = c.byPlayer ? &Player() : &ally->GetGameObject();
    const float hp = ai->damageComponent->hitPoints;
    ai->damageComponent->ApplyDamage(10, From(attacker, c.byPlayer));
    EXPECT_LT(ai->damageComponent->hitPoints, hp);
    EXPECT_NEAR(ai->attackedTime, Now(), 1e-4f);
    EXPECT_EQ(ai->playerAttacked, c.byPlayer);
    EXPECT_EQ(ai->target.Get() == attacker, c.expectRetarget);
    // `damaged` follows the change of target, not the loss of hit points: in the row "busy with a
    // visible target" the hit costs health and stamps `attackedTime`, yet `target` stays `other`
    // and `damaged` stays false.
    EXPECT_EQ(ai->damaged, c.expectRetarget);
    // The player has no `AI`, so the target's component must be cleared, and the aim height is a
    // quarter of the capsule's height instead of an NPC's `eyeHeight`.
    if (c.expectRetarget && c.byPlayer) {
      EXPECT_EQ(ai->TargetAIComponent.Get(), nullptr);
      EXPECT_FLOAT_EQ(ai->targetEyeHeight, Movement().CapsuleHeight() * 0.25f);
    }
  }
}

TEST_F(Damage, IgnoreFriendlyFireRefusesHitsFromItsOwnFactionOnly) {
  Open();
  AI* ai = Npc({0, 0, 0}, 0, [](AI& a) {
    a.factionNum = 2;
    a.ignoreFriendlyFire = true;
  });
  AI* mate = Npc({4, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  AI* foe = Npc({-4, 0, 0}, 0, [](AI& a) { a.factionNum = 1; });
  // One starting value serves all three hits: the mate's leaves hp, the foe's hp - 10 and the
  // player's hp - 20.
  const float hp = ai->damageComponent->hitPoints;
  ai->damageComponent->ApplyDamage(10, From(&mate->GetGameObject(), false));
  EXPECT_FLOAT_EQ(ai->damageComponent->hitPoints, hp);
  ai->damageComponent->ApplyDamage(10, From(&foe->GetGameObject(), false));
  EXPECT_FLOAT_EQ(ai->damageComponent->hitPoints, hp - 10);
  ai->damageComponent->ApplyDamage(10, From(&Player(), true));
  EXPECT_FLOAT_EQ(ai->damageComponent->hitPoints, hp - 20);
}

TEST_F(Damage, AnUnarmedCivilianNeverTurnsOnAnyone) {
  Open();
  AI* civ = Npc({0, 0, 0}, 0, [](AI& a) { a.factionNum = 1; }, false);
  civ->damageComponent->ApplyDamage(10, From(&Player(), true));
  EXPECT_EQ(civ->target.Get(), nullptr);
  EXPECT_FALSE(civ->playerAttacked);
  // The shot is stamped in the NPC's first moment. The run outlasts the settling second while the
  // shot is still under two seconds old, so an NPC able to hear it would have had the chance.
  PlayerFires();
  Run(2);
  EXPECT_FALSE(civ->heardPlayer);
  EXPECT_NE(civ->state, NpcState::Attack);
}

TEST_F(Damage, AnNpcShootingAnotherNeverHitsThePlayerInBetween) {
  // The player stands on the line between the shooter and its target.
  playerFeet = {0, 0, 10};
  Open();
  AI* shooter = Npc({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  AI* victim = Npc({0, 0, 20}, 180, [](AI& a) { a.factionNum = 1; });
  shooter->StopAllRoutines();
  victim->StopAllRoutines();
  kit::NpcAttack& gun = *shooter->attackComponent;
  // With the yard's zero spread the shot follows the line from z = 0 to z = 20, straight through
  // the player at z = 10.
  gun.aimTarget = &victim->GetGameObject();
  gun.aimHeight = 1.45f;
  const float playerHp = rig.health->hitPoints, victimHp = victim->damageComponent->hitPoints;
  ASSERT_TRUE(gun.Fire());
  EXPECT_FLOAT_EQ(rig.health->hitPoints, playerHp);
  EXPECT_LT(victim->damageComponent->hitPoints, victimHp);
  // Aimed at the player, it hits the player.
  gun.aimTarget = nullptr;
  // A null `aimTarget` with a height of -1 makes the gun aim at the player.
  gun.aimHeight = -1;
  ASSERT_TRUE(gun.Fire());
  EXPECT_LT(rig.health->hitPoints, playerHp);
}

TEST_F(Damage, ShootAimsTheGunWhereTheBehaviourLooks) {
  // The shooter at the origin; an NPC of the other side 20 units ahead, the player on the line
  // between them. Aimed at the NPC's eye, at the player's peek, or at the player's body.
  struct Case {
    const char* what;
    bool atNpc, atPeek;
    bool npcHit, playerHit;
  } const cases[] = {
      {"an NPC target", true, false, true, false},
      {"the player's peek", false, true, false, true},
      {"the player", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    playerFeet = {0, 0, 10};
    Open();
    AI* shooter = Npc({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
    AI* victim = Npc({0, 0, 20}, 180, [](AI& a) { a.factionNum = 1; });
    shooter->StopAllRoutines();
    victim->StopAllRoutines();
    if (c.atNpc) {
      shooter->target = &victim->GetGameObject();
      shooter->TargetAIComponent = victim;
      shooter->targetEyeHeight = victim->eyeHeight;
    } else if (c.atPeek) {
      // The lean object is itself the point to aim at, so its height offset is zero, unlike the
      // body's `PlayerAimHeight`.
      shooter->target = shooter->LeanObject();
      shooter->targetEyeHeight = 0;
    } else {
      shooter->target = &Player();
      shooter->targetEyeHeight = shooter->PlayerAimHeight();
    }
    kit::NpcAttack& gun = *shooter->attackComponent;
    const int fired = gun.shotsFired;
    const float playerHp = rig.health->hitPoints, victimHp = victim->damageComponent->hitPoints;
    shooter->StartRoutine(shooter->Shoot());
    EXPECT_FALSE(shooter->attackFinished);
    // The extra 0.05 s is three frames, enough to get past the aim pause.
    Run(shooter->delayShootTime + 0.05f);
    ASSERT_EQ(gun.shotsFired, fired + 1) << "one shot after the aim pause";
    EXPECT_EQ(gun.aimTarget.Get(), c.atNpc || c.atPeek ? shooter->target.Get() : nullptr);
    EXPECT_FLOAT_EQ(gun.aimHeight, c.atNpc ? victim->eyeHeight : c.atPeek ? 0.0f : -1.0f);
    EXPECT_EQ(victim->damageComponent->hitPoints < victimHp, c.npcHit);
    EXPECT_EQ(rig.health->hitPoints < playerHp, c.playerHit);
    // Two more seconds let the routine end, and the unchanged count shows that one `Shoot` fires
    // once.
    Run(2);
    EXPECT_TRUE(shooter->attackFinished);
    EXPECT_EQ(gun.shotsFired, fired + 1);
  }
}

TEST_F(Damage, ADeadNpcStopsAtOnce) {
  Open();
  // The player stands at z = -20, so the NPC faces it from 12 units away and is in a fight before
  // it is killed.
  AI* ai = Npc({0, 0, -8}, 180, [](AI& a) { a.factionNum = 2; });
  Run(2);
  ASSERT_EQ(ai->state, NpcState::Attack);
  ASSERT_GT(ai->attackComponent->shotsFired, 0) << "it was shooting";
  const size_t before = world->RoutineCount();
  // Set before the fatal hit, because `ai` is read for three more seconds; with the usual delay
  // the object is gone within half a second.
  ai->damageComponent->removeDelay = -1;  // the body stays, to be watched
  ai->damageComponent->ApplyDamage(1000, From(&Player(), true));
  // No frame has run since the hit, so the death, the disabling and the dropped target all happen
  // inside `ApplyDamage`.
  EXPECT_TRUE(ai->IsDead());
  EXPECT_FALSE(ai->IsEnabled());
  EXPECT_EQ(ai->target.Get(), nullptr);
  Frames(1);
  // The routine count is compared only after a step, unlike the checks above.
  EXPECT_LT(world->RoutineCount(), before);
  const int fired = ai->attackComponent->shotsFired;
  const float playerHp = rig.health->hitPoints;
  const Vec3 at = ai->GetTransform().Position();
  // Three seconds: longer than the longest pause between two shots (the aim pause, the shot's
  // own wait, a decision step).
  Run(3);
  EXPECT_EQ(ai->attackComponent->shotsFired, fired);
  EXPECT_EQ(rig.health->hitPoints, playerHp);
  EXPECT_EQ(ai->GetTransform().Position(), at);
  // The body still exists here, but `Count` sweeps out dead entries as well as destroyed ones.
  EXPECT_EQ(FindRegistry(*world)->Count(), 0u);

  // With the usual delay the body goes.
  Open();
  AI* other = Npc({0, 0, -8}, 180, [](AI& a) { a.factionNum = 2; });
  Run(2);
  other->damageComponent->ApplyDamage(1000, From(&Player(), true));
  // A `Ref` turns false once its object is destroyed, whereas `other` would dangle after the run.
  Ref<GameObject> body = &other->GetGameObject();
  Run(0.5f);
  EXPECT_FALSE(body);
}

}  // namespace
}  // namespace ct::game::testing
