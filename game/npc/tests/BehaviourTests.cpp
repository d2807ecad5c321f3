// What NPCs do over time: patrol orders, guarding, following, the pause after a shot, the
// shot cycle, hunters, spawning, commands and jokes, move orders and move triggers.
#include <cmath>

#include "game/npc/tests/NpcTestKit.h"

namespace ct::game::testing {
namespace {

// Lets NPCs live through stretches of game time at 60 frames a second, then reads back their
// state, speed, position and sounds. A test opens the yard, makes NPCs with a set-up callback that
// runs before the behaviour exists, and steps frames in between its checks. The helpers turn
// waypoint objects into indices, so a patrol can be compared with a plain list. Faction 1 NPCs
// leave the player alone and serve for peaceful movement, while faction 2 NPCs are used where a
// fight is wanted. Opening the yard again replaces the world, so pointers taken before that must
// not be used afterwards.
class Behaviour : public NpcYard {
 protected:
  // Needs an open scene, because the waypoints are made in it. The order of the points is the
  // index order that IndexOf reports.
  kit::WaypointGroup* Route(const std::vector<Vec3>& points) {
    return kit::BuildWaypointGroup(*world->ActiveScene(), "route", points);
  }
  // Compares objects, not positions, so two waypoints in the same place stay distinct. Gives -1
  // both for an NPC without a route and for a waypoint that is not on its route.
  int IndexOf(const AI& ai) {
    const kit::WaypointGroup* r = ai.waypointGroup.Get();
    // The test of r comes first in the condition, so a missing route ends the loop before the list
    // is read.
    for (size_t i = 0; r && i < r->wayPoints.size(); ++i)
      if (r->wayPoints[i].Get() == ai.curWayPoint.Get()) return static_cast<int>(i);
    return -1;
  }
  // The waypoints an NPC heads for, in order, over `seconds`.
  std::vector<int> Visits(AI& ai, float seconds) {
    // Starting with the current waypoint makes seen.back() valid from the first frame and counts
    // the initial heading as a visit.
    std::vector<int> seen{IndexOf(ai)};
    for (int f = 0; f < seconds * 60; ++f) {
      Frames(1);
      int i = IndexOf(ai);
      // A waypoint held for many frames gives one entry. Leaving the route altogether would show
      // up as -1.
      if (i != seen.back()) seen.push_back(i);
    }
    return seen;
  }
  // The vectors are copies, so flattening them leaves the caller's values alone. Ignoring height
  // keeps the arrival tolerances about ground distance.
  float FlatDistance(Vec3 a, Vec3 b) {
    a.y = b.y = 0;
    return Distance(a, b);
  }
};

// Feeds the returned waypoint back in as the current index. On three points, index 1 leads to 2 on
// the way out and to 0 on the way back with the same arguments, so the direction has to be
// remembered between calls.
TEST_F(Behaviour, PickNextWaypointWalksTheRouteBackAndForth) {
  struct Case {
    int count;
    std::vector<int> order;
  } const cases[] = {
      {2, {0, 1, 0, 1, 0}},
      {3, {0, 1, 2, 1, 0, 1, 2}},
      {4, {0, 1, 2, 3, 2, 1, 0, 1}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<Vec3> pts;
    for (int i = 0; i < c.count; ++i) pts.push_back({static_cast<float>(i) * 3, 0, 0});
    AI* ai = Npc({0, 0, 10}, 0, [](AI& a) { a.standWatch = true; });
    // The route is attached after the NPC is made, so its start-up cannot already have stepped
    // along it.
    ai->waypointGroup = Route(pts);
    std::vector<int> got{0};
    int n = 0;
    // Begins at 1 because got already holds the starting index. The two-point case therefore makes
    // four calls.
    for (size_t k = 1; k < c.order.size(); ++k) {
      GameObject* next = ai->PickNextWaypoint(nullptr, n);
      // If the returned object matched no waypoint, n would keep its value and the repeated index
      // would fail the comparison.
      for (int i = 0; i < c.count; ++i)
        if (ai->waypointGroup->wayPoints[static_cast<size_t>(i)].Get() == next) n = i;
      got.push_back(n);
    }
    EXPECT_EQ(got, c.order);
  }
}

TEST_F(Behaviour, APatrolGoesBackAndForthOnceOrToItsOnlyWaypoint) {
  struct Case {
    const char* what;
    int points;
    bool once;
    std::vector<int> visits;
    bool endsGuarding;
  } const cases[] = {
      {"back and forth", 3, false, {0, 1, 2, 1, 0, 1}, false},
      {"patrol once", 3, true, {0, 1, 2}, true},
      {"one waypoint", 1, false, {0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case removes the previous NPC and its route.
    Open();
    std::vector<Vec3> pts;
    for (int i = 0; i < c.points; ++i) pts.push_back({-10.0f + 8.0f * static_cast<float>(i), 0, 20});
    kit::WaypointGroup* route = Route(pts);
    // Starts 4 units short of waypoint 0. At speed 4 that takes about 1 s and each 8-unit leg
    // about 2 s, so the sixth heading of the longest list comes after roughly 9 of the 16 seconds.
    AI* ai = Npc({-10, 0, 16}, 0, [&](AI& a) {
      a.factionNum = 1;  // no fights in the empty yard
      a.waypointGroup = route;
      a.patrolOnce = c.once;
      a.walkSpeed = 4;
    });
    EXPECT_EQ(ai->state, NpcState::Patrol);
    std::vector<int> got = Visits(*ai, 16);
    // An endless patrol makes more visits than are listed, so the surplus is cut. A list that is
    // too short is not padded and still fails. How a patrol ends is left to the state check below.
    got.resize(std::min(got.size(), c.visits.size()));
    EXPECT_EQ(got, c.visits);
    // Checks both directions: the finished patrols must be guarding and the endless one must not.
    EXPECT_EQ(ai->state == NpcState::Guard, c.endsGuarding);
    if (c.endsGuarding) {
      Vec3 last = pts.back();
      // A finished patrol makes its last waypoint the new home, almost exactly, while the body may
      // stop up to 2.6 units short of it.
      EXPECT_LT(FlatDistance(ai->startPosition, last), 0.01f);
      EXPECT_LT(FlatDistance(ai->GetTransform().Position(), last), 2.6f);
    }
  }
}

TEST_F(Behaviour, AMissingFirstWaypointMeansGuardingTheHomePoint) {
  Open();
  kit::WaypointGroup* route = Route({{0, 0, 20}, {5, 0, 20}});
  // The setting counts from 1, so on a two-point route 0 and 3 are the nearest values outside the
  // range on either side.
  for (int first : {0, 3}) {
    AI* ai = Npc({10, 0, 0}, 0, [&](AI& a) {
      a.factionNum = 1;
      a.waypointGroup = route;
      a.firstWaypoint = first;
    });
    // No frame has run since the NPC was made, so this state was chosen during creation.
    EXPECT_EQ(ai->state, NpcState::Guard) << first;
  }
  AI* ai = Npc({10, 0, 0}, 0, [&](AI& a) {
    a.factionNum = 1;
    a.waypointGroup = route;
    a.firstWaypoint = 2;
  });
  EXPECT_EQ(ai->state, NpcState::Patrol);
  // Counting from 1, a first waypoint of 2 is entry 1 of the list.
  EXPECT_EQ(ai->curWayPoint.Get(), route->wayPoints[1].Get());
}

TEST_F(Behaviour, AFollowerRunsBeyondFiveWalksAfterTwoSecondsAndStandsWithinTwoAndAHalf) {
  Open();
  AI* ai = Npc({0, 0, 0}, 0, [](AI& a) {
    a.factionNum = 1;
    a.followPlayer = true;
    a.runSpeed = 0.01f;  // barely moves, so the distances stay as placed
    a.walkSpeed = 0.005f;
  });
  // The distance is taken from where the NPC is now, so its slight drift does not add up over the
  // calls.
  auto placeAt = [&](float d) { PlacePlayer(ai->GetTransform().Position() + Vec3(0, 0, d)); };
  placeAt(8);
  // 21 frames, enough for the follower to take a decision at 8 units, which is beyond the running
  // distance of 5.
  Run(0.35f);
  EXPECT_FLOAT_EQ(ai->speedAmt, ai->runSpeed);
  // Kept as a copy, because the 2 s are counted from this last choice to run.
  const float ranAt = ai->lastRunTime;
  EXPECT_NEAR(ranAt, Now(), 0.35f);
  // Between 2.5 and 5: keeps running for 2 s after it last chose to run, then walks.
  placeAt(4);
  for (int f = 0; f < 60 * 3; ++f) {
    placeAt(4);
    Frames(1);
    // Stops checking at 1.9 s so that the exact frame of the change does not matter. The walk is
    // checked after the full 3 s. If being at 4 units renewed lastRunTime, the NPC would still be
    // running then.
    if (Now() < ranAt + 1.9f) {
      ASSERT_FLOAT_EQ(ai->speedAmt, ai->runSpeed) << Now() - ranAt;
    }
  }
  EXPECT_FLOAT_EQ(ai->speedAmt, ai->walkSpeed);
  placeAt(2);
  Run(0.4f);
  EXPECT_FLOAT_EQ(ai->speedAmt, 0);
  // Standing still comes with a negative stepInterval as well as a speed of 0.
  EXPECT_LT(ai->stepInterval, 0);
}

TEST_F(Behaviour, NoMovementDecisionWithinTwoSecondsOfAShot) {
  Open();
  AI* ai = Npc({0, 0, 0}, 0, [](AI& a) { a.factionNum = 1; });
  Run(0.5f);
  // Moving the home point instead of the NPC gives a guard 10 units to walk while its body stays
  // put.
  ai->startPosition = {10, 0, 0};  // pushed away from home
  // The same value a real shot writes, as TheShotCycle checks, so the pause can be tested without
  // firing.
  ai->attackTime = Now() + 2;
  const Vec3 at = ai->GetTransform().Position();
  // Ends 0.1 s inside the pause. The 0.5 s run further down goes to 2.4 s, which leaves time for
  // the next decision.
  Run(1.9f);
  EXPECT_LT(Distance(ai->GetTransform().Position(), at), 0.01f);
  Run(0.5f);
  EXPECT_FLOAT_EQ(ai->speedAmt, ai->walkSpeed);
  EXPECT_GT(Distance(ai->GetTransform().Position(), at), 0.05f);
  // An ordered move runs there instead.
  ai->GoToPosition({0, 0, 10}, true);
  Run(0.4f);
  EXPECT_FLOAT_EQ(ai->speedAmt, ai->runSpeed);
}

TEST_F(Behaviour, FollowAndStayToggleAtMostEveryHalfSecondAndTheJokeComesOnThe34thRapidUse) {
  Open();
  AI* ai = Npc({0, 0, -15}, 0, [](AI& a) {
    a.factionNum = 1;
    a.followOnUse = true;
    a.followFx1 = MakeClip("follow", 0.5f);
    a.stayFx1 = MakeClip("stay", 0.5f);
    a.jokeFx = MakeClip("joke", 2.0f);
  });
  // A command in the first half second of the game would not toggle, so the clock is moved on
  // first.
  Run(1);
  ai->CommandNPC();
  EXPECT_TRUE(ai->followPlayer);
  Frames(6);  // 0.1 s: the second press only counts towards the joke
  ai->CommandNPC();
  EXPECT_TRUE(ai->followPlayer);
  // Makes it 0.7 s since the last toggle, past the half-second limit.
  Run(0.6f);
  ai->CommandNPC();
  EXPECT_FALSE(ai->followPlayer);
  EXPECT_LT(Distance(ai->startPosition, ai->GetTransform().Position()), 0.01f);  // stays where it stood

  // 33 rapid uses: no joke; the 34th tells it; a pause of 0.5 s starts the count again.
  Run(1);
  // Presses 0.1 s apart keep the count running, and the second waited above has already cleared
  // the earlier presses from it.
  for (int i = 1; i <= 34; ++i) {
    ai->CommandNPC();
    if (i <= 33) {
      ASSERT_NE(ai->vocalFx->clip, ai->jokeFx) << i;
    }
    Frames(6);
  }
  EXPECT_EQ(ai->vocalFx->clip, ai->jokeFx);
  // Telling the joke sets the count back, so the next joke needs a whole new run of presses.
  EXPECT_EQ(ai->jokeCount, 0);
  // The loop steps six more frames after the 34th press, hence the 0.1 s.
  EXPECT_NEAR(ai->jokePlaying, Now() - 0.1f, 0.02f);
  // While the joke plays, commands still toggle but say nothing.
  const bool before = ai->followPlayer;
  // About 0.7 s into the 2 s joke: late enough for a toggle, too early for the clip to have ended.
  Run(0.6f);
  ai->CommandNPC();
  EXPECT_NE(ai->followPlayer, before);
  EXPECT_EQ(ai->vocalFx->clip, ai->jokeFx);
  // Lets the joke finish, so that later commands may speak again and replace the clip.
  Run(3);
  // Two bursts of 20 make 40 presses, more than the 34 needed, but neither reaches 34 alone. The
  // joke would come only if the count survived the pause between them.
  for (int i = 0; i < 20; ++i) {
    ai->CommandNPC();
    Frames(6);
  }
  Run(0.6f);
  for (int i = 0; i < 20; ++i) {
    ai->CommandNPC();
    Frames(6);
  }
  EXPECT_NE(ai->vocalFx->clip, ai->jokeFx) << "a pause restarts the count";
}

// Each NPC lacks one condition: the enemy accepts use but has the wrong faction, the other has the
// right faction but does not accept use.
TEST_F(Behaviour, HostileNpcsAndThoseWithoutFollowOnUseIgnoreCommands) {
  Open();
  AI* enemy = Npc({0, 0, 0}, 0, [](AI& a) {
    a.factionNum = 2;
    a.followOnUse = true;
  });
  AI* plain = Npc({3, 0, 0}, 0, [](AI& a) { a.factionNum = 1; });
  // Passes the first half second, so that the refusals cannot be put down to the start-up delay.
  Run(1);
  enemy->CommandNPC();
  plain->CommandNPC();
  EXPECT_FALSE(enemy->followPlayer);
  EXPECT_FALSE(plain->followPlayer);
}

TEST_F(Behaviour, TheShotCycle) {
  Open();
  // 10 units ahead of the player, facing it: it sees, turns and fires about once a second.
  AI* ai = Npc({0, 0, -10}, 180, [](AI& a) { a.factionNum = 2; });
  std::vector<float> shots;
  // Counts from the present value, so the loop records changes and not a total.
  int fired = ai->attackComponent->shotsFired;
  const float hp = rig.health->hitPoints;
  for (int f = 0; f < 60 * 8; ++f) {
    Frames(1);
    if (ai->attackComponent->shotsFired != fired) {
      fired = ai->attackComponent->shotsFired;
      shots.push_back(Now());
      // The stamp lies 2 s in the future and is already there in the frame of the shot. It is what
      // holds back movement decisions.
      EXPECT_NEAR(ai->attackTime, Now() + 2, 1e-3f);
      EXPECT_FALSE(ai->attackFinished);
    }
  }
  // Four shots fit even with the longest pauses: a first one soon after 1.35 s and three gaps of
  // 1.75 s end near 6.6 s of the 8. Stopping here also protects the read of shots[0].
  ASSERT_GE(shots.size(), 4u);
  EXPECT_GE(shots[0], 1.0f + 0.35f);  // the settling second, then the aim pause
  for (size_t i = 1; i < shots.size(); ++i) {
    const float gap = shots[i] - shots[i - 1];
    // 0.35 aim + 0.35 + [0, 0.75] pause + 0.3 step, give or take the frames the waits round to.
    EXPECT_GE(gap, 0.35f + 0.35f + 0.3f - 0.02f) << i;
    // The waits add up to between 1.0 and 1.75 s. With the allowances a gap may measure 0.98 to
    // 1.85 s.
    EXPECT_LE(gap, 0.35f + 0.35f + 0.75f + 0.3f + 0.1f) << i;
  }
  EXPECT_LT(rig.health->hitPoints, hp);
  EXPECT_EQ(ai->state, NpcState::Attack);
}

TEST_F(Behaviour, AVisiblePlayerAtShootRangeOrMoreIsChasedNotShot) {
  Open();
  // The player stands at z -20 by default, so the NPC starts 20 units away and looks straight at
  // it.
  AI* ai = Npc({0, 0, -40}, 0, [](AI& a) { a.factionNum = 2; });
  const Vec3 start = ai->GetTransform().Position();
  int fired = ai->attackComponent->shotsFired;
  // Long enough to settle for a second, see the player and set off, but not to come within
  // shooting range.
  Run(1.6f);
  EXPECT_TRUE(ai->targetVisible);
  EXPECT_EQ(ai->attackComponent->shotsFired, fired);
  EXPECT_GT(Distance(ai->GetTransform().Position(), start), 0.5f);
  Run(4);
  EXPECT_GT(ai->attackComponent->shotsFired, fired);
  // The shots came after closing in from 20 units to less than 15.5.
  EXPECT_LT(Distance(ai->GetTransform().Position(), Player().transform.Position()), 15.5f);
}

TEST_F(Behaviour, AHunterTakesFaction2AndRange2048AndRunsAtThePlayerAtOnce) {
  Open();
  AI* ai = Npc({0, 0, 40}, 0, [](AI& a) {
    a.huntPlayer = true;
    a.factionNum = 1;
    a.attackRange = 5;
  });
  EXPECT_EQ(ai->factionNum, 2);
  EXPECT_FLOAT_EQ(ai->attackRange, 2048);
  EXPECT_FLOAT_EQ(ai->attackRangeAmt, 5);  // the copy made when it was enabled
  EXPECT_EQ(ai->target.Get(), &Player());
  EXPECT_EQ(ai->state, NpcState::Hunt);
  const float d0 = Distance(ai->GetTransform().Position(), Player().transform.Position());
  Run(1);
  // More than 2 units gained in the first second means it set off while an ordinary NPC would
  // still be settling.
  EXPECT_LT(Distance(ai->GetTransform().Position(), Player().transform.Position()), d0 - 2);
  Run(10);
  EXPECT_GT(ai->attackComponent->shotsFired, 0);
  // A guard told to hunt becomes a hunter at its next step.
  AI* guard = Npc({20, 0, 0}, 0, [](AI& a) { a.factionNum = 2; });
  // Set after creation, so it is the running guard that has to notice the change, not the start-up
  // code.
  guard->huntPlayer = true;
  Run(0.4f);
  EXPECT_EQ(guard->state, NpcState::Hunt);
  EXPECT_EQ(guard->target.Get(), &Player());
}

TEST_F(Behaviour, TheSpawnerStartsItsNpcsAndARandomSpawnChanceOfZeroRemovesThem) {
  Open();
  // The spawner's own set-up runs last and so can override the template's values. Both run before
  // the behaviour is created.
  NpcTemplates::Of(*world).Add("grunt", [this](Scene&, Vec3 p, float yaw, const std::function<void(AI&)>& setUp) {
    return Npc(p, yaw, [&](AI& a) {
      a.factionNum = 2;
      setUp(a);
    });
  });
  GameObject* sp = world->ActiveScene()->CreateObject("spawner");
  kit::WaypointGroup* route = Route({{-10, 0, 10}, {10, 0, 10}, {10, 0, 20}});
  auto* spawner = sp->AddComponentWith<NPCSpawner>([&](NPCSpawner& s) {
    s.npcTemplate = "grunt";
    s.waypointGroup = route;
  });
  // 4 units from the first waypoint, a stretch short enough to be run within the 3 s below.
  AI* ai = spawner->Spawn({-14, 0, 10}, 0);
  ASSERT_NE(ai, nullptr);
  EXPECT_TRUE(ai->spawned);
  EXPECT_EQ(ai->spawnerComponent.Get(), spawner);
  EXPECT_EQ(ai->state, NpcState::Patrol);
  EXPECT_FLOAT_EQ(ai->speedAmt, ai->runSpeed);  // runs to its first waypoint
  EXPECT_FALSE(ai->walkOnPatrol);
  Run(3);
  EXPECT_TRUE(ai->walkOnPatrol);  // and walks the rest
  EXPECT_EQ(spawner->LiveCount(), 1u);
  ai->damageComponent->ApplyDamage(1000, {});
  // The count drops within the damage call itself, before another frame runs, while spawnedCount
  // keeps the total.
  EXPECT_EQ(spawner->LiveCount(), 0u);
  EXPECT_EQ(spawner->spawnedCount, 1);
  spawner->npcTemplate = "nobody";
  // An unknown template name gives a null result, so callers have to check for it.
  EXPECT_EQ(spawner->Spawn({0, 0, 0}, 0), nullptr);

  AI* unlucky = Npc({5, 0, 5}, 0, [](AI& a) { a.randomSpawnChance = 0; });
  // Taken before a frame runs, while the object still exists. The Ref turns false once the object
  // is destroyed, where a raw pointer would dangle.
  Ref<GameObject> obj = &unlucky->GetGameObject();
  Frames(2);
  EXPECT_FALSE(obj);
}

TEST_F(Behaviour, OffTheMeshTheNpcLogsAndDoesNothing) {
  Open();
  // The floor reaches 50 units from the centre, so z 300 has no mesh near it.
  AI* ai = Npc({0, 0, 300}, 0);
  EXPECT_EQ(ai->state, NpcState::Idle);
  // The message is matched word for word, colour tags included.
  EXPECT_TRUE(world->GetLog().Contains(
      "<color=red>NPC can't find Navmesh:</color> Please bake Navmesh for this scene or reposition NPC closer to "
      "navmesh."));
}

TEST_F(Behaviour, TheMoveOrderSendsFollowersAndTheTriggerTurnsItsNpcOnArrival) {
  Open();
  AI* follower = Npc({0, 0, -15}, 0, [](AI& a) {
    a.factionNum = 1;
    a.followPlayer = true;
    a.moveToFx1 = MakeClip("moveto", 0.5f);
  });
  AI* leader = Npc({2, 0, -15}, 0, [](AI& a) {
    a.factionNum = 1;
    a.followPlayer = true;
    a.leadPlayer = true;
  });
  AI* idle = Npc({4, 0, -15}, 0, [](AI& a) { a.factionNum = 1; });
  Frames(2);
  NPCRegistry* reg = FindRegistry(*world);
  // Returns how many NPCs were sent. The leader follows but also leads, and the idle one does not
  // follow, which leaves one.
  EXPECT_EQ(reg->MoveOrder({10, 0, 0}), 1);
  EXPECT_TRUE(follower->orderedMove);
  EXPECT_FALSE(follower->followPlayer);
  // The ordered point becomes the new home, which is why the NPC guards there after arriving.
  EXPECT_EQ(follower->startPosition, Vec3(10, 0, 0));
  EXPECT_EQ(follower->vocalFx->clip, follower->moveToFx1);
  EXPECT_TRUE(leader->followPlayer);
  EXPECT_FALSE(idle->orderedMove);
  // The way is about 18 units, 10 across and 15 along.
  Run(6);
  EXPECT_LT(FlatDistance(follower->GetTransform().Position(), {10, 0, 0}), 2.6f);
  EXPECT_EQ(follower->state, NpcState::Guard);

  // A scripted move trigger around the player's next position.
  GameObject* tg = world->ActiveScene()->CreateObject("trigger");
  tg->layer = 2;
  tg->transform.SetPosition({20, 1, -20});
  // With its centre at height 1 the box spans -0.5 to 2.5, so it reaches a player standing on the
  // floor.
  tg->AddComponentWith<BoxCollider>([](BoxCollider& c) {
    c.isTrigger = true;
    c.size = {4, 3, 4};
  });
  auto* trigger = tg->AddComponentWith<MoveTrigger>([&](MoveTrigger& m) {
    m.npcToMove = idle;
    m.movePosition = {-10, 0, -10};
    m.runToPos = true;
  });
  PlacePlayer({20, 0, -20});
  Frames(2);
  EXPECT_TRUE(trigger->triggered);
  EXPECT_TRUE(idle->orderedMove);
  // Turning passes, so the wait ends on the first frame that shows it. The limit of 8 s keeps a
  // failure from looping forever.
  for (int f = 0; f < 60 * 8 && !idle->turning; ++f) Frames(1);
  EXPECT_TRUE(idle->turning);
  EXPECT_LT(FlatDistance(idle->GetTransform().Position(), {-10, 0, -10}), 2.6f);
}

TEST_F(Behaviour, TheUsePressCommandsTheNpcUnderTheCrosshairElseGivesAMoveOrder) {
  Open();
  AI* ally = Npc({0, 0, -15}, 180, [](AI& a) {
    a.factionNum = 1;
    a.followOnUse = true;
  });
  Run(1);  // commands count from half a second into the game
  kit::KitHooks& hooks = kit::KitHooks::Of(*world);
  // RegisterNpcHooks fills this in while the yard is built. Without it the calls below would have
  // nothing to run.
  ASSERT_TRUE(hooks.usePressed);
  // A hit made by hand with just its object filled in, so no ray has to meet the NPC.
  RaycastHit onAlly;
  onAlly.gameObject = &ally->GetGameObject();
  hooks.usePressed(*rig.player, &onAlly);
  EXPECT_TRUE(ally->followPlayer);
  // With an NPC under the crosshair the press is a command alone and gives no move order as well.
  EXPECT_FALSE(ally->orderedMove);
  // Looking at the floor ahead: the follower is sent there.
  rig.mainCamera->transform.SetRotation(Quat::Euler(40, 0, 0));
  // A null hit means nobody is under the crosshair. Looking 40 degrees down, the view meets the
  // floor about 1.2 eye heights ahead, which is why the new home has a larger z than the player.
  hooks.usePressed(*rig.player, nullptr);
  EXPECT_TRUE(ally->orderedMove);
  EXPECT_FALSE(ally->followPlayer);
  EXPECT_GT(ally->startPosition.z, Player().transform.Position().z);
}

}  // namespace
}  // namespace ct::game::testing

namespace ct::game::testing {
namespace {

class Cosmetics : public NpcYard {};

TEST_F(Cosmetics, TheModelTurnsToItsMovingYawWhileWalkingAndFootstepsFollowTheGait) {
  Open();
  // Near the listener (the player's camera), so its footsteps are heard.
  // The set-up runs before the AI is attached to its object, so the model joins the NPC's
  // object once it exists.
  GameObject* model = world->ActiveScene()->CreateObject("model");
  AI* ai = Npc({0, 0, -16}, 0, [&](AI& a) {
    a.factionNum = 1;
    a.idleYaw = 0;
    a.movingYaw = 90;
    a.walkStepTime = 0.5f;
    a.runStepTime = 0.25f;
    a.footSteps = {MakeClip("step", 0.1f)};
    a.objectWithAnims = model;
  });
  model->transform.SetParent(&ai->GetGameObject(), false);
  // Counts the recorded plays by clip name since the world began, so the checks compare
  // differences and not totals.
  auto steps = [&] {
    uint64_t n = 0;
    for (const PlayRecord& p : Audio::Of(*world).Recording()->Plays()) n += p.clipName == "step";
    return n;
  };
  Run(1);
  EXPECT_NEAR(model->transform.LocalEulerAngles().y, 0, 0.01f);
  const uint64_t standing = steps();
  Run(1);
  EXPECT_EQ(steps(), standing) << "a standing NPC plays no footsteps";
  // Walk it home from 8 units away: about one step every 0.5 s, the model turning at 180 deg/s.
  ai->startPosition = ai->GetTransform().Position() + Vec3(8, 0, 0);
  // At 1 unit a second the 8 units outlast both 2 s measurements, so the NPC is still walking when
  // the steps are counted.
  ai->walkSpeed = 1;
  float last = ai->yawAmt, biggest = 0;
  // Keeps the largest change in a single frame, because a model that snapped round would end at
  // the same yaw as one that turned.
  for (int f = 0; f < 120; ++f) {
    Frames(1);
    biggest = std::max(biggest, std::fabs(ai->yawAmt - last));
    last = ai->yawAmt;
  }
  // 180 degrees a second is 3 degrees a frame, so the 90 degrees take about 30 of the 120 frames.
  EXPECT_LE(biggest, 180.0f / 60 + 1e-3f);
  EXPECT_FLOAT_EQ(ai->yawAmt, 90);
  EXPECT_NEAR(model->transform.LocalEulerAngles().y, 90, 0.01f);
  const uint64_t before = steps();
  Run(2);
  // 2 s at 0.5 s a step gives 4. One more or less is allowed, because the measurement may begin
  // anywhere between two steps.
  EXPECT_NEAR(static_cast<double>(steps() - before), 4, 1);
}

}  // namespace
}  // namespace ct::game::testing
