// CT Ops UI widgets: components on scene objects, laid out on a 1280x720 reference canvas.
//
// Model
//   A panel is a plain GameObject carrying a Panel marker; screens show and hide panels with
//   GameObject::SetActive. Widgets (Text, Image, Slider, Button) are components deriving from
//   Widget, which holds the widget's rectangle on the reference canvas. A widget counts as
//   shown when its component IsActiveAndEnabled() (so an Image is hidden with SetEnabled(false)).
//
// Handlers
//   Buttons and sliders call listeners that are bound by handler name (and, for buttons, an
//   argument string), so scripts and the headless driver can find a control by what it does:
//     button->AddListener("OnMapSelect", "1", menu, [](MainMenu& m) { m.OnMapSelect(1); });
//     slider->Bind("OnMusicSlider", settings, [](Settings& s, float v) { s.OnMusicSlider(v); });
//   The target overloads hold a Ref<T> and skip the call once the target is destroyed. A raw
//   std::function listener must do the same itself (capture Ref<T>, never T*).
//   Exceptions escaping a listener are logged through World::Guard; the other listeners still run.
//
// Ownership and limits
//   Widgets are owned by their GameObject. Button::targetGraphic is a Ref and may go empty.
//   Nothing here runs per frame; the lookups below walk the loaded scenes and may allocate,
//   which is fine for clicks, script lines and dumps.
//   Draw order is creation order: a widget created later draws over (and is hit before) one
//   created earlier.
//
// This module has no world service: widgets are reached through Ref fields on the screen
// components, and the free functions below take the World.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

// ---------------------------------------------------------------------------------------
// Layout

inline constexpr float kCanvasWidth = 1280.0f;
inline constexpr float kCanvasHeight = 720.0f;

// Which screen edge a widget keeps its distance to when the screen is not 16:9.
// Stretch keeps the distance to both edges, so the widget grows with the extra space.
enum class HorizontalAnchor { Left, Center, Right, Stretch };
enum class VerticalAnchor { Top, Middle, Bottom, Stretch };

// A rectangle on the reference canvas: x, y of the top-left corner (y grows downwards).
struct Rect {
  float x = 0, y = 0, width = 160, height = 40;
  HorizontalAnchor horizontal = HorizontalAnchor::Center;
  VerticalAnchor vertical = VerticalAnchor::Middle;

  // Edges inclusive on the top-left, exclusive on the bottom-right, so touching widgets
  // never both claim a point.
  bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
  Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
};

// Places a canvas rectangle on a screen of the given size in pixels. The canvas is scaled
// uniformly to fit the screen; the spare width or height goes to each widget's anchor side.
Rect LayoutOnScreen(const Rect& rect, Vec2 screenSize);

// ---------------------------------------------------------------------------------------
// Widgets

// Marks a GameObject as a panel (a screen or a part of one that is shown as a whole).
class Panel : public Component {
 public:
  CT_COMPONENT(Panel)
};

class Widget : public Component {
 public:
  Rect rect;

  bool HitTest(Vec2 canvasPoint) const { return rect.Contains(canvasPoint); }
  // Larger draws later, on top.
  uint64_t DrawOrder() const { return drawOrder_; }
  CT_COMPONENT(Widget)

 protected:
  Widget();

 private:
  uint64_t drawOrder_;
};

enum class TextAlignment {
  UpperLeft, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};

class Text : public Widget {
 public:
  std::string text;
  float fontSize = 24;  // canvas units
  Color color = Color::White();
  TextAlignment alignment = TextAlignment::MiddleCenter;
  CT_COMPONENT(Text)
};

class Image : public Widget {
 public:
  std::string sprite;  // sprite name; empty draws a plain rectangle in `color`
  Color color = Color::White();
  float fillAmount = 1;  // 0..1 of the sprite drawn left to right; drawn clamped
  CT_COMPONENT(Image)
};

struct SliderListener {
  std::string handler;
  std::function<void(float)> call;
};

class Slider : public Widget {
 public:
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  bool interactable = true;
  std::vector<SliderListener> onValueChanged;

  // The value clamped to [minValue, maxValue] (and rounded when wholeNumbers), also when
  // the range was changed after the value was set.
  float Value() const { return Constrain(value_); }
  // Clamps (and rounds); when the result differs from Value() the listeners get it.
  // NaN is ignored.
  void SetValue(float value);
  void SetValueWithoutNotify(float value);
  // 0..1 along the track, for the front end's drawing and dragging.
  float NormalizedValue() const;
  void SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * t); }

  void Bind(std::string handler, std::function<void(float)> call);
  template <class T, class F>
  void Bind(std::string handler, T* target, F f) {
    Bind(std::move(handler), [ref = Ref<T>(target), f = std::move(f)](float v) {
      if (T* t = ref.Get()) f(*t, v);
    });
  }
  bool HasHandler(std::string_view handler) const;
  // Calls every listener with the current value (guarded).
  void Notify();
  CT_COMPONENT(Slider)

 private:
  float Constrain(float v) const;
  float value_ = 0;
};

struct ButtonListener {
  std::string handler;
  std::string arg;
  std::function<void()> call;
};

class Button : public Widget {
 public:
  bool interactable = true;
  std::string picture;      // the button's own sprite
  Ref<Image> targetGraphic;  // optional graphic tinted by the front end
  std::vector<ButtonListener> onClick;

  void AddListener(std::string handler, std::string arg, std::function<void()> call);
  template <class T, class F>
  void AddListener(std::string handler, std::string arg, T* target, F f) {
    AddListener(std::move(handler), std::move(arg), [ref = Ref<T>(target), f = std::move(f)] {
      if (T* t = ref.Get()) f(*t);
    });
  }
  void RemoveAllListeners() { onClick.clear(); }
  // Empty arg matches any argument.
  bool HasListener(std::string_view handler, std::string_view arg = {}) const;
  // Calls every listener in order, whatever the button's state (guarded).
  void Invoke();
  CT_COMPONENT(Button)
};

// ---------------------------------------------------------------------------------------
// Finding and pressing controls (headless driver, tests, window front end)

struct PressResult {
  bool ok = false;
  std::string error;       // why nothing was pressed, when !ok
  std::string objectName;  // the control that was used, when ok
  explicit operator bool() const { return ok; }
};

// A click: invokes the listeners when the button is active, enabled and interactable.
bool Press(Button& button);

// Presses the first active, interactable button in the loaded scenes (active scene first)
// that has a listener for `handler` (and `arg`, unless empty); all its listeners run.
PressResult PressByHandler(World& world, std::string_view handler, std::string_view arg = {});

// Sets the first active, interactable slider bound to `handler` to `value` (SetValue rules).
PressResult SlideByHandler(World& world, std::string_view handler, float value);

// The topmost shown button or slider under the point, interactable or not (a greyed-out
// button still covers what lies beneath it); nullptr when none.
Widget* HitTest(World& world, Vec2 canvasPoint);
// Same, for a point in screen pixels on a screen of the given size (see LayoutOnScreen).
Widget* HitTestScreen(World& world, Vec2 screenPoint, Vec2 screenSize);

// ---------------------------------------------------------------------------------------
// Dumps

struct UiTextState {
  std::string name;
  std::string text;
};
struct UiSliderState {
  std::string name;
  float value;
  bool active;  // shown now; sliders in hidden panels are listed too, they keep settings
};
struct UiSnapshot {
  std::vector<std::string> active;  // shown objects carrying a widget or a Panel
  std::vector<UiTextState> texts;   // shown Text widgets
  std::vector<UiSliderState> sliders;
};

// Loaded scenes in order (active scene first, then the persistent one), objects in
// creation order.
UiSnapshot CollectUi(const World& world);

}  // namespace ct
