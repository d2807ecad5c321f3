#include "game/missions/WaveSpawner.h"

#include <fmt/format.h>

#include <algorithm>

#include "game/missions/GameManager.h"

namespace ct::game {

// --- the rule of the waves ---------------------------------------------------------------

int WaveSettings::WaveSize(int wave) const {
  long long n = static_cast<long long>(firstWaveSize) + static_cast<long long>(waveGrowth) * std::max(0, wave - 1);
  return static_cast<int>(std::clamp<long long>(n, 1, std::max(1, maxWaveSize)));
}

float WaveSettings::WaveSpeed(int wave) const {
  return std::min(maxRunSpeed, runSpeed + speedGrowth * static_cast<float>(std::max(0, wave - 1)));
}

int WaveSettings::Reward(int kills, int wavesCompleted) const {
  long long r = static_cast<long long>(killReward) * kills + static_cast<long long>(waveReward) * wavesCompleted;
  return static_cast<int>(std::clamp<long long>(r, 0, INT32_MAX));
}

bool WaveSettings::IsMilestone(int wavesCompleted) const {
  if (wavesCompleted <= 0) return false;
  return wavesCompleted == 1 || (badgeEveryWaves > 0 && wavesCompleted % badgeEveryWaves == 0);
}

// --- a hunter ----------------------------------------------------------------------------

AI* SpawnWaveHunter(NPCSpawner& spawner, Vec3 position, float runSpeed) {
  spawner.huntPlayer = true;
  AI* ai = spawner.Spawn(position, 0);
  if (!ai) return nullptr;
  // Already running at the template's pace: the wave's pace takes over from now on.
  ai->runSpeed = runSpeed;
  ai->speedAmt = runSpeed;
  if (NavAgent* agent = ai->agent.Get()) agent->speed = runSpeed;
  return ai;
}

// --- the waves ---------------------------------------------------------------------------

GameManager* WaveSpawner::Screen() const { return GameManager::Instance.Get(); }

void WaveSpawner::OnCreate() { hunters_.reserve(static_cast<size_t>(std::max(1, settings.maxWaveSize))); }

void WaveSpawner::OnFirstFrame() {
  Report();
  CallAfter("StartNextWave", settings.firstWaveDelay, [this] { StartNextWave(); });
}

void WaveSpawner::StartNextWave() {
  if (stopped_ || waveRunning) return;
  ++waveNumber;
  const int count = settings.WaveSize(waveNumber);
  const float speed = settings.WaveSpeed(waveNumber);
  NPCSpawner* maker = spawner.Get();
  const size_t points = spawnPoints.size();
  // Each wave starts at another spawn point, so the attack comes from another side.
  const size_t first = points ? static_cast<size_t>(waveNumber - 1) * 3 % points : 0;
  hunters_.clear();
  for (int i = 0; i < count; ++i) {
    Vec3 at = GetTransform().Position();
    if (points) {
      if (GameObject* sp = spawnPoints[(first + static_cast<size_t>(i)) % points].Get()) at = sp->transform.Position();
    }
    // Later hunters at the same point queue up behind it towards the middle of the arena (the
    // spawner's own place), so a large wave never stands outside the walls.
    if (int rank = points ? i / static_cast<int>(points) : i; rank > 0) {
      Vec3 inward = GetTransform().Position() - at;
      inward.y = 0;
      inward = inward.Length() > 1e-3f ? inward.Normalized() : Vec3::Forward();
      const Vec3 side = Cross(Vec3::Up(), inward);
      at += inward * (1.2f * static_cast<float>(rank)) + side * (rank % 2 ? 0.7f : -0.7f);
    }
    AI* hunter = maker ? SpawnWaveHunter(*maker, at, speed) : nullptr;
    if (!hunter) continue;  // the spawner has said why in the log
    hunters_.push_back({hunter->GetGameObject().GetComponent<kit::DamageComponent>(), false});
  }
  enemiesAlive = static_cast<int>(hunters_.size());
  waveRunning = true;
  Report();
}

void WaveSpawner::OnFrame() {
  if (stopped_) return;
  if (GameManager* gm = Screen(); gm && gm->isGameOver) {
    // The run is over: what was paid is final.
    stopped_ = true;
    CancelTimedCalls();
    return;
  }
  if (!waveRunning) return;
  bool changed = false;
  for (Entry& e : hunters_) {
    if (e.gone) continue;
    kit::DamageComponent* d = e.damage.Get();
    if (d && !d->dead) continue;
    e.gone = true;
    --enemiesAlive;
    if (d) ++enemyKilled;  // a hunter removed alive was not killed
    changed = true;
  }
  if (!changed) return;
  if (enemiesAlive <= 0) {
    enemiesAlive = 0;
    waveRunning = false;
    ++wavesCompleted;
    RestockPlayer();
    if (settings.IsMilestone(wavesCompleted))
      if (GameManager* gm = Screen())
        gm->ShowAchievement(wavesCompleted == 1 ? std::string("First wave cleared")
                                                : fmt::format("{} waves cleared", wavesCompleted),
                            settings.badgeTime);
    CallAfter("StartNextWave", settings.wavePause, [this] { StartNextWave(); });
  }
  Report();
}

void WaveSpawner::RestockPlayer() {
  // The waves never end, and the arena has nothing to pick up: without this the rounds the
  // player came with run out around the fourth wave, whatever they do.
  if (!settings.restockOnClear) return;
  auto* inventory = GetWorld().FindFirst<kit::WeaponInventory>();
  if (!inventory) return;
  for (const Ref<kit::Weapon>& ref : inventory->weaponOrder)
    if (kit::Weapon* w = ref.Get(); w && w->haveWeapon) w->ammo = w->maxAmmo;
}

void WaveSpawner::Report() {
  GameManager* gm = Screen();
  if (!gm) return;
  gm->currentReward = settings.Reward(enemyKilled, wavesCompleted);
  gm->ShowWaveEnemyCount(waveNumber, enemiesAlive);
  gm->CalculateEnemyKilled(enemyKilled);
  gm->CalculateWaveCompleted(wavesCompleted);
}

}  // namespace ct::game
