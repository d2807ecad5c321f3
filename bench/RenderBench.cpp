// CPU time per frame of a real mission on this machine's renderer: CT_Aztec level 5 built
// through the Session (its 12 soldiers, with the game's NPC behaviour) with 18 test walkers
// circling in the open (no behaviour, no navigation), 30 figures in all: the draw (collecting
// the scene and submitting it, then waiting for the GL to finish, so a software renderer's
// rasterising is counted).
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>
#include <iostream>

#include <unistd.h>

#include "app/Session.h"
#include "bench/BenchSession.h"
#include "engine/gfx/Gfx.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "kit/PlayerRig.h"
#include "render/Gl.h"
#include "render/Render.h"
#include "render/tests/DemoLevel.h"

namespace {

using namespace ct;

constexpr int kNpcs = 30;

struct Fixture {
  std::filesystem::path dataDir;
  std::unique_ptr<render::GlWindow> window;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<app::Session> session;
  bool ok = false;
  size_t levelNpcs = 0;

  Fixture() {
    std::string error;
    render::WindowOptions wo;
    wo.vsync = false;
    window = render::GlWindow::Open(wo, &error);
    if (window) renderer = render::Renderer::Create(&error);
    if (!renderer) {
      std::cerr << "render bench: " << error << "\n";
      return;
    }
    session = bench::BootToMenu("render", &dataDir);
    if (!session) return;
    World& world = session->GetWorld();
    game::MapManager::mission_number_aztec = 5;
    if (!world.OpenScene(game::kSceneAztec)) return;
    session->Frames(10);
    for (Scene* s : {world.ActiveScene()})
      for (const auto& g : s->Objects())
        if (auto* l = g->GetComponent<Look>();
            l && l->shape == LookShape::Figure && g->layer == kit::kLayerNpc && g->ActiveInHierarchy())
          ++levelNpcs;
    // Walkers in the open middle of the level, with the kit's hitboxes like the level's own.
    for (size_t i = levelNpcs; i < kNpcs; ++i) {
      GameObject* npc = world.ActiveScene()->CreateObject("walker" + std::to_string(i));
      npc->tag = "Flesh/BadNPC";
      npc->layer = kit::kLayerNpc;
      npc->AddComponentWith<Look>([](Look& l) {
        l.shape = LookShape::Figure;
        l.size = {0.35f, 1.8f, 0};
        l.color = {0.55f, 0.12f, 0.1f, 1};
      });
      kit::AddNpcKit(*npc);
      auto* walker = npc->AddComponent<render::testing::DemoWalker>();
      walker->centre = {static_cast<float>((i % 6) * 4) - 10, 0, static_cast<float>(i / 6) * 6 - 30};
      walker->radius = 1.5f;
      walker->speed = i % 3 == 0 ? 0.0f : 1.5f + static_cast<float>(i % 2) * 3.5f;
      walker->angle = static_cast<float>(i);
    }
    session->Frames(10);
    ok = true;
  }
  ~Fixture() {
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
};

Fixture& Level() {
  static Fixture f;
  return f;
}

void Counters(benchmark::State& state, const render::Renderer& r) {
  state.counters["solids"] = static_cast<double>(r.LastView().solids.size());
  state.counters["figures"] = static_cast<double>(r.LastView().figures.size());
}

// The mission's frame with its NPCs at work is measured by ct_bench_npc (bench/NpcBench.cpp).

void BM_MissionDraw30Figures(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionDraw30Figures)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the scene objects into the draw lists.
void BM_MissionCollect30Figures(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  for (auto _ : state) f.renderer->Collect(f.session->GetWorld());
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionCollect30Figures)->Unit(benchmark::kMillisecond);

// Collecting and submitting only: what the frame thread spends before the GL works.
void BM_MissionDrawSubmit30Figures(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, nullptr, nullptr, nullptr);
    glFlush();
  }
  glFinish();
}
BENCHMARK(BM_MissionDrawSubmit30Figures)->Unit(benchmark::kMillisecond);

void BM_MissionFrame30Figures(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.session->Frames(1);
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, nullptr, nullptr, nullptr);
    f.window->Swap();
  }
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionFrame30Figures)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame as the player gets it, timed one by one: the game's frame, the draw and the GL's
// work to the end (glFinish), at the window's 1280 x 720. The median and the 99th percentile
// of the frames are the figures the game holds itself to (16.7 ms and 33 ms).
void BM_MissionFrameTimes(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  std::vector<double> ms;
  ms.reserve(4096);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f.session->Frames(1);
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, nullptr, nullptr, nullptr);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
  state.counters["median_ms"] = at(0.5);
  state.counters["p99_ms"] = at(0.99);
  state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
  state.counters["width"] = size.x;
  state.counters["height"] = size.y;
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionFrameTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
