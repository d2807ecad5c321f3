// The people drawn from their Figure: a jointed body (pelvis, chest, head with a face, arms
// with hands, legs with boots) posed by the body clips of the animation layer, dressed by
// kind, with the gun in both hands for the armed.
#include <algorithm>
#include <cmath>

#include "engine/anim/BodyClips.h"
#include "render/Render.h"

namespace ct::render {

namespace {

using J = BodyJoint;

// Rig measures at 1.8 m tall, in the figure's frame (x right, y up, z forward).
constexpr float kHipY = 0.92f, kHipX = 0.1f, kThigh = 0.45f, kShin = 0.44f;
constexpr float kChest = 0.46f, kShoulderX = 0.21f, kUpperArm = 0.3f, kForearm = 0.29f;

Color Tinted(Color c, float k, float alpha) { return {c.r * k, c.g * k, c.b * k, alpha}; }

struct Clips {
  const AnimationClip *idle, *walk, *run, *crouch, *aim, *shoot, *reload, *hit, *death, *kneel, *throwing;
};
const Clips& BodyClips() {
  static const Clips c{BodyClip("idle"),  BodyClip("walk"),  BodyClip("run"),    BodyClip("crouch"),
                       BodyClip("aim"),   BodyClip("shoot"), BodyClip("reload"), BodyClip("hit"),
                       BodyClip("death"), BodyClip("kneel"), BodyClip("throw")};
  return c;
}

constexpr Color kGrenadeColor{0.2f, 0.3f, 0.15f, 1};  // as the thrown grenade's own look

// The pose of the moment: legs from the gait, the upper body from the aim, a shot, a reload;
// a hit added on top; a fall over all of it.
BodyPose PoseOf(const Figure& f) {
  const Clips& c = BodyClips();
  BodyPose p;
  const AnimationClip* legs = c.idle;
  if (f.bound) legs = c.kneel;
  else if (f.crouched) legs = c.crouch;
  else if (f.pose == Pose::Walk) legs = c.walk;
  else if (f.pose == Pose::Run) legs = c.run;
  else if (f.pose == Pose::Shoot || f.pose == Pose::Aim) legs = c.aim;
  SampleBody(*legs, f.phase, p);
  if (f.hasGun) {
    BodyPose upper = p;
    bool set = false;
    if (f.reload >= 0) {
      SampleBody(*c.reload, f.reload * c.reload->length, upper);
      set = true;
    } else if (f.pose == Pose::Shoot || f.pose == Pose::Aim) {
      SampleBody(*c.aim, 0, upper);
      if (f.sinceShot >= 0 && f.sinceShot < c.shoot->length) SampleBody(*c.shoot, f.sinceShot, upper);
      set = true;
    }
    if (set)
      for (J j : {J::Spine, J::GunPitch, J::GunBack, J::Reach}) p[j] = upper[j];
    if (f.crouched) p[J::Spine] = std::max(p[J::Spine], 10.0f);
  }
  if (f.sinceThrow >= 0 && f.sinceThrow < c.throwing->length && f.sinceDeath < 0) {
    // The throw takes the upper body over whatever it was doing, easing in and out by its
    // own weight.
    BodyPose t = p;
    SampleBody(*c.throwing, f.sinceThrow, t);
    const float w = std::clamp(t[J::Throw], 0.0f, 1.0f);
    for (J j : {J::Spine, J::GunPitch, J::GunBack}) p[j] += (t[j] - p[j]) * w;
    p[J::Reach] *= 1 - w;
    p[J::Throw] = w;
    p[J::ThrowSwing] = t[J::ThrowSwing];
  }
  if (f.sinceHit >= 0 && f.sinceHit < c.hit->length && f.sinceDeath < 0) {
    BodyPose rest, hit;
    SampleBody(*c.hit, 0, rest);
    SampleBody(*c.hit, f.sinceHit, hit);
    for (J j : {J::Spine, J::Drop, J::KneeL, J::KneeR, J::GunPitch}) p[j] += hit[j] - rest[j];
  }
  if (f.sinceDeath >= 0) {
    BodyPose fall = p;
    fall[J::Fall] = 0;
    SampleBody(*c.death, f.sinceDeath, fall);
    BlendBody(p, fall, std::min(1.0f, f.sinceDeath / 0.12f));
  }
  return p;
}

// The elbow (or knee) between a root and an end `la` + `lb` apart at most, bent towards `pole`.
Vec3 Bend(Vec3 root, Vec3 end, float la, float lb, Vec3 pole) {
  Vec3 d = end - root;
  float dist = d.Length();
  if (dist < 1e-4f) return root + pole.Normalized() * la;
  const Vec3 dir = d / dist;
  dist = std::clamp(dist, std::fabs(la - lb) + 1e-3f, la + lb - 1e-3f);
  const float along = (la * la - lb * lb + dist * dist) / (2 * dist);
  const float out = std::sqrt(std::max(0.0f, la * la - along * along));
  Vec3 side = pole - dir * Dot(pole, dir);
  if (side.Length() < 1e-4f) side = Vec3(0, -1, 0) - dir * dir.y;
  return root + dir * along + side.Normalized() * out;
}

struct Rig {
  const Figure& f;
  std::vector<Solid>& out;
  float s;      // metres per rig metre
  Quat yaw;     // the figure's facing
  Quat fall;    // tipped over about the heels
  Vec3 heels;   // pivot of the fall, rig space
  // A rig point to the world.
  Vec3 W(Vec3 local) const { return f.position + yaw * (fall * (local - heels) + heels) * s; }
  Quat R(Quat local) const { return yaw * fall * local; }
  void Put(Shape shape, Vec3 local, Quat rot, Vec3 size, Color c) const {
    out.push_back({shape, W(local), R(rot), size * s, c});
  }
  // A limb from a to b (rig space), `thick` across.
  void Segment(Vec3 a, Vec3 b, float thick, Color c, Shape shape = Shape::Cylinder) const {
    const Vec3 d = b - a;
    const float len = d.Length();
    if (len < 1e-4f) return;
    Put(shape, (a + b) * 0.5f, Quat::FromToRotation(Vec3::Up(), d / len), {thick, len, thick * 0.9f}, c);
  }
};

}  // namespace

Vec3 FigureMuzzle(const Figure& f) {
  static thread_local std::vector<Solid> none;  // nothing is added when only the muzzle is asked for
  return AppendFigureParts(f, none, true);
}

Vec3 AppendFigureParts(const Figure& f, std::vector<Solid>& out, bool muzzleOnly) {
  const BodyPose p = PoseOf(f);
  const float alpha = std::clamp(f.alpha, 0.0f, 1.0f);
  Rig rig{f, out, f.height / 1.8f, Quat::AngleAxis(f.yaw, Vec3::Up()), Quat::AngleAxis(-p[J::Fall], Vec3::Right()),
          Vec3(0, 0, -0.2f)};

  // Clothes by kind: soldiers in their side's colour with a darker vest, trousers and a
  // helmet; civilians in a shirt of their colour, jeans and bare heads.
  const bool soldier = f.kind == FigureKind::Soldier || f.kind == FigureKind::Player;
  const Color shirt = Tinted(f.body, 1, alpha);
  const Color vest = soldier ? Tinted(f.body, 0.62f, alpha) : shirt;
  const bool skirt = f.female && !soldier;
  const Color trousers = soldier ? Tinted(f.body, 0.5f, alpha)
                         : skirt ? Color{0.42f, 0.16f, 0.2f, alpha}
                                 : Color{0.2f, 0.26f, 0.4f, alpha};
  const Color boots = soldier ? Color{0.1f, 0.09f, 0.08f, alpha} : Color{0.32f, 0.2f, 0.12f, alpha};
  const Color skin = f.kind == FigureKind::Civilian || f.kind == FigureKind::Hostage ? Color{0.78f, 0.58f, 0.44f, alpha}
                                                                                      : Color{0.86f, 0.68f, 0.54f, alpha};
  const Color dark{0.08f, 0.07f, 0.07f, alpha};
  const Color helmet = soldier ? Tinted(f.body, 0.45f, alpha) : Color{0.22f, 0.14f, 0.08f, alpha};  // or hair
  const Color shins = skirt ? skin : trousers;  // bare legs under a skirt
  const Color gunMetal{0.13f, 0.13f, 0.14f, alpha}, gunGrip{0.22f, 0.17f, 0.12f, alpha};

  // Pelvis and legs.
  const float hipY = kHipY - p[J::Drop];
  const Vec3 pelvis{0, hipY + 0.04f, 0};
  auto leg = [&](float side, float hip, float knee) {
    const Vec3 top{side * kHipX, hipY, 0};
    const Quat thigh = Quat::AngleAxis(-hip, Vec3::Right());
    const Vec3 kneeAt = top + thigh * Vec3(0, -kThigh, 0);
    const Quat shin = thigh * Quat::AngleAxis(knee, Vec3::Right());
    const Vec3 ankle = kneeAt + shin * Vec3(0, -kShin, 0);
    if (!muzzleOnly) {
      rig.Segment(top, kneeAt, 0.17f, trousers);
      rig.Segment(kneeAt, ankle, skirt ? 0.1f : 0.14f, shins);
      // The boot stays flat along the ground while the shin swings.
      rig.Put(Shape::Box, ankle + Vec3(0, -0.03f, 0.05f), Quat::Identity(), {0.12f, 0.08f, 0.26f}, boots);
    }
  };
  leg(-1, p[J::HipL], p[J::KneeL]);
  leg(1, p[J::HipR], p[J::KneeR]);

  // Chest, leaning about the top of the pelvis.
  const Quat lean = Quat::AngleAxis(p[J::Spine], Vec3::Right());
  auto chestPoint = [&](Vec3 local) { return pelvis + lean * local; };
  const Vec3 neck = chestPoint({0, kChest + 0.04f, 0});
  const Vec3 shoulderL = chestPoint({-kShoulderX, kChest - 0.05f, 0}), shoulderR = chestPoint({kShoulderX, kChest - 0.05f, 0});
  if (!muzzleOnly) {
    rig.Put(Shape::Box, pelvis, Quat::Identity(), {0.34f, 0.2f, 0.22f}, trousers);
    if (skirt) rig.Put(Shape::Cylinder, pelvis + Vec3(0, -0.2f, 0.01f), Quat::Identity(), {0.44f, 0.46f, 0.34f}, trousers);
    rig.Put(Shape::Box, chestPoint({0, kChest * 0.5f, 0}), lean, {0.4f, kChest, 0.24f}, shirt);
    if (soldier) rig.Put(Shape::Box, chestPoint({0, kChest * 0.55f, 0.01f}), lean, {0.42f, kChest * 0.72f, 0.28f}, vest);
    rig.Put(Shape::Cylinder, neck, lean, {0.1f, 0.1f, 0.1f}, skin);

    // The head and its face, looking where the chest looks (level when aiming).
    const Quat look = Quat::AngleAxis(p[J::Spine] * 0.4f, Vec3::Right());
    const Vec3 head = neck + look * Vec3(0, 0.16f, 0.01f);
    auto face = [&](Vec3 local) { return head + look * local; };
    rig.Put(Shape::Sphere, head, look, {0.22f, 0.26f, 0.24f}, skin);
    rig.Put(Shape::Sphere, face({-0.045f, 0.025f, 0.105f}), look, {0.035f, 0.03f, 0.02f}, dark);
    rig.Put(Shape::Sphere, face({0.045f, 0.025f, 0.105f}), look, {0.035f, 0.03f, 0.02f}, dark);
    rig.Put(Shape::Box, face({0, -0.01f, 0.12f}), look, {0.03f, 0.05f, 0.04f}, Tinted(skin, 0.9f, alpha));
    rig.Put(Shape::Box, face({0, -0.065f, 0.105f}), look, {0.06f, 0.012f, 0.02f}, Tinted(skin, 0.55f, alpha));
    if (soldier) rig.Put(Shape::Sphere, face({0, 0.07f, -0.01f}), look, {0.27f, 0.18f, 0.29f}, helmet);
    else rig.Put(Shape::Sphere, face({0, 0.06f, -0.025f}), look, {0.235f, 0.17f, 0.25f}, helmet);
    if (skirt) rig.Put(Shape::Box, face({0, -0.08f, -0.09f}), look, {0.21f, 0.32f, 0.07f}, helmet);  // long hair down the back
  }

  auto arm = [&](Vec3 shoulder, Vec3 hand, Vec3 pole, Color sleeve) {
    const Vec3 elbow = Bend(shoulder, hand, kUpperArm, kForearm, pole);
    rig.Segment(shoulder, elbow, 0.11f, sleeve);
    rig.Segment(elbow, hand, 0.095f, sleeve);
    rig.Put(Shape::Sphere, hand, Quat::Identity(), {0.09f, 0.1f, 0.09f}, skin);
  };

  // The free hand's grenade throw: the hand on an arc about the left shoulder, the grenade in
  // it until it lets go.
  const float throwing = p[J::Throw];
  const Vec3 throwHand = shoulderL + lean * (Quat::AngleAxis(p[J::ThrowSwing], Vec3::Right()) * Vec3(-0.06f, 0, 0.52f));
  const Vec3 throwPole = chestPoint({-0.7f, -0.3f, -0.3f}) - shoulderL;
  auto grenadeInHand = [&](Vec3 hand) {
    if (throwing > 0 && f.sinceThrow < kThrowRelease)
      rig.Put(Shape::Sphere, hand + lean * Vec3(0, 0.03f, 0.04f), Quat::Identity(), Vec3::One() * 0.09f,
              {kGrenadeColor.r, kGrenadeColor.g, kGrenadeColor.b, alpha});
  };

  Vec3 muzzle = rig.W(chestPoint({0.05f, kChest, 0.6f}));
  if (f.hasGun && f.sinceDeath < 0.35f) {
    // The gun: its grip in the right hand in front of the right shoulder, pitched down from
    // the aim, pulled in by a shot's kick; the left hand under the fore-end.
    const Quat gun = Quat::AngleAxis(p[J::GunPitch], Vec3::Right());
    const Vec3 grip = shoulderR + gun * Vec3(-0.12f, -0.1f, 0.22f - p[J::GunBack]);
    auto g = [&](Vec3 local) { return grip + gun * local; };
    muzzle = rig.W(g({0, 0.05f, 0.64f}));
    if (muzzleOnly) return muzzle;
    rig.Put(Shape::Box, g({0, 0.05f, 0.13f}), gun, {0.06f, 0.09f, 0.44f}, gunMetal);   // receiver
    rig.Put(Shape::Cylinder, g({0, 0.06f, 0.48f}), gun * Quat::AngleAxis(90, Vec3::Right()), {0.03f, 0.3f, 0.03f}, gunMetal);
    rig.Put(Shape::Box, g({0, -0.07f, 0.2f}), gun * Quat::AngleAxis(12, Vec3::Right()), {0.045f, 0.15f, 0.07f}, gunMetal);
    rig.Put(Shape::Box, g({0, 0.02f, -0.17f}), gun, {0.05f, 0.1f, 0.22f}, gunGrip);   // stock
    rig.Put(Shape::Box, g({0, -0.04f, 0.0f}), gun * Quat::AngleAxis(-15, Vec3::Right()), {0.04f, 0.1f, 0.05f}, gunGrip);
    const Vec3 fore = g({0, -0.02f, 0.22f});
    const Vec3 magazine = g({-0.02f, -0.25f, 0.18f});
    const Vec3 onGun = fore + (magazine - fore) * std::clamp(p[J::Reach], 0.0f, 1.0f);
    const Vec3 support = onGun + (throwHand - onGun) * throwing;
    arm(shoulderR, g({0, -0.03f, 0}), chestPoint({0.6f, -0.6f, -0.2f}) - shoulderR, shirt);
    const Vec3 gunPole = chestPoint({-0.6f, -0.7f, 0.0f}) - shoulderL;
    arm(shoulderL, support, gunPole + (throwPole - gunPole) * throwing, shirt);
    grenadeInHand(support);
  } else {
    if (muzzleOnly) return muzzle;
    if (f.bound) {
      // Hands tied behind the back.
      const Vec3 hands = chestPoint({0, 0.02f, -0.2f});
      arm(shoulderL, hands + Vec3(-0.03f, 0, 0), chestPoint({-0.5f, -0.3f, -0.4f}) - shoulderL, shirt);
      arm(shoulderR, hands + Vec3(0.03f, 0, 0), chestPoint({0.5f, -0.3f, -0.4f}) - shoulderR, shirt);
      rig.Put(Shape::Box, hands + Vec3(0, 0.0f, -0.02f), lean, {0.14f, 0.04f, 0.1f}, {0.55f, 0.45f, 0.3f, alpha});
    } else {
      // A free arm hangs and swings; the left one may be throwing.
      auto hanging = [&](Vec3 shoulder, float swing, float side) {
        const Quat upper = lean.Inverse() * Quat::AngleAxis(-swing, Vec3::Right()) * Quat::AngleAxis(side * 8, Vec3::Forward());
        const Vec3 elbow = shoulder + lean * (upper * Vec3(0, -kUpperArm, 0));
        const Quat lower = upper * Quat::AngleAxis(-12 - std::fabs(swing) * 0.4f, Vec3::Right());
        const Vec3 hand = elbow + lean * (lower * Vec3(0, -kForearm, 0));
        if (side < 0 && throwing > 0.01f) {
          const Vec3 thrown = hand + (throwHand - hand) * throwing;
          arm(shoulder, thrown, throwPole, shirt);
          grenadeInHand(thrown);
          return;
        }
        rig.Segment(shoulder, elbow, 0.11f, shirt);
        rig.Segment(elbow, hand, 0.095f, shirt);
        rig.Put(Shape::Sphere, hand, Quat::Identity(), {0.09f, 0.1f, 0.09f}, skin);
      };
      hanging(shoulderL, p[J::ArmL], -1);
      hanging(shoulderR, p[J::ArmR], 1);
    }
  }
  if (f.hasGun && f.sinceDeath >= 0.35f && !muzzleOnly) {
    // Dropped beside the body.
    const Vec3 at = f.position + rig.yaw * Vec3(0.45f, 0.04f, -0.3f) * rig.s;
    out.push_back({Shape::Box, at, rig.yaw * Quat::AngleAxis(70, Vec3::Up()), Vec3(0.06f, 0.09f, 0.7f) * rig.s, gunMetal});
  }
  return muzzle;
}

void SceneCollector::AppendFigure(const Figure& f, std::vector<Solid>& out) { AppendFigureParts(f, out, false); }

}  // namespace ct::render
