// CPU time per frame of a real mission on this machine's renderer: CT_Aztec level 5 built
// through the Session (its 12 soldiers, with the game's NPC behaviour) with 18 test walkers
// circling in the open (no behaviour, no navigation), 30 figures in all: the draw (collecting
// the scene and submitting it, then waiting for the GL to finish, so a software renderer's
// rasterising is counted).
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/WindowMission.h"
#include "engine/gfx/Gfx.h"
#include "kit/PlayerRig.h"
#include "render/Gl.h"
#include "render/Render.h"
#include "render/tests/DemoLevel.h"

namespace {

using namespace ct;

constexpr int kNpcs = 30;

struct Fixture : bench::WindowMission {
  size_t levelNpcs = 0;

  Fixture() : WindowMission("render", 5) {
    if (!ok) return;
    ok = false;
    World& world = session->GetWorld();
    for (const auto& g : world.ActiveScene()->Objects())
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
};

Fixture& Level() {
  static Fixture f;
  return f;
}

void Counters(benchmark::State& state, const render::Renderer& r) {
  state.counters["solids"] = static_cast<double>(r.LastView().solids.size());
  state.counters["figures"] = static_cast<double>(r.LastView().figures.size());
  state.counters["triangles"] = static_cast<double>(r.LastPassTimes().triangles);
}

// The value a share `q` of the way up a sorted list.
double At(const std::vector<double>& sorted, double q) {
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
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
  state.counters["median_ms"] = At(ms, 0.5);
  state.counters["p99_ms"] = At(ms, 0.99);
  state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
  state.counters["width"] = size.x;
  state.counters["height"] = size.y;
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionFrameTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);

// Where the draw's time goes: the same frames with each pass of the 3D view timed to the GL's
// finish (so the passes do not overlap, and the sum is above the frame's own time). Medians:
// the sun's depth map with the figures' parts and the set-up, the opaque solids, the sky,
// and the rest (translucent, effects, the view model).
void BM_MissionPassTimes(benchmark::State& state) {
  Fixture& f = Level();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  std::vector<double> pass[4];
  for (auto& p : pass) p.reserve(1024);
  f.renderer->TimePasses(true);
  for (auto _ : state) {
    f.session->Frames(1);
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, nullptr, nullptr, nullptr);
    glFinish();
    const render::Renderer::PassTimes& t = f.renderer->LastPassTimes();
    pass[0].push_back(t.shadowMs);
    pass[1].push_back(t.solidsMs);
    pass[2].push_back(t.skyMs);
    pass[3].push_back(t.restMs);
  }
  f.renderer->TimePasses(false);
  const char* names[4] = {"shadow_ms", "solids_ms", "sky_ms", "rest_ms"};
  for (int i = 0; i < 4; ++i) {
    std::sort(pass[i].begin(), pass[i].end());
    state.counters[names[i]] = At(pass[i], 0.5);
  }
  Counters(state, *f.renderer);
}
BENCHMARK(BM_MissionPassTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
