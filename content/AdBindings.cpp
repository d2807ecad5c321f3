// Binds the per-screen ad switchboard to the screens that open in each scene, and builds
// the ad controllers' own scenes.
//
// A screen opens when its panel becomes visible (found by object name), or when a control
// bound to a handler is pressed (found by handler name). Rows whose panel or control is not
// in the scene are reported in the log as warnings and bound as soon as a scene that has
// them is built; the mission win, fail and pause panels are listed here already.
#include <fmt/format.h>

#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/ads/AdControllers.h"
#include "game/ads/AdsManager.h"
#include "game/ads/Switchboard.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"

namespace ct::content {

using namespace ct::game;

namespace {

using Operation = void (ADCalling::*)();

// Runs a switchboard operation each time its panel is shown (once per showing).
class ScreenAdTrigger : public Component {
 public:
  CT_COMPONENT(ScreenAdTrigger)
  Operation operation = nullptr;

  void OnFrame() override {
    if (fired_) return;
    fired_ = true;
    if (ADCalling* c = ADCalling::Instance()) (c->*operation)();
  }
  void OnDisable() override { fired_ = false; }

 private:
  bool fired_ = false;
};

enum class Trigger { PanelShown, Pressed };

struct Binding {
  const char* scene;
  Trigger trigger;
  const char* name;  // panel object name, or the handler of the control
  const char* operationName;
  Operation operation;
};

#define CT_OP(op) #op, &ADCalling::op
const Binding kBindings[] = {
    {kSceneBoot, Trigger::PanelShown, "SplashCanvas", CT_OP(NativeSplash)},

    {kSceneMainMenu, Trigger::PanelShown, "mainMenuPanel", CT_OP(MainPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "mainMenuPanel", CT_OP(NativeMainPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "settingPanel", CT_OP(SettingPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "weaponSelectionPanel", CT_OP(Store)},
    {kSceneMainMenu, Trigger::PanelShown, "missionSelectionPanel", CT_OP(MapPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "LeveL_Selection_Italy", CT_OP(LevelPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "Level_selection_Aztec", CT_OP(LevelPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "loadingPanel", CT_OP(LoadingPanel)},
    {kSceneMainMenu, Trigger::PanelShown, "exitPanel", CT_OP(ExitPanel)},
    // Not on the "No" buttons: they return to the main panel, where the rectangle shows again.
    {kSceneMainMenu, Trigger::Pressed, "On_back_Mission_selection_Button", CT_OP(MenuBack)},
    {kSceneMainMenu, Trigger::Pressed, "On_back_button", CT_OP(MenuBack)},

    // The missions, both maps.
    {kSceneAztec, Trigger::PanelShown, "gamePlayPanel", CT_OP(AdmobBanner)},
    {kSceneAztec, Trigger::PanelShown, "pausePanel", CT_OP(GamePausePanel)},
    {kSceneAztec, Trigger::PanelShown, "gameWinPanel", CT_OP(GameWinPanel)},
    {kSceneAztec, Trigger::PanelShown, "gameOverPanel", CT_OP(GameFailPanel)},
    {kSceneAztec, Trigger::PanelShown, "loadingPanel", CT_OP(LoadingPanel)},
    {kSceneAztec, Trigger::Pressed, "OnResumeButton", CT_OP(Resume)},
    {kSceneAztec, Trigger::Pressed, "OnHomeButton", CT_OP(Home)},
    {kSceneItaly, Trigger::PanelShown, "gamePlayPanel", CT_OP(AdmobBanner)},
    {kSceneItaly, Trigger::PanelShown, "pausePanel", CT_OP(GamePausePanel)},
    {kSceneItaly, Trigger::PanelShown, "gameWinPanel", CT_OP(GameWinPanel)},
    {kSceneItaly, Trigger::PanelShown, "gameOverPanel", CT_OP(GameFailPanel)},
    {kSceneItaly, Trigger::PanelShown, "loadingPanel", CT_OP(LoadingPanel)},
    {kSceneItaly, Trigger::Pressed, "OnResumeButton", CT_OP(Resume)},
    {kSceneItaly, Trigger::Pressed, "OnHomeButton", CT_OP(Home)},

    // The survival arena shows no ads of its own; its HUD takes away the rectangle the menu's
    // loading screen left, which would cover the health bar and the video buttons.
    {kSceneSurvival, Trigger::PanelShown, "gamePlayPanel", CT_OP(MenuBack)},
};
#undef CT_OP

bool BindPressed(Scene& scene, const Binding& b) {
  bool found = false;
  for (auto& obj : scene.Objects())
    for (Button* button : obj->GetComponents<Button>())
      if (button->HasListener(b.name)) {
        Operation op = b.operation;
        button->AddListener(b.operationName, "", [op] {
          if (ADCalling* c = ADCalling::Instance()) (c->*op)();
        });
        found = true;
      }
  return found;
}

bool BindPanel(Scene& scene, const Binding& b) {
  GameObject* panel = scene.FindObject(b.name);
  if (!panel) return false;
  panel->AddComponentWith<ScreenAdTrigger>([&](ScreenAdTrigger& t) { t.operation = b.operation; });
  return true;
}

}  // namespace

void BindScreenAds(Scene& scene) {
  for (const Binding& b : kBindings) {
    if (scene.Name() != b.scene) continue;
    bool bound = b.trigger == Trigger::Pressed ? BindPressed(scene, b) : BindPanel(scene, b);
    if (!bound)
      scene.GetWorld().GetLog().Warning(fmt::format("ad switchboard: scene '{}' has no {} '{}'; {} is not bound",
                                                    scene.Name(),
                                                    b.trigger == Trigger::Pressed ? "control for" : "panel", b.name,
                                                    b.operationName));
  }
}

namespace {

template <class T, class F>
void Bind(Scene& scene, GameObject* parent, const char* name, Rect rect, const char* label, const char* handler,
          T* target, F f) {
  MakeButton(scene, name, parent, rect, label)->AddListener(handler, "", target, f);
}

const std::string& Id(std::string AdsManager::*field) {
  static const std::string kNone;
  AdsManager* a = AdsManager::Instance();
  return a ? a->*field : kNone;
}

// Audience Network banner and rectangle, with their position controls.
void BuildAdViewScene(Scene& scene) {
  GameObject* root = MakePanel(scene, "adViewPanel", nullptr, {0, 0, 1280, 720}, {0.06f, 0.06f, 0.08f, 1});
  MakeText(scene, "adViewTitle", root, {340, 40, 600, 60}, "Audience Network views", 40);
  auto* banner = scene.CreateObject("AdViewScene", root)->AddComponent<AdViewScene>();
  auto* rect = scene.CreateObject("FBRect", root)->AddComponent<FBRect>();
  banner->Pos = AdViewScene::AdPos::BottomLeft;
  rect->Pos = FBRect::AdPos::BottomRight;
  Bind(scene, root, "loadBannerButton", {140, 200, 300, 70}, "Load banner", "LoadBanner", banner,
       [](AdViewScene& c) { c.LoadBanner(Id(&AdsManager::FbBannerID)); });
  Bind(scene, root, "hideBannerButton", {140, 290, 300, 70}, "Hide banner", "HideBanner", banner,
       [](AdViewScene& c) { c.HideBanner(); });
  Bind(scene, root, "bannerPositionButton", {140, 380, 300, 70}, "Move banner", "ChangePosition", banner,
       [](AdViewScene& c) { c.ChangePosition(); });
  Bind(scene, root, "loadRectButton", {840, 200, 300, 70}, "Load rectangle", "LoadRect", rect,
       [](FBRect& c) { c.LoadRect(Id(&AdsManager::FbRectID)); });
  Bind(scene, root, "hideRectButton", {840, 290, 300, 70}, "Hide rectangle", "HideRect", rect,
       [](FBRect& c) { c.HideRect(); });
  Bind(scene, root, "nextSceneButton", {490, 560, 300, 70}, "Next", "NextScene", banner,
       [](AdViewScene& c) { c.NextScene(); });
}

// Audience Network interstitial and the video network's rewarded video.
void BuildRewardedVideoAdScene(Scene& scene) {
  GameObject* root = MakePanel(scene, "rewardedVideoPanel", nullptr, {0, 0, 1280, 720}, {0.06f, 0.06f, 0.08f, 1});
  MakeText(scene, "rewardedVideoTitle", root, {340, 40, 600, 60}, "Interstitial and rewarded video", 40);
  auto* inter = scene.CreateObject("InterstitialAdScene", root)->AddComponent<InterstitialAdScene>();
  inter->statusLabel = MakeText(scene, "statusLabel", root, {240, 480, 800, 40}, "", 26);
  Bind(scene, root, "loadInterstitialButton", {140, 200, 300, 70}, "Load", "LoadInterstitial", inter,
       [](InterstitialAdScene& c) { c.LoadInterstitial(Id(&AdsManager::FbInterstitialID)); });
  Bind(scene, root, "showInterstitialButton", {140, 290, 300, 70}, "Show", "ShowInterstitial", inter,
       [](InterstitialAdScene& c) { c.ShowInterstitial(); });
  MakeButton(scene, "watchVideoButton", root, {840, 200, 300, 70}, "Watch video")
      ->AddListener("ShowNetRewardedVideoAd", "", [] {
        if (VideoAdsManager* v = VideoAdsManager::Instance.Live()) v->ShowNetRewardedVideoAd();
      });
  Bind(scene, root, "nextSceneButton", {490, 560, 300, 70}, "Next", "NextScene", inter,
       [](InterstitialAdScene& c) { c.NextScene(); });
  MakeButton(scene, "homeButton", root, {40, 30, 160, 60}, "Home")->AddListener("OnHomeButton", "", [] {
    if (World* w = World::Current()) w->LoadScene(kSceneMainMenu);
  });
}

}  // namespace

void RegisterAdScenes(World& world) {
  world.RegisterScene("AdViewScene", BuildAdViewScene);
  world.RegisterScene("RewardedVideoAdScene", BuildRewardedVideoAdScene);
}

}  // namespace ct::content
