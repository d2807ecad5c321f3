// Turns the scene objects into the solids, figures and effects the 3D pass draws.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/anim/Anim.h"
#include "engine/anim/BodyClips.h"
#include "engine/gfx/Gfx.h"
#include "engine/physics/Physics.h"
#include "kit/Kit.h"
#include "render/Effects.h"
#include "render/Materials.h"
#include "render/Render.h"

namespace ct::render {

namespace {

using kit::kTagPlayer;
constexpr const char* kTagBomb = "Bomb";
constexpr const char* kTagMainCamera = "MainCamera";
constexpr const char* kTagCivilian = "Flesh/Civilian";

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

// The destructor and moves are defaulted in this file, where Effects.h gives the full ShotEffects
// type that unique_ptr needs in order to delete it. A moved-from collector has a null shots_, so
// it must not run Collect again before something is moved back into it.
SceneCollector::SceneCollector() : shots_(std::make_unique<ShotEffects>()) {}
SceneCollector::~SceneCollector() = default;
SceneCollector::SceneCollector(SceneCollector&&) noexcept = default;
SceneCollector& SceneCollector::operator=(SceneCollector&&) noexcept = default;

// Clearing the vectors keeps their capacity, so a view reused frame after frame settles into few
// allocations. flashLight is left as it was, because it means something only while flashStrength
// is above zero.
void SceneView::Clear() {
  hasLevel = false;
  weaponInView = false;
  camera = CameraView{};
  solids.clear();
  translucent.clear();
  figures.clear();
  effects.clear();
  meshTriangles.clear();
  meshColors.clear();
  viewSolids.clear();
  viewEffects.clear();
  flashStrength = 0;
  culled = 0;
}

// Exact, case-sensitive match; the first button of that name wins and null means there is none.
// The pointer goes into the buttons container itself, so it must not be kept across a change to
// that container.
TouchButton* TouchControls::Find(std::string_view name) {
  for (TouchButton& b : buttons)
    if (name == b.name) return &b;
  return nullptr;
}

// The order of the tests settles names that hold several words: "RunShoot" gives Shoot and
// "IdleToWalk" gives Walk. On false the pose is left untouched, which lets addFigure keep a pose
// it chose earlier, such as Aim.
bool PoseOfName(std::string_view name, Pose* pose) {
  if (ContainsNoCase(name, "shoot") || ContainsNoCase(name, "attack") || ContainsNoCase(name, "fire")) *pose = Pose::Shoot;
  else if (ContainsNoCase(name, "run")) *pose = Pose::Run;
  else if (ContainsNoCase(name, "walk")) *pose = Pose::Walk;
  else if (ContainsNoCase(name, "idle")) *pose = Pose::Idle;
  else return false;
  return true;
}

namespace {

// A Look left white without a material asked for no colour of its own.
Color LookColor(const Look& look, Color fallback) {
  const Color& c = look.color;
  // One channel away from 1 is enough to count as a chosen colour. For plain white the material
  // decides, or the caller's fallback when no material is named, but the alpha still comes from
  // the Look, so a white Look at alpha 0.4 stays translucent in its material's colour.
  if (c.r != 1 || c.g != 1 || c.b != 1) return c;
  Color out = look.material.empty() ? fallback : MaterialColor(look.material);
  out.a = c.a;
  return out;
}

void AppendCapsule(std::vector<Solid>& list, Vec3 centre, Quat q, float r, float h, Color color) {
  h = std::max(h, 2 * r);
  const Vec3 up = q * Vec3::Up();
  const float mid = h - 2 * r;
  list.push_back({Shape::Cylinder, centre, q, {2 * r, mid, 2 * r}, color});
  list.push_back({Shape::Sphere, centre + up * (mid * 0.5f), q, Vec3::One() * (2 * r), color});
  list.push_back({Shape::Sphere, centre - up * (mid * 0.5f), q, Vec3::One() * (2 * r), color});
}

// Mirrored objects have negative scales; the absolute value keeps the drawn size positive.
Vec3 AbsScaled(Vec3 size, Vec3 scale) {
  return {std::fabs(size.x * scale.x), std::fabs(size.y * scale.y), std::fabs(size.z * scale.z)};
}

// Strict ancestors: hitboxes under a figure are drawn as the figure. Siblings come one after
// another, so the answer for the last parent asked about is kept.
struct UnderFigure {
  // The cached answer holds only while the hierarchy stands still, so Collect makes a fresh
  // instance for its one pass. An ancestor counts by its Figure shape alone, even when its Look is
  // disabled or not visible, so the children of a hidden figure stay hidden as well.
  const GameObject* parent = nullptr;
  bool under = false;
  bool operator()(const GameObject& g) {
    const GameObject* first = g.transform.Parent();
    if (!first) return false;
    if (first == parent) return under;
    parent = first;
    under = false;
    for (const GameObject* p = first; p && !under; p = p->transform.Parent())
      if (const Look* l = p->GetComponent<Look>(); l && l->shape == LookShape::Figure) under = true;
    return under;
  }
};

// Unlike UnderFigure, this counts the object itself as well as its ancestors, so the tagged root
// and everything below it belong to the player.
bool InsidePlayer(const GameObject& g) {
  for (const GameObject* p = &g; p; p = p->transform.Parent())
    if (p->tag == kTagPlayer) return true;
  return false;
}

}  // namespace

namespace {

// The mask must be a power of two less one. Object addresses share their low bits through
// alignment, so the address is mixed and multiplied first and the slot is taken from the higher
// bits; neighbouring objects then tend to land apart.
size_t SlotOf(const GameObject* g, size_t mask) {
  auto h = reinterpret_cast<uintptr_t>(g);
  h ^= h >> 17;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 20) & mask;
}

// What the camera sees, for culling: a sphere is out when it lies wholly beyond one of the
// four sides or behind the eye or past the far plane.
struct ViewVolume {
  // Until Set is called the volume lets everything through. Collect relies on that when culling is
  // off or when there are no eyes to cull for.
  bool active = false;
  Vec3 eye;
  Quat toLocal;
  float tanX = 1, tanY = 1, secX = 1, secY = 1, farPlane = 400;

  void Set(const CameraView& cam, float aspect) {
    active = true;
    eye = cam.position;
    toLocal = cam.rotation.Normalized().Inverse();
    tanY = std::tan(cam.fieldOfView * kDeg2Rad * 0.5f);
    tanX = tanY * aspect;
    secX = std::sqrt(1 + tanX * tanX);
    secY = std::sqrt(1 + tanY * tanY);
    farPlane = cam.farPlane;
  }
  // A side plane lies at x = z * tanX in camera space, and the distance to it is (|x| - z * tanX)
  // / secX. Multiplying the radius by secX saves the division. With a 90 degree vertical field,
  // tanY is 1 and secY about 1.414: a sphere of radius 1 at y 3, z 1 gives 2 and is out, while at
  // y 2 it gives 1 and is kept. The test can keep a sphere just outside a corner, but drops none
  // that reaches inside.
  bool Sees(Vec3 centre, float radius) const {
    if (!active) return true;
    const Vec3 p = toLocal * (centre - eye);
    if (p.z < -radius || p.z > farPlane + radius) return false;
    return std::fabs(p.x) - p.z * tanX <= radius * secX && std::fabs(p.y) - p.z * tanY <= radius * secY;
  }
};

}  // namespace

// Open addressing with linear probing. The table has at least two slots per track, so 10 tracks
// get 32 slots, and there is an empty slot (-1) to end each probe. The slots hold indices into
// tracks_, so the index is good only until tracks_ changes; Collect drops it at the start of a
// pass.
void SceneCollector::IndexTracks() {
  size_t size = 16;
  while (size < tracks_.size() * 2) size *= 2;
  slots_.assign(size, -1);
  for (size_t i = 0; i < tracks_.size(); ++i) {
    size_t k = SlotOf(tracks_[i].object, size - 1);
    while (slots_[k] >= 0) k = (k + 1) & (size - 1);
    slots_[k] = static_cast<int32_t>(i);
  }
  indexed_ = true;
}

// Figures come in the same order frame after frame, so last frame's record is nearly always
// the next one in line; the index is built only when one is not.
SceneCollector::Track& SceneCollector::TrackOf(const GameObject& g, Vec3 position, int64_t frame) {
  const Track* found = nullptr;
  if (cursor_ < tracks_.size() && tracks_[cursor_].object == &g) {
    found = &tracks_[cursor_++];
  } else if (!tracks_.empty()) {
    if (!indexed_) IndexTracks();
    const size_t mask = slots_.size() - 1;
    for (size_t k = SlotOf(&g, mask); slots_[k] >= 0; k = (k + 1) & mask)
      if (tracks_[static_cast<size_t>(slots_[k])].object == &g) {
        cursor_ = static_cast<size_t>(slots_[k]);
        found = &tracks_[cursor_++];
        break;
      }
  }
  next_.push_back(found ? *found : Track{&g, position, 0, 0, frame});
  return next_.back();
}

// An aspect of 0 turns culling off, so this form collects everything whatever the camera faces.
void SceneCollector::Collect(World& world, SceneView& out) { Collect(world, out, 0); }

void SceneCollector::Collect(World& world, SceneView& out, float aspect) {
  out.Clear();
  // Scene changes are noticed by comparing pointers. Bodies and tracers hold positions from the
  // old scene and would otherwise appear in the new one. The shot mark goes back below zero so
  // that a shot at time 0 still counts as new.
  if (world.ActiveScene() != scene_) {
    bodies_.clear();  // the fallen of another scene
    shots_->Clear();
    playerShotSeen_ = -16;
    scene_ = world.ActiveScene();
  }
  SetAtmosphere(world.ActiveScene() ? std::string_view(world.ActiveScene()->Name()) : std::string_view(), out);
  const Time& time = world.GetTime();
  const float dt = time.unscaledDeltaTime;
  Vec3 boundsMin{1e9f, 1e9f, 1e9f}, boundsMax{-1e9f, -1e9f, -1e9f};
  // The bounds also take in what is culled. They are used at the end, to place the view when the
  // scene has no eyes.
  auto grow = [&](Vec3 p, float r) {
    boundsMin = {std::min(boundsMin.x, p.x - r), std::min(boundsMin.y, p.y - r), std::min(boundsMin.z, p.z - r)};
    boundsMax = {std::max(boundsMax.x, p.x + r), std::max(boundsMax.y, p.y + r), std::max(boundsMax.z, p.z + r)};
  };
  next_.clear();
  cursor_ = 0;
  indexed_ = false;

  // The eyes, before anything is read, so that what they cannot see is not collected: the
  // main camera (its view component says whether the player sees themself), else the first
  // enabled audio listener, else the player's eyes, else (no eyes) a view over the level.
  const GameObject* mainCamera = world.FindWithTag(kTagMainCamera);
  const auto* playerView = mainCamera ? mainCamera->GetComponent<kit::PlayerView>() : nullptr;
  const bool thirdPerson = playerView && playerView->thirdPersonActive;
  const GameObject* player = world.FindWithTag(kTagPlayer);
  bool haveListener = false;
  if (mainCamera) {
    out.camera.position = mainCamera->transform.Position();
    out.camera.rotation = mainCamera->transform.Rotation();
  } else {
    for (Scene* scene : world.Loaded()) {
      // The break below leaves just the inner loop; this test makes the remaining scenes pass by,
      // so the first listener found is the one kept.
      if (!scene || haveListener) continue;
      for (const auto& owned : scene->Objects()) {
        const GameObject& g = *owned;
        if (g.IsDestroyPending() || !g.ActiveInHierarchy()) continue;
        if (auto* ears = g.GetComponent<AudioListener>(); ears && ears->IsEnabled()) {
          out.camera.position = g.transform.Position();
          out.camera.rotation = g.transform.Rotation();
          haveListener = true;
          break;
        }
      }
    }
    if (!haveListener && player) {
      out.camera.position = player->transform.Position() + Vec3(0, 1.6f, 0);
      out.camera.rotation = player->transform.Rotation();
    }
  }
  if (const auto* p = player ? player->GetComponent<kit::PlayerComponent>() : nullptr; p && p->zoomed)
    out.camera.fieldOfView = 40;  // down the sights
  ViewVolume volume;
  // The volume is set after the zoom has changed the field of view, so culling matches what is
  // drawn down the sights. With no camera, listener or player it stays inactive, because the
  // overview camera is placed from the collected bounds and needs the whole level.
  if (aspect > 0 && (mainCamera || haveListener || player)) volume.Set(out.camera, aspect);
  auto sees = [&](const Solid& s) {
    // The radius is that of a ball round a cube with the solid's longest edge: half the edge times
    // the square root of 3. A 2 x 2 x 2 box gives 1.7321, exactly its half diagonal; flatter
    // solids get a larger ball than they need, which errs toward keeping them.
    if (volume.Sees(s.position, 0.5f * std::max({std::fabs(s.scale.x), std::fabs(s.scale.y), std::fabs(s.scale.z)}) * 1.7321f))
      return true;
    ++out.culled;
    return false;
  };
  // Pushes a solid the view may hold.
  // The surface of the Look being read: its blocks are textured by it.
  Surface surfaceNow = Surface::Plain;
  auto keep = [&](std::vector<Solid>& list, const Solid& s) {
    // The list is recognised by its address, so callers must pass out.viewSolids itself and not a
    // copy for the weapon to skip culling.
    if (&list == &out.viewSolids || sees(s)) {  // the gun in hand is always in view
      list.push_back(s);
      list.back().surface = surfaceNow;
    }
  };

  // A collider in the shape it has.
  auto addCollider = [&](const Collider& c, const Transform& t, Color color, std::vector<Solid>& list) {
    const Quat rot = t.Rotation();
    const Vec3 scale = t.LossyScale();
    const Vec3 centre = t.TransformPoint(c.center);
    switch (c.Kind()) {
      case ShapeKind::Box: {
        Vec3 size = AbsScaled(static_cast<const BoxCollider&>(c).size, scale);
        keep(list, {Shape::Box, centre, rot, size, color});
        grow(centre, std::max({size.x, size.y, size.z}) * 0.5f);
        break;
      }
      case ShapeKind::Sphere: {
        // A sphere stays round under uneven scale by taking the largest axis: radius 0.5 under
        // scale (1, 2, 3) gives a diameter of 3.
        float d = 2 * static_cast<const SphereCollider&>(c).radius * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
        keep(list, {Shape::Sphere, centre, rot, Vec3::One() * d, color});
        grow(centre, d * 0.5f);
        break;
      }
      case ShapeKind::Capsule: {
        auto& cap = static_cast<const CapsuleCollider&>(c);
        // Axis and the two scales across it.
        Quat axis = Quat::Identity();
        float along = scale.y, across = MaxAbs(scale.x, scale.z);
        // direction 0 is the local x axis, 2 is z and anything else is y. AppendCapsule builds
        // along up, so the extra turn lays up along the wanted axis; whether it ends at the plus
        // or minus side makes no difference to a symmetric capsule. The height takes the scale
        // along that axis and the radius the larger of the other two.
        if (cap.direction == 0) {
          axis = Quat::AngleAxis(90, Vec3::Forward());
          along = scale.x;
          across = MaxAbs(scale.y, scale.z);
        } else if (cap.direction == 2) {
          axis = Quat::AngleAxis(90, Vec3::Right());
          along = scale.z;
          across = MaxAbs(scale.x, scale.y);
        }
        float h = cap.height * std::fabs(along);
        if (&list == &out.viewSolids || volume.Sees(centre, std::max(h * 0.5f, cap.radius * across)))
          AppendCapsule(list, centre, rot * axis, cap.radius * across, h, color);
        else
          ++out.culled;
        grow(centre, h * 0.5f);
        break;
      }
      case ShapeKind::Mesh: {
        auto& mesh = static_cast<const MeshCollider&>(c);
        const size_t n = mesh.vertices.size();
        // Each triangle adds three points to meshTriangles and one entry to meshColors, so
        // triangle i owns points 3i to 3i + 2. Both must be pushed together or skipped together,
        // as for a bad index. One or two indices left over at the end are ignored. Mesh triangles
        // are not culled.
        for (size_t i = 0; i + 2 < mesh.triangles.size(); i += 3) {
          int a = mesh.triangles[i], b = mesh.triangles[i + 1], d = mesh.triangles[i + 2];
          if (a < 0 || b < 0 || d < 0 || static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n ||
              static_cast<size_t>(d) >= n)
            continue;  // a broken index is skipped, not drawn from stray memory
          Vec3 pa = t.TransformPoint(mesh.vertices[a]);
          out.meshTriangles.push_back(pa);
          out.meshTriangles.push_back(t.TransformPoint(mesh.vertices[b]));
          out.meshTriangles.push_back(t.TransformPoint(mesh.vertices[d]));
          out.meshColors.push_back(color);
          grow(pa, 0);
        }
        break;
      }
    }
  };

  // A Look's own shape (not Figure or Flash); false when it has none to give.
  auto addLookShape = [&](const Look& look, const GameObject& g, Color color, std::vector<Solid>& list) {
    const Transform& t = g.transform;
    const Quat rot = t.Rotation();
    const Vec3 scale = t.LossyScale();
    const Vec3 centre = t.TransformPoint(look.center);
    // The meaning of size depends on the shape: full edges for Box and Ramp, the radius in x for
    // Sphere, and the radius in x with the full height in y for Capsule.
    switch (look.shape) {
      case LookShape::Box:
      case LookShape::Ramp: {
        Vec3 size = AbsScaled(look.size, scale);
        keep(list, {look.shape == LookShape::Box ? Shape::Box : Shape::Wedge, centre, rot, size, color});
        grow(centre, std::max({size.x, size.y, size.z}) * 0.5f);
        break;
      }
      case LookShape::Sphere: {
        float d = 2 * look.size.x * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
        keep(list, {Shape::Sphere, centre, rot, Vec3::One() * d, color});
        grow(centre, d * 0.5f);
        break;
      }
      case LookShape::Capsule: {
        const float r = look.size.x * MaxAbs(scale.x, scale.z), h = look.size.y * std::fabs(scale.y);
        if (&list == &out.viewSolids || volume.Sees(centre, std::max(h * 0.5f, r)))
          AppendCapsule(list, centre, rot, r, h, color);
        else
          ++out.culled;
        grow(centre, look.size.y * 0.5f);
        break;
      }
      case LookShape::FromCollider:
        // Every enabled collider on the object is drawn in the Look's colour, triggers included.
        // Objects without a Look differ: their triggers are left out in the main loop.
        for (const auto& comp : g.Components())
          if (auto* c = dynamic_cast<const Collider*>(comp.get()); c && c->IsEnabled() && !c->IsDestroyPending())
            addCollider(*c, t, color, list);
        break;
      case LookShape::Figure:
      case LookShape::Flash: break;
    }
  };

  auto addFigure = [&](const Look& look, const GameObject& g) {
    const Transform& t = g.transform;
    const Vec3 p = t.TransformPoint(look.center);
    Track& track = TrackOf(g, p, time.frameCount);
    // A new track carries the current frame number, so its first frame measures no speed, and a
    // second Collect in the same frame does not advance the phase twice. A zero dt is kept out of
    // the division.
    if (dt > 0 && track.seenFrame != time.frameCount) {
      Vec3 d = p - track.last;
      d.y = 0;
      // Eases toward the measured ground speed so one uneven frame does not flip the pose. With dt
      // 0.02 and 0.1 moved, the measure is 5 and a figure at rest goes to 0.8; from dt 0.125 up
      // the measure is taken whole.
      track.speed += (d.Length() / dt - track.speed) * std::min(1.0f, dt * 8);
      track.phase += dt;
    }
    // Position and frame are stored before the culling test, so a figure that walks out of view
    // and back has no jump in speed on its return.
    track.last = p;
    track.seenFrame = time.frameCount;
    grow(p, 1);

    Figure f;
    f.height = (look.size.y > 0 ? look.size.y : 1.8f) * std::fabs(t.LossyScale().y);
    // The position is at the feet, so the ball is centred half a height up. At height 1.8 its
    // radius is 1.35, which leaves 0.45 beyond head and feet for limbs and weapon.
    if (!volume.Sees(p + Vec3(0, f.height * 0.5f, 0), f.height * 0.75f)) {
      ++out.culled;
      return;
    }
    f.position = p;
    Vec3 fwd = t.Forward();
    // Yaw is 0 facing +z and 90 facing +x, hence x before z in atan2. Pitch and roll are dropped,
    // so figures stand upright.
    f.yaw = std::atan2(fwd.x, fwd.z) * kRad2Deg;
    f.body = LookColor(look, {0.42f, 0.40f, 0.26f, 1});
    f.object = &g;
    const auto* attack = g.GetComponent<kit::NpcAttack>();
    f.hasGun = attack != nullptr;
    f.phase = track.phase;
    if (g.tag == kTagCivilian) f.kind = FigureKind::Civilian;
    // The player's own figure (seen in third person) holds the weapon in hand.
    const kit::Weapon* held = nullptr;
    const kit::MovementController* moves = nullptr;
    bool throwing = false;
    if (InsidePlayer(g) && player)
      if (const auto* pc = player->GetComponent<kit::PlayerComponent>()) {
        f.kind = FigureKind::Player;
        moves = pc->movement.Get();
        if (const kit::WeaponInventory* inventory = pc->inventory.Get()) {
          held = inventory->CurrentWeapon();
          throwing = inventory->offhandThrowActive;
        }
        // For the player this replaces the NpcAttack answer above: a weapon with no clip does not
        // count as a gun and so gives no muzzle flash.
        f.hasGun = held && held->bulletsPerClip > 0;
        if (pc->zoomed) f.pose = Pose::Aim;
      }
    // A grenade throw plays through once from when it began.
    if (throwing && !track.throwing) track.throwStart = time.time;
    track.throwing = throwing;
    if (track.throwStart >= 0 && time.time - track.throwStart < kThrowLength)
      f.sinceThrow = static_cast<float>(time.time - track.throwStart);
    if (moves) f.crouched = moves->crouched || moves->prone;
    const auto* damage = g.GetComponent<kit::DamageComponent>();
    // The time of death is fixed on the first frame the figure is collected dead, and later frames
    // count from it. Being found alive again resets it to -1, the mark the rest of Collect reads
    // as not dead.
    if (damage && damage->dead) {
      if (track.deathTime < 0) track.deathTime = time.time;
      f.sinceDeath = static_cast<float>(time.time - track.deathTime);
    } else {
      track.deathTime = -1;
    }
    if (damage && time.time - damage->lastHitTime < 1) f.sinceHit = static_cast<float>(time.time - damage->lastHitTime);
    if (held) {
      // The reload start is latched in the same way, since the weapon is only asked whether it is
      // reloading. The floor of 0.1 keeps a zero reloadTime out of the division.
      if (held->reloading) {
        if (track.reloadStart < 0) track.reloadStart = time.time;
        f.reload = Clamp01(static_cast<float>((time.time - track.reloadStart) / std::max(0.1f, held->reloadTime)));
      } else {
        track.reloadStart = -1;
      }
      if (time.time - held->shootStartTime < 1) f.sinceShot = static_cast<float>(time.time - held->shootStartTime);
    }

    // The clip or state in play chooses the pose; without one, the speed does.
    bool animated = false;
    if (const auto* animator = g.GetComponent<Animator>(); animator && animator->IsEnabled()) {
      animated = PoseOfName(animator->CurrentState(), &f.pose);
      if (!animated) {
        static constexpr std::pair<const char*, Pose> kBools[] = {
            {"Attacking", Pose::Shoot}, {"Run", Pose::Run}, {"Walk", Pose::Walk}, {"Idle", Pose::Idle}};
        // State names come first and these flags are the second choice. The table order is the
        // priority, so Attacking wins over Run when both are set.
        for (auto [name, pose] : kBools)
          if (animator->GetBool(name)) {
            f.pose = pose;
            animated = true;
            break;
          }
      }
      if (animated) f.phase = animator->StateTime();
    }
    if (!animated)
      if (const auto* animation = g.GetComponent<Animation>(); animation && animation->IsEnabled()) {
        // The playing state with the greatest weight on the highest layer (CurrentClip's
        // choice, read in place so no name is copied).
        const AnimationState* best = nullptr;
        // A state on layer 1 with weight 0.2 beats one on layer 0 with weight 1. Equal layer and
        // weight keep the earlier state.
        for (const AnimationState& st : animation->States())
          if (st.enabled && st.weight > 0 &&
              (!best || st.layer > best->layer || (st.layer == best->layer && st.weight > best->weight)))
            best = &st;
        if (best && PoseOfName(best->name, &f.pose)) {
          animated = true;
          f.phase = best->time;
        }
      }
    if (!animated && f.pose != Pose::Aim)
      f.pose = track.speed < 0.3f ? Pose::Idle : track.speed < 3.2f ? Pose::Walk : Pose::Run;

    double since = -1;
    if (attack) {
      // shotSeen lets each shot be added once though lastShot stays readable for many frames. The
      // mark moves even when the shot is too old to show. A living shooter's tracer starts at the
      // drawn muzzle; a dead one's figure no longer holds the gun up, so the recorded origin is
      // used.
      if (attack->lastShot.time > track.shotSeen) {
        track.shotSeen = attack->lastShot.time;
        if (time.time - attack->lastShot.time < ShotEffects::kImpactLife)
          shots_->Add(attack->lastShot, f.sinceDeath < 0 ? FigureMuzzle(f) : attack->lastShot.from, true);
      }
      // The firing pose is held for 0.4 seconds after a shot, but for an NPC only when no clip or
      // state chose the pose. For the player, Aim is kept instead.
      since = time.time - attack->lastFireTime;
      if (!animated && since >= 0 && since < 0.4) f.pose = Pose::Shoot;
      if (since >= 0 && since < 1) f.sinceShot = static_cast<float>(since);
    } else if (held) {
      since = f.sinceShot;
      if (since >= 0 && since < 0.4 && f.pose != Pose::Aim) f.pose = Pose::Shoot;
    }
    // The optional hook runs after the pose is settled and before the flash, so what it changes in
    // the figure also affects the muzzle flash and the copy kept in the track.
    if (describe) describe(g, f);
    if (f.hasGun && f.sinceDeath < 0 && since >= 0 && since < 0.08) {
      const float k = f.height / 1.8f;
      out.effects.push_back({EffectKind::MuzzleFlash, FigureMuzzle(f), 0.12f * k, static_cast<float>(since / 0.08), {}});
    }
    // This copy is what a fallen body is drawn from once its object is gone.
    track.figure = f;
    out.figures.push_back(f);
  };

  auto addViewLook = [&](const Look& look, const GameObject& g) {
    addLookShape(look, g, LookColor(look, kDefaultViewColor), out.viewSolids);
  };

  UnderFigure underFigure;
  for (Scene* scene : world.Loaded()) {
    if (!scene) continue;
    for (const auto& owned : scene->Objects()) {
      GameObject& g = *owned;
      if (g.IsDestroyPending() || !g.ActiveInHierarchy()) continue;
      const Transform& t = g.transform;
      if (underFigure(g)) continue;

      const Look* look = g.GetComponent<Look>();
      // A disabled Look counts as none, so the object falls through to its colliders. An enabled
      // Look with visible off hides the object altogether, colliders included.
      if (look && look->IsEnabled()) {
        if (!look->visible) continue;
        if (look->shadowsOnly) {
          // Only its shadow: a soft dark disc on the ground under a figure.
          if (look->shape == LookShape::Figure) {
            const Vec3 feet = t.TransformPoint(look->center) + Vec3(0, 0.02f, 0);
            const float r = std::max(0.3f, look->size.x) * 2.2f;
            out.translucent.push_back({Shape::Cylinder, feet, Quat::Identity(), {r, 0.01f, r}, {0, 0, 0, 0.3f}});
          }
          continue;
        }
        if (look->inView) {
          // The weapon in view belongs to the first-person view; in third person the
          // figure carries its own.
          if (!thirdPerson) addViewLook(*look, g);
          continue;
        }
        if (!thirdPerson && InsidePlayer(g)) continue;  // the player's own body, seen from inside
        if (look->shape == LookShape::Figure) {
          addFigure(*look, g);
          continue;
        }
        if (look->shape == LookShape::Flash) {
          out.effects.push_back({EffectKind::Blast, t.TransformPoint(look->center), std::max(0.1f, look->size.x), 0.3f, {}});
          continue;
        }
        const Color color = LookColor(*look, kDefaultSolidColor);
        // keep reads surfaceNow for each solid it pushes, so it is set just for this Look and put
        // back to Plain afterwards. Without the reset, the goal border, bare colliders and bomb
        // parts that follow would take on this material's surface.
        surfaceNow = color.a < 1 ? Surface::Plain : SurfaceOf(look->material);
        addLookShape(*look, g, color, color.a < 1 ? out.translucent : out.solids);
        surfaceNow = Surface::Plain;
        if (color.a < 1 && look->shape == LookShape::Box && ContainsNoCase(look->material, "goal")) {
          // The goal on the ground: a bright border and a slow pulse over its floor.
          const Quat r = t.Rotation();
          const Vec3 size = AbsScaled(look->size, t.LossyScale());
          // Finds the box's underside and lifts it by 0.03 to stay clear of the ground: a box 2
          // high goes 0.97 down from its centre. The offset is rotated with the box, so the marker
          // follows a tilted goal.
          const Vec3 floor = t.TransformPoint(look->center) - r * Vec3(0, size.y * 0.5f - 0.03f, 0);
          // The pulse swings between 0 and 1 about every 2.1 seconds, taking the floor's alpha
          // from 0.2 to 0.4. It runs on unscaled time, so it does not slow with the game clock.
          const float pulse = 0.5f + 0.5f * static_cast<float>(std::sin(time.unscaledTime * 3.0));
          const Color edge{color.r * 1.2f + 0.1f, color.g * 1.1f + 0.1f, color.b * 1.2f + 0.1f, 0.85f};
          const float w = 0.12f;
          keep(out.translucent, {Shape::Box, floor, r, {size.x, 0.02f, size.z}, {color.r, color.g, color.b, 0.2f + 0.2f * pulse}});
          // The four bars are centred on the edges and are longer by their own width, so the
          // corners close. On a 4 wide goal a bar spans 2.06 to each side, just where the crossing
          // bars have their outer faces.
          keep(out.translucent, {Shape::Box, floor + r * Vec3(0, 0, size.z * 0.5f), r, {size.x + w, 0.04f, w}, edge});
          keep(out.translucent, {Shape::Box, floor - r * Vec3(0, 0, size.z * 0.5f), r, {size.x + w, 0.04f, w}, edge});
          keep(out.translucent, {Shape::Box, floor + r * Vec3(size.x * 0.5f, 0, 0), r, {w, 0.04f, size.z + w}, edge});
          keep(out.translucent, {Shape::Box, floor - r * Vec3(size.x * 0.5f, 0, 0), r, {w, 0.04f, size.z + w}, edge});
        }
      } else {
        // No Look: the collider as it is. The player's capsule and lean collider are the
        // player, not something in the level.
        if (g.layer == kit::kLayerPlayer || g.layer == kit::kLayerPlayerLean || InsidePlayer(g)) continue;
        for (const auto& comp : g.Components()) {
          auto* c = dynamic_cast<const Collider*>(comp.get());
          if (!c || !c->IsEnabled() || c->IsDestroyPending() || c->isTrigger) continue;
          addCollider(*c, t, kDefaultSolidColor, out.solids);
        }
      }
      if (g.tag == kTagBomb) {
        // The charge on its case: blocks of explosive strapped on top, a timer with a lit
        // display, the detonator, coloured wires between them and a blinking light.
        const Quat r = t.Rotation();
        const float top = look ? look->size.y * 0.5f : 0.15f;
        const Vec3 c = t.TransformPoint(look ? look->center : Vec3());
        // Offsets are measured from the top of the case, along the case's own axes and in world
        // units, so the charge turns with the object but does not grow with its scale.
        auto at = [&](float x, float y, float z) { return c + r * Vec3(x, top + y, z); };
        const Color putty{0.72f, 0.62f, 0.42f, 1}, strap{0.12f, 0.12f, 0.1f, 1};
        for (int k = -1; k <= 1; ++k)
          keep(out.solids, {Shape::Box, at(0.05f, 0.045f, 0.1f * k), r, {0.36f, 0.09f, 0.09f}, putty});
        keep(out.solids, {Shape::Box, at(-0.02f, 0.05f, 0), r, {0.03f, 0.1f, 0.32f}, strap});
        keep(out.solids, {Shape::Box, at(0.14f, 0.05f, 0), r, {0.03f, 0.1f, 0.32f}, strap});
        keep(out.solids, {Shape::Box, at(-0.2f, 0.04f, 0.02f), r, {0.15f, 0.08f, 0.13f}, {0.08f, 0.08f, 0.09f, 1}});
        const bool lit = std::fmod(time.unscaledTime, 1.0) < 0.5;
        keep(out.solids, {Shape::Box, at(-0.2f, 0.081f, 0.02f), r, {0.1f, 0.004f, 0.06f}, {0.9f, 0.15f, 0.1f, 1}});
        keep(out.solids, {Shape::Cylinder, at(-0.2f, 0.1f, -0.1f), r, {0.05f, 0.06f, 0.05f}, {0.1f, 0.1f, 0.1f, 1}});
        const Color wires[3] = {{0.85f, 0.1f, 0.08f, 1}, {0.1f, 0.25f, 0.85f, 1}, {0.9f, 0.8f, 0.1f, 1}};
        for (int k = 0; k < 3; ++k) {
          const Vec3 from = at(-0.13f, 0.06f, -0.03f + 0.03f * k), up = at(-0.06f, 0.13f + 0.02f * k, -0.05f + 0.05f * k),
                     to = at(0.02f, 0.095f, -0.1f + 0.1f * k);
          for (auto [a, b] : {std::pair{from, up}, std::pair{up, to}}) {
            // A box's length runs along its local up, so up is turned onto the segment and the
            // length goes in y. Both segments of a wire differ in x by at least 0.07, so the
            // direction is never zero.
            const Vec3 d = b - a;
            keep(out.solids, {Shape::Box, (a + b) * 0.5f, Quat::FromToRotation(Vec3::Up(), d.Normalized()),
                              {0.012f, d.Length(), 0.012f}, wires[k]});
          }
        }
        const Vec3 light = at(0.2f, 0.03f, 0.14f);
        keep(out.solids, {Shape::Sphere, light, r, Vec3::One() * 0.06f, lit ? Color{1, 0.1f, 0.05f, 1} : Color{0.3f, 0.05f, 0.05f, 1}});
        if (lit) out.effects.push_back({EffectKind::Blast, light, 0.09f, 0.6f, {}});
      }
    }
  }
  // Figures not met this frame (destroyed or hidden) are forgotten; the dead among them are
  // remembered where they fell until they have faded (the game removes its dead at once).
  {
    // Both lists usually hold the same figures in the same order, so one walk pairs them off. A
    // newcomer in next_ stops the pairing; from there each dead track is looked up in full, which
    // is why living ones are dismissed first. Only a dead figure that next_ lacks becomes a body.
    size_t met = 0;
    for (const Track& t : tracks_) {
      if (met < next_.size() && next_[met].object == t.object) {
        ++met;
        continue;
      }
      if (t.deathTime < 0) continue;
      bool found = false;
      for (const Track& n : next_) found = found || n.object == t.object;
      if (!found) bodies_.push_back({t.figure, t.deathTime});
    }
  }
  // The swap must follow the search for bodies, which needs both lists. The old buffer becomes
  // next_ and is cleared and refilled on the next pass.
  std::swap(tracks_, next_);

  // The player's shots: tracers from the muzzle in view (or the figure's in third person),
  // and where they ended.
  if (const auto* pc = player ? player->GetComponent<kit::PlayerComponent>() : nullptr)
    if (const kit::WeaponInventory* inventory = pc->inventory.Get())
      if (const kit::Weapon* weapon = inventory->CurrentWeapon()) {
        // The mark is raised only after the loop. Records of one blast can share a time: with the
        // mark at 4 and three records at 5, moving it inside the loop would drop the second and
        // third.
        float newest = playerShotSeen_;
        for (const kit::ShotRecord& shot : weapon->shots)
          if (shot.time > playerShotSeen_ && time.time - shot.time < ShotEffects::kImpactLife) {
            const Vec3 muzzle = weapon->GetTransform().TransformPoint(weapon->muzzle);
            shots_->Add(shot, thirdPerson ? shot.from : muzzle, weapon->automatic && weapon->bulletsPerClip > 0);
            newest = std::max(newest, shot.time);
          }
        playerShotSeen_ = newest;
      }
  shots_->Age(time.time);
  shots_->Emit(time.time, out);

  const float lifetime = kBodyStays + kBodyFades;
  // Besides bodies past their full stay and fade, this drops those whose death lies ahead of the
  // clock, as when the game time has been set back.
  bodies_.erase(std::remove_if(bodies_.begin(), bodies_.end(),
                               [&](const Body& b) { return time.time - b.deathTime > lifetime || time.time < b.deathTime; }),
                bodies_.end());
  for (const Body& b : bodies_) {
    Figure f = b.figure;
    // The body outlives its game object, so the pointer is cleared to keep later code from
    // following it.
    f.object = nullptr;
    f.sinceDeath = static_cast<float>(time.time - b.deathTime);
    if (!volume.Sees(f.position + Vec3(0, 0.5f, 0), f.height)) {
      ++out.culled;
      continue;
    }
    out.figures.push_back(f);
  }
  // The fade, for every fallen figure, remembered or not.
  for (Figure& f : out.figures)
    if (f.sinceDeath > kBodyStays) f.alpha = Clamp01(1 - (f.sinceDeath - kBodyStays) / kBodyFades);

  // The weapon in hand flashes at its muzzle the moment a shot leaves.
  if (!thirdPerson && player)
    if (const auto* p = player->GetComponent<kit::PlayerComponent>())
      if (const kit::WeaponInventory* inventory = p->inventory.Get())
        if (const kit::Weapon* weapon = inventory->CurrentWeapon();
            weapon && weapon->bulletsPerClip > 0 && weapon->GetGameObject().ActiveInHierarchy()) {
          const double since = time.time - weapon->shootStartTime;
          if (since >= 0 && since < 0.06) {
            // The flash sits 0.04 ahead of the muzzle. It is added before the recoil below, which
            // moves viewEffects along with the gun so that the two stay together.
            const Vec3 muzzle = weapon->GetTransform().TransformPoint(weapon->muzzle + Vec3(0, 0, 0.04f));
            out.viewEffects.push_back({EffectKind::MuzzleFlash, muzzle, 0.06f, static_cast<float>(since / 0.06), {}});
          }
        }

  // The weapon in view kicks back at each shot and dips out of sight and back for a reload.
  if (!thirdPerson && player && !out.viewSolids.empty())
    if (const auto* pc = player->GetComponent<kit::PlayerComponent>())
      if (const kit::WeaponInventory* inventory = pc->inventory.Get())
        if (const kit::Weapon* weapon = inventory->CurrentWeapon()) {
          const float sinceShot = static_cast<float>(time.time - weapon->shootStartTime);
          float kick = 0, dip = 0;
          // The kick starts at 0.3, peaks near 0.77 about 0.012 seconds after the shot and then
          // dies away. At the 0.2 cut-off it is down to about 0.01, too little for the stop to
          // show.
          if (sinceShot >= 0 && sinceShot < 0.2f) kick = std::exp(-sinceShot * 22) * std::min(1.0f, sinceShot * 60 + 0.3f);
          if (weapon->reloading) {
            if (viewReloadStart_ < 0) viewReloadStart_ = time.time;
            // With a reloadTime of 2, one second in gives u 0.5 and a full dip of 1: 40 degrees of
            // pitch, 18 of roll and 0.12 down. The dip is back at 0 when u reaches 1 and stays
            // there while reloading lasts.
            const float u = Clamp01(static_cast<float>(time.time - viewReloadStart_) / std::max(0.1f, weapon->reloadTime));
            dip = std::sin(u * kPi);  // down and back up over the reload
          } else {
            viewReloadStart_ = -1;
          }
          if (kick > 0 || dip > 0) {
            const Quat cam = out.camera.rotation;
            const Vec3 pivot = weapon->GetTransform().Position();
            const Vec3 right = cam * Vec3::Right();
            const Quat turn = Quat::AngleAxis(-kick * 4 + dip * 40, right) * Quat::AngleAxis(dip * 18, cam * Vec3::Forward());
            const Vec3 shift = cam * Vec3(0, -dip * 0.12f, -kick * 0.05f);
            // Every part turns about the weapon's own position and takes the same shift, so the
            // gun moves as one rigid piece. Just the collected solids change, not the weapon's
            // transform, so nothing builds up from frame to frame.
            for (Solid& s : out.viewSolids) {
              s.position = pivot + turn * (s.position - pivot) + shift;
              s.rotation = turn * s.rotation;
            }
            for (Effect& e : out.viewEffects) e.position = pivot + turn * (e.position - pivot) + shift;
          }
        }

  // The nearest flash of the moment lights what is around it.
  for (const std::vector<Effect>* list : {&out.effects, &out.viewEffects})
    for (const Effect& e : *list)
      if (e.kind == EffectKind::MuzzleFlash) {
        // Strength comes from the flash's age, with the view weapon's raised by a fifth. A view
        // flash at age 0.5 gives 0.6 and loses to a figure's at age 0.2, which gives 0.8. On a tie
        // the first one found stays.
        const float strength = (1 - Clamp01(e.age)) * (list == &out.viewEffects ? 1.2f : 1.0f);
        if (strength > out.flashStrength) {
          out.flashStrength = strength;
          out.flashLight = e.position;
        }
      }

  out.weaponInView = !out.viewSolids.empty();
  // Culled things count as level too, so a camera facing away from everything still has a level to
  // show.
  out.hasLevel = !out.solids.empty() || !out.figures.empty() || !out.meshTriangles.empty() || out.culled > 0 ||
                 player || mainCamera;
  if (!out.hasLevel) {
    out.camera = CameraView{};
    return;
  }
  if (!mainCamera && !haveListener && !player) {
    // No eyes in the scene: look over the whole level from a raised corner.
    Vec3 centre = (boundsMin + boundsMax) * 0.5f;
    // The diagonal of the bounds sets the viewing distance. The floor of 4 keeps the eye off the
    // centre for a tiny level, which would leave LookRotation without a direction.
    float extent = std::max((boundsMax - boundsMin).Length(), 4.0f);
    Vec3 eye = centre + Vec3(-0.45f, 0.5f, -0.75f).Normalized() * (extent * 0.75f);
    out.camera.position = eye;
    out.camera.rotation = Quat::LookRotation((centre - eye).Normalized());
    // Fog and far plane are only pushed outward. The eye stands 0.75 extents from the centre, so
    // the far side of the level is at most 1.25 away, well inside the 3 extents of the far plane.
    out.fogEnd = std::max(out.fogEnd, extent * 2.5f);
    out.fogStart = std::max(out.fogStart, extent * 0.9f);
    out.camera.farPlane = std::max(out.camera.farPlane, extent * 3);
  }
}

}  // namespace ct::render
