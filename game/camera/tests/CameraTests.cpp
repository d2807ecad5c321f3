// The player camera on the kit's rig: first-person follow, tilt and landing dip, the camera
// button, third-person entry, zoom, pitch, line of sight and the way back to first person.
#include <gtest/gtest.h>

#include <cmath>

#include "game/camera/CameraControl.h"
#include "kit/tests/KitTestSupport.h"

namespace ct::game {
namespace {

using kit::testing::Harness;

struct CameraHarness : Harness {
  CameraHarness() { settings.addView = AddCameraControl; }
  CameraControl& Cam() { return static_cast<CameraControl&>(*rig.view); }
  float Now() const { return static_cast<float>(world.GetTime().time); }
  Vec3 TiltAngles() { return rig.mainCamera->transform.localRotation.Get().EulerAngles(); }
  // A press of the camera button held for `frames` frames, then released.
  void CameraButton(int frames) {
    In().SetButtonHeld(kit::kButtonCamera, true);
    Frames(frames);
    In().SetButtonHeld(kit::kButtonCamera, false);
    Frames(1);
  }
};

float Signed(float degrees) { return degrees > 180 ? degrees - 360 : degrees; }

TEST(CameraControl, SitsOnTheMainCameraAndLeadsToThePlayer) {
  CameraHarness h;
  h.Open();
  h.Frames(2);
  CameraControl* cam = FindCameraControl(h.world);
  ASSERT_EQ(cam, &h.Cam());
  EXPECT_EQ(cam->playerObj.Get(), h.rig.body);
  EXPECT_EQ(cam->weaponObj.Get(), h.rig.weaponObj);
  EXPECT_EQ(cam->myTransform.Get(), &h.rig.mainCamera->transform);
  EXPECT_EQ(cam->playerObjTransform.Get(), &h.rig.body->transform);
  EXPECT_EQ(cam->offsetAmt.x, cam->offset.x);
  // The defaults a player's view starts from.
  EXPECT_FLOAT_EQ(cam->camSmoothSpeed, 0.075f);
  EXPECT_FLOAT_EQ(cam->landTime, 0.35f);
  EXPECT_FLOAT_EQ(cam->landAmt, 20);
  EXPECT_FLOAT_EQ(cam->minZoom, 1.45f);
  EXPECT_FLOAT_EQ(cam->maxZoom, 10);
  EXPECT_FLOAT_EQ(cam->verticalMin, -25);
  EXPECT_FLOAT_EQ(cam->verticalMax, 85);
  EXPECT_TRUE(cam->allowThirdPerson);
  EXPECT_TRUE(cam->tpPressState);
}

TEST(CameraControl, ClampAngleTakesTheRemainderFirst) {
  struct Case {
    float angle, min, max, expected;
  };
  const Case cases[] = {
      {10, -360, 360, 10},    {370, -360, 360, 10},  {-370, -360, 360, -10}, {1090, -360, 360, 10},
      {-1090, -360, 360, -10}, {725, -25, 85, 5},     {-400, -25, 85, -25},   {800, -25, 85, 80},
      {450, -25, 85, 85},      {360, -25, 85, 0},     {-720, -360, 360, 0},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(CameraControl::ClampAngle(c.angle, c.min, c.max), c.expected) << c.angle << " in " << c.min << ".." << c.max;
  // A non-finite angle has no remainder: it lands inside the limits, never as NaN.
  const float inf = CameraControl::ClampAngle(INFINITY, -25, 85);
  EXPECT_TRUE(inf >= -25 && inf <= 85);
}

TEST(CameraControl, NothingMovesAtTimeScaleZeroAndThePauseScaleStillWorks) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  h.world.SetTimeScale(0);
  h.rig.mainCamera->transform.localRotation = Quat::Euler(0, 0, 10);  // a tilt to ease back
  const Vec3 cam0 = h.CameraPos();
  h.rig.body->transform.SetPosition(h.BodyPos() + Vec3(3, 0, 0));
  h.Frames(30);
  EXPECT_EQ(h.CameraPos(), cam0);
  EXPECT_NEAR(Signed(h.TiltAngles().z), 10, 1e-3f);

  // The pause panels' scale: slow, but the view still follows and levels out.
  h.world.SetTimeScale(0.01f);
  h.Frames(600);  // 0.1 s of game time
  EXPECT_GT(h.CameraPos().x - cam0.x, 1.5f);
  EXPECT_LT(Signed(h.TiltAngles().z), 8);
}

TEST(CameraControl, TiltReturnsAtThirtyTwoInTheFirstSecondThenAtTheSightsSpeed) {
  CameraHarness h;
  h.Open();
  h.Frames(2);
  EXPECT_FLOAT_EQ(h.Cam().returnSpeedAmt, 32);
  // A 10 degree roll eases back by frame time x 32 per frame.
  h.rig.mainCamera->transform.localRotation = Quat::Euler(0, 0, 10);
  h.Frames(1);
  const float dt = 1.0f / 60;
  const Quat expected = Slerp(Quat::Euler(0, 0, 10), Quat::Identity(), dt * 32);
  EXPECT_NEAR(Signed(h.TiltAngles().z), Signed(expected.EulerAngles().z), 0.05f);
  h.Run(1);
  EXPECT_FLOAT_EQ(h.Cam().returnSpeedAmt, h.rig.ironSights->rollReturnSpeed);
  h.Cam().viewUnderwater = true;
  h.Frames(1);
  EXPECT_FLOAT_EQ(h.Cam().returnSpeedAmt, h.rig.ironSights->rollReturnSpeedSwim);
}

TEST(CameraControl, TheKitsValuesTiltTheViewAsAPlayerExpects) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  // Walking: the bob sways the view a little and never drifts off level.
  h.In().SetAxis(kAxisVertical, 1);
  float most = 0, swayed = 0;
  for (int i = 0; i < 180; ++i) {
    h.Frames(1);
    const Vec3 e = h.TiltAngles();
    most = std::max({most, std::fabs(Signed(e.x)), std::fabs(Signed(e.z))});
    swayed = std::max(swayed, std::fabs(Signed(e.z)));
  }
  EXPECT_LT(most, 2.0f);
  EXPECT_GT(swayed, 0.1f);
  h.In().SetAxis(kAxisVertical, 0);
  // Strafing rolls against the step: walk strafe roll degrees.
  h.In().SetAxis(kAxisHorizontal, 1);
  h.Run(2);
  EXPECT_NEAR(Signed(h.TiltAngles().z), -h.rig.ironSights->walkStrafeRoll, 0.6f);
  h.In().SetAxis(kAxisHorizontal, 0);
  h.Run(1);
  // A full lean rolls the view by three times the body's lean angle.
  h.In().SetButtonHeld(kit::kButtonLeanRight, true);
  h.Run(2);
  ASSERT_GT(h.rig.movement->leanAngle, 4);
  EXPECT_NEAR(Signed(h.TiltAngles().z), -3 * h.rig.movement->leanAngle, 0.5f);
  h.In().SetButtonHeld(kit::kButtonLeanRight, false);
  h.Run(2);
  EXPECT_NEAR(Signed(h.TiltAngles().z), 0, 0.2f) << "back to level";
}

TEST(CameraControl, AScriptedMoveIsFollowedWithoutLagOrGunDipForThreeQuarterSeconds) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  // A scripted move: the mover puts the body somewhere else and stamps the time.
  const Vec3 to = h.BodyPos() + Vec3(6, 0, 4);
  h.rig.movement->Teleport(to);
  h.Cam().movingTime = h.Now();
  h.Cam().landStartTime = h.Now();  // a dip in progress: it must not reach the gun
  h.Cam().landState = true;
  h.Frames(1);
  EXPECT_NEAR(h.Cam().tempLerpPos.x, to.x, 1e-3f);
  EXPECT_NEAR(h.Cam().tempLerpPos.z, to.z, 1e-3f);
  EXPECT_EQ(h.Cam().lerpSpeedAmt, 0);
  EXPECT_NE(h.Cam().gunDown, 0);
  EXPECT_EQ(h.rig.ironSights->jumpAmt, 0);
  // Until 0.75 s the follow stays tight; afterwards the smooth time grows back.
  h.Run(0.6f);
  EXPECT_EQ(h.Cam().lerpSpeedAmt, 0);
  h.Run(0.3f);
  EXPECT_GT(h.Cam().lerpSpeedAmt, 0);
  EXPECT_LE(h.Cam().lerpSpeedAmt, h.Cam().camSmoothSpeed);
}

TEST(CameraControl, LandingAfterAJumpDipsTheGun) {
  for (bool aiming : {false, true}) {
    SCOPED_TRACE(aiming ? "aiming" : "from the hip");
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    if (aiming) h.In().SetButtonHeld(kit::kButtonAim, true);
    h.Frames(2);
    ASSERT_EQ(h.rig.player->zoomed, aiming);
    h.Press(kit::kButtonJump);
    int guard = 0;
    while (!h.rig.movement->grounded && guard++ < 300) h.Frames(1);
    ASSERT_TRUE(h.Cam().landState);
    h.Frames(1);
    EXPECT_TRUE(h.rig.mainCamera->GetComponent<Animation>()->IsPlaying(CameraControl::kShakeLand));
    const float start = h.Cam().landStartTime;
    float lowest = 0, lowestAt = 0;
    bool backToZero = false;
    while (h.Now() - start < 0.5f) {
      h.Frames(1);
      const float at = h.Now() - start;
      const float v = h.Cam().landValue;
      if (v < lowest) lowest = v, lowestAt = at;
      EXPECT_FLOAT_EQ(h.Cam().gunDown, v / (aiming ? 192.0f : 96.0f));
      EXPECT_FLOAT_EQ(h.rig.ironSights->jumpAmt, h.Cam().gunDown);
      if (at > 0.36f) {
        EXPECT_EQ(v, 0) << "reset after the dip, at " << at;
        backToZero = true;
      }
    }
    // 20 a second for half the dip: about -3.5 at 0.175 s, then back up.
    EXPECT_NEAR(lowest, -3.5f, 0.25f);
    EXPECT_NEAR(lowestAt, 0.175f, 0.02f);
    EXPECT_TRUE(backToZero);
  }
}

TEST(CameraControl, SteppingOffALedgeDipsOnlyFromOneAndAQuarterUp) {
  struct Case {
    float ledge;
    bool dips;
  };
  for (Case c : {Case{0.9f, false}, Case{2.0f, true}}) {
    SCOPED_TRACE(c.ledge);
    CameraHarness h;
    // A raised floor the player walks off, forwards.
    h.extra = [&](Scene& s) { Harness::Box(s, "Ledge", {0, c.ledge * 0.5f, 0}, {4, c.ledge, 4}, kit::kLayerWorldCollision); };
    h.settings.feet = {0, c.ledge, 0};
    h.Open();
    h.Run(1.5f);
    const float armed = h.Cam().landStartTime;
    h.In().SetAxis(kAxisVertical, 1);
    float lowest = 0;
    for (int i = 0; i < 120; ++i) {
      h.Frames(1);
      lowest = std::min(lowest, h.Cam().landValue);
    }
    ASSERT_LT(h.BodyPos().y, 1.1f) << "walked off the ledge";
    if (c.dips) {
      EXPECT_LT(lowest, -2.0f);
      EXPECT_GT(h.Cam().landStartTime, armed);
    } else {
      EXPECT_EQ(lowest, 0);
      EXPECT_EQ(h.Cam().landStartTime, armed);
    }
  }
}

TEST(CameraControl, OnAMovingPlatformTheFollowTightensStepByStep) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  ASSERT_FLOAT_EQ(h.Cam().lerpSpeedAmt, h.Cam().camSmoothSpeed);
  GameObject* platform = h.world.ActiveScene()->CreateObject("Platform");
  h.rig.body->transform.SetParent(platform);
  const float dt = 1.0f / 60;
  float last = h.Cam().lerpSpeedAmt;
  for (int i = 0; i < 10; ++i) {
    h.Frames(1);
    const float now = h.Cam().lerpSpeedAmt;
    EXPECT_NEAR(last - now, std::min(dt, last - 0.01f), 1e-5f);
    last = now;
  }
  EXPECT_FLOAT_EQ(h.Cam().lerpSpeedAmt, 0.01f);
  // Back at its place under the rig, the normal smooth time returns.
  h.rig.body->transform.SetParent(h.rig.mainObj);
  h.Run(0.2f);
  EXPECT_FLOAT_EQ(h.Cam().lerpSpeedAmt, h.Cam().camSmoothSpeed);
  // Taken out from under the rig on purpose (root removed), the scene root is its place.
  h.rig.player->rootRemoved = true;
  h.rig.body->transform.SetParent(nullptr);
  h.Run(0.2f);
  EXPECT_FLOAT_EQ(h.Cam().lerpSpeedAmt, h.Cam().camSmoothSpeed);
}

TEST(CameraControl, AWorldRecentringJumpsWithTheBodyAndWithoutOneTheFollowSmooths) {
  for (bool recenter : {true, false}) {
    SCOPED_TRACE(recenter ? "with the recenter component" : "without it");
    CameraHarness h;
    h.settings.worldRecenter = recenter;
    h.Open();
    h.Run(1.5f);
    ASSERT_EQ(h.rig.worldRecenter != nullptr, recenter);
    const float smooth = h.Cam().lerpSpeedAmt;
    const Vec3 to = h.BodyPos() + Vec3(5, 0, 0);
    h.rig.movement->Teleport(to);
    if (recenter) h.rig.worldRecenter->lastRecenterTime = h.Now();
    h.Frames(1);
    if (recenter) {
      EXPECT_EQ(h.Cam().tempLerpPos, h.BodyPos());
      EXPECT_EQ(h.Cam().lerpSpeedAmt, smooth) << "the smooth time is left as it was";
    } else {
      EXPECT_LT(h.Cam().tempLerpPos.x, to.x - 1);
    }
  }
}

TEST(CameraControl, RecentringMovesTheWholeSceneBackUnderTheBody) {
  CameraHarness h;
  GameObject* crate = nullptr;
  h.extra = [&](Scene& s) { crate = Harness::Box(s, "Crate", {30, 0.5f, 0}, {1, 1, 1}); };
  h.settings.worldRecenter = true;
  h.settings.feet = {28, 0, 0};
  h.Open();
  h.rig.worldRecenter->recenterDistance = 20;
  h.Frames(2);
  EXPECT_NEAR(h.BodyPos().x, 0, 1e-4f);
  EXPECT_NEAR(crate->transform.Position().x, 2, 1e-4f);  // still 2 ahead of the player
  EXPECT_NEAR(h.rig.worldRecenter->totalShift.x, -28, 1e-4f);
  EXPECT_GT(h.rig.worldRecenter->lastRecenterTime, 0);
  h.Run(0.5f);
  EXPECT_NEAR(h.BodyPos().y, 1, 0.05f) << "still standing on the moved floor";
  EXPECT_TRUE(h.Physics().Raycast(Vec3(2, 3, 0), Vec3::Down(), 5, kit::kMaskWorld)) << "the crate's collider moved too";
}

TEST(CameraControl, CameraButtonTapAndHold) {
  struct Case {
    const char* name;
    bool startThird;
    int holdFrames;
    bool third, returning, rotatingWhileHeld;
  };
  const Case cases[] = {
      {"first person, tap", false, 3, true, false, false},
      {"first person, hold", false, 30, true, false, true},
      {"third person, tap", true, 3, true, true, false},
      {"third person, hold", true, 30, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    if (c.startThird) {
      h.CameraButton(2);
      h.Run(1);
      ASSERT_TRUE(h.Cam().thirdPersonActive);
      ASSERT_TRUE(h.Cam().tpState);
    }
    h.In().SetButtonHeld(kit::kButtonCamera, true);
    h.Frames(1);
    EXPECT_TRUE(h.Cam().thirdPersonActive) << "the press switches from first person at once";
    h.Frames(c.holdFrames - 1);
    EXPECT_EQ(h.Cam().rotating, c.rotatingWhileHeld);
    h.In().SetButtonHeld(kit::kButtonCamera, false);
    h.Frames(1);
    EXPECT_FALSE(h.Cam().rotating);
    EXPECT_EQ(h.Cam().thirdPersonActive, c.third);
    EXPECT_EQ(h.Cam().tpSwitching, c.returning);
  }
}

TEST(CameraControl, EnteringWhileSprintingStartsCloserAndEasesToHalfTheZoom) {
  for (bool sprint : {false, true}) {
    SCOPED_TRACE(sprint ? "sprinting" : "standing");
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    if (sprint) {
      h.In().SetButtonHeld(kit::kButtonSprint, true);
      h.In().SetAxis(kAxisVertical, 1);
      h.Run(0.3f);
      ASSERT_TRUE(h.rig.movement->sprintActive);
    }
    const float smoothDt = h.world.GetTime().smoothDeltaTime;
    h.In().SetButtonHeld(kit::kButtonCamera, true);
    h.Frames(1);
    const float start = sprint ? 0.65f - 1 : 0.65f - 0.2f;
    EXPECT_FLOAT_EQ(h.Cam().zoomDistance, 5);
    EXPECT_NEAR(h.Cam().smoothedDistance, Lerp(start, 5, smoothDt * 9), 1e-3f);
    h.In().SetButtonHeld(kit::kButtonCamera, false);
    h.Run(2);
    EXPECT_NEAR(h.Cam().smoothedDistance, 5, 0.01f);
  }
}

TEST(CameraControl, ZoomFollowsTheScrollAxisWithinItsLimits) {
  struct Case {
    float from, scroll, expected;
  };
  const Case cases[] = {{10, 1, 5}, {5, 1, 1.45f}, {5, -1, 10}, {2, 0.1f, 1.5f}, {9, -0.5f, 10}, {3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " scroll " << c.scroll);
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    h.CameraButton(2);
    h.Frames(5);
    h.Cam().zoomDistance = c.from;
    h.In().SetAxis(kAxisMouseScrollWheel, c.scroll);
    h.Frames(1);
    h.In().SetAxis(kAxisMouseScrollWheel, 0);
    EXPECT_FLOAT_EQ(h.Cam().zoomDistance, c.expected);
    h.In().SetAxis(kAxisMouseScrollWheel, -50);  // a wild wheel stays in the limits
    h.Frames(1);
    EXPECT_FLOAT_EQ(h.Cam().zoomDistance, 10);
  }
}

TEST(CameraControl, ThirdPersonPitchStaysWithinItsLimits) {
  struct Case {
    float pitch, expected;
  };
  for (Case c : {Case{-80, -25}, Case{-25, -25}, Case{40, 40}, Case{85, 85}}) {
    SCOPED_TRACE(c.pitch);
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    h.CameraButton(2);
    h.rig.mouseLook->pitch = c.pitch;
    h.rig.mouseLook->recoilY = 0;
    h.Run(2);
    EXPECT_FLOAT_EQ(h.Cam().vertical, c.expected);
    // The view itself looks down (positive pitch) or up by that much.
    const Vec3 fwd = h.rig.mainCamera->transform.Forward();
    EXPECT_NEAR(std::asin(fwd.y) * kRad2Deg, c.expected, 1.0f);
  }
}

TEST(CameraControl, AWallBehindPullsTheCameraInAtOnceThenEasesIt) {
  CameraHarness h;
  h.Open();
  h.Cam().offset = Vec2(0, 0);  // no sideways or height offset: the camera sits on the line
  h.Run(1.5f);
  h.CameraButton(2);
  h.Run(2);
  ASSERT_NEAR(h.Cam().smoothedDistance, 5, 0.01f);
  ASSERT_EQ(h.Cam().targetDistance, 0);
  const Vec3 from = h.Cam().targetPos2;
  const Vec3 back = h.Cam().direction.Normalized();
  // A wall across the line of sight, its face 2 units + the sphere's radius behind.
  GameObject* wall = h.world.ActiveScene()->CreateObject("Wall");
  wall->transform.SetPosition(from + back * (2 + h.Cam().sphereSizeTpCol + 0.5f));
  wall->transform.SetRotation(Quat::LookRotation(back));
  wall->AddComponentWith<BoxCollider>([](BoxCollider& b) { b.size = Vec3(6, 6, 1); });
  h.Frames(1);
  EXPECT_NEAR(h.Cam().targetDistance, 2 - 5 - 0.5f, 0.02f);
  EXPECT_LE(h.Cam().currentDistance, -3 + 0.02f);
  const float out1 = Distance(h.CameraPos(), from);
  EXPECT_LE(out1, 2.02f) << "pulled in at once";
  h.Run(1.5f);
  EXPECT_NEAR(h.Cam().currentDistance, -3.5f, 0.02f);
  EXPECT_NEAR(Distance(h.CameraPos(), from), 1.5f, 0.03f);
  // The wall gone, the camera eases back out to the zoom.
  wall->Destroy();
  h.Run(2);
  EXPECT_NEAR(Distance(h.CameraPos(), from), 5, 0.05f);
}

TEST(CameraControl, ThePlayersOwnCollidersNeverBlockTheCamera) {
  CameraHarness h;
  h.settings.addView = [](GameObject& cam) {
    auto* c = static_cast<CameraControl*>(AddCameraControl(cam));
    c->clipMask = 0xffffffffu;  // a scene that asked for every layer
    return c;
  };
  h.Open();
  EXPECT_EQ(h.Cam().clipMask & LayerMask({kit::kLayerPlayer, kit::kLayerPlayerLean}), 0u);
  h.Run(1.5f);
  h.CameraButton(2);
  h.Run(2);
  // Looking from behind, through the body's capsule and lean collider: nothing in the way.
  EXPECT_EQ(h.Cam().targetDistance, 0);
  EXPECT_EQ(h.Cam().AdjustLineOfSight(h.BodyPos() + Vec3(0, 0, 3), Vec3(0, 0, -1)), 0);
}

TEST(CameraControl, TheTurnKeepsItsRealTimeSpeedInSlowMotion) {
  // The angle left to turn after the same real time, at time scale 1 and 0.5.
  auto remaining = [](float scale) {
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    h.CameraButton(2);
    h.Run(1);
    h.world.SetTimeScale(scale);
    h.Run(0.5f);  // the smoothed frame time settles at the new scale
    h.rig.mouseLook->yaw += 90;
    h.Frames(10);
    return Angle(h.Cam().camRotation, Quat::Euler(-h.Cam().vertical, h.Cam().horizontal, 0));
  };
  const float normal = remaining(1), slow = remaining(0.5f);
  EXPECT_GT(normal, 1.0f);
  EXPECT_NEAR(slow, normal, 0.5f);
}

TEST(CameraControl, FollowTurnsTheBodyAndIdleOrbitsAroundIt) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  h.CameraButton(2);
  h.Run(1);
  // Idle: the camera orbits, the body keeps its facing.
  EXPECT_FALSE(h.Cam().angleState);
  EXPECT_TRUE(h.Cam().idleRotating);
  EXPECT_TRUE(h.rig.mouseLook->idleRotate);
  const float bodyYaw = h.rig.body->transform.EulerAngles().y;
  h.rig.mouseLook->yaw += 60;
  h.Run(1);
  EXPECT_NEAR(Signed(h.rig.body->transform.EulerAngles().y), Signed(bodyYaw), 0.01f);
  EXPECT_GT(Distance(h.CameraPos(), h.BodyPos()), 3) << "the camera is out behind the body";
  // Moving: follow mode, the look pivot carries the view and the body turns with it.
  const float switched = h.rig.visibleBody->camModeSwitchedTime;
  h.In().SetAxis(kAxisVertical, 1);
  h.Run(1);
  EXPECT_TRUE(h.Cam().angleState);
  EXPECT_FALSE(h.Cam().idleRotating);
  EXPECT_GT(h.rig.visibleBody->camModeSwitchedTime, switched);
  EXPECT_NEAR(Signed(h.rig.body->transform.EulerAngles().y), Signed(Repeat(h.Cam().horizontal, 360)), 0.5f);
  // The body walks away from the camera, which keeps behind it.
  const Vec3 ahead = h.rig.body->transform.Forward();
  EXPECT_GT(Dot(h.BodyPos() - h.CameraPos(), ahead), 2);
}

TEST(CameraControl, ATapInThirdPersonReturnsToTheFirstPersonView) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  h.CameraButton(2);
  h.Run(1);
  ASSERT_FALSE(h.rig.visibleBody->fpBodyRenderer->IsEnabled());
  ASSERT_FALSE(h.rig.visibleBody->shadowBodyRenderer->shadowsOnly) << "the full figure shows in third person";
  ASSERT_FALSE(h.rig.gunSway->IsEnabled());
  h.rig.mouseLook->recoilX = 3;
  const float yaw = h.Cam().horizontal;
  h.CameraButton(3);
  ASSERT_TRUE(h.Cam().tpSwitching);
  int frames = 0;
  while (h.Cam().thirdPersonActive && frames++ < 300) h.Frames(1);
  ASSERT_FALSE(h.Cam().thirdPersonActive);
  EXPECT_FALSE(h.Cam().tpSwitching);
  EXPECT_EQ(h.Cam().zoomDistance, 0);
  EXPECT_EQ(h.Cam().smoothedDistance, 0);
  EXPECT_LT(frames, 120) << "the close-in takes well under two seconds";
  h.Frames(1);  // the leave step
  EXPECT_FALSE(h.Cam().tpState);
  EXPECT_TRUE(h.rig.gunSway->IsEnabled());
  EXPECT_FALSE(h.rig.mouseLook->thirdPerson);
  EXPECT_EQ(h.rig.mouseLook->recoilX, 0);
  EXPECT_NEAR(h.rig.mouseLook->yaw, yaw, 0.5f);
  EXPECT_TRUE(h.rig.visibleBody->fpBodyRenderer->IsEnabled());
  EXPECT_TRUE(h.rig.visibleBody->shadowBodyRenderer->shadowsOnly);
  EXPECT_TRUE(h.rig.visibleBody->weaponRenderer->shadowsOnly);
  // Back at the eyes.
  EXPECT_LT(Distance(h.CameraPos(), h.BodyPos() + Vec3(0, h.rig.movement->viewOffset, 0)), 0.15f);
  // The visible body leaves the camera's choice standing in first person.
  h.rig.visibleBody->shadowBodyRenderer->shadowsOnly = false;
  h.Run(0.5f);
  EXPECT_FALSE(h.rig.visibleBody->shadowBodyRenderer->shadowsOnly);
}

TEST(CameraControl, InThirdPersonTheLookRayStartsLevelWithTheBody) {
  CameraHarness h;
  h.Open();
  h.Run(1.5f);
  h.CameraButton(2);
  h.Run(2);
  // Someone standing between the camera and the player (an NPC's collider: it does not pull
  // the camera in) is behind the player's aim, not in it.
  const Vec3 cam = h.CameraPos(), body = h.BodyPos();
  GameObject* between = h.world.ActiveScene()->CreateObject("Bystander");
  between->layer = kit::kLayerNpc;
  between->transform.SetPosition(Lerp(cam, body, 0.5f));
  between->AddComponentWith<SphereCollider>([](SphereCollider& c) { c.radius = 0.6f; });
  h.Frames(2);
  ASSERT_EQ(h.Cam().targetDistance, 0) << "the camera stays out";
  const Vec3 origin = h.rig.player->LookOrigin();
  EXPECT_LT(Dot(origin - h.BodyPos(), h.rig.mainCamera->transform.Forward()), 0.6f);
  EXPECT_GT(Distance(origin, h.CameraPos()), 4);
  EXPECT_NE(h.rig.player->lookObj.Get(), between);
  // In first person it is the camera itself.
  h.CameraButton(3);
  h.Run(1.5f);
  ASSERT_FALSE(h.Cam().thirdPersonActive);
  EXPECT_EQ(h.rig.player->LookOrigin(), h.CameraPos());
}

TEST(CameraControl, HitsAndBlastsPlayTheirShakeAndTheShakeTiltsTheView) {
  struct Case {
    bool blast;
    const char* clip;
  };
  for (Case c : {Case{false, CameraControl::kShakeHit}, Case{true, CameraControl::kShakeBlast}}) {
    SCOPED_TRACE(c.clip);
    CameraHarness h;
    h.Open();
    h.Run(1.5f);
    EXPECT_EQ(h.Cam().CameraPitchAmt, 0);
    h.rig.health->ApplyDamage(5);
    if (c.blast) h.rig.health->lastBlastTime = h.Now();
    h.Frames(4);
    auto* anim = h.rig.mainCamera->GetComponent<Animation>();
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->IsPlaying(c.clip));
    EXPECT_NE(h.Cam().CameraPitchAmt, 0);
    EXPECT_GT(std::fabs(Signed(h.TiltAngles().x)), 0.05f);
    h.Run(1.5f);
    EXPECT_FALSE(anim->IsPlaying());
    EXPECT_EQ(h.Cam().CameraPitchAmt, 0) << "the rates reset once no clip plays";
  }
}

}  // namespace
}  // namespace ct::game
