// The clips a drawn person moves by: one a pose (idle, walk, run, crouch, aim, shoot, reload,
// hit, death, kneel, throw), each a set of curves over the body's joints. They are data on the
// animation layer like any clip; the window's figures sample them, the game never does.
//
// Joints (degrees unless said): "hipL"/"hipR" swing the thigh forward, "kneeL"/"kneeR" bend
// the shin back, "spine" leans the chest forward, "drop" lowers the pelvis (metres, at 1.8 m
// tall), "armL"/"armR" swing a free arm forward, "gunPitch" lowers the gun from the aim,
// "gunBack" pulls the gun in towards the chest (metres), "reach" (0..1) sends the support hand
// to the magazine, "fall" tips the body over backwards about the feet, "throw" (0..1) takes
// the free (left) hand off to throw, "throwSwing" swings that arm about the shoulder (0 straight
// ahead, negative up and back over the head, positive down in front).
#pragma once

#include <string_view>

#include "engine/anim/Anim.h"

namespace ct {

enum class BodyJoint : uint8_t {
  HipL, HipR, KneeL, KneeR, Spine, Drop, ArmL, ArmR, GunPitch, GunBack, Reach, Fall, Throw, ThrowSwing
};
inline constexpr int kBodyJointCount = 14;
// The "throw" clip's length, and the moment in it the grenade leaves the hand (seconds).
inline constexpr float kThrowLength = 0.9f, kThrowRelease = 0.4f;
const char* BodyJointName(BodyJoint joint);

// The joint values of one moment.
struct BodyPose {
  float joint[kBodyJointCount] = {};
  float& operator[](BodyJoint j) { return joint[static_cast<int>(j)]; }
  float operator[](BodyJoint j) const { return joint[static_cast<int>(j)]; }
};

// The built-in clip of a pose name ("idle", "walk", ...); null for other names. Made once.
const AnimationClip* BodyClip(std::string_view name);

// The clip's joints at `time` seconds (looping clips wrap, the others hold their last key).
// Joints the clip has no curve for are left as they are.
void SampleBody(const AnimationClip& clip, float time, BodyPose& pose);

// `into` moved towards `other` by `t` (0..1), joint by joint.
void BlendBody(BodyPose& into, const BodyPose& other, float t);

}  // namespace ct
