// The survival arena's own per-frame work: the screen (death check, health bar, video outcome)
// and the wave bookkeeping (one pass over the wave's hunters), with a wave of 60 (the largest
// the game makes) and of 1000 hunters; and whole frames of the real arena with 60 hunters
// running at the player. Reports time per call and heap allocations per call and per frame,
// counted by the replaced operator new of bench/AllocCount.h.
//
//   build/bench/ct_bench_survival
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "app/Session.h"
#include "bench/AllocCount.h"
#include "engine/ui/UI.h"
#include "game/missions/GameManager.h"
#include "game/missions/WaveSpawner.h"
#include "kit/Kit.h"


namespace {

using namespace ct;

struct ArenaRun {
  std::filesystem::path dir;
  std::unique_ptr<app::Session> session;
  game::GameManager* gm = nullptr;
  game::WaveSpawner* waves = nullptr;

  explicit ArenaRun(int hunters) {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("ctops-bench-" + std::to_string(rd()));
    app::SessionOptions options;
    options.dataDir = dir;
    std::string error;
    session = app::Session::Create(options, &error);
    if (!session) throw std::runtime_error(error);
    session->Boot();
    session->RunSeconds(3.5f);
    if (!PressByHandler(session->GetWorld(), "OnSurvivalButton")) throw std::runtime_error("no Survival button");
    for (int i = 0; i < 120 && session->GetWorld().ActiveSceneName() != "Survival"; ++i) session->Frames(1);
    session->Frames(2);
    gm = game::GameManager::Instance.Get();
    waves = session->GetWorld().FindFirst<game::WaveSpawner>();
    if (!gm || !waves) throw std::runtime_error("no survival screen");
    waves->CancelTimedCalls();
    waves->settings.firstWaveSize = hunters;
    waves->settings.maxWaveSize = hunters;
    waves->StartNextWave();
    gm->player->hitPoints = 1e9f;  // the run goes on however long the benchmark takes
    session->Frames(180);          // steady state: the hunters are running, every list has grown
  }
  ~ArenaRun() {
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void Bookkeeping(benchmark::State& state) {
  ArenaRun run(static_cast<int>(state.range(0)));
  uint64_t before = ct::bench::Allocations();
  int64_t calls = 0;
  for (auto _ : state) {
    run.waves->OnFrame();
    run.gm->OnFrame();
    ++calls;
  }
  state.counters["allocs_per_call"] = calls ? double(ct::bench::Allocations() - before) / double(calls) : 0;
  state.counters["alive"] = run.waves->enemiesAlive;
}

void WholeFrames(benchmark::State& state) {
  ArenaRun run(60);
  uint64_t before = ct::bench::Allocations();
  int64_t frames = 0;
  double worst = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    run.session->Frames(1);
    worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    ++frames;
  }
  state.counters["allocs_per_frame"] = frames ? double(ct::bench::Allocations() - before) / double(frames) : 0;
  state.counters["worst_frame_us"] = worst;
  state.counters["alive"] = run.waves->enemiesAlive;
}

BENCHMARK(Bookkeeping)->Arg(60)->Arg(1000);
BENCHMARK(WholeFrames)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
