// Small helpers the scene builders use to lay out widgets on the 1280x720 canvas.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/ui/UI.h"
#include "game/shell/SaveNotice.h"

namespace ct::content {

inline GameObject* MakePanel(Scene& scene, const std::string& name, GameObject* parent = nullptr,
                             Rect rect = {0, 0, 1280, 720}, Color color = {0.08f, 0.1f, 0.12f, 0.92f}) {
  GameObject* g = scene.CreateObject(name, parent);
  g->AddComponent<Panel>();
  auto* bg = g->AddComponent<Image>();
  bg->rect = rect;
  bg->color = color;
  return g;
}

inline Text* MakeText(Scene& scene, const std::string& name, GameObject* parent, Rect rect, const std::string& text,
                      float size = 28, TextAlignment align = TextAlignment::MiddleCenter) {
  auto* t = scene.CreateObject(name, parent)->AddComponent<Text>();
  t->rect = rect;
  t->text = text;
  t->fontSize = size;
  t->alignment = align;
  return t;
}

// A button with a label child; the caller binds its handler.
inline Button* MakeButton(Scene& scene, const std::string& name, GameObject* parent, Rect rect,
                          const std::string& label, const std::string& picture = "button") {
  GameObject* g = scene.CreateObject(name, parent);
  auto* img = g->AddComponent<Image>();
  img->rect = rect;
  img->sprite = picture;
  img->color = {0.2f, 0.3f, 0.38f, 1};
  auto* b = g->AddComponent<Button>();
  b->rect = rect;
  b->picture = picture;
  b->targetGraphic = img;
  if (!label.empty()) MakeText(scene, name + "Label", g, rect, label, 26);
  return b;
}

inline Slider* MakeSlider(Scene& scene, const std::string& name, GameObject* parent, Rect rect, float min, float max,
                          float value, bool whole = false) {
  auto* s = scene.CreateObject(name, parent)->AddComponent<Slider>();
  s->rect = rect;
  s->minValue = min;
  s->maxValue = max;
  s->wholeNumbers = whole;
  s->SetValueWithoutNotify(value);
  return s;
}

// Shows a slider's value beside it: whole numbers as they are, a 0..1 range as a percentage,
// any other range with one decimal. The text changes only when the value does.
class SliderValueText : public Component {
 public:
  CT_COMPONENT(SliderValueText)
  Ref<Slider> slider;
  Ref<Text> label;

  void OnFrame() override {
    Slider* s = slider.Get();
    Text* t = label.Get();
    if (!s || !t || s->Value() == shown_) return;
    shown_ = s->Value();
    if (s->wholeNumbers)
      t->text = fmt::format("{}", static_cast<int>(shown_));
    else if (s->minValue == 0 && s->maxValue == 1)
      t->text = fmt::format("{}%", static_cast<int>(std::lround(shown_ * 100)));
    else
      t->text = fmt::format("{:.1f}", shown_);
  }

 private:
  float shown_ = std::numeric_limits<float>::quiet_NaN();
};

// Puts a value label for `slider` at `rect` of `parent`.
inline Slider* WithValue(Scene& scene, Slider* slider, GameObject* parent, Rect rect) {
  Text* value = MakeText(scene, slider->GetGameObject().name + "Value", parent, rect, "", 26, TextAlignment::MiddleLeft);
  parent->AddComponentWith<SliderValueText>([&](SliderValueText& v) {
    v.slider = slider;
    v.label = value;
  });
  return slider;
}

// The screen's line for a write the store refused, along the bottom edge, clear of the ads.
inline void AddSaveNotice(Scene& scene, GameObject* root) {
  Text* line = MakeText(scene, "saveNoticeText", root, {240, 684, 800, 32}, "", 22);
  line->color = {1, 0.45f, 0.4f, 1};
  line->GetGameObject().SetActive(false);
  root->AddComponentWith<game::SaveNotice>([&](game::SaveNotice& n) { n.text = line; });
}

inline Image* MakeImage(Scene& scene, const std::string& name, GameObject* parent, Rect rect, const std::string& sprite,
                        Color color = Color::White()) {
  auto* i = scene.CreateObject(name, parent)->AddComponent<Image>();
  i->rect = rect;
  i->sprite = sprite;
  i->color = color;
  return i;
}

// The game's sound clips, made by the project itself (the window's sound back end
// synthesises them by name).
inline ClipRef ClickClip() { return MakeClip("click", 0.08f); }
inline ClipRef FireShotClip() { return MakeClip("fireShot", 0.35f); }
inline ClipRef MenuMusicClip() { return MakeClip("menuMusic", 32.0f); }

}  // namespace ct::content
