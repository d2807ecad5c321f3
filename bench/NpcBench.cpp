// NPCs in a real mission scene: the whole frame with 30, 100 and 1000 NPCs (sentries, patrols,
// allies; most of them fighting the player or each other), beside the bare path queries and
// collision casts of the same amount of planning and sight work.
//
//   build/bench/ct_bench_npc
//
//   build/bench/ct_bench_npc --benchmark_filter='/(1000|10000)/'   one count and its floor
//
//   mkfifo /tmp/ctl; NPC_PERF_CTL=/tmp/ctl perf record --control=fifo:/tmp/ctl -D -1 -g
//     build/bench/ct_bench_npc --benchmark_filter='MissionNpcs/1000/'   profile of the measured frames
//     (one command line)
//
//   BM_MissionNpcs/N   one iteration = one 1/60 s frame of the Aztec level 5 scene with N NPCs
//                      (30, 100, 1000, 3000, 10000; half guards who fight, half patrols who
//                      only walk their beats), after 12 s of warm-up; counters: meanMs and
//                      p99Ms (the frames' mean and 99th percentile, wall clock), worstMs (the
//                      slowest frame, wall clock),
//                      worstCpuMs (the same in the thread's own time, which other processes
//                      cannot inflate),
//                      allocs/frame (heap allocations and object-arena blocks taken per measured
//                      frame), plans/frame (path plans), casts/frame (sight casts, about one
//                      per NPC with a target every 0.3 s, and one per shot), shots/frame, attacking (NPCs in an attack);
//                      on the error stream, "end state": a hash of every NPC's pose, state,
//                      target and shots at the end (two builds that decide alike print the same)
//   BM_BareNpcWork/N   the same number of plans and casts per frame, as bare Detour path
//                      queries between the NPCs' positions and their goals and bare Bullet
//                      sphere and ray casts in a collision world with the level's boxes and a
//                      capsule per NPC
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <atomic>
#include <execinfo.h>
#include <time.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <random>

#include "app/Session.h"
#include "engine/core/Arena.h"
#include "engine/audio/Audio.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"
#include "game/common/Common.h"
#include "game/npc/AI.h"
#include "game/npc/NpcWorld.h"
#include "game/shell/MapManager.h"
#include "kit/Kit.h"
#include "kit/PlayerRig.h"

// Heap allocations, counted for the allocs/frame counter. With NPC_ALLOC_TRACE set, the call
// stacks of the measured frames' allocations are printed at the end (for finding them).
namespace {
std::atomic<int64_t> gAllocs{0};
bool gTrace = false, gInTrace = false;
std::map<std::vector<void*>, int>* gStacks = nullptr;
void TraceAlloc() {
  if (!gTrace || gInTrace) return;
  gInTrace = true;
  void* frames[12];
  const int n = backtrace(frames, 12);
  if (!gStacks) gStacks = new std::map<std::vector<void*>, int>();
  ++(*gStacks)[std::vector<void*>(frames + 2, frames + n)];
  gInTrace = false;
}
void PrintStacks() {
  if (!gStacks) return;
  gInTrace = true;
  for (auto& [stack, count] : *gStacks) {
    std::fprintf(stderr, "--- %d allocations\n", count);
    char** names = backtrace_symbols(stack.data(), static_cast<int>(stack.size()));
    for (size_t i = 0; i < stack.size(); ++i) std::fprintf(stderr, "  %s\n", names[i]);
    std::free(names);
  }
}
}  // namespace
void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  TraceAlloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  const std::size_t al = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(al, (n + al - 1) / al * al)) return p;
  throw std::bad_alloc();
}
// Every allocation above comes from malloc, so free is the right release; the compiler cannot
// see that through the replaced operators and would warn at each inlined pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace ct {
namespace {

constexpr float kWarmUp = 12;

// With NPC_PERF_CTL naming the control fifo of `perf record --control=fifo:CTL -D -1`, only the
// measured frames are sampled (the warm-up and the level's loading stay out of the profile).
void PerfControl(const char* command) {
  const char* path = std::getenv("NPC_PERF_CTL");
  if (!path) return;
  if (std::FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%s\n", command);
    std::fclose(f);
  }
}

std::filesystem::path TempData() {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / ("ctops-bench-npc-" + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

// What the bare run repeats, per NPC count.
struct Work {
  double plansPerFrame = 0, castsPerFrame = 0, shotsPerFrame = 0;
  std::vector<Vec3> positions, goals;  // NPCs and where they head, at the end of the run
  std::vector<bool> towardsPlayer;     // their target was the player (a sphere cast) or not (a ray)
  Vec3 player;
};
std::map<int, Work>& Works() {
  static std::map<int, Work> w;
  return w;
}

// The window plays through a real sound device; the headless recorder (a test aid that keeps
// every play's names) is not part of the game's frame.
struct SilentAudio final : AudioBackend {
  void Play(const VoiceStart&) override {}
  void Stop(uint64_t) override {}
  void SetVolume(uint64_t, float) override {}
};

struct Mission {
  std::unique_ptr<app::Session> session;
  std::filesystem::path data = TempData();
  std::vector<Ref<game::AI>> npcs;

  explicit Mission(int n) {
    app::SessionOptions o;
    o.dataDir = data;
    o.seed = 3;
    std::string error;
    session = app::Session::Create(o, &error);
    if (!session) std::abort();
    session->Boot();
    session->RunSeconds(3.5f);
    game::MapManager::mission_number_aztec = 5;
    World& w = session->GetWorld();
    Audio::Of(w).SetBackend(std::make_unique<SilentAudio>());
    w.OpenScene(game::kSceneAztec);
    session->Frames(2);
    // The player cannot die (the NPCs fire only at a living player) and the mission cannot
    // end, so the fight goes on for as long as it is measured.
    GameObject* body = w.FindWithTag(game::kTagPlayer);
    auto* health = body->GetComponent<kit::PlayerHealth>();
    health->maximumHitPoints = health->hitPoints = 1e12f;
    // The level's own NPCs stay; the rest are made by the templates at points of the mesh.
    for (game::AI* ai : w.FindAll<game::AI>()) {
      if (auto* d = ai->damageComponent.Get()) d->hitPoints = 1e12f;
      npcs.emplace_back(ai);
    }
    NavWorld& nav = InstallNav(w);
    game::NpcTemplates& templates = game::NpcTemplates::Of(w);
    Random rng(11);
    std::vector<kit::WaypointGroup*> routes;
    Scene& scene = *w.ActiveScene();
    for (int r = 0; r < 40; ++r) {
      std::vector<Vec3> pts;
      for (int k = 0; k < 3; ++k) {
        NavHit h;
        if (nav.SamplePosition({rng.Range(-45.f, 45.f), 0, rng.Range(-45.f, 45.f)}, 4, &h)) pts.push_back(h.position);
      }
      if (!pts.empty()) routes.push_back(kit::BuildWaypointGroup(scene, "benchRoute", pts));
    }
    const Vec3 playerPos = body->transform.Position();
    for (int i = static_cast<int>(npcs.size()); i < n; ++i) {
      NavHit h;
      Vec3 p;
      do {
        p = {rng.Range(-46.f, 46.f), 0, rng.Range(-46.f, 46.f)};
      } while (!nav.SamplePosition(p, 2, &h));
      // A third of them allies, a few of a third side; some near the player.
      const int kind = i % 6;
      const char* templ = kind == 0 || kind == 3 ? "ally" : "soldier";
      if (i % 5 == 0) h.position = playerPos + Vec3(rng.Range(-12.f, 12.f), -1, rng.Range(6.f, 20.f));
      game::AI* ai = (*templates.Find(templ))(scene, h.position, rng.Range(0.f, 360.f), [&](game::AI& a) {
        if (kind == 5) a.factionNum = 3;
        // Patrols see and hear nothing, so they keep walking their beats (and planning paths)
        // while the guards fight.
        if (i % 2 == 1 && !routes.empty()) {
          a.waypointGroup = routes[static_cast<size_t>(i) % routes.size()];
          a.attackRange = 0;
          a.listenRange = 0;
        } else {
          a.standWatch = true;
        }
      });
      if (!ai) continue;
      if (auto* d = ai->damageComponent.Get()) d->hitPoints = 1e12f;  // a steady crowd
      npcs.emplace_back(ai);
    }
    session->RunSeconds(kWarmUp);
  }
  ~Mission() {
    session.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
};

// The crowd sizes both benches run, so the game and the bare work are timed side by side.
void NpcCounts(benchmark::internal::Benchmark* b) {
  for (int n : {30, 100, 1000, 3000, 10000}) b->Arg(n);
  b->Iterations(1200)->Unit(benchmark::kMicrosecond);
}

void BM_MissionNpcs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Mission m(n);
  World& w = m.session->GetWorld();
  NavWorld& nav = InstallNav(w);
  const int64_t plans0 = nav.PlanCount();
  int64_t shots0 = 0;
  for (auto& r : m.npcs)
    if (game::AI* ai = r.Get(); ai && ai->attackComponent) shots0 += ai->attackComponent->shotsFired;
  double worst = 0, worstCpu = 0, withTarget = 0, attacking = 0;
  int64_t allocs = 0;
  std::vector<double> frameMs;
  frameMs.reserve(static_cast<size_t>(state.max_iterations));
  auto cpuMs = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
  };
  gTrace = std::getenv("NPC_ALLOC_TRACE") != nullptr;
  PerfControl("enable");
  for (auto _ : state) {
    // The thread's clock is a system call: read outside the wall-clock window, so the frame's
    // figures do not carry the cost of measuring it.
    const double c0 = cpuMs();
    const int64_t a0 = gAllocs.load(std::memory_order_relaxed) + static_cast<int64_t>(ObjectArena::ThisThread().taken);
    const auto t0 = std::chrono::steady_clock::now();
    w.Step();
    const auto t1 = std::chrono::steady_clock::now();
    allocs += gAllocs.load(std::memory_order_relaxed) + static_cast<int64_t>(ObjectArena::ThisThread().taken) - a0;
    worstCpu = std::max(worstCpu, cpuMs() - c0);
    const double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    worst = std::max(worst, ms);
    frameMs.push_back(ms);
    state.PauseTiming();
    for (auto& r : m.npcs)
      if (game::AI* ai = r.Get()) {
        withTarget += ai->target ? 1 : 0;
        attacking += ai->state == game::NpcState::Attack ? 1 : 0;
      }
    state.ResumeTiming();
  }
  PerfControl("disable");
  gTrace = false;
  PrintStacks();
  const double frames = static_cast<double>(state.iterations());
  int64_t shots = 0;
  for (auto& r : m.npcs)
    if (game::AI* ai = r.Get(); ai && ai->attackComponent) shots += ai->attackComponent->shotsFired;
  Work work;
  work.plansPerFrame = static_cast<double>(nav.PlanCount() - plans0) / frames;
  work.shotsPerFrame = static_cast<double>(shots - shots0) / frames;
  work.castsPerFrame = withTarget / frames / 18.0 + work.shotsPerFrame;
  work.player = w.FindWithTag(game::kTagPlayer)->transform.Position();
  for (auto& r : m.npcs) {
    game::AI* ai = r.Get();
    if (!ai) continue;
    work.positions.push_back(ai->GetTransform().Position());
    work.goals.push_back(ai->agent ? ai->agent->Destination() : ai->startPosition);
    work.towardsPlayer.push_back(ai->TargetIsPlayer());
  }
  Works()[n] = work;
  // The crowd's end state, bit for bit: poses, states, targets, shots fired.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  for (auto& r : m.npcs) {
    game::AI* ai = r.Get();
    if (!ai) continue;
    const Vec3 p = ai->GetTransform().Position();
    const Quat q = ai->GetTransform().Rotation();
    const float f[7] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w};
    mix(f, sizeof f);
    const int64_t facts[3] = {static_cast<int64_t>(ai->state), ai->attackComponent ? ai->attackComponent->shotsFired : -1,
                              ai->target ? static_cast<int64_t>(ai->target->transform.Position().x * 1000) : -1};
    mix(facts, sizeof facts);
  }
  std::fprintf(stderr, "BM_MissionNpcs/%d end state %016llx\n", n, static_cast<unsigned long long>(hash));
  double sum = 0;
  for (double f : frameMs) sum += f;
  std::sort(frameMs.begin(), frameMs.end());
  const size_t p99 = std::min(frameMs.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(frameMs.size())));
  state.counters["meanMs"] = sum / frames;
  state.counters["p99Ms"] = frameMs.empty() ? 0 : frameMs[p99];
  state.counters["worstMs"] = worst;
  state.counters["worstCpuMs"] = worstCpu;  // the thread's own time: no preemption by other processes
  state.counters["allocs/frame"] = static_cast<double>(allocs) / frames;
  state.counters["plans/frame"] = work.plansPerFrame;
  state.counters["casts/frame"] = work.castsPerFrame;
  state.counters["shots/frame"] = work.shotsPerFrame;
  state.counters["attacking"] = attacking / frames;
  state.counters["npcs"] = static_cast<double>(m.npcs.size());
}
BENCHMARK(BM_MissionNpcs)->Apply(NpcCounts);

// --- the same work, bare --------------------------------------------------------------------

// Every hit of a sphere sweep, as our sight cast collects them.
struct AllHitsConvex : btCollisionWorld::ConvexResultCallback {
  int hits = 0;
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult&, bool) override {
    ++hits;
    return m_closestHitFraction;
  }
};

void BM_BareNpcWork(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto found = Works().find(n);
  if (found == Works().end()) {
    state.SkipWithError("run BM_MissionNpcs first (same filter)");
    return;
  }
  const Work& work = found->second;
  // The level's geometry and mesh from the real scene.
  Mission m(1);
  World& w = m.session->GetWorld();
  const dtNavMesh* mesh = InstallNav(w).Mesh()->DetourMesh();
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  query->init(mesh, 2048);
  dtQueryFilter filter;
  filter.setIncludeFlags(1);

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btNullPairCache pairCache;
  btDbvtBroadphase broadphase(&pairCache);
  btCollisionWorld bullet(&dispatcher, &broadphase, &config);
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (BoxCollider* b : w.FindAll<BoxCollider>()) {
    if (!b->isStatic) continue;
    const Transform& t = b->GetTransform();
    const Vec3 c = t.TransformPoint(b->center);
    const Quat q = t.Rotation();
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(b->size.x, b->size.y, b->size.z) * 0.5f));
    objects.push_back(std::make_unique<btCollisionObject>());
    objects.back()->setCollisionShape(shapes.back().get());
    objects.back()->setWorldTransform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), {c.x, c.y, c.z}));
    bullet.addCollisionObject(objects.back().get());
  }
  btCapsuleShape capsule(0.3f, 1.2f);
  std::vector<btCollisionObject> bodies(work.positions.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    bodies[i].setCollisionShape(&capsule);
    const Vec3 p = work.positions[i];
    bodies[i].setWorldTransform(btTransform(btQuaternion::getIdentity(), {p.x, p.y + 0.9f, p.z}));
    bullet.addCollisionObject(&bodies[i]);
  }
  btSphereShape sphere(0.4f * 0.35f);
  const float ext[3] = {2, 4, 2};
  double planDebt = 0, castDebt = 0;
  size_t next = 0;
  const size_t count = work.positions.size();
  for (auto _ : state) {
    planDebt += work.plansPerFrame;
    castDebt += work.castsPerFrame;
    for (; planDebt >= 1; planDebt -= 1) {
      const size_t i = next++ % count;
      Vec3 s, e;
      dtPolyRef sr = 0, er = 0;
      query->findNearestPoly(&work.positions[i].x, ext, &filter, &sr, &s.x);
      query->findNearestPoly(&work.goals[i].x, ext, &filter, &er, &e.x);
      dtPolyRef polys[kMaxPathPolys];
      int np = 0;
      query->findPath(sr, er, &s.x, &e.x, &filter, polys, &np, kMaxPathPolys);
      float straight[kMaxCorners * 3];
      int corners = 0;
      if (np) query->findStraightPath(&s.x, &e.x, polys, np, straight, nullptr, nullptr, &corners, kMaxCorners);
      benchmark::DoNotOptimize(corners);
    }
    for (; castDebt >= 1; castDebt -= 1) {
      const size_t i = next++ % count;
      const Vec3 eye = work.positions[i] + Vec3(0, 1.6f, 0);
      const Vec3 to = work.towardsPlayer[i] ? work.player : work.positions[(i * 7 + 3) % count] + Vec3(0, 1.6f, 0);
      const btVector3 a(eye.x, eye.y, eye.z), b(to.x, to.y, to.z);
      if (work.towardsPlayer[i]) {
        AllHitsConvex cb;
        bullet.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), a),
                               btTransform(btQuaternion::getIdentity(), b), cb);
        benchmark::DoNotOptimize(cb.hits);
      } else {
        btCollisionWorld::AllHitsRayResultCallback cb(a, b);
        bullet.rayTest(a, b, cb);
        benchmark::DoNotOptimize(cb.m_hitFractions.size());
      }
    }
  }
  for (auto& b : bodies) bullet.removeCollisionObject(&b);
  for (auto& o : objects) bullet.removeCollisionObject(o.get());
  dtFreeNavMeshQuery(query);
  state.counters["plans/frame"] = work.plansPerFrame;
  state.counters["casts/frame"] = work.castsPerFrame;
}
BENCHMARK(BM_BareNpcWork)->Apply(NpcCounts);

}  // namespace
}  // namespace ct

BENCHMARK_MAIN();
