// The survival arena's waves: hunters come from the arena's spawn points, each wave larger and
// faster than the last; once a wave is cleared the next one follows after a short pause. The
// wave logic counts kills and cleared waves, keeps `currentReward` of the screen up to date
// (the rule is in docs/survival.md) and reports to the screen's display operations; it shows
// the achievement badge on milestone waves and restocks the player's rounds when a wave is
// cleared. It stops with the run: after the player's death nothing more is counted, so the
// totals on the game-over panel are what was paid.
//
// Layering
//   Missions folder: drives GameManager (the screen) and makes hunters through the NPC
//   spawner's "hunter" template (game/npc), in SpawnWaveHunter, the one place that knows how a
//   wave's hunter is made.
//
// Ownership
//   The spawner sits on an object of the survival scene beside its NPCSpawner. Hunters are
//   scene objects of that scene; the wave logic holds Ref<>s to the current wave's hunters
//   only, and a hunter removed by anyone reads as gone.
//
// Time and order
//   Waves start from timed calls (game time: the pause freezes them). Per frame the spawner
//   walks the current wave once; a hunter counts as killed in the frame its damage component
//   reports dead.
//
// Limits
//   Per frame: linear in the current wave, no allocation once the wave's list has grown. A
//   wave never holds more than WaveSettings::maxWaveSize hunters; spawning a wave allocates.
#pragma once

#include <vector>

#include "engine/core/Core.h"
#include "game/npc/NpcWorld.h"
#include "kit/Kit.h"

namespace ct::game {

class GameManager;

struct WaveSettings {
  int firstWaveSize = 3;     // hunters in wave 1
  int waveGrowth = 1;        // hunters added by each later wave
  int maxWaveSize = 60;
  float firstWaveDelay = 3;  // game seconds from the start of the run to wave 1
  float wavePause = 5;       // game seconds from a cleared wave to the next
  float runSpeed = 3;        // wave 1's running speed, units per second
  float speedGrowth = 0.4f;  // added by each later wave
  float maxRunSpeed = 7;
  int killReward = 10;       // cash per hunter killed
  int waveReward = 100;      // cash per wave cleared
  int badgeEveryWaves = 5;   // the badge shows after wave 1 and every this many waves
  float badgeTime = 3;       // game seconds the badge stays
  bool restockOnClear = true;  // a cleared wave fills the reserve of every weapon the player has

  int WaveSize(int wave) const;     // wave is 1-based
  float WaveSpeed(int wave) const;
  int Reward(int kills, int wavesCompleted) const;
  bool IsMilestone(int wavesCompleted) const;
};

// One hunter of a wave from `spawner`'s template at `position`, running at `runSpeed`; it
// hunts the player from the start. Null when the spawner cannot make it.
AI* SpawnWaveHunter(NPCSpawner& spawner, Vec3 position, float runSpeed);

class WaveSpawner : public Component {
 public:
  CT_COMPONENT(WaveSpawner)
  WaveSettings settings;
  std::vector<Ref<GameObject>> spawnPoints;  // at the arena's edge; the spawner stands in its middle
  Ref<NPCSpawner> spawner;  // makes the hunters; on the same object

  int waveNumber = 0;       // the wave on now (or the last one, during the pause)
  int wavesCompleted = 0;
  int enemyKilled = 0;
  int enemiesAlive = 0;     // of the current wave
  bool waveRunning = false;

  void OnCreate() override;
  void OnFirstFrame() override;
  void OnFrame() override;

  void StartNextWave();

 private:
  GameManager* Screen() const;
  void Report();
  void RestockPlayer();
  struct Entry {
    Ref<kit::DamageComponent> damage;
    bool gone = false;
  };
  std::vector<Entry> hunters_;
  bool stopped_ = false;
};

}  // namespace ct::game
