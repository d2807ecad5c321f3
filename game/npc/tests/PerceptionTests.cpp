// What an NPC notices: the settling second, the faction table, hearing gunfire, the player's
// peek, the back-turned rule, the sight range and the sight cast at an NPC, the player and a
// peek.
#include <cmath>

#include "game/npc/tests/NpcTestKit.h"

namespace ct::game::testing {
namespace {

// Puts an NPC and the player in a fixed arrangement, calls the sight check or the registry's
// target search once by hand, and reads the fields it wrote. The inputs are mostly time stamps,
// such as the last shot, hit or drop, and they are set relative to the present clock instead of
// being waited for. A test opens the yard, makes NPCs with their routines stopped, sets the fields
// and then calls the rule. Little or no time passes in between, so the arrangement stays as
// placed.
class Perception : public NpcYard {
 protected:
  // An NPC whose routines are stopped, past its settling second: its rules are called by hand.
  AI* Still(Vec3 feet, float yaw, const std::function<void(AI&)>& init = {}) {
    AI* ai = Npc(feet, yaw, init);
    ai->StopAllRoutines();
    // Skips the settling second without stepping frames. The value may be negative early in a
    // game, since just the difference from the present counts.
    ai->spawnTime = Now() - 5;
    // Far more than 6 s ago even at time 0, so the NPC does not count as recently hit until a test
    // says so.
    ai->attackedTime = -16;
    return ai;
  }
};

TEST_F(Perception, TheFirstSecondAfterSpawningChangesNothing) {
  Open();
  // The player is 10 units straight ahead, so sight and hearing would both succeed but for the
  // settling second.
  AI* ai = Npc({0, 0, -30}, 0, [](AI& a) { a.factionNum = 2; });
  ai->target = &Player();
  ai->targetEyeHeight = ai->PlayerAimHeight();
  PlayerFires();
  // Called by hand inside the second: no hearing, no sight, nothing written.
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->heardPlayer);
  EXPECT_FALSE(ai->targetVisible);
  // The check returned before it measured the distance.
  EXPECT_EQ(ai->targetDistance, 0);
  // The routines find nothing within the second either, though the player is in plain view
  // and firing.
  for (int f = 0; f < 50; ++f) {
    // Renewed in each frame, so the shot cannot grow too old to be heard. The 50 frames are 0.83
    // s, just short of the second.
    PlayerFires();
    Frames(1);
    ASSERT_FALSE(ai->heardPlayer) << "frame " << f;
    ASSERT_FALSE(ai->targetVisible) << "frame " << f;
  }
  Run(0.5f);
  // By now 1.33 s have passed. Hearing and sight are checked in the same look and one may come
  // before the other, so either will do.
  EXPECT_TRUE(ai->heardPlayer || ai->targetVisible);
}

TEST_F(Perception, TheFactionTableDecidesWhoMayBeTargeted) {
  struct Row {
    int faction;
    bool npc1, npc2, npc3, player;
  } const rows[] = {
      {1, false, true, true, false}, {2, true, false, true, true}, {3, true, true, false, true},
      {0, false, false, false, true}, {7, false, false, false, true},
  };
  // Factions 0 and 7 stand for numbers without a row of their own against NPCs: they may target
  // the player and none of the three NPC factions. The rule is not symmetrical for the player,
  // whom faction 1 may not target.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.faction);
    EXPECT_EQ(NPCRegistry::MayTargetFaction(r.faction, 1), r.npc1);
    EXPECT_EQ(NPCRegistry::MayTargetFaction(r.faction, 2), r.npc2);
    EXPECT_EQ(NPCRegistry::MayTargetFaction(r.faction, 3), r.npc3);
    EXPECT_EQ(NPCRegistry::MayTargetPlayer(r.faction), r.player);
  }
}

TEST_F(Perception, TheClosestTargetSearchPicksTheNearestAllowedOneOrThePlayer) {
  // The searcher stands at the origin; an NPC of its own faction at 3, of faction 3 at 5,
  // of faction 1 at 8 (the hostage's place when it is not fair game); the player somewhere on
  // the -z axis.
  struct Case {
    const char* what;
    int faction;
    float playerDistance;
    bool crouched, prone;
    float sneak;
    const char* expect;  // "f3", "f1", "player", "none"
    bool f1Targetable = true;
  } const cases[] = {
      {"nearest hostile NPC", 2, 20, false, false, 0.4f, "f3"},
      {"standing player nearer", 2, 4, false, false, 0.4f, "player"},
      {"crouched player within range x sneak", 2, 4, true, false, 0.4f, "player"},
      {"crouched player beyond range x sneak", 2, 4, true, false, 0.1f, "f3"},
      {"prone player: x 0.75 more", 3, 4.4f, false, true, 0.2f, "f1"},
      {"prone player within", 3, 4.4f, false, true, 0.4f, "player"},
      {"faction 1 never takes the player", 1, 1, false, false, 0.4f, "f3"},
      {"faction 0 takes only the player", 0, 20, false, false, 0.4f, "player"},
      {"never one enemies may not target", 3, 40, false, false, 0.4f, "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    playerFeet = {0, 0, -c.playerDistance};
    Open();
    AI* self = Still({0, 0, 0}, 0, [&](AI& a) {
      a.factionNum = c.faction;
      a.sneakRangeMod = c.sneak;
    });
    AI* same = Still({3, 0, 0}, 0, [&](AI& a) { a.factionNum = c.faction; });
    AI* f3 = Still({0, 0, 5}, 0, [](AI& a) { a.factionNum = 3; });
    AI* f1 = Still({8, 0, 0}, 0, [&](AI& a) {
      a.factionNum = 1;
      a.targetForEnemies = c.f1Targetable;
    });
    NPCRegistry* reg = FindRegistry(*world);
    ASSERT_NE(reg, nullptr);
    for (AI* a : {self, same, f3, f1}) reg->Register(*a);
    Movement().crouched = c.crouched;
    Movement().prone = c.prone;
    reg->FindClosestTarget(self->GetGameObject(), *self, {0, 0, 0}, 30, c.faction);
    std::string got = !self->target ? "none"
                      : self->target.Get() == &Player() ? "player"
                      : self->TargetAIComponent.Get() == f3 ? "f3"
                      : self->TargetAIComponent.Get() == f1 ? "f1"
                                                            : "other";
    EXPECT_EQ(got, c.expect);
    if (got == "player") {
      EXPECT_EQ(self->TargetAIComponent.Get(), nullptr);
      EXPECT_FLOAT_EQ(self->targetEyeHeight, Movement().CapsuleHeight() * 0.25f);
    } else if (got == "f3") {
      EXPECT_FLOAT_EQ(self->targetEyeHeight, f3->eyeHeight);
      EXPECT_NEAR(self->lastVisibleTargetPosition.y, f3->eyeHeight, 1e-4f);
    }
  }
}

TEST_F(Perception, NoCandidateInRangeKeepsTheEarlierTarget) {
  playerFeet = {0, 0, -40};
  Open();
  AI* self = Still({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  // Faction 1 is allowed for a faction 2 searcher, so the distance of 31 is the one reason to
  // refuse it.
  AI* far = Still({0, 0, 31}, 0, [](AI& a) { a.factionNum = 1; });
  AI* old = Still({0, 0, -2}, 0, [](AI& a) { a.factionNum = 1; });
  NPCRegistry* reg = FindRegistry(*world);
  reg->Register(*self);
  reg->Register(*far);
  self->target = &old->GetGameObject();
  self->TargetAIComponent = old;
  // old is not registered; the one at 31 is out of range 30: nothing changes.
  reg->FindClosestTarget(self->GetGameObject(), *self, {0, 0, 0}, 30, 2);
  // A search without a result leaves the target fields as they were instead of clearing them.
  EXPECT_EQ(self->TargetAIComponent.Get(), old);
}

TEST_F(Perception, GunfireIsHeardWithinListenRangeForTwoSecondsUnlessSilentOrJustAfterADrop) {
  struct Case {
    const char* what;
    float distance, shotAgo, dropAgo;
    bool silent;
    int faction;
    bool playerAttacked;
    bool heard;
  } const cases[] = {
      {"a fresh shot nearby", 10, 0.5f, 10, false, 2, false, true},
      {"1.9 s after the shot", 10, 1.9f, 10, false, 2, false, true},
      {"2.1 s after the shot", 10, 2.1f, 10, false, 2, false, false},
      {"silent shots", 10, 0.2f, 10, true, 2, false, false},
      {"beyond listenRange", 31, 0.2f, 10, false, 2, false, false},
      {"within 2.5 s of a drop", 10, 0.2f, 2.0f, false, 2, false, false},
      {"2.6 s after a drop", 10, 0.2f, 2.6f, false, 2, false, true},
      {"faction 1 before the player hurt it", 10, 0.2f, 10, false, 1, false, false},
      {"faction 1 after the player hurt it", 10, 0.2f, 10, false, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    // The oldest drop lies 2.6 s back, so after 3 s the stamps are still positive game times.
    Run(3);  // room for the drop times in the past
    // Facing away, so only hearing can tell.
    AI* ai = Still({0, 0, -20 - c.distance}, 180, [&](AI& a) {
      a.factionNum = c.faction;
      a.playerAttacked = c.playerAttacked;
    });
    // The weapon carries the silent flag, so the same fresh shot goes unheard.
    Gun().silentShots = c.silent;
    // 1.9 and 2.1 s lie on either side of the 2 s limit, just as 2.0 and 2.6 s do for the 2.5 s
    // after a drop.
    Gun().shootStartTime = Now() - c.shotAgo;
    Movement().lastObjectDropTime = Now() - c.dropAgo;
    // No target has been set beforehand, so a target found here comes from hearing.
    ai->CanSeeTarget();
    EXPECT_EQ(ai->heardPlayer, c.heard);
    if (c.heard) {
      EXPECT_EQ(ai->target.Get(), &Player());
      // Hearing the player starts a 6 s search. While it runs, the rule about a turned back does
      // not apply.
      EXPECT_NEAR(ai->timeout, Now() + 6, 1e-3f);
      EXPECT_EQ(ai->playerWeapon.Get(), &Gun());
    }
  }
}

TEST_F(Perception, APeekIsTargetedOnlyByAnAlertedNpcAndUprightOrCloseSwitchesBack) {
  struct Case {
    const char* what;
    float lean, distance;
    bool hitRecently, heard;
    bool startOnLean;
    bool expectLean;
  } const cases[] = {
      {"hit in the last 6 s", 0.5f, 10, true, false, false, true},
      {"heard the player", -0.5f, 10, false, true, false, true},
      {"unalerted", 0.5f, 10, false, false, false, false},
      {"lean too small", 0.05f, 10, true, false, false, false},
      {"within 2 units", 0.5f, 1.5f, true, false, false, false},
      {"upright again", 0.0f, 10, true, false, true, false},
      {"too close again", 0.5f, 1.5f, true, false, true, false},
      {"still peeking", 0.5f, 10, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open();
    // The NPC faces the player from the given distance behind it, so sight itself is not in
    // question.
    AI* ai = Still({0, 0, -20 - c.distance}, 0, [](AI& a) { a.factionNum = 2; });
    ai->heardPlayer = c.heard;
    // Replaces the old hit time from Still with one inside the 6 s alert.
    if (c.hitRecently) ai->attackedTime = Now() - 1;
    // The lean object is aimed at directly, with height 0, the same pair of values the check
    // leaves behind when it switches to a peek.
    if (c.startOnLean) {
      ai->target = ai->LeanObject();
      ai->targetEyeHeight = 0;
    } else {
      ai->target = &Player();
      ai->targetEyeHeight = ai->PlayerAimHeight();
    }
    Movement().leanAmt = c.lean;
    // Puts the last shot far in the past, because hearing it would return before the lean is
    // looked at.
    Gun().shootStartTime = -100;
    ai->CanSeeTarget();
    // The target must be one or the other, and the aim height has to change with it. The lean of
    // -0.5 shows that the side does not matter, just the amount.
    EXPECT_EQ(ai->TargetIsLean(), c.expectLean);
    EXPECT_EQ(ai->TargetIsPlayer(), !c.expectLean);
    EXPECT_FLOAT_EQ(ai->targetEyeHeight, c.expectLean ? 0.0f : ai->PlayerAimHeight());
  }
}

TEST_F(Perception, AnUnalertedNpcIsBlindBehindItsBackButNeverToASprintingPlayer) {
  // The NPC at the origin; the player 10 units away at `angle` degrees off its facing.
  struct Case {
    const char* what;
    float angle;
    bool sprint, timeoutRunning, hitRecently, heard;
    bool visible;
  } const cases[] = {
      {"in front", 0, false, false, false, false, true},
      {"110 degrees off (dot -0.34)", 110, false, false, false, false, true},
      {"125 degrees off (dot -0.57)", 125, false, false, false, false, false},
      {"right behind", 180, false, false, false, false, false},
      {"behind but sprinting", 180, true, false, false, false, true},
      {"behind, searching", 180, false, true, false, false, true},
      {"behind, just hit", 180, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The NPC looks along +z, so 0 degrees puts the player at z 10 and 180 degrees at z -10.
    const float rad = c.angle * kDeg2Rad;
    playerFeet = {10 * std::sin(rad), 0, 10 * std::cos(rad)};
    Open();
    AI* ai = Still({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
    ai->target = &Player();
    ai->targetEyeHeight = ai->PlayerAimHeight();
    Gun().shootStartTime = -100;
    Movement().sprintActive = c.sprint;
    // A timeout still in the future means the NPC is searching, which makes it look all around.
    if (c.timeoutRunning) ai->timeout = Now() + 3;
    if (c.hitRecently) ai->attackedTime = Now() - 1;
    ai->CanSeeTarget();
    // The limit lies between the two middle angles: a dot of -0.34 is still seen, -0.57 is not.
    EXPECT_EQ(ai->targetVisible, c.visible);
    // Nothing stands in the way here, so being behind is the one reason not to be seen and the two
    // flags are opposites.
    EXPECT_EQ(ai->playerIsBehind, !c.visible);
  }
  // A heard player is seen all around (hearing returns first; the next test sees).
  playerFeet = {0, 0, -10};
  Open();
  AI* ai = Still({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  ai->target = &Player();
  // The flag left by an earlier hearing is enough, without a new shot.
  ai->heardPlayer = true;
  ai->CanSeeTarget();
  EXPECT_TRUE(ai->targetVisible);
}

TEST_F(Perception, SightRangeIsTheEyeToAimDistanceNotTheDistanceBetweenPositions) {
  // 29 units apart on the ground, range 30: an eye 12 units up is 30.8 units from the aim point.
  struct Case {
    float eyeHeight;
    bool visible;
  } const cases[] = {{1.6f, true}, {12.0f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eyeHeight);
    Open();
    AI* ai = Still({0, 0, -49}, 0, [&](AI& a) {
      a.factionNum = 2;
      a.eyeHeight = c.eyeHeight;
    });
    // Sets the working copy of the range, because it was taken when the NPC was enabled.
    ai->attackRangeAmt = 30;
    ai->target = &Player();
    ai->targetEyeHeight = ai->PlayerAimHeight();
    Gun().shootStartTime = -100;
    // The aim point is at about 1.6, so an eye at 12 is some 10.4 higher and the line is the root
    // of 29 x 29 + 10.4 x 10.4, about 30.8. An eye at 1.6 is almost level with it and stays near
    // 29.
    ai->CanSeeTarget();
    EXPECT_EQ(ai->targetVisible, c.visible);
    // Being out of range is reported through the same flag as a wall.
    EXPECT_EQ(ai->sightBlocked, !c.visible);
  }
}

TEST_F(Perception, TheSightCastAtAnNpc) {
  // The target NPC 12 units ahead; a wall between in some cases; its body parts switched off
  // in others, so the ray meets nothing at all.
  struct Case {
    const char* what;
    bool wall, targetParts, targetShooting;
    bool visible, heardTarget;
  } const cases[] = {
      {"clear line, parts hit", false, true, false, true, false},
      {"no hits at all is a clear view", false, false, false, true, false},
      {"a wall blocks", true, true, false, false, false},
      {"a wall blocks, the target fires", true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The boxes belong to the test and outlive the world, so the wall of one case would otherwise
    // stand in the next.
    boxes.clear();
    // Halfway between the two NPCs and 3 units high, so it covers the line between their eyes.
    if (c.wall) boxes.push_back({{0, 1.5f, 16}, {6, 3, 0.5f}});
    // Keeps the player well away from the line being tested.
    playerFeet = {30, 0, -30};
    Open();
    AI* ai = Still({0, 0, 10}, 0, [](AI& a) { a.factionNum = 2; });
    AI* other = Still({0, 0, 22}, 180, [](AI& a) { a.factionNum = 1; });
    if (!c.targetParts) {
      std::vector<Collider*> cols;
      other->GetGameObject().GetComponentsInChildren(cols, true);
      // Switches off the colliders but not the behaviour, so the target is still alive and just
      // cannot be hit by the ray.
      for (Collider* col : cols) col->SetEnabled(false);
    }
    // A shot sets this to 2 s ahead, so 1 s ahead means it fired a second ago.
    if (c.targetShooting) other->attackTime = Now() + 1;
    ai->target = &other->GetGameObject();
    ai->TargetAIComponent = other;
    ai->targetEyeHeight = other->eyeHeight;
    ai->CanSeeTarget();
    EXPECT_EQ(ai->targetVisible, c.visible);
    // Hearing the target is worth recording just when the wall hides it, so a clear view leaves
    // the flag false.
    EXPECT_EQ(ai->heardTarget, c.heardTarget);
    if (c.visible && c.targetParts) {
      // The ray meets a body part and not the NPC's own object, so the hit is matched through the
      // hierarchy.
      EXPECT_TRUE(ai->attackHit.gameObject->transform.IsChildOf(other->GetGameObject()));
    }
  }
}

TEST_F(Perception, TheSightCastAtThePlayerAndAtItsPeekStopsAtAWall) {
  // The NPC 10 units in front of the player, alerted (hit a moment ago) so a peek is looked
  // for. A wall across the whole view, or a corner that hides the body while the head leans
  // out past its edge (to the player's right, +x).
  enum Wall { kNone, kFull, kCorner };
  struct Case {
    const char* what;
    bool peek;
    Wall wall;
    bool visible;
  } const cases[] = {
      {"the player, in the open", false, kNone, true},
      {"the player, behind a wall", false, kFull, false},
      {"the player, behind a corner", false, kCorner, false},
      {"the peek, in the open", true, kNone, true},
      {"the peek, behind a wall", true, kFull, false},
      {"the peek, past a corner", true, kCorner, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    if (c.wall == kFull) boxes.push_back({{0, 1.5f, -19}, {6, 3, 0.2f}});
    if (c.wall == kCorner) boxes.push_back({{-1.3f, 1.5f, -19}, {3.4f, 3, 0.2f}});  // its edge at x = 0.4
    playerFeet = {0, 0, -20};
    Open();
    AI* ai = Still({0, 0, -10}, 180, [](AI& a) { a.factionNum = 2; });
    ai->attackedTime = Now() - 1;
    Gun().shootStartTime = -100;
    // Leaning right as far as the body lets the head go.
    Movement().leanAmt = c.peek ? 1.0f : 0;
    Movement().leanPos = c.peek ? Movement().leanDistance : 0;
    rig.leanObj->transform.localPosition = Vec3(Movement().leanPos, Movement().viewOffset, 0);
    Movement().leanCol->MarkMoved();
    if (c.peek) {
      ai->target = ai->LeanObject();
      ai->targetEyeHeight = 0;
    } else {
      ai->target = &Player();
      ai->targetEyeHeight = ai->PlayerAimHeight();
    }
    ai->CanSeeTarget();
    ASSERT_EQ(ai->TargetIsLean(), c.peek);
    EXPECT_EQ(ai->targetVisible, c.visible);
    EXPECT_EQ(ai->sightBlocked, !c.visible);
    if (c.visible) {
      EXPECT_EQ(ai->pursueTarget, c.peek);
    }
  }
}

TEST_F(Perception, ADeadTargetIsDroppedAndItsBodyNoLongerBlocks) {
  playerFeet = {30, 0, -30};
  Open();
  AI* ai = Still({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  // The three stand in one line at z 0, 6 and 12, so this body covers the one behind it.
  AI* near = Still({0, 0, 6}, 0, [](AI& a) { a.factionNum = 1; });
  AI* far = Still({0, 0, 12}, 0, [](AI& a) { a.factionNum = 1; });
  NPCRegistry* reg = FindRegistry(*world);
  for (AI* a : {ai, near, far}) reg->Register(*a);
  // Behind the near one, the far one is hidden.
  ai->target = &far->GetGameObject();
  ai->TargetAIComponent = far;
  ai->targetEyeHeight = far->eyeHeight;
  ai->CanSeeTarget();
  EXPECT_FALSE(ai->targetVisible);
  // An event without an attacker. No frame runs after the death, so the dead NPC's object can
  // still be read below.
  near->damageComponent->ApplyDamage(500, {});
  EXPECT_TRUE(near->IsDead());
  EXPECT_FALSE(near->IsEnabled());
  EXPECT_EQ(reg->Count(), 2u);
  ai->CanSeeTarget();
  // The body no longer stops the sight line, even though nothing has had time to remove it.
  EXPECT_TRUE(ai->targetVisible);
  // A target that dies is dropped at the next look.
  ai->target = &near->GetGameObject();
  ai->TargetAIComponent = near;
  ai->CanSeeTarget();
  EXPECT_EQ(ai->target.Get(), nullptr);
  EXPECT_EQ(ai->TargetAIComponent.Get(), nullptr);
  // And the search never offers it again.
  reg->FindClosestTarget(ai->GetGameObject(), *ai, ai->GetTransform().Position(), 30, 2);
  // The dead NPC at 6 units would be the nearer one, yet the living one at 12 is chosen.
  EXPECT_EQ(ai->TargetAIComponent.Get(), far);
}

}  // namespace
}  // namespace ct::game::testing

namespace ct::game::testing {
namespace {

TEST_F(Perception, TheDebugViewDrawsEachNpcsSightBookkeepingAndChangesNothing) {
  // Added before the yard is opened, because the boxes are built into the scene then.
  boxes.push_back({{0, 1.5f, 5}, {6, 3, 0.5f}});
  Open();
  AI* blocked = Still({0, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  blocked->lastVisibleTargetPosition = {0, 1.6f, 10};  // behind the wall
  AI* clear = Still({10, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  clear->lastVisibleTargetPosition = {10, 1.6f, 10};
  // Just this NPC gets a target, and that is why it has six shapes and the other five.
  clear->target = &Player();
  clear->targetEyeHeight = 0.5f;
  const Vec3 before = clear->lastVisibleTargetPosition;
  std::vector<NpcGizmo> g;
  CollectNpcGizmos(*world, g);
  // Per NPC: feet, raised eye, sight line and its end, (target line), ahead of the eye.
  ASSERT_EQ(g.size(), 5u + 6u);
  // Finds an NPC's sight line by its two ends. The far end is compared exactly and the eye with a
  // small tolerance. Without a match it gives a default shape, which the colour checks below
  // should reject.
  auto lineFrom = [&](const AI* ai) {
    for (const NpcGizmo& x : g)
      if (x.kind == NpcGizmo::Line && x.b == ai->lastVisibleTargetPosition &&
          Distance(x.a, ai->EyePoint()) < 1e-4f)
        return x;
    return NpcGizmo{};
  };
  // Red marks a line the wall interrupts, green a free one.
  EXPECT_EQ(lineFrom(blocked).color.r, 1);
  EXPECT_EQ(lineFrom(blocked).color.g, 0);
  EXPECT_EQ(lineFrom(clear).color.r, 0);
  EXPECT_EQ(lineFrom(clear).color.g, 1);
  // Drawing reads the sight fields and must not write them, or looking at the debug view would
  // change how the NPC acts.
  EXPECT_EQ(clear->lastVisibleTargetPosition, before);
  // The order of the shapes matters here: the first one is the sphere at the first NPC's feet.
  EXPECT_EQ(g[0].kind, NpcGizmo::Sphere);
  EXPECT_FLOAT_EQ(g[0].radius, 0.2f);
}

}  // namespace
}  // namespace ct::game::testing
