// A whole survival run as a player plays it: from the main menu's Survival button, two waves
// fought with the look axes and the fire button, then the third wave left to win; the totals,
// the record and the waves' counts at the end.
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "game/missions/tests/SurvivalTestKit.h"
#include "game/shell/tests/MenuTestKit.h"
#include "kit/Kit.h"

using namespace ct;
using ct::testing::Arena;

namespace {

float Wrap180(float degrees) {
  degrees = std::fmod(degrees + 180.0f, 360.0f);
  if (degrees < 0) degrees += 360.0f;
  return degrees - 180.0f;
}
float YawOf(Vec3 d) { return std::atan2(d.x, d.z) * kRad2Deg; }
float PitchOf(Vec3 d) { return std::asin(Clamp(d.y, -1.0f, 1.0f)) * kRad2Deg; }

// What the player's thumbs do in one frame: turn towards the nearest hunter in clear view,
// fire while the sights are on it, reload an empty gun. Nothing when `fight` is false.
void PlayOneFrame(Arena& a, bool fight) {
  World& w = a.W();
  Input& in = Input::Of(w);
  in.SetAxis("Mouse X", 0);
  in.SetAxis("Mouse Y", 0);
  in.SetButtonHeld(kit::kButtonFire, false);
  in.SetButtonHeld(kit::kButtonReload, false);
  if (!fight) return;
  auto* body = a.Player().GetGameObject().GetComponent<kit::PlayerComponent>();
  kit::Weapon* gun = body->inventory->CurrentWeapon();
  const kit::MouseLook* look = body->mouseLook.Get();
  if (!gun || !look) return;
  if (gun->bulletsLeft == 0) {
    if (!gun->reloading) in.SetButtonHeld(kit::kButtonReload, true);
    return;
  }
  const Vec3 eye = body->LookOrigin();
  PhysicsWorld& physics = InstallPhysics(w);
  bool found = false;
  Vec3 aim;
  float nearest = 1e9f;
  for (kit::DamageComponent* h : a.Hunters()) {
    const Vec3 chest = h->GetTransform().Position() + Vec3(0, 1.1f, 0);
    const float d = Distance(eye, chest);
    if (d < nearest && !physics.Linecast(eye, chest, kit::kMaskWorld)) {
      nearest = d;
      aim = chest;
      found = true;
    }
  }
  if (!found) return;
  const Vec3 want = (aim - eye).Normalized();
  const Vec3 have = gun->AimDirection();
  const float dYaw = Wrap180(YawOf(want) - YawOf(have));
  const float dPitch = PitchOf(want) - PitchOf(have);
  const float degreesPerUnit = look->sensitivity * look->lookScale;
  in.SetAxis("Mouse X", Clamp(dYaw, -12.0f, 12.0f) / degreesPerUnit);
  in.SetAxis("Mouse Y", Clamp(dPitch, -12.0f, 12.0f) / degreesPerUnit);
  if (std::fabs(dYaw) < 1.5f && std::fabs(dPitch) < 1.5f) in.SetButtonHeld(kit::kButtonFire, true);
}

void RunScript(Arena& a, const std::string& text) {
  app::ScriptError error;
  auto lines = app::ParseScript(text, "survival.txt", &error);
  ASSERT_TRUE(lines) << error.message;
  std::ostringstream out;
  ASSERT_TRUE(app::RunScript(*a.S(), *lines, "survival.txt", out, &error)) << error.message;
}

TEST(SurvivalScenario, FromTheMenuThroughTwoWavesToDeath) {
  // A player who bought the assault rifle (shop weapon 3) and carries it.
  Arena a([](const ct::testing::TempDir& dir) {
    ct::testing::PresetRecord(dir, [](game::SaveState& s) {
      s.gold = 40;
      s.weaponOwned = 0b1001;
      s.currentWeapon = 3;
    });
  });
  a.S().BootToMenu();
  const size_t eventsBefore = ct::testing::Events(a.W()).size();
  RunScript(a, "press OnSurvivalButton\nframes 1\n");
  EXPECT_TRUE(a.S().Dump()["ads"]["rectVisible"]);  // the menu's loading screen shows the rectangle
  RunScript(a, "run 1\n");
  ASSERT_EQ(a.W().ActiveSceneName(), "Survival");
  EXPECT_FALSE(a.S().Dump()["ads"]["rectVisible"]);  // the HUD is not covered
  EXPECT_EQ(ct::testing::Since(ct::testing::Events(a.W()), eventsBefore).front(), "SurvivalMode");
  ASSERT_TRUE(game::GameManager::Instance);

  std::map<std::string, std::string> countAtWaveStart;  // what the HUD showed as each wave came
  std::string lastWave = a.TextOf("waveNumberText");
  const double start = a.W().GetTime().time;
  while (!a.Gm().isGameOver && a.W().GetTime().time - start < 150) {
    const bool twoCleared = a.Spawner().wavesCompleted >= 2;
    PlayOneFrame(a, !twoCleared);
    a.Frames(1);
    if (std::string wave = a.TextOf("waveNumberText"); wave != lastWave) {
      countAtWaveStart[wave] = a.TextOf("enemyCounterText");
      lastWave = wave;
    }
  }
  PlayOneFrame(a, false);
  ASSERT_TRUE(a.Gm().isGameOver) << "still alive after the third wave came";

  EXPECT_EQ(countAtWaveStart["1"], "3");
  EXPECT_EQ(countAtWaveStart["2"], "4");
  EXPECT_EQ(countAtWaveStart["3"], "5");
  auto dump = a.S().Dump();
  EXPECT_EQ(dump["texts"]["totalWaveNumberText"], "WAVE COMPLETED: 2");
  EXPECT_EQ(dump["texts"]["totalEnemyCounterText"], "ENEMY KILLED: 7");
  EXPECT_EQ(dump["texts"]["totalRewardText"], "TOTAL REWARD: 270");
  EXPECT_EQ(dump["mission"]["manager"], "GameManager");
  EXPECT_EQ(dump["mission"]["isGameOver"], true);
  EXPECT_EQ(dump["mission"]["currentReward"], 270);
  EXPECT_EQ(dump["mission"]["waves"]["waveNumber"], 3);
  EXPECT_EQ(dump["mission"]["waves"]["enemiesAlive"], 5);
  EXPECT_TRUE(a.Shown("gameOverPanel"));
  EXPECT_FALSE(a.Shown("gamePlayPanel"));
  EXPECT_EQ(a.Stored().gold, 40 + 270);
  EXPECT_EQ(a.Stored().weaponOwned, 0b1001);  // the rest of the record is untouched

  // A few seconds later nothing has changed: paid once, no new wave.
  a.Run(8);
  EXPECT_EQ(a.Stored().gold, 40 + 270);
  EXPECT_EQ(a.Spawner().waveNumber, 3);
}

}  // namespace
