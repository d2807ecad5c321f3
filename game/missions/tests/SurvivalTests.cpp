// The survival screen: the end of a run and its pay, restart, pause, the video offers, and the
// waves' rule and bookkeeping.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "engine/nav/Nav.h"
#include "game/ads/VideoAdsManager.h"
#include "game/missions/tests/SurvivalTestKit.h"
#include "services/Services.h"

using namespace ct;
using ct::game::GameManager;
using ct::game::WaveSettings;
using ct::testing::Arena;

namespace {

// Notes the time scale at every sound that starts, so a handler's order of "time scale, click"
// shows.
class ScaleAtPlay final : public AudioBackend {
 public:
  // Holds a bare reference, so the world has to outlive this backend once the audio system owns
  // it.
  explicit ScaleAtPlay(World& w) : w_(w) {}
  // The scale is copied inside the call because a handler may change it on its very next line; a
  // reading taken after the press would show the final scale and hide the order.
  void Play(const VoiceStart&) override { scales.push_back(w_.GetTime().timeScale); }
  void Stop(uint64_t) override {}
  void SetVolume(uint64_t, float) override {}
  std::vector<float> scales;

 private:
  World& w_;
};

TEST(SurvivalRun, OnlyHitPointsBelowOneEndTheRun) {
  // 1.0 and 0.99 sit on either side of the limit, and -20 stands for a hit that overshoots zero.
  struct Case {
    float hitPoints;
    bool over;
  } cases[] = {{1.0f, false}, {1.5f, false}, {0.99f, true}, {0.0f, true}, {-20.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hitPoints);
    // Every case gets its own arena, so a run that has ended cannot colour the next case.
    Arena a;
    // With the wave timers cancelled no hunter arrives, and the hit points set below stay as the
    // test left them.
    a.EnterQuiet();
    a.Player().hitPoints = c.hitPoints;
    a.Frames(3);
    EXPECT_EQ(a.Gm().isGameOver, c.over);
    EXPECT_EQ(a.Shown("gameOverPanel"), c.over);
    EXPECT_EQ(a.Shown("gamePlayPanel"), !c.over);
    if (!c.over) {
      // The slider carries the hit points themselves, not a fraction of the maximum: 1.5 hit
      // points must read 1.5.
      EXPECT_FLOAT_EQ(a.Comp<Slider>("healthSlider").Value(), c.hitPoints);
    }
  }
}

TEST(SurvivalRun, DeathPaysTheRewardOnceAndSavesAtThatMoment) {
  Arena a;
  a.EnterQuiet();
  const int before = a.Gold();
  // No wave has run, so the reward is put in by hand; the end of the run must pay this figure as
  // it stands.
  a.Gm().currentReward = 150;
  a.Player().hitPoints = 0.5f;
  a.Frames(1);
  EXPECT_EQ(a.TextOf("totalRewardText"), "TOTAL REWARD: 150");
  EXPECT_EQ(a.Gold(), before + 150);
  EXPECT_EQ(a.Stored().gold, before + 150);  // in the store in the same frame
  // Still below 1 on every later frame: no second payment, no second save.
  game::SaveManager::Instance->state.gold = 7;  // would be written by any later save
  a.Frames(60);
  // The planted 7 makes any later save visible: a plain save would store 7, and a second payment
  // followed by a save would store 157.
  EXPECT_EQ(a.Stored().gold, before + 150);
  // A fresh value that is still below 1 also catches code that would react to a change in hit
  // points instead of remembering that the run is over.
  a.Player().hitPoints = 0.2f;
  a.Frames(5);
  EXPECT_EQ(a.Stored().gold, before + 150);
  EXPECT_TRUE(a.Shown("gameOverPanel"));
}

TEST(SurvivalRun, RestartReloadsTheArenaAndANewDeathPaysAgain) {
  Arena a;
  a.EnterQuiet();
  a.Gm().currentReward = 150;
  a.Player().hitPoints = 0;
  a.Frames(1);
  ASSERT_EQ(a.Gold(), 150);
  // Kept for its address alone: after the reload it is compared with the new instance and not
  // dereferenced.
  GameManager* first = &a.Gm();

  a.Press("OnRestartButton");
  EXPECT_TRUE(a.Shown("loadingPanel"));
  // The press merely starts the load, so frames are stepped until the old manager is no longer the
  // instance. The limit of 120 turns a load that never finishes into a failed assertion instead of
  // a hang.
  for (int i = 0; i < 120 && GameManager::Instance.Get() == first; ++i) a.Frames(1);
  // The loop can stop while there is no instance at all, between the two scenes; one more frame
  // comes before the new manager is looked at.
  a.Frames(1);
  ASSERT_TRUE(GameManager::Instance);
  ASSERT_NE(GameManager::Instance.Get(), first);
  EXPECT_EQ(a.W().ActiveSceneName(), "Survival");
  EXPECT_FALSE(a.Gm().isGameOver);
  EXPECT_TRUE(a.Shown("gamePlayPanel"));
  EXPECT_FALSE(a.Shown("gameOverPanel"));
  EXPECT_FLOAT_EQ(a.Player().hitPoints, a.Player().maximumHitPoints);

  // EnterQuiet cancelled the timers of the old scene's spawner; the reloaded scene has a new one,
  // which must be silenced again.
  a.Spawner().CancelTimedCalls();
  a.Gm().currentReward = 150;
  a.Player().hitPoints = 0;
  a.Frames(1);
  EXPECT_TRUE(a.Gm().isGameOver);
  // Gold outlives the reload while the run's state starts afresh: 150 from the first death plus
  // 150 from the second.
  EXPECT_EQ(a.Gold(), 300);
  EXPECT_EQ(a.Stored().gold, 300);
}

TEST(SurvivalRun, HomeLoadsTheMainMenu) {
  Arena a;
  a.EnterQuiet();
  a.Player().hitPoints = 0;
  a.Frames(1);
  a.Press("OnHomeButton");
  EXPECT_TRUE(a.Shown("loadingPanel"));
  for (int i = 0; i < 120 && a.W().ActiveSceneName() != "MainMenu"; ++i) a.Frames(1);
  EXPECT_EQ(a.W().ActiveSceneName(), "MainMenu");
  // The instance must read as empty once its scene is gone, or menu code could reach a manager
  // that no longer exists.
  EXPECT_FALSE(GameManager::Instance);
}

TEST(SurvivalPause, PauseFreezesGameTimeAndResumeRestoresItBeforeTheClick) {
  Arena a;
  a.Enter();
  a.Run(4);  // wave 1 is on its way
  // SetBackend takes ownership, so this raw pointer is good only while the backend stays
  // installed. It goes in after the wave has started, which keeps earlier sounds out of the list;
  // the exact comparison at the end allows two sounds and no more.
  auto* sounds = new ScaleAtPlay(a.W());
  Audio::Of(a.W()).SetBackend(std::unique_ptr<AudioBackend>(sounds));
  auto hunters = a.Hunters();
  ASSERT_FALSE(hunters.empty());
  const Vec3 hunterAt = hunters[0]->GetTransform().Position();

  a.Press("OnPauseButton");
  EXPECT_EQ(a.W().GetTime().timeScale, 0.0f);
  EXPECT_TRUE(a.Shown("pausePanel"));
  EXPECT_FALSE(a.Shown("gamePlayPanel"));
  const double frozen = a.W().GetTime().time;
  a.Run(5);
  // Exact equality is intended: at a scale of 0 each frame adds nothing, so not even rounding may
  // move the clock.
  EXPECT_EQ(a.W().GetTime().time, frozen);
  EXPECT_EQ(hunters[0]->GetTransform().Position(), hunterAt);

  a.Press("OnResumeButton");
  EXPECT_EQ(a.W().GetTime().timeScale, 1.0f);
  EXPECT_TRUE(a.Shown("gamePlayPanel"));
  EXPECT_FALSE(a.Shown("pausePanel"));
  a.Frames(10);
  EXPECT_GT(a.W().GetTime().time, frozen);
  // Pause clicks before it freezes; resume unfreezes before it clicks.
  EXPECT_EQ(sounds->scales, (std::vector<float>{1.0f, 1.0f}));
}

TEST(SurvivalPause, TheSensitivitySliderSavesAndARestartFromThePauseRunsAtFullSpeed) {
  Arena a;
  a.EnterQuiet();
  a.Press("OnPauseButton");
  a.S().Slide("OnMouseSensitivitySlider", 7.5f);
  // Read from the store before the test steps a frame, so the slider's own handler has to do the
  // saving, with the game still paused.
  EXPECT_FLOAT_EQ(a.Stored().mouseSensitivity, 7.5f);
  a.Frames(1);
  EXPECT_EQ(a.Comp<Text>("mouseSensitivitySliderValue").text, "7.5") << "the slider shows its value";
  a.Press("OnRestartButton");
  // Taking the pointer after the press works because the load needs further frames, and the old
  // manager is still the instance here.
  GameManager* first = &a.Gm();
  for (int i = 0; i < 120 && GameManager::Instance.Get() == first; ++i) a.Frames(1);
  a.Frames(1);
  // The restart was pressed at a scale of 0, so something on the way must put it back to 1, or the
  // new run would start frozen.
  EXPECT_EQ(a.W().GetTime().timeScale, 1.0f);
  EXPECT_FLOAT_EQ(a.Comp<Slider>("mouseSensitivitySlider").Value(), 7.5f);
}

TEST(SurvivalPause, ThePauseKeyTogglesThePauseAndThePointerIsFreeOnlyOverPanels) {
  Arena a;
  a.EnterQuiet();
  Input& in = Input::Of(a.W());
  // One full press: a frame held, then a frame released. Without the released frame the next call
  // would look like the same press still going on, and the pause would not toggle.
  auto key = [&] {
    in.SetButtonHeld(GameManager::kPauseButton, true);
    a.Frames(1);
    in.SetButtonHeld(GameManager::kPauseButton, false);
    a.Frames(1);
  };
  EXPECT_TRUE(in.cursorLocked);  // playing: the mouse looks around
  key();
  EXPECT_TRUE(a.Shown("pausePanel"));
  EXPECT_EQ(a.W().GetTime().timeScale, 0.0f);
  EXPECT_FALSE(in.cursorLocked);
  EXPECT_TRUE(in.cursorVisible);
  key();
  EXPECT_TRUE(a.Shown("gamePlayPanel"));
  EXPECT_EQ(a.W().GetTime().timeScale, 1.0f);
  EXPECT_TRUE(in.cursorLocked);

  a.Press("OnGrenadeVideoButton");  // a dialogue wants the pointer, and the key leaves it be
  key();
  EXPECT_TRUE(a.Shown("watchGrenadeVideoDialogue"));
  EXPECT_FALSE(a.Shown("pausePanel"));
  EXPECT_FALSE(in.cursorLocked);
  a.Press("OnCancelGrenadeVideo");
  a.Frames(1);
  EXPECT_TRUE(in.cursorLocked);

  a.Player().hitPoints = 0;
  a.Frames(1);
  key();  // no pause over the game-over panel
  EXPECT_TRUE(a.Shown("gameOverPanel"));
  EXPECT_FALSE(a.Shown("pausePanel"));
  // A scale still at 1 shows that the key did nothing at all here, rather than pausing behind the
  // panel.
  EXPECT_EQ(a.W().GetTime().timeScale, 1.0f);
  EXPECT_FALSE(in.cursorLocked);
}

TEST(SurvivalPause, AVideoOfferTakenFromThePauseResumesPlay) {
  Arena a;
  a.EnterQuiet();
  a.Run(1);
  a.Player().hitPoints = 30;
  a.Press("OnPauseButton");
  a.Press("OnRefillHealthButton");  // the pause panel's: the HUD is hidden
  EXPECT_TRUE(a.Shown("watchHealthVideoDialogue"));
  EXPECT_TRUE(a.Shown("pausePanel"));
  EXPECT_EQ(a.W().GetTime().timeScale, 0.0f);
  // Taking the offer has to leave the pause at once, since the scale and the panels are checked
  // before another frame runs. The refill itself is looked for a few frames later.
  a.Press("WatchHealthVideo");
  EXPECT_EQ(a.W().GetTime().timeScale, 1.0f);
  EXPECT_TRUE(a.Shown("gamePlayPanel"));
  EXPECT_FALSE(a.Shown("pausePanel"));
  a.Frames(3);
  EXPECT_FLOAT_EQ(a.Player().hitPoints, a.Player().maximumHitPoints);
}

TEST(SurvivalVideo, OnlyACompletedVideoRefillsHealthOrGivesGrenades) {
  using services::ViewerAction;
  // Each row pairs one offer with one way the viewer may end the video. The Finish rows also show
  // that one offer's reward does not spill into the other: a refill adds no grenades, and grenades
  // do not heal.
  struct Case {
    const char* offer;
    const char* dialogue;
    const char* watch;
    ViewerAction action;
    bool refilled;
    int grenadesAdded;
  } cases[] = {
      {"OnRefillHealthButton", "watchHealthVideoDialogue", "WatchHealthVideo", ViewerAction::Finish, true, 0},
      {"OnRefillHealthButton", "watchHealthVideoDialogue", "WatchHealthVideo", ViewerAction::Skip, false, 0},
      {"OnGrenadeVideoButton", "watchGrenadeVideoDialogue", "WatchGrenadeVideo", ViewerAction::Finish, false, 5},
      {"OnGrenadeVideoButton", "watchGrenadeVideoDialogue", "WatchGrenadeVideo", ViewerAction::Fail, false, 0},
      {"OnGrenadeVideoButton", "watchGrenadeVideoDialogue", "WatchGrenadeVideo", ViewerAction::Close, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.watch) + " " + services::ViewerActionName(c.action));
    Arena a;
    a.EnterQuiet();
    a.Run(1);  // the menu's after-load ad has come and gone
    a.Player().hitPoints = 40;
    const int grenades = a.Inventory().grenades;
    a.Press(c.offer);
    const std::string dialogue = c.dialogue;
    EXPECT_TRUE(a.Shown(dialogue));
    EXPECT_TRUE(a.Shown("gamePlayPanel"));  // the offer comes over the HUD
    // The answer must be in place before the watch button is pressed, because that press is what
    // requests the video.
    a.W().Service<services::AdRecorder>()->SetViewerAction(c.action);
    a.Press(c.watch);
    EXPECT_FALSE(a.Shown(dialogue));
    // One flag tells the two offers apart when a reward comes in. It follows the button pressed,
    // not the outcome, so it is checked for skipped and failed videos too.
    EXPECT_EQ(a.Gm().isRefillVideo, std::string(c.watch) == "WatchHealthVideo");
    a.Frames(3);
    EXPECT_FLOAT_EQ(a.Player().hitPoints, c.refilled ? a.Player().maximumHitPoints : 40.0f);
    EXPECT_EQ(a.Inventory().grenades, grenades + c.grenadesAdded);
    // One video pays once.
    a.Player().hitPoints = 40;
    // Hit points are back at 40, so a reward that was not used up would show now as a second
    // refill or as five more grenades.
    a.Frames(3);
    EXPECT_FLOAT_EQ(a.Player().hitPoints, 40.0f);
    EXPECT_EQ(a.Inventory().grenades, grenades + c.grenadesAdded);
  }
}

TEST(SurvivalVideo, CancelAsksForNothingAndAVideoFlaggedElsewhereIsLeftAlone) {
  Arena a;
  a.EnterQuiet();
  a.Run(1);
  auto* recorder = a.W().Service<services::AdRecorder>();
  // Other ads may already have been requested by now, so the test compares against this count and
  // not against zero.
  const size_t requests = recorder->Requests().size();
  a.Press("OnRefillHealthButton");
  // The same cancel handler closes both dialogues, the health one included, despite its name.
  a.Press("OnCancelGrenadeVideo");
  EXPECT_FALSE(a.Shown("watchHealthVideoDialogue"));
  EXPECT_TRUE(a.Shown("gamePlayPanel"));
  EXPECT_EQ(recorder->Requests().size(), requests);

  a.Player().hitPoints = 40;
  game::VideoAdsManager::Instance->isVideoWatched = true;  // a reward meant for another screen
  a.Frames(3);
  EXPECT_FLOAT_EQ(a.Player().hitPoints, 40.0f);
  // The flag must still be up: the arena may clear it only for a video it asked for itself,
  // otherwise the screen that is owed the reward would lose it.
  EXPECT_TRUE(game::VideoAdsManager::Instance->isVideoWatched.load());
}

TEST(SurvivalVideo, AVideoThatCompletesAfterDeathPaysNothing) {
  Arena a;
  a.EnterQuiet();
  a.Run(1);
  auto& hub = services::OutsideServices::Of(a.W());
  // Wait keeps the video on screen, which leaves room for the player to die between its start and
  // its end.
  a.W().Service<services::AdRecorder>()->SetViewerAction(services::ViewerAction::Wait);
  a.Press("OnRefillHealthButton");
  a.Press("WatchHealthVideo");
  a.Frames(2);
  // Makes sure a full-screen ad is really up; without one, the answer given below would prove
  // nothing.
  ASSERT_TRUE(hub.OnScreen().fullScreen.onShow);
  a.Player().hitPoints = 0;
  a.Frames(1);
  ASSERT_TRUE(a.Gm().isGameOver);
  ASSERT_TRUE(hub.AnswerShownAd(services::ViewerAction::Finish));
  a.Frames(3);
  EXPECT_FLOAT_EQ(a.Player().hitPoints, 0.0f);
  EXPECT_TRUE(a.Shown("gameOverPanel"));
}

TEST(SurvivalBadge, ShowsForItsTimeAndANewerBadgeKeepsItsFullTime) {
  Arena a;
  a.EnterQuiet();
  EXPECT_FALSE(a.Shown("AchievementUnlockedImageObject"));
  a.Gm().StartWaitTime(2);
  EXPECT_TRUE(a.Shown("AchievementUnlockedImageObject"));
  // The first badge starts at 0 s and would end at 2 s; the second starts at 1.5 s and ends at 3.5
  // s. The checks fall at 2.5 s, where the first one's timer must not hide the badge, and at 3.6
  // s, when it must be gone.
  a.Run(1.5f);
  a.Gm().StartWaitTime(2);
  a.Run(1.0f);  // the first one's end has passed
  EXPECT_TRUE(a.Shown("AchievementUnlockedImageObject"));
  a.Run(1.1f);
  EXPECT_FALSE(a.Shown("AchievementUnlockedImageObject"));
}

TEST(SurvivalWaves, TheRuleOfWavesRewardsAndMilestones) {
  WaveSettings s;
  struct Case {
    int wave;
    int size;
    float speed;
  } waves[] = {{1, 3, 3.0f}, {2, 4, 3.4f}, {5, 7, 4.6f}, {11, 13, 7.0f}, {58, 60, 7.0f}, {1000000, 60, 7.0f}};
  // The table follows size = wave + 2 up to 60, first reached at wave 58, and speed = 3 + 0.4 for
  // each wave after the first, up to 7, first reached at wave 11. Wave 5 gives 7 hunters at 4.6.
  for (const Case& c : waves) {
    SCOPED_TRACE(c.wave);
    EXPECT_EQ(s.WaveSize(c.wave), c.size);
    EXPECT_FLOAT_EQ(s.WaveSpeed(c.wave), c.speed);
  }
  EXPECT_EQ(s.Reward(0, 0), 0);
  // Kills come first, then cleared waves: 7 x 10 + 2 x 100 = 270.
  EXPECT_EQ(s.Reward(7, 2), 270);
  EXPECT_EQ(s.Reward(2000000000, 2000000000), INT32_MAX);  // never wraps into a debt
  std::vector<int> milestones;
  // Starts at 0 because zero is a multiple of five as well, yet must not count as a milestone.
  for (int w = 0; w <= 20; ++w)
    if (s.IsMilestone(w)) milestones.push_back(w);
  EXPECT_EQ(milestones, (std::vector<int>{1, 5, 10, 15, 20}));
}

TEST(SurvivalWaves, ClearedWavesAreCountedAndTheNextComesLargerAndFasterAfterThePause) {
  Arena a;
  a.Enter();
  a.Player().hitPoints = 1e6f;  // this test is about counting, not about surviving
  EXPECT_EQ(a.TextOf("waveNumberText"), "0");
  a.Run(3.1f);
  ASSERT_EQ(a.Hunters().size(), 3u);
  EXPECT_EQ(a.TextOf("waveNumberText"), "1");
  EXPECT_EQ(a.TextOf("enemyCounterText"), "3");
  for (auto* h : a.Hunters()) EXPECT_FLOAT_EQ(h->GetGameObject().GetComponent<NavAgent>()->speed, 3.0f);
  const Vec3 player = a.Player().GetTransform().Position();
  const float startDistance = Distance(a.Hunters()[0]->GetTransform().Position(), player);
  a.Run(2);
  // Two seconds at speed 3 cover at most 6 units; asking for more than 3 leaves room for setting
  // off and for paths that are not straight.
  EXPECT_LT(Distance(a.Hunters()[0]->GetTransform().Position(), player), startDistance - 3);  // they come

  // Rounds spent during the wave stay spent until it is cleared; then every carried weapon's
  // reserve is full again (the arena has nothing to pick up), a weapon not carried is left be.
  kit::Weapon* held = a.Inventory().CurrentWeapon();
  ASSERT_NE(held, nullptr);
  kit::Weapon* notCarried = nullptr;
  // Slots in the order may be empty, hence the null check before haveWeapon is read.
  for (const auto& w : a.Inventory().weaponOrder)
    if (w.Get() && !w->haveWeapon) notCarried = w.Get();
  ASSERT_NE(notCarried, nullptr);
  held->ammo = 0;
  held->bulletsLeft = 2;
  notCarried->ammo = 0;
  a.KillHunters(1);
  a.Frames(1);
  EXPECT_EQ(a.TextOf("enemyCounterText"), "2");
  EXPECT_EQ(held->ammo, 0) << "not before the wave is cleared";
  a.KillHunters();
  a.Frames(1);
  EXPECT_EQ(a.TextOf("enemyCounterText"), "0");
  EXPECT_EQ(held->ammo, held->maxAmmo);
  EXPECT_EQ(held->bulletsLeft, 2) << "the clip in hand stays as it is";
  EXPECT_EQ(notCarried->ammo, 0);
  // Three kills and one cleared wave: 3 x 10 + 100 = 130.
  a.Gm().CalculateReward();  // what the game-over panel would say now
  EXPECT_EQ(a.TextOf("totalRewardText"), "TOTAL REWARD: 130");
  EXPECT_EQ(a.Gm().currentReward, 130);
  a.Player().hitPoints = 1e6f;
  EXPECT_TRUE(a.Shown("AchievementUnlockedImageObject"));  // wave 1 is a milestone
  EXPECT_EQ(a.TextOf("achievementText"), "First wave cleared") << "the badge says what was achieved";

  // The pause between waves is five seconds: at 4.8 s the arena must still be empty, and the
  // further 0.3 s carries it past the mark.
  a.Run(4.8f);
  EXPECT_TRUE(a.Hunters().empty());
  EXPECT_FALSE(a.Shown("AchievementUnlockedImageObject"));
  a.Run(0.3f);
  ASSERT_EQ(a.Hunters().size(), 4u);
  EXPECT_EQ(a.TextOf("waveNumberText"), "2");
  EXPECT_EQ(a.TextOf("enemyCounterText"), "4");
  for (auto* h : a.Hunters()) EXPECT_FLOAT_EQ(h->GetGameObject().GetComponent<NavAgent>()->speed, 3.4f);
  // The totals are the game-over panel's lines; the player sees them at death.
  a.Player().hitPoints = 0;
  a.Frames(1);
  // Wave 2 has come but is not cleared, so one wave and the three kills of the first are counted;
  // the four hunters still standing add nothing.
  EXPECT_EQ(a.TextOf("totalWaveNumberText"), "WAVE COMPLETED: 1");
  EXPECT_EQ(a.TextOf("totalEnemyCounterText"), "ENEMY KILLED: 3");
  EXPECT_EQ(a.TextOf("totalRewardText"), "TOTAL REWARD: 130");
}

TEST(SurvivalWaves, ALargeWaveStandsInsideTheArenaAndOnTheMesh) {
  Arena a;
  a.EnterQuiet();
  a.Player().hitPoints = 1e6f;
  a.Spawner().settings.firstWaveSize = 60;  // the largest wave: seven or eight to a spawn point
  // Called directly because EnterQuiet cancelled the timer that would have done it. This is wave
  // 1, so its size is firstWaveSize itself.
  a.Spawner().StartNextWave();
  a.Frames(1);
  auto hunters = a.Hunters();
  ASSERT_EQ(hunters.size(), 60u);
  EXPECT_EQ(a.TextOf("enemyCounterText"), "60");
  for (auto* h : hunters) {
    const Vec3 p = h->GetTransform().Position();
    EXPECT_LT(std::fabs(p.x), 51.0f) << p;  // the spawn lanes end at 51
    EXPECT_LT(std::fabs(p.z), 51.0f) << p;
    EXPECT_TRUE(h->GetGameObject().GetComponent<NavAgent>()->IsOnNavMesh()) << p;
  }
}

TEST(SurvivalWaves, NothingCountsOrStartsAfterDeath) {
  Arena a;
  a.Enter();
  a.Player().hitPoints = 1e6f;
  a.Run(3.1f);
  a.KillHunters(1);
  a.Frames(1);
  a.Player().hitPoints = 0;
  a.Frames(1);
  ASSERT_TRUE(a.Gm().isGameOver);
  const int paid = a.Gold();
  // One kill is worth 10; the wave's 100 is missing because two of its three hunters still stand.
  EXPECT_EQ(paid, 10);
  // Had the run still been on, these two kills would clear the wave, raise the reward to 130 and
  // set the next wave going.
  a.KillHunters();  // a grenade still in the air, say
  // Ten seconds is twice the pause between waves, long enough for a wave started by mistake to
  // show up in waveNumber.
  a.Run(10);
  EXPECT_EQ(a.TextOf("totalEnemyCounterText"), "ENEMY KILLED: 1");
  EXPECT_EQ(a.Spawner().waveNumber, 1);
  EXPECT_EQ(a.Gm().currentReward, 10);
  EXPECT_EQ(a.Gold(), paid);
}

}  // namespace
