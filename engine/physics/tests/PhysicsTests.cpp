#include "engine/physics/Physics.h"

#include "engine/core/Near.h"

#include <gtest/gtest.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ct {
namespace {

// Bits 0, 10, 11, 13 and 20 add up as 1 + 1024 + 2048 + 8192 + 1048576 = 1059841. Checked at
// compile time, so a wrong mask stops the build.
static_assert(LayerMask({0, 10, 11, 13, 20}) == 1059841u);

// GoogleTest builds a new fixture for each test, so colliders, ignored pairs and layer settings do
// not carry over. `world` must stay declared first, because the two references below it are
// initialised from it.
class PhysicsTest : public ::testing::Test {
 protected:
  World world;
  PhysicsWorld& physics = InstallPhysics(world);
  Scene& scene = world.PersistentScene();

  // Layer and position are set before the collider is added, so the pose is already in place when
  // it joins the world. `size` is the full extent: size 2 at z = 5 puts the front face at z = 4.
  GameObject* Box(std::string name, Vec3 pos, Vec3 size, int layer = 0) {
    GameObject* g = scene.CreateObject(std::move(name));
    g->layer = layer;
    g->transform.localPosition = pos;
    g->AddComponentWith<BoxCollider>([&](BoxCollider& b) { b.size = size; });
    return g;
  }
  GameObject* Sphere(std::string name, Vec3 pos, float radius, bool trigger = false, int layer = 0) {
    GameObject* g = scene.CreateObject(std::move(name));
    g->layer = layer;
    g->transform.localPosition = pos;
    g->AddComponentWith<SphereCollider>([&](SphereCollider& s) {
      s.radius = radius;
      s.isTrigger = trigger;
    });
    return g;
  }
  // Keeps the order of the hits, so comparing with a list of names also checks the sorting.
  std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
    std::vector<std::string> out;
    for (auto& h : hits) out.push_back(h.gameObject->name);
    return out;
  }
};

TEST_F(PhysicsTest, RaycastAllIsSortedOnePerColliderAndMasksSelectLayers) {
  // Created out of distance order, on different layers.
  Box("far", {0, 0, 20}, {2, 2, 2}, 11);
  Box("near", {0, 0, 5}, {2, 2, 2}, 10);
  Sphere("mid", {0, 0, 10}, 1, false, 13);
  GameObject* cap = scene.CreateObject("capsule");
  cap->transform.localPosition = {0, 0, 15};
  // Turned this way, the ray meets the end cap at 15 - 3 / 2 = 13.5, which also shows that height
  // includes the caps. Upright, it would meet the side at 14.5.
  cap->transform.SetEulerAngles({90, 0, 0});  // lying along Z
  cap->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) {
    c.radius = 0.5f;
    c.height = 3;
  });
  // Spans x = 4.5 to 5.5, so a ray along x = 0 must not report it although its layer is in the
  // mask.
  Box("offAxis", {5, 0, 8}, {1, 1, 1});

  std::vector<RaycastHit> hits;
  physics.RaycastAll({0, 0, 0}, {0, 0, 1}, 100, kAllLayers, hits);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"near", "mid", "capsule", "far"}));
  ASSERT_EQ(hits.size(), 4u);
  // Front surfaces lie at centre minus half extent: 5 - 1 = 4, 10 - 1 = 9, 15 - 1.5 = 13.5 and 20
  // - 1 = 19.
  EXPECT_NEAR(hits[0].distance, 4.0f, 1e-4f);
  EXPECT_NEAR(hits[1].distance, 9.0f, 1e-4f);
  EXPECT_NEAR(hits[2].distance, 13.5f, 1e-4f);
  EXPECT_NEAR(hits[3].distance, 19.0f, 1e-4f);
  // The ray starts at the origin and runs along +Z, so the z of a hit point equals its distance,
  // and a surface met head-on has a normal of -Z.
  for (auto& h : hits) {
    EXPECT_NEAR(h.normal.z, -1.0f, 1e-4f) << h.gameObject->name;
    EXPECT_NEAR(h.point.z, h.distance, 1e-4f);
    EXPECT_EQ(h.gameObject, &h.collider->GetGameObject());
  }

  struct Case {
    uint32_t mask;
    float maxDist;
    const char* first;  // nullptr: no hit
  };
  // The misses have different causes: "far" begins at 19, beyond the limit of 18; nothing is on
  // layer 5; and 3.9 stops just short of "near" at 4. The capsule never had its layer set and is
  // found on layer 0.
  const Case cases[] = {
      {kAllLayers, 100, "near"},       {LayerMask({11, 13}), 100, "mid"}, {LayerMask({11}), 100, "far"},
      {LayerMask({0}), 100, "capsule"}, {LayerMask({11}), 18, nullptr},  {LayerMask({5}), 100, nullptr},
      {kAllLayers, 3.9f, nullptr},
  };
  for (const Case& c : cases) {
    RaycastHit hit;
    // The direction has length 2 on purpose. If it scaled the reach, the 3.9 case would extend to
    // 7.8 and wrongly hit "near".
    const bool found = physics.Raycast({0, 0, 0}, {0, 0, 2}, c.maxDist, c.mask, &hit);
    EXPECT_EQ(found, c.first != nullptr) << c.mask;
    // EXPECT_EQ does not end the test on failure, so both conditions are needed before `first` is
    // compared as a string.
    if (found && c.first) {
      EXPECT_EQ(hit.gameObject->name, c.first) << c.mask;
    }
  }
  // A line cast stops at its end point.
  EXPECT_FALSE(physics.Linecast({0, 0, 0}, {0, 0, 3.5f}));
  // The front face of "near" at z = 4 lies between the two end points, 3.5 and 4.5.
  EXPECT_TRUE(physics.Linecast({0, 0, 0}, {0, 0, 4.5f}));
  // A ray starting inside a shape does not report that shape.
  RaycastHit hit;
  ASSERT_TRUE(physics.Raycast({0, 0, 5}, {0, 0, 1}, 100, kAllLayers, &hit));
  EXPECT_EQ(hit.gameObject->name, "mid");
}

// Rays against boxes, spheres and capsules at any pose and scale, checked against the
// shapes' signed distance: a hit lies on the surface with the surface normal, and nothing
// along the ray before it (or along a missing ray) is inside the shape.
TEST_F(PhysicsTest, RaysMatchShapeSurfacesAtRandomPoses) {
  // A fixed seed repeats the same sequence of poses and rays, so a failure can be reproduced.
  Random rng(7);
  int hitsSeen = 0;
  for (int kind = 0; kind < 3; ++kind)
    for (int round = 0; round < 20; ++round) {
      GameObject* g = scene.CreateObject("shape");
      g->transform.localPosition = rng.InsideUnitSphere() * 3;
      g->transform.localRotation = Quat::Euler(rng.Range(0.f, 360.f), rng.Range(0.f, 360.f), rng.Range(0.f, 360.f));
      const Vec3 s{rng.Range(0.5f, 2.f), rng.Range(0.5f, 2.f), rng.Range(0.5f, 2.f)};
      g->transform.localScale = s;
      const Vec3 centre = rng.InsideUnitSphere() * 0.5f;
      const Vec3 size{rng.Range(0.5f, 2.f), rng.Range(0.5f, 2.f), rng.Range(0.5f, 2.f)};
      if (kind == 0)
        g->AddComponentWith<BoxCollider>([&](BoxCollider& b) {
          b.size = size;
          b.center = centre;
        });
      else if (kind == 1)
        g->AddComponentWith<SphereCollider>([&](SphereCollider& c) {
          c.radius = 0.7f;
          c.center = centre;
        });
      else
        g->AddComponentWith<CapsuleCollider>([&](CapsuleCollider& c) {
          c.radius = 0.4f;
          c.height = 2.5f;
          c.direction = 2;
          c.center = centre;
        });
      const Quat rot = g->transform.Rotation();
      const Vec3 c = g->transform.TransformPoint(centre);
      // The capsule lies along local Z, so its radius grows with the larger of the x and y scales
      // and its height with the z scale.
      const float capR = 0.4f * std::max(s.x, s.y);
      // Half the segment between the cap centres, clamped so that a squashed capsule becomes a
      // sphere. With scale (2, 1, 0.5) the radius is 0.8 and the half height 0.625, which gives 0
      // instead of -0.175.
      const Vec3 capAxis = rot * Vec3{0, 0, std::max(0.f, 2.5f * s.z * 0.5f - capR)};
      // Signed distance to the expected shape, computed without the physics world: negative
      // inside, zero on the surface, positive outside.
      auto sdf = [&](Vec3 p) {
        if (kind == 0) {
          // Undoes rotation and position but not scale; the scale is applied to the half extents
          // on the next line instead.
          const Vec3 l = rot.Inverse() * (p - c);
          const Vec3 q{std::fabs(l.x) - size.x * s.x * 0.5f, std::fabs(l.y) - size.y * s.y * 0.5f,
                       std::fabs(l.z) - size.z * s.z * 0.5f};
          const Vec3 outside{std::max(q.x, 0.f), std::max(q.y, 0.f), std::max(q.z, 0.f)};
          // Outside the box the first term is the distance and the second is 0. Inside, the first
          // is 0 and the second is the negative distance to the nearest face.
          return outside.Length() + std::min(std::max(q.x, std::max(q.y, q.z)), 0.f);
        }
        // A sphere stays a sphere under uneven scale and takes the largest of the three factors.
        if (kind == 1) return Distance(p, c) - 0.7f * std::max(s.x, std::max(s.y, s.z));
        const Vec3 a = c - capAxis, b = c + capAxis;
        // Finds the nearest point on the segment. The lower bound on the divisor avoids 0 / 0 when
        // the segment has shrunk to a point.
        const float t = Clamp01(Dot(p - a, b - a) / std::max(1e-9f, Dot(b - a, b - a)));
        return Distance(p, a + (b - a) * t) - capR;
      };
      for (int k = 0; k < 30; ++k) {
        // Starting 12 units out keeps the origin outside the shape, which reaches less than 8
        // units from the world origin. A ray starting inside would not report it.
        const Vec3 origin = rng.InsideUnitSphere().Normalized() * 12;
        // Aims at a random point within 3 units of the collider's centre, so some rays hit and
        // others pass by.
        const Vec3 dir = (c + rng.InsideUnitSphere() * 3 - origin).Normalized();
        RaycastHit hit;
        const bool found = physics.Raycast(origin, dir, 30, kAllLayers, &hit);
        // Stops 2 mm before a hit, where the distance falls to zero anyway. A miss is walked over
        // its full length.
        const float end = found ? hit.distance - 2e-3f : 30.f;
        float deepest = INFINITY;
        // Samples every 5 mm and keeps the smallest distance. A value clearly below zero means the
        // ray went through the shape before its reported hit, or without any hit.
        for (float t = 0; t < end; t += 5e-3f) deepest = std::min(deepest, sdf(origin + dir * t));
        EXPECT_GT(deepest, -2e-3f) << "kind " << kind << (found ? ": passed through the shape" : ": missed it");
        if (!found) continue;
        ++hitsSeen;
        EXPECT_NEAR(sdf(hit.point), 0.f, 1e-3f) << "kind " << kind;
        const float e = 1e-3f;
        // Central differences of the signed distance point along the outward normal. Dividing by
        // 2e is unnecessary because the result is normalised.
        const Vec3 grad = Vec3{sdf(hit.point + Vec3{e, 0, 0}) - sdf(hit.point - Vec3{e, 0, 0}),
                               sdf(hit.point + Vec3{0, e, 0}) - sdf(hit.point - Vec3{0, e, 0}),
                               sdf(hit.point + Vec3{0, 0, e}) - sdf(hit.point - Vec3{0, 0, e})}
                              .Normalized();
        // A dot product of 0.98 allows about 11 degrees between the two normals.
        EXPECT_GT(Dot(hit.normal, grad), 0.98f) << "kind " << kind;
      }
      // Takes the shape out of the world, so the next round's rays can meet that round's shape
      // alone.
      g->SetActive(false);
    }
  // Out of 3 * 20 * 30 = 1800 rays, this many must hit, or the surface checks above would have
  // proved little.
  EXPECT_GT(hitsSeen, 250);
}

TEST_F(PhysicsTest, SphereCastAllReportsStartOverlapsFirstThenSweptHitsInOrder) {
  Box("wallFar", {0, 0, 10}, {4, 4, 1});
  // The wall's edge is at x = 0.4, z = 4.5. A sphere of radius 0.5 touches it when 0.3 short in z
  // (0.3, 0.4, 0.5 triangle), hence 4.5 - 0.3 = 4.2 below.
  Box("wallNear", {0.9f, 0, 5}, {1, 4, 1});  // only the sphere's edge reaches it (ray at x=0 misses)
  Sphere("atStart", {0, 0.6f, 0}, 0.5f);
  std::vector<RaycastHit> hits;
  physics.SphereCastAll({0, 0, 0}, 0.5f, {0, 0, 1}, 20, kAllLayers, hits);
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"atStart", "wallNear", "wallFar"}));
  ASSERT_EQ(hits.size(), 3u);
  // Compared exactly, since a shape overlapped at the start is given distance 0 rather than a
  // swept result.
  EXPECT_EQ(hits[0].distance, 0.0f);
  EXPECT_NEAR(hits[1].distance, 4.2f, 0.04f);  // sweeps stop within a few cm
  EXPECT_NEAR(hits[2].distance, 9.0f, 0.04f);
  // Shows that a plain ray along x = 0 misses "wallNear". It starts beyond "atStart" and ends at z
  // = 7, before "wallFar".
  EXPECT_FALSE(physics.Raycast({0, 0, 1}, {0, 0, 1}, 6, kAllLayers));

  std::vector<Collider*> overlaps;
  // The wall's face is 0.4 from this centre, within the radius of 0.6. From x = -2 the gap is 2.4.
  EXPECT_EQ(physics.OverlapSphere({0, 0, 5}, 0.6f, kAllLayers, overlaps), 1);
  EXPECT_EQ(physics.OverlapSphere({-2, 0, 5}, 0.6f, kAllLayers, overlaps), 0);
}

TEST_F(PhysicsTest, CapsuleSweepHonoursIgnoredPairsButRaysDoNot) {
  GameObject* player = scene.CreateObject("player");
  auto* body = player->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) {
    c.radius = 0.5f;
    c.height = 2;
  });
  GameObject* npc = Box("npc", {0, 0, 3}, {1, 2, 1});
  Box("wall", {0, 0, 8}, {4, 4, 1});
  auto* npcCollider = npc->GetComponent<Collider>();

  // The same capsule as the player's collider: height 2 less two caps of 0.5 leaves a segment from
  // -0.5 to 0.5.
  const Vec3 p0{0, -0.5f, 0}, p1{0, 0.5f, 0};
  RaycastHit hit;
  ASSERT_TRUE(physics.CapsuleSweep(p0, p1, 0.5f, {0, 0, 1}, 20, kAllLayers, body, &hit));
  EXPECT_EQ(hit.gameObject->name, "npc");
  // The box face is at z = 2.5 and the capsule's front is 0.5 ahead of its axis, so it travels
  // 2.0.
  EXPECT_NEAR(hit.distance, 2.0f, 0.05f);

  physics.IgnoreCollision(*body, *npcCollider);
  // The pair is asked for in the opposite order from the call that set it, because an ignored pair
  // has no order.
  EXPECT_TRUE(physics.GetIgnoreCollision(*npcCollider, *body));
  ASSERT_TRUE(physics.CapsuleSweep(p0, p1, 0.5f, {0, 0, 1}, 20, kAllLayers, body, &hit));
  EXPECT_EQ(hit.gameObject->name, "wall");
  std::vector<Penetration> pens;
  // Moved to z = 2.2, the capsule reaches 2.7 and is 0.2 deep in the box, yet the ignored pair
  // yields no contact.
  EXPECT_EQ(physics.CapsulePenetrations(p0 + Vec3{0, 0, 2.2f}, p1 + Vec3{0, 0, 2.2f}, 0.5f, kAllLayers, body, pens), 0);
  // The ray starts inside the player's capsule, which is therefore not reported, and it finds the
  // NPC because rays do not consult ignored pairs.
  ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 20, kAllLayers, &hit));
  EXPECT_EQ(hit.gameObject->name, "npc");

  physics.IgnoreCollision(*body, *npcCollider, false);
  // The same pose now gives one contact: a push of 0.2 back along -Z.
  ASSERT_EQ(physics.CapsulePenetrations(p0 + Vec3{0, 0, 2.2f}, p1 + Vec3{0, 0, 2.2f}, 0.5f, kAllLayers, body, pens), 1);
  EXPECT_NEAR(pens[0].direction.z, -1.0f, 0.01f);
  EXPECT_NEAR(pens[0].depth, 0.2f, 0.02f);

  // The mask and the collider itself are honoured too.
  EXPECT_FALSE(physics.CapsuleSweep(p0, p1, 0.5f, {0, 0, -1}, 20, kAllLayers, body, &hit));
  EXPECT_FALSE(physics.CapsuleSweep(p0, p1, 0.5f, {0, 0, 1}, 20, LayerMask({3}), body, &hit));
}

TEST_F(PhysicsTest, InactiveDisabledAndDestroyedCollidersTakeNoPart) {
  GameObject* parent = scene.CreateObject("parent");
  GameObject* child = Box("child", {0, 0, 5}, {1, 1, 1});
  child->transform.SetParent(parent, true);
  auto hits = [&] { return physics.Raycast({0, 0, 0}, {0, 0, 1}, 10, kAllLayers); };
  ASSERT_TRUE(hits());
  // The collider belongs to the child, so this checks that deactivating a parent removes it as
  // well.
  parent->SetActive(false);
  EXPECT_FALSE(hits());
  parent->SetActive(true);
  EXPECT_TRUE(hits());
  child->GetComponent<BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(hits());
  child->GetComponent<BoxCollider>()->SetEnabled(true);
  EXPECT_TRUE(hits());
  // Taken while the child's collider is enabled, so destroying the child must lower it by exactly
  // one.
  const size_t before = physics.ColliderCount();
  child->Destroy();
  world.Step();
  EXPECT_EQ(physics.ColliderCount(), before - 1);
  EXPECT_FALSE(hits());
}

TEST_F(PhysicsTest, MovedCollidersAreFoundAtTheirNewPlace) {
  GameObject* mover = Box("mover", {0, 0, 5}, {1, 1, 1});
  GameObject* rig = scene.CreateObject("rig");
  GameObject* carried = Box("carried", {10, 0, 5}, {1, 1, 1});
  carried->transform.SetParent(rig, true);
  GameObject* wall = Box("wall", {20, 0, 5}, {1, 1, 1});
  wall->GetComponent<Collider>()->isStatic = true;
  world.Step();

  auto hitAt = [&](float x) {
    RaycastHit h;
    return physics.Raycast({x, 0, 0}, {0, 0, 1}, 20, kAllLayers, &h) ? h.gameObject->name : std::string("-");
  };
  EXPECT_EQ(hitAt(0), "mover");
  // Moved between frames: found next frame without being told.
  mover->transform.localPosition = {3, 0, 5};
  rig->transform.localPosition = {-4, 0, 0};  // moves the child with it
  world.Step();
  EXPECT_EQ(hitAt(0), "-");
  EXPECT_EQ(hitAt(3), "mover");
  EXPECT_EQ(hitAt(6), "carried");
  // Moved after a query of the same frame: found once marked.
  mover->transform.localPosition = {0, 0, 5};
  mover->GetComponent<Collider>()->MarkMoved();
  EXPECT_EQ(hitAt(0), "mover");
  // A resized collider is re-read too.
  mover->GetComponent<BoxCollider>()->size = {4, 1, 1};
  world.Step();
  EXPECT_EQ(hitAt(1.5f), "mover");
  // Static colliders move only when marked.
  wall->transform.localPosition = {25, 0, 5};
  world.Step();
  EXPECT_EQ(hitAt(20), "wall");
  wall->GetComponent<Collider>()->MarkMoved();
  EXPECT_EQ(hitAt(20), "-");
  EXPECT_EQ(hitAt(25), "wall");
  // A pair's contact test, too, sees both where they were last read.
  Collider* a = Sphere("a", {0, 10, 0}, 1)->GetComponent<Collider>();
  GameObject* b = Sphere("b", {5, 10, 0}, 1);
  world.Step();
  Vec3 direction;
  float depth = 0;
  EXPECT_FALSE(physics.ComputePenetration(*a, *b->GetComponent<Collider>(), direction, depth));
  b->transform.localPosition = {1.5f, 10, 0};
  world.Step();
  ASSERT_TRUE(physics.ComputePenetration(*a, *b->GetComponent<Collider>(), direction, depth));
  EXPECT_NEAR(depth, 0.5f, 1e-3f);
  EXPECT_NEAR(direction.x, -1, 1e-3f);
}

TEST_F(PhysicsTest, MovesAreToldByTheTransformsAlsoBesideAGridAndAfterOtherReads) {
  // The sync reads only colliders whose transforms told them of a move. Each case here is a
  // way a tell could be missed: a transform also watched by a grid, a pose read by other code
  // between two moves of a frame, a grandparent's move, a collider re-enabled, a static one
  // made moving after it was moved.
  NearGrid grid(4.0f);
  GameObject* root = scene.CreateObject("root");
  GameObject* mid = scene.CreateObject("mid", root);
  GameObject* gridded = Box("gridded", {0, 0, 5}, {1, 1, 1});
  grid.Add(gridded->transform, nullptr);
  GameObject* deep = Box("deep", {10, 0, 5}, {1, 1, 1});
  deep->transform.SetParent(mid, true);
  GameObject* toggled = Box("toggled", {20, 0, 5}, {1, 1, 1});
  GameObject* frozen = Box("frozen", {30, 0, 5}, {1, 1, 1});
  frozen->GetComponent<Collider>()->isStatic = true;
  world.Step();
  auto hitAt = [&](float x) {
    RaycastHit h;
    return physics.Raycast({x, 0, 0}, {0, 0, 1}, 20, kAllLayers, &h) ? h.gameObject->name : std::string("-");
  };
  for (int frame = 0; frame < 3; ++frame) {
    const float d = 2.0f * float(frame + 1);
    gridded->transform.localPosition = {d, 0, 5};
    (void)gridded->transform.Position();  // read by other code: the next move must tell again
    gridded->transform.localPosition = {d + 0.5f, 0, 5};
    int seen = 0;
    grid.ForEachNear({d + 0.5f, 0, 5}, 1, [&](void*) { ++seen; });
    EXPECT_EQ(seen, 1) << "frame " << frame;
    root->transform.localPosition = {d, 0, 0};
    world.Step();
    EXPECT_EQ(hitAt(d + 0.5f), "gridded") << "frame " << frame;
    EXPECT_EQ(hitAt(10 + d), "deep") << "frame " << frame;
  }
  auto* t = toggled->GetComponent<Collider>();
  t->SetEnabled(false);
  toggled->transform.localPosition = {24, 0, 5};
  t->SetEnabled(true);
  world.Step();
  toggled->transform.localPosition = {26, 0, 5};
  world.Step();
  EXPECT_EQ(hitAt(26), "toggled");
  frozen->transform.localPosition = {34, 0, 5};
  world.Step();
  EXPECT_EQ(hitAt(30), "frozen");  // static: stays where it was read
  frozen->GetComponent<Collider>()->isStatic = false;
  world.Step();
  EXPECT_EQ(hitAt(34), "frozen");  // moving now: the move made while static is read
  EXPECT_EQ(hitAt(30), "-");
  // A collider whose object goes leaves the transform's watches with it.
  gridded->Destroy();
  deep->Destroy();
  world.Step();
  root->transform.localPosition = {1, 0, 0};
  world.Step();
  EXPECT_EQ(hitAt(7), "-");
}

TEST_F(PhysicsTest, MovesReachEveryColliderOfATransformAndFollowTheListAsItIsReordered) {
  // A transform tells its first collider from a copy kept beside its children and the others
  // through their own nodes; a collider that leaves the list moves the last one into its
  // place, whose moves must then set the byte of its new place.
  GameObject* first = Box("first", {0, 0, 5}, {1, 1, 1});
  GameObject* pair = Box("pair", {10, 0, 5}, {1, 1, 1});
  pair->AddComponentWith<SphereCollider>([](SphereCollider& c) { c.radius = 0.5f; });
  GameObject* last = Box("last", {20, 0, 5}, {1, 1, 1});
  world.Step();
  std::vector<RaycastHit> hits;
  auto hitsAt = [&](float x) { return physics.RaycastAll({x, 0, 0}, {0, 0, 1}, 20, kAllLayers, hits); };
  ASSERT_EQ(hitsAt(10), 2);
  first->GetComponent<Collider>()->SetEnabled(false);  // the last collider takes its place
  for (int frame = 1; frame <= 3; ++frame) {
    const float d = 2.0f * float(frame);
    last->transform.localPosition = {20 + d, 0, 5};
    pair->transform.localPosition = {10 + d, 0, 5};
    world.Step();
    EXPECT_EQ(hitsAt(20 + d), 1) << "frame " << frame;
    EXPECT_EQ(hitsAt(20 + d - 2), 0) << "frame " << frame;
    EXPECT_EQ(hitsAt(10 + d), 2) << "frame " << frame;  // both colliders of the pair
    EXPECT_EQ(hitsAt(10 + d - 2), 0) << "frame " << frame;
  }
  // Taking a collider off a transform with two leaves the other told.
  pair->DestroyComponent(pair->GetComponent<SphereCollider>());
  world.Step();
  pair->transform.localPosition = {40, 0, 5};
  world.Step();
  EXPECT_EQ(hitsAt(40), 1);
  EXPECT_EQ(hitsAt(16), 0);
}

TEST_F(PhysicsTest, SphereAndCapsuleBoundsAreTheLibrarysToTheBit) {
  // The sync works these boxes out itself; the broadphase tree, and so the order of contacts
  // and ties, rests on them being exactly the library's.
  Random rng(5);
  for (int round = 0; round < 200; ++round) {
    GameObject* g = scene.CreateObject("shape");
    const bool capsule = round % 4 != 0;
    const int direction = round % 3;
    const float radius = rng.Range(0.05f, 1.5f), height = rng.Range(0.1f, 4.f);
    g->transform.localPosition = rng.InsideUnitSphere() * 50;
    g->transform.localRotation = Quat::Euler(rng.Range(0.f, 360.f), rng.Range(0.f, 360.f), rng.Range(0.f, 360.f));
    Collider* c;
    std::unique_ptr<btCollisionShape> shape;
    if (capsule) {
      c = g->AddComponentWith<CapsuleCollider>([&](CapsuleCollider& cap) {
        cap.radius = radius;
        cap.height = height;
        cap.direction = direction;
      });
      const float segment = std::max(0.0f, height - 2 * radius);
      if (direction == 0) shape = std::make_unique<btCapsuleShapeX>(radius, segment);
      else if (direction == 1) shape = std::make_unique<btCapsuleShape>(radius, segment);
      else shape = std::make_unique<btCapsuleShapeZ>(radius, segment);
    } else {
      c = g->AddComponentWith<SphereCollider>([&](SphereCollider& s) { s.radius = radius; });
      shape = std::make_unique<btSphereShape>(radius);
    }
    physics.SyncTransforms();
    const Vec3 p = g->transform.Position();
    const Quat q = g->transform.Rotation();
    btVector3 mn, mx;
    shape->getAabb(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)), mn, mx);
    const Bounds b = c->WorldBounds();
    EXPECT_TRUE(b.min == Vec3(mn.x(), mn.y(), mn.z()) && b.max == Vec3(mx.x(), mx.y(), mx.z()))
        << "round " << round << (capsule ? " capsule" : " sphere") << " direction " << direction;
    g->Destroy();
  }
}

TEST_F(PhysicsTest, TheLibrarysBlocksComeFromTheObjectArenaAlignedAsAskedAndAreReused) {
  // Its aligned requests (16 bytes for its vectors, more where it asks) come back aligned, and
  // what it frees is handed out again: a crowd spawned, destroyed and spawned again takes no
  // more memory from the system.
  for (int align : {16, 64}) {
    const uint64_t taken = ObjectArena::ThisThread().taken;
    void* p = btAlignedAlloc(300, align);
    if (ObjectArena::Pooled()) {
      EXPECT_EQ(ObjectArena::ThisThread().taken, taken + 1);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % size_t(align), 0u);
    std::memset(p, 0x5a, 300);
    btAlignedFree(p);
    void* again = btAlignedAlloc(300, align);
    if (ObjectArena::Pooled()) {
      EXPECT_EQ(again, p);
    }
    btAlignedFree(again);
  }
  auto crowd = [&] {
    std::vector<GameObject*> made;
    for (int i = 0; i < 400; ++i) {
      GameObject* g = Sphere("npc", {float(i % 20), 0, float(i / 20)}, 0.4f);
      g->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) { c.height = 1.8f; });
      made.push_back(g);
    }
    physics.SyncTransforms();
    for (GameObject* g : made) g->Destroy();
    world.Step();
  };
  crowd();
  const auto first = ObjectArena::ThisThread();
  crowd();
  crowd();
  const auto later = ObjectArena::ThisThread();
  if (!ObjectArena::Pooled()) GTEST_SKIP() << "plain heap in this build";
  EXPECT_EQ(later.chunks, first.chunks);
  EXPECT_GT(later.reused - first.reused, 2u * 400 * 8);
}

TEST_F(PhysicsTest, SmallStepsAreFoundAtOnce) {
  // A walking NPC moves a few centimetres a frame; each frame a ray, a sphere cast and an
  // overlap grazing its leading side must find it there, and just beyond must not.
  GameObject* walker = Sphere("walker", {0, 0, 5}, 0.5f);
  world.Step();
  std::vector<RaycastHit> hits;
  std::vector<Collider*> overlaps;
  for (int frame = 1; frame <= 40; ++frame) {
    const float x = 0.05f * float(frame);
    walker->transform.localPosition = {x, 0, 5};
    world.Step();
    RaycastHit hit;
    // If the collider lagged one frame behind, its centre would be 0.05 further back and this ray
    // would pass 0.53 from it, outside the radius of 0.5.
    ASSERT_TRUE(physics.Raycast({x + 0.48f, 0, 0}, {0, 0, 1}, 20, kAllLayers, &hit)) << "frame " << frame;
    EXPECT_EQ(hit.gameObject, walker);
    EXPECT_FALSE(physics.Raycast({x + 0.51f, 0, 0}, {0, 0, 1}, 20, kAllLayers)) << "frame " << frame;
    // The radii add up to 0.5 + 0.1 = 0.6, so an offset of 0.58 touches and 0.62 does not. The
    // overlap checks use the same margins.
    EXPECT_EQ(physics.SphereCastAll({x + 0.58f, 0, 0}, 0.1f, {0, 0, 1}, 20, kAllLayers, hits), 1) << "frame " << frame;
    EXPECT_EQ(physics.SphereCastAll({x + 0.62f, 0, 0}, 0.1f, {0, 0, 1}, 20, kAllLayers, hits), 0) << "frame " << frame;
    EXPECT_EQ(physics.OverlapSphere({x + 0.58f, 0, 5}, 0.1f, kAllLayers, overlaps), 1) << "frame " << frame;
    EXPECT_EQ(physics.OverlapSphere({x + 0.62f, 0, 5}, 0.1f, kAllLayers, overlaps), 0) << "frame " << frame;
  }
}

TEST_F(PhysicsTest, ClosestHitInACrowdIsTheFirstOfAllHits) {
  // Many moving capsules among boxes: the closest-hit search must agree with the full list.
  Random rng(11);
  std::vector<GameObject*> crowd;
  for (int i = 0; i < 300; ++i) {
    GameObject* g = scene.CreateObject("npc" + std::to_string(i));
    // Puts every third capsule on layer 10, which gives the masked rays below a smaller set to
    // search.
    g->layer = i % 3 == 0 ? 10 : 11;
    g->transform.localPosition = {rng.Range(-30.f, 30.f), 1, rng.Range(-30.f, 30.f)};
    g->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) { c.radius = 0.4f; });
    crowd.push_back(g);
  }
  for (int i = 0; i < 20; ++i)
    Box("box" + std::to_string(i), {rng.Range(-30.f, 30.f), 1, rng.Range(-30.f, 30.f)},
        {rng.Range(1.f, 5.f), rng.Range(1.f, 3.f), rng.Range(1.f, 5.f)});
  std::vector<RaycastHit> all;
  int hits = 0;
  for (int frame = 0; frame < 30; ++frame) {
    for (GameObject* g : crowd) g->transform.localPosition += Vec3{rng.Range(-0.2f, 0.2f), 0, rng.Range(-0.2f, 0.2f)};
    world.Step();
    for (int k = 0; k < 40; ++k) {
      const Vec3 origin{rng.Range(-35.f, 35.f), rng.Range(0.f, 2.5f), rng.Range(-35.f, 35.f)};
      Vec3 dir = rng.InsideUnitSphere();
      // Flattens the rays so that they run through the crowd instead of leaving it upwards or
      // downwards. The direction stays unnormalised.
      dir.y *= 0.3f;
      const uint32_t mask = k % 4 == 0 ? LayerMask({10}) : kAllLayers;
      RaycastHit hit;
      const bool found = physics.Raycast(origin, dir, 30, mask, &hit);
      physics.RaycastAll(origin, dir, 30, mask, all);
      // An assertion rather than an expectation, because all[0] is read below whenever a hit was
      // found.
      ASSERT_EQ(found, !all.empty()) << "frame " << frame << " ray " << k;
      if (!found) continue;
      ++hits;
      EXPECT_NEAR(hit.distance, all[0].distance, 1e-5f) << "frame " << frame << " ray " << k;
      // When the two nearest hits are within 1e-5 of each other, either collider is a fair answer,
      // so identity is compared only without such a tie.
      if (all.size() < 2 || all[1].distance > all[0].distance + 1e-5f) {
        EXPECT_EQ(hit.collider, all[0].collider);
      }
    }
  }
  EXPECT_GT(hits, 200);
}

// The sight and shot casts ask for the first hit of the whole list that a test accepts; the
// early-stopping walk must give that very hit, bit for bit, also when accepted hits tie (two
// colliders in one place) and when the nearest ones are skipped (the caster's own parts).
TEST_F(PhysicsTest, RaycastFirstIsTheFirstAcceptedHitOfTheWholeListAlsoOnTies) {
  Random rng(7);
  std::vector<GameObject*> crowd;
  for (int i = 0; i < 200; ++i) {
    GameObject* g = scene.CreateObject("npc" + std::to_string(i));
    g->transform.localPosition = {rng.Range(-20.f, 20.f), 1, rng.Range(-20.f, 20.f)};
    g->AddComponentWith<CapsuleCollider>([](CapsuleCollider& c) { c.radius = 0.4f; });
    crowd.push_back(g);
  }
  for (int i = 0; i < 60; ++i) {  // twins: every ray through one meets the other at the same distance
    const Vec3 p{rng.Range(-20.f, 20.f), rng.Range(0.f, 2.f), rng.Range(-20.f, 20.f)};
    const float r = rng.Range(0.3f, 1.2f);
    crowd.push_back(Sphere("twinA" + std::to_string(i), p, r));
    crowd.push_back(Sphere("twinB" + std::to_string(i), p, r));
  }
  for (int i = 0; i < 10; ++i)
    Box("box" + std::to_string(i), {rng.Range(-20.f, 20.f), 1, rng.Range(-20.f, 20.f)},
        {rng.Range(1.f, 4.f), rng.Range(1.f, 3.f), rng.Range(1.f, 4.f)});
  for (int i = 0; i < 12; ++i) {  // slanted walls of triangles: a mesh's hit depends on the ray's length
    GameObject* g = scene.CreateObject("wall" + std::to_string(i));
    g->transform.localPosition = {rng.Range(-20.f, 20.f), 0, rng.Range(-20.f, 20.f)};
    g->transform.SetEulerAngles({rng.Range(-20.f, 20.f), rng.Range(0.f, 360.f), 0});
    g->AddComponentWith<MeshCollider>([](MeshCollider& m) {
      m.vertices = {{-3, 0, 0}, {3, 0, 0}, {3, 3, 0}, {-3, 3, 0}};
      m.triangles = {0, 1, 2, 0, 2, 3};
    });
  }
  std::vector<RaycastHit> all, scratch;
  int ties = 0, found = 0, skippedFirst = 0, walls = 0;
  for (int frame = 0; frame < 20; ++frame) {
    for (int i = 0; i < 200; ++i) crowd[size_t(i)]->transform.localPosition += Vec3{rng.Range(-0.2f, 0.2f), 0, 0};
    world.Step();
    for (int k = 0; k < 60; ++k) {
      // Aimed at a twin, or anywhere; the first few hits skipped, or every other object.
      const GameObject* aim = crowd[200 + size_t(rng.Range(0, 120))];
      const Vec3 origin{rng.Range(-22.f, 22.f), rng.Range(0.f, 2.5f), rng.Range(-22.f, 22.f)};
      const Vec3 dir = k % 2 ? aim->transform.Position() - origin : Vec3(rng.InsideUnitSphere());
      const int skipNearest = k % 3;
      physics.RaycastAll(origin, dir, 40, kAllLayers, all);
      auto stops = [&](const RaycastHit& h) {
        const size_t at = size_t(std::find_if(all.begin(), all.end(), [&](auto& e) { return e.collider == h.collider; }) - all.begin());
        return at >= size_t(skipNearest) && (k % 5 != 0 || h.gameObject->name.back() % 2 == 0);
      };
      const RaycastHit* want = nullptr;
      for (const RaycastHit& h : all)
        if (stops(h)) {
          want = &h;
          break;
        }
      for (size_t i = 1; i < all.size(); ++i)
        if (all[i].distance == all[i - 1].distance && stops(all[i]) && stops(all[i - 1])) ++ties;
      RaycastHit got;
      ASSERT_EQ(physics.RaycastFirst(origin, dir, 40, kAllLayers, stops, &got, scratch), want != nullptr)
          << "frame " << frame << " ray " << k;
      if (!want) continue;
      ++found;
      skippedFirst += want != &all[0];
      walls += want->gameObject->name.starts_with("wall");
      EXPECT_EQ(got.collider, want->collider) << "frame " << frame << " ray " << k;
      const float a[7] = {got.point.x, got.point.y, got.point.z, got.normal.x, got.normal.y, got.normal.z, got.distance};
      const float b[7] = {want->point.x, want->point.y, want->point.z, want->normal.x, want->normal.y, want->normal.z,
                          want->distance};
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "frame " << frame << " ray " << k;
    }
  }
  EXPECT_GT(found, 300);
  EXPECT_GT(ties, 20);
  EXPECT_GT(skippedFirst, 100);
  EXPECT_GT(walls, 30);
}

// Records "receiver<-other" for each entry. `log` has to be set before the first Step() that can
// report one, since it is used without a check.
struct EntryLog : Component {
  std::vector<std::string>* log = nullptr;
  void OnTriggerEntry(Collider& other) override {
    log->push_back(GetGameObject().name + "<-" + other.GetGameObject().name);
  }
};

TEST_F(PhysicsTest, TriggerEntryReportedOncePerEntryToBothSides) {
  std::vector<std::string> log;
  GameObject* zone = Sphere("zone", {0, 0, 0}, 1, true);
  zone->GetComponent<Collider>()->isStatic = true;
  zone->AddComponent<EntryLog>()->log = &log;
  GameObject* walker = Sphere("walker", {5, 0, 0}, 0.5f);
  walker->AddComponent<EntryLog>()->log = &log;
  GameObject* floor = Box("floor", {0, -1, 0}, {10, 0.2f, 10});  // static, touching the zone: never reports
  floor->GetComponent<Collider>()->isStatic = true;
  // Near miss: bounding boxes overlap, spheres do not (distance 2.12 > 1 + 1).
  GameObject* corner = Sphere("corner", {1.5f, 1.5f, 0}, 1);
  corner->AddComponent<EntryLog>()->log = &log;

  for (int i = 0; i < 3; ++i) world.Step();
  EXPECT_TRUE(log.empty());
  walker->transform.localPosition = {1.2f, 0, 0};
  for (int i = 0; i < 5; ++i) world.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"zone<-walker", "walker<-zone"}));
  // Leaving and coming back reports again; so does a disable and re-enable inside.
  walker->transform.localPosition = {5, 0, 0};
  world.Step();
  walker->transform.localPosition = {0.5f, 0, 0};
  world.Step();
  walker->GetComponent<Collider>()->SetEnabled(false);
  world.Step();
  walker->GetComponent<Collider>()->SetEnabled(true);
  world.Step();
  world.Step();
  EXPECT_EQ(log.size(), 6u);

  // Layers the matrix keeps apart, and inactive objects, never enter.
  log.clear();
  GameObject* ghost = Sphere("ghost", {0, 0, 0.5f}, 0.3f, false, 7);
  ghost->AddComponent<EntryLog>()->log = &log;
  physics.IgnoreLayerCollision(0, 7);
  GameObject* sleeper = Sphere("sleeper", {0, 0, -0.5f}, 0.3f);
  sleeper->AddComponent<EntryLog>()->log = &log;
  sleeper->SetActive(false);
  world.Step();
  world.Step();
  EXPECT_TRUE(log.empty());
  physics.IgnoreLayerCollision(0, 7, false);
  sleeper->SetActive(true);
  world.Step();
  EXPECT_EQ(log.size(), 4u);

  // An ignored pair never enters, whichever side the pair was named from, while the trigger's
  // other pairs still do.
  log.clear();
  GameObject* shy = Sphere("shy", {5, 0, 3}, 0.3f);
  shy->AddComponent<EntryLog>()->log = &log;
  GameObject* bold = Sphere("bold", {5, 0, -3}, 0.3f);
  bold->AddComponent<EntryLog>()->log = &log;
  physics.IgnoreCollision(*shy->GetComponent<Collider>(), *zone->GetComponent<Collider>());
  physics.IgnoreCollision(*ghost->GetComponent<Collider>(), *shy->GetComponent<Collider>());
  world.Step();
  shy->transform.localPosition = {0.3f, 0, 0.3f};
  bold->transform.localPosition = {-0.3f, 0, -0.3f};
  world.Step();
  world.Step();
  EXPECT_EQ(log, (std::vector<std::string>{"zone<-bold", "bold<-zone"}));
  physics.IgnoreCollision(*zone->GetComponent<Collider>(), *shy->GetComponent<Collider>(), false);
  world.Step();
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(PhysicsTest, TriggerTouchesAreTestedAgainOnlyWhenEitherSideWasPlacedAgain) {
  // A pair's last contact test is kept while neither collider is placed again. Each case
  // starts from a near miss (bounding boxes overlap, shapes do not touch), so a kept answer
  // gone stale would lose an entry: the other growing where it stands, the trigger moving to
  // it, the other replaced by a larger one on the same spot.
  std::vector<std::string> log;
  GameObject* zone = Sphere("zone", {0, 0, 0}, 1, true);  // a moving trigger
  zone->AddComponent<EntryLog>()->log = &log;
  auto steps = [&](int n) {
    for (int i = 0; i < n; ++i) world.Step();
  };
  // 2.12 apart, 0.12 short of touching.
  GameObject* ball = Sphere("ball", {1.5f, 1.5f, 0}, 1);
  steps(3);
  EXPECT_TRUE(log.empty());
  ball->GetComponent<SphereCollider>()->radius = 1.3f;
  steps(2);
  EXPECT_EQ(log, (std::vector<std::string>{"zone<-ball"}));
  ball->GetComponent<SphereCollider>()->radius = 1;
  steps(2);
  zone->transform.localPosition = {0.3f, 0.3f, 0};
  steps(2);
  EXPECT_EQ(log, (std::vector<std::string>{"zone<-ball", "zone<-ball"}));
  ball->Destroy();
  zone->transform.localPosition = {0, 0, 0};
  steps(2);
  log.clear();
  GameObject* small = Sphere("small", {-1.5f, 1.5f, 0}, 1);
  steps(2);
  small->Destroy();
  steps(1);
  Sphere("large", {-1.5f, 1.5f, 0}, 1.3f);
  steps(2);
  EXPECT_EQ(log, (std::vector<std::string>{"zone<-large"}));
}

// A query from or along a point that is not a number (a position gone to infinity) finds
// nothing, where it would pass every box test and hit everything at no distance; a far but
// finite one still works.
TEST_F(PhysicsTest, QueriesWithANonFiniteStartOrDirectionFindNothing) {
  Box("room", {0, 0, 0}, {50, 50, 50});
  Sphere("head", {0, 0, 5}, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Vec3 bad[] = {Vec3(nan, 0, 0), Vec3(0, inf, 0), Vec3(0, 0, -inf), Vec3(nan, nan, nan)};
  std::vector<RaycastHit> hits;
  std::vector<Collider*> touched;
  std::vector<Penetration> pushes;
  for (const Vec3& v : bad) {
    SCOPED_TRACE(::testing::Message() << v.x << " " << v.y << " " << v.z);
    EXPECT_FALSE(physics.Raycast(v, {0, 0, 1}, 100));
    EXPECT_FALSE(physics.Raycast({0, 0, 0}, v, 100));
    EXPECT_EQ(physics.RaycastAll(v, {0, 0, 1}, 100, kAllLayers, hits), 0);
    EXPECT_EQ(physics.RaycastAll({0, 0, 0}, v, 100, kAllLayers, hits), 0);
    EXPECT_FALSE(physics.Linecast(v, {0, 0, 5}));
    EXPECT_FALSE(physics.Linecast({0, 0, 0}, v));
    EXPECT_FALSE(physics.SphereCast(v, 0.5f, {0, 0, 1}, 100, kAllLayers));
    EXPECT_FALSE(physics.SphereCast({0, 0, 0}, 0.5f, v, 100, kAllLayers));
    EXPECT_EQ(physics.SphereCastAll(v, 0.5f, {0, 0, 1}, 100, kAllLayers, hits), 0);
    EXPECT_EQ(physics.OverlapSphere(v, 0.5f, kAllLayers, touched), 0);
    EXPECT_FALSE(physics.CapsuleSweep(v, {0, 1, 0}, 0.4f, {0, 0, 1}, 100, kAllLayers, nullptr));
    EXPECT_FALSE(physics.CapsuleSweep({0, 0, 0}, {0, 1, 0}, 0.4f, v, 100, kAllLayers, nullptr));
    EXPECT_EQ(physics.CapsulePenetrations(v, {0, 1, 0}, 0.4f, kAllLayers, nullptr, pushes), 0);
  }
  RaycastHit hit;
  ASSERT_TRUE(physics.Raycast({0, 0, 0}, {0, 0, 1}, 100, kAllLayers, &hit));
  EXPECT_EQ(hit.gameObject->name, "head");
  EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
  EXPECT_FALSE(physics.Raycast({1e30f, 0, 0}, {0, 0, 1}, 100));  // far outside: nothing there
}

TEST(PhysicsBadInput, BrokenMeshIsLeftOutWithAClearError) {
  World world;
  PhysicsWorld& physics = InstallPhysics(world);
  GameObject* g = world.PersistentScene().CreateObject("rock");
  g->AddComponentWith<MeshCollider>([](MeshCollider& m) {
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // Three vertices allow indices 0 to 2, so the 7 at position 2 makes the whole mesh unusable,
    // not just one triangle.
    m.triangles = {0, 1, 7};
  });
  EXPECT_EQ(physics.ColliderCount(), 0u);
  EXPECT_TRUE(world.GetLog().Contains(
      "MeshCollider on 'rock': triangle index 7 at position 2 is out of range (3 vertices); collider left out"));
  // Aimed at where the triangle would be, to show that no part of the rejected mesh can be hit.
  EXPECT_FALSE(physics.Raycast({0.2f, 1, 0.2f}, {0, -1, 0}, 5, kAllLayers));

  GameObject* ok = world.PersistentScene().CreateObject("ramp");
  ok->AddComponentWith<MeshCollider>([](MeshCollider& m) {
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    m.triangles = {0, 1, 2};
  });
  RaycastHit hit;
  ASSERT_TRUE(physics.Raycast({0.2f, 1, 0.2f}, {0, -1, 0}, 5, kAllLayers, &hit));
  EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);
  // The vertex order gives an edge cross product of (1,0,0) x (0,0,1) = (0,-1,0), yet +Y is
  // expected: the reported normal faces the incoming ray.
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
}

}  // namespace
}  // namespace ct
