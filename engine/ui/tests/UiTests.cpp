/*
 * Exercises the widgets in a small world with a single empty scene: slider limits and
 * notifications, pressing and sliding by handler name, hit tests, layout and the snapshot. Tests
 * add objects to the active scene, call the public functions and compare the returned result, the
 * recorded listener calls and the world's log. Creation order is part of many expectations,
 * because it decides which control is found first, which one lies on top and how the snapshot is
 * ordered.
 */
#include "engine/ui/UI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ct {
namespace {

class UiTest : public ::testing::Test {
 protected:
  // The scene has to be open before a test calls Make, which creates its objects in the active
  // scene.
  UiTest() {
    world.RegisterScene("Menu", [](Scene&) {});
    world.OpenScene("Menu");
  }
  GameObject* Make(const std::string& name, GameObject* parent = nullptr) {
    return world.ActiveScene()->CreateObject(name, parent);
  }
  bool LogHas(std::string_view part) {
    for (auto& e : world.GetLog().Entries())
      if (e.text.find(part) != std::string::npos) return true;
    return false;
  }
  World world;
};

// Stands in for a screen controller that buttons call into.
class Menu : public Component {
 public:
  std::vector<std::string> calls;
  CT_COMPONENT(Menu)
};

TEST_F(UiTest, SliderNotifiesOnlyOnChange) {
  auto* s = Make("musicSlider")->AddComponent<Slider>();
  std::vector<float> got;
  s->Bind("OnMusicSlider", [&](float v) { got.push_back(v); });

  s->SetValue(0.5f);
  s->SetValue(0.5f);  // same value: nothing
  s->SetValue(7.f);   // clamps to 1
  s->SetValue(2.f);   // clamps to 1 again: nothing
  // Moves the slider from 1 to 0.25 without a call, so `got` below holds only 0.5 and 1.
  s->SetValueWithoutNotify(0.25f);
  EXPECT_EQ(s->Value(), 0.25f);
  s->SetValue(0.25f);  // what it already holds
  s->SetValue(std::nanf(""));
  EXPECT_EQ(got, (std::vector<float>{0.5f, 1.f}));
  EXPECT_EQ(s->Value(), 0.25f);
}

TEST_F(UiTest, SliderClampsAndRounds) {
  struct Case {
    float min, max;
    bool whole;
    float in, expected;
  };
  // With whole numbers 3.5 rounds away from zero to 4, and -0.6 goes to -1. In 0.5..4.5 only 1 to
  // 4 are allowed, and 10..0 is a reversed range.
  const Case cases[] = {
      {0, 1, false, 0.3f, 0.3f},   {0, 1, false, -2, 0},       {0, 1, false, 3, 1},
      {0, 10, true, 3.4f, 3},      {0, 10, true, 3.5f, 4},     {0, 10, true, 12.7f, 10},
      {1, 5, true, -3, 1},         {0.5f, 4.5f, true, 0.6f, 1}, {0.5f, 4.5f, true, 4.4f, 4},
      {10, 0, false, 5, 5},        {-1, 1, true, -0.6f, -1},
  };
  for (const Case& c : cases) {
    auto* s = Make("slider")->AddComponent<Slider>();
    s->minValue = c.min;
    s->maxValue = c.max;
    s->wholeNumbers = c.whole;
    // Comes after the range is set, because SetValue stores the value already limited: with the
    // default 0..1, an input of 3.4 would be stored as 1.
    s->SetValue(c.in);
    EXPECT_FLOAT_EQ(s->Value(), c.expected) << "range " << c.min << ".." << c.max << " whole " << c.whole << " in " << c.in;
  }
  // Narrowing the range later narrows what Value() reports.
  auto* s = Make("slider")->AddComponent<Slider>();
  s->maxValue = 10;
  s->SetValue(8);
  s->maxValue = 5;
  EXPECT_EQ(s->Value(), 5);
}

TEST_F(UiTest, PressByHandlerReachesOnlyTheActiveInteractableButton) {
  auto* menu = Make("MainMenu")->AddComponent<Menu>();
  auto bind = [&](Button* b, const char* handler, const char* arg) {
    // Records the name of the button instead of the argument, since two buttons share "1" and the
    // test must tell them apart.
    b->AddListener(handler, arg, menu, [name = b->GetGameObject().name](Menu& m) { m.calls.push_back(name); });
  };
  GameObject* mapPanel = Make("mapPanel");
  mapPanel->AddComponent<Panel>();
  // Created before greyMap1 on purpose: both are bound to "1" and blocked, and the error describes
  // the first blocked one met in creation order.
  auto* hidden = Make("hiddenMap1", mapPanel)->AddComponent<Button>();
  auto* grey = Make("greyMap1")->AddComponent<Button>();
  auto* map2 = Make("map2")->AddComponent<Button>();
  bind(hidden, "OnMapSelect", "1");
  bind(grey, "OnMapSelect", "1");
  bind(map2, "OnMapSelect", "2");
  grey->interactable = false;
  mapPanel->SetActive(false);

  PressResult r = PressByHandler(world, "OnMapSelect", "1");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("OnMapSelect 1"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("'hiddenMap1' is bound to it but is inactive (under hidden 'mapPanel')"), std::string::npos)
      << r.error;
  EXPECT_NE(r.error.find("pressable with that handler: OnMapSelect 2"), std::string::npos) << r.error;
  EXPECT_TRUE(menu->calls.empty());

  // No button is bound to OnQuit, so map2 is now listed as merely pressable and not under "that
  // handler".
  PressResult none = PressByHandler(world, "OnQuit");
  EXPECT_FALSE(none);
  EXPECT_NE(none.error.find("pressable now: OnMapSelect 2"), std::string::npos) << none.error;

  mapPanel->SetActive(true);
  grey->interactable = true;
  grey->SetEnabled(false);
  // The hidden one is shown now and comes first; the disabled one is skipped.
  EXPECT_TRUE(PressByHandler(world, "OnMapSelect", "1"));
  // Without an argument map2 matches too, but hiddenMap1 comes earlier and is pressed a second
  // time.
  EXPECT_TRUE(PressByHandler(world, "OnMapSelect"));  // any argument: the first pressable
  EXPECT_EQ(menu->calls, (std::vector<std::string>{"hiddenMap1", "hiddenMap1"}));

  mapPanel->SetActive(false);
  r = PressByHandler(world, "OnMapSelect", "1");
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("inactive"), std::string::npos) << r.error;
  grey->SetEnabled(true);
  EXPECT_EQ(PressByHandler(world, "OnMapSelect", "1").objectName, "greyMap1");
}

TEST_F(UiTest, ListenersSkipDestroyedTargetsAndFailuresAreLogged) {
  GameObject* target = Make("SettingsMenu");
  auto* menu = target->AddComponent<Menu>();
  auto* b = Make("closeButton")->AddComponent<Button>();
  auto* s = Make("soundSlider")->AddComponent<Slider>();
  int after = 0;
  // The throwing listener is bound first, so the two after it prove that the round goes on.
  b->AddListener("OnClose", "", [] { throw std::runtime_error("panel missing"); });
  b->AddListener("OnClose", "", menu, [](Menu& m) { m.calls.push_back("close"); });
  b->AddListener("OnClose", "", [&] { ++after; });
  s->Bind("OnSoundSlider", menu, [](Menu& m, float) { m.calls.push_back("sound"); });

  EXPECT_TRUE(PressByHandler(world, "OnClose"));
  EXPECT_TRUE(LogHas("Button on 'closeButton' failed in onClick: panel missing"));
  EXPECT_EQ(after, 1);  // a throwing listener does not stop the rest
  EXPECT_EQ(menu->calls, std::vector<std::string>{"close"});

  target->Destroy();
  // The step lets the pending destruction take effect, after which the Ref held by the listeners
  // yields nothing and their calls are skipped.
  world.Step();
  const size_t logLines = world.GetLog().Entries().size();
  EXPECT_TRUE(PressByHandler(world, "OnClose"));
  // Succeeds although its only listener is skipped, because the slider itself is alive and takes
  // the value.
  EXPECT_TRUE(SlideByHandler(world, "OnSoundSlider", 0.7f));
  EXPECT_EQ(after, 2);
  EXPECT_EQ(s->Value(), 0.7f);
  // Only the deliberate throw was logged; the destroyed target was skipped quietly.
  ASSERT_EQ(world.GetLog().Entries().size(), logLines + 1);
  EXPECT_NE(world.GetLog().Entries().back().text.find("panel missing"), std::string::npos);
}

TEST_F(UiTest, SlideByHandlerNeedsAnActiveInteractableSlider) {
  auto* s = Make("musicSlider")->AddComponent<Slider>();
  // Starts outside the slider's 0..1 range, so the final check cannot pass without a call.
  float heard = -1;
  s->Bind("OnMusicSlider", [&](float v) { heard = v; });
  s->interactable = false;
  PressResult r = SlideByHandler(world, "OnMusicSlider", 0.4f);
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("'musicSlider' is bound to it but is not interactable"), std::string::npos) << r.error;
  s->interactable = true;
  EXPECT_FALSE(SlideByHandler(world, "OnMusicSlider", std::nanf("")));
  EXPECT_TRUE(SlideByHandler(world, "OnMusicSlider", 0.4f));
  EXPECT_EQ(heard, 0.4f);
}

TEST_F(UiTest, HitTestFindsTheTopmostShownControl) {
  auto* under = Make("under")->AddComponent<Button>();
  under->rect = {100, 100, 200, 100};
  auto* over = Make("over")->AddComponent<Slider>();
  // The button covers x 100..300 and y 100..200, the slider x 150..350 and y 120..160. The point
  // (160, 130) lies in both, and the slider wins because it was created later.
  over->rect = {150, 120, 200, 40};
  auto* label = Make("label")->AddComponent<Text>();  // texts do not catch touches
  // Covers the whole canvas and is created last, so it would win every hit if texts counted.
  label->rect = {0, 0, 1280, 720};

  EXPECT_EQ(HitTest(world, {160, 130}), over);
  EXPECT_EQ(HitTest(world, {110, 110}), under);
  EXPECT_EQ(HitTest(world, {300, 200}), nullptr);  // bottom-right edge is outside
  EXPECT_EQ(HitTest(world, {50, 50}), nullptr);
  over->GetGameObject().SetActive(false);
  EXPECT_EQ(HitTest(world, {160, 130}), under);

  // On a wider screen a right-anchored control keeps its distance to the right edge.
  under->rect = {1180, 0, 100, 50, HorizontalAnchor::Right, VerticalAnchor::Top};
  // The scale is 1.5 with 640 pixels spare, so the left edge lands at 1180 * 1.5 + 640 = 2410 and
  // the button reaches 2560.
  EXPECT_EQ(HitTestScreen(world, {2550, 10}, {2560, 1080}), under);
  // Without the shift to the right the button would cover 1770..1920, and this point would hit it.
  EXPECT_EQ(HitTestScreen(world, {1780, 10}, {2560, 1080}), nullptr);
}

TEST(UiLayout, AnchorsShareTheSpareSpace) {
  // 2560x1080 fits the canvas at scale 1.5 with 640 px spare width.
  const Vec2 screen{2560, 1080};
  struct Case {
    HorizontalAnchor h;
    float x, width;
  };
  // Scaling turns x 10 into 15 and width 20 into 30. Center then adds half of the 640 to x, Right
  // adds all of it, and Stretch adds it to the width: 30 + 640 = 670.
  const Case cases[] = {{HorizontalAnchor::Left, 15, 30},
                        {HorizontalAnchor::Center, 335, 30},
                        {HorizontalAnchor::Right, 655, 30},
                        {HorizontalAnchor::Stretch, 15, 670}};
  for (const Case& c : cases) {
    Rect r = LayoutOnScreen({10, 20, 20, 10, c.h, VerticalAnchor::Top}, screen);
    EXPECT_FLOAT_EQ(r.x, c.x) << static_cast<int>(c.h);
    EXPECT_FLOAT_EQ(r.width, c.width) << static_cast<int>(c.h);
    // The height fits exactly at 1.5, so there is no vertical spare and 20 simply becomes 30.
    EXPECT_FLOAT_EQ(r.y, 30);
    EXPECT_FLOAT_EQ(r.height, 15);
  }
}

TEST_F(UiTest, CollectUiListsShownWidgetsAndPanels) {
  GameObject* settings = Make("settingsPanel");
  settings->AddComponent<Panel>();
  Make("musicSlider", settings)->AddComponent<Slider>()->SetValueWithoutNotify(0.3f);
  GameObject* hud = Make("hudPanel");
  hud->AddComponent<Panel>();
  Make("scoreText", hud)->AddComponent<Text>()->text = "Score: 10";
  Make("hiddenText", hud)->AddComponent<Text>()->text = "x";
  hud->transform.Find("hiddenText")->SetActive(false);
  // Has neither a widget nor a Panel, so it must not appear in the snapshot although it is active.
  Make("plainObject");
  // Hides the slider through its parent. It drops out of `active` but stays in `sliders`, marked
  // as not shown and with its value kept.
  settings->SetActive(false);

  UiSnapshot snap = CollectUi(world);
  EXPECT_EQ(snap.active, (std::vector<std::string>{"hudPanel", "scoreText"}));
  ASSERT_EQ(snap.texts.size(), 1u);
  EXPECT_EQ(snap.texts[0].name, "scoreText");
  EXPECT_EQ(snap.texts[0].text, "Score: 10");
  ASSERT_EQ(snap.sliders.size(), 1u);
  EXPECT_EQ(snap.sliders[0].name, "musicSlider");
  EXPECT_FLOAT_EQ(snap.sliders[0].value, 0.3f);
  EXPECT_FALSE(snap.sliders[0].active);
}

}  // namespace
}  // namespace ct
