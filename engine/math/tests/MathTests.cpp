/*
 * Checks vectors, scalar helpers, smooth damping and quaternions against results worked out by
 * hand. Tests with many inputs keep them in a table of small case structs and loop over it,
 * printing the case on failure so that a broken row can be found. Rounded results go through
 * VecNear, SameRotation or a numeric tolerance, while exact equality is mostly kept for results
 * that must come back untouched, such as a reached target or the fallback for a zero vector. The
 * damping tests simulate frames by feeding each result and velocity into the next call. Tests
 * share only the two tolerances and the two helpers, so they can run in any order. Angles are in
 * degrees.
 */
#include "engine/math/Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ct {
namespace {

constexpr float kVecTol = 1e-4f;
// In degrees: 0.01 degrees is about 1.7e-4 radians, so it moves the tip of a unit vector about as
// far as kVecTol allows.
constexpr float kDegTol = 1e-2f;

::testing::AssertionResult VecNear(Vec3 a, Vec3 b, float tol = kVecTol) {
  // A NaN distance compares false here and so ends up as a failure, not as a match.
  if (Distance(a, b) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " (distance " << Distance(a, b) << ")";
}

// Compares rotations, not components: q and -q are the same rotation.
::testing::AssertionResult SameRotation(Quat a, Quat b, float tolDeg = kDegTol) {
  const float angle = Angle(a, b);
  if (angle <= tolDeg) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " vs " << b << " differ by " << angle << " deg";
}

// ---------------------------------------------------------------- vectors

TEST(Vec3Test, LeftHandedBasisAndSafeNormalize) {
  // Fixes the handedness: (1,0,0) x (0,1,0) must give +Z as Forward. Swapping the operands of
  // Cross would flip the sign and turn every rotation convention below around.
  EXPECT_EQ(Cross(Vec3::Right(), Vec3::Up()), Vec3::Forward());
  EXPECT_EQ(Cross(Vec3::Up(), Vec3::Forward()), Vec3::Right());
  EXPECT_EQ(Vec3::Zero().Normalized(), Vec3::Zero());
  // The length is not zero but too small to divide by reliably, so the result must be Zero and not
  // Forward.
  EXPECT_EQ(Vec3(0, 0, 1e-7f).Normalized(), Vec3::Zero());
  EXPECT_TRUE(VecNear(Vec3(3, 0, 4).Normalized(), Vec3(0.6f, 0, 0.8f), 1e-6f));
  EXPECT_EQ(2.0f * Vec3(1, 2, 3), Vec3(1, 2, 3) * 2.0f);
  // These two are about 1e-4 apart, which VecNear would accept; operator== has to be stricter than
  // that.
  EXPECT_NE(Vec3(1, 2, 3), Vec3(1, 2, 3.0001f));
}

TEST(Vec3Test, Projections) {
  const Vec3 v{3, 4, 5};
  const Vec3 n{0, 2, 0};  // not unit on purpose
  // The normal's length must cancel out: v.n = 8 and n.n = 4, so the part along n is 2 * n = (0,
  // 4, 0) and (3, 0, 5) remains. Without the division by n.n the part would be (0, 16, 0).
  EXPECT_TRUE(VecNear(ProjectOnPlane(v, n), {3, 0, 5}));
  EXPECT_TRUE(VecNear(Project(v, n), {0, 4, 0}));
  // A zero normal has no direction to remove, so the whole vector stays in the plane and its
  // projection is zero; the two parts still add up to v.
  EXPECT_TRUE(VecNear(ProjectOnPlane(v, {}), v));
  EXPECT_EQ(Project(v, {}), Vec3::Zero());
}

struct AngleCase {
  Vec3 from, to;
  float degrees;
};

TEST(Vec3Test, AngleBetweenVectors) {
  // The 1e-4 radian rows rule out a plain acos of the dot product: cos(1e-4) is 1 - 5e-9, which
  // rounds to 1 in float and would give 0 instead of 0.0057 degrees. Lengths must not matter, and
  // a zero vector counts as angle 0.
  const std::vector<AngleCase> cases = {
      {Vec3::Forward(), Vec3::Right(), 90},
      {Vec3::Forward(), Vec3::Back(), 180},
      {Vec3::Forward(), Vec3::Forward() * 5, 0},
      {{1, 1, 0}, {3, 0, 0}, 45},
      {{1, 0, 0}, {1, 1e-4f, 0}, 1e-4f * kRad2Deg},  // small angles keep precision
      {{1, 0, 0}, {-1, 1e-4f, 0}, 180 - 1e-4f * kRad2Deg},
      {Vec3::Forward(), Vec3::Zero(), 0},
      {Vec3::Zero(), Vec3::Zero(), 0},
  };
  for (const AngleCase& c : cases) {
    EXPECT_NEAR(Angle(c.from, c.to), c.degrees, 1e-4f) << c.from << " -> " << c.to;
  }
  // Sign follows positive yaw: Forward to Right is +90 about Up.
  EXPECT_NEAR(SignedAngle(Vec3::Forward(), Vec3::Right(), Vec3::Up()), 90, 1e-4f);
  EXPECT_NEAR(SignedAngle(Vec3::Forward(), Vec3::Left(), Vec3::Up()), -90, 1e-4f);
}

// ---------------------------------------------------------------- scalars

TEST(ScalarTest, ClampLerpInverseLerp) {
  // t is clamped to [0, 1], so 1.5 acts as 1 and returns the end value exactly.
  EXPECT_EQ(Lerp(0.0f, 10.0f, 1.5f), 10.0f);
  EXPECT_EQ(Lerp(0.0f, 10.0f, -1.0f), 0.0f);
  EXPECT_EQ(InverseLerp(2.0f, 2.0f, 5.0f), 0.0f);  // degenerate range, no NaN
  EXPECT_EQ(InverseLerp(0.0f, 10.0f, 25.0f), 1.0f);
  // A descending range works too: (2.5 - 10) / (0 - 10) = 0.75.
  EXPECT_FLOAT_EQ(InverseLerp(10.0f, 0.0f, 2.5f), 0.75f);
  EXPECT_EQ(Clamp(7, 0, 5), 5);
  EXPECT_TRUE(VecNear(Lerp(Vec3{}, Vec3::One(), 2.0f), Vec3::One()));
  EXPECT_TRUE(VecNear(LerpUnclamped(Vec3{}, Vec3::One(), 2.0f), Vec3::One() * 2));
}

TEST(ScalarTest, Approximately) {
  EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-6f));
  EXPECT_TRUE(Approximately(0.0f, 1e-6f));
  EXPECT_TRUE(Approximately(1e6f, 1e6f + 0.5f));  // relative part
  EXPECT_FALSE(Approximately(1.0f, 1.001f));
  EXPECT_FALSE(Approximately(0.0f, 1e-3f));
  // Infinity minus infinity is NaN, so a test on the difference alone would fail here; equal
  // values have to be accepted first.
  EXPECT_TRUE(Approximately(INFINITY, INFINITY));
  EXPECT_FALSE(Approximately(NAN, NAN));
}

struct MoveCase {
  float current, target, maxDelta, expected;
};

TEST(ScalarTest, MoveTowardsNeverOvershoots) {
  // A step larger than the gap stops on the target (0 to 10 by 20 gives 10). A negative step moves
  // away from it, so 0 to 10 by -2 gives -2.
  const std::vector<MoveCase> cases = {
      {0, 10, 3, 3}, {0, 10, 20, 10}, {10, 0, 3, 7}, {10, 0, 30, 0}, {5, 5, 1, 5}, {0, 10, -2, -2},
  };
  for (const MoveCase& c : cases) {
    EXPECT_FLOAT_EQ(MoveTowards(c.current, c.target, c.maxDelta), c.expected)
        << c.current << " -> " << c.target << " by " << c.maxDelta;
  }
  const Vec3 target{3, 4, 0};
  // The target is 5 units away, so a step of 2.5 covers half of each component. The cases below
  // must return the target itself, also when the distance is zero and has no direction.
  EXPECT_TRUE(VecNear(MoveTowards(Vec3{}, target, 2.5f), {1.5f, 2, 0}));
  EXPECT_EQ(MoveTowards(Vec3{}, target, 5.0f), target);
  EXPECT_EQ(MoveTowards(Vec3{}, target, 100.0f), target);
  EXPECT_EQ(MoveTowards(target, target, 1.0f), target);
}

struct AnglePair {
  float a, b, expected;
};

TEST(ScalarTest, DeltaAngleWrapsToHalfOpenRange) {
  // The result lies in (-180, 180], so a half turn comes out as +180 from either side. For -1000
  // to 1000 the difference is 2000; taking off five turns leaves 200, and one more gives -160.
  const std::vector<AnglePair> cases = {
      {0, 90, 90},    {350, 10, 20},  {10, 350, -20}, {0, 180, 180},  {180, 0, 180},
      {0, -180, 180}, {0, 181, -179}, {0, 540, 180},  {720, 0, 0},    {-1000, 1000, -160},
  };
  for (const AnglePair& c : cases) {
    EXPECT_NEAR(DeltaAngle(c.a, c.b), c.expected, 1e-3f) << c.a << " -> " << c.b;
  }
  // Halfway along the 20 degree arc is 350 + 10 = 360. LerpAngle does not wrap its result, hence
  // the comparison through DeltaAngle here and the expected 370 below.
  EXPECT_NEAR(DeltaAngle(0, LerpAngle(350, 10, 0.5f)), 0, 1e-3f);
  EXPECT_NEAR(LerpAngle(350, 10, 2.0f), 370, 1e-3f);  // t clamped
}

TEST(ScalarTest, RepeatStaysInRange) {
  EXPECT_NEAR(Repeat(370, 360), 10, 1e-3f);
  EXPECT_NEAR(Repeat(-10, 360), 350, 1e-3f);
  EXPECT_EQ(Repeat(5, 0), 0.0f);  // no NaN on zero length
  // Tiny negative inputs are the hard ones: -1e-8 + 360 rounds to exactly 360 in float, which is
  // outside the half-open range.
  for (float t : {-1e-8f, -360.0f, 360.0f, 719.99997f, -1e-30f}) {
    const float r = Repeat(t, 360);
    EXPECT_GE(r, 0.0f) << t;
    EXPECT_LT(r, 360.0f) << t;
  }
}

struct ClampAngleCase {
  float angle, min, max, expected;
};

TEST(ScalarTest, ClampAngleWrapsOnceThenClamps) {
  // Beyond a full turn either way, one turn is taken off before clamping: 380 becomes 20 and -400
  // becomes -40. Exactly 360 is not beyond it and stays 360.
  const std::vector<ClampAngleCase> cases = {
      {45, -30, 30, 30},   {-45, -30, 30, -30},  {10, -30, 30, 10},
      {380, -90, 90, 20},  {-400, -90, 90, -40}, {-370, -360, 360, -10},
      {370, -360, 360, 10}, {360, -360, 360, 360},
      // Single wrap only: unsigned input is clamped, not remapped to -10.
      {350, -90, 90, 90},
  };
  for (const ClampAngleCase& c : cases) {
    EXPECT_FLOAT_EQ(ClampAngle(c.angle, c.min, c.max), c.expected)
        << c.angle << " in [" << c.min << ", " << c.max << "]";
  }
}

// ---------------------------------------------------------------- smooth damp

struct DampCase {
  // An infinite maxSpeed means no limit; the speed check below then passes for any finite step.
  float start, target, smoothTime, maxSpeed;
};

TEST(SmoothDampTest, ReachesTargetWithoutOvershootAndRespectsMaxSpeed) {
  const std::vector<DampCase> cases = {
      {0, 10, 0.3f, INFINITY}, {10, -5, 0.3f, INFINITY}, {0, 100, 0.2f, 20}, {50, 0, 0.5f, 8},
      {0, 1, 0.0f, INFINITY},  // clamped smoothTime must not blow up
  };
  const float dt = 1.0f / 60.0f;
  for (const DampCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " -> " << c.target << " st " << c.smoothTime
                                      << " max " << c.maxSpeed);
    float value = c.start;
    // SmoothDamp reads and updates this through a reference, so it must live across the frames of
    // one case and start at zero for the next.
    float velocity = 0;
    // Lets the same checks serve both directions. Going from 10 to -5, dir is -1, so a value of -6
    // gives (-6 + 5) * -1 = 1 and counts as overshoot.
    const float dir = c.target > c.start ? 1.0f : -1.0f;
    // Thirty seconds of frames. The slowest limited case, 50 units at 8 per second, needs at least
    // 6.25 of them.
    for (int frame = 0; frame < 60 * 30; ++frame) {
      const float next = SmoothDamp(value, c.target, velocity, c.smoothTime, dt, c.maxSpeed);
      ASSERT_TRUE(std::isfinite(next) && std::isfinite(velocity));
      ASSERT_LE((next - c.target) * dir, 0.0f) << "overshoot at frame " << frame;
      ASSERT_GE((next - value) * dir, 0.0f) << "moved backwards at frame " << frame;
      // The 0.1 percent of slack absorbs rounding in the subtraction and the division by dt.
      ASSERT_LE(std::fabs(next - value) / dt, c.maxSpeed * 1.001f) << "frame " << frame;
      value = next;
    }
    EXPECT_NEAR(value, c.target, 1e-3f);
  }
}

TEST(SmoothDampTest, LongFramesAndPausedFrames) {
  // A long hitch lands short of the target; with a large incoming velocity it
  // would swing past, so it must stop exactly on the target instead.
  float velocity = 0;
  const float hitch = SmoothDamp(0.0f, 10.0f, velocity, 0.1f, 1.0f);
  EXPECT_GT(hitch, 9.0f);
  EXPECT_LE(hitch, 10.0f);
  // At this speed a 0.1 second frame would travel about 100 units towards a target 10 away. The
  // velocity must be cleared along with the stop, or the next frame would carry on past the
  // target.
  velocity = 1000;
  EXPECT_EQ(SmoothDamp(0.0f, 10.0f, velocity, 0.1f, 0.1f), 10.0f);
  EXPECT_EQ(velocity, 0.0f);
  Vec3 fast{0, 0, 1000};
  EXPECT_EQ(SmoothDamp(Vec3::Zero(), Vec3::Forward() * 10, fast, 0.1f, 0.1f), Vec3::Forward() * 10);
  EXPECT_EQ(fast, Vec3::Zero());

  // Paused frame (dt == 0), including when already at the target.
  velocity = 3;
  EXPECT_EQ(SmoothDamp(4.0f, 10.0f, velocity, 0.3f, 0.0f), 4.0f);
  EXPECT_EQ(velocity, 3.0f);
  // At the target with dt == 0, a velocity computed as distance over time would be 0 / 0, which is
  // NaN and would spoil all later frames.
  velocity = 0;
  EXPECT_EQ(SmoothDamp(10.0f, 10.0f, velocity, 0.3f, 0.0f), 10.0f);
  EXPECT_TRUE(std::isfinite(velocity));
  Vec3 v3;
  EXPECT_EQ(SmoothDamp(Vec3::One(), Vec3::One(), v3, 0.3f, 0.0f), Vec3::One());
  EXPECT_TRUE(std::isfinite(v3.x));
}

TEST(SmoothDampTest, VectorLimitsSpeedByLengthAndStopsAtTarget) {
  // The distance is 50. Limiting x and y to 10 each would allow a combined speed of about 14.1.
  const Vec3 target{30, -40, 0};  // diagonal: per-axis limiting would exceed maxSpeed
  const float maxSpeed = 10, dt = 1.0f / 60.0f;
  Vec3 pos, velocity;
  for (int frame = 0; frame < 60 * 30; ++frame) {
    const Vec3 next = SmoothDamp(pos, target, velocity, 0.25f, dt, maxSpeed);
    ASSERT_LE(Distance(next, pos) / dt, maxSpeed * 1.001f) << "frame " << frame;
    // Positive only if the step went past the target: the way still to go and the way from target
    // to next then point the same way. It is zero once the target is reached.
    ASSERT_LE(Dot(target - pos, next - target), 0.0f) << "overshoot at frame " << frame;
    pos = next;
  }
  EXPECT_TRUE(VecNear(pos, target, 1e-3f));
}

TEST(SmoothDampTest, AngleTakesShortestArc) {
  float angle = 350, velocity = 0;
  for (int frame = 0; frame < 600; ++frame) {
    const float next = SmoothDampAngle(angle, 10, velocity, 0.2f, 1.0f / 60.0f);
    // The angle climbs from 350 through 360 towards 370 without wrapping, so it may not drop
    // between frames. The final check uses DeltaAngle because 370 and 10 are the same heading.
    ASSERT_GE(next, angle) << "went the long way at frame " << frame;
    angle = next;
  }
  EXPECT_NEAR(DeltaAngle(angle, 10), 0, 1e-2f);
}

// ---------------------------------------------------------------- quaternions

struct AxisCase {
  Vec3 euler, input, expected;
};

TEST(QuatTest, EulerSignsAndOrder) {
  // Euler angles are x pitch, y yaw, z roll. For {90, 90, 0}, pitch takes Up to Forward and yaw
  // then takes Forward to Right; with yaw first, Up would be unaffected by it and end at Forward.
  const std::vector<AxisCase> cases = {
      {{0, 90, 0}, Vec3::Forward(), Vec3::Right()},  // yaw turns +Z toward +X
      {{0, -90, 0}, Vec3::Forward(), Vec3::Left()},
      {{90, 0, 0}, Vec3::Forward(), Vec3::Down()},  // pitch down
      {{-90, 0, 0}, Vec3::Forward(), Vec3::Up()},
      {{0, 0, 90}, Vec3::Right(), Vec3::Up()},
      {{0, 180, 0}, Vec3::Forward(), Vec3::Back()},
      // These only hold for roll, then pitch, then yaw.
      {{90, 90, 0}, Vec3::Up(), Vec3::Right()},
      {{0, 90, 90}, Vec3::Up(), Vec3::Forward()},
      {{90, 0, 90}, Vec3::Right(), Vec3::Forward()},
  };
  for (const AxisCase& c : cases) {
    EXPECT_TRUE(VecNear(Quat::Euler(c.euler) * c.input, c.expected)) << "euler " << c.euler;
  }
  // The axis has length 3 and must be normalised, or the quaternion would not be a unit one.
  EXPECT_TRUE(VecNear(Quat::AngleAxis(90, Vec3::Up() * 3) * Vec3::Forward(), Vec3::Right()));
  EXPECT_EQ(Quat::AngleAxis(45, Vec3::Zero()), Quat::Identity());
}

TEST(QuatTest, EulerRoundTrip) {
  // Pitches stay strictly within 90 degrees either way, where the angles are unique up to whole
  // turns, so each can be compared on its own. DeltaAngle accepts 330 for -30 and 5 for 725.
  const std::vector<Vec3> cases = {
      {0, 0, 0}, {30, 45, 60}, {-30, 200, -10}, {89, 10, 20}, {-89, -170, 170}, {10, 725, 0},
  };
  for (const Vec3& e : cases) {
    const Vec3 back = Quat::Euler(e).EulerAngles();
    for (float c : {back.x, back.y, back.z}) {
      EXPECT_GE(c, 0.0f) << e;
      EXPECT_LT(c, 360.0f) << e;
    }
    EXPECT_NEAR(DeltaAngle(back.x, e.x), 0, kDegTol) << e << " -> " << back;
    EXPECT_NEAR(DeltaAngle(back.y, e.y), 0, kDegTol) << e << " -> " << back;
    EXPECT_NEAR(DeltaAngle(back.z, e.z), 0, kDegTol) << e << " -> " << back;
  }
  // Sweep: every decomposition must rebuild the same rotation, including gimbal lock.
  for (float pitch = -90; pitch <= 90; pitch += 15) {
    for (float yaw = -180; yaw < 180; yaw += 40) {
      for (float roll = -180; roll < 180; roll += 50) {
        // At a pitch of 90 or -90, yaw and roll turn about the same axis and many triples describe
        // one rotation, so the rebuilt rotations are compared and not the angles.
        const Quat q = Quat::Euler(pitch, yaw, roll);
        EXPECT_TRUE(SameRotation(Quat::Euler(q.EulerAngles()), q, 0.05f))
            << pitch << ", " << yaw << ", " << roll;
      }
    }
  }
}

TEST(QuatTest, ProductOrderAndInverse) {
  const Quat a = Quat::Euler(10, 20, 30), b = Quat::Euler(-40, 50, 5);
  const Vec3 v{1, 2, 3};
  // In a product the right-hand rotation is applied first.
  EXPECT_TRUE(VecNear((a * b) * v, a * (b * v)));
  EXPECT_TRUE(SameRotation(a * a.Inverse(), Quat::Identity()));
  EXPECT_TRUE(VecNear(a.Inverse() * (a * v), v));
  // A zero quaternion has no length to divide by; both calls fall back to Identity.
  EXPECT_EQ(Quat(0, 0, 0, 0).Inverse(), Quat::Identity());
  EXPECT_EQ(Quat(0, 0, 0, 0).Normalized(), Quat::Identity());
  EXPECT_NEAR(Angle(a, Quat{-a.x, -a.y, -a.z, -a.w}), 0, kDegTol);  // q and -q agree
  // The cosine of half this angle is 1 - 3.8e-9, which rounds to 1 in float, so an acos of the dot
  // product would return 0 and miss the tolerance.
  EXPECT_NEAR(Angle(Quat::Identity(), Quat::Euler(0, 0.01f, 0)), 0.01f, 1e-4f);
}

TEST(QuatTest, LookRotationPointsForwardAndKeepsUp) {
  // The awkward directions are Back and its close neighbour, where a half turn brings w to about
  // zero, and Up and Down, which are parallel to the up vector.
  const std::vector<Vec3> dirs = {
      Vec3::Forward(), Vec3::Back(), Vec3::Right(), Vec3::Left(), {1, 2, 3},
      {-1, -0.5f, 0.2f}, {0, -1, -1}, {0.001f, 0, -1}, Vec3::Up(), Vec3::Down(),
  };
  for (const Vec3& d : dirs) {
    const Quat q = Quat::LookRotation(d);
    const Vec3 f = d.Normalized();
    EXPECT_TRUE(VecNear(q * Vec3::Forward(), f)) << d;
    EXPECT_NEAR(std::sqrt(Dot(q, q)), 1, 1e-5f) << d;
    // Looking straight up or down leaves the rotated up vector horizontal, so neither check inside
    // would hold or mean anything there.
    if (Angle(d, Vec3::Up()) > 1 && Angle(d, Vec3::Down()) > 1) {
      const Vec3 up = q * Vec3::Up();
      EXPECT_NEAR(Dot(up, Cross(Vec3::Up(), f)), 0, kVecTol) << d;  // no roll
      EXPECT_GT(up.y, 0) << d;
    }
  }
  EXPECT_TRUE(SameRotation(Quat::LookRotation(Vec3::Right()), Quat::Euler(0, 90, 0)));
  EXPECT_TRUE(SameRotation(Quat::LookRotation({0, -1, 1}), Quat::Euler(45, 0, 0)));
  EXPECT_TRUE(VecNear(Quat::LookRotation(Vec3::Forward(), Vec3::Right()) * Vec3::Up(), Vec3::Right()));
  EXPECT_EQ(Quat::LookRotation(Vec3::Zero()), Quat::Identity());
}

TEST(QuatTest, FromToRotationIsShortest) {
  // Opposite vectors have no unique axis, so only the mapped direction and the size of the turn
  // are checked. The last pair is nearly opposite, where the cross product is tiny.
  const std::vector<std::pair<Vec3, Vec3>> cases = {
      {Vec3::Forward(), Vec3::Right()}, {{1, 2, 3}, {-2, 0.5f, 1}},   {Vec3::Forward(), Vec3::Back()},
      {Vec3::Right(), Vec3::Left()},    {{0, 5, 0}, {0, -1, 0}},     {{1, 1, 1}, {2, 2, 2}},
      {{1, 0, 0}, {-1, 1e-4f, 0}},
  };
  for (const auto& [from, to] : cases) {
    const Quat q = Quat::FromToRotation(from, to);
    EXPECT_TRUE(VecNear(q * from.Normalized(), to.Normalized())) << from << " -> " << to;
    // Reaching the target is not enough: an added twist about it would pass the check above but
    // make the turn larger than the angle between the vectors.
    EXPECT_NEAR(Angle(Quat::Identity(), q), Angle(from, to), 0.05f) << from << " -> " << to;
  }
  EXPECT_EQ(Quat::FromToRotation(Vec3::Zero(), Vec3::Up()), Quat::Identity());
}

TEST(QuatTest, SlerpEndpointsMidpointClampAndShortestPath) {
  // The two are 90 degrees of yaw apart, so a quarter of the way is 10 + 22.5 = 32.5 and an
  // unclamped t of 2 gives 10 + 180 = 190.
  const Quat a = Quat::Euler(0, 10, 0), b = Quat::Euler(0, 100, 0);
  EXPECT_TRUE(SameRotation(Slerp(a, b, 0), a));
  EXPECT_TRUE(SameRotation(Slerp(a, b, 1), b));
  EXPECT_TRUE(SameRotation(Slerp(a, b, 0.5f), Quat::Euler(0, 55, 0)));
  EXPECT_TRUE(SameRotation(Slerp(a, b, 0.25f), Quat::Euler(0, 32.5f, 0)));  // constant speed
  EXPECT_TRUE(SameRotation(Slerp(a, b, -1), a));
  EXPECT_TRUE(SameRotation(Slerp(a, b, 2), b));
  EXPECT_TRUE(SameRotation(SlerpUnclamped(a, b, 2), Quat::Euler(0, 190, 0)));
  EXPECT_TRUE(SameRotation(Lerp(a, b, 0.5f), Quat::Euler(0, 55, 0)));
  EXPECT_TRUE(SameRotation(Lerp(a, b, 3), b));

  // 350 -> 10 must pass through 0, not 180, whichever sign b's quaternion has.
  const Quat c = Quat::Euler(0, 350, 0), d = Quat::Euler(0, 10, 0);
  // Negating d keeps the rotation but flips the sign of its dot product with c, so one of the two
  // targets has a negative one whatever sign Euler returns. A blend that ignores this would end at
  // yaw 180.
  const Quat dNeg{-d.x, -d.y, -d.z, -d.w};
  for (Quat target : {d, dNeg}) {
    EXPECT_TRUE(SameRotation(Slerp(c, target, 0.5f), Quat::Identity())) << target;
    EXPECT_TRUE(SameRotation(Lerp(c, target, 0.5f), Quat::Identity())) << target;
  }
  // Nearly equal inputs stay finite and normalised.
  const Quat near = Slerp(a, Quat::Euler(0, 10.001f, 0), 0.5f);
  EXPECT_NEAR(std::sqrt(Dot(near, near)), 1, 1e-5f);
}

TEST(QuatTest, RotateTowardsStepsWithoutPassing) {
  const Quat from = Quat::Identity(), to = Quat::Euler(0, 90, 0);
  EXPECT_TRUE(SameRotation(RotateTowards(from, to, 30), Quat::Euler(0, 30, 0)));
  // A step that reaches the target must return it exactly, so callers can compare with ==.
  EXPECT_EQ(RotateTowards(from, to, 90), to);
  EXPECT_EQ(RotateTowards(from, to, 500), to);
  EXPECT_EQ(RotateTowards(to, to, 5), to);
  Quat q = from;
  // Goes 25, 50, 75, then 90 on the fourth step; the remaining six must hold still there.
  for (int i = 0; i < 10; ++i) q = RotateTowards(q, to, 25);
  EXPECT_TRUE(SameRotation(q, to));
}

}  // namespace
}  // namespace ct
