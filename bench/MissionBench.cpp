// The mission managers' per-frame work (health, loss and win rules, the meter, the enemy and
// civilian lists, the counters) in the real mission scenes with N extra enemy soldiers, each
// with its kit parts. Only the managers' OnFrame is timed, so the figure is theirs alone.
//
//   build/bench/ct_bench_missions
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include <benchmark/benchmark.h>

#include "app/Session.h"
#include "bench/BenchSession.h"
#include "game/common/Common.h"
#include "game/missions/MissionManager.h"
#include "game/shell/MapManager.h"
#include "kit/PlayerRig.h"

using namespace ct;

namespace {

struct Mission {
  std::filesystem::path dataDir;
  std::unique_ptr<app::Session> session;
  game::MissionManager* manager = nullptr;

  Mission(bool aztec, int soldiers) {
    session = bench::BootToMenu("mission", &dataDir);
    if (!session) return;
    World& world = session->GetWorld();
    if (aztec) game::MapManager::mission_number_aztec = 1;
    else game::MapManager::Mission_number_italy = 1;
    if (!world.OpenScene(aztec ? game::kSceneAztec : game::kSceneItaly)) return;
    Scene& scene = *world.ActiveScene();
    GameObject* crowd = scene.CreateObject("BenchCrowd");
    for (int i = 0; i < soldiers; ++i) {
      GameObject* npc = scene.CreateObject("SoldierBadNPCColliders(Clone)", crowd);
      npc->tag = game::kTagBadNpc;
      npc->layer = kit::kLayerNpc;
      npc->transform.localPosition = {float(i % 40) - 20, 0, float(i / 40) - 20};
      kit::AddNpcKit(*npc);
    }
    session->Frames(30);
    manager = game::ActiveMissionManager(world);
  }
  ~Mission() {
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
};

void BM_MissionManagerFrame(benchmark::State& state) {
  Mission m(state.range(0) != 0, int(state.range(1)));
  if (!m.manager) return state.SkipWithError("the mission could not be built");
  for (auto _ : state) {
    m.manager->OnFrame();
    benchmark::DoNotOptimize(m.manager->enemies.data());
  }
  state.counters["enemies"] = double(m.manager->enemies.size());
}
// {Aztec 1 / Italy 0, extra soldiers}
BENCHMARK(BM_MissionManagerFrame)
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Args({0, 1000})
    ->Args({1, 3000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
