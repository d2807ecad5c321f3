#include "engine/nav/Nav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "engine/physics/Physics.h"

namespace ct {
namespace {

GameObject* StaticBox(Scene& scene, std::string name, Vec3 centre, Vec3 size) {
  GameObject* g = scene.CreateObject(std::move(name));
  g->transform.localPosition = centre;
  g->AddComponentWith<BoxCollider>([&](BoxCollider& b) {
    b.size = size;
    b.isStatic = true;
  });
  return g;
}

float FlatDistance(const NavAgent* a, const NavAgent* b) {
  Vec3 d = a->GetTransform().Position() - b->GetTransform().Position();
  d.y = 0;
  return d.Length();
}

// A 20 x 20 floor (top at y = 0) with a 4 x 2 x 4 box in the middle.
void BuildYard(Scene& scene, std::vector<Vec3> starts = {{-8, 0, -8}}) {
  StaticBox(scene, "floor", {0, -0.1f, 0}, {20, 0.2f, 20});
  StaticBox(scene, "crate", {0, 1, 0}, {4, 2, 4});
  NavBakeSettings settings;
  settings.reachableFrom = std::move(starts);
  BakeNavMeshOnLoad(scene, settings);
}

class NavTest : public ::testing::Test {
 protected:
  World world;
  NavWorld& nav = InstallNav(world);

  void SetUp() override {
    world.RegisterScene("yard", [](Scene& s) { BuildYard(s); });
    ASSERT_TRUE(world.OpenScene("yard"));
    ASSERT_NE(nav.Mesh(), nullptr);
  }
  NavAgent* Agent(Vec3 at, float radius = 0.5f) {
    GameObject* g = world.ActiveScene()->CreateObject("agent");
    g->transform.localPosition = at;
    return g->AddComponentWith<NavAgent>([&](NavAgent& a) { a.radius = radius; });
  }
  static bool InsideCrate(Vec3 p, float margin) {
    return std::fabs(p.x) < 2 + margin && std::fabs(p.z) < 2 + margin && p.y < 2;
  }
};

TEST_F(NavTest, OnAndOffTheMeshBoxTopsAreNotUsable) {
  struct Case {
    Vec3 point;
    bool onMesh;
    const char* what;
  };
  const Case cases[] = {
      {{-8, 0, -8}, true, "open floor"},
      {{-2.8f, 0, 0}, true, "beside the crate, clear of it by more than the agent radius"},
      {{-2.3f, 0, 0}, false, "within the agent radius of the crate"},
      {{0, 0, 0}, false, "inside the crate"},
      {{0, 2, 0}, false, "on the crate's top: walkable but unreachable"},
      {{-8, 3, -8}, false, "high above the floor"},
      {{15, 0, 15}, false, "beyond the floor"},
  };
  for (const Case& c : cases) EXPECT_EQ(nav.IsOnMesh(c.point), c.onMesh) << c.what;
  EXPECT_LT(nav.Mesh()->UsablePolygonCount(), nav.Mesh()->PolygonCount());

  NavHit hit;
  ASSERT_TRUE(nav.SamplePosition({0, 2, 0}, 4, &hit));  // from the crate top down to the floor
  EXPECT_NEAR(hit.position.y, 0, 0.3f);
  EXPECT_FALSE(InsideCrate(hit.position, 0.4f));
  EXPECT_FALSE(nav.SamplePosition({0, 2, 0}, 1, &hit));

  // With no start points the largest piece (the floor) is kept, not the crate top.
  World other;
  other.RegisterScene("yard", [](Scene& s) { BuildYard(s, {}); });
  ASSERT_TRUE(other.OpenScene("yard"));
  NavWorld& otherNav = InstallNav(other);
  EXPECT_TRUE(otherNav.IsOnMesh({-8, 0, -8}));
  EXPECT_FALSE(otherNav.IsOnMesh({0, 2, 0}));
}

TEST_F(NavTest, PathGoesAroundTheObstacle) {
  std::vector<Vec3> corners;
  ASSERT_EQ(nav.FindPath({-6, 0, 0}, {6, 0, 0}, corners), PathStatus::Complete);
  ASSERT_GE(corners.size(), 3u);
  EXPECT_NEAR(Distance(corners.front(), {-6, 0, 0}), 0, 0.2f);
  EXPECT_NEAR(Distance(corners.back(), {6, 0, 0}), 0, 0.2f);
  float length = 0;
  for (size_t i = 1; i < corners.size(); ++i) {
    length += Distance(corners[i - 1], corners[i]);
    for (float t = 0; t <= 1; t += 0.1f) EXPECT_FALSE(InsideCrate(Lerp(corners[i - 1], corners[i], t), 0.3f));
  }
  EXPECT_GT(length, 12.5f);
  EXPECT_LT(length, 16.0f);
  // A target on the unreachable crate top leads to the floor next to it.
  ASSERT_NE(nav.FindPath({-6, 0, 0}, {0, 2, 0}, corners), PathStatus::None);
  EXPECT_NEAR(corners.back().y, 0, 0.05f);
  EXPECT_FALSE(InsideCrate(corners.back(), 0.4f));
  // Straight across open floor the ground ray is clear; into the crate it is not.
  EXPECT_FALSE(nav.Raycast({-8, 0, -8}, {8, 0, -8}, nullptr));
  NavHit hit;
  ASSERT_TRUE(nav.Raycast({-6, 0, 0}, {6, 0, 0}, &hit));
  EXPECT_NEAR(hit.position.x, -2.5f, 0.35f);
}

TEST_F(NavTest, AgentArrivesAroundTheObstacleAndStandsStillWhenTimeStops) {
  NavAgent* agent = Agent({-6, 0, 0.3f});
  ASSERT_TRUE(agent->IsOnNavMesh());
  ASSERT_TRUE(agent->SetDestination({6, 0, 0}));
  EXPECT_TRUE(agent->HasPath());
  EXPECT_FALSE(agent->PathPending());
  EXPECT_GT(agent->RemainingDistance(), 12.0f);

  Transform& t = agent->GetTransform();
  world.Step();
  const Vec3 before = t.Position();
  world.SetTimeScale(0);
  for (int i = 0; i < 30; ++i) world.Step();
  EXPECT_EQ(t.Position(), before);
  world.SetTimeScale(1);

  int frames = 0;
  float lastRemaining = agent->RemainingDistance();
  while (agent->HasPath() && frames < 60 * 10) {
    world.Step();
    ++frames;
    ASSERT_FALSE(InsideCrate(t.Position(), 0.45f)) << t.Position();
    EXPECT_LE(agent->Velocity().Length(), agent->speed + 1e-3f);
    EXPECT_LE(agent->RemainingDistance(), lastRemaining + 0.05f);
    lastRemaining = agent->RemainingDistance();
  }
  EXPECT_FALSE(agent->HasPath());
  EXPECT_NEAR(Distance(t.Position(), {6, 0, 0}), 0, 0.05f);
  EXPECT_NEAR(agent->Velocity().Length(), 0, 1e-3f);
  EXPECT_NEAR(frames / 60.0f, 13.5f / agent->speed, 1.0f);  // about the path length at speed

  // Stopped agents hold their place; resumed ones carry on.
  ASSERT_TRUE(agent->SetDestination({6, 0, 6}));
  agent->Stop();
  for (int i = 0; i < 60; ++i) world.Step();
  EXPECT_LT(Distance(t.Position(), {6, 0, 0}), 0.1f);
  agent->Resume();
  for (int i = 0; i < 180; ++i) world.Step();
  EXPECT_NEAR(Distance(t.Position(), {6, 0, 6}), 0, 0.05f);

  // Moved by other code: the agent carries on from where it was put.
  t.SetPosition({-6, 0, -6});
  ASSERT_TRUE(agent->SetDestination({-6, 0, 6}));
  for (int i = 0; i < 300; ++i) world.Step();
  EXPECT_NEAR(Distance(t.Position(), {-6, 0, 6}), 0, 0.05f);
}

// What a player sees of an agent walking to a point on open floor: it speeds up, walks,
// slows down and stands at the point (or its stopping distance short of it), with no jolt
// from full speed to a standstill and no step past the point; and it takes the time that
// speeding up, walking and slowing down take.
TEST_F(NavTest, AgentBrakesToAStandstillAtTheEndOfItsPath) {
  struct Case {
    float acceleration, stoppingDistance;
  };
  const Case cases[] = {{8, 0}, {4, 0}, {8, 1.5f}};
  const Vec3 from{-8, 0, -8}, to{8, 0, -8};
  const float dt = 1.0f / 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "acceleration " << c.acceleration << ", stopping distance " << c.stoppingDistance);
    NavAgent* agent = Agent(from);
    agent->acceleration = c.acceleration;
    agent->stoppingDistance = c.stoppingDistance;
    ASSERT_TRUE(agent->SetDestination(to));
    Transform& t = agent->GetTransform();
    Vec3 last = t.Position();
    float lastSpeed = 0, biggestDrop = 0, furthest = last.x;
    std::vector<float> speeds;  // seen from the positions, frame by frame
    int frames = 0;
    while (agent->HasPath() && frames < 60 * 10) {
      world.Step();
      ++frames;
      const Vec3 p = t.Position();
      const float speed = Distance(p, last) / dt;
      biggestDrop = std::max(biggestDrop, lastSpeed - speed);
      furthest = std::max(furthest, p.x);
      speeds.push_back(speed);
      last = p;
      lastSpeed = speed;
    }
    ASSERT_FALSE(agent->HasPath());
    const float stopAt = to.x - c.stoppingDistance;
    EXPECT_NEAR(t.Position().x, stopAt, 0.05f);
    EXPECT_LT(furthest, stopAt + 0.02f) << "stepped past the point";
    EXPECT_NEAR(agent->Velocity().Length(), 0, 1e-3f);
    // No jolt: the last step is a slow one, and no frame drops more than a walk's worth.
    EXPECT_LT(biggestDrop, 1.0f);
    ASSERT_GE(speeds.size(), 10u);
    EXPECT_LT(speeds.back(), 1.0f) << "arrived at speed";
    EXPECT_LT(speeds[speeds.size() - 5], 1.5f);
    // Up to speed over v^2 / 2a, the same to stop, the rest at speed.
    const float v = agent->speed, distance = stopAt - from.x;
    const float expected = distance / v + v / c.acceleration;
    EXPECT_NEAR(frames * dt, expected, 0.1f);
    agent->GetGameObject().Destroy();
    world.Step();
  }
}

TEST_F(NavTest, AgentsKeepApart) {
  // Head on along the same line, and a crowd sent to one point.
  NavAgent* a = Agent({-6, 0, -7});
  NavAgent* b = Agent({6, 0, -7});
  ASSERT_TRUE(a->SetDestination({6, 0, -7}));
  ASSERT_TRUE(b->SetDestination({-6, 0, -7}));
  float closest = 1e9f;
  for (int i = 0; i < 60 * 8; ++i) {
    world.Step();
    closest = std::min(closest, FlatDistance(a, b));
  }
  EXPECT_GT(closest, 0.9f);  // radii sum to 1
  EXPECT_LT(Distance(a->GetTransform().Position(), {6, 0, -7}), 0.1f);
  EXPECT_LT(Distance(b->GetTransform().Position(), {-6, 0, -7}), 0.1f);

  std::vector<NavAgent*> crowd;
  for (int i = 0; i < 12; ++i) crowd.push_back(Agent({-8.0f + 1.4f * (i % 6), 0, 5.0f + 1.5f * (i / 6)}));
  for (NavAgent* c : crowd) c->SetDestination({5, 0, 6});
  for (int i = 0; i < 60 * 8; ++i) world.Step();
  for (size_t i = 0; i < crowd.size(); ++i)
    for (size_t j = i + 1; j < crowd.size(); ++j) EXPECT_GT(FlatDistance(crowd[i], crowd[j]), 0.8f);

  // Standing agents placed on top of each other, with none of them going anywhere: the
  // pushes alone part them (the step leaves out only pairs of standing agents that do not touch).
  std::vector<NavAgent*> huddle;
  for (int i = 0; i < 6; ++i) huddle.push_back(Agent({-2.0f + 0.25f * i, 0, -2.0f + 0.1f * (i % 2)}));
  for (int i = 0; i < 60 * 2; ++i) world.Step();
  for (size_t i = 0; i < huddle.size(); ++i) {
    EXPECT_EQ(huddle[i]->Velocity(), Vec3::Zero());
    for (size_t j = i + 1; j < huddle.size(); ++j) EXPECT_GT(FlatDistance(huddle[i], huddle[j]), 0.95f);
  }
}

TEST_F(NavTest, AWalkerSidestepsAStandingAgentBeforeTheyTouch) {
  // A walker heading straight at an agent that stands: it starts to veer once within touching
  // plus the avoidance range, so it is already off its line before they touch. From either
  // side and made in either order, so that the walker comes first or second in the step's
  // pairs (the step leaves out only pairs that add nothing, never one where a walker veers).
  const struct {
    float x, from;
    bool standerFirst;
  } cases[] = {{-8, -7, true}, {-4.5f, -7, false}, {4.5f, 7, true}, {8, 7, false}};
  struct Pair {
    NavAgent *walker, *stander;
    float offLine = -1;  // the walker's distance from its line when they first come within 1.3
  };
  std::vector<Pair> pairs;
  for (const auto& c : cases) {
    Pair p{};
    if (c.standerFirst) p.stander = Agent({c.x, 0, 0});
    p.walker = Agent({c.x, 0, c.from});
    if (!c.standerFirst) p.stander = Agent({c.x, 0, 0});
    ASSERT_TRUE(p.walker->SetDestination({c.x, 0, -c.from}));
    pairs.push_back(p);
  }
  for (int i = 0; i < 60 * 4; ++i) {
    world.Step();
    for (Pair& p : pairs)
      if (p.offLine < 0 && FlatDistance(p.walker, p.stander) < 1.3f)
        p.offLine = std::fabs(p.walker->GetTransform().Position().x - p.stander->GetTransform().Position().x);
  }
  for (size_t i = 0; i < pairs.size(); ++i) EXPECT_GT(pairs[i].offLine, 0.05f) << "case " << i;
}

TEST(NavSurface, AgentWalksOnTheRampSurfaceAndTurnsAtItsAngularSpeed) {
  // A floor with a ramp rising along +Z; the agent starts facing +X and walks up the ramp.
  World world;
  NavWorld& nav = InstallNav(world);
  world.RegisterScene("ramp", [](Scene& s) {
    StaticBox(s, "floor", {0, -0.1f, 0}, {20, 0.2f, 20});
    GameObject* ramp = StaticBox(s, "ramp", {0, 0, 2}, {6, 1, 10});
    ramp->transform.SetEulerAngles({-10, 0, 0});
    NavBakeSettings settings;
    settings.reachableFrom = {{0, 0, -8}};
    BakeNavMeshOnLoad(s, settings);
  });
  ASSERT_TRUE(world.OpenScene("ramp"));
  ASSERT_NE(nav.Mesh(), nullptr);
  PhysicsWorld& physics = *world.Service<PhysicsWorld>();
  GameObject* g = world.ActiveScene()->CreateObject("agent");
  g->transform.localPosition = {0, 0, -8};
  g->transform.SetEulerAngles({0, 90, 0});
  NavAgent* agent = g->AddComponentWith<NavAgent>([](NavAgent& a) { a.angularSpeed = 90; });
  ASSERT_TRUE(agent->SetDestination({0, 1.2f, 4}));
  Transform& t = g->transform;
  float highest = 0;
  float lastYaw = 90;
  for (int frame = 0; frame < 60 * 6 && agent->HasPath(); ++frame) {
    world.Step();
    const Vec3 p = t.Position();
    // On the mesh's own height (what the library's detail mesh gives), and so on the
    // ground to within the bake's height error (0.2 where the mesh bridges the ramp's foot).
    NavHit onMesh;
    ASSERT_TRUE(nav.SamplePosition(p, 0.5f, &onMesh)) << p;
    EXPECT_NEAR(p.y, onMesh.position.y, 1e-3f) << "frame " << frame << " at " << p;
    RaycastHit ground;
    ASSERT_TRUE(physics.Raycast(p + Vec3{0, 1, 0}, Vec3::Down(), 3, kAllLayers, &ground)) << p;
    EXPECT_NEAR(p.y, ground.point.y, 0.21f) << "frame " << frame << " at " << p;
    highest = std::max(highest, p.y);
    // Heading stays level and turns by at most 90 degrees a second.
    const Quat r = t.Rotation();
    EXPECT_NEAR(std::fabs(r.x) + std::fabs(r.z), 0, 1e-4f);
    const float yaw = r.EulerAngles().y;
    EXPECT_LE(std::fabs(DeltaAngle(lastYaw, yaw)), 90.0f / 60.0f + 0.01f) << "frame " << frame;
    lastYaw = yaw;
  }
  EXPECT_FALSE(agent->HasPath());
  EXPECT_GT(highest, 0.7f);
  // Walked straight up the ramp at the end: facing +Z.
  EXPECT_NEAR(std::fabs(DeltaAngle(lastYaw, 0)), 0, 0.5f);
}

TEST(NavBadInput, BrokenGeometryAndEmptyScenesAreRefusedWithAReason) {
  NavGeometry g;
  g.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  g.indices = {0, 1, 5};
  std::string error;
  EXPECT_EQ(NavMesh::Bake(g, {}, nullptr, &error), nullptr);
  EXPECT_EQ(error, "triangle index 5 at position 2 is out of range (3 vertices)");

  World world;
  world.RegisterScene("empty", [](Scene& s) { BakeNavMeshOnLoad(s); });
  ASSERT_TRUE(world.OpenScene("empty"));
  EXPECT_TRUE(world.GetLog().Contains(
      "Navigation mesh of scene 'empty' could not be baked: no walkable geometry (no static colliders on the "
      "geometry layers)"));
  GameObject* g2 = world.ActiveScene()->CreateObject("npc");
  NavAgent* agent = g2->AddComponent<NavAgent>();
  EXPECT_FALSE(agent->IsOnNavMesh());
  EXPECT_FALSE(agent->SetDestination({1, 0, 1}));
  world.Step();  // nothing to walk on, nothing breaks
}

// The bake in pieces (as a page without threads runs it, a piece a frame) is the same bake:
// the same polygons and vertices, the progress rising piece by piece to 1.
TEST(NavLoading, TheBakeInPiecesMakesTheSameMeshAsTheBakeInOne) {
  World world;
  world.RegisterScene("yard", [](Scene& s) {
    StaticBox(s, "floor", {0, -0.1f, 0}, {20, 0.2f, 20});
    StaticBox(s, "crate", {0, 1, 0}, {4, 2, 4});
  });
  ASSERT_TRUE(world.OpenScene("yard"));
  NavBakeSettings settings;
  settings.reachableFrom = {{-8, 0, -8}};
  const NavGeometry geometry = GatherNavGeometry(*world.ActiveScene(), settings);
  std::string wholeError, piecesError;
  auto whole = NavMesh::Bake(geometry, settings, nullptr, &wholeError);
  ASSERT_NE(whole, nullptr) << wholeError;

  NavBake bake(geometry, settings);
  std::atomic<float> progress{0};
  std::vector<float> seen;
  while (!bake.Step(&progress)) seen.push_back(progress.load());
  EXPECT_EQ(progress.load(), 1.f);
  EXPECT_GE(seen.size(), 4u) << "pieces";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(bake.Step(&progress)) << "over stays over";
  auto pieces = bake.Take(&piecesError);
  ASSERT_NE(pieces, nullptr) << piecesError;
  EXPECT_EQ(piecesError, wholeError);

  EXPECT_EQ(pieces->PolygonCount(), whole->PolygonCount());
  EXPECT_EQ(pieces->UsablePolygonCount(), whole->UsablePolygonCount());
  // The same surface and the same ways across it, to the last bit.
  for (float x = -9.5f; x < 10; x += 1.5f)
    for (float z = -9.5f; z < 10; z += 1.5f) {
      NavHit h1{}, h2{};
      ASSERT_EQ(whole->SamplePosition({x, 0.3f, z}, 1.0f, &h1), pieces->SamplePosition({x, 0.3f, z}, 1.0f, &h2));
      EXPECT_TRUE(h1.position == h2.position) << x << " " << z;
      std::vector<Vec3> c1, c2;
      EXPECT_EQ(whole->FindPath({-8, 0, -8}, {x, 0, z}, c1), pieces->FindPath({-8, 0, -8}, {x, 0, z}, c2));
      EXPECT_TRUE(c1 == c2) << x << " " << z;
    }

  // A broken input fails in its first piece, with the reason Bake gives.
  NavGeometry broken;
  broken.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  broken.indices = {0, 1, 5};
  NavBake bad(broken, {});
  EXPECT_TRUE(bad.Step(&progress));
  std::string error;
  EXPECT_EQ(bad.Take(&error), nullptr);
  EXPECT_EQ(error, "triangle index 5 at position 2 is out of range (3 vertices)");
}

TEST(NavLoading, MeshIsBakedWhileLoadingAndServesTheSceneOnceActive) {
  World world;
  world.RegisterScene("menu", [](Scene&) {});
  world.RegisterScene("yard", [](Scene& s) { BuildYard(s); });
  ASSERT_TRUE(world.OpenScene("menu"));
  NavWorld& nav = InstallNav(world);
  auto load = world.LoadSceneAsync("yard");
  ASSERT_TRUE(load);
  for (int i = 0; i < 10 && !load->IsDone(); ++i) {
    world.Step();
    if (!load->IsDone()) {
      EXPECT_EQ(nav.Mesh(), nullptr);  // not while the menu is active
    }
  }
  ASSERT_TRUE(load->IsDone());
  ASSERT_NE(nav.Mesh(), nullptr);
  EXPECT_TRUE(nav.IsOnMesh({-8, 0, -8}));
  // Leaving the scene takes its mesh with it.
  world.LoadScene("menu");
  world.Step();
  EXPECT_EQ(nav.Mesh(), nullptr);
}

}  // namespace
}  // namespace ct
