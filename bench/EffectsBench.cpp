// What a grenade's smoke costs a drawn frame on the GL at hand (Mesa's software renderer under
// Xvfb where it is measured): a sunlit yard at 1280 x 720 with a wall, the cloud of one blast a
// second and a half old seen from 6 m, and from inside it, against the same yard without it.
// The smoke is made as the window makes it (the HUD's blast record), so the figure follows the
// real puffs. CPU to submit plus the GL's finish, so the software renderer's fill counts.
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include <iostream>

#include "kit/Kit.h"
#include "render/Gl.h"
#include "render/Hud.h"
#include "render/Render.h"

namespace {

using namespace ct;
using namespace ct::render;

constexpr Vec3 kBlast{0, 0.1f, 8};

struct Fixture {
  std::unique_ptr<GlWindow> window;
  std::unique_ptr<Renderer> renderer;
  World world;
  Hud hud;
  SceneView yard, view;
  bool ok = false;

  Fixture() {
    std::string error;
    WindowOptions wo;
    wo.vsync = false;
    window = GlWindow::Open(wo, &error);
    if (window) renderer = Renderer::Create(&error);
    if (!renderer) {
      std::cerr << "effects bench: " << error << "\n";
      return;
    }
    yard.hasLevel = true;
    yard.solids.push_back({Shape::Box, {0, -0.5f, 10}, Quat::Identity(), {60, 1, 60}, MaterialColor("sand"), Surface::Sand});
    yard.solids.push_back({Shape::Box, {0, 2, 16}, Quat::Identity(), {30, 4, 1}, MaterialColor("brick"), Surface::Brick});
    kit::PlayerFeedback::Of(world).Exploded(0, kBlast, 6);
    world.StepSeconds(1.5f);
    ok = true;
  }
};

Fixture& Yard() {
  static Fixture f;
  return f;
}

void Draw(benchmark::State& state, bool smoke, Vec3 eye) {
  Fixture& f = Yard();
  if (!f.ok) return state.SkipWithError("no display or GL context");
  int puffs = 0;
  for (auto _ : state) {
    f.view = f.yard;
    f.view.camera.position = eye;
    f.view.camera.rotation = Quat::LookRotation((kBlast + Vec3(0, 1.2f, 0) - eye).Normalized());
    if (smoke) f.hud.DecorateScene(f.world, f.view);
    puffs = static_cast<int>(f.view.translucent.size());
    f.renderer->DrawScene(f.view, {1280, 720});
    glFinish();
  }
  state.counters["puffs"] = puffs;
}

void BM_YardWithoutSmoke(benchmark::State& state) { Draw(state, false, {0, 1.6f, 2}); }
BENCHMARK(BM_YardWithoutSmoke)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_SmokeFromSixMetres(benchmark::State& state) { Draw(state, true, {0, 1.6f, 2}); }
BENCHMARK(BM_SmokeFromSixMetres)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_InsideTheSmoke(benchmark::State& state) { Draw(state, true, kBlast + Vec3(0, 1.6f, -1)); }
BENCHMARK(BM_InsideTheSmoke)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
