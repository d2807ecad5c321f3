// The frame of a crowded mission: the real Aztec level 5 (its level file, its bake with the
// player start as seed, its player rig) with N more NPCs made of the
// kit's parts (gun audio source, damage, attack, body and head hitboxes) and a navigation
// agent, each walking one of the level's routes and casting one sight ray every 0.3 s
// (staggered). The level's own soldiers are switched off. No behaviour beyond that: this is what the engine and the kit cost before the
// game's NPCs think.
//
//   BM_AztecFrame/0          the level alone (its player rig; its own soldiers stand aside):
//                            the floor under every figure below
//   BM_AztecFrame/N          one world frame (World::Step at 1/60 s) with N walkers
//   BM_AztecNavStep/N        the agents' share of it alone (NavWorld::Step)
//   BM_AztecCollect/N        the window's scene collection (SceneCollector::Collect) of that
//                            world: what the 3D pass gets, after view culling
//   BM_AztecCollectAll/N     the same with culling off: every figure collected
//
// Counters: allocs/frame counts every operator new of the frames measured (this binary
// replaces the global operator new), worstMs is the longest frame, ns/figure divides by the
// walkers in the scene.
//
//   taskset -c 3 build-rel/bench/ct_bench_frame
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include "app/Session.h"
#include "bench/BenchSession.h"
#include "engine/gfx/Gfx.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/shell/MapManager.h"
#include "kit/PlayerRig.h"
#include "render/Render.h"

#include "bench/AllocCount.h"

namespace {

using namespace ct;

constexpr float kRayEvery = 0.3f;
constexpr float kSight = 60.0f;
constexpr float kReach = 1.5f;
constexpr int kWarmFrames = 600;  // 10 s: every agent has planned, arrived and planned again
constexpr int kFrames = 1200;

// Walks the waypoints of its route in order, round and round, and looks ahead every 0.3 s.
class RouteWalker final : public Component {
 public:
  CT_COMPONENT(RouteWalker)
  const kit::WaypointGroup* route = nullptr;
  NavAgent* agent = nullptr;
  PhysicsWorld* physics = nullptr;  // looked up once, as game code does
  size_t next = 0;
  double nextRay = 0;
  static inline int64_t rays = 0, hits = 0;

  Vec3 offset;  // each walker passes its waypoints a little aside, as a patrol does

  void OnFrame() override {
    // A waypoint counts as passed within a stride of it: two hundred walkers of one route
    // cannot all stand on the same point.
    if ((!agent->HasPath() || agent->RemainingDistance() < kReach) && !route->wayPoints.empty()) {
      next = (next + 1) % route->wayPoints.size();
      if (GameObject* p = route->wayPoints[next].Get()) agent->SetDestination(p->transform.Position() + offset);
    }
    const double now = GetTime().time;
    if (now >= nextRay) {
      nextRay += kRayEvery;
      const Transform& t = GetTransform();
      RaycastHit hit;
      hits += physics->Raycast(t.Position() + Vec3{0, 1.6f, 0}, t.Forward(), kSight, kit::kMaskNpcSearch, &hit);
      ++rays;
    }
  }
};

struct Mission {
  std::filesystem::path dataDir;
  std::unique_ptr<app::Session> session;
  size_t walkers = 0;
  bool ok = false;

  explicit Mission(int npcs) {
    session = bench::BootToMenu("frame", &dataDir);
    if (!session) return;
    World& world = session->GetWorld();
    game::MapManager::mission_number_aztec = 5;
    if (!world.OpenScene(game::kSceneAztec)) return;
    session->Frames(10);
    Scene& scene = *world.ActiveScene();
    // The level's own soldiers think, fight and end the mission; they are the NPC bench's
    // business. Here they stand aside, so every frame measured is a frame of the same mission.
    if (GameObject* people = scene.FindObject("Level5/NPCs")) people->SetActive(false);
    std::vector<kit::WaypointGroup*> routes;
    for (kit::WaypointGroup* g : world.FindAll<kit::WaypointGroup>())
      if (!g->wayPoints.empty()) routes.push_back(g);
    NavWorld& nav = InstallNav(world);
    PhysicsWorld* physics = world.Service<PhysicsWorld>();
    if (routes.empty() || !nav.Mesh() || !physics) {
      std::cerr << "frame bench: the level has no routes or no navigation mesh\n";
      return;
    }
    Random rng(7);
    GameObject* crowd = scene.CreateObject("BenchCrowd");
    for (int i = 0; i < npcs; ++i) {
      const kit::WaypointGroup* route = routes[size_t(i) % routes.size()];
      const size_t leg = size_t(i / int(routes.size())) % route->wayPoints.size();
      const Vec3 a = route->wayPoints[leg]->transform.Position();
      const Vec3 b = route->wayPoints[(leg + 1) % route->wayPoints.size()]->transform.Position();
      NavHit at;
      if (!nav.SamplePosition(Lerp(a, b, rng.Value()) + Vec3{rng.Range(-2.f, 2.f), 0, rng.Range(-2.f, 2.f)}, 4, &at) &&
          !nav.SamplePosition(a, 4, &at))
        continue;
      GameObject* npc = scene.CreateObject("walker" + std::to_string(i), crowd);
      npc->layer = kit::kLayerNpc;
      npc->transform.localPosition = at.position;
      npc->AddComponentWith<Look>([](Look& l) {
        l.shape = LookShape::Figure;
        l.size = {0.35f, 1.8f, 0};
        l.color = {0.55f, 0.12f, 0.1f, 1};
      });
      kit::AddNpcKit(*npc);
      NavAgent* agent = npc->AddComponentWith<NavAgent>([](NavAgent& a) {
        a.speed = 3.5f;
        a.radius = 0.4f;
      });
      npc->AddComponentWith<RouteWalker>([&](RouteWalker& w) {
        w.route = route;
        w.agent = agent;
        w.physics = physics;
        w.next = leg;
        w.offset = {rng.Range(-1.5f, 1.5f), 0, rng.Range(-1.5f, 1.5f)};
        w.nextRay = world.GetTime().time + kRayEvery * double(i) / double(std::max(npcs, 1));
      });
      ++walkers;
    }
    session->Frames(kWarmFrames);
    ok = true;
  }
  ~Mission() {
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }
  World& GetWorld() { return session->GetWorld(); }
};

void BM_AztecFrame(benchmark::State& state) {
  Mission m(int(state.range(0)));
  if (!m.ok) return state.SkipWithError("the mission could not be built");
  World& world = m.GetWorld();
  const int64_t rays0 = RouteWalker::rays, hits0 = RouteWalker::hits;
  const uint64_t allocs0 = bench::Allocations();
  double worst = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    world.Step();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const double frames = double(state.iterations());
  state.counters["allocs/frame"] = double(bench::Allocations() - allocs0) / frames;
  state.counters["worstMs"] = worst;
  state.counters["walkers"] = double(m.walkers);
  state.counters["rays/frame"] = double(RouteWalker::rays - rays0) / frames;
  state.counters["rayHitRate"] = RouteWalker::rays > rays0 ? double(RouteWalker::hits - hits0) / double(RouteWalker::rays - rays0) : 0;
  size_t moving = 0;
  uint64_t poseHash = 1469598103934665603ull;  // FNV-1a over the bits of every walker's pose
  auto mix = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    poseHash = (poseHash ^ bits) * 1099511628211ull;
  };
  for (NavAgent* a : world.FindAll<NavAgent>()) {
    moving += a->Velocity().Length() > 1.0f;
    const Transform& t = a->GetTransform();
    for (float f : {t.Position().x, t.Position().y, t.Position().z, t.Rotation().y, t.Rotation().w}) mix(f);
  }
  // A change that keeps behaviour leaves this line as it was, to the last bit.
  std::cerr << "frame bench: " << m.walkers << " walkers, pose hash " << std::hex << poseHash << std::dec
            << " after " << state.iterations() << " frames, " << (RouteWalker::hits - hits0) << " ray hits\n";
  state.counters["moving"] = double(moving);
  // 1 and 1: the mission was still running at full speed at the end.
  state.counters["scene"] = world.ActiveSceneName() == game::kSceneAztec;
  state.counters["timeScale"] = world.GetTime().timeScale;
}
BENCHMARK(BM_AztecFrame)->Arg(0)->Arg(1000)->Arg(3000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

void BM_AztecNavStep(benchmark::State& state) {
  Mission m(int(state.range(0)));
  if (!m.ok) return state.SkipWithError("the mission could not be built");
  NavWorld& nav = InstallNav(m.GetWorld());
  for (auto _ : state) nav.Step(1.0f / 60);
}
BENCHMARK(BM_AztecNavStep)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// The window's aspect; culling off collects every figure (the view over the whole level).
void Collect(benchmark::State& state, bool cull) {
  Mission m(int(state.range(0)));
  if (!m.ok) return state.SkipWithError("the mission could not be built");
  World& world = m.GetWorld();
  const float aspect = cull ? 16.0f / 9.0f : 0.0f;
  render::SceneCollector collector;
  render::SceneView view;
  for (int i = 0; i < 3; ++i) {  // the lists reach their size
    world.Step();
    collector.Collect(world, view, aspect);
  }
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.Step();  // the figures move between collections, as in the window
    state.ResumeTiming();
    const uint64_t before = bench::Allocations();
    collector.Collect(world, view, aspect);
    allocs += bench::Allocations() - before;
  }
  state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
  state.counters["figures"] = double(view.figures.size());
  state.counters["solids"] = double(view.solids.size());
  state.counters["culled"] = double(view.culled);
  state.counters["walkers"] = double(m.walkers);
}
void BM_AztecCollect(benchmark::State& state) { Collect(state, true); }
BENCHMARK(BM_AztecCollect)->Arg(1000)->Arg(3000)->Iterations(300)->Unit(benchmark::kMicrosecond);
void BM_AztecCollectAll(benchmark::State& state) { Collect(state, false); }
BENCHMARK(BM_AztecCollectAll)->Arg(1000)->Arg(3000)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
