#include <algorithm>
// The main menu through the real game: panel switching and overlays with their ad calls and
// events, the settings sliders, the external pages, and the loading routine.
#include <set>

#include <gtest/gtest.h>

#include "engine/app/App.h"
#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "game/ads/VideoAdsManager.h"
#include "game/common/Common.h"
#include "game/shell/MainMenuManager.h"
#include "game/shell/SaveManager.h"
#include "game/shell/SoundManager.h"
#include "game/shell/tests/MenuTestKit.h"

using namespace ct;
using namespace ct::game;
using namespace ct::testing;

namespace {

const char* kPanels[] = {"mainMenuPanel",  "weaponSelectionPanel", "missionSelectionPanel",
                         "settingPanel",   "exitPanel",            "loadingPanel"};

std::set<std::string> ShownPanels(World& w) {
  std::set<std::string> out;
  for (const char* p : kPanels)
    if (Shown(w, p)) out.insert(p);
  return out;
}

int Clicks(World& w) {
  int n = 0;
  for (auto& p : Audio::Of(w).Recording()->Plays()) n += p.clipName == "click";
  return n;
}

SaveState Stored(World& w) {
  std::string error;
  auto s = Helper::Deserialize(Prefs(w).GetString(kKeySave), &error);
  EXPECT_TRUE(s) << error;
  return s ? *s : SaveState{};
}

// Whether `wanted` appears in `seen` in order (other entries may stand between).
bool InOrder(const std::vector<std::string>& seen, const std::vector<std::string>& wanted) {
  size_t k = 0;
  for (const auto& x : seen)
    if (k < wanted.size() && x == wanted[k]) ++k;
  return k == wanted.size();
}

std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (auto& x : v) out += (out.empty() ? "" : ", ") + x;
  return "[" + out + "]";
}

TEST(MainMenu, PanelsOverlaysAdsAndEventsFollowEachHandler) {
  struct Case {
    const char* what;
    std::vector<std::string> presses;
    std::set<std::string> shown;
    std::vector<std::string> requests;
    std::vector<std::string> events;
    int mode = -1;  // expected currentMode, -1: not checked
  } cases[] = {
      {"missions", {"OnMissionsButton"}, {"missionSelectionPanel"}, {"ShowAdmobRect", "Mediation"}, {"MissionPanel"}},
      {"weapons", {"OnWeaponsButton"}, {"weaponSelectionPanel"}, {"HideAdmobRect", "Mediation"}, {"WeapomPanel"}},
      {"mission back leads to weapons",
       {"OnMissionsButton", "On_back_Mission_selection_Button"},
       {"weaponSelectionPanel"},
       {"ShowAdmobRect", "Mediation", "HideAdmobRect"},
       {"MissionPanel"}},
      {"terrorist side", {"OnWeaponsButton", "OnTerroristButton"}, {"missionSelectionPanel"},
       {"HideAdmobRect", "Mediation"}, {"WeapomPanel"}, 1},
      {"counter-terrorist after terrorist",
       {"OnWeaponsButton", "OnTerroristButton", "On_back_Mission_selection_Button", "OnCounterTerroristButton"},
       {"missionSelectionPanel"},
       {"HideAdmobRect", "Mediation", "HideAdmobRect"},
       {"WeapomPanel"},
       0},
      {"settings overlay", {"OnSettingButton"}, {"mainMenuPanel", "settingPanel"}, {"Mediation"}, {"SettingPanel"}},
      {"exit overlay", {"OnExitButton"}, {"mainMenuPanel", "exitPanel"}, {"Mediation"}, {}},
      {"no returns to the main panel alone", {"OnExitButton", "OnNoButton"}, {"mainMenuPanel"},
       {"Mediation", "ShowAdmobRect"}, {}},
      {"settings closed", {"OnSettingButton", "OnNoButton"}, {"mainMenuPanel"}, {"Mediation", "ShowAdmobRect"},
       {"SettingPanel"}},
      {"back from the shop", {"OnWeaponsButton", "OnNoButton"}, {"mainMenuPanel"},
       {"HideAdmobRect", "Mediation", "ShowAdmobRect"}, {"WeapomPanel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    ASSERT_EQ(ShownPanels(w), std::set<std::string>{"mainMenuPanel"});
    size_t requests = AdRequests(w).size(), events = Events(w).size();
    int clicks = Clicks(w);
    for (auto& p : c.presses) {
      s.Press(p);
      s->Frames(1);
    }
    EXPECT_EQ(ShownPanels(w), c.shown);
    // The per-screen ad switchboard adds its own requests and events to the screens it is
    // bound to; the menu's own steps must all be there, in their order.
    EXPECT_TRUE(InOrder(Since(AdRequests(w), requests), c.requests)) << Join(Since(AdRequests(w), requests));
    EXPECT_TRUE(InOrder(Since(Events(w), events), c.events)) << Join(Since(Events(w), events));
    EXPECT_EQ(Clicks(w) - clicks, static_cast<int>(c.presses.size()));
    if (c.mode >= 0) {
      EXPECT_EQ(SaveManager::Instance->state.currentMode, c.mode);
      EXPECT_EQ(Stored(w).currentMode, 0);  // the side waits for the next save
    }
  }
}

// Every "No" (the exit question, the settings' close, the shop's back) returns to the main
// panel with the medium rectangle on screen, and nothing hides it after the menu showed it.
TEST(MainMenu, TheNoButtonsLeaveTheRectangleShown) {
  const std::pair<const char*, const char*> cases[] = {
      {"exit", "OnExitButton"}, {"settings", "OnSettingButton"}, {"shop", "OnWeaponsButton"}};
  for (auto& [what, opener] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    s.Press(opener);
    s->Frames(2);
    size_t mark = AdRequests(w).size();
    s.Press("OnNoButton");
    s->Frames(2);
    EXPECT_EQ(ShownPanels(w), std::set<std::string>{"mainMenuPanel"});
    EXPECT_TRUE(s.Dump()["ads"]["rectVisible"].get<bool>());
    std::vector<std::string> rect;
    for (auto& r : Since(AdRequests(w), mark))
      if (r == "ShowAdmobRect" || r == "HideAdmobRect") rect.push_back(r);
    EXPECT_EQ(rect, std::vector<std::string>{"ShowAdmobRect"}) << Join(Since(AdRequests(w), mark));
  }
}

TEST(MainMenu, EnteringTheMenuTakesTheSavedSettings) {
  TempDir dir;
  PresetRecord(dir, [](SaveState& s) {
    s.music = 0.3f;
    s.sound = 0.25f;
    s.quality = 2;
  });
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  EXPECT_FLOAT_EQ(Comp<Slider>(w, "musicSlider").Value(), 0.3f);
  EXPECT_FLOAT_EQ(Comp<Slider>(w, "soundSlider").Value(), 0.25f);
  EXPECT_FLOAT_EQ(Comp<Slider>(w, "qualitySlider").Value(), 2.f);
  EXPECT_EQ(Application::Of(w).QualityLevel(), 2);
  EXPECT_FLOAT_EQ(MainMenuManager::Instance->_audio->volume, 0.3f);
  EXPECT_FLOAT_EQ(SoundManager::Instance->_audio->volume, 0.25f);
  EXPECT_FLOAT_EQ(Stored(w).music, 0.3f);
  // Each slider shows its value beside it, and the overlays hide what is under them.
  s.Press("OnSettingButton");
  s->Frames(1);
  EXPECT_EQ(Comp<Text>(w, "qualitySliderValue").text, "2");
  EXPECT_EQ(Comp<Text>(w, "musicSliderValue").text, "30%");
  EXPECT_EQ(Comp<Text>(w, "soundSliderValue").text, "25%");
  s.Slide("OnMusicButton", 0.8f);
  s->Frames(1);
  EXPECT_EQ(Comp<Text>(w, "musicSliderValue").text, "80%");
  for (const char* overlay : {"settingPanel", "exitPanel"}) EXPECT_EQ(Comp<Image>(w, overlay).color.a, 1.f) << overlay;
}

TEST(MainMenu, SliderValuesChangeAndSaveOnlyWhereTheyDiffer) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  MainMenuManager& menu = *MainMenuManager::Instance;
  std::vector<std::string> heard;
  for (const char* name : {"qualitySlider", "musicSlider", "soundSlider"})
    Comp<Slider>(w, name).Bind("probe", [&heard, name](float v) { heard.push_back(name + std::string("=") + std::to_string(v)); });

  SaveState& st = SaveManager::Instance->state;
  st.quality = menu.qualitySlider->Value();
  st.music = menu.musicSlider->Value();
  st.sound = menu.soundSlider->Value();
  menu.SetSliderValues();
  EXPECT_TRUE(heard.empty());

  st.music = 0.75f;
  menu.SetSliderValues();
  EXPECT_EQ(heard, std::vector<std::string>{"musicSlider=" + std::to_string(0.75f)});
  EXPECT_FLOAT_EQ(Stored(w).music, 0.75f);  // the handler applied it and saved
  EXPECT_FLOAT_EQ(menu._audio->volume, 0.75f);
}

TEST(MainMenu, SettingsReachTheQualityLevelAndTheAudioSources) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  MainMenuManager& menu = *MainMenuManager::Instance;
  struct Quality {
    float value;
    int level;
  } qualities[] = {{2.0f, 2}, {2.9f, 2}, {0.0f, 0}, {5.0f, 5}, {4.999f, 4}};
  for (auto q : qualities) {
    menu.OnSetQuality(q.value);
    EXPECT_EQ(Application::Of(w).QualityLevel(), q.level) << q.value;
    EXPECT_FLOAT_EQ(Stored(w).quality, q.value);
  }
  s.Press("OnSettingButton");
  s.Slide("OnSetQuality", 1);
  EXPECT_EQ(Application::Of(w).QualityLevel(), 1);

  s.Slide("OnMusicButton", 0.4f);
  EXPECT_FLOAT_EQ(Comp<AudioSource>(w, "MainMenu").volume, 0.4f);
  s.Slide("OnSoundButton", 0.2f);
  SaveState stored = Stored(w);
  EXPECT_FLOAT_EQ(stored.music, 0.4f);
  EXPECT_FLOAT_EQ(stored.sound, 0.2f);
  // The next click sounds at the new volume.
  s.Press("OnNoButton");
  s->Frames(2);
  auto plays = Audio::Of(w).Recording()->Plays();
  ASSERT_FALSE(plays.empty());
  EXPECT_EQ(plays.back().clipName, "click");
  EXPECT_FLOAT_EQ(plays.back().volume, 0.2f);
}

TEST(MainMenu, PagesQuitVideoAndCursorKeys) {
  TempDir dir;
  TestSession s(dir.Path());
  s.BootToMenu();
  World& w = s.GetWorld();
  Application& app = Application::Of(w);
  const ExternalPages& pages = GetExternalPages();
  ASSERT_FALSE(pages.storeDetailsPrefix.empty());
  int clicks = Clicks(w);
  s.Press("OnRateButton");
  s.Press("OnPrivacyPolicy_Button");
  s.Press("OnMoreButton");
  s->Frames(1);
  EXPECT_EQ(app.OpenedUrls(), (std::vector<std::string>{pages.storeDetailsPrefix + app.packageIdentifier,
                                                        pages.privacyPolicy, pages.developerPage}));
  EXPECT_EQ(Clicks(w), clicks);  // the page buttons do not click

  int gold = SaveManager::Instance->state.gold;
  s.Press("OnWatchVideoButton");
  s->Frames(1);  // the video network's result arrives on the next frame
  EXPECT_EQ(AdRequests(w).back(), "ShowNetRewardedVideoAd");
  EXPECT_TRUE(VideoAdsManager::Instance->isVideoWatched);  // left for the next mission to pay
  EXPECT_EQ(SaveManager::Instance->state.gold, gold);

  Input& in = Input::Of(w);
  in.PressKeyForOneFrame(Key::L);
  s->Frames(1);
  EXPECT_TRUE(in.cursorLocked);
  EXPECT_FALSE(in.cursorVisible);
  in.PressKeyForOneFrame(Key::U);
  s->Frames(1);
  EXPECT_FALSE(in.cursorLocked);
  EXPECT_TRUE(in.cursorVisible);

  s.Press("OnExitButton");
  s.Press("OnYesButton");
  EXPECT_TRUE(s->QuitRequested());
}

// The player's way in: a side, a map, its first level, then Start.
TEST(MainMenu, LoadingShowsThePictureOfMapAndSideThenTheBarAndNoMenuAdAfter) {
  struct Case {
    const char* side;
    int map, picture;
    const char* scene;
  } cases[] = {{"OnCounterTerroristButton", 1, 1, kSceneAztec},
               {"OnTerroristButton", 0, 2, kSceneItaly},
               {"OnTerroristButton", 1, 3, kSceneAztec},
               {"OnCounterTerroristButton", 0, 0, kSceneItaly}};
  for (auto c : cases) {
    SCOPED_TRACE(::testing::Message() << c.side << " map " << c.map);
    TempDir dir;
    TestSession s(dir.Path());
    s.BootToMenu();
    World& w = s.GetWorld();
    s.Press("OnWeaponsButton");
    s.Press(c.side);
    s.Press("OnMapSelect", std::to_string(c.map));
    s.Press(c.map == 1 ? "Load_level_aztec" : "LOad_level", "1");
    s.Press("OnStartMission");
    EXPECT_TRUE(Shown(w, "loadingPanel"));
    EXPECT_TRUE(Shown(w, "missionSelectionPanel"));  // the panel underneath keeps its state
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Obj(w, "loadingSprites" + std::to_string(i)).ActiveSelf(), i == c.picture) << i;

    s->Frames(1);  // built; the navigation bake runs: a quarter of the bar
    ASSERT_EQ(w.ActiveSceneName(), "MainMenu");
    EXPECT_FLOAT_EQ(Comp<Slider>(w, "loadingSlider").Value(), 0.25f);
    s->Frames(1);  // loaded, not yet active: the engine reports 0.9, a full bar
    ASSERT_EQ(w.ActiveSceneName(), "MainMenu");
    EXPECT_FLOAT_EQ(Comp<Slider>(w, "loadingSlider").Value(), 1.f);

    size_t mark = AdRequests(w).size();
    s->Frames(1);
    ASSERT_EQ(w.ActiveSceneName(), c.scene);
    // The menu's delayed ad went with the menu: no full-screen ad the menu asked for comes
    // up over the mission (its own screens ask for theirs, the gameplay panel's banner).
    s->RunSeconds(1);
    auto since = Since(AdRequests(w), mark);
    EXPECT_EQ(std::count(since.begin(), since.end(), "Mediation"), 0);
  }
}

}  // namespace
