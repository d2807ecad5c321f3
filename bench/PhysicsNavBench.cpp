// Collision queries and navigation on a level-like layout: a 100 x 100 floor with 20 boxes.
//
//   BM_NavBake            bake time of the navigation mesh
//   BM_NpcStep/N          N agents through our layer (components, agents, physics queries):
//                         new random destination on arrival, re-plan every 0.3 s (staggered)
//                         with one 30-unit sight ray at each re-plan; one iteration = one
//                         1/60 s frame, 1200 frames = 20 s
//   BM_BareStep/N         the same work as bare path queries and collision-library rays,
//                         points moved along the corners with no mesh constraint, no
//                         keeping apart and no bodies in the collision world
//   BM_BareStepWithBodies/N  the same plus a capsule per agent in the collision world,
//                         moved each frame and in the way of the rays, as NPCs have
//   BM_CrowdStep/N/avoid  the library's crowd doing the same, with and without avoidance
//   BM_Raycast, BM_SphereCastAll, BM_BareRaycast: casts per second on the level with 100
//                         NPC capsules standing in it
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <DetourCrowd.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>
#include <vector>

#include "engine/core/Core.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"

namespace ct {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kFrames = 1200;
constexpr float kReplan = 0.3f;
constexpr float kSight = 30.0f;
constexpr uint32_t kSightMask = LayerMask({0, 10, 11, 13, 20});

struct BoxSpec {
  Vec3 centre, size;
};

std::vector<BoxSpec> LevelBoxes() {
  Random rng(42);
  std::vector<BoxSpec> boxes{{{0, -0.1f, 0}, {100, 0.2f, 100}}};
  for (int i = 0; i < 20; ++i) {
    const Vec3 size{rng.Range(2.f, 6.f), rng.Range(1.f, 3.f), rng.Range(2.f, 6.f)};
    boxes.push_back({{rng.Range(-42.f, 42.f), size.y * 0.5f, rng.Range(-42.f, 42.f)}, size});
  }
  return boxes;
}

void BuildLevel(Scene& scene, int capsules) {
  for (const BoxSpec& b : LevelBoxes()) {
    GameObject* g = scene.CreateObject("box");
    g->transform.localPosition = b.centre;
    g->AddComponentWith<BoxCollider>([&](BoxCollider& c) {
      c.size = b.size;
      c.isStatic = true;
    });
  }
  Random rng(5);
  for (int i = 0; i < capsules; ++i) {
    GameObject* g = scene.CreateObject("npcBody");
    g->layer = 10;
    g->transform.localPosition = {rng.Range(-45.f, 45.f), 1, rng.Range(-45.f, 45.f)};
    g->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) {
      c.radius = 0.4f;
      c.height = 2;
    });
  }
  NavBakeSettings settings;
  settings.reachableFrom = {{-47, 0, -47}};
  BakeNavMeshOnLoad(scene, settings);
}

Vec3 RandomPoint(Random& rng) { return {rng.Range(-48.f, 48.f), 0, rng.Range(-48.f, 48.f)}; }

// --- bake -----------------------------------------------------------------------------------

void BM_NavBake(benchmark::State& state) {
  World world;
  Scene& scene = world.PersistentScene();
  for (const BoxSpec& b : LevelBoxes()) {
    GameObject* g = scene.CreateObject("box");
    g->transform.localPosition = b.centre;
    g->AddComponentWith<BoxCollider>([&](BoxCollider& c) {
      c.size = b.size;
      c.isStatic = true;
    });
  }
  NavBakeSettings settings;
  settings.reachableFrom = {{-47, 0, -47}};
  settings.cellSize = float(state.range(0)) / 100.0f;
  settings.detailSampleDistance = float(state.range(1));
  const NavGeometry geometry = GatherNavGeometry(scene, settings);
  int polys = 0;
  for (auto _ : state) {
    std::string error;
    auto mesh = NavMesh::Bake(geometry, settings, nullptr, &error);
    if (!mesh) state.SkipWithError(error.c_str());
    polys = mesh ? mesh->PolygonCount() : 0;
    benchmark::DoNotOptimize(mesh);
  }
  state.counters["polygons"] = polys;
}
// Args: cell size in cm, detail sample distance in cells.
BENCHMARK(BM_NavBake)->Args({30, 6})->Args({40, 6})->Args({50, 6})->Args({50, 20})->Unit(benchmark::kMillisecond);

// --- NPCs through our layer -----------------------------------------------------------------

struct Wanderer : Component {
  CT_COMPONENT(Wanderer)
  NavAgent* agent = nullptr;
  NavWorld* navWorld = nullptr;  // services looked up once, as game code does
  PhysicsWorld* physics = nullptr;
  Random rng;
  float nextPlan = 0;
  int64_t rays = 0;
  void OnFrame() override {
    const float now = float(GetTime().time);
    NavWorld& nav = *navWorld;
    if (!agent->HasPath()) {
      NavHit hit;
      if (nav.SamplePosition(RandomPoint(rng), 3, &hit)) agent->SetDestination(hit.position);
    }
    if (now >= nextPlan) {
      nextPlan += kReplan;
      agent->SetDestination(agent->Destination());
      const Transform& t = GetTransform();
      const Vec3 eye = t.Position() + Vec3{0, 1.6f, 0};
      RaycastHit hit;
      physics->Raycast(eye, t.Forward(), kSight, kSightMask, &hit);
      ++rays;
    }
  }
};

void BM_NpcStep(benchmark::State& state) {
  const int n = int(state.range(0));
  World world;
  world.RegisterScene("level", [](Scene& s) { BuildLevel(s, 0); });
  world.OpenScene("level");
  NavWorld& nav = InstallNav(world);
  Random rng(9);
  std::vector<NavAgent*> agents;
  for (int i = 0; i < n; ++i) {
    GameObject* g = world.ActiveScene()->CreateObject("npc");
    g->layer = 10;
    NavHit at;
    while (!nav.SamplePosition(RandomPoint(rng), 3, &at)) {
    }
    g->transform.localPosition = at.position;
    g->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) {
      c.radius = 0.4f;
      c.height = 2;
      c.center = {0, 1, 0};
    });
    NavAgent* agent = g->AddComponentWith<NavAgent>([](NavAgent& a) {
      a.speed = 3.5f;
      a.acceleration = 60;
      a.radius = 0.4f;
    });
    g->AddComponentWith<Wanderer>([&](Wanderer& w) {
      w.agent = agent;
      w.navWorld = &nav;
      w.physics = world.Service<PhysicsWorld>();
      w.rng.Seed(uint64_t(i) + 100);
      w.nextPlan = kReplan * float(i) / float(n);
    });
  }
  world.Step();  // first frames
  const int64_t plansBefore = nav.PlanCount();
  for (auto _ : state) world.Step();
  state.counters["plans/frame"] = double(nav.PlanCount() - plansBefore) / double(state.iterations());
}
BENCHMARK(BM_NpcStep)->Arg(30)->Arg(100)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// --- the same work, bare ------------------------------------------------------------------

struct BareWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  // Queries only, as in our layer: no overlapping-pair search when bodies move.
  btNullPairCache pairCache;
  btDbvtBroadphase broadphase{&pairCache};
  btCollisionWorld world{&dispatcher, &broadphase, &config};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  BareWorld() {
    broadphase.m_deferedcollide = true;
    for (const BoxSpec& b : LevelBoxes()) {
      shapes.push_back(std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f));
      objects.push_back(std::make_unique<btCollisionObject>());
      objects.back()->setCollisionShape(shapes.back().get());
      objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), {b.centre.x, b.centre.y, b.centre.z}));
      world.addCollisionObject(objects.back().get());
    }
  }
  ~BareWorld() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
};

// A ray that passes by the caster's own body, as ours do (they skip shapes holding their
// origin).
struct SkipSelfRay : btCollisionWorld::ClosestRayResultCallback {
  const btCollisionObject* self = nullptr;
  using ClosestRayResultCallback::ClosestRayResultCallback;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    return proxy->m_clientObject != self && ClosestRayResultCallback::needsCollision(proxy);
  }
};

// withBodies: every agent also carries a capsule in the collision world, moved with it each
// frame, that the sight rays can hit (what the game's NPCs have; our side always has them).
void BareStep(benchmark::State& state, bool withBodies) {
  const int n = int(state.range(0));
  World world;
  world.RegisterScene("level", [](Scene& s) { BuildLevel(s, 0); });
  world.OpenScene("level");
  const dtNavMesh* mesh = InstallNav(world).Mesh()->DetourMesh();
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  query->init(mesh, 2048);
  dtQueryFilter filter;
  filter.setIncludeFlags(1);
  BareWorld bullet;
  struct Bare {
    Vec3 pos, dest, fwd{0, 0, 1};
    Vec3 corners[kMaxCorners];
    int count = 0, corner = 0;
    float nextPlan = 0;
    Random rng;
  };
  std::vector<Bare> agents(static_cast<size_t>(n));
  const float ext[3] = {2, 4, 2};
  auto nearest = [&](Vec3 p, Vec3& out) {
    dtPolyRef ref = 0;
    query->findNearestPoly(&p.x, ext, &filter, &ref, &out.x);
    return ref;
  };
  auto plan = [&](Bare& a) {
    Vec3 s, e;
    const dtPolyRef sr = nearest(a.pos, s), er = nearest(a.dest, e);
    dtPolyRef polys[kMaxPathPolys];
    int np = 0;
    query->findPath(sr, er, &s.x, &e.x, &filter, polys, &np, kMaxPathPolys);
    float straight[kMaxCorners * 3];
    a.count = 0;
    if (np) query->findStraightPath(&s.x, &e.x, polys, np, straight, nullptr, nullptr, &a.count, kMaxCorners);
    for (int i = 0; i < a.count; ++i) a.corners[i] = {straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]};
    a.corner = a.count > 1 ? 1 : 0;
  };
  Random rng(9);
  for (int i = 0; i < n; ++i) {
    Bare& a = agents[size_t(i)];
    while (!nearest(RandomPoint(rng), a.pos)) {
    }
    a.rng.Seed(uint64_t(i) + 100);
    a.nextPlan = kReplan * float(i) / float(n);
  }
  btCapsuleShape capsule(0.4f, 1.2f);
  std::vector<btCollisionObject> bodies(withBodies ? size_t(n) : 0);
  for (size_t i = 0; i < bodies.size(); ++i) {
    bodies[i].setCollisionShape(&capsule);
    const Vec3 p = agents[i].pos;
    bodies[i].setWorldTransform(btTransform(btQuaternion::getIdentity(), {p.x, p.y + 1, p.z}));
    bullet.world.addCollisionObject(&bodies[i]);
  }
  float now = 0;
  int64_t plans = 0;
  for (auto _ : state) {
    now += kStep;
    for (size_t i = 0; i < agents.size(); ++i) {
      Bare& a = agents[i];
      if (a.count == 0) {
        Vec3 d;
        if (nearest(RandomPoint(a.rng), d)) {
          a.dest = d;
          plan(a);
          ++plans;
        }
      }
      if (now >= a.nextPlan) {
        a.nextPlan += kReplan;
        plan(a);
        ++plans;
        const btVector3 from(a.pos.x, a.pos.y + 1.6f, a.pos.z);
        const btVector3 to = from + btVector3(a.fwd.x, a.fwd.y, a.fwd.z) * kSight;
        SkipSelfRay cb(from, to);
        cb.self = withBodies ? &bodies[i] : nullptr;
        bullet.world.rayTest(from, to, cb);
        benchmark::DoNotOptimize(cb.m_closestHitFraction);
      }
      if (a.count > 0) {
        const Vec3 next = MoveTowards(a.pos, a.corners[a.corner], 3.5f * kStep);
        if (next != a.pos) a.fwd = (next - a.pos).Normalized();
        a.pos = next;
        if (a.pos == a.corners[a.corner] && ++a.corner >= a.count) a.count = 0;
      }
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
      const Vec3 p = agents[i].pos;
      bodies[i].getWorldTransform().setOrigin({p.x, p.y + 1, p.z});
      bullet.world.updateSingleAabb(&bodies[i]);
    }
  }
  state.counters["plans/frame"] = double(plans) / double(state.iterations());
  for (auto& b : bodies) bullet.world.removeCollisionObject(&b);
  dtFreeNavMeshQuery(query);
}

void BM_BareStep(benchmark::State& state) { BareStep(state, false); }
BENCHMARK(BM_BareStep)->Arg(30)->Arg(100)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);
void BM_BareStepWithBodies(benchmark::State& state) { BareStep(state, true); }
BENCHMARK(BM_BareStepWithBodies)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// --- the library's crowd, for the design choice ---------------------------------------------

void BM_CrowdStep(benchmark::State& state) {
  const int n = int(state.range(0));
  const bool avoid = state.range(1) != 0;
  World world;
  world.RegisterScene("level", [](Scene& s) { BuildLevel(s, 0); });
  world.OpenScene("level");
  dtNavMesh* mesh = const_cast<dtNavMesh*>(InstallNav(world).Mesh()->DetourMesh());
  dtCrowd* crowd = dtAllocCrowd();
  crowd->init(n, 0.5f, mesh);
  crowd->getEditableFilter(0)->setIncludeFlags(1);
  dtNavMeshQuery* query = dtAllocNavMeshQuery();
  query->init(mesh, 2048);
  const float ext[3] = {2, 4, 2};
  auto nearest = [&](Vec3 p, Vec3& out) {
    dtPolyRef ref = 0;
    query->findNearestPoly(&p.x, ext, crowd->getFilter(0), &ref, &out.x);
    return ref;
  };
  Random rng(9);
  std::vector<float> nextPlan(static_cast<size_t>(n));
  std::vector<Vec3> dest(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    dtCrowdAgentParams p{};
    p.radius = 0.4f;
    p.height = 2;
    p.maxAcceleration = 60;
    p.maxSpeed = 3.5f;
    p.collisionQueryRange = 2.4f;
    p.pathOptimizationRange = 12;
    p.separationWeight = 2;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_SEPARATION | (avoid ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
    Vec3 at;
    while (!nearest(RandomPoint(rng), at)) {
    }
    crowd->addAgent(&at.x, &p);
    nextPlan[size_t(i)] = kReplan * float(i) / float(n);
  }
  float now = 0;
  for (auto _ : state) {
    now += kStep;
    for (int i = 0; i < n; ++i) {
      const dtCrowdAgent* a = crowd->getAgent(i);
      const bool arrived = a->targetState == DT_CROWDAGENT_TARGET_NONE ||
                           (a->ncorners > 0 && (a->cornerFlags[a->ncorners - 1] & DT_STRAIGHTPATH_END) &&
                            dtVdist2D(a->npos, &a->cornerVerts[(a->ncorners - 1) * 3]) < 0.1f);
      const bool due = now >= nextPlan[size_t(i)];
      if (due) nextPlan[size_t(i)] += kReplan;
      if (arrived || due) {
        Vec3 d;
        dtPolyRef ref = arrived ? nearest(RandomPoint(rng), d) : nearest(dest[size_t(i)], d);
        if (ref) {
          dest[size_t(i)] = d;
          crowd->requestMoveTarget(i, ref, &d.x);
        }
      }
    }
    crowd->update(kStep, nullptr);
  }
  dtFreeNavMeshQuery(query);
  dtFreeCrowd(crowd);
}
BENCHMARK(BM_CrowdStep)->Args({1000, 0})->Args({1000, 1})->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

// --- casts per second ---------------------------------------------------------------------

struct CastLevel {
  World world;
  PhysicsWorld& physics = InstallPhysics(world);
  std::vector<Vec3> origins, dirs;
  CastLevel() {
    world.RegisterScene("level", [](Scene& s) { BuildLevel(s, 100); });
    world.OpenScene("level");
    world.Step();
    Random rng(3);
    for (int i = 0; i < 4096; ++i) {
      origins.push_back(RandomPoint(rng) + Vec3{0, 1.6f, 0});
      Vec3 d = rng.InsideUnitSphere();
      d.y *= 0.2f;
      dirs.push_back(d.Normalized() == Vec3::Zero() ? Vec3::Forward() : d.Normalized());
    }
  }
};

void BM_Raycast(benchmark::State& state) {
  CastLevel level;
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    RaycastHit hit;
    hits += level.physics.Raycast(level.origins[i & 4095], level.dirs[i & 4095], kSight, kSightMask, &hit);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["hitRate"] = double(hits) / double(i);
}
BENCHMARK(BM_Raycast);

void BM_SphereCastAll(benchmark::State& state) {
  CastLevel level;
  std::vector<RaycastHit> hits;
  size_t i = 0;
  for (auto _ : state) {
    level.physics.SphereCastAll(level.origins[i & 4095], 0.175f, level.dirs[i & 4095], kSight, kSightMask, hits);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
}
BENCHMARK(BM_SphereCastAll);

void BM_BareRaycast(benchmark::State& state) {
  CastLevel level;  // same origins and directions
  BareWorld bullet;
  Random rng(5);
  std::vector<std::unique_ptr<btCapsuleShape>> caps;
  std::vector<std::unique_ptr<btCollisionObject>> objs;
  for (int k = 0; k < 100; ++k) {
    caps.push_back(std::make_unique<btCapsuleShape>(0.4f, 1.2f));
    objs.push_back(std::make_unique<btCollisionObject>());
    objs.back()->setCollisionShape(caps.back().get());
    objs.back()->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), {rng.Range(-45.f, 45.f), 1, rng.Range(-45.f, 45.f)}));
    bullet.world.addCollisionObject(objs.back().get());
  }
  size_t i = 0;
  for (auto _ : state) {
    const Vec3 o = level.origins[i & 4095], d = level.dirs[i & 4095];
    const btVector3 from(o.x, o.y, o.z), to = from + btVector3(d.x, d.y, d.z) * kSight;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    bullet.world.rayTest(from, to, cb);
    benchmark::DoNotOptimize(cb.m_closestHitFraction);
    ++i;
  }
  for (auto& o : objs) bullet.world.removeCollisionObject(o.get());
  state.SetItemsProcessed(int64_t(i));
}
BENCHMARK(BM_BareRaycast);

}  // namespace
}  // namespace ct

BENCHMARK_MAIN();
