// Loading the mission levels: the navigation bake of each real level, each level's headless
// load to its first playable frame, the frame times of the loading screen while a mission
// loads in the real-time (window) mode at 60 Hz, and a level file crowded with NPCs loaded to
// its first playable frame.
//
//   build/bench/ct_bench_mission_load
//   build/bench/ct_bench_mission_load --benchmark_filter=Crowded
// BAKE_CELL, BAKE_CH and BAKE_DETAIL override the bake's cell size, cell height and detail
// sample distance, for tuning.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "content/Content.h"
#include "engine/nav/Nav.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "kit/Kit.h"

namespace {

// Every session's save store goes under one directory of the run, removed when the run ends, so
// repeated runs do not pile stores up in the temporary directory.
std::filesystem::path TempData() {
  // Never destroyed, so the exit hook below still finds it.
  static const std::filesystem::path* root = [] {
    std::random_device rd;
    auto* r = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("ctops-bench-load-" + std::to_string(rd())));
    std::filesystem::create_directories(*r);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(*root, ec);
    });
    return r;
  }();
  static int next = 0;
  auto p = *root / std::to_string(next++);
  std::filesystem::create_directories(p);
  return p;
}

std::unique_ptr<ct::app::Session> MakeSession(bool realClock) {
  ct::app::SessionOptions o;
  o.dataDir = TempData();
  o.realClock = realClock;
  std::string error;
  auto s = ct::app::Session::Create(o, &error);
  if (!s) std::abort();
  s->Boot();
  return s;
}

void SetLevel(const char* map, int level) {
  if (std::string(map) == ct::game::kSceneAztec) ct::game::MapManager::mission_number_aztec = level;
  else ct::game::MapManager::Mission_number_italy = level;
}

// The bake of one level's geometry, as the load job runs it: the settings are the ones the
// scene's own bake used (its geometry layers, and the player start and spawn points as the
// seeds of what is reachable).
void BM_BakeLevel(benchmark::State& state, const char* map) {
  int level = static_cast<int>(state.range(0));
  auto s = MakeSession(false);
  SetLevel(map, level);
  s->GetWorld().OpenScene(map);
  const auto* baked = s->GetWorld().FindFirst<ct::NavMeshData>(true);
  if (!baked || !baked->mesh) return state.SkipWithError("the level's own bake failed");
  ct::NavBakeSettings settings = baked->mesh->Settings();
  state.counters["seeds"] = static_cast<double>(settings.reachableFrom.size());
  if (const char* v = std::getenv("BAKE_CELL")) settings.cellSize = std::stof(v);
  if (const char* v = std::getenv("BAKE_DETAIL")) settings.detailSampleDistance = std::stof(v);
  if (const char* v = std::getenv("BAKE_CH")) settings.cellHeight = std::stof(v);
  ct::NavGeometry geometry = ct::GatherNavGeometry(*s->GetWorld().ActiveScene(), settings);
  size_t polygons = 0;
  for (auto _ : state) {
    std::string error;
    auto mesh = ct::NavMesh::Bake(geometry, settings, nullptr, &error);
    if (!mesh) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["triangles"] = static_cast<double>(geometry.indices.size() / 3);
  (void)polygons;
}
BENCHMARK_CAPTURE(BM_BakeLevel, Aztec, ct::game::kSceneAztec)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BakeLevel, Italy, ct::game::kSceneItaly)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BakeLevel, Survival, ct::game::kSceneSurvival)->Arg(1)->Unit(benchmark::kMillisecond);

// A headless load of one shipped level to its first playable frame, as the driver loads it:
// the scene built and activated (its NPCs made, the navigation baked), then the first frame,
// on which every NPC registers and starts.
void BM_LoadLevel(benchmark::State& state, const char* map) {
  const int level = static_cast<int>(state.range(0));
  auto s = MakeSession(false);
  ct::World& w = s->GetWorld();
  w.OpenScene(ct::game::kSceneMainMenu);
  for (auto _ : state) {
    SetLevel(map, level);
    if (!w.OpenScene(map)) return state.SkipWithError("the level did not load");
    w.Step();
    state.PauseTiming();
    w.OpenScene(ct::game::kSceneMainMenu);  // back, so the next run loads afresh
    state.ResumeTiming();
  }
}
BENCHMARK_CAPTURE(BM_LoadLevel, Aztec, ct::game::kSceneAztec)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadLevel, Italy, ct::game::kSceneItaly)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadLevel, Survival, ct::game::kSceneSurvival)->Arg(1)->Unit(benchmark::kMillisecond);

// A whole asynchronous mission load in the real-time mode, paced as a 60 Hz screen paces the
// window: one frame every 1/60 s of wall time, the frame thread idle in between. worstFrameMs
// is the longest frame's work (the bake runs off the frame thread); framesPerLoad is how many
// 60 Hz frames the screen shows from the request to the mission's first frame, so the
// time is the load's wall time rounded up to whole frames.
void BM_LoadingScreenFrames(benchmark::State& state, const char* map) {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  int level = static_cast<int>(state.range(0));
  auto s = MakeSession(true);
  ct::World& w = s->GetWorld();
  w.OpenScene(ct::game::kSceneMainMenu);  // past the boot screen, whose own load would replace ours
  double worst = 0, frames = 0;
  int runs = 0;
  for (auto _ : state) {
    SetLevel(map, level);
    auto load = w.LoadSceneAsync(map);
    int n = 0;
    auto next = Clock::now();
    while (!load->IsDone()) {
      std::this_thread::sleep_until(next);
      next += period;
      auto t0 = Clock::now();
      w.StepSeconds(1.0f / 60);
      worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      ++n;
    }
    frames += n;
    ++runs;
    state.PauseTiming();
    w.OpenScene(ct::game::kSceneMainMenu);  // back, so the next run loads afresh
    state.ResumeTiming();
  }
  state.counters["worstFrameMs"] = worst;
  state.counters["framesPerLoad"] = frames / std::max(1, runs);
}
BENCHMARK_CAPTURE(BM_LoadingScreenFrames, Aztec, ct::game::kSceneAztec)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadingScreenFrames, Italy, ct::game::kSceneItaly)->Arg(5)->Unit(benchmark::kMillisecond);

// A headless load of Aztec level 5's file with N NPCs in it, to the mission's first playable
// frame: the scene built and activated (every NPC made, its components created and enabled,
// the navigation baked), then the first frame (every NPC's first-frame call: it registers and
// starts). The NPCs are the level's own soldiers and sentries, copied around the level's NPC
// places and route points (a few units aside, so they stand on the walkable floor).
// Counters: firstFrameMs (that frame alone), taggedObjects (the enemies and their hitboxes).
void BM_LoadCrowdedLevel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  namespace fs = std::filesystem;
  const fs::path content = TempData() / "content";
  fs::create_directories(content / "levels");
  const fs::path shipped = ct::content::DefaultContentDir();
  for (const char* f : {"settings.json", "ads.json"}) fs::copy_file(shipped / f, content / f);
  for (int l = 1; l <= 5; ++l) {
    const std::string name = "CT_Aztec_" + std::to_string(l) + ".json";
    fs::copy_file(shipped / "levels" / name, content / "levels" / name);
  }
  {
    std::ifstream in(shipped / "levels" / "CT_Aztec_5.json");
    nlohmann::json level = nlohmann::json::parse(in);
    std::vector<nlohmann::json> places;
    for (auto& npc : level["npcs"]) places.push_back(npc["position"]);
    for (auto& [name, points] : level["routes"].items())
      for (auto& p : points) places.push_back(p);
    nlohmann::json npcs = nlohmann::json::array();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> aside(-2.5f, 2.5f);
    for (int i = 0; i < n; ++i) {
      nlohmann::json npc = level["npcs"][static_cast<size_t>(i) % level["npcs"].size()];
      const auto& at = places[static_cast<size_t>(i) % places.size()];
      npc["name"] = "crowd" + std::to_string(i);
      npc["position"] = {at[0].get<float>() + aside(rng), at[1].get<float>(), at[2].get<float>() + aside(rng)};
      npcs.push_back(npc);
    }
    level["npcs"] = npcs;
    level.erase("moveTriggers");  // they name the level's own NPCs
    std::ofstream out(content / "levels" / "CT_Aztec_5.json");
    out << level.dump();
  }
  setenv("CTOPS_CONTENT_DIR", content.c_str(), 1);
  auto s = MakeSession(false);
  ct::World& w = s->GetWorld();
  w.OpenScene(ct::game::kSceneMainMenu);
  double firstFrame = 0;
  size_t npcsSeen = 0;
  for (auto _ : state) {
    SetLevel(ct::game::kSceneAztec, 5);
    if (!w.OpenScene(ct::game::kSceneAztec)) return state.SkipWithError("the crowded level did not load");
    const auto t0 = std::chrono::steady_clock::now();
    w.Step();
    firstFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    npcsSeen = w.CountWithTag(ct::game::kTagBadNpc);
    w.OpenScene(ct::game::kSceneMainMenu);
    state.ResumeTiming();
  }
  unsetenv("CTOPS_CONTENT_DIR");
  std::error_code ec;
  fs::remove_all(content.parent_path(), ec);
  state.counters["firstFrameMs"] = firstFrame;
  state.counters["taggedObjects"] = static_cast<double>(npcsSeen);
}
BENCHMARK(BM_LoadCrowdedLevel)->Arg(1000)->Arg(3000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
