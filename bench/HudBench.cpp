// What the HUD's feedback adds to a drawn frame of a real mission: CT_Aztec level 5 from the
// menus, its objective marker up, a grenade's smoke standing, the player freshly hurt from
// three sides, low on health and ammunition, a hit marker on the crosshair, all at once
// (the busiest the HUD gets), against the same frame with the HUD hidden (a panel over play).
// CPU time to collect and submit, then the GL's finish, so a software renderer's fill counts.
// Needs a display: run it under xvfb-run.
#include <benchmark/benchmark.h>

#include "app/Window.h"
#include "bench/WindowMission.h"
#include "kit/Kit.h"
#include "render/Gl.h"
#include "render/Render.h"

namespace {

using namespace ct;

struct Fixture : bench::WindowMission {
  render::TouchControls touch;

  Fixture() : WindowMission("hud", 5) { touch.shown = true; }
  // Everything the HUD shows, fresh at the time of the frame.
  void Busy() {
    World& world = session->GetWorld();
    const float now = static_cast<float>(world.GetTime().time);
    GameObject* body = world.FindWithTag(kit::kTagPlayer);
    if (!body) return;
    const Vec3 at = body->transform.Position();
    kit::PlayerFeedback& fb = kit::PlayerFeedback::Of(world);
    fb.Hit(now, true, false);
    for (Vec3 from : {Vec3(8, 1, 0), Vec3(-6, 1, 6), Vec3(0, 1, -9)}) fb.Harmed(now, at + from, 8);
    if (fb.blastCount == 0) fb.Exploded(now, at + Vec3(0, 0, 12), 6);
    if (auto* h = body->GetComponent<kit::PlayerHealth>()) h->hitPoints = 20;
    if (auto* pc = body->GetComponent<kit::PlayerComponent>())
      if (kit::WeaponInventory* inv = pc->inventory.Get())
        if (kit::Weapon* w = inv->CurrentWeapon()) w->bulletsLeft = 1;
    renderer->hudInput.objective = app::FindObjective(world);
  }
};

Fixture& Mission() {
  static Fixture f;
  return f;
}

void Draw(benchmark::State& state, bool hud) {
  Fixture& f = Mission();
  if (!f.ok) return state.SkipWithError("no display, GL context or mission");
  const Vec2 size = f.window->FramebufferSize();
  f.touch.shown = hud;
  for (auto _ : state) {
    f.Busy();
    f.renderer->DrawFrame(f.session->GetWorld(), size, nullptr, &f.touch, nullptr, nullptr);
    glFinish();
  }
  const render::HudDrawn& d = f.renderer->LastHud();
  state.counters["marks"] = d.damageMarks;
  state.counters["puffs"] = d.smokePuffs;
  state.counters["objective"] = d.objective;
}

void BM_MissionDrawHudBusy(benchmark::State& state) { Draw(state, true); }
BENCHMARK(BM_MissionDrawHudBusy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MissionDrawHudHidden(benchmark::State& state) { Draw(state, false); }
BENCHMARK(BM_MissionDrawHudHidden)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
