// Banners and rectangles never cover a control: on every menu and mission screen, with its
// ads up, no shown button or slider lies under a shown ad view.
#include <sstream>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/ui/UI.h"
#include "game/ads/AdsManager.h"
#include "kit/Kit.h"
#include "services/Services.h"
#include "tests/support/TestSession.h"

using namespace ct;
using namespace ct::testing;

namespace {

// The canvas rectangle of an AdMob view (a dp is a pixel of the 1280 x 720 canvas).
Rect Place(const services::AdsOnScreen::View& v) {
  float w = v.width < 0 ? 1280 : static_cast<float>(v.width), h = static_cast<float>(v.height);
  float x = 0, y = 0;
  switch (static_cast<services::admob::AdPosition>(v.position)) {
    case services::admob::AdPosition::Top: x = (1280 - w) / 2; break;
    case services::admob::AdPosition::Bottom: x = (1280 - w) / 2, y = 720 - h; break;
    case services::admob::AdPosition::TopLeft: break;
    case services::admob::AdPosition::TopRight: x = 1280 - w; break;
    case services::admob::AdPosition::BottomLeft: y = 720 - h; break;
    case services::admob::AdPosition::BottomRight: x = 1280 - w, y = 720 - h; break;
    case services::admob::AdPosition::Center: x = (1280 - w) / 2, y = (720 - h) / 2; break;
  }
  Rect r;
  r.x = x, r.y = y, r.width = w, r.height = h;
  return r;
}

bool Overlap(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The canvas rectangle of a banner view as the dump describes it.
Rect Place(const nlohmann::json& banner) {
  static const std::pair<const char*, services::admob::AdPosition> kNames[] = {
      {"Top", services::admob::AdPosition::Top},           {"Bottom", services::admob::AdPosition::Bottom},
      {"TopLeft", services::admob::AdPosition::TopLeft},   {"TopRight", services::admob::AdPosition::TopRight},
      {"BottomLeft", services::admob::AdPosition::BottomLeft}, {"BottomRight", services::admob::AdPosition::BottomRight},
      {"Center", services::admob::AdPosition::Center}};
  services::AdsOnScreen::View v;
  for (auto& [name, pos] : kNames)
    if (banner["position"] == name) v.position = static_cast<int>(pos);
  v.width = banner["width"].get<double>();
  v.height = banner["height"].get<double>();
  return Place(v);
}

// Every shown control of the active scene (buttons and sliders a player can use) is clear of
// `places`; with `texts`, every shown text too. Returns how many widgets were checked.
int ExpectClear(World& w, const std::vector<Rect>& places, bool texts) {
  int checked = 0;
  auto check = [&](const Widget& c) {
    ++checked;
    for (const Rect& ad : places) {
      EXPECT_FALSE(Overlap(c.rect, ad)) << c.GetGameObject().name << " lies under an ad at " << ad.x << "," << ad.y
                                        << " " << ad.width << "x" << ad.height;
    }
  };
  // Creation order is draw order: what an opaque full-screen panel covers is not seen.
  const auto& objects = w.ActiveScene()->Objects();
  size_t top = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    GameObject& g = *objects[i];
    Image* bg = g.GetComponent<Image>();
    if (g.ActiveInHierarchy() && g.GetComponent<Panel>() && bg && bg->color.a >= 1 && bg->rect.width >= 1280 &&
        bg->rect.height >= 720)
      top = i;
  }
  for (size_t i = top; i < objects.size(); ++i) {
    GameObject* obj = objects[i].get();
    if (!obj->ActiveInHierarchy()) continue;
    for (Button* b : obj->GetComponents<Button>())
      if (b->interactable) check(*b);
    for (Slider* sl : obj->GetComponents<Slider>())
      if (sl->interactable) check(*sl);
    if (texts)
      for (Text* t : obj->GetComponents<Text>())
        if (!t->text.empty()) check(*t);
  }
  return checked;
}

// The AdMob views on screen now.
std::vector<Rect> ShownPlaces(World& w) {
  const services::AdsOnScreen& ads = services::OutsideServices::Of(w).OnScreen();
  std::vector<Rect> places;
  for (size_t i = 0; i < ads.viewCount; ++i)
    if (ads.views[i].place == services::AdsOnScreen::Place::AdMobPosition) places.push_back(Place(ads.views[i]));
  return places;
}

int ExpectNoControlUnderAnAd(World& w) { return ExpectClear(w, ShownPlaces(w), false); }

// Where the ad manager's banner and medium rectangle stand, shown or not: a mission shows and
// hides them as its panels come and go, so its controls keep out of both places always.
std::vector<Rect> BannerAndRectanglePlaces(TestSession& s) {
  std::vector<Rect> places;
  game::AdsManager* ads = game::AdsManager::Instance();
  if (!ads) return places;
  const nlohmann::json dump = s.Dump();
  for (const auto& view : {ads->bannerView, ads->BannerMedium})
    for (const nlohmann::json& b : dump["ads"]["admob"]["banners"])
      if (view && b["object"] == view->Describe()) places.push_back(Place(b));
  return places;
}

void RunLines(app::Session& s, const std::string& text) {
  app::ScriptError error;
  auto lines = app::ParseScript(text, "screens.txt", &error);
  ASSERT_TRUE(lines) << error.message;
  std::ostringstream out;
  ASSERT_TRUE(app::RunScript(s, *lines, "screens.txt", out, &error)) << error.message;
}

}  // namespace

TEST(AdPlaces, NoShownControlOfTheMenuLiesUnderAShownAd) {
  const std::vector<std::vector<std::pair<std::string, std::string>>> screens = {
      {},
      {{"OnMissionsButton", ""}},
      {{"OnMissionsButton", ""}, {"OnMapSelect", "0"}},
      {{"OnMissionsButton", ""}, {"OnMapSelect", "1"}},
      {{"OnWeaponsButton", ""}},
      {{"OnSettingButton", ""}},
      {{"OnExitButton", ""}},
      {{"OnExitButton", ""}, {"OnNoButton", ""}},
  };
  for (const auto& presses : screens) {
    std::string what;
    for (auto& [h, a] : presses) what += h + (a.empty() ? "" : " " + a) + "; ";
    SCOPED_TRACE(what.empty() ? "main panel" : what);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    for (auto& [h, a] : presses) {
      s.Press(h, a);
      s->Frames(3);
    }
    EXPECT_GT(ExpectNoControlUnderAnAd(w), 0);
  }
}

// Each screen of the missions and the arena, reached as a player does, with the ads its
// screens ask for: the HUD (before and after a pause), pause, the offers, rate-us, win and
// game over.
TEST(AdPlaces, NoShownControlOfAMissionScreenLiesUnderAShownAd) {
  const std::string toAztec =
      "run 3.5\npress OnMissionsButton\npress OnMapSelect 1\npress Load_level_aztec 1\npress OnStartMission\nrun 1.5\n";
  const std::string toItaly =
      "run 3.5\npress OnMissionsButton\npress OnMapSelect 0\npress LOad_level 1\npress OnStartMission\nrun 1.5\n";
  const std::string tutorial = "press OnNextButton\npress OnNextButton\npress OnNextButton\npress OnStartButton\n";
  auto kill = [](World& w) {
    for (kit::PlayerHealth* p : w.FindAll<kit::PlayerHealth>()) p->hitPoints = 0;
  };
  struct Step {
    std::string lines;
    const char* screen;  // checked after the lines
    std::function<void(World&)> act = {};
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"Aztec",
       {{toAztec, "tutorial"},
        {tutorial, "objective"},
        {"press OnOkayButton\nrun 1\n", "HUD"},
        {"press OnPauseButton\nrun 0.5\n", "pause"},
        {"press OnResumeButton\nrun 0.5\n", "HUD after pause"},
        {"run 160\n", "time out: the health offer"}}},
      {"Italy",
       {{toItaly + tutorial + "run 0.5\n", "HUD"},
        {"press OnPauseButton\nrun 0.5\n", "pause"},
        {"press OnResumeButton\nrun 0.5\n", "HUD after pause"},
        {"teleport -24 0 -7\nface -26 1 -7\nframes 2\npress OnOkayButton\nhold Use 0.5\nteleport -48 0 -59\nrun 0.5\n",
         "rate us"},
        {"press OnLaterButton\nrun 35\n", "win"}}},
      {"Italy lost",
       {{toItaly + tutorial + "run 0.5\n", "HUD"}, {"run 35\n", "game over", kill}}},
      {"Survival",
       {{"run 3.5\npress OnSurvivalButton\nrun 2\n", "HUD"},
        {"press OnPauseButton\nrun 0.5\n", "pause"},
        {"press OnResumeButton\npress OnRefillHealthButton\nrun 0.5\n", "health offer"},
        {"press OnCancelGrenadeVideo\npress OnGrenadeVideoButton\nrun 0.5\n", "grenade offer"},
        {"press OnCancelGrenadeVideo\nrun 35\n", "game over", kill}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession s(dir.Path());
    ASSERT_TRUE(s->Boot());
    for (const Step& step : c.steps) {
      SCOPED_TRACE(std::string(c.what) + ": " + step.screen);
      if (step.act) step.act(s.GetWorld());
      RunLines(*s, step.lines);
      std::vector<Rect> places = BannerAndRectanglePlaces(s);
      ASSERT_EQ(places.size(), 2u);
      EXPECT_GT(ExpectClear(s.GetWorld(), places, false), 0);
      // What is written on the screen is not covered by an ad on show either.
      ExpectClear(s.GetWorld(), ShownPlaces(s.GetWorld()), true);
    }
  }
}
