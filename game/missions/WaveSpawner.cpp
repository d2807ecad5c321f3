#include "game/missions/WaveSpawner.h"

#include <algorithm>
#include <cmath>

#include "engine/gfx/Gfx.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/missions/GameManager.h"
#include "kit/PlayerRig.h"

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

GameObject* SpawnWaveHunter(Scene& scene, GameObject* parent, Vec3 position, const HunterStats& stats) {
  GameObject* g = scene.CreateObject("SoldierBadNPCColliders(Clone)", parent);
  // Placed before its parts arrive: the agent takes its mesh point when it is enabled.
  g->tag = kTagBadNpc;
  g->layer = kit::kLayerNpc;
  g->transform.SetPosition(position);
  g->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Figure;
    l.size = Vec3(0.35f, 1.8f, 0);
    l.color = {0.55f, 0.12f, 0.1f, 1};
  });
  kit::NpcKitSettings kitSettings;
  kitSettings.hitPoints = stats.hitPoints;
  kitSettings.attackDamage = stats.attackDamage;
  kitSettings.attackSpread = stats.attackSpread;
  kit::NpcKit parts = kit::AddNpcKit(*g, kitSettings);
  auto* agent = g->AddComponentWith<NavAgent>([&](NavAgent& a) {
    a.speed = stats.runSpeed;
    a.acceleration = 12;
    a.angularSpeed = 360;
    a.radius = 0.4f;
    a.height = 1.8f;
  });
  auto* hunt = g->AddComponent<WaveHunter>();
  hunt->agent = agent;
  hunt->attack = parts.attack;
  hunt->damage = parts.damage;
  return g;
}

void WaveHunter::OnFrame() {
  NavAgent* a = agent.Get();
  kit::DamageComponent* d = damage.Get();
  if (!a || !d || d->dead) {
    if (a) a->Stop();
    return;
  }
  GameObject* p = player_.Get();
  if (!p) {
    p = GetWorld().FindWithTag(kTagPlayer);
    player_ = p;
    if (!p) return;
  }
  const double now = GetTime().time;
  Transform& tr = GetTransform();
  const Vec3 me = tr.Position();
  const Vec3 target = p->transform.Position();
  Vec3 flat = target - me;
  flat.y = 0;
  if (now >= nextPath_) {
    nextPath_ = now + repathInterval;
    bool clear = false;
    if (flat.Length() < fireDistance) {
      const Vec3 eye = me + Vec3(0, 1.5f, 0);
      clear = !InstallPhysics(GetWorld()).Linecast(eye, target, kit::kMaskWorld);
    }
    if (clear) {
      if (!a->isStopped) nextShot_ = now + fireInterval;  // a moment to settle before the first shot
      a->Stop();
    } else {
      a->Resume();
      a->SetDestination(target);
    }
  }
  if (!a->isStopped) return;
  if (flat.Length() > 1e-3f) tr.SetRotation(Quat::LookRotation(flat.Normalized()));
  if (now >= nextShot_) {
    nextShot_ = now + fireInterval;
    if (kit::NpcAttack* gun = attack.Get()) gun->Fire();
  }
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
  HunterStats stats;
  stats.runSpeed = settings.WaveSpeed(waveNumber);
  stats.hitPoints = settings.hitPoints;
  stats.attackDamage = settings.attackDamage;
  stats.attackSpread = settings.attackSpread;

  Scene& scene = GetGameObject().GetScene();
  const size_t points = spawnPoints.size();
  // Each wave starts at another spawn point, so the attack comes from another side.
  const size_t first = points ? static_cast<size_t>(waveNumber - 1) * 3 % points : 0;
  hunters_.clear();
  for (int i = 0; i < count; ++i) {
    Vec3 at = GetTransform().Position();
    if (points) {
      if (GameObject* sp = spawnPoints[(first + static_cast<size_t>(i)) % points].Get()) at = sp->transform.Position();
    }
    // Later hunters at the same point stand in a ring around it.
    if (int ring = points ? i / static_cast<int>(points) : i; ring > 0) {
      const float angle = 2.4f * static_cast<float>(i);
      at += Vec3(std::cos(angle), 0, std::sin(angle)) * (1.2f * static_cast<float>(ring));
    }
    GameObject* hunter = SpawnWaveHunter(scene, huntersRoot.Get(), at, stats);
    hunters_.push_back({hunter->GetComponent<kit::DamageComponent>(), false});
  }
  enemiesAlive = count;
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
    if (settings.IsMilestone(wavesCompleted))
      if (GameManager* gm = Screen()) gm->StartWaitTime(settings.badgeTime);
    CallAfter("StartNextWave", settings.wavePause, [this] { StartNextWave(); });
  }
  Report();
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
