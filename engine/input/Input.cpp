/*
 * Turns input calls that may come at any moment into a state that game code reads frame by frame.
 * The setters queue changes of keys, buttons and the pointer press in a Control, and Sample,
 * hooked into the world's Input phase, lets one queued change per control through each time. Axis
 * values and the pointer position skip that queue and are readable at once. Timed holds are ended
 * by Sample, before it samples the controls. Setters report to the recorder first and then raise a
 * depth counter, so the calls they make to each other are not reported twice.
 */
#include "engine/input/Input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace ct {

namespace {

// Indexed by the numeric value of Key, so the order must follow the enum exactly.
constexpr std::array<const char*, static_cast<size_t>(Key::Count)> kKeyNames = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "Escape", "Space", "Enter", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
    "LeftShift", "RightShift", "LeftControl", "RightControl", "LeftAlt", "RightAlt",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Minus", "Equals", "LeftBracket", "RightBracket", "Semicolon", "Quote", "Comma", "Period", "Slash",
    "Backslash", "BackQuote",
};
// A list that is too short leaves null pointers at the end, which this catches; two swapped names
// would still compile.
static_assert(kKeyNames.back() != nullptr, "every key needs a name");

struct Alias {
  const char* name;
  Key key;
};
// Extra spellings for KeyFromName only; KeyName never returns them. The side-neutral modifiers
// stand for the left key.
constexpr Alias kAliases[] = {
    {"Return", Key::Enter},      {"Esc", Key::Escape},          {"Up", Key::UpArrow},
    {"Down", Key::DownArrow},    {"Left", Key::LeftArrow},      {"Right", Key::RightArrow},
    {"Shift", Key::LeftShift},   {"Ctrl", Key::LeftControl},    {"Control", Key::LeftControl},
    {"Alt", Key::LeftAlt},       {"Alpha0", Key::Alpha0},       {"Alpha1", Key::Alpha1},
    {"Alpha2", Key::Alpha2},     {"Alpha3", Key::Alpha3},       {"Alpha4", Key::Alpha4},
    {"Alpha5", Key::Alpha5},     {"Alpha6", Key::Alpha6},       {"Alpha7", Key::Alpha7},
    {"Alpha8", Key::Alpha8},     {"Alpha9", Key::Alpha9},
};

// Compares whole names, so "LL" does not match "L".
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// Starts at 1 because index 0 is None, which is also the result when neither table matches.
Key KeyFromName(std::string_view name) {
  for (size_t i = 1; i < kKeyNames.size(); ++i)
    if (SameName(name, kKeyNames[i])) return static_cast<Key>(i);
  for (const Alias& a : kAliases)
    if (SameName(name, a.name)) return a.key;
  return Key::None;
}

const char* KeyName(Key key) {
  const auto i = static_cast<size_t>(key);
  return i < kKeyNames.size() ? kKeyNames[i] : "None";
}

// ---------------------------------------------------------------------------------------

void Input::Control::SetRaw(bool h) {
  // Repeating the current state adds nothing, which keeps the queued flips strictly alternating.
  // Nine quick taps make 18 flips: pending climbs to 4, then swings between 3 and 4 and ends at 4,
  // so two full taps are seen and the key ends released.
  if (h == raw) return;
  raw = h;
  // Flips alternate, so a full queue can drop its newest flip together with this one and
  // still end on the right state.
  if (pending >= kMaxPendingChanges)
    --pending;
  else
    ++pending;
}

// Clearing both edges first limits them to one sample. Only a count is stored, as each flip simply
// inverts held; a press and release between frames therefore needs two samples to play out.
void Input::Control::SampleOne() {
  down = up = false;
  if (pending == 0) return;
  --pending;
  held = !held;
  down = held;
  up = !held;
}

Input& Input::Of(World& world) {
  if (Input* existing = world.Service<Input>()) return *existing;
  return world.SetService(std::make_unique<Input>(world));
}

Input::Input(World& world) : world_(&world) {
  holds_.reserve(8);
  // The hook keeps a pointer to this object, so it must stay at the same address for as long as
  // the world can run the hook.
  world.AddFrameHook(FramePhase::Input, [this] { Sample(); });
}

// Looks up without creating an entry; null means the name was never pressed, and the getters read
// that as released.
const Input::Control* Input::FindButton(std::string_view name) const {
  auto it = buttons_.find(name);
  return it == buttons_.end() ? nullptr : &it->second;
}

bool Input::GetButton(std::string_view name) const {
  const Control* c = FindButton(name);
  return c && c->held;
}
bool Input::GetButtonDown(std::string_view name) const {
  const Control* c = FindButton(name);
  return c && c->down;
}
bool Input::GetButtonUp(std::string_view name) const {
  const Control* c = FindButton(name);
  return c && c->up;
}

float Input::GetAxis(std::string_view name) const {
  auto it = axes_.find(name);
  return it == axes_.end() ? 0.f : it->second;
}

namespace {
// Restores the depth on every way out, including the early returns in the setters.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};
}  // namespace

void Input::SetKeyHeld(Key key, bool held) {
  // Must come before the guard, since Record stays silent once the depth is above 0. Even a key
  // that is rejected below gets recorded.
  Record({InputCall::Kind::Key, key, {}, 0, {}, held});
  DepthGuard guard(recordDepth_);
  if (key == Key::None || key >= Key::Count) return;
  keys_[Index(key)].SetRaw(held);
}

// Neither records nor touches the holds, so Sample can use it to end a hold while walking the
// list.
void Input::SetButtonRaw(std::string_view name, bool held) {
  auto it = buttons_.find(name);
  if (it == buttons_.end()) {
    if (!held) return;  // releasing a button never pressed: nothing to report
    it = buttons_.emplace(std::string(name), Control{}).first;
  }
  it->second.SetRaw(held);
}

void Input::SetButtonHeld(std::string_view name, bool held) {
  Record({InputCall::Kind::Button, Key::None, name, 0, {}, held});
  DepthGuard guard(recordDepth_);
  // Without this, the timer of an earlier hold would later release a button that has since been
  // pressed by hand.
  holds_.erase(std::remove_if(holds_.begin(), holds_.end(), [&](const Hold& h) { return h.button == name; }),
               holds_.end());
  SetButtonRaw(name, held);
}

void Input::SetAxis(std::string_view name, float value) {
  Record({InputCall::Kind::Axis, Key::None, name, value, {}, false});
  DepthGuard guard(recordDepth_);
  // Replaced only after recording, so the recorder receives the NaN itself.
  if (std::isnan(value)) value = 0;
  auto it = axes_.find(name);
  if (it == axes_.end())
    axes_.emplace(std::string(name), value);
  else
    it->second = value;
}

void Input::SetPointer(Vec2 canvasPosition, bool down) {
  Record({InputCall::Kind::Pointer, Key::None, {}, 0, canvasPosition, down});
  DepthGuard guard(recordDepth_);
  pointerPosition_ = canvasPosition;
  pointer_.SetRaw(down);
}

void Input::ReleaseAll() {
  Record({InputCall::Kind::ReleaseAll, Key::None, {}, 0, {}, false});
  DepthGuard guard(recordDepth_);
  // Holds go first, so none is left to expire later. The releases below are queued like others and
  // show as "up" through sampling.
  holds_.clear();
  for (Control& k : keys_) k.SetRaw(false);
  for (auto& [name, c] : buttons_) c.SetRaw(false);
  for (auto& [name, v] : axes_) v = 0;
  pointer_.SetRaw(false);
}

void Input::PressKeyForOneFrame(Key key) {
  Record({InputCall::Kind::KeyPulse, key, {}, 0, {}, false});
  DepthGuard guard(recordDepth_);
  // Tests raw, not held: if the front end has the key down, the release below would cut that real
  // press short.
  if (key == Key::None || key >= Key::Count || keys_[Index(key)].raw) return;
  SetKeyHeld(key, true);
  SetKeyHeld(key, false);
}

void Input::HoldButtonFor(std::string_view name, float seconds) {
  Record({InputCall::Kind::Hold, Key::None, name, seconds, {}, false});
  DepthGuard guard(recordDepth_);
  // Has to run before the push_back, because it erases the holds under this name and would remove
  // the new one too.
  SetButtonHeld(name, true);  // also drops an earlier hold of the same button
  holds_.push_back({std::string(name), world_->GetTime().unscaledTime, std::max(0.f, seconds)});
}

void Input::Record(const InputCall& call) {
  if (recorder && recordDepth_ == 0) recorder(call);
}

void Input::Sample() {
  ++samples_;
  // A hold ends on the first frame that starts at or after its deadline; the frame's own
  // length is not counted because the button was not held through it.
  const Time& t = world_->GetTime();
  // A 1 s hold at 60 fps begins at time T. Its 60th frame starts at T + 59/60 and still reads
  // held; the 61st starts at T + 1 and releases.
  const double frameStart = t.unscaledTime - t.unscaledDeltaTime;
  constexpr double kSlack = 1e-4;  // fixed steps do not add up exactly in floating point
  for (size_t i = 0; i < holds_.size();) {
    if (frameStart - holds_[i].start >= holds_[i].seconds - kSlack) {
      // Release before erasing, as the name passed here is a view of the string inside the hold.
      // The flip is queued ahead of the sampling below, so "up" can show in this same frame.
      SetButtonRaw(holds_[i].button, false);
      holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  anyKeyDown_ = false;
  // Slot 0 is skipped: Index sends out-of-range keys there, and it has to keep reading as
  // released.
  for (size_t i = 1; i < std::size(keys_); ++i) {
    keys_[i].SampleOne();
    anyKeyDown_ = anyKeyDown_ || keys_[i].down;
  }
  for (auto& [name, c] : buttons_) c.SampleOne();
  pointer_.SampleOne();
  anyKeyDown_ = anyKeyDown_ || pointer_.down;
}

}  // namespace ct
