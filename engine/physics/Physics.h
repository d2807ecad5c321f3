// CT Ops physics: colliders on scene objects, collision queries, trigger entries.
//
// Collision only: nothing here simulates bodies. Colliders are static (level geometry) or
// moved by code (the player, NPCs, doors); the world follows their Transforms.
//
// Ownership
//   A Collider is a component; its object owns it. While the collider is enabled on an
//   active object of a live scene it is in the PhysicsWorld; it leaves at once when
//   disabled, deactivated or destroyed. The PhysicsWorld is a World service (InstallPhysics)
//   and owns the collision back end; it never owns colliders.
//   Query results hold raw Collider/GameObject pointers: valid until the end of the frame,
//   like every raw pointer of the core. Keep a Ref<> to hold on longer.
//
// Threads
//   Frame thread only, like the rest of the scene.
//
// Where a collider is
//   Colliders not marked isStatic are checked once per frame (at the first query of the
//   frame and before trigger entries): only those whose Transform moved (they, or a parent:
//   the transform tells its colliders) or whose shape fields changed are read again and moved
//   in the collision world; standing ones cost a look at their own fields, not at their
//   objects. A collider moved *after* a query of the
//   same frame is found at its new place once MarkMoved() is called (the character
//   controller does so after each move). Static colliders are read when they join the world
//   and on MarkMoved() only.
//
// Layers and masks
//   Each collider uses its object's `layer` (0..31), read at query time. Queries take a
//   uint32 layer mask (bit n = layer n). The 32 x 32 layer matrix (IgnoreLayerCollision)
//   governs trigger entries and the character controller's sweeps (CollisionMaskOf);
//   explicit ray, line, sphere and overlap queries use only the mask they are given.
//   Queries skip trigger colliders unless asked for them (QueryTriggers::Collide).
//
// Triggers
//   After the frame's movement (the AfterUpdate hook), each trigger collider is contact
//   tested against the world. A collider that starts touching a trigger is reported once:
//   OnTriggerEntry(other) goes to every enabled component of the trigger's object, then
//   OnTriggerEntry(trigger) to every enabled component of the entering collider's object.
//   It is reported again only after it has left (or been disabled) and come back. Pairs of
//   two static colliders, pairs whose layers ignore each other and ignored collider pairs
//   never report. Touching is decided by the shapes, not by bounding boxes.
//
// Limits
//   Ray and cast lengths are clamped to kMaxQueryDistance. Rays and casts do not report
//   shapes that contain their origin, except SphereCastAll, which reports shapes the sphere
//   overlaps at its start at distance 0 (point = origin, normal = -direction).
//   Mesh colliders are collision-only triangle soups; a mesh never touches another mesh.
//   Per-frame work (sync, triggers, every query and cast: the closest-hit SphereCast uses a
//   list of the world's own) allocates nothing once the vectors involved have grown to their
//   working size.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/core/Core.h"
#include "engine/math/Math.h"

namespace ct {

class PhysicsWorld;

constexpr int kLayerCount = 32;
constexpr uint32_t kAllLayers = 0xffffffffu;
constexpr float kMaxQueryDistance = 10000.0f;

// LayerMask({0, 10, 11, 13, 20}) == 1059841. Numbers outside 0..31 are left out.
constexpr uint32_t LayerMask(std::initializer_list<int> layers) {
  uint32_t mask = 0;
  for (int l : layers)
    if (l >= 0 && l < kLayerCount) mask |= 1u << l;
  return mask;
}

enum class QueryTriggers { Ignore, Collide };

struct RaycastHit {
  Collider* collider = nullptr;
  GameObject* gameObject = nullptr;
  Vec3 point;
  Vec3 normal;
  float distance = 0;
};

// A caller's test of a hit, borrowed for one query: nothing is copied or allocated.
class HitFilter {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, HitFilter>)
  HitFilter(const F& f)  // NOLINT: made from a lambda at the call
      : object_(&f), call_([](const void* o, const RaycastHit& h) { return bool((*static_cast<const F*>(o))(h)); }) {}
  bool operator()(const RaycastHit& h) const { return call_(object_, h); }

 private:
  const void* object_;
  bool (*call_)(const void*, const RaycastHit&);
};

// A contact of a shape with a collider: move the shape by direction * depth to separate.
struct Penetration {
  Collider* collider = nullptr;
  Vec3 direction;
  float depth = 0;
};

struct Bounds {
  Vec3 min, max;
  Vec3 Center() const { return (min + max) * 0.5f; }
  Vec3 Size() const { return max - min; }
};

namespace detail {
struct ColliderBody;
struct ColliderAccess;
// A collider's shape fields as the world last read them.
struct ShapeFields {
  Vec3 center;
  Vec3 size;
  float radius = 0;
  float height = 0;
  int direction = 0;
  const void* meshData = nullptr;
  size_t meshVerts = 0, meshTris = 0;
  bool operator==(const ShapeFields&) const = default;
};
}

enum class ShapeKind { Box, Sphere, Capsule, Mesh };

// Base of the four collider shapes. `center` is in the object's local space (scaled).
class Collider : public Component {
 public:
  CT_COMPONENT(Collider)
  bool isTrigger = false;
  // Level geometry that does not move by itself: not re-read every frame, baked into the
  // navigation mesh, and never reports trigger entries with another static collider.
  bool isStatic = false;
  Vec3 center;

  Collider();
  ~Collider() override;
  virtual ShapeKind Kind() const = 0;

  // The collider moved or its shape fields changed: re-read at the next query.
  void MarkMoved();
  // True while the collider takes part in queries and triggers.
  bool InWorld() const;
  // World-space bounds as last read from the Transform.
  Bounds WorldBounds() const;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class PhysicsWorld;
  friend struct detail::ColliderAccess;
  std::unique_ptr<detail::ColliderBody> body_;
  PhysicsWorld* physics_ = nullptr;
  uint32_t id_ = 0;
  // What the world last read of the shape fields, beside them, so checking for an edit does
  // not reach into the body.
  detail::ShapeFields fields_;
  // The world's watch on the transform (its id: the collider's place in the world's list).
  TransformWatch watch_;
};

class BoxCollider final : public Collider {
 public:
  CT_COMPONENT(BoxCollider)
  Vec3 size = Vec3::One();
  ShapeKind Kind() const override { return ShapeKind::Box; }
};

class SphereCollider final : public Collider {
 public:
  CT_COMPONENT(SphereCollider)
  float radius = 0.5f;
  ShapeKind Kind() const override { return ShapeKind::Sphere; }
};

// `height` is the full height, caps included; `direction` is the axis: 0 X, 1 Y, 2 Z.
class CapsuleCollider final : public Collider {
 public:
  CT_COMPONENT(CapsuleCollider)
  float radius = 0.5f;
  float height = 2.0f;
  int direction = 1;
  ShapeKind Kind() const override { return ShapeKind::Capsule; }
};

// A triangle soup in local space: `triangles` holds three vertex indices per triangle.
// Set both before the collider is enabled, or call MarkMoved() after changing them.
class MeshCollider final : public Collider {
 public:
  CT_COMPONENT(MeshCollider)
  std::vector<Vec3> vertices;
  std::vector<int> triangles;
  ShapeKind Kind() const override { return ShapeKind::Mesh; }
};

// Writes the collider's shape, at its Transform's current world pose, as world-space
// triangles (boxes exactly, spheres and capsules as coarse hulls). Used to bake the
// navigation mesh; reads fields only, so it works on scenes that are not live yet.
void AppendColliderTriangles(const Collider& collider, std::vector<float>& vertices, std::vector<int>& indices);

class PhysicsWorld {
 public:
  explicit PhysicsWorld(World& world);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  World& GetWorld() const { return world_; }

  // --- layer matrix and ignored pairs -----------------------------------------------
  void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
  bool GetIgnoreLayerCollision(int layerA, int layerB) const;
  // The layers that collide with `layer` under the matrix.
  uint32_t CollisionMaskOf(int layer) const;
  // Kept until either collider is destroyed (disabling keeps it).
  void IgnoreCollision(const Collider& a, const Collider& b, bool ignore = true);
  bool GetIgnoreCollision(const Collider& a, const Collider& b) const;

  // --- queries (directions need not be unit length; zero direction finds nothing) --------
  bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = kMaxQueryDistance, uint32_t layerMask = kAllLayers,
               RaycastHit* hit = nullptr, QueryTriggers triggers = QueryTriggers::Ignore);
  // Every hit, one per collider, nearest first; `out` is cleared first. Returns the count.
  int RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask, std::vector<RaycastHit>& out,
                 QueryTriggers triggers = QueryTriggers::Ignore);
  // For a caller that walks RaycastAll's list and stops at the first hit `stops` accepts (a
  // sight line that looks past its own hitboxes): that hit, found by a walk that ends at the
  // nearest such hit instead of collecting them all. Two such hits at exactly the same distance
  // leave the choice to the list's order: the whole list is then made in `scratch` (a buffer of
  // the caller's, kept for its capacity) and its first accepted hit taken, so the answer is
  // always the list's. False when no hit stops the walk.
  bool RaycastFirst(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask, HitFilter stops,
                    RaycastHit* hit, std::vector<RaycastHit>& scratch, QueryTriggers triggers = QueryTriggers::Ignore);
  bool Linecast(Vec3 from, Vec3 to, uint32_t layerMask = kAllLayers, RaycastHit* hit = nullptr,
                QueryTriggers triggers = QueryTriggers::Ignore);
  bool SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, uint32_t layerMask,
                  RaycastHit* hit = nullptr, QueryTriggers triggers = QueryTriggers::Ignore);
  // Every collider the moving sphere touches, one hit each, nearest first.
  int SphereCastAll(Vec3 origin, float radius, Vec3 direction, float maxDistance, uint32_t layerMask,
                    std::vector<RaycastHit>& out, QueryTriggers triggers = QueryTriggers::Ignore);
  // Colliders touching the sphere; `out` is cleared first. Returns the count.
  int OverlapSphere(Vec3 center, float radius, uint32_t layerMask, std::vector<Collider*>& out,
                    QueryTriggers triggers = QueryTriggers::Ignore);

  // --- character controller helpers ------------------------------------------------
  // Sweeps a capsule (segment p0-p1, radius) along direction. Skips triggers, `self`, and
  // every collider whose pair with `self` is ignored. Closest hit only.
  bool CapsuleSweep(Vec3 p0, Vec3 p1, float radius, Vec3 direction, float maxDistance, uint32_t layerMask,
                    const Collider* self, RaycastHit* hit = nullptr);
  // Colliders the capsule penetrates, with the push that separates it from each; same
  // skipping rules as CapsuleSweep. `out` is cleared first. Returns the count.
  int CapsulePenetrations(Vec3 p0, Vec3 p1, float radius, uint32_t layerMask, const Collider* self,
                          std::vector<Penetration>& out);
  // Penetration of two colliders at their current poses: moving `a` by direction * distance
  // separates them. False when they do not touch (or either is not in the world).
  bool ComputePenetration(const Collider& a, const Collider& b, Vec3& direction, float& distance);

  // --- frame work --------------------------------------------------------------------
  // Re-reads moved colliders now. Queries do this themselves; exposed for tools and tests.
  void SyncTransforms();
  // Runs `step` each frame right before colliders are synced and triggers tested (the
  // navigation agents move here, so their trigger entries are seen in the same frame).
  void AddBeforeTriggers(std::function<void()> step);
  size_t ColliderCount() const;

  struct Impl;

 private:
  friend class Collider;
  void Add(Collider& c);
  void Remove(Collider& c);
  void Forget(Collider& c);
  void FrameStep();

  World& world_;
  std::unique_ptr<Impl> impl_;
};

// Installs the physics service on the world (once; later calls return the same one).
// Colliders install it themselves when first enabled.
PhysicsWorld& InstallPhysics(World& world);

}  // namespace ct
