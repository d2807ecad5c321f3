// Turns the scene objects into the solids, figures and effects the 3D pass draws.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/input/Input.h"
#include "render/Render.h"

#if CTOPS_HAVE_PHYSICS
#include "engine/physics/Physics.h"
#endif

namespace ct::render {

namespace {

constexpr const char* kTagBadNpc = "Flesh/BadNPC";
constexpr const char* kTagCivilian = "Flesh/Civilian";
constexpr const char* kTagPlayer = "Player";
constexpr const char* kTagBomb = "Bomb";

bool ContainsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(hay[i + k])) == std::tolower(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

bool IsFigureTag(const GameObject& g) { return g.tag == kTagBadNpc || g.tag == kTagCivilian; }

// True when the object or one of its parents is an NPC: its parts are drawn as the figure.
bool InsideFigure(const GameObject& g) {
  for (const GameObject* p = &g; p; p = p->transform.Parent())
    if (IsFigureTag(*p)) return true;
  return false;
}

bool IsGoal(std::string_view name) {
  return ContainsNoCase(name, "goal") || ContainsNoCase(name, "victory") || ContainsNoCase(name, "victroy");
}

bool IsBlast(std::string_view name) {
  return ContainsNoCase(name, "explosion") || ContainsNoCase(name, "blast");
}

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

}  // namespace

void SceneView::Clear() {
  hasLevel = false;
  weaponInView = false;
  weaponKick = 0;
  camera = CameraView{};
  solids.clear();
  translucent.clear();
  figures.clear();
  effects.clear();
  meshTriangles.clear();
  meshColors.clear();
}

std::string_view MaterialOf(std::string_view objectName) {
  size_t end = 0;
  while (end < objectName.size()) {
    char c = objectName[end];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '.' || c == '(') break;
    ++end;
  }
  return end == 0 ? objectName : objectName.substr(0, end);
}

Color MaterialColor(std::string_view material) {
  struct Entry {
    const char* word;
    Color color;
  };
  // Matched as a part of the name, first entry wins.
  static const Entry kTable[] = {
      {"floor", {0.62f, 0.56f, 0.45f, 1}}, {"ground", {0.58f, 0.52f, 0.40f, 1}}, {"sand", {0.76f, 0.66f, 0.47f, 1}},
      {"grass", {0.36f, 0.52f, 0.28f, 1}}, {"road", {0.33f, 0.33f, 0.35f, 1}},  {"wall", {0.74f, 0.70f, 0.62f, 1}},
      {"brick", {0.64f, 0.36f, 0.28f, 1}}, {"stone", {0.60f, 0.60f, 0.58f, 1}}, {"crate", {0.60f, 0.42f, 0.22f, 1}},
      {"wood", {0.55f, 0.38f, 0.22f, 1}},  {"barrel", {0.30f, 0.42f, 0.30f, 1}}, {"metal", {0.50f, 0.53f, 0.57f, 1}},
      {"ramp", {0.55f, 0.55f, 0.52f, 1}},  {"stair", {0.58f, 0.55f, 0.50f, 1}}, {"roof", {0.55f, 0.30f, 0.24f, 1}},
      {"door", {0.42f, 0.30f, 0.20f, 1}},  {"building", {0.78f, 0.72f, 0.60f, 1}}, {"house", {0.80f, 0.70f, 0.56f, 1}},  {"water", {0.25f, 0.45f, 0.62f, 1}}, {"car", {0.45f, 0.15f, 0.15f, 1}},
  };
  for (const Entry& e : kTable)
    if (ContainsNoCase(material, e.word)) return e.color;
  // A stable colour from the letters: muted, never too dark.
  uint32_t h = 2166136261u;
  for (char c : material) h = (h ^ static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
  // Earth, stone and plaster tones: a warm grey varied by the hash.
  auto unit = [&](int shift) { return static_cast<float>((h >> shift) & 0xff) / 255.0f; };
  float light = 0.45f + 0.3f * unit(0), warm = 0.1f * unit(8), green = 0.05f * unit(16);
  return {light + warm, light + green, light - warm, 1};
}

TouchButton* TouchControls::Find(std::string_view name) {
  for (TouchButton& b : buttons)
    if (name == b.name) return &b;
  return nullptr;
}

void SceneCollector::AppendFigure(const Figure& f, std::vector<Solid>& out) {
  const float s = f.height / 1.8f;
  const Quat yaw = Quat::AngleAxis(f.yaw, Vec3::Up());
  auto place = [&](Vec3 local) { return f.position + yaw * (local * s); };
  const Color skin{0.86f, 0.70f, 0.56f, 1};
  const Color dark{f.body.r * 0.55f, f.body.g * 0.55f, f.body.b * 0.55f, 1};
  const Color gunColor{0.12f, 0.12f, 0.13f, 1};

  float swing = 0, armSwing = 0, bob = 0;
  switch (f.pose) {
    case Pose::Idle: bob = 0.01f * std::sin(f.phase * 2.0f); break;
    case Pose::Walk:
      swing = 28 * std::sin(f.phase * 6.0f);
      armSwing = -18 * std::sin(f.phase * 6.0f);
      bob = 0.03f * std::fabs(std::sin(f.phase * 6.0f));
      break;
    case Pose::Run:
      swing = 48 * std::sin(f.phase * 10.0f);
      armSwing = -35 * std::sin(f.phase * 10.0f);
      bob = 0.06f * std::fabs(std::sin(f.phase * 10.0f));
      break;
    case Pose::Shoot: bob = 0; break;
  }
  // A limb: a box hanging from its pivot, swung about the figure's X axis.
  auto limb = [&](Vec3 pivot, Vec3 size, float swingDegrees, Color c) {
    Quat r = yaw * Quat::AngleAxis(swingDegrees, Vec3::Right());
    Vec3 centre = place(pivot) + r * (Vec3(0, -size.y * 0.5f, 0) * s);
    out.push_back({Shape::Box, centre, r, size * s, c});
  };
  // Legs and hips.
  limb({-0.11f, 0.9f + bob, 0}, {0.16f, 0.88f, 0.18f}, swing, dark);
  limb({0.11f, 0.9f + bob, 0}, {0.16f, 0.88f, 0.18f}, -swing, dark);
  // Torso as a capsule: cylinder with rounded ends.
  Vec3 chest = place({0, 1.22f + bob, 0});
  out.push_back({Shape::Cylinder, chest, yaw, Vec3(0.42f, 0.5f, 0.3f) * s, f.body});
  out.push_back({Shape::Sphere, place({0, 1.47f + bob, 0}), yaw, Vec3(0.42f, 0.2f, 0.3f) * s, f.body});
  out.push_back({Shape::Sphere, place({0, 0.97f + bob, 0}), yaw, Vec3(0.42f, 0.2f, 0.3f) * s, f.body});
  // Head.
  out.push_back({Shape::Sphere, place({0, 1.66f + bob, 0}), yaw, Vec3(0.24f, 0.27f, 0.25f) * s, skin});
  if (f.hasGun) {
    const bool aiming = f.pose == Pose::Shoot;
    // Both arms reach forward to the gun; aiming raises it to the shoulder.
    float armPitch = aiming ? -85.0f : -50.0f;
    limb({-0.25f, 1.45f + bob, 0}, {0.11f, 0.55f, 0.11f}, armPitch, f.body);
    limb({0.25f, 1.45f + bob, 0}, {0.11f, 0.55f, 0.11f}, armPitch + 8, f.body);
    Vec3 gunLocal = aiming ? Vec3(0.05f, 1.45f + bob, 0.52f) : Vec3(0.05f, 1.18f + bob, 0.42f);
    Quat gunRot = yaw * Quat::AngleAxis(aiming ? 0.0f : 20.0f, Vec3::Right());
    out.push_back({Shape::Box, place(gunLocal), gunRot, Vec3(0.07f, 0.1f, 0.6f) * s, gunColor});
  } else {
    limb({-0.25f, 1.45f + bob, 0}, {0.11f, 0.6f, 0.11f}, armSwing, f.body);
    limb({0.25f, 1.45f + bob, 0}, {0.11f, 0.6f, 0.11f}, -armSwing, f.body);
  }
}

void SceneCollector::Collect(World& world, SceneView& out) {
  out.Clear();
  const Time& time = world.GetTime();
  const float dt = time.unscaledDeltaTime;
  bool haveListener = false;
  bool havePlayer = false;
  Vec3 boundsMin{1e9f, 1e9f, 1e9f}, boundsMax{-1e9f, -1e9f, -1e9f};
  auto grow = [&](Vec3 p, float r) {
    boundsMin = {std::min(boundsMin.x, p.x - r), std::min(boundsMin.y, p.y - r), std::min(boundsMin.z, p.z - r)};
    boundsMax = {std::max(boundsMax.x, p.x + r), std::max(boundsMax.y, p.y + r), std::max(boundsMax.z, p.z + r)};
  };

  Scene* scenes[2] = {world.ActiveScene(), &world.PersistentScene()};
  for (Scene* scene : scenes) {
    if (!scene) continue;
    for (const auto& owned : scene->Objects()) {
      GameObject& g = *owned;
      if (g.IsDestroyPending() || !g.ActiveInHierarchy()) continue;
      const Transform& t = g.transform;

      if (!haveListener)
        if (auto* ears = g.GetComponent<AudioListener>(); ears && ears->IsEnabled()) {
          out.camera.position = t.Position();
          out.camera.rotation = t.Rotation();
          haveListener = true;
        }

      if (IsFigureTag(g)) {
        Vec3 p = t.Position();
        Track* track = nullptr;
        for (Track& k : tracks_)
          if (k.object == &g) track = &k;
        if (!track) {
          tracks_.push_back({&g, p, 0, 0, time.frameCount});
          track = &tracks_.back();
        }
        if (dt > 0 && track->seenFrame != time.frameCount) {
          Vec3 d = p - track->last;
          d.y = 0;
          float speed = d.Length() / dt;
          track->speed += (speed - track->speed) * std::min(1.0f, dt * 8);
          track->phase += dt;
        }
        track->last = p;
        track->seenFrame = time.frameCount;
        Figure f;
        f.position = p;
        Vec3 fwd = t.Forward();
        f.yaw = std::atan2(fwd.x, fwd.z) * kRad2Deg;
        f.pose = track->speed < 0.3f ? Pose::Idle : track->speed < 3.2f ? Pose::Walk : Pose::Run;
        f.phase = track->phase;
        f.height = 1.8f * std::fabs(t.LossyScale().y);
        f.body = g.tag == kTagBadNpc ? Color{0.42f, 0.40f, 0.26f, 1} : Color{0.25f, 0.38f, 0.62f, 1};
        f.hasGun = g.tag == kTagBadNpc;
        // Until the animation module says which clip plays, a gun sounding on the NPC is
        // what shows it firing.
        if (auto* voice = g.GetComponent<AudioSource>();
            f.hasGun && voice && voice->clip && voice->IsPlaying() &&
            (ContainsNoCase(voice->clip->name, "shot") || ContainsNoCase(voice->clip->name, "fire"))) {
          f.pose = Pose::Shoot;
          if ((time.frameCount / 4) % 2 == 0) {
            const float k = f.height / 1.8f;
            Vec3 muzzle = p + Quat::AngleAxis(f.yaw, Vec3::Up()) * (Vec3(0.05f, 1.45f, 0.85f) * k);
            out.effects.push_back({EffectKind::MuzzleFlash, muzzle, 0.12f * k, 0.1f});
          }
        }
        out.figures.push_back(f);
        grow(p, 1);
        continue;
      }
      if (g.tag == kTagPlayer) {
        havePlayer = true;
        if (!haveListener) {
          out.camera.position = t.Position() + Vec3(0, 1.6f, 0);
          out.camera.rotation = t.Rotation();
        }
      }
      if (g.tag == kTagBomb) {
        Vec3 p = t.Position();
        Quat r = t.Rotation();
        out.solids.push_back({Shape::Box, p + r * Vec3(0, 0.12f, 0), r, {0.5f, 0.24f, 0.34f}, {0.22f, 0.2f, 0.18f, 1}});
        out.solids.push_back({Shape::Cylinder, p + r * Vec3(-0.12f, 0.26f, 0), r, {0.12f, 0.06f, 0.12f}, {0.1f, 0.1f, 0.1f, 1}});
        bool lit = std::fmod(time.unscaledTime, 1.0) < 0.5;
        out.solids.push_back({Shape::Sphere, p + r * Vec3(0.12f, 0.27f, 0.08f), r, Vec3::One() * 0.07f,
                              lit ? Color{1, 0.1f, 0.05f, 1} : Color{0.3f, 0.05f, 0.05f, 1}});
        grow(p, 1);
        continue;
      }
      if (IsBlast(g.name)) {
        out.effects.push_back({EffectKind::Blast, t.Position(), 3, 0.5f});
        continue;
      }
#if CTOPS_HAVE_PHYSICS
      if (InsideFigure(g)) continue;
      for (const auto& comp : g.Components()) {
        auto* c = dynamic_cast<const Collider*>(comp.get());
        if (!c || !c->IsEnabled() || c->IsDestroyPending()) continue;
        const bool goal = c->isTrigger && IsGoal(g.name);
        if (c->isTrigger && !goal) continue;
        const Color color = goal ? Color{0.2f, 0.9f, 0.3f, 0.28f} : MaterialColor(MaterialOf(g.name));
        std::vector<Solid>& list = goal ? out.translucent : out.solids;
        const Quat rot = t.Rotation();
        const Vec3 scale = t.LossyScale();
        const Vec3 centre = t.TransformPoint(c->center);
        switch (c->Kind()) {
          case ShapeKind::Box: {
            auto* box = static_cast<const BoxCollider*>(c);
            Vec3 size{std::fabs(box->size.x * scale.x), std::fabs(box->size.y * scale.y), std::fabs(box->size.z * scale.z)};
            list.push_back({Shape::Box, centre, rot, size, color});
            grow(centre, std::max({size.x, size.y, size.z}) * 0.5f);
            break;
          }
          case ShapeKind::Sphere: {
            auto* sphere = static_cast<const SphereCollider*>(c);
            float d = 2 * sphere->radius * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
            list.push_back({Shape::Sphere, centre, rot, Vec3::One() * d, color});
            grow(centre, d * 0.5f);
            break;
          }
          case ShapeKind::Capsule: {
            auto* cap = static_cast<const CapsuleCollider*>(c);
            // Axis and the two scales across it.
            Quat axis = Quat::Identity();
            float along = scale.y, across = MaxAbs(scale.x, scale.z);
            if (cap->direction == 0) {
              axis = Quat::AngleAxis(90, Vec3::Forward());
              along = scale.x;
              across = MaxAbs(scale.y, scale.z);
            } else if (cap->direction == 2) {
              axis = Quat::AngleAxis(90, Vec3::Right());
              along = scale.z;
              across = MaxAbs(scale.x, scale.y);
            }
            float r = cap->radius * across;
            float h = std::max(cap->height * std::fabs(along), 2 * r);
            Quat q = rot * axis;
            Vec3 up = q * Vec3::Up();
            float mid = h - 2 * r;
            list.push_back({Shape::Cylinder, centre, q, {2 * r, mid, 2 * r}, color});
            list.push_back({Shape::Sphere, centre + up * (mid * 0.5f), q, Vec3::One() * (2 * r), color});
            list.push_back({Shape::Sphere, centre - up * (mid * 0.5f), q, Vec3::One() * (2 * r), color});
            grow(centre, h * 0.5f);
            break;
          }
          case ShapeKind::Mesh: {
            auto* mesh = static_cast<const MeshCollider*>(c);
            const size_t n = mesh->vertices.size();
            for (size_t i = 0; i + 2 < mesh->triangles.size(); i += 3) {
              int a = mesh->triangles[i], b = mesh->triangles[i + 1], d = mesh->triangles[i + 2];
              if (a < 0 || b < 0 || d < 0 || static_cast<size_t>(a) >= n || static_cast<size_t>(b) >= n ||
                  static_cast<size_t>(d) >= n)
                continue;  // a broken index is skipped, not drawn from stray memory
              Vec3 pa = t.TransformPoint(mesh->vertices[a]);
              out.meshTriangles.push_back(pa);
              out.meshTriangles.push_back(t.TransformPoint(mesh->vertices[b]));
              out.meshTriangles.push_back(t.TransformPoint(mesh->vertices[d]));
              out.meshColors.push_back(color);
              grow(pa, 0);
            }
            break;
          }
        }
      }
#else
      (void)InsideFigure;
      (void)IsGoal;
      (void)MaxAbs;
#endif
    }
  }
  // Forget NPCs that were not seen this frame (destroyed or hidden).
  std::erase_if(tracks_, [&](const Track& k) { return k.seenFrame != time.frameCount; });

  out.hasLevel = !out.solids.empty() || !out.figures.empty() || !out.meshTriangles.empty() || havePlayer;
  if (!out.hasLevel) return;
  out.weaponInView = havePlayer;
  if (havePlayer) {
    Input* input = world.Service<Input>();
    if (input && input->GetButton("Fire")) {
      // Flicker while the trigger is held; the kit's weapon will say when a shot leaves.
      bool flash = (time.frameCount / 3) % 2 == 0;
      out.weaponKick = flash ? 1.0f : 0.3f;
      if (flash) {
        Vec3 muzzle = out.camera.position + out.camera.rotation * Vec3(0.16f, -0.13f, 0.93f);
        out.effects.push_back({EffectKind::MuzzleFlash, muzzle, 0.05f, 0.2f});
      }
    }
  }
  if (!haveListener && !havePlayer) {
    // No eyes in the scene: look over the whole level from a raised corner.
    Vec3 centre = (boundsMin + boundsMax) * 0.5f;
    float extent = std::max((boundsMax - boundsMin).Length(), 4.0f);
    Vec3 eye = centre + Vec3(-0.45f, 0.5f, -0.75f).Normalized() * (extent * 0.75f);
    out.camera.position = eye;
    out.camera.rotation = Quat::LookRotation((centre - eye).Normalized());
    out.fogEnd = std::max(out.fogEnd, extent * 2.5f);
    out.fogStart = std::max(out.fogStart, extent * 0.9f);
    out.camera.farPlane = std::max(out.camera.farPlane, extent * 3);
  }
}

}  // namespace ct::render
