// The mission managers in their real scenes: the health offer and rewarded videos, the
// briefing and tutorial, the Aztec countdown and defusal meter, win and loss bookkeeping,
// progress and events, the rate-us road, the Italy rules and goal area, the kit's hooks, the
// layouts, and the script's hold of a button that is not shown.
#include <cmath>

#include <sqlite3.h>

#include <fmt/format.h>

#include "content/Content.h"
#include "content/Level.h"
#include "engine/app/App.h"
#include "engine/nav/Nav.h"
#include "game/npc/AI.h"
#include "game/shell/Level_manager.h"
#include "game/missions/tests/MissionTestKit.h"

using namespace ct;
using ct::testing::MissionGame;
using ct::testing::MissionSetup;

namespace {

// Matches whole strings only, so a caller that passes "" as the event for "none" finds nothing
// unless an empty event was really sent.
bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Stands the player a little in front of `target` (on its -z side, on its floor: a hostage may
// be held upstairs) and aims at `aimPoint`.
std::string AimFromFront(MissionGame& g, Vec3 target, Vec3 aimPoint, float distance = 1.5f) {
  // Returns the script's error text, or "" when all lines ran, so callers compare with "". The two
  // frames at the end let the game notice the new aim before a caller looks at the buttons or
  // panels it brings up.
  return g.Script(fmt::format("teleport {} {} {}\nface {} {} {}\nframes 2\n", target.x, target.y, target.z - distance,
                              aimPoint.x, aimPoint.y, aimPoint.z));
}

// Stands by the bomb on whichever side has floor to stand on (it may lie by a wall or an
// altar) and aims at it.
void AimAtBomb(MissionGame& g) {
  // The assertions in this helper leave only the helper when they fail; a test that calls it runs
  // on and fails further down as well.
  Vec3 p = g.Aztec().bomb->transform.Position();
  Vec3 stand = p - Vec3(0, 0, 1.5f);
  // The sides are tried in order: front, the two flanks, behind. The first with walkable floor
  // within 0.5 of it is taken. Without a nav mesh, or with no side on it, the place in front
  // stays.
  if (const NavMeshData* nav = g.W().FindFirst<NavMeshData>(); nav && nav->mesh)
    for (Vec3 side : {Vec3(0, 0, -1.5f), Vec3(-1.5f, 0, 0), Vec3(1.5f, 0, 0), Vec3(0, 0, 1.5f)})
      if (nav->mesh->IsOnMesh(p + side, 0.5f)) {
        stand = p + side;
        break;
      }
  ASSERT_EQ(g.Script(fmt::format("teleport {} {} {}\nface {} {} {}\nframes 2\n", stand.x, stand.y, stand.z, p.x, p.y,
                                 p.z)),
            "");
  // Shows that the place and the aim are right; holding the button through the script is refused
  // while it is not shown.
  ASSERT_TRUE(g.Control().defuseButtonShown);
}

// Null when the layout has no civilian left, so callers that go on to use the pointer check it
// first.
GameObject* FirstCivilian(MissionGame& g) {
  auto& list = g.Italy().Civillian;
  return list.empty() ? nullptr : list.front().Get();
}

void AimAtCivilian(MissionGame& g, GameObject* civ) {
  // The aim point is 1 unit above the civilian's position, so that the look meets the body and not
  // the floor it stands on.
  Vec3 p = civ->transform.Position();
  ASSERT_EQ(AimFromFront(g, p, p + Vec3(0, 1.0f, 0)), "");
}

// Fills the defusal meter by holding the Bomb button while aiming at the bomb.
void Defuse(MissionGame& g) {
  // The meter fills by 0.25 a second, so 4.2 s would give 1.05: enough for the full 1.0 after 4 s,
  // with some 12 frames left for the win, which comes one frame later than the full meter.
  AimAtBomb(g);
  ASSERT_EQ(g.Script("hold Bomb 4.2\n"), "");
  ASSERT_TRUE(g.M().isGameWin);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Health offer and rewarded videos

TEST(MissionHealthOffer, OnlyStrictlyBetweenTenAndFiftyWithTheVideoNetworkReadyAndOnce) {
  // 50 and 10 are the excluded ends of the range, 49.9 and 10.5 lie just inside it, 9 is below it,
  // and 49 fails only because no video is ready.
  struct Case {
    float hitPoints;
    bool videoReady;
    bool offered;
  } const cases[] = {{50, true, false}, {49.9f, true, true}, {10, true, false}, {10.5f, true, true},
                     {49, false, false}, {9, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hitPoints << " hp, video ready " << c.videoReady);
    // A new game for each case, since the offer comes once in a run and one that was made would
    // hide the later ones.
    MissionGame g;
    g.Open();
    g.DisarmEnemies();
    g.Press("OnOkayButton");
    // Both values are set before the single frame below, so that the one health test of that frame
    // sees the pair together.
    g.Video().isVideoReady = c.videoReady;
    g.Health().hitPoints = c.hitPoints;
    g.Frames(1);
    EXPECT_EQ(g.Shown(g.M().refillHealthPanel), c.offered);
    EXPECT_EQ(g.M().isShowing, c.offered);
    // The offer stops game time completely, with scale 0, where the pause panel only slows it to
    // 0.01.
    EXPECT_EQ(g.W().GetTime().timeScale, c.offered ? 0.0f : 1.0f);
    EXPECT_FLOAT_EQ(g.M().healthSlider->Value(), c.hitPoints);  // the bar in every case
  }
}

TEST(MissionHealthOffer, DeclineResumesNeverTwiceAndEveryLaterVideoRefillsHealth) {
  MissionGame g;
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  g.Health().hitPoints = 30;
  g.Frames(1);
  ASSERT_TRUE(g.Shown(g.M().refillHealthPanel));
  g.Press("OnResumeButton");  // the decline button
  EXPECT_FALSE(g.Shown(g.M().refillHealthPanel));
  EXPECT_EQ(g.W().GetTime().timeScale, 1.0f);
  // 20 is again inside the offer's range and would bring up the panel if the run had not used its
  // offer already.
  g.Health().hitPoints = 20;
  g.Frames(5);
  EXPECT_FALSE(g.Shown(g.M().refillHealthPanel)) << "never twice in a run";

  // Remembered to show below that a video watched during the run refills health and leaves the
  // grenades as they were.
  const int grenades = g.M().weaponInventory->grenades;
  for (int video = 0; video < 2; ++video) {
    g.Health().hitPoints = 25;
    // Stands for a completed video. The manager takes the reward and clears the flag in the same
    // frame; a flag left set would pay again on the next one.
    g.Video().isVideoWatched = true;
    g.Frames(1);
    EXPECT_FALSE(g.Video().isVideoWatched);
    EXPECT_FLOAT_EQ(g.Health().hitPoints, g.Health().maximumHitPoints);
    EXPECT_EQ(g.TextOf(g.M().adsRewardText), "Congrats, Your Health is Refilled!");
    EXPECT_TRUE(g.M().adsRewardText->GetGameObject().ActiveSelf());
    // Outlasts the 1.5 s the reward text stays, so the second pass sees the text shown anew and
    // not left over from the first.
    g.Run(2);
  }
  EXPECT_EQ(g.M().weaponInventory->grenades, grenades);
  EXPECT_FALSE(g.M().adsRewardText->GetGameObject().ActiveSelf());  // hidden 1.5 s later
}

TEST(MissionRewardedVideo, WatchedInTheMenuGivesFiveGrenadesOnTheFirstFrameAndClosesTheBriefing) {
  for (bool aztec : {true, false}) {
    SCOPED_TRACE(aztec ? "Aztec" : "Italy");
    // With the tutorial unwatched, the first frame has a panel to open, which gives the reward
    // something to close.
    MissionGame g({.aztec = aztec, .tutorialWatched = false});
    // The callback runs in the menu, before the scene starts to load, so the flag has to survive
    // the scene change and is waiting when the mission's first frame comes.
    g.Open([&] { g.Video().isVideoWatched = true; });
    // 3 grenades are the player's starting stock and 5 are the gift.
    EXPECT_EQ(g.M().weaponInventory->grenades, 3 + 5);
    EXPECT_EQ(g.TextOf(g.M().adsRewardText), "Congrats, You Got 5 Grenades!");
    EXPECT_FALSE(g.Shown(g.M().tutorialPanel)) << "the first frame opened it, the video closed it";
    EXPECT_FALSE(g.Shown(g.M().objectivePanel));
    EXPECT_TRUE(g.Shown(g.M().gamePlayPanel));
  }
}

// ---------------------------------------------------------------------------------------
// Briefing and tutorial

TEST(MissionBriefing, TutorialPagesThenTheObjectiveOnAztecOrPlayOnItaly) {
  // An empty `firstPanel` means that neither panel is open: Italy goes straight to play once the
  // tutorial was watched.
  struct Case {
    bool aztec;
    bool watched;
    const char* firstPanel;  // shown after the first frame
  } const cases[] = {{true, false, "tutorialPanel"}, {true, true, "objectivePanel"}, {false, false, "tutorialPanel"},
                     {false, true, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.aztec ? "Aztec" : "Italy") << " watched " << c.watched);
    MissionGame g({.aztec = c.aztec, .tutorialWatched = c.watched});
    g.Open();
    game::MissionManager& m = g.M();
    EXPECT_EQ(g.Shown(m.tutorialPanel), std::string(c.firstPanel) == "tutorialPanel");
    EXPECT_EQ(g.Shown(m.objectivePanel), std::string(c.firstPanel) == "objectivePanel");
    // The rest of the loop walks through the tutorial, which only the unwatched cases have open.
    if (c.watched) continue;

    const size_t pages = m.tutorialImages.size();
    ASSERT_GE(pages, 2u);
    EXPECT_FALSE(m.startButton->GetGameObject().ActiveSelf());
    // Page 0 is already on show, so the first press leads to page 1. With three pages the start
    // button stays hidden on page 1 and appears on page 2, where 2 + 1 equals the page count.
    for (size_t page = 1; page < pages; ++page) {
      g.Press("OnNextButton");
      EXPECT_EQ(m.image->sprite, m.tutorialImages[page]);
      EXPECT_EQ(m.startButton->GetGameObject().ActiveSelf(), page + 1 == pages);
    }
    g.Press("OnNextButton");  // on the last page: nothing further
    EXPECT_EQ(m.tutorialIndex, static_cast<int>(pages) - 1);
    EXPECT_EQ(m.image->sprite, m.tutorialImages.back());
    g.Press("OnStartButton");
    // Read back from the store and not from memory, so this fails if the flag was set but not
    // saved.
    EXPECT_TRUE(g.Stored().isTutorialWatched);
    EXPECT_FALSE(g.Shown(m.tutorialPanel));
    EXPECT_EQ(g.Shown(m.objectivePanel), c.aztec);
  }
}

// ---------------------------------------------------------------------------------------
// Aztec: countdown

TEST(AztecCountdown, OneStepASecondAfterOkAndTheBombGoesOff89StepsAfterOkAt90) {
  MissionGame g({.level = 3});
  g.Open();
  g.DisarmEnemies();
  game::CT_AztecManager& m = g.Aztec();
  // 90 is also the countdown of a mission without a layout, so a larger value shows that the
  // level's own time was loaded.
  EXPECT_GT(m.time, 90) << "the level file's countdown";
  m.time = 90;  // a 90 s countdown, as a level may give
  const std::string before = g.TextOf(m.timeText);
  g.Run(5);
  EXPECT_EQ(g.TextOf(m.timeText), before) << "idle until OK";
  EXPECT_FLOAT_EQ(m.time, 90);

  const double ok = g.W().GetTime().time;
  auto since = [&] { return g.W().GetTime().time - ok; };
  // Steps frame by frame to the first frame with at most `left` seconds on the countdown. The cap
  // of 6000 frames, 100 s at 60 a second, turns a countdown that stands still into a failed check
  // instead of an endless loop.
  auto until = [&](float left) {
    for (int i = 0; i < 100 * 60 && m.time > left; ++i) g.Frames(1);
  };
  g.Press("OnOkayButton");
  until(89);
  // The tolerance of 0.02 s is a little more than one frame at 60 a second, as the step can only
  // be seen at a frame's end.
  EXPECT_NEAR(since(), 1, 0.02);
  EXPECT_EQ(g.TextOf(m.timeText), "01:29");
  // Reopening and confirming the objective again does not start a second countdown.
  g.Press("ShowObjectivePanel");
  g.Press("OnOkayButton");
  until(20);
  // 90 - 20 = 70 steps at one a second. A second countdown started by the repeated OK would take
  // two steps a second and arrive here much earlier.
  EXPECT_NEAR(since(), 70, 0.02);
  // The alert begins below 20 seconds: at exactly 20 it is still empty, and the next step to 19
  // brings it up.
  EXPECT_EQ(g.TextOf(m.alertText), "");
  until(19);
  EXPECT_EQ(g.TextOf(m.alertText), "TIME LEFT: 00:19");
  until(1);
  // The bomb goes off at 1 and not at 0, hence 89 steps from 90.
  EXPECT_NEAR(since(), 89, 0.02);
  EXPECT_EQ(g.TextOf(m.timeText), "00:01");
  EXPECT_FALSE(m.isGameOver) << "the next frame's loss test ends it";
  g.Frames(1);
  EXPECT_TRUE(m.isGameOver);
  EXPECT_EQ(g.TextOf(m.gameOverReasonText), "Bomb has been Exploded!");
  EXPECT_FALSE(m.HasTimedCall("Timer")) << "the loss stops the countdown";
  EXPECT_EQ(g.TextOf(m.alertText), "TIME LEFT: 00:01") << "never cleared";
}

// The first step takes a whole second off before the text is written: 150 becomes 149, which is 2
// * 60 + 29. Fractions are cut and not rounded, so 60.5 becomes 59.5 and shows "00:59".
TEST(AztecCountdown, DisplayAfterTheFirstStep) {
  struct Case {
    float levelTime;
    const char* shown;
  } const cases[] = {{150, "02:29"}, {90, "01:29"}, {60.5f, "00:59"}, {10, "00:09"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.levelTime);
    MissionGame g;
    g.Open();
    g.DisarmEnemies();
    g.Aztec().time = c.levelTime;
    g.Press("OnOkayButton");
    g.Run(1.0f);
    // One frame more than the second, so that a step due exactly at its end has surely run.
    g.Frames(1);
    EXPECT_EQ(g.TextOf(g.Aztec().timeText), c.shown);
    EXPECT_EQ(g.TextOf(g.Aztec().alertText), c.levelTime - 1 < 20 ? std::string("TIME LEFT: ") + c.shown : "");
  }
}

TEST(AztecCountdown, DyingAsTheTimeRunsOutIsKilledInAction) {
  MissionGame g;
  g.Open();
  g.DisarmEnemies();
  // A time of 1 already counts as run out, and 0.5 hit points as dead, so both losses are due in
  // the same frame and the reason text shows which one is taken. OK was not pressed: the loss
  // tests do not wait for the countdown to start.
  g.Aztec().time = 1;
  g.Health().hitPoints = 0.5f;
  g.Frames(1);
  EXPECT_EQ(g.TextOf(g.M().gameOverReasonText), "You were Killed in Action!");
}

// ---------------------------------------------------------------------------------------
// Aztec: defusal meter

TEST(AztecBombMeter, FillsOnlyWhileTheBombButtonIsShownAndHeld) {
  MissionGame g;
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  game::CT_AztecManager& m = g.Aztec();
  // Looking away: the button is not offered, the script may not hold it and the key does nothing.
  EXPECT_FALSE(g.Control().defuseButtonShown);
  const std::string refused = g.Script("run 0.1\nhold Bomb 1\n");
  EXPECT_EQ(refused, "test:2: the button 'Bomb' is not shown: 'hold Bomb 1'");
  // Sets the input directly, past the script's check that the button is shown, so it is the
  // mission that has to ignore it.
  Input::Of(g.W()).SetButtonHeld("Bomb", true);  // the window's B key
  g.Run(1);
  // The key must be let go here, or it would go on filling the meter once the bomb is in view and
  // spoil the sums below.
  Input::Of(g.W()).SetButtonHeld("Bomb", false);
  EXPECT_FLOAT_EQ(m.bombSlider->Value(), 0);
  EXPECT_FALSE(m.bombSlider->GetGameObject().ActiveSelf());

  // Two spells of 2 s with a release between add up to a full meter at 0.25 a second.
  AimAtBomb(g);
  // 2 s at 0.25 a second give 0.5. The extra frame lets the manager see the release and hide the
  // slider.
  ASSERT_EQ(g.Script("hold Bomb 2\nframes 1\n"), "");
  EXPECT_NEAR(m.bombSlider->Value(), 0.5f, 0.01f);
  EXPECT_FALSE(m.bombSlider->GetGameObject().ActiveSelf()) << "hidden when let go";
  g.Run(1);
  EXPECT_NEAR(m.bombSlider->Value(), 0.5f, 0.01f) << "letting go never lowers it";
  // 1.9 s more make 0.5 + 0.475 = 0.975, just short of full. The 0.2 s that follow would reach
  // 1.025; the slider stops at its maximum and the win has frames enough to come.
  ASSERT_EQ(g.Script("hold Bomb 1.9\n"), "");
  EXPECT_FALSE(m.isGameWin);
  ASSERT_EQ(g.Script("hold Bomb 0.2\n"), "");
  EXPECT_FLOAT_EQ(m.bombSlider->Value(), m.bombSlider->maxValue);
  EXPECT_TRUE(m.isGameWin);
  EXPECT_FALSE(m.bomb->ActiveSelf()) << "defused";
}

TEST(AztecBombMeter, TheWinComesOnTheFrameAfterTheMeterIsFull) {
  MissionGame g;
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  AimAtBomb(g);
  game::CT_AztecManager& m = g.Aztec();
  // Held through the input and not through a script, because the loop has to look at the meter
  // after each single frame.
  Input::Of(g.W()).SetButtonHeld("Bomb", true);
  int frames = 0;
  // The cap of 400 frames ends the loop if the meter does not fill; the frame count below then
  // fails the test.
  while (m.bombSlider->Value() < m.bombSlider->maxValue && frames < 400) {
    g.Frames(1);
    ++frames;
  }
  EXPECT_NEAR(frames, 240, 2);  // 4 s at 60 frames a second
  EXPECT_FALSE(m.isGameWin);
  g.Frames(1);
  EXPECT_TRUE(m.isGameWin);
}

TEST(AztecBombMeter, TimeScaleSlowsOrStopsIt) {
  struct Case {
    float scale;
    // The meter runs on game time: at scale 0.01 the 4.1 real seconds below are 0.041 game
    // seconds, which give about 0.01 of the meter.
    float afterFourSeconds;  // of real time
  } const cases[] = {{1, 1}, {0.01f, 0.01f}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    MissionGame g;
    g.Open();
    g.DisarmEnemies();
    g.Press("OnOkayButton");
    AimAtBomb(g);
    g.W().SetTimeScale(c.scale);
    Input::Of(g.W()).SetButtonHeld("Bomb", true);
    // `Run` counts real time and leaves the scale to act; `RunGame` would divide it out again.
    g.Run(4.1f);
    EXPECT_NEAR(g.Aztec().bombSlider->Value(), c.afterFourSeconds, c.afterFourSeconds * 0.05f + 1e-6f);
  }
}

// ---------------------------------------------------------------------------------------
// Win and loss bookkeeping

TEST(MissionWin, PaysTheRewardAndOpensTheNextLevelOnlyFromTheHighestOpenOne) {
  // Winning level 2 with progress 2 stores 3, and the event names the newly opened level 3, not
  // the one played. A replay below the stored progress changes nothing and sends no event.
  struct Case {
    bool aztec;
    int level, progress;
    int storedAfter;
    const char* event;  // "" for none
  } const cases[] = {
      {true, 2, 2, 3, "UserhasCompletedLevel3OftheAztecMap"},
      {true, 2, 3, 3, ""},
      {false, 1, 1, 2, "UserhasCompletedLevel2OftheItalyMap"},
      {false, 1, 4, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.aztec ? "Aztec" : "Italy") << " level " << c.level << " progress "
                                      << c.progress);
    MissionGame g({.aztec = c.aztec, .level = c.level, .progress = c.progress, .record = [](game::SaveState& s) {
                     s.gold = 100;
                   }});
    g.Open();
    g.DisarmEnemies();
    if (c.aztec) g.Press("OnOkayButton");  // Italy plays at once once the tutorial was watched
    // Two kills at 50 make a reward of 100. With the 100 gold of the record that is 200 stored
    // after the win, and the doubled text reads $200.
    g.M().CalculateReward(50);
    g.M().CalculateReward(50);
    if (c.aztec) {
      Defuse(g);
    } else {
      GameObject* civ = FirstCivilian(g);
      ASSERT_NE(civ, nullptr);
      // The goal area stays inactive until a civilian has been seen, so this look has to come
      // before the walk to it. It also opens the objective panel, which the OK closes.
      AimAtCivilian(g, civ);
      g.Press("OnOkayButton");
      Vec3 goal = g.Italy().goalArea->transform.Position();
      ASSERT_EQ(g.Script(fmt::format("teleport {} 0 {}\nframes 2\n", goal.x, goal.z)), "");
      ASSERT_TRUE(g.M().isGameWin);
    }
    EXPECT_EQ(g.TextOf(g.M().rewardText), "$100");
    EXPECT_EQ(g.TextOf(g.M().doubleRewardText), "$200");
    EXPECT_EQ(g.Stored().gold, 200) << "paid and saved at the win";
    // Taken after the win, so that only events sent from here on, when the panel opens, are looked
    // at.
    const size_t events = g.Events().size();
    // The panel comes 0.3 game seconds after the win; 0.35 passes that by a few frames.
    g.RunGame(0.35f);
    ASSERT_TRUE(g.Shown(g.M().gameWinPanel));
    EXPECT_EQ(g.W().GetTime().timeScale, 0.01f);
    EXPECT_EQ(g.StoredInt(c.aztec ? game::kKeyCurrentLevelAztec : game::kKeyCurrentLevelItaly), c.storedAfter);
    std::vector<std::string> sent(g.Events().begin() + static_cast<long>(events), g.Events().end());
    EXPECT_EQ(Has(sent, c.event), *c.event != 0);
    // Counts by prefix, so a completion event for some other level, or one sent twice, is caught
    // as well.
    const auto completed = std::count_if(sent.begin(), sent.end(),
                                         [](const std::string& e) { return e.rfind("UserhasCompletedLevel", 0) == 0; });
    EXPECT_EQ(completed, *c.event != 0 ? 1 : 0);
    EXPECT_TRUE(g.M().nextLevelButton->ActiveSelf());
  }
}

TEST(MissionWin, ProgressTheStoreRefusesOpensNothingAndTheScreenSaysSo) {
  MissionGame g({.aztec = true, .level = 2, .progress = 2});
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  // The gold is saved at the win, but the progress only later, with the panel. The lock is taken
  // between the two, so it is the progress write that fails.
  Defuse(g);
  sqlite3* other = nullptr;  // holds the write lock: every write fails, as on a full disk
  ASSERT_EQ(sqlite3_open((g.DataDir() / "prefs.db").string().c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would wait for the first write and
  // block nobody until then.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  g.RunGame(0.35f);
  ASSERT_TRUE(g.Shown(g.M().gameWinPanel));
  g.Frames(1);
  // Looked up by name in the scene, as the notice is not a field of the manager.
  GameObject* notice = g.W().ActiveScene()->FindObject("saveNoticeText");
  ASSERT_TRUE(notice && notice->GetComponent<Text>());
  EXPECT_TRUE(notice->ActiveInHierarchy());
  EXPECT_EQ(notice->GetComponent<Text>()->text, "Level progress could not be saved: win this level again to open the next");
  EXPECT_FALSE(g.M().nextLevelButton->ActiveSelf()) << "the panel does not offer the level the line says is closed";
  // Gives the lock back before the store is read, so the check shows what was kept and not what a
  // locked file answers.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(g.StoredInt(game::kKeyCurrentLevelAztec), 2) << "level 3 stays closed, in the store and the game";
}

TEST(MissionWin, NoKillsPaysNothingAndEveryVideoOnTheWinPanelPaysAgain) {
  MissionGame g({.record = [](game::SaveState& s) { s.gold = 7; }});
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  Defuse(g);
  EXPECT_EQ(g.TextOf(g.M().rewardText), "$0");
  EXPECT_EQ(g.TextOf(g.M().doubleRewardText), "$0");
  EXPECT_EQ(g.Stored().gold, 7);

  // With a reward: each completed video pays it once more.
  g.M().reward = 150;
  // Each pass adds the reward of 150 once: 7 becomes 157, then 307. The text names the doubled
  // reward, 300, both times.
  for (int video = 1; video <= 2; ++video) {
    g.Video().isVideoWatched = true;
    g.Frames(1);
    EXPECT_EQ(g.Stored().gold, 7 + 150 * video);
    EXPECT_EQ(g.TextOf(g.M().adsRewardText), "Congrats, You Got 300Cash!");
    EXPECT_EQ(g.W().GetTime().timeScale, 1.0f);
  }
}

TEST(MissionWin, RateUsComesFirstAndTheWinPanelFollowsRateOrLaterAfterThreeTenthsOfASecond) {
  for (const char* answer : {"OnLaterButton", "OnRateButton"}) {
    SCOPED_TRACE(answer);
    // An unrated record is what brings up the rate-us panel; the other tests start rated and so
    // get the win panel directly.
    MissionGame g({.rated = false});
    g.Open();
    g.DisarmEnemies();
    g.Press("OnOkayButton");
    Defuse(g);
    // A full second is well past the usual 0.3, so a win panel that did not wait for the answer
    // would be open by now.
    g.RunGame(1);
    EXPECT_TRUE(g.Shown(g.M().rateUsPanel));
    EXPECT_FALSE(g.Shown(g.M().gameWinPanel)) << "waits for the answer";
    EXPECT_TRUE(g.Shown(g.M().gamePlayPanel));
    g.Press(answer);
    // 0.25 and then 0.1 more enclose the 0.3 s delay, which is counted from the answer and not
    // from the win.
    g.RunGame(0.25f);
    EXPECT_FALSE(g.Shown(g.M().gameWinPanel));
    g.RunGame(0.1f);
    EXPECT_TRUE(g.Shown(g.M().gameWinPanel));
    EXPECT_FALSE(g.Shown(g.M().rateUsPanel));
    const bool rate = std::string(answer) == "OnRateButton";
    // Only Rate is remembered in the store; Later leaves the record unrated.
    EXPECT_EQ(g.Stored().isRated, rate);
    const auto& urls = Application::Of(g.W()).OpenedUrls();
    EXPECT_EQ(urls.size(), rate ? 1u : 0u);
    if (rate) {
      EXPECT_NE(urls.back().find(Application::Of(g.W()).packageIdentifier), std::string::npos);
    }
  }
}

TEST(MissionLoss, FourKillsPayFortyAndTheFailedEventNamesTheStoredProgress) {
  struct Case {
    bool aztec;
    const char* reason;
    // The run is on level 2 while the stored progress is 3; the event names the 3.
    const char* event;
    float timeScale;  // on the game-over panel
  } const cases[] = {{true, "You were Killed in Action!", "UserhasfailedLevel3OftheAztecMap", 1},
                     {false, "Hostage wasn't Escorted!", "UserhasfailedLevel3OftheItalyMap", 0.01f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MissionGame g({.aztec = c.aztec, .level = 2, .progress = 3, .record = [](game::SaveState& s) { s.gold = 5; }});
    g.Open();
    g.DisarmEnemies();
    if (c.aztec) g.Press("OnOkayButton");
    // Four enemy soldiers fall to the player's shots: their damage components report the kills.
    auto& enemies = g.M().enemies;
    // The loop below uses the first four enemies without a further check.
    ASSERT_GE(enemies.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      kit::DamageEvent e;
      // Marks the hit as the player's, as a shot of theirs would be.
      e.byPlayer = true;
      enemies[k]->GetComponent<kit::DamageComponent>()->ApplyDamage(500, e);
    }
    g.Frames(1);
    EXPECT_EQ(g.M().enemyKilled, 4);
    // Each kill adds 50 to the win reward, but a loss pays 10 a kill: 4 * 10 = 40, which is the
    // sum on the panel and in the stored gold below.
    EXPECT_EQ(g.M().reward, 200);
    g.Health().hitPoints = 1;  // 1 is already down
    g.Frames(1);
    ASSERT_TRUE(g.M().isGameOver);
    EXPECT_EQ(g.TextOf(g.M().gameOverReasonText), c.reason);
    EXPECT_FALSE(g.Shown(g.M().gameOverPanel)) << "0.3 s later";
    // `RunGame` allows for the time scale, so the same 0.32 s passes the 0.3 s delay on both maps.
    g.RunGame(0.32f);
    ASSERT_TRUE(g.Shown(g.M().gameOverPanel));
    EXPECT_EQ(g.TextOf(g.M().enemyKilledText), "Enemy Killed: 4\nReward: $40");
    EXPECT_EQ(g.Stored().gold, 5 + 40);
    EXPECT_TRUE(Has(g.Events(), c.event));
    EXPECT_EQ(g.W().GetTime().timeScale, c.timeScale);
  }
}

TEST(MissionLoss, OnTheHighestOpenLevelOpensNothingInTheStoreOrOnTheMap) {
  // Every way to lose, on the map's highest open level: progress stays, and the map's level
  // buttons show the same levels open as before the run.
  struct Case {
    bool aztec;
    const char* reason;
    // Only prepares the losing state on the open mission; the loss itself is found by the frame
    // run after it.
    std::function<void(MissionGame&)> lose;
  } const cases[] = {
      {true, "You were Killed in Action!", [](MissionGame& g) { g.Health().hitPoints = 0; }},
      {true, "Bomb has been Exploded!", [](MissionGame& g) { g.Aztec().time = 1; }},
      {false, "Hostage wasn't Escorted!", [](MissionGame& g) { g.Health().hitPoints = 0; }},
      {false, "Hostage was Killed!",
       [](MissionGame& g) { g.Italy().Civillian.front()->GetComponent<kit::DamageComponent>()->hitPoints = 0; }},
  };
  // Serves as the level played and as the stored progress, the one combination in which a win
  // would open another level.
  constexpr int kLevel = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    MissionGame g({.aztec = c.aztec, .level = kLevel, .progress = kLevel});
    g.Open();
    g.DisarmEnemies();
    if (c.aztec) g.Press("OnOkayButton");
    c.lose(g);
    g.Frames(1);
    ASSERT_TRUE(g.M().isGameOver);
    EXPECT_EQ(g.TextOf(g.M().gameOverReasonText), c.reason);
    g.RunGame(0.32f);
    ASSERT_TRUE(g.Shown(g.M().gameOverPanel));
    EXPECT_FALSE(g.Shown(g.M().nextLevelButton));
    const char* key = c.aztec ? game::kKeyCurrentLevelAztec : game::kKeyCurrentLevelItaly;
    EXPECT_EQ(g.StoredInt(key), kLevel);
    // Home: the map's buttons are built again from the store.
    g.Press("OnHomeButton");
    // The menu loads over several frames. The cap of 30 ends the wait, and the assertion after it
    // reports a menu that did not come.
    for (int i = 0; i < 30 && g.W().ActiveSceneName() != game::kSceneMainMenu; ++i) g.Frames(1);
    ASSERT_EQ(g.W().ActiveSceneName(), game::kSceneMainMenu);
    // Gives the menu's objects their first frames, in which the level buttons get their state.
    g.Frames(2);
    game::Level_manager* levels = g.W().FindFirst<game::Level_manager>();
    ASSERT_NE(levels, nullptr);
    const auto& buttons = c.aztec ? levels->levels_aztech : levels->levels_italy;
    // At least one button has to lie above the progress, or the loop could not show that a closed
    // level stayed closed.
    ASSERT_GT(buttons.size(), static_cast<size_t>(kLevel));
    // `k` counts from 0 and levels from 1: with progress 3, buttons 0 to 2 are open and button 3,
    // for level 4, is closed.
    for (size_t k = 0; k < buttons.size(); ++k)
      EXPECT_EQ(buttons[k]->interactable, static_cast<int>(k) < kLevel) << "level " << k + 1;
    EXPECT_EQ(g.StoredInt(key), kLevel);
  }
}

TEST(MissionResult, TheFirstResultOfARunStands) {
  // A win, then the player's own grenade: no loss, paid once.
  {
    MissionGame g({.record = [](game::SaveState& s) { s.gold = 0; }});
    g.Open();
    g.DisarmEnemies();
    g.Press("OnOkayButton");
    g.M().CalculateReward(50);
    Defuse(g);
    // Death after the win; half a second is time enough for a loss and its panel, had one been
    // taken.
    g.Health().hitPoints = 0;
    g.RunGame(0.5f);
    EXPECT_FALSE(g.M().isGameOver);
    EXPECT_TRUE(g.Shown(g.M().gameWinPanel));
    EXPECT_EQ(g.Stored().gold, 50);
  }
  // A loss, then the meter fills: no win.
  {
    MissionGame g;
    g.Open();
    g.DisarmEnemies();
    g.Press("OnOkayButton");
    g.Aztec().time = 1;
    g.Frames(1);
    ASSERT_TRUE(g.M().isGameOver);
    // Fills the meter directly, without bomb and button. Two frames follow because a win would
    // come one frame after the meter is full.
    g.Aztec().bombSlider->SetValue(1);
    g.Frames(2);
    EXPECT_FALSE(g.M().isGameWin);
    EXPECT_TRUE(g.Aztec().bomb->ActiveSelf());
  }
}

// ---------------------------------------------------------------------------------------
// Italy

TEST(ItalyRules, TheGoalOpensAtTheFirstSightOfACivilianAndServesThePlayerOnce) {
  MissionGame g({.aztec = false});
  g.Open();
  g.DisarmEnemies();
  game::CT_ItalyManager& m = g.Italy();
  ASSERT_TRUE(m.goalArea);
  // Inactive at the start, so the position is read from an object that does not yet react to the
  // player.
  EXPECT_FALSE(m.goalArea->ActiveSelf());
  EXPECT_FALSE(g.Control().useButtonShown);
  const Vec3 goal = m.goalArea->transform.Position();

  // Closed: standing in it does nothing.
  ASSERT_EQ(g.Script(fmt::format("teleport {} 0 {}\nframes 3\n", goal.x, goal.z)), "");
  EXPECT_FALSE(m.isGameWin);

  // The first sight of the hostage opens it and shows the objective; holding use makes them follow.
  GameObject* civ = FirstCivilian(g);
  ASSERT_NE(civ, nullptr);
  AimAtCivilian(g, civ);
  EXPECT_TRUE(g.Control().useButtonShown);
  EXPECT_TRUE(m.goalArea->ActiveSelf());
  EXPECT_TRUE(g.Shown(m.objectivePanel));
  g.Press("OnOkayButton");
  // Seeing the civilian only offers the action; this hold is what makes them follow.
  ASSERT_EQ(g.Script("hold Use 0.2\n"), "");
  EXPECT_TRUE(civ->GetComponent<game::AI>()->followPlayer);
  // Looking at something else hides the action button; a second sight does not reopen the panel.
  ASSERT_EQ(g.Script(fmt::format("face {} 0 {}\nframes 2\n", civ->transform.Position().x, civ->transform.Position().z - 1)), "");
  EXPECT_FALSE(g.Control().useButtonShown);
  AimAtCivilian(g, civ);
  EXPECT_FALSE(g.Shown(m.objectivePanel));

  // Another body entering the goal area neither wins nor uses it up.
  GameObject* enemy = m.enemies.front().Get();
  // Moves an enemy straight into the area, so the trigger has to tell the player from other
  // bodies.
  enemy->transform.SetPosition(goal - Vec3(0, 1.4f, 0));
  g.Frames(2);
  EXPECT_FALSE(m.isGameWin);
  // The trigger has an `isGameWin` of its own, which marks it as used and is separate from the
  // manager's; this one would stay set and keep the player from winning later.
  EXPECT_FALSE(m.goalArea->GetComponent<game::CT_ItalyVictroyTrigger>()->isGameWin);
  // The player does, with the hostage far away.
  ASSERT_EQ(g.Script(fmt::format("teleport {} 0 {}\nframes 2\n", goal.x, goal.z)), "");
  EXPECT_TRUE(m.isGameWin);
  EXPECT_TRUE(m.goalArea->GetComponent<game::CT_ItalyVictroyTrigger>()->isGameWin);
}

TEST(ItalyRules, WithNoCivilianLeftTheGoalNeitherWinsNorCanWinLater) {
  MissionGame g({.aztec = false});
  g.Open();
  g.DisarmEnemies();
  game::CT_ItalyManager& m = g.Italy();
  // The goal has to be opened by a sight of the civilian while there still is one.
  AimAtCivilian(g, FirstCivilian(g));
  g.Press("OnOkayButton");
  // The civilian is taken away (not killed: that would lose).
  for (auto& civ : m.Civillian) civ->Destroy();
  // Lets the destroyed civilians drop out of the manager's list, which the next line relies on.
  g.Frames(2);
  ASSERT_TRUE(m.Civillian.empty());
  const Vec3 goal = m.goalArea->transform.Position();
  // In, out and in again: the first entry uses up the trigger, and the second shows that it does
  // not get another chance.
  ASSERT_EQ(g.Script(fmt::format("teleport {} 0 {}\nframes 2\nteleport 0 0 0\nframes 2\nteleport {} 0 {}\nframes 2\n",
                                 goal.x, goal.z, goal.x, goal.z)),
            "");
  EXPECT_TRUE(m.goalArea->GetComponent<game::CT_ItalyVictroyTrigger>()->isGameWin) << "used at the first entry";
  EXPECT_FALSE(m.isGameWin);
  EXPECT_FALSE(m.isGameOver);
}

TEST(ItalyRules, LossReasons) {
  // The player's death is "not escorted"; a civilian at 0.5 hit points is killed, whatever the other's state.
  {
    MissionGame g({.aztec = false});
    g.Open();
    g.DisarmEnemies();
    g.Health().hitPoints = 0;
    g.Frames(1);
    EXPECT_EQ(g.TextOf(g.M().gameOverReasonText), "Hostage wasn't Escorted!");
  }
  {
    // Level 3 has more than one civilian. The last one is hurt below, so a check of the first
    // alone would miss it.
    MissionGame g({.aztec = false, .level = 3});
    g.Open();
    g.DisarmEnemies();
    auto& civs = g.Italy().Civillian;
    ASSERT_GE(civs.size(), 2u);
    civs.back()->GetComponent<kit::DamageComponent>()->hitPoints = 0.5f;
    g.Frames(1);
    EXPECT_TRUE(g.M().isGameOver);
    EXPECT_EQ(g.TextOf(g.M().gameOverReasonText), "Hostage was Killed!");
  }
}

TEST(ItalyHostage, FollowsAndStaysOnUseWithAnAnswerWhileABystanderOnlyFollows) {
  MissionGame g({.aztec = false, .level = 3});
  g.Open();
  g.DisarmEnemies();
  game::AI *hostage = nullptr, *bystander = nullptr;
  for (const Ref<GameObject>& c : g.Italy().Civillian) {
    game::AI* ai = c->GetComponent<game::AI>();
    ASSERT_NE(ai, nullptr);
    (ai->npcId == "hostage" ? hostage : bystander) = ai;
  }
  ASSERT_NE(hostage, nullptr);
  ASSERT_NE(bystander, nullptr);
  EXPECT_FALSE(hostage->targetForEnemies) << "its captors guard it unless the level says otherwise";
  // The name of the last clip this character played, footsteps left out, or "" when it said
  // nothing. Later matches overwrite earlier ones.
  auto lastVoice = [&](game::AI* ai) {
    std::string clip;
    for (const PlayRecord& p : Audio::Of(g.W()).Recording()->Plays())
      if (p.sourceObjectName == ai->GetGameObject().name && p.clipName.find("step") == std::string::npos)
        clip = p.clipName;
    return clip;
  };
  // One use of a character. The first sight of a civilian opens the objective panel, so it is
  // closed before the hold, and earlier plays are cleared so that `lastVoice` hears only the
  // answer to this use.
  auto use = [&](game::AI* ai) {
    AimAtCivilian(g, &ai->GetGameObject());
    if (g.Shown(g.M().objectivePanel)) g.Press("OnOkayButton");
    Audio::Of(g.W()).Recording()->ClearPlays();
    ASSERT_EQ(g.Script("hold Use 0.2\n"), "");
  };
  // Three uses, each after the last one's half second: follow, stay, follow; each answered.
  const struct {
    // Each use turns the hostage's state round, and either of two clips may answer it, so the
    // check accepts both.
    bool following;
    const char* answers[2];
  } steps[] = {{true, {"civ_follow_1", "civ_follow_2"}}, {false, {"civ_stay_1", "civ_stay_2"}},
               {true, {"civ_follow_1", "civ_follow_2"}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.following ? "follow me" : "stay here");
    use(hostage);
    EXPECT_EQ(hostage->followPlayer, step.following);
    const std::string heard = lastVoice(hostage);
    EXPECT_TRUE(heard == step.answers[0] || heard == step.answers[1]) << heard;
    if (!step.following) {
      // On "stay" the start position becomes the place where the hostage stands, so it does not
      // walk back to where it began.
      EXPECT_LT(Distance(hostage->startPosition, hostage->GetTransform().Position()), 0.01f) << "stays where it stood";
    }
    // Longer than the half second that must pass between two uses; a shorter wait would lose the
    // next one.
    g.RunGame(0.6f);
  }
  // A bystander follows on the hold and keeps following: it takes no commands.
  for (int i = 0; i < 2; ++i) {
    // The second pass is the telling one: the same use would make a hostage stay.
    use(bystander);
    EXPECT_TRUE(bystander->followPlayer);
    g.RunGame(0.6f);
  }
}

// ---------------------------------------------------------------------------------------
// The kit's hooks

TEST(MissionHooks, HitMessagesShareOneTimerAndEnemyFireStopsAtTheEnd) {
  MissionGame g;
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  kit::WeaponInventory& inv = *g.M().weaponInventory;
  // The second message comes at 0.5 s, still stands at 1.0 and is gone at 1.3, so the text lasts
  // between 0.5 and 0.8 s. A separate timer for the first message would have wiped the second
  // before 1.0.
  inv.ShowHitMessage(kit::kHeadShotText);
  EXPECT_EQ(g.TextOf(g.M().statusText), "Head Shot");
  g.Run(0.5f);
  inv.ShowHitMessage(kit::kBodyShotText);
  g.Run(0.5f);  // 1 s after the first: the second still stands
  EXPECT_EQ(g.TextOf(g.M().statusText), "Body Shot");
  g.Run(0.3f);
  EXPECT_EQ(g.TextOf(g.M().statusText), "");

  kit::NpcAttack* attack = g.M().enemies.front()->GetComponent<kit::NpcAttack>();
  // Switched back on after `DisarmEnemies`, so that the later refusal to fire comes from the end
  // of the mission and not from the disabled component.
  attack->SetEnabled(true);
  EXPECT_TRUE(attack->MayFire());
  Defuse(g);
  EXPECT_FALSE(attack->MayFire());
}

// ---------------------------------------------------------------------------------------
// Layouts

TEST(MissionLayouts, OnlyTheChosenLayoutAndANextLevelOnlyWhileOneExists) {
  // 0 is no level chosen and 6 lies past the last one; both leave all layouts off. Level 5 has a
  // layout but no next level.
  struct Case {
    int level;
    const char* layout;  // null: none
    bool next;
  } const cases[] = {{0, nullptr, false}, {1, "Level1", true}, {4, "Level4", true}, {5, "Level5", false},
                     {6, nullptr, false}};
  for (bool aztec : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (aztec ? "Aztec" : "Italy") << " level " << c.level);
      MissionGame g({.aztec = aztec, .level = c.level});
      g.Open();
      game::MissionManager& m = g.M();
      for (auto& root : m.Levels) EXPECT_EQ(root->ActiveSelf(), c.layout && root->name == c.layout) << root->name;
      GameObject* layout = m.ActiveLayout();
      EXPECT_EQ(layout ? layout->name : std::string(), c.layout ? c.layout : "");
      if (aztec) {
        auto& az = g.Aztec();
        // Levels count from 1 and the time list from 0, so level 1 reads entry 0. Without a layout
        // the countdown stays at 90.
        EXPECT_FLOAT_EQ(az.time, c.layout ? az.Levels_time[c.level - 1] : 90);
        // Without a layout both sides are null, so the same line also checks that no bomb is
        // picked from an inactive one.
        EXPECT_EQ(az.bomb ? az.bomb->transform.Parent() : nullptr, layout) << "the active layout's bomb";
      } else {
        auto& it = g.Italy();
        EXPECT_EQ(it.goalArea ? it.goalArea->transform.Parent() : nullptr, layout) << "the active layout's goal";
      }
      // The win panel offers the next level only while there is one.
      m.ShowGameWin();
      EXPECT_EQ(m.nextLevelButton->ActiveSelf(), c.next);
    }
}

TEST(MissionLayouts, NextLevelRaisesTheMapsNumberAndReloads) {
  MissionGame g({.level = 1});
  g.Open();
  g.DisarmEnemies();
  g.Press("OnOkayButton");
  Defuse(g);
  g.RunGame(0.35f);
  g.Press("ON_Level_next_Button");
  EXPECT_EQ(game::MapManager::mission_number_aztec, 2);
  EXPECT_EQ(g.W().GetTime().timeScale, 1.0f);
  // The reload opens a scene of the same name, so the name alone proves little; the layout and the
  // cleared win flag below show that it happened.
  g.Frames(20);
  EXPECT_EQ(g.W().ActiveSceneName(), game::kSceneAztec);
  EXPECT_EQ(g.M().ActiveLayout()->name, "Level2");
  EXPECT_FALSE(g.M().isGameWin) << "a fresh manager";
}

TEST(MissionStart, StartWithNoLevelChosenPlaysTheMapsHighestOpenLevel) {
  // Nothing pressed on the level panel since launch: the map's highest open level, at most its
  // last one; with no level open, Start loads nothing.
  struct Case {
    bool aztec;
    int progress;
    // Progress 9 is held to 5, the map's last level; progress 0 leaves nothing to start.
    int played;  // 0: stays in the menu
  } const cases[] = {{false, 3, 3}, {true, 2, 2}, {true, 9, 5}, {false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.aztec ? "Aztec" : "Italy") << " progress " << c.progress);
    // These numbers are static and outlive a game, so a level chosen by an earlier test or case
    // would otherwise be played here.
    game::MapManager::mission_number_aztec = 0;
    game::MapManager::Mission_number_italy = 0;
    MissionGame g({.aztec = c.aztec, .progress = c.progress});
    g.Press("OnMissionsButton");
    // The argument picks the map: "1" is Aztec and "0" is Italy.
    g.Press("OnMapSelect", c.aztec ? "1" : "0");
    g.Press("OnStartMission");
    g.Run(1);
    // A reference to the static number, which the start button sets to the level it picked.
    const int& number = c.aztec ? game::MapManager::mission_number_aztec : game::MapManager::Mission_number_italy;
    EXPECT_EQ(number, c.played);
    if (c.played == 0) {
      EXPECT_EQ(g.W().ActiveSceneName(), game::kSceneMainMenu);
      continue;
    }
    ASSERT_EQ(g.W().ActiveSceneName(), c.aztec ? game::kSceneAztec : game::kSceneItaly);
    GameObject* layout = g.M().ActiveLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->name, fmt::format("Level{}", c.played));
    // The player stands on it.
    g.Run(2);
    // No respawn and firm ground after two seconds show that the player started on the layout and
    // did not fall through it.
    EXPECT_EQ(g.Health().GetGameObject().GetComponent<kit::MovementController>()->respawns, 0);
    EXPECT_TRUE(g.Health().GetGameObject().GetComponent<kit::MovementController>()->grounded);
  }
}

TEST(MissionStart, AFallOutOfTheLevelPutsThePlayerBackAtTheStart) {
  for (bool aztec : {true, false}) {
    SCOPED_TRACE(aztec ? "Aztec" : "Italy");
    MissionGame g({.aztec = aztec, .level = 2});
    g.Open();
    g.DisarmEnemies();
    std::string error;
    // The level file is read separately from the running mission, to learn the start position and
    // how far the blocks reach.
    auto level = content::LoadLevel(
        content::LevelPath(content::DefaultContentDir(), aztec ? game::kSceneAztec : game::kSceneItaly, 2), &error);
    ASSERT_TRUE(level) << error;
    // Past the level's far edge, where nothing holds the player up.
    float edge = level->playerStart.x;
    // Takes the longer horizontal side of each block from its centre, which covers the block
    // whichever way it is turned. The further 20 units below put the player clear of all of them.
    for (const content::LevelBlock& b : level->blocks)
      edge = std::max(edge, b.center.x + std::max(b.size.x, b.size.z));
    kit::MovementController& move = *g.Health().GetGameObject().GetComponent<kit::MovementController>();
    const float hitPoints = g.Health().hitPoints;
    ASSERT_EQ(g.Script(fmt::format("teleport {} {} {}\nframes 1\n", edge + 20, level->playerStart.y,
                                   level->playerStart.z)),
              "");
    // Shows that the player really is in the air, so the ground found later comes from being put
    // back.
    EXPECT_FALSE(move.grounded);
    g.Run(3);
    EXPECT_EQ(move.respawns, 1);
    // The transform sits in the middle of the capsule; half its height is taken off to compare the
    // feet with the start, which is given at floor level.
    const Vec3 feet = move.GetTransform().Position() - Vec3::Up() * (move.CapsuleHeight() * 0.5f);
    EXPECT_LT(Distance(feet, level->playerStart), 0.3f) << feet.x << " " << feet.y << " " << feet.z;
    EXPECT_TRUE(move.grounded);
    EXPECT_EQ(g.Health().hitPoints, hitPoints) << "no harm from the fall";
    EXPECT_FALSE(g.M().isGameOver);
    const auto& log = g.W().GetLog().Entries();
    // `find` returning 0 means that the text begins with these words; whatever follows them is
    // left open.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogEntry& e) {
      return e.level == LogLevel::Warning && e.text.find("The player fell out of the level") == 0;
    }));
  }
}

// ---------------------------------------------------------------------------------------
// Pause

TEST(MissionPause, PauseSlowsTimeAndTheSliderSavesTheSensitivity) {
  MissionGame g({.record = [](game::SaveState& s) { s.mouseSensitivity = 6; }});
  g.Open();
  g.DisarmEnemies();
  EXPECT_FLOAT_EQ(g.M().mouseSensitivitySlider->Value(), 6) << "set from the record on the first frame";
  g.Press("OnOkayButton");
  g.Press("OnPauseButton");
  EXPECT_TRUE(g.Shown(g.M().pausePanel));
  EXPECT_EQ(g.W().GetTime().timeScale, 0.01f);
  // The HUD buttons are switched off by the frame after the panel opens, not by the press itself.
  g.S().Frames(1);
  EXPECT_FALSE(g.M().hudButtons.front()->interactable) << "the HUD waits under the panel";
  // The new value is in the store straight after the slide, before any frame and without leaving
  // the panel.
  g.Slide("OnMouseSensitivitySlider", 2.5f);
  EXPECT_FLOAT_EQ(g.Stored().mouseSensitivity, 2.5f);
  g.Frames(1);
  GameObject* shown = g.W().ActiveScene()->FindObject("mouseSensitivitySliderValue");
  ASSERT_TRUE(shown && shown->GetComponent<Text>());
  EXPECT_EQ(shown->GetComponent<Text>()->text, "2.5") << "the slider shows its value";
  g.Press("OnResumeButton");
  EXPECT_EQ(g.W().GetTime().timeScale, 1.0f);
  EXPECT_FALSE(g.Shown(g.M().pausePanel));
  // Checked without a frame between, so resuming has to give the HUD back at once.
  EXPECT_TRUE(g.M().hudButtons.front()->interactable);
}

// ---------------------------------------------------------------------------------------
// Test aids and the script's hold outside a mission

TEST(MissionScript, TestAidsAndOfferedButtonsNeedAPlayer) {
  // `Open` is not called, so the scripts run in the menu, where there is no player.
  MissionGame g;  // in the main menu
  struct Case {
    const char* line;
    const char* says;  // "" when it runs
  } const cases[] = {
      {"teleport 0 0 0", "test:1: no player to teleport in this scene: 'teleport 0 0 0'"},
      {"face 0 0 1", "test:1: no player to turn in this scene: 'face 0 0 1'"},
      {"hold Bomb 0.1", "test:1: the button 'Bomb' is not shown: 'hold Bomb 0.1'"},
      {"hold Use 0.1", "test:1: the button 'Use' is not shown: 'hold Use 0.1'"},
      {"hold Fire 0.1", ""},
  };
  // A refused line is quoted in its message without the line break. Fire is not an offered button
  // like Bomb and Use, so holding it runs in any scene.
  for (const Case& c : cases) EXPECT_EQ(g.Script(std::string(c.line) + "\n"), c.says);
}
