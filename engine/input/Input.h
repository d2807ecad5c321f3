// CT Ops input: keyboard keys, named touch buttons, named axes and the pointer.
//
// Reaching it
//   Input& input = Input::Of(GetWorld());   // created on first use, owned by the World
//   if (input.GetButtonDown("Fire")) ...     // world.Service<Input>() also finds it once made
//
// Sampling
//   The front end (window, headless driver, tests) writes held states at any time with
//   SetKeyHeld / SetButtonHeld / SetPointer. Game code reads the state sampled once per frame
//   in the frame's Input phase, so every component sees the same state for the whole frame.
//   A change of held state shows as "down" (or "up") for exactly one frame. Changes are never
//   lost between frames: a press and release inside one frame reports down (and held) on the
//   next frame and up on the frame after. Each control queues at most kMaxPendingChanges
//   changes; beyond that the oldest unseen press/release pairs are dropped, never the final
//   state.
//   Axes are read as set: the value stays until changed; unknown axes read 0.
//
// Limits
//   Sampling allocates nothing. A named button or axis gets its entry the first time the front
//   end sets it; reading an unknown name allocates nothing and reads as released / 0.
//   Hold timers (HoldButtonFor) count unscaled time, so they run while the game is paused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

enum class Key : uint8_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Escape, Space, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Minus, Equals, LeftBracket, RightBracket, Semicolon, Quote, Comma, Period, Slash, Backslash, BackQuote,
  Count
};

// Script names: "A".."Z", "0".."9", "Escape", "Space", "Enter", "LeftShift", "UpArrow", "F1"...
// KeyFromName ignores case and also takes "Alpha1", "Return", "Esc", "Up", "Shift", "Ctrl",
// "Alt"; it gives Key::None for an unknown name. KeyFromName(KeyName(k)) == k.
Key KeyFromName(std::string_view name);
const char* KeyName(Key key);

// Axis names the game uses.
inline constexpr const char* kAxisHorizontal = "Horizontal";
inline constexpr const char* kAxisVertical = "Vertical";
inline constexpr const char* kAxisMouseX = "Mouse X";
inline constexpr const char* kAxisMouseY = "Mouse Y";
inline constexpr const char* kAxisMouseScrollWheel = "Mouse Scroll Wheel";

// One call of the front-end side, as a recorder sees it. `name` is valid for the call only.
struct InputCall {
  enum class Kind : uint8_t { Key, Button, Axis, Pointer, KeyPulse, Hold, ReleaseAll };
  Kind kind = Kind::Key;
  Key key = Key::None;
  std::string_view name;
  float value = 0;  // axis value, hold seconds
  Vec2 position;    // pointer
  bool held = false;
};

class Input {
 public:
  static constexpr int kMaxPendingChanges = 4;

  // The world's Input, created (and hooked into the frame) on first use.
  static Input& Of(World& world);
  explicit Input(World& world);  // use Of(); registers the Input-phase hook

  // --- game side: the state sampled at the start of this frame -----------------------
  bool GetKey(Key key) const { return keys_[Index(key)].held; }
  bool GetKeyDown(Key key) const { return keys_[Index(key)].down; }
  bool GetKeyUp(Key key) const { return keys_[Index(key)].up; }
  bool AnyKeyDown() const { return anyKeyDown_; }  // a key or the pointer went down

  bool GetButton(std::string_view name) const;
  bool GetButtonDown(std::string_view name) const;
  bool GetButtonUp(std::string_view name) const;

  float GetAxis(std::string_view name) const;

  Vec2 PointerPosition() const { return pointerPosition_; }  // reference canvas units
  bool GetPointer() const { return pointer_.held; }
  bool GetPointerDown() const { return pointer_.down; }
  bool GetPointerUp() const { return pointer_.up; }

  bool cursorLocked = false;
  bool cursorVisible = true;

  // --- front-end side ----------------------------------------------------------------
  void SetKeyHeld(Key key, bool held);
  void SetButtonHeld(std::string_view name, bool held);  // cancels a pending HoldButtonFor
  void SetAxis(std::string_view name, float value);      // NaN reads as 0
  void SetPointer(Vec2 canvasPosition, bool down);
  // Releases everything held (window lost focus). Axes go to 0.
  void ReleaseAll();

  // --- scripts -----------------------------------------------------------------------
  // Down on the next frame, up on the one after. Nothing happens if the key is held already.
  void PressKeyForOneFrame(Key key);
  // Holds the button now and releases it after `seconds` of unscaled time: it reads held on
  // every frame that starts before the time is up (at 60 fps, 1 s is 60 frames).
  void HoldButtonFor(std::string_view name, float seconds);

  // Runs the sampling; called by the frame hook (tests may call it directly).
  void Sample();
  // Samples taken so far: a front-end call made now is first seen by sample SampleCount()+1.
  int64_t SampleCount() const { return samples_; }

  // --- recording -----------------------------------------------------------------------
  // Sees every front-end call above (not the ones Input makes on its own, such as the end
  // of a hold), in order, so a recorded run can be fed back call for call. Empty: nothing
  // is recorded and nothing is paid.
  std::function<void(const InputCall&)> recorder;

 private:
  struct Control {
    bool raw = false;      // as the front end last set it
    bool held = false;     // sampled
    bool down = false;
    bool up = false;
    uint8_t pending = 0;   // held-state flips not yet sampled
    void SetRaw(bool h);
    void SampleOne();
  };
  struct Hold {
    std::string button;
    double start;  // unscaled time when the hold began
    float seconds;
  };
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using NameMap = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

  static size_t Index(Key key) { return key < Key::Count ? static_cast<size_t>(key) : 0; }
  const Control* FindButton(std::string_view name) const;
  void SetButtonRaw(std::string_view name, bool held);

  World* world_;
  Control keys_[static_cast<size_t>(Key::Count)];
  NameMap<Control> buttons_;
  NameMap<float> axes_;
  Control pointer_;
  Vec2 pointerPosition_;
  bool anyKeyDown_ = false;
  int64_t samples_ = 0;
  int recordDepth_ = 0;  // calls nested in a recorded call are not recorded again
  void Record(const InputCall& call);
  std::vector<Hold> holds_;
};

}  // namespace ct
