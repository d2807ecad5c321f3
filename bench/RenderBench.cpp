// CPU time per frame of a mission-like level with 30 NPCs on this machine's renderer, split
// into the update (one World::Step) and the draw (collecting the scene and submitting it,
// then waiting for the GL to finish, so a software renderer's rasterising is counted).
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <iostream>

#include "render/Gl.h"
#include "render/Render.h"
#include "render/tests/DemoLevel.h"

namespace {

using namespace ct;

struct Fixture {
  std::unique_ptr<render::GlWindow> window;
  std::unique_ptr<render::Renderer> renderer;
  std::unique_ptr<World> world;
  bool ok = false;

  explicit Fixture(int npcs) {
    std::string error;
    render::WindowOptions wo;
    wo.vsync = false;
    window = render::GlWindow::Open(wo, &error);
    if (!window) {
      std::cerr << "render bench: " << error << "\n";
      return;
    }
    renderer = render::Renderer::Create(&error);
    if (!renderer) {
      std::cerr << "render bench: " << error << "\n";
      return;
    }
    world = std::make_unique<World>();
    world->RegisterScene("Level", [npcs](Scene& s) { render::testing::BuildDemoLevel(s, npcs); });
    ok = world->OpenScene("Level");
    for (int i = 0; i < 10; ++i) world->Step();
  }
};

Fixture& Level() {
  static Fixture f(30);
  return f;
}

void BM_MissionUpdate30Npcs(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  for (auto _ : state) f.world->Step();
}
BENCHMARK(BM_MissionUpdate30Npcs)->Unit(benchmark::kMillisecond);

void BM_MissionDraw30Npcs(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.renderer->DrawFrame(*f.world, size, nullptr, nullptr, nullptr, nullptr);
    glFinish();
  }
  state.counters["solids"] = static_cast<double>(f.renderer->LastView().solids.size());
  state.counters["figures"] = static_cast<double>(f.renderer->LastView().figures.size());
}
BENCHMARK(BM_MissionDraw30Npcs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the scene objects into the draw lists.
void BM_MissionCollect30Npcs(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  for (auto _ : state) f.renderer->Collect(*f.world);
}
BENCHMARK(BM_MissionCollect30Npcs)->Unit(benchmark::kMillisecond);

// Collecting and submitting only: what the frame thread spends before the GL works.
void BM_MissionDrawSubmit30Npcs(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.renderer->DrawFrame(*f.world, size, nullptr, nullptr, nullptr, nullptr);
    glFlush();
  }
  glFinish();
}
BENCHMARK(BM_MissionDrawSubmit30Npcs)->Unit(benchmark::kMillisecond);

void BM_MissionFrame30Npcs(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  const Vec2 size = f.window->FramebufferSize();
  for (auto _ : state) {
    f.world->Step();
    f.renderer->DrawFrame(*f.world, size, nullptr, nullptr, nullptr, nullptr);
    f.window->Swap();
  }
}
BENCHMARK(BM_MissionFrame30Npcs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
