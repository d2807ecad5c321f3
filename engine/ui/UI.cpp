/*
 * Places canvas rectangles on real screens, runs the listeners of sliders and buttons, finds
 * controls by handler name or by point, and gathers a snapshot of the interface. The searches and
 * the snapshot share one walk over the loaded scenes that skips objects about to be destroyed, and
 * one test for whether a component is shown. A press by handler first finishes that walk, then
 * runs the listeners, which may themselves change the scene. Overlaps are settled by a
 * process-wide counter that numbers widgets as they are constructed.
 */
#include "engine/ui/UI.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace ct {

namespace {

// Process-wide so that widgets of every scene (and the persistent one) share one order.
std::atomic<uint64_t> gNextDrawOrder{1};

bool Shown(const Component& c) { return c.IsAlive() && c.IsActiveAndEnabled(); }

// Says why a control is not pressable, naming the hidden ancestor when there is one.
std::string WhyNotShown(const Component& c) {
  const GameObject& obj = c.GetGameObject();
  if (obj.IsDestroyPending()) return "is being destroyed";
  // The loop runs to the root and keeps overwriting, so it ends with the outermost inactive
  // object. With a button under hidden B under hidden A it names A, since activating B alone would
  // not show the button.
  const GameObject* hidden = nullptr;
  for (const GameObject* g = &obj; g; g = g->transform.Parent())
    if (!g->ActiveSelf()) hidden = g;
  if (hidden == &obj) return "is inactive";
  if (hidden) return fmt::format("is inactive (under hidden '{}')", hidden->name);
  if (!c.IsEnabled()) return fmt::format("has its {} disabled", c.TypeName());
  if (!obj.GetScene().IsLive()) return fmt::format("is in scene '{}', which is not live", obj.GetScene().Name());
  return "is not shown";
}

template <class Fn>
void ForEachObject(const World& world, Fn&& fn) {
  for (Scene* s : world.Loaded())
    if (s)
      for (auto& obj : s->Objects())
        if (!obj->IsDestroyPending()) fn(*obj);
}

std::string Describe(std::string_view handler, std::string_view arg) {
  return arg.empty() ? std::string(handler) : fmt::format("{} {}", handler, arg);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layout

Rect LayoutOnScreen(const Rect& r, Vec2 screen) {
  // The smaller ratio makes the whole canvas fit, so spare room is left along one axis at most. On
  // a 1280x960 screen the ratios are 1 and 1.33, the scale is 1 and spareY is 240: Middle moves
  // down by 120, Bottom by 240, and Stretch grows by 240.
  const float scale = std::min(screen.x / kCanvasWidth, screen.y / kCanvasHeight);
  const float spareX = screen.x - kCanvasWidth * scale;
  const float spareY = screen.y - kCanvasHeight * scale;
  Rect out = r;
  out.x = r.x * scale;
  out.y = r.y * scale;
  out.width = r.width * scale;
  out.height = r.height * scale;
  switch (r.horizontal) {
    case HorizontalAnchor::Left: break;
    case HorizontalAnchor::Center: out.x += spareX * 0.5f; break;
    case HorizontalAnchor::Right: out.x += spareX; break;
    case HorizontalAnchor::Stretch: out.width += spareX; break;
  }
  switch (r.vertical) {
    case VerticalAnchor::Top: break;
    case VerticalAnchor::Middle: out.y += spareY * 0.5f; break;
    case VerticalAnchor::Bottom: out.y += spareY; break;
    case VerticalAnchor::Stretch: out.height += spareY; break;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Widgets

Widget::Widget() : drawOrder_(gNextDrawOrder.fetch_add(1, std::memory_order_relaxed)) {}

// Sorting the ends first lets a reversed range such as 10..0 clamp correctly.
float Slider::Constrain(float v) const {
  const float lo = std::min(minValue, maxValue);
  const float hi = std::max(minValue, maxValue);
  v = Clamp(v, lo, hi);
  // Rounding can step outside a fractional range, so the result is clamped again to the whole
  // numbers within it. In 0.5..4.5 the value 4.5 rounds to 5 and comes back to 4.
  if (wholeNumbers) v = Clamp(std::round(v), std::ceil(lo), std::floor(hi));
  return v;
}

void Slider::SetValue(float value) {
  if (std::isnan(value)) return;
  // Compares with the constrained value, not the stored one. If 8 is stored and maxValue drops to
  // 5, Value() is already 5, so setting 6 gives 5 again and nobody is notified.
  const float before = Value();
  value_ = Constrain(value);
  if (value_ != before) Notify();
}

void Slider::SetValueWithoutNotify(float value) {
  if (std::isnan(value)) return;
  value_ = Constrain(value);
}

// Also works for a reversed range: from 10 to 0 the value 7.5 gives -2.5 / -10 = 0.25. An empty
// range returns 0 to avoid dividing by zero.
float Slider::NormalizedValue() const {
  const float span = maxValue - minValue;
  return span == 0 ? 0.f : Clamp01((Value() - minValue) / span);
}

void Slider::Bind(std::string handler, std::function<void(float)> call) {
  onValueChanged.push_back({std::move(handler), std::move(call)});
}

bool Slider::HasHandler(std::string_view handler) const {
  return std::any_of(onValueChanged.begin(), onValueChanged.end(), [&](auto& l) { return l.handler == handler; });
}

void Slider::Notify() {
  // Read once, so that each listener of this round gets the same number even if one of them sets
  // the slider again.
  const float v = Value();
  // A listener may bind more listeners; run the ones present now, each from its own copy.
  const size_t count = onValueChanged.size();
  // The second bound covers a listener that shortens the list. The copy matters because binding
  // another listener can reallocate the vector and destroy the function while it runs.
  for (size_t i = 0; i < count && i < onValueChanged.size(); ++i) {
    auto call = onValueChanged[i].call;
    if (!call) continue;
    GetWorld().Guard(*this, "onValueChanged", [&] { call(v); });
  }
}

void Button::AddListener(std::string handler, std::string arg, std::function<void()> call) {
  onClick.push_back({std::move(handler), std::move(arg), std::move(call)});
}

bool Button::HasListener(std::string_view handler, std::string_view arg) const {
  return std::any_of(onClick.begin(), onClick.end(),
                     [&](auto& l) { return l.handler == handler && (arg.empty() || l.arg == arg); });
}

void Button::Invoke() {
  // Same scheme as Slider::Notify: a listener may call RemoveAllListeners() on its own button, and
  // the loop then ends at the size check.
  const size_t count = onClick.size();
  for (size_t i = 0; i < count && i < onClick.size(); ++i) {
    auto call = onClick[i].call;
    if (!call) continue;
    GetWorld().Guard(*this, "onClick", [&] { call(); });
  }
}

// ---------------------------------------------------------------------------------------
// Finding and pressing

bool Press(Button& button) {
  // True means that the click was accepted, even if the button has no listeners or one of them
  // throws.
  if (!Shown(button) || !button.interactable) return false;
  button.Invoke();
  return true;
}

namespace {

// Shared search for PressByHandler / SlideByHandler. `matches` says whether a control is
// bound to the handler; `candidate` lists what is pressable for the error message.
template <class T, class Matches, class Label>
PressResult FindControl(World& world, const char* kind, std::string_view handler, std::string_view arg,
                        Matches&& matches, Label&& label, T*& found) {
  found = nullptr;
  T* blocked = nullptr;
  std::string blockedWhy;
  std::vector<std::string> sameHandler, others;
  // The walk has no early exit; the first pressable match is kept and later ones are ignored.
  // Along the way it records the first blocked match and the labels of other pressable controls,
  // which are used only if nothing is found.
  ForEachObject(world, [&](GameObject& obj) {
    for (T* c : obj.template GetComponents<T>()) {
      const bool pressable = Shown(*c) && c->interactable;
      if (matches(*c)) {
        if (pressable) {
          if (!found) found = c;
        } else if (!blocked) {
          blocked = c;
          blockedWhy = Shown(*c) ? "is not interactable" : WhyNotShown(*c);
        }
      } else if (pressable) {
        label(*c, sameHandler, others);
      }
    }
  });
  PressResult result;
  if (found) {
    result.ok = true;
    result.objectName = found->GetGameObject().name;
    return result;
  }
  result.error = fmt::format("no active, interactable {} is bound to {}", kind, Describe(handler, arg));
  if (blocked) result.error += fmt::format("; '{}' is bound to it but {}", blocked->GetGameObject().name, blockedWhy);
  constexpr size_t kMaxListed = 8;
  auto list = [&](const char* intro, std::vector<std::string>& names) {
    // std::unique drops only neighbouring duplicates, so the names are sorted first. Cutting comes
    // last, which leaves up to eight different names.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > kMaxListed) names.resize(kMaxListed);
    result.error += fmt::format("; {}: {}", intro, fmt::join(names, ", "));
  };
  if (!sameHandler.empty())
    list("pressable with that handler", sameHandler);
  else if (!others.empty())
    list("pressable now", others);
  else
    result.error += fmt::format("; no {} is pressable now", kind);
  return result;
}

}  // namespace

PressResult PressByHandler(World& world, std::string_view handler, std::string_view arg) {
  Button* button = nullptr;
  PressResult result = FindControl<Button>(
      world, "button", handler, arg, [&](const Button& b) { return b.HasListener(handler, arg); },
      [&](const Button& b, std::vector<std::string>& same, std::vector<std::string>& others) {
        // A button can carry several listeners, so each one is sorted on its own: the same handler
        // with another argument is the more useful hint and is listed in preference to the rest.
        for (auto& l : b.onClick) (l.handler == handler ? same : others).push_back(Describe(l.handler, l.arg));
      },
      button);
  // Runs after the search, so listeners that create or destroy objects cannot disturb the walk.
  // FindControl has already made the checks that Press would make.
  if (button) button->Invoke();
  return result;
}

PressResult SlideByHandler(World& world, std::string_view handler, float value) {
  // SetValue ignores NaN silently, so without this check the caller would be told that the slide
  // worked.
  if (std::isnan(value)) return {false, fmt::format("slider value for {} is not a number", handler), {}};
  Slider* slider = nullptr;
  PressResult result = FindControl<Slider>(
      world, "slider", handler, {}, [&](const Slider& s) { return s.HasHandler(handler); },
      [&](const Slider& s, std::vector<std::string>&, std::vector<std::string>& others) {
        for (auto& l : s.onValueChanged) others.push_back(l.handler);
      },
      slider);
  // The result is ok even when the slider already holds the value and no listener runs.
  if (slider) slider->SetValue(value);
  return result;
}

Widget* HitTestScreen(World& world, Vec2 point, Vec2 screenSize) {
  Widget* top = nullptr;
  auto consider = [&](Widget& w) {
    // A widget below the current best is dropped before its layout is computed.
    if (!Shown(w) || (top && top->DrawOrder() > w.DrawOrder())) return;
    if (LayoutOnScreen(w.rect, screenSize).Contains(point)) top = &w;
  };
  ForEachObject(world, [&](GameObject& obj) {
    for (Widget* w : obj.GetComponents<Widget>())
      if (dynamic_cast<Button*>(w) || dynamic_cast<Slider*>(w)) consider(*w);
  });
  return top;
}

Widget* HitTest(World& world, Vec2 canvasPoint) {
  // At exactly the canvas size the scale is 1 and nothing is spare, so rectangles stay as they are
  // whatever their anchors.
  return HitTestScreen(world, canvasPoint, {kCanvasWidth, kCanvasHeight});
}

// ---------------------------------------------------------------------------------------
// Dumps

UiSnapshot CollectUi(const World& world) {
  UiSnapshot snap;
  ForEachObject(world, [&](GameObject& obj) {
    // Goes by the object, not the widget: an object whose only Text is disabled still appears in
    // `active`, while its text is left out of `texts`.
    const bool objActive = obj.ActiveInHierarchy() && obj.GetScene().IsLive();
    const std::vector<Widget*> widgets = obj.GetComponents<Widget>();
    if (objActive && (!widgets.empty() || obj.GetComponent<Panel>())) snap.active.push_back(obj.name);
    for (Widget* w : widgets) {
      if (auto* t = dynamic_cast<Text*>(w); t && Shown(*t)) snap.texts.push_back({obj.name, t->text});
      if (auto* s = dynamic_cast<Slider*>(w)) snap.sliders.push_back({obj.name, s->Value(), Shown(*s)});
    }
  });
  return snap;
}

}  // namespace ct
