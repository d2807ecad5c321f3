// The mission screen of "CT_Aztec" and "CT_Italy": the mission manager and everything it shows
// (the HUD, the tutorial pages, the objective panel, pause with the look-sensitivity slider,
// the refill-health offer, rate-us, the win and game-over panels and the loading panel), and
// the scene props on it. Runs after the level layouts and the player exist. Every object a
// manager field refers to carries that field's name; every button is bound by handler name.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "content/Content.h"
#include "content/Level.h"
#include "content/Scenes.h"
#include "content/UiKit.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/missions/SceneProps.h"
#include "game/shell/MapManager.h"
#include "kit/Kit.h"

namespace ct::content {

using game::MissionManager;

namespace {

// Zero alpha: the HUD panel covers the whole 1280x720 screen yet paints nothing over the scene.
constexpr Color kClear = {0, 0, 0, 0};
constexpr Color kOverlay = {0.05f, 0.07f, 0.09f, 1};  // opaque: the scene does not show through
// The pause, win and game-over panels stand over the HUD and the scene: opaque, so nothing of
// either shows through their text.
constexpr Color kScreen = {0.06f, 0.08f, 0.1f, 1};
constexpr Color kAlert = {1, 0.35f, 0.25f, 1};

// What the two maps' screens say differently.
struct ScreenText {
  // Body text of the objective panel, placed by BuildObjective in a box 600 wide.
  const char* objective;
  // Image name for the upper part of the loading panel.
  const char* loadingPicture;
  // Image names of the tutorial pages in reading order. BuildTutorial calls front() on this list,
  // so it must hold at least one name.
  std::vector<std::string> tutorial;
};

// Both texts are function statics, built on the first call and kept until the program ends, so the
// reference stays valid for every builder that takes it.
const ScreenText& TextFor(bool aztec) {
  static const ScreenText kAztec{
      "Terrorists have planted a bomb. Find it before the timer runs out, aim at it and hold the Bomb "
      "button until the meter is full. Every soldier you take down pays $50.",
      "loading_aztec",
      {"tutorial_move", "tutorial_shoot", "tutorial_grenade", "tutorial_defuse"}};
  static const ScreenText kItaly{
      "A hostage is held in the town. Find them, aim at them and hold the action button so they follow "
      "you, then reach the green goal area. Keep the hostage alive!",
      "loading_italy",
      {"tutorial_move", "tutorial_shoot", "tutorial_grenade", "tutorial_escort"}};
  return aztec ? kAztec : kItaly;
}

// Registers the handler name together with the callable that runs it on the manager, then hands
// the same button back. That lets a caller create, bind and store a button in one expression, as
// startButton and nextLevelButton do.
template <class F>
Button* Bind(Button* b, const char* handler, MissionManager* m, F f) {
  b->AddListener(handler, "", m, f);
  return b;
}

// Looks the object up by name in the whole scene. The callers test the result for null before
// asking it for a component.
GameObject* FindPlayerPart(Scene& scene, const char* name) { return scene.FindObject(name); }

// Builds the widgets shown during play and stores in the manager those that change later. The
// aztec pointer is null for Italy, which then gets no timer, alert or bomb meter. Child rects are
// written in the same 1280x720 space as their panel's, not relative to its corner; this holds for
// the other panels too.
void BuildHud(Scene& scene, GameObject* root, MissionManager* m, game::CT_AztecManager* aztec,
              kit::WeaponInventory* inventory, float maxHitPoints) {
  GameObject* hud = MakePanel(scene, "gamePlayPanel", root, {0, 0, 1280, 720}, kClear);
  m->gamePlayPanel = hud;
  MakeText(scene, "healthLabel", hud, {40, 14, 160, 30}, "HEALTH", 22, TextAlignment::MiddleLeft);
  // The range ends at the player's maximum hit points and the bar starts full, so its value can be
  // set in hit points without scaling.
  Slider* health = MakeSlider(scene, "healthSlider", hud, {40, 46, 320, 22}, 0, maxHitPoints, maxHitPoints);
  // A readout only: the player must not be able to drag it.
  health->interactable = false;
  m->healthSlider = health;

  // The weapon in hand, pictured from the inventory's slot.
  Image* weapon = MakeImage(scene, "weaponImage", hud, {40, 84, 200, 70}, "weapon_icon_2", {0.85f, 0.85f, 0.8f, 0.9f});
  weapon->GetGameObject().AddComponentWith<game::SpriteChanger>([&](game::SpriteChanger& s) {
    s.inventory = inventory;
    // The list index is the slot number: slot 0 takes weapon_icon_0 and slot 9 takes
    // weapon_icon_9. Keep the order, and extend the loop if the inventory gets more than ten
    // slots.
    for (int slot = 0; slot < 10; ++slot) s.weaponImages.push_back(fmt::format("weapon_icon_{}", slot));
  });

  MakeText(scene, "enemyLabel", hud, {40, 170, 130, 30}, "ENEMIES", 22, TextAlignment::MiddleLeft);
  m->enemyCounterText = MakeText(scene, "enemyCounterText", hud, {170, 168, 80, 34}, "0", 28, TextAlignment::MiddleLeft);
  MakeText(scene, "grenadeLabel", hud, {40, 206, 130, 30}, "GRENADES", 22, TextAlignment::MiddleLeft);
  m->grenadeAmountText =
      MakeText(scene, "grenadeAmountText", hud, {170, 204, 80, 34}, "0", 28, TextAlignment::MiddleLeft);

  // Starts empty, so nothing is written in the middle of the screen until a text is set.
  m->statusText = MakeText(scene, "statusText", hud, {440, 250, 400, 50}, "", 34);
  Text* reward = MakeText(scene, "adsRewardText", hud, {290, 150, 700, 50}, "", 32);
  reward->color = {0.5f, 1, 0.5f, 1};
  // Hidden through its game object, so whoever fills in the text must also activate the object.
  reward->GetGameObject().SetActive(false);
  m->adsRewardText = reward;

  // These three fields exist on the Aztec manager only, which is why they are set through its own
  // pointer and not through m.
  if (aztec) {
    // Below the top banner's strip, which would cover them.
    aztec->timeText = MakeText(scene, "timeText", hud, {540, 54, 200, 50}, "", 40);
    Text* alert = MakeText(scene, "alertText", hud, {440, 104, 400, 40}, "", 30);
    alert->color = kAlert;
    aztec->alertText = alert;
    // Runs from 0 to 1, so it takes the defusing progress as a fraction. It starts empty and
    // hidden.
    Slider* meter = MakeSlider(scene, "bombSlider", hud, {440, 470, 400, 26}, 0, 1, 0);
    meter->interactable = false;
    meter->GetGameObject().SetActive(false);
    aztec->bombSlider = meter;
  }

  // Both buttons go into hudButtons, which the loop below walks to anchor them; a button added to
  // the list later in this function has to come before that loop.
  m->hudButtons.push_back(Bind(MakeButton(scene, "pauseButton", hud, {1180, 20, 80, 60}, "II"), "OnPauseButton", m,
                               [](MissionManager& mm) { mm.OnPauseButton(); }));
  m->hudButtons.push_back(Bind(MakeButton(scene, "objectiveButton", hud, {1090, 20, 80, 60}, "?"), "ShowObjectivePanel",
                               m, [](MissionManager& mm) { mm.ShowObjectivePanel(); }));
  // Ties the buttons to the top right corner. On the 1280 wide layout the pause button ends at
  // 1180 + 80 = 1260, 20 from the edge, and the objective button ends at 1170, 10 before it.
  for (const Ref<Button>& b : m->hudButtons) {
    b->rect.horizontal = HorizontalAnchor::Right;
    b->rect.vertical = VerticalAnchor::Top;
  }
}

// Builds one panel with a single image for all pages: it starts on the first page's picture, and
// the manager receives the whole list to page through. Like the panels below, it is filled first
// and then left inactive for the manager to show.
void BuildTutorial(Scene& scene, GameObject* root, MissionManager* m, const ScreenText& text) {
  GameObject* panel = MakePanel(scene, "tutorialPanel", root, {0, 0, 1280, 720}, kOverlay);
  MakeText(scene, "tutorialTitle", panel, {340, 52, 600, 44}, "HOW TO PLAY", 36);
  MakeImage(scene, "image", panel, {240, 100, 800, 480}, text.tutorial.front());
  Bind(MakeButton(scene, "tutorialNextButton", panel, {840, 600, 200, 70}, "Next"), "OnNextButton", m,
       [](MissionManager& mm) { mm.OnNextButton(); });
  Button* start = Bind(MakeButton(scene, "startButton", panel, {540, 600, 200, 70}, "Start"), "OnStartButton", m,
                       [](MissionManager& mm) { mm.OnStartButton(); });
  start->GetGameObject().SetActive(false);  // on the last page only
  m->tutorialPanel = panel;
  m->tutorialImages = text.tutorial;
  m->startButton = start;
  panel->SetActive(false);
}

// Shows the map's own objective text. The panel is smaller than the screen, 700x440, so the HUD
// around it stays visible.
void BuildObjective(Scene& scene, GameObject* root, MissionManager* m, const ScreenText& text) {
  GameObject* panel = MakePanel(scene, "objectivePanel", root, {290, 140, 700, 440}, kOverlay);
  MakeText(scene, "objectiveTitle", panel, {340, 160, 600, 60}, "OBJECTIVE", 44);
  MakeText(scene, "objectiveText", panel, {340, 240, 600, 200}, text.objective, 28);
  Bind(MakeButton(scene, "okayButton", panel, {540, 480, 200, 70}, "OK"), "OnOkayButton", m,
       [](MissionManager& mm) { mm.OnOkayButton(); });
  m->objectivePanel = panel;
  panel->SetActive(false);
}

// Builds the pause panel, with the restart and home handlers that the win and game-over panels
// also use; a change to either handler reaches all three.
void BuildPause(Scene& scene, GameObject* root, MissionManager* m) {
  GameObject* panel = MakePanel(scene, "pausePanel", root, {0, 0, 1280, 720}, kScreen);
  MakeText(scene, "pauseTitle", panel, {390, 70, 500, 80}, "PAUSED", 60);
  Bind(MakeButton(scene, "resumeButton", panel, {490, 190, 300, 70}, "Resume"), "OnResumeButton", m,
       [](MissionManager& mm) { mm.OnResumeButton(); });
  Bind(MakeButton(scene, "pauseRestartButton", panel, {490, 280, 300, 70}, "Restart"), "OnRestartButton", m,
       [](MissionManager& mm) { mm.OnRestartButton(); });
  Bind(MakeButton(scene, "pauseHomeButton", panel, {490, 370, 300, 70}, "Home"), "OnHomeButton", m,
       [](MissionManager& mm) { mm.OnHomeButton(); });
  MakeText(scene, "sensitivityLabel", panel, {290, 490, 300, 40}, "Look sensitivity", 26, TextAlignment::MiddleLeft);
  // Sensitivity runs from 0.5 to 10 and starts at 4. The lower limit above zero keeps the slider
  // from switching looking off. The number beside it begins at 1020, just right of the bar's end
  // at 1000.
  Slider* sensitivity = WithValue(scene, MakeSlider(scene, "mouseSensitivitySlider", panel, {600, 500, 400, 24}, 0.5f, 10, 4),
                                  panel, {1020, 488, 90, 48});
  // This is the slider's own Bind, not the button helper above: the callback also receives the new
  // value.
  sensitivity->Bind("OnMouseSensitivitySlider", m, [](MissionManager& mm, float v) { mm.OnMouseSensitivitySlider(v); });
  m->pausePanel = panel;
  m->mouseSensitivitySlider = sensitivity;
  panel->SetActive(false);
}

// Builds the win panel. Both amounts start as "$0" and are stored in the manager, which has to
// write the real sums.
void BuildWin(Scene& scene, GameObject* root, MissionManager* m) {
  GameObject* panel = MakePanel(scene, "gameWinPanel", root, {0, 0, 1280, 720}, kScreen);
  MakeText(scene, "gameWinTitle", panel, {310, 50, 660, 90}, "MISSION COMPLETE", 60);
  MakeText(scene, "rewardLabel", panel, {390, 170, 250, 50}, "Reward", 32, TextAlignment::MiddleLeft);
  m->rewardText = MakeText(scene, "rewardText", panel, {640, 170, 250, 50}, "$0", 36, TextAlignment::MiddleRight);
  MakeText(scene, "doubleRewardLabel", panel, {390, 230, 250, 50}, "Watch a video for", 28, TextAlignment::MiddleLeft);
  m->doubleRewardText =
      MakeText(scene, "doubleRewardText", panel, {640, 230, 250, 50}, "$0", 36, TextAlignment::MiddleRight);
  // Uses the same handler as the Watch button of the refill offer. The call carries no argument
  // naming the panel, so a change to the handler must suit both uses.
  Bind(MakeButton(scene, "doubleRewardButton", panel, {440, 300, 400, 70}, "Watch video: double cash"),
       "OnWatchVideoButton", m, [](MissionManager& mm) { mm.OnWatchVideoButton(); });
  Button* next = Bind(MakeButton(scene, "nextLevelButton", panel, {490, 400, 300, 70}, "Next level"),
                      "ON_Level_next_Button", m, [](MissionManager& mm) { mm.ON_Level_next_Button(); });
  // The field holds the game object, not the Button, so the whole button can be switched on or
  // off.
  m->nextLevelButton = &next->GetGameObject();
  Bind(MakeButton(scene, "winRestartButton", panel, {370, 500, 240, 70}, "Restart"), "OnRestartButton", m,
       [](MissionManager& mm) { mm.OnRestartButton(); });
  Bind(MakeButton(scene, "winHomeButton", panel, {670, 500, 240, 70}, "Home"), "OnHomeButton", m,
       [](MissionManager& mm) { mm.OnHomeButton(); });
  m->gameWinPanel = panel;
  panel->SetActive(false);
}

// Builds the game-over panel with its reason and kill summary empty, to be filled in when the
// mission is lost.
void BuildGameOver(Scene& scene, GameObject* root, MissionManager* m) {
  GameObject* panel = MakePanel(scene, "gameOverPanel", root, {0, 0, 1280, 720}, kScreen);
  MakeText(scene, "gameOverTitle", panel, {310, 50, 660, 90}, "MISSION FAILED", 60);
  Text* reason = MakeText(scene, "gameOverReasonText", panel, {310, 170, 660, 60}, "", 38);
  reason->color = kAlert;
  m->gameOverReasonText = reason;
  // The box is 110 high for text of size 32, which leaves room for more than one line.
  m->enemyKilledText = MakeText(scene, "enemyKilledText", panel, {310, 250, 660, 110}, "", 32);
  Bind(MakeButton(scene, "restartButton", panel, {370, 460, 240, 70}, "Restart"), "OnRestartButton", m,
       [](MissionManager& mm) { mm.OnRestartButton(); });
  Bind(MakeButton(scene, "homeButton", panel, {670, 460, 240, 70}, "Home"), "OnHomeButton", m,
       [](MissionManager& mm) { mm.OnHomeButton(); });
  m->gameOverPanel = panel;
  panel->SetActive(false);
}

// Builds the refill offer as a 600x300 panel over the HUD. Its buttons end at x 890 and y 470,
// inside the panel's edges at 940 and 500.
void BuildRefillHealth(Scene& scene, GameObject* root, MissionManager* m) {
  GameObject* panel = MakePanel(scene, "refillHealthPanel", root, {340, 200, 600, 300}, kOverlay);
  MakeText(scene, "refillHealthQuestion", panel, {360, 220, 560, 130}, "Low health! Watch a video to refill it?", 32);
  Bind(MakeButton(scene, "refillWatchButton", panel, {390, 400, 220, 70}, "Watch"), "OnWatchVideoButton", m,
       [](MissionManager& mm) { mm.OnWatchVideoButton(); });
  // Declining goes back to play.
  Bind(MakeButton(scene, "refillDeclineButton", panel, {670, 400, 220, 70}, "No thanks"), "OnResumeButton", m,
       [](MissionManager& mm) { mm.OnResumeButton(); });
  m->refillHealthPanel = panel;
  panel->SetActive(false);
}

// Has the same layout as the refill offer, so the two would cover each other; this one is created
// later and draws on top.
void BuildRateUs(Scene& scene, GameObject* root, MissionManager* m) {
  GameObject* panel = MakePanel(scene, "rateUsPanel", root, {340, 200, 600, 300}, kOverlay);
  MakeText(scene, "rateUsQuestion", panel, {360, 220, 560, 130}, "Enjoying CT Ops? Rate us in the store!", 32);
  Bind(MakeButton(scene, "rateButton", panel, {390, 400, 220, 70}, "Rate"), "OnRateButton", m,
       [](MissionManager& mm) { mm.OnRateButton(); });
  Bind(MakeButton(scene, "laterButton", panel, {670, 400, 220, 70}, "Later"), "OnLaterButton", m,
       [](MissionManager& mm) { mm.OnLaterButton(); });
  m->rateUsPanel = panel;
  panel->SetActive(false);
}

// The picture fills the top 560 of the 720 rows, leaving the strip below for the text and the bar.
// The bar takes progress as a fraction from 0 to 1.
void BuildLoading(Scene& scene, GameObject* root, MissionManager* m, const ScreenText& text) {
  GameObject* panel = MakePanel(scene, "loadingPanel", root, {0, 0, 1280, 720}, {0.02f, 0.02f, 0.03f, 1});
  MakeImage(scene, "loadingPicture", panel, {0, 0, 1280, 560}, text.loadingPicture);
  MakeText(scene, "loadingText", panel, {240, 590, 800, 40}, "Loading...", 30);
  Slider* bar = MakeSlider(scene, "loadingSlider", panel, {240, 640, 800, 24}, 0, 1, 0);
  bar->interactable = false;
  m->loadingPanel = panel;
  m->loadingSlider = bar;
  panel->SetActive(false);
}

}  // namespace

// Creates the manager first, since every builder stores its widgets in it, then links the player
// and the levels, and builds the panels last. levelCount must match the number of "Level<n>" roots
// that the level step made.
void BuildMissionScreen(Scene& scene, bool aztec, int levelCount) {
  const ScreenText& text = TextFor(aztec);
  GameObject* root = scene.CreateObject(aztec ? "CT_AztecManager" : "CT_ItalyManager");
  MissionManager* m = nullptr;
  // Points to the same component as m, but only for Aztec; it stays null for Italy and so doubles
  // as the test for the bomb-only steps.
  game::CT_AztecManager* az = nullptr;
  if (aztec) {
    az = root->AddComponent<game::CT_AztecManager>();
    m = az;
  } else {
    m = root->AddComponent<game::CT_ItalyManager>();
  }

  GameObject* body = FindPlayerPart(scene, "playerObj");
  // Without the player object or its health component this stays null, and the HUD falls back to a
  // bar of 100 hit points.
  kit::PlayerHealth* health = body ? body->GetComponent<kit::PlayerHealth>() : nullptr;
  GameObject* weaponObj = FindPlayerPart(scene, "weaponObj");
  kit::WeaponInventory* inventory = weaponObj ? weaponObj->GetComponent<kit::WeaponInventory>() : nullptr;
  m->player = health;
  m->weaponInventory = inventory;

  // Levels are added in number order, so level n sits at index n - 1; Levels_time keeps the same
  // order.
  for (int n = 1; n <= levelCount; ++n) {
    GameObject* layout = scene.FindObject(fmt::format("Level{}", n));
    m->Levels.emplace_back(layout);
    if (az) {
      // The countdown of each level comes from its file.
      std::string error;
      // Reads each file again just for its countdown. A file that fails to load, or one without a
      // bomb, still adds an entry with the manager's default time, so the indexes stay aligned.
      // The error text is not reported here.
      auto level = LoadLevel(LevelPath(DefaultContentDir(), game::kSceneAztec, n), &error);
      const float countdown = level && level->bomb ? level->bomb->countdown : az->time;
      az->Levels_time.push_back(countdown);
    }
  }

  // Creation order is draw order: the HUD, the panels, rate-us and the offer over them,
  // loading on top.
  BuildHud(scene, root, m, az, inventory, health ? health->maximumHitPoints : 100);
  // Has to follow both the loop that fills Levels_time and BuildHud, which creates timeText.
  if (az) {
    const int n = game::MapManager::mission_number_aztec;
    // The range check protects the index: level 3 reads entry 2, while a number outside 1 to
    // levelCount takes the default time. Fractions of a second are cut off, so 150.7 shows as
    // 02:30.
    const float t = n >= 1 && n <= levelCount ? az->Levels_time[n - 1] : az->time;
    // Until OK starts the countdown the display shows the level's full time.
    az->timeText->text = fmt::format("{:02}:{:02}", static_cast<int>(t) / 60, static_cast<int>(t) % 60);
  }
  BuildTutorial(scene, root, m, text);
  BuildObjective(scene, root, m, text);
  BuildPause(scene, root, m);
  BuildWin(scene, root, m);
  BuildGameOver(scene, root, m);
  BuildRefillHealth(scene, root, m);
  BuildRateUs(scene, root, m);
  BuildLoading(scene, root, m, text);
  // Called after all the panels, so with creation order as draw order, what it adds under the root
  // comes above them.
  AddSaveNotice(scene, root);

  // Italy gets this second manager on an object of its own, outside the screen's root.
  if (!aztec) scene.CreateObject("T_ItalyManager")->AddComponent<game::T_ItalyManager>();
}

}  // namespace ct::content
