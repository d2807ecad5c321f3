#include "engine/input/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ct {
namespace {

class InputTest : public ::testing::Test {
 protected:
  World world;  // fixed 1/60 s step
  Input& input = Input::Of(world);

  // One frame; returns what the game saw of the key in it as "d" (down), "h" (held), "u" (up).
  std::string KeyFrame(Key k) {
    world.Step();
    std::string s;
    if (input.GetKeyDown(k)) s += 'd';
    if (input.GetKey(k)) s += 'h';
    if (input.GetKeyUp(k)) s += 'u';
    return s;
  }
};

TEST_F(InputTest, OfReturnsTheOneInput) { EXPECT_EQ(&Input::Of(world), world.Service<Input>()); }

TEST_F(InputTest, ChangesShowForExactlyOneFrameAndAreNeverLost) {
  input.SetKeyHeld(Key::Space, true);
  EXPECT_FALSE(input.GetKey(Key::Space));  // not before the frame samples it
  EXPECT_EQ(KeyFrame(Key::Space), "dh");
  EXPECT_EQ(KeyFrame(Key::Space), "h");
  input.SetKeyHeld(Key::Space, false);
  EXPECT_EQ(KeyFrame(Key::Space), "u");
  EXPECT_EQ(KeyFrame(Key::Space), "");

  // Press and release between two frames: down once, then up.
  input.SetKeyHeld(Key::L, true);
  input.SetKeyHeld(Key::L, false);
  EXPECT_EQ(KeyFrame(Key::L), "dh");
  EXPECT_EQ(KeyFrame(Key::L), "u");
  EXPECT_EQ(KeyFrame(Key::L), "");

  // Release and press again between frames while held: up, then down.
  input.SetKeyHeld(Key::W, true);
  KeyFrame(Key::W);
  input.SetKeyHeld(Key::W, false);
  input.SetKeyHeld(Key::W, true);
  EXPECT_EQ(KeyFrame(Key::W), "u");
  EXPECT_EQ(KeyFrame(Key::W), "dh");
  EXPECT_EQ(KeyFrame(Key::W), "h");

  // Frantic tapping overflows the queue but still ends released and quiet.
  for (int i = 0; i < 9; ++i) {
    input.SetKeyHeld(Key::E, true);
    input.SetKeyHeld(Key::E, false);
  }
  std::string seen;
  for (int i = 0; i < 8; ++i) seen += KeyFrame(Key::E) + "|";
  EXPECT_EQ(seen, "dh|u|dh|u|||||");

  input.PressKeyForOneFrame(Key::Escape);
  EXPECT_EQ(KeyFrame(Key::Escape), "dh");
  EXPECT_TRUE(input.AnyKeyDown());
  EXPECT_EQ(KeyFrame(Key::Escape), "u");
  EXPECT_FALSE(input.AnyKeyDown());
}

TEST_F(InputTest, NamedButtonsFollowTheSameRules) {
  EXPECT_FALSE(input.GetButton("Fire"));  // unknown names read released
  input.SetButtonHeld("Fire", true);
  input.SetButtonHeld("Fire", false);
  world.Step();
  EXPECT_TRUE(input.GetButtonDown("Fire"));
  EXPECT_TRUE(input.GetButton("Fire"));
  EXPECT_FALSE(input.GetButtonDown("Use"));
  world.Step();
  EXPECT_TRUE(input.GetButtonUp("Fire"));
  EXPECT_FALSE(input.GetButton("Fire"));

  input.SetPointer({640, 360}, true);
  world.Step();
  EXPECT_TRUE(input.GetPointerDown());
  EXPECT_EQ(input.PointerPosition(), (Vec2{640, 360}));
}

TEST_F(InputTest, HoldButtonForCountsUnscaledSeconds) {
  world.Step();
  world.SetTimeScale(0);  // paused game: the hold still runs out
  input.HoldButtonFor("Bomb", 1.0f);
  int heldFrames = 0, downs = 0, ups = 0, upFrame = 0;
  for (int frame = 1; frame <= 90; ++frame) {
    world.Step();
    heldFrames += input.GetButton("Bomb");
    downs += input.GetButtonDown("Bomb");
    if (input.GetButtonUp("Bomb")) {
      ++ups;
      upFrame = frame;
    }
  }
  EXPECT_EQ(heldFrames, 60);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(upFrame, 61);

  // Releasing by hand ends a hold early and it does not fire again.
  input.HoldButtonFor("Jump", 5.0f);
  world.Step();
  input.SetButtonHeld("Jump", false);
  world.Step();
  EXPECT_TRUE(input.GetButtonUp("Jump"));
  input.SetButtonHeld("Jump", true);
  for (int i = 0; i < 400; ++i) world.Step();
  EXPECT_TRUE(input.GetButton("Jump"));
}

TEST_F(InputTest, AxesStayUntilChanged) {
  EXPECT_EQ(input.GetAxis(kAxisVertical), 0);
  input.SetAxis(kAxisVertical, 1);
  input.SetAxis(kAxisMouseX, -0.5f);
  for (int i = 0; i < 3; ++i) world.Step();
  EXPECT_EQ(input.GetAxis("Vertical"), 1);
  EXPECT_EQ(input.GetAxis("Mouse X"), -0.5f);
  input.SetAxis(kAxisVertical, std::nanf(""));
  EXPECT_EQ(input.GetAxis(kAxisVertical), 0);
  EXPECT_EQ(input.GetAxis("Nonexistent"), 0);
}

TEST(KeyNames, RoundTripAndAliases) {
  for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
    const Key k = static_cast<Key>(i);
    EXPECT_EQ(KeyFromName(KeyName(k)), k) << KeyName(k);
  }
  struct Case {
    const char* name;
    Key key;
  };
  const Case cases[] = {{"l", Key::L},         {"1", Key::Alpha1},        {"alpha1", Key::Alpha1},
                        {"ESC", Key::Escape},  {"return", Key::Enter},    {"f12", Key::F12},
                        {"Up", Key::UpArrow},  {"", Key::None},           {"LL", Key::None},
                        {"F13", Key::None}};
  for (const Case& c : cases) EXPECT_EQ(KeyFromName(c.name), c.key) << c.name;
}

}  // namespace
}  // namespace ct
