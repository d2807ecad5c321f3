/*
 * Builds a fixed table of named pose clips on first use and turns a clip plus a time into joint
 * values. BodyClip looks a clip up by name and hands out a pointer into the table; SampleBody
 * evaluates its curves into a BodyPose, and BlendBody mixes two such poses. Table clips are
 * recognised by address, which gives their joint indices directly, while a clip from elsewhere, or
 * a copy, has its curves matched by joint name. The table never changes once built, so the
 * pointers stay good.
 */
#include "engine/anim/BodyClips.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace ct {

namespace {

// Indexed by BodyJoint's numeric value, so the order must follow the enum. The strings also serve
// as the curves' property names, which SampleBody compares for clips outside the table.
constexpr const char* kJointNames[kBodyJointCount] = {"hipL", "hipR",  "kneeL",    "kneeR",   "spine", "drop",
                                                      "armL", "armR",  "gunPitch", "gunBack", "reach", "fall",
                                                      "throw", "throwSwing"};

using J = BodyJoint;
struct Track {
  J joint;
  // Only a view of the braced keys at the call site; Make copies them because they do not outlive
  // that call's full expression.
  std::initializer_list<CurveKey> keys;
};

// Entry i of jointOf belongs to curve i of the clip. Make appends to both together, and SampleBody
// relies on the match without checking sizes.
struct BodyClipData {
  AnimationClip clip;
  std::vector<int> jointOf;  // curve index to joint
};

BodyClipData Make(const char* name, float length, WrapMode wrap, std::initializer_list<Track> tracks) {
  BodyClipData d;
  d.clip.name = name;
  d.clip.length = length;
  d.clip.wrapMode = wrap;
  for (const Track& t : tracks) {
    d.clip.curves.push_back({kJointNames[static_cast<int>(t.joint)], std::vector<CurveKey>(t.keys)});
    d.jointOf.push_back(static_cast<int>(t.joint));
  }
  return d;
}

// A stride of `length` seconds: legs swing `swing` degrees each way, the knee of the leg
// coming forward bends `lift`, arms swing against the legs, the body bobs `bob` metres.
BodyClipData Stride(const char* name, float length, float swing, float lift, float arms, float bob, float lean,
                    float gunPitch) {
  // A quarter stride. For "walk", L = 1 and q = 0.25: the left hip goes 24, 0, -24, 0, 24, and its
  // knee reaches 40 at 0.75, while that thigh passes upright on its way forward. The right leg
  // does the same half a stride earlier. Drop peaks twice a stride, each time the thighs pass each
  // other. Moving tracks end on their starting value, so the loop has no jump.
  const float L = length, q = L / 4;
  return Make(name, L, WrapMode::Loop,
              {{J::HipL, {{0, swing}, {q, 0}, {2 * q, -swing}, {3 * q, 0}, {L, swing}}},
               {J::HipR, {{0, -swing}, {q, 0}, {2 * q, swing}, {3 * q, 0}, {L, -swing}}},
               {J::KneeL, {{0, 6}, {q, 4}, {2 * q, 12}, {3 * q, lift}, {L, 6}}},
               {J::KneeR, {{0, 12}, {q, lift}, {2 * q, 6}, {3 * q, 4}, {L, 12}}},
               {J::ArmL, {{0, -arms}, {2 * q, arms}, {L, -arms}}},
               {J::ArmR, {{0, arms}, {2 * q, -arms}, {L, arms}}},
               {J::Drop, {{0, 0}, {q, bob}, {2 * q, 0}, {3 * q, bob}, {L, 0}}},
               {J::Spine, {{0, lean}}},
               {J::GunPitch, {{0, gunPitch}, {q, gunPitch + 3}, {2 * q, gunPitch}, {3 * q, gunPitch + 3}, {L, gunPitch}}}});
}

// A function-local static, so the first caller builds the table and concurrent first callers wait
// for it. Adding to the vector after that could move the clips and break pointers given out by
// BodyClip.
const std::vector<BodyClipData>& Clips() {
  static const std::vector<BodyClipData> clips = [] {
    std::vector<BodyClipData> c;
    // The left and right legs differ slightly so the stance is not symmetrical. Each moving track
    // returns to its first value at 3 seconds, where the loop restarts.
    c.push_back(Make("idle", 3.0f, WrapMode::Loop,
                     {{J::Drop, {{0, 0}, {1.5f, 0.012f}, {3.0f, 0}}},
                      {J::Spine, {{0, 2}, {1.5f, 3.5f}, {3.0f, 2}}},
                      {J::HipL, {{0, 4}}},
                      {J::HipR, {{0, -3}}},
                      {J::KneeL, {{0, 4}}},
                      {J::KneeR, {{0, 4}}},
                      {J::ArmL, {{0, 3}, {1.5f, 5}, {3.0f, 3}}},
                      {J::ArmR, {{0, -3}, {1.5f, -5}, {3.0f, -3}}},
                      {J::GunPitch, {{0, 38}, {1.5f, 41}, {3.0f, 38}}}}));
    c.push_back(Stride("walk", 1.0f, 24, 40, 18, 0.03f, 4, 30));
    c.push_back(Stride("run", 0.64f, 44, 95, 38, 0.06f, 14, 22));
    // A still pose with one key per joint, so the length only sets the wrap period. Arms have no
    // track here and keep whatever the pose passed to SampleBody already held.
    c.push_back(Make("crouch", 1.0f, WrapMode::Loop,
                     {{J::HipL, {{0, 80}}},
                      {J::HipR, {{0, 20}}},
                      {J::KneeL, {{0, 120}}},
                      {J::KneeR, {{0, 100}}},
                      {J::Drop, {{0, 0.44f}}},
                      {J::Spine, {{0, 18}}},
                      {J::GunPitch, {{0, 8}}}}));
    // These values equal the first and last keys of "shoot" for the same joints, so going from
    // aiming to a shot and back does not jump. Change both clips together.
    c.push_back(Make("aim", 1.0f, WrapMode::Loop,
                     {{J::HipL, {{0, 10}}},
                      {J::HipR, {{0, -8}}},
                      {J::KneeL, {{0, 10}}},
                      {J::KneeR, {{0, 6}}},
                      {J::Spine, {{0, 5}}},
                      {J::GunPitch, {{0, 0}}}}));
    // One shot: the kick back and up, and the settle.
    c.push_back(Make("shoot", 0.25f, WrapMode::ClampForever,
                     {{J::HipL, {{0, 10}}},
                      {J::HipR, {{0, -8}}},
                      {J::KneeL, {{0, 10}}},
                      {J::KneeR, {{0, 6}}},
                      {J::Spine, {{0, 5}, {0.04f, 2}, {0.25f, 5}}},
                      {J::GunPitch, {{0, 0}, {0.04f, -6}, {0.25f, 0}}},
                      {J::GunBack, {{0, 0}, {0.04f, 0.06f}, {0.25f, 0}}}}));
    // The gun tips down, the support hand takes the magazine out and back, the gun comes up.
    c.push_back(Make("reload", 2.0f, WrapMode::ClampForever,
                     {{J::HipL, {{0, 6}}},
                      {J::HipR, {{0, -5}}},
                      {J::KneeL, {{0, 6}}},
                      {J::KneeR, {{0, 6}}},
                      {J::Spine, {{0, 5}, {0.3f, 12}, {1.7f, 12}, {2.0f, 5}}},
                      {J::GunPitch, {{0, 0}, {0.3f, 35}, {1.7f, 35}, {2.0f, 0}}},
                      {J::GunBack, {{0, 0}, {0.3f, 0.1f}, {1.7f, 0.1f}, {2.0f, 0}}},
                      {J::Reach, {{0, 0}, {0.4f, 0}, {0.7f, 1}, {1.2f, 1}, {1.5f, 0}}}}));
    // Struck: the chest snaps back and the knees give a little.
    c.push_back(Make("hit", 0.4f, WrapMode::ClampForever,
                     {{J::Spine, {{0, 4}, {0.07f, -18}, {0.4f, 4}}},
                      {J::Drop, {{0, 0}, {0.1f, 0.05f}, {0.4f, 0}}},
                      {J::KneeL, {{0, 6}, {0.1f, 18}, {0.4f, 6}}},
                      {J::KneeR, {{0, 6}, {0.1f, 18}, {0.4f, 6}}},
                      {J::GunPitch, {{0, 10}, {0.1f, 30}, {0.4f, 10}}}}));
    // Falling: the knees buckle, then the body tips over backwards onto the ground.
    c.push_back(Make("death", 1.0f, WrapMode::ClampForever,
                     {{J::KneeL, {{0, 5}, {0.25f, 70}, {0.7f, 30}}},
                      {J::KneeR, {{0, 5}, {0.25f, 60}, {0.7f, 12}}},
                      {J::HipL, {{0, 0}, {0.25f, 40}, {0.7f, 25}}},
                      {J::HipR, {{0, 0}, {0.25f, 30}, {0.7f, 10}}},
                      {J::Drop, {{0, 0}, {0.25f, 0.3f}, {0.7f, 0.0f}}},
                      {J::Spine, {{0, 0}, {0.25f, 20}, {0.7f, 0}}},
                      {J::Fall, {{0, 0}, {0.2f, 8}, {0.7f, 90}, {0.8f, 86}, {1.0f, 90}}},
                      {J::ArmL, {{0, 0}, {0.7f, 170}}},
                      {J::ArmR, {{0, 0}, {0.7f, 115}}},
                      {J::GunPitch, {{0, 20}, {0.5f, 80}}}}));
    // On both knees: thighs upright, shins flat behind on the ground.
    c.push_back(Make("kneel", 4.0f, WrapMode::Loop,
                     {{J::HipL, {{0, -5}}},
                      {J::HipR, {{0, -5}}},
                      {J::KneeL, {{0, 95}}},
                      {J::KneeR, {{0, 95}}},
                      {J::Drop, {{0, 0.42f}}},
                      {J::Spine, {{0, 10}, {2.0f, 14}, {4.0f, 10}}}}));
    // A grenade off the free hand: the arm winds back over the head while the gun drops to
    // the side, whips over and lets go at kThrowRelease, follows through down in front, and
    // the hand goes back to the gun.
    constexpr float L = kThrowLength;
    // Throw is 0 at both ends, where ThrowSwing differs (10 at the start, 25 at the end). Keys are
    // listed in time order, so kThrowRelease has to stay between 0.3 and 0.55, and kThrowLength
    // above 0.7.
    c.push_back(Make("throw", L, WrapMode::ClampForever,
                     {{J::Throw, {{0, 0}, {0.12f, 1}, {0.68f, 1}, {L, 0}}},
                      {J::ThrowSwing, {{0, 10}, {0.3f, -135}, {kThrowRelease, -45}, {0.55f, 35}, {L, 25}}},
                      {J::Spine, {{0, 5}, {0.3f, -8}, {0.48f, 20}, {L, 5}}},
                      {J::GunPitch, {{0, 0}, {0.15f, 45}, {0.7f, 45}, {L, 0}}},
                      {J::GunBack, {{0, 0}, {0.15f, 0.08f}, {0.7f, 0.08f}, {L, 0}}}}));
    return c;
  }();
  return clips;
}

}  // namespace

// The value is used as an index unchecked, so it must be a real enumerator.
const char* BodyJointName(BodyJoint joint) { return kJointNames[static_cast<int>(joint)]; }

const AnimationClip* BodyClip(std::string_view name) {
  for (const BodyClipData& d : Clips())
    if (d.clip.name == name) return &d.clip;
  return nullptr;
}

void SampleBody(const AnimationClip& clip, float time, BodyPose& pose) {
  float t = time;
  // The length test keeps fmod from dividing by zero, which would give NaN.
  if (clip.wrapMode == WrapMode::Loop && clip.length > 0) {
    t = std::fmod(time, clip.length);
    // fmod keeps the sign of its first argument: in a 1 second clip, 2.5 becomes 0.5, but -0.25
    // stays -0.25 and needs the length added to give 0.75.
    if (t < 0) t += clip.length;
  }
  const BodyClipData* own = nullptr;
  // Compares addresses, not names, so a different clip that happens to be called "walk" is not
  // read with the wrong joint list.
  for (const BodyClipData& d : Clips())
    if (&d.clip == &clip) own = &d;
  for (size_t i = 0; i < clip.curves.size(); ++i) {
    int joint = own ? own->jointOf[i] : -1;
    // The slower path compares each curve's property with the joint names. A curve that matches
    // none keeps -1 and is skipped, so it cannot write outside the pose.
    if (!own)
      for (int j = 0; j < kBodyJointCount; ++j)
        if (clip.curves[i].property == kJointNames[j]) joint = j;
    if (joint >= 0) pose.joint[joint] = clip.curves[i].Evaluate(t);
  }
}

// Plain linear mixing, also for angles: 10 towards 30 by 0.25 gives 15. `t` is not clamped, so
// values outside 0..1 overshoot.
void BlendBody(BodyPose& into, const BodyPose& other, float t) {
  for (int j = 0; j < kBodyJointCount; ++j) into.joint[j] += (other.joint[j] - into.joint[j]) * t;
}

}  // namespace ct
