#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kit/tests/KitTestSupport.h"

namespace ct::kit::testing {
namespace {

constexpr float kStandY = 1.0f;  // body middle of a 2 m capsule on the floor

TEST(KitMovement, WalkingIntoAWallStopsAtItsFace) {
  Harness h;
  h.extra = [](Scene& s) { Harness::Box(s, "Wall", {0, 1.5f, 5}, {10, 3, 1}); };
  h.Open();
  h.Run(0.2f);
  EXPECT_NEAR(h.BodyPos().y, kStandY, 0.03f);
  EXPECT_TRUE(h.rig.movement->grounded);

  h.In().SetAxis("Vertical", 1);
  h.Run(3);
  // Face at z = 4.5, capsule radius 0.4: it stops just short and stays there.
  EXPECT_NEAR(h.BodyPos().z, 4.1f, 0.05f);
  EXPECT_LT(h.BodyPos().z, 4.1f);
  EXPECT_NEAR(h.BodyPos().y, kStandY, 0.03f);
  EXPECT_NEAR(h.rig.movement->velocity.z, 0, 0.1f);

  // Pressing diagonally into it slides along it instead of sticking.
  h.In().SetAxis("Horizontal", 1);
  const float x0 = h.BodyPos().x;
  h.Run(1);
  EXPECT_GT(h.BodyPos().x - x0, 2.0f);
  EXPECT_LT(h.BodyPos().z, 4.1f);
}

TEST(KitMovement, StepsUpToTheStepOffsetAndNoHigher) {
  struct Case {
    float height;
    bool climbs;
  };
  for (Case c : {Case{0.3f, true}, Case{0.38f, true}, Case{0.6f, false}, Case{1.0f, false}}) {
    Harness h;
    h.extra = [&](Scene& s) { Harness::Box(s, "Step", {0, c.height * 0.5f, 4}, {10, c.height, 4}); };
    h.Open();
    h.Run(0.2f);
    h.In().SetAxis("Vertical", 1);
    h.Run(1.5f);
    if (c.climbs) {
      EXPECT_GT(h.BodyPos().z, 2.5f) << c.height;
      EXPECT_NEAR(h.BodyPos().y, kStandY + c.height, 0.05f) << c.height;
    } else {
      EXPECT_LT(h.BodyPos().z, 1.6f) << c.height;
      EXPECT_NEAR(h.BodyPos().y, kStandY, 0.05f) << c.height;
    }
  }
}

TEST(KitMovement, WalksUpAWalkableRampButNotASteepOne) {
  struct Case {
    float degrees;
    bool climbs;
  };
  for (Case c : {Case{25, true}, Case{65, false}}) {
    Harness h;
    h.extra = [&](Scene& s) {
      GameObject* ramp = Harness::Box(s, "Ramp", {0, 0, 6}, {6, 0.2f, 8});
      ramp->transform.localRotation = Quat::Euler(-c.degrees, 0, 0);  // rises towards +Z
    };
    h.Open();
    h.Run(0.2f);
    h.In().SetAxis("Vertical", 1);
    h.Run(2);
    if (c.climbs)
      EXPECT_GT(h.BodyPos().y, kStandY + 1.0f) << c.degrees;
    else
      EXPECT_LT(h.BodyPos().y, kStandY + 0.45f) << c.degrees;
  }
}

TEST(KitMovement, JumpRisesAboutAMetreAndLandsWithItsFallingDistance) {
  Harness h;
  h.Open();
  h.Run(0.2f);
  h.In().SetButtonHeld("Jump", true);
  h.Frames(1);
  h.In().SetButtonHeld("Jump", false);
  EXPECT_TRUE(h.rig.movement->jumping);
  float top = 0, maxFall = 0;
  bool jumpingWhileFalling = true;
  for (int i = 0; i < 120 && !h.rig.movement->grounded; ++i) {
    h.Frames(1);
    top = std::max(top, h.BodyPos().y);
    if (!h.rig.movement->grounded) {
      maxFall = std::max(maxFall, h.rig.movement->fallingDistance);
      jumpingWhileFalling = jumpingWhileFalling && h.rig.movement->jumping;
    }
  }
  const MovementController& m = *h.rig.movement;
  EXPECT_NEAR(top - kStandY, 1.1f, 0.08f);  // v^2 / 2g plus the first step at full speed
  EXPECT_TRUE(jumpingWhileFalling);
  ASSERT_TRUE(m.grounded);
  EXPECT_FALSE(m.jumping);
  EXPECT_EQ(m.fallingDistance, 0);
  EXPECT_NEAR(m.lastLandingFall, top - kStandY, 0.05f);
  EXPECT_NEAR(maxFall, top - kStandY, 0.15f);  // the last frame lands
  EXPECT_NEAR(h.BodyPos().y, kStandY, 0.03f);
}

TEST(KitMovement, WalkingOffALedgeFallsItsHeightWithoutJumping) {
  Harness h;
  h.extra = [](Scene& s) { Harness::Box(s, "Ledge", {0, 1.5f, 0}, {4, 3, 4}); };
  h.settings.feet = {0, 3, 0};
  h.Open();
  h.Run(0.2f);
  EXPECT_NEAR(h.BodyPos().y, kStandY + 3, 0.03f);
  h.In().SetAxis("Vertical", 1);
  float maxFall = 0;
  bool everJumping = false;
  for (int i = 0; i < 180; ++i) {
    h.Frames(1);
    maxFall = std::max(maxFall, h.rig.movement->fallingDistance);
    everJumping = everJumping || h.rig.movement->jumping;
  }
  EXPECT_FALSE(everJumping);
  EXPECT_GT(maxFall, 2.6f);  // the landing frame covers the rest
  EXPECT_NEAR(h.rig.movement->lastLandingFall, 3.0f, 0.15f);
  EXPECT_TRUE(h.rig.movement->grounded);
  EXPECT_NEAR(h.BodyPos().y, kStandY, 0.03f);
}

TEST(KitMovement, CrouchLowersTheCapsuleAndTheViewAndNeedsRoomToStand) {
  Harness h;
  h.extra = [](Scene& s) { Harness::Box(s, "LowCeiling", {0, 2.0f, 6}, {6, 1, 4}); };  // underside at 1.5
  h.Open();
  h.Run(0.3f);
  const float standCam = h.CameraPos().y;
  EXPECT_NEAR(standCam, kStandY + 0.85f, 0.05f);

  h.Press("Crouch");
  h.Run(1);
  const MovementController& m = *h.rig.movement;
  EXPECT_TRUE(m.crouched);
  EXPECT_NEAR(m.CapsuleHeight(), 1.2f, 1e-4f);
  EXPECT_NEAR(h.BodyPos().y, 0.6f, 0.03f);  // feet stayed on the floor
  EXPECT_NEAR(h.CameraPos().y, 0.6f + 0.45f, 0.05f);
  EXPECT_LT(h.CameraPos().y, standCam - 0.7f);

  // Under the low ceiling the player cannot stand up.
  h.In().SetAxis("Vertical", 1);
  h.Run(3);  // crouching speed 2
  h.In().SetAxis("Vertical", 0);
  h.Run(0.2f);
  ASSERT_GT(h.BodyPos().z, 5);
  h.Press("Crouch");
  h.Run(0.5f);
  EXPECT_TRUE(m.crouched);
  EXPECT_NEAR(m.CapsuleHeight(), 1.2f, 1e-4f);

  // Out in the open again it can.
  h.In().SetAxis("Vertical", 1);
  h.Run(1.5f);
  h.In().SetAxis("Vertical", 0);
  h.Press("Crouch");
  h.Run(1);
  EXPECT_FALSE(m.crouched);
  EXPECT_NEAR(m.CapsuleHeight(), 2.0f, 1e-4f);
  EXPECT_NEAR(h.BodyPos().y, kStandY, 0.03f);

  // Prone is lower still.
  h.Press("Prone");
  h.Run(1);
  EXPECT_TRUE(m.prone);
  EXPECT_NEAR(h.BodyPos().y, 0.4f, 0.03f);
}

TEST(KitMovement, LeanOffsetsTheLeanObjectAndTheViewAndAWallLimitsIt) {
  struct Case {
    const char* button;
    float wallX;  // 0: no wall
    float expected;
  };
  // Wall face 0.6 to the right: the 0.25 lean sphere has 0.35 of room.
  for (Case c : {Case{"LeanRight", 0, 0.6f}, Case{"LeanLeft", 0, -0.6f}, Case{"LeanRight", 0.6f, 0.33f}}) {
    Harness h;
    if (c.wallX > 0) h.extra = [&](Scene& s) { Harness::Box(s, "SideWall", {c.wallX + 0.5f, 1.5f, 0}, {1, 3, 6}); };
    h.Open();
    h.Run(0.2f);
    h.In().SetButtonHeld(c.button, true);
    h.Run(1);
    const MovementController& m = *h.rig.movement;
    EXPECT_NEAR(m.leanPos, c.expected, 0.03f) << c.button << " " << c.wallX;
    EXPECT_NEAR(std::fabs(m.leanAmt), 1, 1e-4f);
    EXPECT_NEAR(m.leanAngle, m.leanMaxAngle * c.expected / 0.6f, 0.3f);
    const Vec3 leanWorld = h.rig.leanObj->transform.Position();
    EXPECT_NEAR(leanWorld.x - h.BodyPos().x, c.expected, 0.03f);
    EXPECT_NEAR(h.CameraPos().x - h.BodyPos().x, c.expected, 0.05f);
    EXPECT_NEAR(h.BodyPos().x, 0, 0.01f);  // the body itself stays put
    h.In().SetButtonHeld(c.button, false);
    h.Run(1);
    EXPECT_EQ(m.leanPos, 0);
  }
}

TEST(KitMovement, OwnLeanColliderNeverPushesThePlayer) {
  // The lean collider overlaps the capsule while leaning; the ignored pair must keep the
  // sweeps and the depenetration off it. The control run without the pair shows the fault.
  for (bool honoured : {true, false}) {
    Harness h;
    h.Open();
    CapsuleCollider* cap = h.rig.body->GetComponent<CapsuleCollider>();
    SphereCollider* lean = h.rig.leanObj->GetComponent<SphereCollider>();
    ASSERT_TRUE(h.Physics().GetIgnoreCollision(*cap, *lean));
    if (!honoured) h.Physics().IgnoreCollision(*cap, *lean, false);
    h.Run(0.2f);
    h.In().SetButtonHeld("LeanRight", true);
    h.Run(0.5f);
    h.In().SetAxis("Vertical", 1);
    h.Run(1);
    const float drift = std::fabs(h.BodyPos().x);
    if (honoured) {
      EXPECT_LT(drift, 0.01f);
      EXPECT_GT(h.BodyPos().z, 3.5f);
      EXPECT_NEAR(h.rig.movement->leanPos, 0.6f, 0.03f);
    } else {
      EXPECT_TRUE(drift > 0.1f || h.rig.movement->leanPos < 0.5f) << "control run shows no fault";
    }
  }
}

TEST(KitMovement, SprintIsFasterAndMouseLookTurnsTheBody) {
  Harness h;
  h.Open();
  h.Run(0.2f);
  h.In().SetAxis("Vertical", 1);
  h.Run(1);
  const float walked = h.BodyPos().z;
  h.In().SetButtonHeld("Sprint", true);
  h.Run(1);
  EXPECT_TRUE(h.rig.movement->sprintActive);
  EXPECT_TRUE(h.rig.movement->moving);
  EXPECT_GT(h.BodyPos().z - walked, walked * 1.5f);
  h.In().SetButtonHeld("Sprint", false);
  h.In().SetAxis("Vertical", 0);

  // Look travel turns by travel x sensitivity x 0.5 degrees, and the body faces the look.
  h.In().SetAxis("Mouse X", 10);
  h.Frames(1);
  h.In().SetAxis("Mouse X", 0);
  h.Frames(1);
  EXPECT_NEAR(h.rig.mouseLook->yaw, 20, 1e-3f);
  EXPECT_NEAR(h.rig.body->transform.EulerAngles().y, 20, 0.01f);
  // At time scale 0 the view does not turn.
  h.world.SetTimeScale(0);
  h.In().SetAxis("Mouse X", 10);
  h.Frames(3);
  EXPECT_NEAR(h.rig.mouseLook->yaw, 20, 1e-3f);
}

TEST(KitMouseLook, TakesTheRecordsSensitivityOnceAndSavesItIgnoringBrokenValues) {
  Harness h;
  float record = 6;
  int saves = 0;
  KitHooks& hooks = KitHooks::Of(h.world);
  hooks.recordSensitivity = [&]() -> std::optional<float> { return record; };
  hooks.saveRecord = [&] { ++saves; };
  h.Open();
  h.Frames(3);
  EXPECT_EQ(h.rig.mouseLook->sensitivity, 6);
  EXPECT_EQ(saves, 1);
  record = 2.5f;  // the slider moved
  h.Frames(2);
  EXPECT_EQ(h.rig.mouseLook->sensitivity, 2.5f);
  EXPECT_EQ(saves, 2);
  record = std::nanf("");  // a corrupt record must not make it save every frame
  h.Frames(5);
  EXPECT_EQ(h.rig.mouseLook->sensitivity, 2.5f);
  EXPECT_EQ(saves, 2);
}

}  // namespace
}  // namespace ct::kit::testing
