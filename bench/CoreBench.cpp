// The engine core's frame at scale: the routine scheduler with many routines of one kind
// (waiting on a child, on seconds, on the next frame), and frames full of components with no
// per-frame work. Each reports the time of one frame, its time per 1000 routines or components
// ("per1000", in the benchmark's unit) and the heap allocations per frame, counted by the
// replaced global operator new below.
// Goals: per1000 flat from 1000 to 10 000 routines and under 50 us; 0 allocations per frame
// once warmed up; components without per-frame work cost nothing (BM_FrameQuietComponents
// against BM_FrameEmpty); repeating timed calls allocate nothing when they fire. The lower bound beside the routines is BM_BareResume: resuming the
// same number of suspended coroutines in a plain loop, with no scheduler at all.
#include <benchmark/benchmark.h>

#include <atomic>
#include <coroutine>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/core/Core.h"

namespace {
std::atomic<uint64_t> gAllocations{0};

// Out of line, so the compiler does not pair a malloc it sees with a delete it sees.
[[gnu::noinline]] void* Allocate(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using namespace ct;

// An NPC-like owner of routines.
struct Actor : Component {
  CT_COMPONENT(Actor)
  int work = 0;
  // A short routine like a shot or a turn: a few frames, then it ends.
  Routine Shot(int frames) {
    for (int i = 0; i < frames; ++i) co_await NextFrame();
    ++work;
  }
  // Waits on one short child after another, as a guard waits on its attack.
  Routine Guard(int frames) {
    for (;;) co_await Run(Shot(frames));
  }
  Routine Watch(float seconds) {
    for (;;) {
      co_await Seconds(seconds);
      ++work;
    }
  }
  Routine EveryFrame() {
    for (;;) {
      co_await NextFrame();
      ++work;
    }
  }
};

enum Kind { kChild, kSeconds, kNextFrame };

struct Rig {
  World world;
  std::vector<Actor*> actors;
  explicit Rig(int actorCount) {
    world.RegisterScene("Bench", [](Scene&) {});
    world.OpenScene("Bench");
    for (int i = 0; i < actorCount; ++i)
      actors.push_back(world.ActiveScene()->CreateObject("actor")->AddComponent<Actor>());
  }
};

void Report(benchmark::State& state, uint64_t allocations, double thousands) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  // Seconds per iteration divided by thousands of items: time per 1000.
  state.counters["per1000"] = benchmark::Counter(
      thousands, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg: routines of the kind. A child waiter is counted once; its short child comes and goes.
void BM_Routines(benchmark::State& state, Kind kind) {
  const int n = static_cast<int>(state.range(0));
  Rig rig(n / 10);  // ten routines per owner, like an NPC's few behaviours
  for (int i = 0; i < n; ++i) {
    Actor* a = rig.actors[static_cast<size_t>(i) % rig.actors.size()];
    switch (kind) {
      case kChild: a->StartRoutine(a->Guard(1 + i % 8)); break;
      case kSeconds: a->StartRoutine(a->Watch(0.3f + 0.01f * static_cast<float>(i % 50))); break;
      case kNextFrame: a->StartRoutine(a->EveryFrame()); break;
    }
  }
  for (int i = 0; i < 240; ++i) rig.world.Step();  // warm up: every pool and list at size
  uint64_t before = gAllocations.load();
  for (auto _ : state) rig.world.Step();
  Report(state, gAllocations.load() - before, static_cast<double>(n) / 1000.0);
  state.counters["live"] = static_cast<double>(rig.world.RoutineCount());
}
BENCHMARK_CAPTURE(BM_Routines, WaitingOnAChild, kChild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Routines, WaitingOnSeconds, kSeconds)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Routines, WaitingOnTheNextFrame, kNextFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// The floor under BM_Routines/WaitingOnTheNextFrame: the same coroutines resumed by a plain
// loop over their handles, no scheduler, no owner, no frame.
struct Bare {
  struct promise_type {
    Bare get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  std::coroutine_handle<promise_type> h;
};
Bare BareLoop(int* work) {
  for (;;) {
    co_await std::suspend_always{};
    ++*work;
  }
}
void BM_BareResume(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int work = 0;
  std::vector<std::coroutine_handle<Bare::promise_type>> handles;
  for (int i = 0; i < n; ++i) handles.push_back(BareLoop(&work).h);
  for (auto _ : state)
    for (auto h : handles) h.resume();
  for (auto h : handles) h.destroy();
  benchmark::DoNotOptimize(work);
  Report(state, 0, static_cast<double>(n) / 1000.0);
}
BENCHMARK(BM_BareResume)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Starting and ending a short routine once warmed up: no heap.
void BM_StartShortRoutine(benchmark::State& state) {
  Rig rig(1);
  Actor* a = rig.actors[0];
  for (int i = 0; i < 100; ++i) a->StartRoutine(a->Shot(0));
  rig.world.Step();
  uint64_t before = gAllocations.load();
  int64_t started = 0;
  for (auto _ : state) {
    a->StartRoutine(a->Shot(0));
    if (++started % 1024 == 0) rig.world.Step();  // the frame frees the ended routines' places
  }
  state.counters["allocs/start"] =
      benchmark::Counter(static_cast<double>(gAllocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartShortRoutine);

// A component with no per-frame work of its own, like a collider or an audio source.
struct Quiet : Component {
  CT_COMPONENT(Quiet)
};

void BM_FrameEmpty(benchmark::State& state) {
  Rig rig(0);
  for (int i = 0; i < 10; ++i) rig.world.Step();
  uint64_t before = gAllocations.load();
  for (auto _ : state) rig.world.Step();
  Report(state, gAllocations.load() - before, 1);
}
BENCHMARK(BM_FrameEmpty)->Unit(benchmark::kMicrosecond);

// Arg: components without per-frame work, four per object under a root, like an NPC's parts.
void BM_FrameQuietComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig rig(0);
  Scene& scene = *rig.world.ActiveScene();
  for (int i = 0; i < n / 4; ++i) {
    GameObject* root = scene.CreateObject("npc");
    for (int k = 0; k < 4; ++k) scene.CreateObject("part", root)->AddComponent<Quiet>();
  }
  for (int i = 0; i < 10; ++i) rig.world.Step();
  uint64_t before = gAllocations.load();
  for (auto _ : state) rig.world.Step();
  Report(state, gAllocations.load() - before, static_cast<double>(n) / 1000.0);
}
BENCHMARK(BM_FrameQuietComponents)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// For scale: components that do have per-frame work (a counter), one per object.
struct Busy : Component {
  CT_COMPONENT(Busy)
  int frames = 0;
  void OnFrame() override { ++frames; }
};

void BM_FrameBusyComponents(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig rig(0);
  Scene& scene = *rig.world.ActiveScene();
  for (int i = 0; i < n; ++i) scene.CreateObject("busy")->AddComponent<Busy>();
  for (int i = 0; i < 10; ++i) rig.world.Step();
  uint64_t before = gAllocations.load();
  for (auto _ : state) rig.world.Step();
  Report(state, gAllocations.load() - before, static_cast<double>(n) / 1000.0);
}
BENCHMARK(BM_FrameBusyComponents)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Repeating timed calls firing every frame, with names and captures too big to be stored
// inline: nothing may be copied when they fire.
void BM_TimedCallsFiring(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig rig(n);
  int64_t fired = 0;
  for (Actor* a : rig.actors) {
    int64_t* counter = &fired;
    double pad[4] = {1, 2, 3, 4};
    a->CallRepeating("CheckTheWaypointAhead", 0, 1.0f / 120.0f, [counter, pad, a] {
      *counter += static_cast<int64_t>(pad[0]) + a->work;
    });
  }
  for (int i = 0; i < 10; ++i) rig.world.Step();
  uint64_t before = gAllocations.load();
  for (auto _ : state) rig.world.Step();
  Report(state, gAllocations.load() - before, static_cast<double>(n) / 1000.0);
  benchmark::DoNotOptimize(fired);
}
BENCHMARK(BM_TimedCallsFiring)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// World poses of 1000 NPC-like hierarchies (root, spine, eight parts) read each frame through
// the change counter, as a collider sync does: at rest, and with every root moving.
void BM_WorldPoseReads(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  Rig rig(0);
  Scene& scene = *rig.world.ActiveScene();
  std::vector<GameObject*> roots;
  std::vector<Transform*> parts;
  std::vector<uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    GameObject* root = scene.CreateObject("npc");
    roots.push_back(root);
    GameObject* spine = scene.CreateObject("spine", root);
    spine->transform.localPosition = Vec3(0, 1, 0);
    for (int k = 0; k < 8; ++k) {
      GameObject* part = scene.CreateObject("part", spine);
      part->transform.localPosition = Vec3(0.1f * static_cast<float>(k), 0, 0);
      parts.push_back(&part->transform);
    }
  }
  seen.resize(parts.size());
  float t = 0;
  Vec3 sum;
  for (auto _ : state) {
    t += 0.01f;
    if (moving)
      for (GameObject* r : roots) r->transform.localPosition = Vec3(t, 0, 0);
    for (size_t i = 0; i < parts.size(); ++i)
      if (uint64_t v = parts[i]->WorldVersion(); v != seen[i]) {
        seen[i] = v;
        sum += parts[i]->Position();
      }
  }
  benchmark::DoNotOptimize(sum);
  Report(state, 0, 1);  // per 1000 NPCs
}
BENCHMARK(BM_WorldPoseReads)->ArgName("moving")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
