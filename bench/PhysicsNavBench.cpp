// Collision queries and navigation on a level-like layout: a 100 x 100 floor with 20 boxes.
//
//   BM_NavBake            bake time of the navigation mesh
//   BM_NpcStep/N          N agents through our layer (components, agents, physics queries):
//                         new random destination on arrival, re-plan every 0.3 s (staggered)
//                         with one 30-unit sight ray at each re-plan; one iteration = one
//                         1/60 s frame, 1200 frames = 20 s
//   BM_BareStep/N         lower bound of BM_NpcStep: the same path queries and rays, bare,
//                         points moved along the corners with no mesh constraint, no
//                         keeping apart and no bodies in the collision world (less work
//                         than ours in every part, so ours cannot be faster)
//   BM_LibraryStepWithBodies/N  not a bound: the same work on the collision library's own
//                         terms, a capsule per agent re-inserted every frame and the
//                         library's standard ray walk; a design comparison
//   BM_CrowdStep/N/avoid  the library's crowd doing the same, with and without avoidance
//   BM_Raycast            ours: closest-hit rays on the level with 100 NPC capsules
//   BM_RayWalkBare        its lower bound: the same nearest-first walk of the same tree with
//                         the same exact shape tests, on a flat array of shapes (no
//                         colliders, layers or sync); it checks that it finds the same hits
//   BM_LibraryRayWalk     the library's standard ray walk on the same rays: an algorithm
//                         comparison, not our overhead
//   BM_SphereCastAll, BM_SphereCast: sweeps per second on the same level; allocs counts heap
//                         allocations per cast
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>
#include <DetourCrowd.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Core.h"
#include "engine/nav/Nav.h"
#include "engine/physics/Physics.h"

#include "bench/AllocCount.h"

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
void BM_LibraryStepWithBodies(benchmark::State& state) { BareStep(state, true); }
BENCHMARK(BM_LibraryStepWithBodies)->Arg(1000)->Iterations(kFrames)->Unit(benchmark::kMicrosecond);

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

// The lower bound of BM_Raycast: its algorithm with nothing of our layer around it. The
// level's shapes (axis-aligned boxes, upright capsules) in a flat array, their exact boxes in
// a tree of the library's kind, the same nearest-first walk, the same exact tests, the same
// rule for a shape holding the origin (not hit).
struct BareShapes {
  struct Shape {
    bool capsule;
    Vec3 min, max;  // box, or the capsule's bounds
    Vec3 a, b;      // capsule segment
    float r = 0;
  };
  std::vector<Shape> shapes;
  btDbvt tree;

  BareShapes() {
    for (const BoxSpec& box : LevelBoxes()) shapes.push_back({false, box.centre - box.size * 0.5f, box.centre + box.size * 0.5f, {}, {}, 0});
    Random rng(5);  // the capsules of BuildLevel
    for (int k = 0; k < 100; ++k) {
      const Vec3 c{rng.Range(-45.f, 45.f), 1, rng.Range(-45.f, 45.f)};
      const Vec3 a = c - Vec3{0, 0.6f, 0}, b = c + Vec3{0, 0.6f, 0}, r{0.4f, 0.4f, 0.4f};
      shapes.push_back({true, a - r, b + r, a, b, 0.4f});
    }
    for (size_t k = 0; k < shapes.size(); ++k)
      tree.insert(btDbvtVolume::FromMM({shapes[k].min.x, shapes[k].min.y, shapes[k].min.z},
                                       {shapes[k].max.x, shapes[k].max.y, shapes[k].max.z}),
                  reinterpret_cast<void*>(k));
  }

  static bool Sphere(Vec3 o, Vec3 d, Vec3 c, float r, float& t) {
    const Vec3 oc = o - c;
    const float b = Dot(oc, d), cc = Dot(oc, oc) - r * r, h = b * b - cc;
    if (cc <= 0 || h < 0) return false;
    t = -b - std::sqrt(h);
    return t >= 0;
  }
  static bool Hit(const Shape& s, Vec3 o, Vec3 d, float& t) {
    if (!s.capsule) {
      float lo = 0, hi = 1e30f;
      const float oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
      const float mn[3] = {s.min.x, s.min.y, s.min.z}, mx[3] = {s.max.x, s.max.y, s.max.z};
      bool inside = true;
      for (int i = 0; i < 3; ++i) {
        inside = inside && oc[i] > mn[i] && oc[i] < mx[i];
        if (std::fabs(dc[i]) < 1e-12f) {
          if (oc[i] < mn[i] || oc[i] > mx[i]) return false;
          continue;
        }
        float t0 = (mn[i] - oc[i]) / dc[i], t1 = (mx[i] - oc[i]) / dc[i];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
      }
      if (inside) return false;
      t = lo;
      return true;
    }
    // Upright capsule: the cylinder's side, then the end spheres.
    const Vec3 oa = o - s.a;
    const float along = std::clamp(oa.y / (s.b.y - s.a.y), 0.0f, 1.0f);
    if ((o - Lerp(s.a, s.b, along)).SqrLength() <= s.r * s.r) return false;
    float best = 1e30f, tt;
    const float qa = d.x * d.x + d.z * d.z, qb = oa.x * d.x + oa.z * d.z, qc = oa.x * oa.x + oa.z * oa.z - s.r * s.r;
    if (qa > 1e-12f && qb * qb - qa * qc >= 0) {
      tt = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
      const float y = o.y + d.y * tt;
      if (tt >= 0 && y >= s.a.y && y <= s.b.y) best = tt;
    }
    if (Sphere(o, d, s.a, s.r, tt)) best = std::min(best, tt);
    if (Sphere(o, d, s.b, s.r, tt)) best = std::min(best, tt);
    if (best >= 1e30f) return false;
    t = best;
    return true;
  }

  // Nearest-first walk; no node whose box starts beyond the best hit.
  bool Ray(Vec3 o, Vec3 d, float maxDist, float& best) const {
    const float inv[3] = {d.x != 0 ? 1 / d.x : 1e30f, d.y != 0 ? 1 / d.y : 1e30f, d.z != 0 ? 1 / d.z : 1e30f};
    const float oc[3] = {o.x, o.y, o.z};
    best = maxDist;
    bool found = false;
    auto enter = [&](const btDbvtNode* n, float& t) {
      float lo = 0, hi = best;
      for (int i = 0; i < 3; ++i) {
        float t0 = (float(n->volume.Mins()[i]) - oc[i]) * inv[i], t1 = (float(n->volume.Maxs()[i]) - oc[i]) * inv[i];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
      }
      t = lo;
      return lo <= hi;
    };
    struct Entry {
      const btDbvtNode* node;
      float t;
    } stack[128];
    int top = 0;
    float t;
    if (!tree.m_root || !enter(tree.m_root, t)) return false;
    stack[top++] = {tree.m_root, t};
    while (top > 0) {
      const Entry e = stack[--top];
      if (e.t > best) continue;
      if (e.node->isleaf()) {
        float h;
        if (Hit(shapes[reinterpret_cast<size_t>(e.node->data)], o, d, h) && h <= best) {
          best = h;
          found = true;
        }
        continue;
      }
      const btDbvtNode* a = e.node->childs[0];
      const btDbvtNode* b = e.node->childs[1];
      float ta, tb;
      const bool hitA = enter(a, ta), hitB = enter(b, tb);
      if (hitA && hitB && ta > tb) {
        std::swap(a, b);
        std::swap(ta, tb);
      }
      if (hitA && hitB) {
        stack[top++] = {b, tb};
        stack[top++] = {a, ta};
      } else if (hitA || hitB) {
        stack[top++] = hitA ? Entry{a, ta} : Entry{b, tb};
      }
    }
    return found;
  }
};

void BM_RayWalkBare(benchmark::State& state) {
  CastLevel level;  // same origins and directions
  BareShapes bare;
  // Same geometry, same rays: the same hits at the same distances, or the bound is of
  // something else.
  int differ = 0;
  for (int k = 0; k < 4096; ++k) {
    RaycastHit hit;
    float t = 0;
    const bool ours = level.physics.Raycast(level.origins[size_t(k)], level.dirs[size_t(k)], kSight, kSightMask, &hit);
    const bool mine = bare.Ray(level.origins[size_t(k)], level.dirs[size_t(k)], kSight, t);
    differ += ours != mine || (ours && std::fabs(hit.distance - t) > 1e-3f);
  }
  if (differ > 0) state.SkipWithError("the bare walk finds other hits than ours");
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    float t;
    hits += bare.Ray(level.origins[i & 4095], level.dirs[i & 4095], kSight, t);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["hitRate"] = double(hits) / double(i);
  state.counters["differ"] = differ;
}
BENCHMARK(BM_RayWalkBare);

void BM_LibraryRayWalk(benchmark::State& state) {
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
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const Vec3 o = level.origins[i & 4095], d = level.dirs[i & 4095];
    const btVector3 from(o.x, o.y, o.z), to = from + btVector3(d.x, d.y, d.z) * kSight;
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    bullet.world.rayTest(from, to, cb);
    hits += cb.hasHit();
    ++i;
  }
  for (auto& o : objs) bullet.world.removeCollisionObject(o.get());
  state.SetItemsProcessed(int64_t(i));
  // Not the same rule as ours for shapes holding the origin, so a little different.
  state.counters["hitRate"] = double(hits) / double(i);
}
BENCHMARK(BM_LibraryRayWalk);

void BM_SphereCastAll(benchmark::State& state) {
  CastLevel level;
  std::vector<RaycastHit> hits;
  hits.reserve(64);
  size_t i = 0;
  const uint64_t allocs0 = bench::Allocations();
  for (auto _ : state) {
    level.physics.SphereCastAll(level.origins[i & 4095], 0.175f, level.dirs[i & 4095], kSight, kSightMask, hits);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["allocs"] = double(bench::Allocations() - allocs0) / double(i);
}
BENCHMARK(BM_SphereCastAll);

void BM_SphereCast(benchmark::State& state) {
  CastLevel level;
  size_t i = 0, hits = 0;
  RaycastHit hit;
  level.physics.SphereCast(level.origins[0], 0.175f, level.dirs[0], kSight, kSightMask, &hit);  // its list grows
  const uint64_t allocs0 = bench::Allocations();
  for (auto _ : state) {
    hits += level.physics.SphereCast(level.origins[i & 4095], 0.175f, level.dirs[i & 4095], kSight, kSightMask, &hit);
    ++i;
  }
  state.SetItemsProcessed(int64_t(i));
  state.counters["allocs"] = double(bench::Allocations() - allocs0) / double(i);
  state.counters["hitRate"] = double(hits) / double(i);
}
BENCHMARK(BM_SphereCast);

}  // namespace
}  // namespace ct

BENCHMARK_MAIN();
