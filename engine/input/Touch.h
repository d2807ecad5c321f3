// CT Ops touch routing: fingers on the on-screen controls become the stick, the look drag and
// the held touch buttons. The window (the mouse as one finger), the browser (every finger)
// and tests feed it the same way, so the rules below hold on every front end.
//
//   TouchRouter router;
//   router.layout.stick = {...};  router.layout.look = {...};        // screen pixels
//   router.layout.buttons[0] = {"Fire", {...}, true};  router.layout.buttonCount = 1;
//   if (router.Down(finger, p) == TouchRouter::Target::None) { /* not on a control: the UI's */ }
//   router.Move(finger, p);  router.Up(finger);
//   input.SetAxis(kAxisHorizontal, router.Stick().x);  Vec2 look = router.TakeLook();
//   router.Held(0)  // Fire
//
// Rules
//   - A finger belongs to what it first came down on, until it lifts: the stick, the look
//     pad or one button. Sliding off a button keeps it held (Bomb and Use are held, not
//     tapped: a finger drifting while it holds must not drop a defuse).
//   - Buttons are tested first, in layout order, then the stick, then the look pad; a finger
//     on none of them is not taken (Target::None).
//   - The stick is the offset of its finger from the stick area's centre over half the area's
//     width, y up, clamped to length 1. A second finger on the stick while one holds it is
//     not taken. The stick reads (0, 0) once its finger lifts.
//   - Every finger on the look pad adds its movement (pixels) to the look, taken once a frame
//     by TakeLook.
//   - A button is held while at least one finger holds it.
//   - HideButton lets go of a button that left the screen under its fingers; those fingers
//     then belong to nothing until they lift. ReleaseAll lets go of everything.
//
// Limits
//   At most kMaxFingers fingers at once (more are not taken) and kMaxButtons buttons. Nothing
//   here allocates. Frame thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/math/Math.h"

namespace ct {

// A rectangle in screen pixels: x, y of the top-left corner, y down.
struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
};

class TouchRouter {
 public:
  static constexpr int kMaxFingers = 10;
  static constexpr int kMaxButtons = 16;

  struct ButtonPlace {
    std::string_view name;  // the Input button it holds ("Fire", "Bomb"...); static text
    ScreenRect rect;
    bool shown = false;
  };
  struct Layout {
    ScreenRect stick;
    ScreenRect look;
    std::array<ButtonPlace, kMaxButtons> buttons{};
    int buttonCount = 0;
  };
  // Where the controls are now; the front end keeps it up to date (the screen's size, which
  // buttons the game shows). A change applies to fingers that come down after it.
  Layout layout;

  enum class Target : uint8_t { None, Stick, Look, Button };

  // A finger came down at `p` (screen pixels); what took it.
  Target Down(int finger, Vec2 p);
  void Move(int finger, Vec2 p);
  void Up(int finger);
  void ReleaseAll();
  // The button left the screen: its fingers let go of it.
  void HideButton(int index);

  Vec2 Stick() const { return stick_; }
  bool StickActive() const { return stickFinger_ >= 0; }
  // The look fingers' movement since the last call, in pixels.
  Vec2 TakeLook();
  bool Held(int index) const { return index >= 0 && index < kMaxButtons && holders_[index] > 0; }
  // What the finger belongs to (None when it is not down or belongs to nothing).
  Target TargetOf(int finger) const;
  int FingersDown() const;

 private:
  struct Finger {
    bool down = false;
    int id = 0;
    Target target = Target::None;
    int button = -1;
    Vec2 last;
  };
  Finger* Find(int id);
  const Finger* Find(int id) const;
  void SetStick(Vec2 p);
  void Drop(Finger& f);

  std::array<Finger, kMaxFingers> fingers_{};
  std::array<uint8_t, kMaxButtons> holders_{};
  int stickFinger_ = -1;  // id of the finger on the stick, -1 for none
  Vec2 stick_;
  Vec2 look_;
};

}  // namespace ct
