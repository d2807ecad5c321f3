#include "engine/physics/Physics.h"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

namespace ct {

namespace {

// Everything the collision library allocates (bodies, shapes, broadphase proxies and nodes,
// its scratch lists) comes from the object arena, beside the colliders and objects that own
// them. Set before anything can allocate, so no block of the library's own heap ever reaches
// the arena's release.
void* TakeForLibrary(size_t size, int alignment) { return ObjectArena::TakeTagged(size, size_t(alignment)); }
void GiveForLibrary(void* p) { ObjectArena::GiveTagged(p); }
struct LibraryOnArena {
  LibraryOnArena() {
    if (ObjectArena::Pooled()) btAlignedAllocSetCustomAligned(&TakeForLibrary, &GiveForLibrary);
  }
};
[[gnu::init_priority(101)]] LibraryOnArena libraryOnArena;

btVector3 ToBt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 Abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
float MaxOf(Vec3 v) { return std::max(v.x, std::max(v.y, v.z)); }

// The smaller id goes into the high half, so the order of the two colliders does not matter: ids 7
// and 3 give the same key as 3 and 7, with 3 above and 7 below. Remove and Forget split the key
// again to find the pairs of one collider.
uint64_t PairKey(uint32_t a, uint32_t b) {
  if (a > b) std::swap(a, b);
  return (uint64_t(a) << 32) | b;
}

// A layer out of range counts as layer 0, which keeps the result usable as an index into
// layerCollides and as a shift count.
int LayerOf(const Collider& c) {
  int l = c.GetGameObject().layer;
  return (l >= 0 && l < kLayerCount) ? l : 0;
}

// The user pointer is set once in Add, when the body is made. A broadphase proxy's client object
// is the collision object itself, so the overload below needs just one more step.
Collider* ColliderOf(const btCollisionObject* o) { return static_cast<Collider*>(o->getUserPointer()); }
Collider* ColliderOf(const btBroadphaseProxy* p) {
  return ColliderOf(static_cast<const btCollisionObject*>(p->m_clientObject));
}

bool Accept(const Collider& c, uint32_t mask, QueryTriggers triggers) {
  if (c.isTrigger && triggers == QueryTriggers::Ignore) return false;
  return ((mask >> LayerOf(c)) & 1u) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Collider body: the back-end object plus the world-space shape used by the exact ray tests.

namespace detail {

// The back-end object is the body's base, so a broadphase leaf leads straight to the shape
// the ray tests read, without going through the collider.
//
// The fields a frame's sync reads and writes come first, together, so placing a moved body
// touches few cache lines; a mesh's own data and the trigger memos come last.
struct ColliderBody : btCollisionObject {
  std::unique_ptr<btCollisionShape> shape;

  // World-space shape as of the last sync.
  ShapeKind kind = ShapeKind::Box;  // the collider's Kind(), which never changes
  Vec3 pos;       // shape centre
  Quat rot;
  Vec3 half;      // box half extents
  float radius = 0;
  int capsuleAxis = 1;
  Vec3 p0, p1;    // capsule segment
  Bounds bounds;
  // What the broadphase tree holds for a moving collider: its bounds plus slack, so a
  // walking NPC is re-inserted every few frames rather than every frame.
  Bounds treeBounds;
  bool treeValid = false;

  // What the last sync read (its shape fields are the collider's copy, Collider::fields_).
  Vec3 lastPos, lastScale;
  Quat lastRot;
  bool everSynced = false;
  // The library's own copy of the pose (its transform, two cache lines at the object's start)
  // is written when a query first needs it, not at every placement: most moved bodies of a
  // crowd are met by no contact test before they move again.
  bool poseLater = false;
  uint64_t seenVersion = 0;  // the Transform's WorldVersion() at the last sync
  bool dirty = false;
  int dirtyIndex = -1;  // in the world's dirty list while it is there
  bool inWorld = false;
  bool hasShape = false;
  int index = -1;  // in the world's collider list
  // Who this body is in its world (never reused) and how often it has been placed: together
  // they say whether a pair's last contact test still holds.
  uint64_t serial = 0;
  uint64_t placed = 0;

  std::unique_ptr<btTriangleIndexVertexArray> meshArray;
  std::unique_ptr<btBvhTriangleMeshShape> meshShape;
  std::vector<float> meshVerts;
  std::vector<int> meshIndices;
  // A trigger's contact tests of the last frame, by the other body's serial (sorted), valid
  // while the trigger has not been placed again since (memoPlaced).
  struct PairMemo {
    const Collider* other;
    uint64_t serial, placed;
    bool touching;
    bool operator<(const PairMemo& o) const { return serial < o.serial; }
  };
  std::vector<PairMemo> memo, memoNext;
  uint64_t memoPlaced = ~uint64_t(0);

  // Brings the library's transform up to the last placement (pos and rot, as placed).
  void PoseForLibrary() {
    if (!poseLater) return;
    poseLater = false;
    setWorldTransform(btTransform(ToBt(rot), ToBt(pos)));
  }

  static ShapeFields FieldsOf(const Collider& c) { return FieldsOf(c, c.Kind()); }
  static ShapeFields FieldsOf(const Collider& c, ShapeKind kind) {
    ShapeFields f;
    f.center = c.center;
    switch (kind) {
      case ShapeKind::Box: f.size = static_cast<const BoxCollider&>(c).size; break;
      case ShapeKind::Sphere: f.radius = static_cast<const SphereCollider&>(c).radius; break;
      case ShapeKind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        f.radius = cap.radius;
        f.height = cap.height;
        f.direction = cap.direction;
        break;
      }
      case ShapeKind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        f.meshData = m.vertices.data();
        f.meshVerts = m.vertices.size();
        f.meshTris = m.triangles.size();
        break;
      }
    }
    return f;
  }

  // Rebuilds the back-end shape for the given fields and world scale. Returns false for a
  // shape that cannot exist (an empty or broken mesh), which then stays out of the world.
  bool BuildShape(const Collider& c, const ShapeFields& f, Vec3 scale, Log& log) {
    const Vec3 s = Abs(scale);
    shape.reset();
    switch (c.Kind()) {
      case ShapeKind::Box: {
        half = Scale(Abs(f.size), s) * 0.5f;
        auto box = std::make_unique<btBoxShape>(ToBt(half));
        const float minHalf = std::min(half.x, std::min(half.y, half.z));
        box->setMargin(std::min(0.04f, std::max(0.0f, minHalf * 0.5f)));
        shape = std::move(box);
        break;
      }
      case ShapeKind::Sphere:
        radius = std::fabs(f.radius) * MaxOf(s);
        shape = std::make_unique<btSphereShape>(radius);
        break;
      case ShapeKind::Capsule: {
        const int axis = Clamp(f.direction, 0, 2);
        const float axisScale = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
        const float radiusScale = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
        radius = std::fabs(f.radius) * radiusScale;
        const float segment = std::max(0.0f, std::fabs(f.height) * axisScale - 2 * radius);
        if (axis == 0) shape = std::make_unique<btCapsuleShapeX>(radius, segment);
        else if (axis == 1) shape = std::make_unique<btCapsuleShape>(radius, segment);
        else shape = std::make_unique<btCapsuleShapeZ>(radius, segment);
        half = axis == 0 ? Vec3{segment * 0.5f, 0, 0} : (axis == 1 ? Vec3{0, segment * 0.5f, 0} : Vec3{0, 0, segment * 0.5f});
        capsuleAxis = axis;
        break;
      }
      case ShapeKind::Mesh: {
        auto& m = static_cast<const MeshCollider&>(c);
        meshShape.reset();
        meshArray.reset();
        if (m.triangles.empty() || m.triangles.size() % 3 != 0) {
          if (!m.triangles.empty())
            log.Error(fmt::format("MeshCollider on '{}': {} triangle indices is not a multiple of 3; collider left out",
                                  c.GetGameObject().name, m.triangles.size()));
          return false;
        }
        for (size_t i = 0; i < m.triangles.size(); ++i)
          if (m.triangles[i] < 0 || size_t(m.triangles[i]) >= m.vertices.size()) {
            log.Error(fmt::format("MeshCollider on '{}': triangle index {} at position {} is out of range ({} vertices); "
                                  "collider left out",
                                  c.GetGameObject().name, m.triangles[i], i, m.vertices.size()));
            return false;
          }
        meshVerts.clear();
        for (Vec3 v : m.vertices) {
          meshVerts.push_back(v.x);
          meshVerts.push_back(v.y);
          meshVerts.push_back(v.z);
        }
        meshIndices = m.triangles;
        meshArray = std::make_unique<btTriangleIndexVertexArray>(int(meshIndices.size() / 3), meshIndices.data(),
                                                                 int(3 * sizeof(int)), int(m.vertices.size()),
                                                                 meshVerts.data(), int(3 * sizeof(float)));
        meshShape = std::make_unique<btBvhTriangleMeshShape>(meshArray.get(), true);
        shape = std::make_unique<btScaledBvhTriangleMeshShape>(meshShape.get(), ToBt(scale));
        break;
      }
    }
    setCollisionShape(shape.get());
    return true;
  }

  void PlaceShape(Vec3 center, Vec3 position, Quat rotation, Vec3 scale) {
    ++placed;
    rot = rotation;
    pos = position + rotation * Scale(scale, center);
    btTransform t(ToBt(rot), ToBt(pos));
    // A mesh's transform is read by the ray walk itself: set at once.
    if (kind == ShapeKind::Mesh) {
      setWorldTransform(t);
      poseLater = false;
    } else {
      poseLater = true;
    }
    if (kind == ShapeKind::Capsule) {
      const Vec3 axis = rot * half;
      p0 = pos - axis;
      p1 = pos + axis;
    }
    if (hasShape && (kind == ShapeKind::Sphere || kind == ShapeKind::Capsule)) {
      // The library's own boxes of these two, worked out here with its operations in its order
      // (so the same bits), without a call into a shape object far away in memory.
      Vec3 extent{radius, radius, radius};
      if (kind == ShapeKind::Capsule) {
        Vec3 h = extent;
        (capsuleAxis == 0 ? h.x : capsuleAxis == 1 ? h.y : h.z) += capsuleAxis == 0 ? half.x : capsuleAxis == 1 ? half.y : half.z;
        const btMatrix3x3& m = t.getBasis();
        auto along = [&](int i) {
          const btVector3& row = m[i];
          return (h.x * std::fabs(row.x()) + h.y * std::fabs(row.y())) + h.z * std::fabs(row.z());
        };
        extent = {along(0), along(1), along(2)};
      }
      bounds = {pos - extent, pos + extent};
#ifndef NDEBUG
      btVector3 mn, mx;  // the tree's order rests on these bits: checked in every debug run
      shape->getAabb(t, mn, mx);
      assert(FromBt(mn) == bounds.min && FromBt(mx) == bounds.max);
#endif
    } else if (hasShape) {
      btVector3 mn, mx;
      shape->getAabb(t, mn, mx);
      bounds = {FromBt(mn), FromBt(mx)};
    } else {
      bounds = {pos, pos};
    }
  }
};

struct ColliderAccess {
  static ColliderBody& Body(const Collider& c) { return *c.body_; }
  static ShapeFields& Fields(Collider& c) { return c.fields_; }
};

}  // namespace detail

using detail::ColliderBody;

// ---------------------------------------------------------------------------------------
// Exact ray tests against the primitive shapes (unit direction, origin outside the shape).

namespace {

// Solves t^2 + 2bt + cc = 0, which has this short form because d has length 1. From (-5, 0, 0)
// along +x at a unit sphere in the origin: b = -5, cc = 24, h = 1, so t = 5 - 1 = 4. An origin
// inside or on the sphere gives no hit, and a sphere behind the origin gives a negative t. On a
// miss t is left alone.
bool RaySphere(Vec3 o, Vec3 d, Vec3 c, float r, float maxT, float& t) {
  const Vec3 oc = o - c;
  const float b = Dot(oc, d);
  const float cc = Dot(oc, oc) - r * r;
  if (cc <= 0) return false;  // origin inside
  const float h = b * b - cc;
  if (h < 0) return false;
  const float tt = -b - std::sqrt(h);
  if (tt < 0 || tt > maxT) return false;
  t = tt;
  return true;
}

// Moves the ray into the box's own axes and cuts it against three pairs of planes. Rotation keeps
// lengths, so t is the same distance in both spaces. With half extents (2, 1, 2) and a ray from
// (-6, 0, 0) along +x, the x planes are crossed at 4 and 8: the hit is at 4 with normal -x.
bool RayBox(Vec3 o, Vec3 d, const ColliderBody& b, float maxT, float& t, Vec3& normal) {
  const Quat inv = b.rot.Inverse();
  const Vec3 lo = inv * (o - b.pos);
  const Vec3 ld = inv * d;
  const float oc[3] = {lo.x, lo.y, lo.z}, dc[3] = {ld.x, ld.y, ld.z}, hc[3] = {b.half.x, b.half.y, b.half.z};
  float tNear = -INFINITY, tFar = INFINITY;
  int axis = -1;
  float sign = 0;
  for (int i = 0; i < 3; ++i) {
    // Parallel to this pair of planes: dividing would blow up, and the ray can hit just when it
    // already runs between them.
    if (std::fabs(dc[i]) < 1e-12f) {
      if (oc[i] < -hc[i] || oc[i] > hc[i]) return false;
      continue;
    }
    const float inv = 1.0f / dc[i];
    float t0 = (-hc[i] - oc[i]) * inv, t1 = (hc[i] - oc[i]) * inv;
    float s = -1;  // entering through the -face when moving +
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1;
    }
    // The box is entered where the last pair of planes is entered, so the axis with the largest
    // entry distance supplies the normal. When two are equal, as on an edge, the earlier axis
    // keeps it.
    if (t0 > tNear) {
      tNear = t0;
      axis = i;
      sign = s;
    }
    tFar = std::min(tFar, t1);
    if (tNear > tFar) return false;
  }
  if (axis < 0 || tNear < 0 || tNear > maxT) return false;  // inside, behind or too far
  t = tNear;
  Vec3 ln;
  (axis == 0 ? ln.x : axis == 1 ? ln.y : ln.z) = sign;
  normal = b.rot * ln;
  return true;
}

Vec3 ClosestOnSegment(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const float len2 = Dot(ab, ab);
  // A segment of length zero would divide by zero; its one point is the answer then.
  const float s = len2 > 0 ? Clamp01(Dot(p - a, ab) / len2) : 0.0f;
  return a + ab * s;
}

// Tests the two end spheres and the cylinder between them and keeps the nearest hit. A sphere hit
// that lies inside the cylinder does no harm, because the ray met the cylinder's surface earlier
// and the minimum takes that.
bool RayCapsule(Vec3 o, Vec3 d, Vec3 a, Vec3 b, float r, float maxT, float& t) {
  if ((o - ClosestOnSegment(o, a, b)).SqrLength() <= r * r) return false;  // inside
  float best = INFINITY, tt;
  if (RaySphere(o, d, a, r, maxT, tt)) best = tt;
  if (RaySphere(o, d, b, r, maxT, tt)) best = std::min(best, tt);
  const Vec3 ab = b - a;
  const float len2 = Dot(ab, ab);
  if (len2 > 1e-12f) {
    const Vec3 axis = ab / std::sqrt(len2);
    const Vec3 oa = o - a;
    // Removing the parts along the axis turns the cylinder into a circle. The shortened direction
    // is not normalised again, so the root is still a distance along the ray. For radius 0.5, an
    // axis from (0, 0, 0) to (0, 1, 0) and a ray from (-3, 0.5, 0) along +x: qa = 1, qb = -3, qc =
    // 8.75, h = 0.25, so tc = 3 - 0.5 = 2.5.
    const Vec3 dp = d - axis * Dot(d, axis);   // parts perpendicular to the axis
    const Vec3 op = oa - axis * Dot(oa, axis);
    const float qa = Dot(dp, dp), qb = Dot(op, dp), qc = Dot(op, op) - r * r;
    // A ray along the axis cannot enter through the side; the end spheres have covered it.
    if (qa > 1e-12f) {
      const float h = qb * qb - qa * qc;
      if (h >= 0) {
        const float tc = (-qb - std::sqrt(h)) / qa;
        // The quadratic describes an endless cylinder, so a hit counts when its position along the
        // axis lies between 0 and the segment length. The upper end is compared in squares to save
        // a root.
        const float along = Dot(oa + d * tc, axis);
        if (tc >= 0 && tc <= maxT && along >= 0 && along * along <= len2) best = std::min(best, tc);
      }
    }
  }
  // best is still infinite when nothing was hit, so this one test covers both no hit and too far.
  if (!(best <= maxT)) return false;
  t = best;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The world

struct PhysicsWorld::Impl final : TransformWatcher {
  // The order of these members matters: the later ones keep pointers to the earlier ones. They are
  // built top to bottom and destroyed in reverse, so the collision world goes before what it
  // refers to.
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btNullPairCache pairCache;  // only queries run here: no pair bookkeeping on moves
  btDbvtBroadphase broadphase{&pairCache};
  btCollisionWorld world{&dispatcher, &broadphase, &config};

  uint32_t layerCollides[kLayerCount];
  std::unordered_set<uint64_t> ignoredPairs;
  // Each collider's partners in ignored pairs, so a collider that goes drops its own pairs
  // without a look at everyone's.
  std::unordered_map<uint32_t, std::vector<uint32_t>> ignoredPartners;
  // A query's own collider's partners, looked up once per query rather than once per candidate
  // (a collider with none, most of them, then costs nothing per candidate).
  const std::vector<uint32_t>* PartnersOf(const Collider* c) const {
    if (!c || c->id_ == 0) return nullptr;
    auto it = ignoredPartners.find(c->id_);
    return it == ignoredPartners.end() || it->second.empty() ? nullptr : &it->second;
  }
  static bool Ignored(const std::vector<uint32_t>* partners, const Collider& o) {
    if (!partners || o.id_ == 0) return false;
    return std::find(partners->begin(), partners->end(), o.id_) != partners->end();
  }
  std::vector<Collider*> colliders;
  // Beside each collider of the list: its transform (or a parent) moved since the collider was
  // last read. Set by the transforms' watch, a byte in one array, so a move does not reach
  // into the collider; the frame's sync reads again only these and edited shapes.
  std::vector<uint8_t> moved;
  void TransformMoved(uint32_t i) override { moved[i] = 1; }
  void TransformGone(uint32_t i) override { moved[i] = 1; }
  // Also beside the list: each collider's transform and body, so the sync can ask for the
  // memory of the colliders it will read a few places ahead (a crowd's objects do not fit in
  // the caches; read one after the other, each would wait for memory in turn).
  std::vector<Transform*> transforms;
  std::vector<ColliderBody*> bodies;
  std::vector<uint32_t> toSync;  // the sync's picks, in list order; room for the whole list
  std::vector<Collider*> dirty;
  int64_t syncedFrame = -1;
  uint32_t nextId = 1;
  uint64_t nextSerial = 1;
  std::vector<std::function<void()>> beforeTriggers;
  std::vector<RaycastHit> castHits;  // SphereCast's scratch
  // RaycastAll's walk stack: the library's own walk makes a fresh one for every ray.
  btAlignedObjectArray<const btDbvtNode*> rayStack;

  struct Contact {
    uint64_t key;
    Collider* trigger;
    Collider* other;
  };
  std::vector<Contact> touching;
  // Keys of the pairs that touched in the last trigger test, in ascending order. FrameStep looks
  // them up with a binary search, so whatever changes this list must keep it sorted.
  std::vector<uint64_t> previous;
  std::vector<Contact> entered;

  Impl() {
    for (auto& m : layerCollides) m = kAllLayers;
    // No pair search on every move: nothing here reads broadphase pairs.
    broadphase.m_deferedcollide = true;
  }
};

PhysicsWorld::PhysicsWorld(World& world) : world_(world), impl_(std::make_unique<Impl>()) {
  world.AddFrameHook(FramePhase::AfterUpdate, [this] { FrameStep(); });
}

PhysicsWorld::~PhysicsWorld() {
  // Colliders normally leave when their scenes go; any left are taken out so the
  // back end never points at freed bodies.
  for (Collider* c : impl_->colliders) {
    impl_->world.removeCollisionObject(c->body_.get());
    c->body_->inWorld = false;
    c->physics_ = nullptr;
    Transform::Unwatch(c->watch_);
  }
}

// Colliders call this from OnEnable, so the first one enabled in a world brings the service into
// being and the rest find it there.
PhysicsWorld& InstallPhysics(World& world) {
  if (PhysicsWorld* p = world.Service<PhysicsWorld>()) return *p;
  return world.SetService(std::make_unique<PhysicsWorld>(world));
}

size_t PhysicsWorld::ColliderCount() const { return impl_->colliders.size(); }

// The steps run in the order they were added, ahead of the sync and the trigger test in FrameStep.
void PhysicsWorld::AddBeforeTriggers(std::function<void()> step) { impl_->beforeTriggers.push_back(std::move(step)); }

// --- layers and pairs -------------------------------------------------------------------

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) {
    world_.GetLog().Error(fmt::format("IgnoreLayerCollision: layer {} or {} is outside 0..31", a, b));
    return;
  }
  if (ignore) {
    // Both directions are changed together to keep the table symmetric; the trigger test looks up
    // just the trigger's row.
    impl_->layerCollides[a] &= ~(1u << b);
    impl_->layerCollides[b] &= ~(1u << a);
  } else {
    impl_->layerCollides[a] |= 1u << b;
    impl_->layerCollides[b] |= 1u << a;
  }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
  if (a < 0 || a >= kLayerCount || b < 0 || b >= kLayerCount) return false;
  return ((impl_->layerCollides[a] >> b) & 1u) == 0;
}

uint32_t PhysicsWorld::CollisionMaskOf(int layer) const {
  return (layer >= 0 && layer < kLayerCount) ? impl_->layerCollides[layer] : 0;
}

// The id is handed out on first need and then stays with the collider, through disabling and
// enabling. A pair can therefore be ignored before either collider has ever been in the world.
static uint32_t IdOf(const Collider& c, uint32_t& nextId, uint32_t& slot) {
  if (slot == 0) slot = nextId++;
  (void)c;
  return slot;
}

void PhysicsWorld::IgnoreCollision(const Collider& a, const Collider& b, bool ignore) {
  auto& ca = const_cast<Collider&>(a);
  auto& cb = const_cast<Collider&>(b);
  const uint32_t ia = IdOf(a, impl_->nextId, ca.id_), ib = IdOf(b, impl_->nextId, cb.id_);
  const uint64_t key = PairKey(ia, ib);
  auto& partners = impl_->ignoredPartners;
  if (ignore) {
    if (!impl_->ignoredPairs.insert(key).second) return;
    partners[ia].push_back(ib);
    if (ib != ia) partners[ib].push_back(ia);
  } else if (impl_->ignoredPairs.erase(key)) {
    auto drop = [&](uint32_t from, uint32_t id) {
      auto& list = partners[from];
      list.erase(std::find(list.begin(), list.end(), id));
    };
    drop(ia, ib);
    if (ib != ia) drop(ib, ia);
  }
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
  // A collider without an id cannot be part of a stored pair, and asking must not hand one out.
  if (a.id_ == 0 || b.id_ == 0) return false;
  return impl_->ignoredPairs.count(PairKey(a.id_, b.id_)) != 0;
}

// --- membership -------------------------------------------------------------------------

Collider::Collider() = default;

Collider::~Collider() {
  // Must happen here in the destructor body, while the body and its place in the list still exist;
  // the members are freed right after.
  if (physics_ && body_ && body_->inWorld) physics_->Remove(*this);
}

void Collider::OnEnable() { InstallPhysics(GetWorld()).Add(*this); }
// Disabling keeps the body, the id and the ignored pairs for the next enable. Destroying also
// drops the ignored pairs.
void Collider::OnDisable() {
  if (physics_) physics_->Remove(*this);
}
void Collider::OnDestroy() {
  if (physics_) {
    physics_->Remove(*this);
    physics_->Forget(*this);
  }
}

void Collider::MarkMoved() {
  if (!body_) return;
  if (!body_->dirty && body_->inWorld && physics_) {
    body_->dirtyIndex = int(physics_->impl_->dirty.size());
    physics_->impl_->dirty.push_back(this);
  }
  body_->dirty = true;
}

bool Collider::InWorld() const { return body_ && body_->inWorld; }

// The bounds are those of the last sync: this call does not read the transform. A collider that
// has not been enabled yet gives default bounds.
Bounds Collider::WorldBounds() const { return body_ ? body_->bounds : Bounds{}; }

// Reads the collider's pose and fields; rebuilds or moves the back-end object when they
// changed. Returns true when something moved.
static bool SyncBody(Collider& c, Transform& t, ColliderBody& b, Log& log, bool force) {
  // Reading the pose clears the transform's moved mark, so its next move tells again: the
  // caller clears the collider's mark with it.
  b.seenVersion = t.WorldVersion();
  const Vec3 pos = t.Position();
  const Quat rot = t.Rotation();
  const Vec3 scale = t.LossyScale();
  const detail::ShapeFields fields = ColliderBody::FieldsOf(c, b.kind);
  // The collider's copy is what the last sync of this body read (every sync writes it).
  detail::ShapeFields& seen = detail::ColliderAccess::Fields(c);
  const bool fieldsChanged = !(fields == seen);
  const bool shapeChanged = !b.everSynced || fieldsChanged || !(scale == b.lastScale) ||
                            (force && b.kind == ShapeKind::Mesh);
  if (fieldsChanged) seen = fields;  // a write only when it differs: a standing crowd's stay clean
  if (!shapeChanged && !force && pos == b.lastPos && rot == b.lastRot) return false;
  if (shapeChanged) b.hasShape = b.BuildShape(c, fields, scale, log);
  b.lastPos = pos;
  b.lastRot = rot;
  b.lastScale = scale;
  b.everSynced = true;
  b.PlaceShape(fields.center, pos, rot, scale);
  return true;
}

void PhysicsWorld::Add(Collider& c) {
  if (c.body_ && c.body_->inWorld) return;
  c.physics_ = this;
  IdOf(c, impl_->nextId, c.id_);
  if (!c.body_) {
    c.body_ = std::make_unique<ColliderBody>();
    c.body_->setUserPointer(&c);
    c.body_->setActivationState(DISABLE_DEACTIVATION);
    c.body_->kind = c.Kind();
    c.body_->serial = impl_->nextSerial++;
  }
  ColliderBody& b = *c.body_;
  b.dirty = false;
  SyncBody(c, c.GetTransform(), b, world_.GetLog(), true);
  if (!b.hasShape) return;
  b.PoseForLibrary();  // the library boxes a new proxy from its transform
  impl_->world.addCollisionObject(&b);
  b.treeValid = false;  // the new proxy holds exact bounds
  b.inWorld = true;
  b.index = int(impl_->colliders.size());
  impl_->colliders.push_back(&c);
  impl_->moved.push_back(0);
  impl_->transforms.push_back(&c.GetTransform());
  impl_->bodies.push_back(&b);
  if (impl_->toSync.capacity() < impl_->colliders.capacity()) impl_->toSync.reserve(impl_->colliders.capacity());
  c.watch_.watcher = impl_.get();
  c.watch_.id = uint32_t(b.index);
  c.GetTransform().AddWatch(c.watch_);
  // Fields and pose are often set right after AddComponent (which enables at once): read
  // them again at the next query, static or not.
  c.MarkMoved();
}

void PhysicsWorld::Remove(Collider& c) {
  if (!c.body_ || !c.body_->inWorld) return;
  ColliderBody& b = *c.body_;
  impl_->world.removeCollisionObject(&b);
  b.inWorld = false;
  Transform::Unwatch(c.watch_);
  auto& list = impl_->colliders;
  list[b.index] = list.back();
  list[b.index]->body_->index = b.index;
  Transform::Rewatch(list[b.index]->watch_, uint32_t(b.index));
  impl_->moved[b.index] = impl_->moved.back();
  impl_->transforms[b.index] = impl_->transforms.back();
  impl_->bodies[b.index] = impl_->bodies.back();
  list.pop_back();
  impl_->moved.pop_back();
  impl_->transforms.pop_back();
  impl_->bodies.pop_back();
  b.index = -1;
  if (b.dirty) {
    // Its place in the dirty list is emptied, not closed up: a thousand leaving at once
    // must not each shift the list.
    if (b.dirtyIndex >= 0) impl_->dirty[size_t(b.dirtyIndex)] = nullptr;
    b.dirtyIndex = -1;
    b.dirty = false;
  }
  // Leaving a trigger ends the touch, so a later return reports again.
  auto& prev = impl_->previous;
  const uint32_t id = c.id_;
  prev.erase(std::remove_if(prev.begin(), prev.end(),
                            [id](uint64_t k) { return uint32_t(k >> 32) == id || uint32_t(k) == id; }),
             prev.end());
}

void PhysicsWorld::Forget(Collider& c) {
  if (c.id_ == 0) return;
  const uint32_t id = c.id_;
  auto& partners = impl_->ignoredPartners;
  auto mine = partners.find(id);
  if (mine == partners.end()) return;
  for (uint32_t other : mine->second) {
    impl_->ignoredPairs.erase(PairKey(id, other));
    if (other == id) continue;
    auto theirs = partners.find(other);
    if (theirs == partners.end()) continue;
    auto& list = theirs->second;
    list.erase(std::find(list.begin(), list.end(), id));
    if (list.empty()) partners.erase(theirs);
  }
  partners.erase(mine);
}

namespace {

constexpr float kTreeSlack = 0.3f;  // about five frames of a running NPC

// How far ahead the sync asks for memory: far enough for it to arrive, near enough for it to
// stay in the cache until it is used.
constexpr size_t kPickAhead = 16;
constexpr size_t kReadAhead = 4;

void PrefetchLines(const void* p, size_t size) {
  const char* c = static_cast<const char*>(p);
  for (size_t o = 0; o < size; o += 64) __builtin_prefetch(c + o);
  __builtin_prefetch(c + size - 1);
}

// What the pick reads of a collider: its flags, its shape fields and the copy beside them.
void PrefetchCollider(const Collider* c) { PrefetchLines(c, sizeof(CapsuleCollider)); }

// What a sync reads and writes of a body: our own fields only (the library's transform waits
// for a query, and a move within the tree's slack does not read the broadphase handle).
void PrefetchBody(const ColliderBody* b) {
  PrefetchLines(&b->shape, size_t(reinterpret_cast<const char*>(&b->placed) - reinterpret_cast<const char*>(&b->shape)) + 8);
}

bool Contains(const Bounds& outer, const Bounds& inner) {
  return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
         outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

}  // namespace

// Hands the collider's new bounds to the broadphase. Static colliders get exact bounds;
// moving ones keep slack and only go back into the tree once they leave it. Queries test
// the exact shapes after the broadphase, so the slack changes no result.
static void UpdateTree(PhysicsWorld::Impl& m, Collider& c, ColliderBody& b) {
  // Most moves stay inside the slack: decided before the handle (a cache line of its own) is read.
  if (!c.isStatic && b.treeValid && Contains(b.treeBounds, b.bounds)) return;
  btBroadphaseProxy* proxy = b.getBroadphaseHandle();
  if (!proxy) return;
  if (c.isStatic) {
    b.treeValid = false;
    m.broadphase.setAabb(proxy, ToBt(b.bounds.min), ToBt(b.bounds.max), &m.dispatcher);
    return;
  }
  const Vec3 slack{kTreeSlack, kTreeSlack, kTreeSlack};
  b.treeBounds = {b.bounds.min - slack, b.bounds.max + slack};
  b.treeValid = true;
  m.broadphase.setAabb(proxy, ToBt(b.treeBounds.min), ToBt(b.treeBounds.max), &m.dispatcher);
}

void PhysicsWorld::SyncTransforms() {
  Log& log = world_.GetLog();
  const int64_t frame = world_.GetTime().frameCount;
  if (impl_->syncedFrame != frame) {
    impl_->syncedFrame = frame;
    // Only what moved is read: a transform tells its colliders when it moves, and the shape
    // fields are a few numbers of the collider's own to compare. The list's order is kept, so
    // the broadphase tree grows as it always did.
    // Two passes in list order: pick the colliders to read, then read them. Picking changes
    // nothing a read looks at, so this is the one-pass walk's work in the one-pass order; each
    // pass asks for the memory it will need a few colliders ahead.
    auto& list = impl_->colliders;
    const size_t n = list.size();
    uint8_t* moved = impl_->moved.data();
    auto& picks = impl_->toSync;
    picks.clear();
    for (size_t i = 0; i < n; ++i) {
      // A moved collider is only looked at for its static flag here; the rest for their fields.
      if (i + kPickAhead < n) {
        const Collider* ahead = list[i + kPickAhead];
        if (moved[i + kPickAhead]) __builtin_prefetch(&ahead->isStatic);
        else PrefetchCollider(ahead);
      }
      Collider* c = list[i];
      if (c->isStatic) continue;
      if (!moved[i] && ColliderBody::FieldsOf(*c) == c->fields_) continue;
      moved[i] = 0;
      picks.push_back(uint32_t(i));
    }
    Transform* const* transforms = impl_->transforms.data();
    ColliderBody* const* bodies = impl_->bodies.data();
    const size_t count = picks.size();
    for (size_t k = 0; k < count; ++k) {
      if (k + 2 * kReadAhead < count) {
        const uint32_t j = picks[k + 2 * kReadAhead];
        PrefetchLines(transforms[j], 128);  // its pose and local values
        PrefetchBody(bodies[j]);
        PrefetchCollider(list[j]);
      }
      if (k + kReadAhead < count)  // its transform has been asked for already: now its parent's
        if (const GameObject* parent = transforms[picks[k + kReadAhead]]->Parent())
          __builtin_prefetch(&parent->transform);
      const uint32_t i = picks[k];
      Collider* c = list[i];
      ColliderBody& b = *bodies[i];
      if (SyncBody(*c, *transforms[i], b, log, false)) UpdateTree(*impl_, *c, b);
    }
  }
  if (!impl_->dirty.empty()) {
    for (Collider* c : impl_->dirty) {
      if (!c) continue;
      ColliderBody& b = *c->body_;
      b.dirtyIndex = -1;
      b.dirty = false;
      SyncBody(*c, c->GetTransform(), b, log, true);
      if (b.index >= 0) impl_->moved[size_t(b.index)] = 0;
      if (b.inWorld) UpdateTree(*impl_, *c, b);
    }
    impl_->dirty.clear();
  }
}

// --- rays -------------------------------------------------------------------------------

namespace {

struct RayCollector : btBroadphaseRayCallback {
  Vec3 origin, dir;
  float maxDist;
  uint32_t mask;
  QueryTriggers triggers;
  std::vector<RaycastHit>* all = nullptr;  // null: keep the closest only
  // RaycastFirst: keep the nearest hit this accepts; the shapes are tested to the full length
  // (as for the whole list), so every hit has the list's very numbers.
  const HitFilter* stops = nullptr;
  RaycastHit best;
  bool found = false;
  bool tie = false;        // RaycastFirst: another accepted hit at exactly best's distance
  bool unordered = false;  // a hit at a distance that is not a number: the list's sort decides

  RayCollector(Vec3 o, Vec3 d, float dist, uint32_t m, QueryTriggers t)
      : origin(o), dir(d), maxDist(dist), mask(m), triggers(t) {
    for (int i = 0; i < 3; ++i) {
      const float di = i == 0 ? d.x : (i == 1 ? d.y : d.z);
      // A zero component gets a huge finite inverse in place of a division by zero. The inverses,
      // the signs and m_lambda_max are what Bullet's own ray walk reads, so they must be filled
      // before RaycastAll passes this object on; ClosestRayWalk takes its inverses from here too.
      m_rayDirectionInverse[i] = di == 0.0f ? btScalar(BT_LARGE_FLOAT) : 1.0f / di;
      m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
    }
    m_lambda_max = dist;
  }

  bool process(const btBroadphaseProxy* proxy) override {
    // Most leaves a ray reaches it misses: the primitives are tested from the body alone, and
    // the collider and its object (trigger flag, layer) are read only for a hit. A mesh's
    // test costs more than that reading, so a mesh is filtered first.
    const auto& b = static_cast<const ColliderBody&>(*static_cast<const btCollisionObject*>(proxy->m_clientObject));
    const float limit = all || stops ? maxDist : (found ? best.distance : maxDist);
    float t = 0;
    Vec3 normal;
    bool hit = false;
    Collider* c = nullptr;
    switch (b.kind) {
      case ShapeKind::Sphere:
        if ((hit = RaySphere(origin, dir, b.pos, b.radius, limit, t))) normal = (origin + dir * t - b.pos).Normalized();
        break;
      case ShapeKind::Box: hit = RayBox(origin, dir, b, limit, t, normal); break;
      case ShapeKind::Capsule:
        if ((hit = RayCapsule(origin, dir, b.p0, b.p1, b.radius, limit, t))) {
          const Vec3 p = origin + dir * t;
          normal = (p - ClosestOnSegment(p, b.p0, b.p1)).Normalized();
        }
        break;
      case ShapeKind::Mesh: {
        c = ColliderOf(proxy);
        if (!Accept(*c, mask, triggers)) return true;
        const btVector3 from = ToBt(origin), to = ToBt(origin + dir * limit);
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        btTransform tf, tt;
        tf.setIdentity();
        tt.setIdentity();
        tf.setOrigin(from);
        tt.setOrigin(to);
        btCollisionWorld::rayTestSingle(tf, tt, const_cast<ColliderBody*>(&b), b.getCollisionShape(),
                                        b.getWorldTransform(), cb);
        if ((hit = cb.hasHit())) {
          t = cb.m_closestHitFraction * limit;
          normal = FromBt(cb.m_hitNormalWorld).Normalized();
          if (Dot(normal, dir) > 0) normal = -normal;  // triangles are two-sided
        }
        break;
      }
    }
    if (!hit) return true;
    if (!c) {
      c = ColliderOf(proxy);
      if (!Accept(*c, mask, triggers)) return true;
    }
    if (!hit) return true;
    if (stops) {
      if (std::isnan(t)) unordered = true;
      if (found && t > best.distance) return true;  // behind the nearest stop: never looked at
    }
    RaycastHit h{c, &c->GetGameObject(), origin + dir * t, normal, t};
    if (all) {
      all->push_back(h);
    } else if (stops) {
      if (!(*stops)(h)) return true;
      if (found && t == best.distance) {
        tie = true;
      } else {
        best = h;
        found = true;
        tie = false;
      }
    } else {
      best = h;
      found = true;
    }
    return true;
  }
};

// Closest-hit walk of the broadphase trees: nearer child first, and no node whose box
// starts beyond the best hit so far. The library's walk visits every box the whole ray
// crosses, which among a crowd of NPC capsules is most of the tree.
class ClosestRayWalk {
 public:
  // `slack`: nodes this far beyond the limit are still entered, so a box test's rounding never
  // leaves out a hit at the limit itself (RaycastFirst must see every tie).
  explicit ClosestRayWalk(RayCollector& cb, float slack = 0) : cb_(cb), slack_(slack) {
    const Vec3 o = cb.origin;
    origin_[0] = o.x;
    origin_[1] = o.y;
    origin_[2] = o.z;
    for (int i = 0; i < 3; ++i) inv_[i] = float(cb.m_rayDirectionInverse[i]);
  }

  // Walks depth first with its own stack of nodes and their entry distances. The best hit lives in
  // the collector, so a walk of a second tree starts with the limit that the first one reached.
  void Walk(const btDbvtNode* root) {
    if (!root) return;
    Entry stack[kStack];
    int top = 0;
    float t;
    if (!Enter(root, t)) return;
    stack[top++] = {root, t};
    while (top > 0) {
      const Entry e = stack[--top];
      // The limit may have dropped since the node was pushed: one entered at 12 is skipped once a
      // hit at 8 is known.
      if (e.t > Limit()) continue;
      if (e.node->isleaf()) {
        cb_.process(static_cast<const btBroadphaseProxy*>(e.node->data));
        continue;
      }
      const btDbvtNode* a = e.node->childs[0];
      const btDbvtNode* b = e.node->childs[1];
      float ta, tb;
      const bool hitA = Enter(a, ta), hitB = Enter(b, tb);
      // The recursive call brings a fresh stack, so a very deep tree costs more memory but loses
      // no node.
      if (top + 2 > kStack) {  // deeper than any sane tree: finish this branch the plain way
        if (hitA) Walk(a);
        if (hitB) Walk(b);
        continue;
      }
      if (hitA && hitB) {
        if (ta > tb) {
          std::swap(a, b);
          std::swap(ta, tb);
        }
        stack[top++] = {b, tb};  // farther first, so the nearer one comes off first
        stack[top++] = {a, ta};
      } else if (hitA) {
        stack[top++] = {a, ta};
      } else if (hitB) {
        stack[top++] = {b, tb};
      }
    }
  }

 private:
  // Taking one node off and putting up to two on adds at most one entry per level, so this allows
  // for a depth of well over a hundred.
  static constexpr int kStack = 128;
  struct Entry {
    const btDbvtNode* node;
    float t;
  };

  float Limit() const { return (cb_.found ? cb_.best.distance : cb_.maxDist) + slack_; }

  // Distance along the ray at which it enters the node's box (0 from inside); false when
  // it misses the box within the current limit.
  bool Enter(const btDbvtNode* n, float& t) const {
    const btVector3& mn = n->volume.Mins();
    const btVector3& mx = n->volume.Maxs();
    // Starting at 0 makes a box around the origin count as entered at once, and cuts off what lies
    // behind.
    float lo = 0, hi = Limit();
    for (int i = 0; i < 3; ++i) {
      // The huge inverse also settles rays parallel to a side. For a box from 1 to 3, an origin at
      // 2 gives about -1e18 and 1e18, which limits nothing; an origin at 0 gives 1e18 and 3e18,
      // far beyond the limit, so the box is missed.
      float t0 = (float(mn[i]) - origin_[i]) * inv_[i];
      float t1 = (float(mx[i]) - origin_[i]) * inv_[i];
      if (t0 > t1) std::swap(t0, t1);
      lo = std::max(lo, t0);
      hi = std::min(hi, t1);
    }
    t = lo;
    return lo <= hi;
  }

  RayCollector& cb_;
  float slack_;
  float origin_[3], inv_[3];
};

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A start or direction that is not a number (a position gone to infinity) would pass every
// box test and report hits at no distance: such a query finds nothing.
bool PrepareRay(Vec3 origin, Vec3& dir, float& maxDistance) {
  if (!Finite(origin) || !Finite(dir)) return false;
  dir = dir.Normalized();
  if (dir == Vec3::Zero() || !Finite(dir) || !(maxDistance > 0)) return false;
  maxDistance = std::min(maxDistance, kMaxQueryDistance);
  return true;
}

}  // namespace

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask, RaycastHit* hit,
                           QueryTriggers triggers) {
  if (!PrepareRay(origin, direction, maxDistance)) return false;
  SyncTransforms();
  RayCollector cb(origin, direction, maxDistance, layerMask, triggers);
  ClosestRayWalk walk(cb);
  walk.Walk(impl_->broadphase.m_sets[0].m_root);
  walk.Walk(impl_->broadphase.m_sets[1].m_root);
  if (cb.found && hit) *hit = cb.best;
  return cb.found;
}

int PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask,
                             std::vector<RaycastHit>& out, QueryTriggers triggers) {
  out.clear();
  if (!PrepareRay(origin, direction, maxDistance)) return 0;
  SyncTransforms();
  RayCollector cb(origin, direction, maxDistance, layerMask, triggers);
  cb.all = &out;
  // The library's broadphase walk, leaf for leaf in its order, on a stack kept here.
  struct Leaves : btDbvt::ICollide {
    RayCollector& cb;
    explicit Leaves(RayCollector& c) : cb(c) {}
    void Process(const btDbvtNode* leaf) override { cb.process(static_cast<const btBroadphaseProxy*>(leaf->data)); }
  } leaves(cb);
  const btVector3 from = ToBt(origin), to = ToBt(origin + direction * maxDistance), none(0, 0, 0);
  for (btDbvt& set : impl_->broadphase.m_sets)
    set.rayTestInternal(set.m_root, from, to, cb.m_rayDirectionInverse, cb.m_signs, cb.m_lambda_max, none, none,
                        impl_->rayStack, leaves);
  std::sort(out.begin(), out.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
  return int(out.size());
}

bool PhysicsWorld::RaycastFirst(Vec3 origin, Vec3 direction, float maxDistance, uint32_t layerMask, HitFilter stops,
                                RaycastHit* hit, std::vector<RaycastHit>& scratch, QueryTriggers triggers) {
  scratch.clear();
  Vec3 dir = direction;
  float dist = maxDistance;
  if (!PrepareRay(origin, dir, dist)) return false;
  SyncTransforms();
  RayCollector cb(origin, dir, dist, layerMask, triggers);
  cb.stops = &stops;
  ClosestRayWalk walk(cb, 1e-3f + dist * 1e-5f);
  walk.Walk(impl_->broadphase.m_sets[0].m_root);
  walk.Walk(impl_->broadphase.m_sets[1].m_root);
  if (!cb.tie && !cb.unordered) {
    if (cb.found && hit) *hit = cb.best;
    return cb.found;
  }
  // Equally near: whichever the list puts first.
  RaycastAll(origin, direction, maxDistance, layerMask, scratch, triggers);
  for (const RaycastHit& h : scratch)
    if (stops(h)) {
      if (hit) *hit = h;
      return true;
    }
  return false;
}

bool PhysicsWorld::Linecast(Vec3 from, Vec3 to, uint32_t layerMask, RaycastHit* hit, QueryTriggers triggers) {
  const float len = Distance(from, to);
  // Two equal points have no direction to cast along.
  if (len <= 0) return false;
  return Raycast(from, to - from, len, layerMask, hit, triggers);
}

// --- sweeps and contacts ------------------------------------------------------------------

namespace {

// The broadphase boxes of moving colliders carry slack (see UpdateTree). Sweeps and contact
// tests check a candidate's exact bounds first, so the narrow phase sees no more colliders
// than exact boxes (with the library's own margin) would let through.
constexpr float kNearMargin = 0.05f;

const Bounds& ExactBounds(const btBroadphaseProxy* proxy) {
  return static_cast<const ColliderBody&>(*static_cast<const btCollisionObject*>(proxy->m_clientObject)).bounds;
}

// Every object in the collision world is a collider's body.
ColliderBody& BodyOf(const btBroadphaseProxy* proxy) { return *static_cast<ColliderBody*>(proxy->m_clientObject); }

bool Overlaps(const Bounds& a, const Bounds& b) {
  return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
         a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// Does the segment from + [0, 1] * delta touch the box?
bool SegmentTouches(Vec3 from, Vec3 delta, const Bounds& box) {
  // The bounds are shares of the whole movement, not distances. A start at x = 0, a movement of 10
  // and a box from 4 to 6 give 0.4 and 0.6; the segment touches while the largest entry is not
  // above the smallest exit on the three axes.
  float lo = 0, hi = 1;
  const float o[3] = {from.x, from.y, from.z}, d[3] = {delta.x, delta.y, delta.z};
  const float mn[3] = {box.min.x, box.min.y, box.min.z}, mx[3] = {box.max.x, box.max.y, box.max.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) < 1e-12f) {
      if (o[i] < mn[i] || o[i] > mx[i]) return false;
      continue;
    }
    const float inv = 1.0f / d[i];
    float t0 = (mn[i] - o[i]) * inv, t1 = (mx[i] - o[i]) * inv;
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    if (lo > hi) return false;
  }
  return true;
}

template <class Wants>
struct SweepCallback : btCollisionWorld::ConvexResultCallback {
  Wants& wants;
  Vec3 dir;
  float maxDist;
  std::vector<RaycastHit>* all = nullptr;
  RaycastHit best;
  bool found = false;
  // The swept shape: its centre's path and its box around the centre.
  Vec3 from, delta, lo, hi;

  SweepCallback(Wants& w, Vec3 d, float dist, const btConvexShape& shape, const btTransform& start)
      : wants(w), dir(d), maxDist(dist) {
    btVector3 mn, mx;
    shape.getAabb(start, mn, mx);
    from = FromBt(start.getOrigin());
    delta = d * dist;
    const Vec3 margin{kNearMargin, kNearMargin, kNearMargin};
    lo = FromBt(mn) - from - margin;
    hi = FromBt(mx) - from + margin;
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const Bounds& b = ExactBounds(proxy);
    if (!SegmentTouches(from, delta, {b.min - hi, b.max - lo})) return false;
    if (!wants(*ColliderOf(proxy))) return false;
    BodyOf(proxy).PoseForLibrary();  // the library reads it next
    return true;
  }

  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    Collider* c = ColliderOf(r.m_hitCollisionObject);
    Vec3 n = FromBt(normalInWorldSpace ? r.m_hitNormalLocal
                                       : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal);
    if (Dot(n, dir) > 0) n = -n;
    RaycastHit h{c, &c->GetGameObject(), FromBt(r.m_hitPointLocal), n.Normalized(), r.m_hitFraction * maxDist};
    if (all) {
      // One hit per collider (a mesh reports each triangle): keep the nearest.
      for (auto& e : *all)
        if (e.collider == c) {
          if (h.distance < e.distance) e = h;
          // Returning the unchanged fraction keeps the sweep from being cut short at this hit, so
          // colliders farther along are still reported.
          return m_closestHitFraction;
        }
      all->push_back(h);
      return m_closestHitFraction;
    }
    if (!found || h.distance < best.distance) {
      best = h;
      found = true;
    }
    // For the closest hit the fraction is lowered, which lets Bullet drop whatever lies beyond it.
    m_closestHitFraction = r.m_hitFraction;
    return r.m_hitFraction;
  }
};

template <class Wants, class OnContact>
struct ContactCallback : btCollisionWorld::ContactResultCallback {
  Wants& wants;
  OnContact& onContact;
  const btCollisionObject* query;

  Bounds near;  // the query's box, with margin

  ContactCallback(Wants& w, OnContact& o, const btCollisionObject* q) : wants(w), onContact(o) { SetQuery(q); }

  void SetQuery(const btCollisionObject* q) {
    query = q;
    // FrameStep builds the callback before it has a trigger, and sets the query for each one
    // later.
    if (!q) return;
    btVector3 mn, mx;
    q->getCollisionShape()->getAabb(q->getWorldTransform(), mn, mx);
    const Vec3 margin{kNearMargin, kNearMargin, kNearMargin};
    near = {FromBt(mn) - margin, FromBt(mx) + margin};
  }

  bool needsCollision(btBroadphaseProxy* proxy) const override {
    auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    if (o == query) return false;
    if (query && !Overlaps(ExactBounds(proxy), near)) return false;
    if (!wants(*ColliderOf(o))) return false;
    BodyOf(proxy).PoseForLibrary();  // the library reads it next
    return true;
  }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                           const btCollisionObjectWrapper* b, int, int) override {
    const bool queryIsA = a->getCollisionObject() == query;
    const btCollisionObject* other = queryIsA ? b->getCollisionObject() : a->getCollisionObject();
    if (other == query) return 0;
    onContact(*ColliderOf(other), cp, queryIsA);
    return 0;
  }
};

// Bullet's capsule lies along its local y axis around its centre, so up is turned onto the segment
// and the origin is put at its middle.
btTransform CapsuleTransform(Vec3 p0, Vec3 p1) {
  return btTransform(ToBt(Quat::FromToRotation(Vec3::Up(), p1 - p0)), ToBt((p0 + p1) * 0.5f));
}

}  // namespace

bool PhysicsWorld::SphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance, uint32_t layerMask,
                              RaycastHit* hit, QueryTriggers triggers) {
  // Into the world's own list, which keeps its capacity: no allocation once it has grown.
  std::vector<RaycastHit>& hits = impl_->castHits;
  const bool found = SphereCastAll(origin, radius, direction, maxDistance, layerMask, hits, triggers) > 0;
  if (found && hit) *hit = hits.front();
  // Emptied right away so that no collider pointers stay behind between queries; the capacity
  // remains.
  hits.clear();
  return found;
}

int PhysicsWorld::SphereCastAll(Vec3 origin, float radius, Vec3 direction, float maxDistance, uint32_t layerMask,
                                std::vector<RaycastHit>& out, QueryTriggers triggers) {
  out.clear();
  if (!PrepareRay(origin, direction, maxDistance) || !(radius > 0)) return 0;
  SyncTransforms();
  btSphereShape sphere(radius);
  // Shapes the sphere already overlaps at its start come first, at distance 0.
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(origin)));
  auto wants = [&](const Collider& c) { return Accept(c, layerMask, triggers); };
  auto onContact = [&](Collider& c, const btManifoldPoint&,
                                                                               bool) {
    for (auto& e : out)
      if (e.collider == &c) return;
    out.push_back({&c, &c.GetGameObject(), origin, -direction, 0.0f});
  };
  ContactCallback cc(wants, onContact, &probe);
  impl_->world.contactTest(&probe, cc);
  const size_t overlapping = out.size();

  auto wantsSweep = [&](const Collider& c) {
    if (!Accept(c, layerMask, triggers)) return false;
    for (size_t i = 0; i < overlapping; ++i)
      if (out[i].collider == &c) return false;
    return true;
  };
  const btTransform from(btQuaternion::getIdentity(), ToBt(origin));
  const btTransform to(btQuaternion::getIdentity(), ToBt(origin + direction * maxDistance));
  SweepCallback sc(wantsSweep, direction, maxDistance, sphere, from);
  sc.all = &out;
  impl_->world.convexSweepTest(&sphere, from, to, sc);
  // Nearest first, ties in the order found. An insertion sort: stable like stable_sort but
  // without its scratch buffer, so a caller's reused vector keeps the query allocation-free
  // (a sweep meets a handful of colliders).
  for (size_t i = 1; i < out.size(); ++i)
    for (size_t j = i; j > 0 && out[j].distance < out[j - 1].distance; --j) std::swap(out[j], out[j - 1]);
  return int(out.size());
}

int PhysicsWorld::OverlapSphere(Vec3 center, float radius, uint32_t layerMask, std::vector<Collider*>& out,
                                QueryTriggers triggers) {
  out.clear();
  if (!(radius > 0) || !Finite(center)) return 0;
  SyncTransforms();
  btSphereShape sphere(radius);
  btCollisionObject probe;
  probe.setCollisionShape(&sphere);
  probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
  auto wants = [&](const Collider& c) { return Accept(c, layerMask, triggers); };
  auto onContact = [&](Collider& c, const btManifoldPoint&,
                                                                               bool) {
    if (std::find(out.begin(), out.end(), &c) == out.end()) out.push_back(&c);
  };
  ContactCallback cc(wants, onContact, &probe);
  impl_->world.contactTest(&probe, cc);
  return int(out.size());
}

bool PhysicsWorld::CapsuleSweep(Vec3 p0, Vec3 p1, float radius, Vec3 direction, float maxDistance,
                                uint32_t layerMask, const Collider* self, RaycastHit* hit) {
  if (!PrepareRay(p0, direction, maxDistance) || !Finite(p1) || !(radius > 0)) return false;
  SyncTransforms();
  btCapsuleShape capsule(radius, Distance(p0, p1));
  // The pair check has to live in the sweep's own filter: the back end's per-object ignore
  // list is not consulted by sweeps.
  const std::vector<uint32_t>* partners = impl_->PartnersOf(self);
  auto wants = [&](const Collider& c) {
    if (&c == self || !Accept(c, layerMask, QueryTriggers::Ignore)) return false;
    return !Impl::Ignored(partners, c);
  };
  const btTransform start = CapsuleTransform(p0, p1);
  SweepCallback sc(wants, direction, maxDistance, capsule, start);
  const Vec3 delta = direction * maxDistance;
  impl_->world.convexSweepTest(&capsule, start, CapsuleTransform(p0 + delta, p1 + delta), sc);
  if (sc.found && hit) *hit = sc.best;
  return sc.found;
}

int PhysicsWorld::CapsulePenetrations(Vec3 p0, Vec3 p1, float radius, uint32_t layerMask, const Collider* self,
                                      std::vector<Penetration>& out) {
  out.clear();
  if (!(radius > 0) || !Finite(p0) || !Finite(p1)) return 0;
  SyncTransforms();
  btCapsuleShape capsule(radius, Distance(p0, p1));
  btCollisionObject probe;
  probe.setCollisionShape(&capsule);
  probe.setWorldTransform(CapsuleTransform(p0, p1));
  const std::vector<uint32_t>* partners = impl_->PartnersOf(self);
  auto wants = [&](const Collider& c) {
    if (&c == self || !Accept(c, layerMask, QueryTriggers::Ignore)) return false;
    return !Impl::Ignored(partners, c);
  };
  auto onContact = [&](Collider& c, const btManifoldPoint& cp,
                                                                               bool queryIsA) {
    const float depth = -cp.getDistance();
    if (depth <= 0) return;
    // The normal points from the second body to the first: away from the other collider
    // when the probe is the first.
    const Vec3 dir = FromBt(cp.m_normalWorldOnB) * (queryIsA ? 1.0f : -1.0f);
    for (auto& e : out)
      if (e.collider == &c) {
        if (depth > e.depth) e = {&c, dir, depth};
        return;
      }
    out.push_back({&c, dir, depth});
  };
  ContactCallback cc(wants, onContact, &probe);
  impl_->world.contactTest(&probe, cc);
  return int(out.size());
}

bool PhysicsWorld::ComputePenetration(const Collider& a, const Collider& b, Vec3& direction, float& distance) {
  if (!a.InWorld() || !b.InWorld() || &a == &b) return false;
  SyncTransforms();
  auto wants = [&](const Collider& c) { return &c == &b; };
  bool found = false;
  distance = 0;
  auto onContact = [&](Collider&, const btManifoldPoint& cp,
                                                                               bool queryIsA) {
    const float depth = -cp.getDistance();
    if (depth <= 0 || depth <= distance) return;
    distance = depth;
    direction = FromBt(cp.m_normalWorldOnB) * (queryIsA ? 1.0f : -1.0f);
    found = true;
  };
  a.body_->PoseForLibrary();
  b.body_->PoseForLibrary();
  ContactCallback cc(wants, onContact, a.body_.get());
  impl_->world.contactPairTest(a.body_.get(), b.body_.get(), cc);
  return found;
}

// --- triggers ---------------------------------------------------------------------------

void PhysicsWorld::FrameStep() {
  for (auto& step : impl_->beforeTriggers) step();
  SyncTransforms();

  Impl& m = *impl_;
  m.touching.clear();
  Collider* trigger = nullptr;
  ColliderBody* tb = nullptr;
  const std::vector<uint32_t>* partners = nullptr;
  bool memoValid = false;
  auto touch = [&](Collider& o) {
    const uint64_t key = PairKey(trigger->id_, o.id_);
    for (size_t i = m.touching.size(); i-- > 0 && m.touching[i].trigger == trigger;)
      if (m.touching[i].key == key) return;
    m.touching.push_back({key, trigger, &o});
  };
  // A pair tested last frame whose two bodies have not been placed since touches as it did
  // then (the test reads nothing but the two shapes where they are), so its narrow phase is
  // not run again: a trigger lying on the level's blocks costs a look-up a frame.
  auto wants = [&](const Collider& o) {
    if (&o == trigger) return false;
    if (trigger->isStatic && o.isStatic) return false;
    if (((m.layerCollides[LayerOf(*trigger)] >> LayerOf(o)) & 1u) == 0) return false;
    if (Impl::Ignored(partners, o)) return false;
    const ColliderBody& ob = *o.body_;
    if (memoValid) {
      const ColliderBody::PairMemo probe{&o, ob.serial, 0, false};
      auto it = std::lower_bound(tb->memo.begin(), tb->memo.end(), probe);
      if (it != tb->memo.end() && it->serial == ob.serial && it->other == &o && it->placed == ob.placed) {
        tb->memoNext.push_back(*it);
        if (it->touching) touch(const_cast<Collider&>(o));
        return false;
      }
    }
    tb->memoNext.push_back({&o, ob.serial, ob.placed, false});
    return true;
  };
  auto onContact = [&](Collider& o, const btManifoldPoint&,
                                                                               bool) {
    if (!tb->memoNext.empty() && tb->memoNext.back().other == &o) tb->memoNext.back().touching = true;
    touch(o);
  };
  ContactCallback cc(wants, onContact, nullptr);
  const size_t n = m.colliders.size();
  for (size_t i = 0; i < n; ++i) {
    if (i + kPickAhead < n) __builtin_prefetch(&m.colliders[i + kPickAhead]->isTrigger);
    Collider* c = m.colliders[i];
    if (!c->isTrigger) continue;
    trigger = c;
    tb = c->body_.get();
    partners = m.PartnersOf(c);
    memoValid = tb->memoPlaced == tb->placed;
    tb->memoNext.clear();
    tb->PoseForLibrary();
    cc.SetQuery(tb);
    m.world.contactTest(tb, cc);
    std::sort(tb->memoNext.begin(), tb->memoNext.end());
    std::swap(tb->memo, tb->memoNext);
    tb->memoPlaced = tb->placed;
  }
  std::sort(m.touching.begin(), m.touching.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  // Two triggers touching each other are found from both sides; report the pair once.
  m.touching.erase(std::unique(m.touching.begin(), m.touching.end(),
                               [](const auto& a, const auto& b) { return a.key == b.key; }),
                   m.touching.end());
  m.entered.clear();
  for (const auto& t : m.touching)
    if (!std::binary_search(m.previous.begin(), m.previous.end(), t.key)) m.entered.push_back(t);
  m.previous.clear();
  for (const auto& t : m.touching) m.previous.push_back(t.key);

  // Calls may disable colliders (they leave the world at once) but free nothing before the
  // end of the frame, so the pointers stay valid through this loop.
  auto deliver = [&](Collider& receiver, Collider& other) {
    GameObject& g = receiver.GetGameObject();
    for (size_t i = 0; i < g.Components().size(); ++i) {
      Component* comp = g.Components()[i].get();
      if (!comp->IsAlive() || !comp->IsActiveAndEnabled()) continue;
      world_.Guard(*comp, "OnTriggerEntry", [&] { comp->OnTriggerEntry(other); });
      if (!other.InWorld()) return;
    }
  };
  for (const auto& e : m.entered) {
    if (!e.trigger->InWorld() || !e.other->InWorld()) continue;
    deliver(*e.trigger, *e.other);
    if (!e.trigger->InWorld() || !e.other->InWorld()) continue;
    deliver(*e.other, *e.trigger);
  }
}

// --- geometry for the navigation bake -------------------------------------------------------

void AppendColliderTriangles(const Collider& c, std::vector<float>& vertices, std::vector<int>& indices) {
  const Transform& t = c.GetTransform();
  const Vec3 pos = t.Position();
  const Quat rot = t.Rotation();
  const Vec3 scale = t.LossyScale();
  const Vec3 s = Abs(scale);
  auto vertex = [&](Vec3 v) {
    vertices.push_back(v.x);
    vertices.push_back(v.y);
    vertices.push_back(v.z);
    return int(vertices.size() / 3 - 1);
  };
  auto box = [&](Vec3 centre, Vec3 half) {
    // Faces wound so that their normals point outwards (the bake reads upward faces as floor).
    const int base = int(vertices.size() / 3);
    // The bits of i choose the side on each axis: bit 0 is x, bit 1 is y, bit 2 is z. Corner 6 is
    // therefore at -x, +y, +z, and the face table below lists its corners by these numbers.
    for (int i = 0; i < 8; ++i)
      vertex(centre + rot * Vec3{(i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z});
    static const int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const Vec3 mid = centre;
    for (const auto& f : kFaces) {
      int q[4];
      Vec3 p[4];
      for (int k = 0; k < 4; ++k) {
        q[k] = base + f[k];
        p[k] = {vertices[q[k] * 3], vertices[q[k] * 3 + 1], vertices[q[k] * 3 + 2]};
      }
      const Vec3 faceMid = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
      // Compares the face's normal with the direction from the box centre to the face. For the top
      // face 2, 3, 7, 6 of a box with half extents 1, the cross product is (0, -4, 0), which
      // points inwards; its triangles are written as 2, 7, 3 and 2, 6, 7 instead.
      const bool flip = Dot(Cross(p[1] - p[0], p[2] - p[0]), faceMid - mid) < 0;
      const int tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
      for (int k = 0; k < 6; k += 3) {
        indices.push_back(tri[k]);
        indices.push_back(flip ? tri[k + 2] : tri[k + 1]);
        indices.push_back(flip ? tri[k + 1] : tri[k + 2]);
      }
    }
  };
  const Vec3 centre = pos + rot * Scale(scale, c.center);
  switch (c.Kind()) {
    case ShapeKind::Box: box(centre, Scale(Abs(static_cast<const BoxCollider&>(c).size), s) * 0.5f); break;
    case ShapeKind::Sphere: {
      const float r = std::fabs(static_cast<const SphereCollider&>(c).radius) * MaxOf(s);
      box(centre, {r, r, r});  // as its bounding box: good enough for an obstacle
      break;
    }
    case ShapeKind::Capsule: {
      auto& cap = static_cast<const CapsuleCollider&>(c);
      const int axis = Clamp(cap.direction, 0, 2);
      const float axisScale = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
      const float radiusScale = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
      const float r = std::fabs(cap.radius) * radiusScale;
      // Half the full length with the round ends, and at least the radius. Radius 0.5 and height 2
      // along y give a box with half extents (0.5, 1, 0.5).
      const float h = std::max(std::fabs(cap.height) * axisScale, 2 * r) * 0.5f;
      box(centre, axis == 0 ? Vec3{h, r, r} : (axis == 1 ? Vec3{r, h, r} : Vec3{r, r, h}));
      break;
    }
    case ShapeKind::Mesh: {
      auto& m = static_cast<const MeshCollider&>(c);
      // A broken mesh adds nothing. The checks run before the first vertex is appended, so the
      // arrays are not left with half a mesh.
      if (m.triangles.size() % 3 != 0) return;
      for (int i : m.triangles)
        if (i < 0 || size_t(i) >= m.vertices.size()) return;
      // Taken before the vertices go in, as the mesh counts its own from 0: with 8 vertices
      // already present, triangle 0, 1, 2 is written as 8, 9, 10.
      const int base = int(vertices.size() / 3);
      for (Vec3 v : m.vertices) vertex(centre + rot * Scale(scale, v));
      for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        indices.push_back(base + m.triangles[i]);
        indices.push_back(base + m.triangles[i + 1]);
        indices.push_back(base + m.triangles[i + 2]);
      }
      break;
    }
  }
}

}  // namespace ct
