// Banners and rectangles never cover a control: on every menu screen, with its ads up, no
// shown button lies under a shown ad view.
#include <gtest/gtest.h>

#include "engine/ui/UI.h"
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
    const services::AdsOnScreen& ads = services::OutsideServices::Of(w).OnScreen();
    std::vector<Rect> places;
    for (size_t i = 0; i < ads.viewCount; ++i)
      if (ads.views[i].place == services::AdsOnScreen::Place::AdMobPosition) places.push_back(Place(ads.views[i]));
    for (auto& obj : w.ActiveScene()->Objects())
      for (Button* b : obj->GetComponents<Button>())
        if (b->GetGameObject().ActiveInHierarchy() && b->interactable) {
          for (const Rect& ad : places) {
            EXPECT_FALSE(Overlap(b->rect, ad)) << b->GetGameObject().name << " lies under an ad at " << ad.x << ","
                                               << ad.y << " " << ad.width << "x" << ad.height;
          }
        }
  }
}
