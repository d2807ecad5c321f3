/*
 * Runs real worlds frame by frame to check clip playback, fades, curve bindings and animator state
 * choice. The fixture opens a scene with one Animation holding two looping clips and one that
 * plays once, and the tests move time only through Seconds.
 */
#include <gtest/gtest.h>

#include "engine/anim/Anim.h"

using namespace ct;

namespace {

struct AnimFixture : ::testing::Test {
  World world;
  Animation* anim = nullptr;
  void SetUp() override {
    world.RegisterScene("S", [](Scene&) {});
    world.OpenScene("S");
    anim = world.ActiveScene()->CreateObject("npc")->AddComponent<Animation>();
    // The first two clips say Default and so loop through the component; "shoot" carries its own
    // Once, which takes precedence.
    anim->wrapMode = WrapMode::Loop;
    anim->AddClip(MakeAnimationClip("idle", 2.0f));
    anim->AddClip(MakeAnimationClip("walk", 1.0f));
    anim->AddClip(MakeAnimationClip("shoot", 0.5f, WrapMode::Once));
  }
  void Seconds(float s) {
    // Counts one Step as a sixtieth of a second and rounds to whole frames, so 0.15 seconds is 9
    // steps.
    for (int i = 0; i < static_cast<int>(s * 60 + 0.5f); ++i) world.Step();
  }
};

TEST_F(AnimFixture, PlayCrossFadeAndOnceClipsEnd) {
  ASSERT_TRUE(anim->Play("idle"));
  EXPECT_FALSE(anim->Play("missing"));
  Seconds(3);
  EXPECT_TRUE(anim->IsPlaying("idle"));  // loops
  anim->CrossFade("walk", 0.3f);
  Seconds(0.15f);
  EXPECT_TRUE(anim->IsPlaying("idle"));
  EXPECT_TRUE(anim->IsPlaying("walk"));
  // Nine frames are half of the 0.3 second fade, so both clips are still enabled here.
  EXPECT_NEAR(anim->State("walk")->weight, 0.5f, 0.05f);
  Seconds(0.25f);
  EXPECT_FALSE(anim->IsPlaying("idle"));
  EXPECT_EQ(anim->CurrentClip(), "walk");

  anim->CrossFade("shoot", 0.1f);
  Seconds(0.6f);
  EXPECT_FALSE(anim->IsPlaying("shoot"));  // a once clip stops at its end
  anim->Stop();
  EXPECT_FALSE(anim->IsPlaying());
}

TEST_F(AnimFixture, PausedGameHoldsPosesAndCurvesDriveValues) {
  // The curve is a triangle peaking at 2 after half a second. Play sets weight 1, so the setter
  // receives the curve's value unscaled.
  AnimationClip shake{"shake", 1.0f, WrapMode::Once, {{"CameraYawAmt", {{0, 0}, {0.5f, 2}, {1, 0}}}}};
  anim->AddClip(std::make_shared<const AnimationClip>(shake));
  float yaw = -1;
  anim->BindProperty("CameraYawAmt", [&](float v) { yaw = v; });
  anim->Play("shake");
  Seconds(0.5f);
  EXPECT_NEAR(yaw, 2.0f, 0.1f);
  world.SetTimeScale(0);
  // Scaled frame time is zero while paused, so the time must match exactly, not just nearly.
  float held = anim->State("shake")->time;
  Seconds(1);
  EXPECT_EQ(anim->State("shake")->time, held);
  world.SetTimeScale(1);
  Seconds(0.6f);
  EXPECT_FALSE(anim->IsPlaying());
}

TEST(Animator, BooleanParametersPickTheState) {
  World world;
  world.RegisterScene("S", [](Scene&) {});
  world.OpenScene("S");
  auto* a = world.ActiveScene()->CreateObject("npc")->AddComponent<Animator>();
  // The unconditional "idle" comes last; placed earlier it would hide the states after it.
  a->states = {{"shoot", {{"Attacking", true}}},
               {"run", {{"Run", true}}},
               {"walk", {{"Walk", true}}},
               {"idle", {}}};
  world.Step();
  EXPECT_EQ(a->CurrentState(), "idle");
  a->SetBool("Walk", true);
  EXPECT_EQ(a->CurrentState(), "walk");
  a->SetBool("Attacking", true);
  EXPECT_EQ(a->CurrentState(), "shoot");
  // "walk" lost to a state earlier in the list, but its parameter is still set.
  EXPECT_TRUE(a->GetBool("Walk"));
  EXPECT_FALSE(a->GetBool("Unknown"));
}

}  // namespace
