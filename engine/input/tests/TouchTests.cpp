// Fingers on the touch controls: several at once, each kept by what it came down on.
#include <gtest/gtest.h>

#include "engine/input/Touch.h"

namespace ct {
namespace {

using Target = TouchRouter::Target;

// A phone-sized screen: the stick bottom left, the look pad the right half, Fire and Bomb.
TouchRouter PhoneRouter() {
  TouchRouter r;
  r.layout.stick = {20, 190, 180, 180};  // centre (110, 280)
  r.layout.look = {422, 0, 422, 390};
  r.layout.buttons[0] = {"Fire", {720, 270, 90, 90}, true};
  r.layout.buttons[1] = {"Bomb", {380, 300, 100, 60}, true};  // over the look pad's edge
  r.layout.buttonCount = 2;
  return r;
}

TEST(TouchRouter, StickLookAndFireAtOnce) {
  TouchRouter r = PhoneRouter();
  EXPECT_EQ(r.Down(1, {110, 280}), Target::Stick);
  EXPECT_EQ(r.Down(2, {600, 100}), Target::Look);
  EXPECT_EQ(r.Down(3, {760, 310}), Target::Button);
  r.Move(1, {110, 235});  // half way up
  r.Move(2, {630, 90});
  r.Move(2, {650, 95});
  EXPECT_FLOAT_EQ(r.Stick().x, 0);
  EXPECT_FLOAT_EQ(r.Stick().y, 0.5f);
  EXPECT_TRUE(r.StickActive());
  EXPECT_EQ(r.TakeLook(), Vec2(50, -5));
  EXPECT_EQ(r.TakeLook(), Vec2(0, 0));  // taken once
  EXPECT_TRUE(r.Held(0));
  EXPECT_FALSE(r.Held(1));
  EXPECT_EQ(r.FingersDown(), 3);

  r.Up(3);  // firing stops, the others go on
  EXPECT_FALSE(r.Held(0));
  r.Move(1, {300, 280});  // far right of the stick: clamped to length 1
  EXPECT_FLOAT_EQ(r.Stick().x, 1);
  EXPECT_FLOAT_EQ(r.Stick().y, 0);
  r.Up(1);
  EXPECT_EQ(r.Stick(), Vec2(0, 0));
  EXPECT_FALSE(r.StickActive());
  r.Move(2, {660, 95});
  EXPECT_EQ(r.TakeLook(), Vec2(10, 0));
}

TEST(TouchRouter, AFingerKeepsWhatItCameDownOn) {
  TouchRouter r = PhoneRouter();
  // Bomb is held, not tapped: sliding off it (onto the look pad) keeps the defuse going and
  // turns nothing.
  EXPECT_EQ(r.Down(7, {430, 330}), Target::Button);  // Bomb wins over the look pad under it
  r.Move(7, {600, 200});
  EXPECT_TRUE(r.Held(1));
  EXPECT_EQ(r.TakeLook(), Vec2(0, 0));
  // The stick finger wandering onto the look pad still steers.
  EXPECT_EQ(r.Down(8, {110, 280}), Target::Stick);
  r.Move(8, {700, 280});
  EXPECT_FLOAT_EQ(r.Stick().x, 1);
  EXPECT_EQ(r.TakeLook(), Vec2(0, 0));
  // A second finger on the stick is not taken; nor is one on no control.
  EXPECT_EQ(r.Down(9, {60, 300}), Target::None);
  EXPECT_EQ(r.Down(10, {300, 50}), Target::None);
  EXPECT_EQ(r.TargetOf(9), Target::None);
  r.Up(9);  // lifting a finger that was never taken changes nothing
  EXPECT_TRUE(r.StickActive());
  EXPECT_TRUE(r.Held(1));
}

TEST(TouchRouter, AButtonHeldByTwoFingersWaitsForBoth) {
  TouchRouter r = PhoneRouter();
  r.Down(1, {730, 280});
  r.Down(2, {800, 350});
  r.Up(1);
  EXPECT_TRUE(r.Held(0));
  r.Up(2);
  EXPECT_FALSE(r.Held(0));
}

TEST(TouchRouter, HiddenButtonsAndReleaseLetGo) {
  TouchRouter r = PhoneRouter();
  r.Down(1, {430, 330});  // Bomb
  r.Down(2, {110, 280});
  // The defuse button goes away under the finger (the bomb is defused or the player left it).
  r.HideButton(1);
  r.layout.buttons[1].shown = false;
  EXPECT_FALSE(r.Held(1));
  r.Move(1, {500, 300});  // the finger now belongs to nothing: no look either
  EXPECT_EQ(r.TakeLook(), Vec2(0, 0));
  r.Up(1);
  EXPECT_FALSE(r.Held(1));
  // A hidden button takes no finger; what is under it does.
  EXPECT_EQ(r.Down(3, {450, 330}), Target::Look);
  // A panel comes up over play: everything is let go, and a lift after that is harmless.
  r.ReleaseAll();
  EXPECT_FALSE(r.StickActive());
  EXPECT_EQ(r.Stick(), Vec2(0, 0));
  EXPECT_EQ(r.FingersDown(), 0);
  r.Up(2);
  r.Up(3);
  EXPECT_EQ(r.Down(2, {110, 280}), Target::Stick);
}

TEST(TouchRouter, FingerLimitAndARepeatedDown) {
  TouchRouter r = PhoneRouter();
  for (int id = 0; id < TouchRouter::kMaxFingers; ++id) EXPECT_EQ(r.Down(id, {600, 10.f + id}), Target::Look);
  EXPECT_EQ(r.Down(99, {760, 310}), Target::None);  // no room: not taken, nothing held
  EXPECT_FALSE(r.Held(0));
  // A finger whose lift the browser never sent comes down again: it starts over.
  r.Up(0);
  EXPECT_EQ(r.Down(5, {760, 310}), Target::Button);
  EXPECT_EQ(r.FingersDown(), TouchRouter::kMaxFingers - 1);
  EXPECT_TRUE(r.Held(0));
  r.Up(5);
  EXPECT_FALSE(r.Held(0));
}

}  // namespace
}  // namespace ct
