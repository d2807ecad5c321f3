/*
 * Keeps a fixed set of finger slots and turns presses, moves and lifts into a stick vector, summed
 * look movement and a holder count for each button. Down picks the target once and stores it in
 * the slot; Move and Up then act on that stored target, wherever the finger is. Drop undoes a
 * finger's hold but leaves its slot taken; Up also frees the slot.
 */
#include "engine/input/Touch.h"

#include <cmath>

namespace ct {

TouchRouter::Finger* TouchRouter::Find(int id) {
  for (Finger& f : fingers_)
    if (f.down && f.id == id) return &f;
  return nullptr;
}

const TouchRouter::Finger* TouchRouter::Find(int id) const { return const_cast<TouchRouter*>(this)->Find(id); }

void TouchRouter::SetStick(Vec2 p) {
  const ScreenRect& area = layout.stick;
  const float half = area.width * 0.5f;
  if (half <= 0) return;
  Vec2 v = (p - area.Center()) / half;
  // Screen y runs down, stick y up. With an area centred on (110, 280) and 180 wide, a finger at
  // (110, 235) gives (0, 0.5).
  v.y = -v.y;
  const float len = std::sqrt(v.x * v.x + v.y * v.y);
  stick_ = len > 1 ? v / len : v;
}

TouchRouter::Target TouchRouter::Down(int id, Vec2 p) {
  if (Find(id)) Up(id);  // a lost lift: the finger starts over
  Finger* slot = nullptr;
  for (Finger& f : fingers_)
    if (!f.down) {
      slot = &f;
      break;
    }
  if (!slot) return Target::None;
  Target target = Target::None;
  int button = -1;
  for (int i = 0; i < layout.buttonCount && i < kMaxButtons; ++i)
    if (layout.buttons[i].shown && layout.buttons[i].rect.Contains(p)) {
      target = Target::Button;
      button = i;
      break;
    }
  if (target == Target::None && layout.stick.Contains(p)) {
    // Returning here keeps a second finger from falling through to a look pad that overlaps the
    // stick.
    if (stickFinger_ >= 0) return Target::None;
    target = Target::Stick;
  }
  if (target == Target::None && layout.look.Contains(p)) target = Target::Look;
  if (target == Target::None) return Target::None;
  *slot = {true, id, target, button, p};
  if (target == Target::Button) ++holders_[button];
  if (target == Target::Stick) {
    stickFinger_ = id;
    SetStick(p);
  }
  return target;
}

void TouchRouter::Move(int id, Vec2 p) {
  Finger* f = Find(id);
  if (!f) return;
  if (f->target == Target::Stick) SetStick(p);
  if (f->target == Target::Look) look_ = look_ + (p - f->last);
  f->last = p;
}

void TouchRouter::Drop(Finger& f) {
  if (f.target == Target::Button && f.button >= 0 && holders_[f.button] > 0) --holders_[f.button];
  if (f.target == Target::Stick) {
    stickFinger_ = -1;
    stick_ = {};
  }
  f.target = Target::None;
  f.button = -1;
}

void TouchRouter::Up(int id) {
  Finger* f = Find(id);
  if (!f) return;
  Drop(*f);
  f->down = false;
}

void TouchRouter::ReleaseAll() {
  for (Finger& f : fingers_) {
    if (f.down) Drop(f);
    // A finger still on the screen is ignored from here until its next Down.
    f.down = false;
  }
  holders_.fill(0);
  look_ = {};
}

void TouchRouter::HideButton(int index) {
  if (index < 0 || index >= kMaxButtons) return;
  // The slot stays down with no target, so the finger's later Up cannot lower the count of another
  // finger that has pressed the button since.
  for (Finger& f : fingers_)
    if (f.down && f.target == Target::Button && f.button == index) Drop(f);
  holders_[index] = 0;
}

Vec2 TouchRouter::TakeLook() {
  const Vec2 v = look_;
  look_ = {};
  return v;
}

TouchRouter::Target TouchRouter::TargetOf(int id) const {
  const Finger* f = Find(id);
  return f ? f->target : Target::None;
}

int TouchRouter::FingersDown() const {
  int n = 0;
  for (const Finger& f : fingers_) n += f.down;
  return n;
}

}  // namespace ct
