// The player camera's per-frame update on the kit's rig, in the three ways it runs: first
// person (walking, leaning, a shake playing), third-person follow (moving, a wall pulling the
// camera in) and third-person orbit (idle). Reports the time of one update and the heap
// allocations per update and per whole frame, counted by this program's operator new.
//
//   build/bench/ct_bench_camera
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/AllocCount.h"
#include "game/camera/CameraControl.h"
#include "kit/PlayerRig.h"


namespace {

using namespace ct;

enum class Mode { FirstPerson, Follow, Orbit };

struct Rig {
  World world;
  kit::PlayerRig rig;
  game::CameraControl* cam = nullptr;

  explicit Rig(Mode mode) {
    Input::Of(world);
    world.RegisterScene("Bench", [this](Scene& s) {
      auto box = [&](const char* name, Vec3 c, Vec3 size, int layer) {
        GameObject* g = s.CreateObject(name);
        g->layer = layer;
        g->transform.localPosition = c;
        g->AddComponentWith<BoxCollider>([&](BoxCollider& b) {
          b.size = size;
          b.isStatic = true;
        });
      };
      box("Floor", {0, -0.5f, 0}, {400, 1, 400}, kit::kLayerWorldCollision);
      box("Wall", {0, 2, -2.5f}, {20, 4, 0.5f}, kit::kLayerDefault);  // behind the player
      kit::PlayerRigSettings settings;
      settings.addView = game::AddCameraControl;
      settings.worldRecenter = true;
      rig = kit::BuildPlayer(s, settings);
    });
    world.OpenScene("Bench");
    cam = static_cast<game::CameraControl*>(rig.view);
    Input& in = Input::Of(world);
    Steps(90);
    if (mode != Mode::FirstPerson) {
      in.SetButtonHeld(kit::kButtonCamera, true);
      Steps(2);
      in.SetButtonHeld(kit::kButtonCamera, false);
      Steps(60);
    }
    if (mode != Mode::Orbit) in.SetAxis(kAxisHorizontal, 0.4f);  // strafing: moving, rolling
    if (mode == Mode::FirstPerson) {
      in.SetButtonHeld(kit::kButtonLeanLeft, true);
      cam->PlayShake(game::CameraControl::kShakeBlast);
    }
    in.SetAxis(kAxisMouseX, 0.3f);  // turning the whole time
    Steps(120);  // steady state: every vector has grown, the clips are bound
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world.Step();
  }
};

void Update(benchmark::State& state, Mode mode) {
  Rig r(mode);
  uint64_t before = ct::bench::Allocations();
  int64_t updates = 0;
  for (auto _ : state) {
    r.cam->OnFrame();
    ++updates;
  }
  state.counters["allocs_per_update"] = updates ? double(ct::bench::Allocations() - before) / updates : 0;
  // Whole frames of the same rig (input, look, movement, bob, the camera, weapons).
  before = ct::bench::Allocations();
  r.Steps(600);
  state.counters["allocs_per_frame"] = double(ct::bench::Allocations() - before) / 600;
  state.counters["third_person"] = r.cam->thirdPersonActive ? 1 : 0;
  state.counters["pull_in"] = r.cam->currentDistance;  // below 0: the wall is in the way
}

void BM_CameraFirstPerson(benchmark::State& state) { Update(state, Mode::FirstPerson); }
void BM_CameraThirdPersonFollow(benchmark::State& state) { Update(state, Mode::Follow); }
void BM_CameraThirdPersonOrbit(benchmark::State& state) { Update(state, Mode::Orbit); }
BENCHMARK(BM_CameraFirstPerson);
BENCHMARK(BM_CameraThirdPersonFollow);
BENCHMARK(BM_CameraThirdPersonOrbit);

}  // namespace

BENCHMARK_MAIN();
