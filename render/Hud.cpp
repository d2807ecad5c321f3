#include "render/Hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "render/Render.h"

namespace ct::render {

namespace {

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kAmber{1, 0.72f, 0.15f, 1};
constexpr Color kRed{1, 0.22f, 0.16f, 1};
constexpr Color kObjective{1, 0.84f, 0.2f, 1};

Color WithAlpha(Color c, float a) { return {c.r, c.g, c.b, c.a * a}; }

// A thick line as two triangles.
void Line(HudCanvas& canvas, Vec2 a, Vec2 b, float thickness, Color c) {
  Vec2 d = b - a;
  const float len = d.Length();
  if (len < 1e-3f) return;
  const Vec2 n = Vec2(-d.y, d.x) * (thickness * 0.5f / len);
  canvas.Triangle(a + n, b + n, b - n, c);
  canvas.Triangle(a + n, b - n, a - n, c);
}

// A world point in the camera's own axes: x right, y up, z ahead.
Vec3 InCamera(const CameraView& camera, Vec3 p) { return camera.rotation.Normalized().Inverse() * (p - camera.position); }

// Repeatable scatter for the smoke (never the world's random numbers: the game's draws must
// not depend on the window).
float Hash01(uint32_t n) {
  n = (n ^ 61u) ^ (n >> 16);
  n *= 9u;
  n ^= n >> 4;
  n *= 0x27d4eb2du;
  n ^= n >> 15;
  return static_cast<float>(n & 0xffffffu) / static_cast<float>(0xffffff);
}

struct PlayerParts {
  kit::PlayerHealth* health = nullptr;
  kit::WeaponInventory* inventory = nullptr;
};

PlayerParts FindPlayer(World& world) {
  PlayerParts p;
  GameObject* body = world.FindWithTag(kit::kTagPlayer);
  if (!body) return p;
  p.health = body->GetComponent<kit::PlayerHealth>();
  if (auto* pc = body->GetComponent<kit::PlayerComponent>()) p.inventory = pc->inventory.Get();
  return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The blasts in the 3D view

void Hud::DecorateScene(World& world, SceneView& view) {
  const float now = static_cast<float>(world.GetTime().time);
  const kit::PlayerFeedback* fb = kit::PlayerFeedback::Find(world);
  if (fb != seenRecord_) {
    // The record comes with the world's first event: everything in it is news (what is old
    // has burnt out by its time).
    seenRecord_ = fb;
    blastsSeen_ = 0;
  }
  if (fb) {
    // Blasts older than the record keeps are lost; the rest come in order.
    if (fb->blastCount - blastsSeen_ > kit::PlayerFeedback::kSlots) blastsSeen_ = fb->blastCount - kit::PlayerFeedback::kSlots;
    for (; blastsSeen_ < fb->blastCount; ++blastsSeen_) {
      const kit::PlayerFeedback::Blast& b = fb->blasts[blastsSeen_ % kit::PlayerFeedback::kSlots];
      const float scale = std::max(0.5f, b.radius / 6.0f);
      // The cloud: puffs low round the blast, rising slowly, spreading, drifting downwind.
      constexpr int kPuffsPerBlast = 12;
      for (int k = 0; k < kPuffsPerBlast; ++k) {
        const uint32_t seed = blastsSeen_ * 131u + static_cast<uint32_t>(k) * 7u;
        const float angle = Hash01(seed) * 2 * kPi, reach = (0.2f + Hash01(seed + 1) * 1.2f) * scale;
        Puff& p = puffs_[nextPuff_++ % kMaxPuffs];
        p.size = (1.0f + Hash01(seed + 5) * 0.8f) * scale;
        // Kept off the ground so no puff shows where the ground cuts it.
        p.at = b.centre + Vec3(std::cos(angle) * reach, p.size * 0.45f + Hash01(seed + 2) * 0.6f * scale, std::sin(angle) * reach);
        p.drift = Vec3(std::cos(angle) * 0.3f, 0.25f + Hash01(seed + 3) * 0.35f, std::sin(angle) * 0.3f) * scale;
        p.born = b.time;
        p.life = 4.0f + Hash01(seed + 4) * 2.5f;
        p.spin = (Hash01(seed + 7) - 0.5f) * 40;
        p.turn = Hash01(seed + 8) * 360;
      }
      // The flash: bright near, faint far, fainter behind the player.
      const float d = Distance(b.centre, view.camera.position);
      const Vec3 local = InCamera(view.camera, b.centre);
      const float facing = local.z > 0 ? 1.0f : 0.45f;
      const float strength = Clamp01(1.2f - d / 40.0f) * facing;
      if (strength > flash_ * std::max(0.0f, 1 - (now - flashTime_) / 0.35f)) {
        flash_ = strength;
        flashTime_ = b.time;
      }
      // The game's own shake plays when the blast hurts the player (inside its radius); near
      // misses shake the window's view a little.
      if (d > b.radius && d < b.radius * 3) {
        shake_ = std::max(shake_ * std::max(0.0f, 1 - (now - shakeTime_) / 0.6f), 2.2f * (1 - d / (b.radius * 3)));
        shakeTime_ = b.time;
      }
    }
  }

  // The fireball: a ball that swells and fades in its first moments.
  if (fb)
    for (uint32_t i = 0; i < kit::PlayerFeedback::kSlots && i < fb->blastCount; ++i) {
      const kit::PlayerFeedback::Blast& b = fb->blasts[i];
      const float age = (now - b.time) / 0.4f;
      if (age < 0 || age >= 1) continue;
      view.effects.push_back({EffectKind::Blast, b.centre + Vec3(0, 0.3f, 0), b.radius * (0.25f + 0.3f * age), age, {}});
      view.effects.push_back({EffectKind::MuzzleFlash, b.centre + Vec3(0, 0.3f, 0), b.radius * 0.18f, age, {}});
    }

  // Each puff one soft sphere, a little flattened and turned so their billows differ: dense
  // at first, swelling and paling as it thins.
  constexpr Vec3 kWind{0.35f, 0, 0.2f};  // metres a second
  int puffs = 0;
  float clear = 1;  // how much of the view gets through the puffs round the eye
  Color haze{0, 0, 0, 0};
  for (const Puff& p : puffs_) {
    const float t = now - p.born;
    if (t < 0 || t >= p.life) continue;
    const float age = t / p.life;
    const float alpha = 0.95f * Clamp01(t / 0.2f) * std::pow(1 - age, 1.6f);
    const float size = p.size * (0.7f + 2.0f * std::sqrt(age));
    // Slows as it rises and spreads; the wind takes it more as it goes.
    const Vec3 at = p.at + p.drift * (p.life * (1 - (1 - age) * (1 - age)) * 0.5f) + kWind * (t * age);
    const float grey = 0.26f + 0.36f * std::sqrt(age);  // dark from the blast, paling as it thins
    ++puffs;
    const Vec3 off = view.camera.position - at;
    const float r = size * 0.5f;
    if (off.x * off.x + off.z * off.z + off.y * off.y / (0.82f * 0.82f) < r * r * 0.8f) {
      // The eye is inside it: all round, one grey over the screen does for the sphere (a
      // sphere round the eye would be a full screen of fill, or two).
      const float a = alpha * 0.8f;
      haze = {haze.r + grey * a * clear, haze.g + grey * 0.98f * a * clear, haze.b + grey * 0.95f * a * clear, 0};
      clear *= 1 - a;
      continue;
    }
    const Quat turn = Quat::AngleAxis(p.turn + p.spin * t, Vec3(0.3f, 1, 0.2f).Normalized());
    view.translucent.push_back({Shape::Sphere, at, turn, Vec3(size, size * 0.82f, size),
                                {grey, grey * 0.98f, grey * 0.95f, alpha}, kSoftPuff});
  }
  // Kept as a colour and a cover, for Draw.
  const float cover = 1 - clear;
  haze_ = cover > 0.005f ? Color{haze.r / cover, haze.g / cover, haze.b / cover, cover} : Color{0, 0, 0, 0};
  drawn_.smokeHaze = haze_.a;
  drawn_.smokePuffs = puffs;

  const float shakeLeft = shake_ * std::max(0.0f, 1 - (now - shakeTime_) / 0.6f);
  drawn_.shakeDegrees = shakeLeft;
  if (shakeLeft > 0.01f) {
    const float t = now - shakeTime_;
    view.camera.rotation = view.camera.rotation * Quat::Euler(shakeLeft * std::sin(t * 41) * 0.7f, shakeLeft * std::sin(t * 33 + 1), 0);
  }
}

// ---------------------------------------------------------------------------------------
// The 2D feedback

void Hud::Draw(World& world, const CameraView& camera, Vec2 screen, float uiScale, bool play, const Rect* weaponPicture,
               const HudInput& input, HudCanvas& canvas) {
  const int puffs = drawn_.smokePuffs;
  const float shake = drawn_.shakeDegrees;
  drawn_ = HudDrawn();
  drawn_.smokePuffs = puffs;
  drawn_.shakeDegrees = shake;
  drawn_.smokeHaze = haze_.a;
  const float now = static_cast<float>(world.GetTime().time);

  // In the smoke: its grey over everything of the scene (the HUD stays readable over it).
  if (haze_.a > 0.005f) canvas.Fill({0, 0, screen.x, screen.y}, haze_);
  // The flash fills the screen whatever covers play.
  const float flash = flash_ * std::max(0.0f, 1 - (now - flashTime_) / 0.35f);
  if (flash > 0.005f) {
    canvas.Fill({0, 0, screen.x, screen.y}, {1, 0.96f, 0.85f, 0.85f * flash});
    drawn_.flash = flash;
  }
  if (!play) return;
  drawn_.play = true;
  const PlayerParts player = FindPlayer(world);
  const kit::PlayerFeedback* fb = kit::PlayerFeedback::Find(world);

  DrawLowHealth(player.health, now, screen, canvas);
  DrawDamage(fb, now, camera, screen, uiScale, canvas);
  if (input.objective.shown) DrawObjective(input.objective, camera, screen, uiScale, canvas);
  if (player.inventory) DrawAmmo(player.inventory->CurrentWeapon(), player.inventory->currentWeapon, now, screen, uiScale,
                                 weaponPicture, canvas);
  DrawHitMarker(fb, now, screen, uiScale, canvas);
}

void Hud::DrawAmmo(const kit::Weapon* weapon, int slot, float now, Vec2 screen, float uiScale, const Rect* picture,
                   HudCanvas& canvas) {
  if (!weapon || !weapon->haveWeapon || weapon->bulletsPerClip <= 0) return;  // the knife counts nothing
  // Beside the weapon picture; where the screen has none (the arena), the HUD draws it.
  Rect pic = picture ? *picture : LayoutOnScreen({40, 84, 200, 70}, screen);
  if (!picture) canvas.WeaponIcon(slot, pic, {0.85f, 0.85f, 0.8f, 0.9f});
  const int mag = weapon->bulletsLeft, reserve = weapon->ammo, clip = weapon->bulletsPerClip;
  const bool empty = mag <= 0;
  const bool low = mag <= std::max(1, clip / 4);
  const Color magColour = empty ? kRed : low ? kAmber : kWhite;
  const float s = uiScale;
  char text[32];
  std::snprintf(text, sizeof text, "%d", mag);
  const Rect magRect{pic.x + pic.width + 12 * s, pic.y + pic.height * 0.5f - 26 * s, 84 * s, 52 * s};
  canvas.Label(text, magRect, 44 * s, magColour, TextAlignment::MiddleRight);
  std::snprintf(text, sizeof text, "/ %d", reserve);
  canvas.Label(text, {magRect.x + magRect.width + 6 * s, magRect.y + 8 * s, 100 * s, 40 * s}, 26 * s,
              reserve > 0 ? Color{0.85f, 0.85f, 0.85f, 0.9f} : kRed, TextAlignment::MiddleLeft);
  drawn_.ammo = true;
  drawn_.magazine = mag;
  drawn_.reserve = reserve;
  drawn_.clip = clip;
  drawn_.lowAmmo = low;
  drawn_.ammoRect = magRect;
  drawn_.reloading = weapon->reloading;

  // The cue under the crosshair: reload while it is low, louder once it is dry.
  const char* cue = nullptr;
  Color cueColour = kAmber;
  if (weapon->reloading) {
    cue = "RELOADING";
    cueColour = kWhite;
  } else if (empty && reserve <= 0) {
    cue = "NO AMMO";
    cueColour = kRed;
  } else if (low && reserve > 0) {
    cue = "RELOAD";
    // Dry: it blinks.
    cueColour = empty ? WithAlpha(kRed, 0.55f + 0.45f * std::fabs(std::sin(now * 5))) : kAmber;
  }
  if (!cue) return;
  const Vec2 mid = screen * 0.5f;
  const Rect cueRect{mid.x - 120 * s, mid.y + 44 * s, 240 * s, 40 * s};
  canvas.Fill({cueRect.x + 40 * s, cueRect.y + 4 * s, cueRect.width - 80 * s, cueRect.height - 8 * s}, {0, 0, 0, 0.35f});
  canvas.Label(cue, cueRect, 28 * s, cueColour, TextAlignment::MiddleCenter);
  drawn_.reloadCue = !weapon->reloading;
  drawn_.cueRect = cueRect;
}

void Hud::DrawHitMarker(const kit::PlayerFeedback* fb, float now, Vec2 screen, float uiScale, HudCanvas& canvas) {
  if (!fb) return;
  const float life = fb->hitHead ? kHeadShotMarkerTime : kHitMarkerTime;
  const float t = now - fb->hitTime;
  if (t < 0 || t >= life) return;
  const float fade = 1 - t / life;
  const float s = uiScale * (fb->hitKilled ? 1.25f : 1.0f);
  const float inner = (fb->hitHead ? 9 : 7) * s, outer = (fb->hitHead ? 24 : 17) * s;
  const Color c = WithAlpha(fb->hitHead ? kRed : kWhite, 0.95f * fade);
  const Vec2 mid = screen * 0.5f;
  for (int k = 0; k < 4; ++k) {
    const float a = (45 + 90 * k) * kDeg2Rad;
    const Vec2 d{std::cos(a), std::sin(a)};
    Line(canvas, mid + d * inner, mid + d * outer, (fb->hitHead ? 3.5f : 2.5f) * s, c);
  }
  if (fb->hitHead) {
    // A head shot says so, and rings the crosshair.
    for (int k = 0; k < 16; ++k) {
      const float a0 = k * 2 * kPi / 16, a1 = (k + 0.6f) * 2 * kPi / 16;
      Line(canvas, mid + Vec2(std::cos(a0), std::sin(a0)) * outer * 1.2f, mid + Vec2(std::cos(a1), std::sin(a1)) * outer * 1.2f,
           2 * s, c);
    }
  }
  drawn_.hitMarker = true;
  drawn_.headShot = fb->hitHead;
  drawn_.hitMarkerRect = {mid.x - outer * 1.25f, mid.y - outer * 1.25f, outer * 2.5f, outer * 2.5f};
  drawn_.hitMarkerColor = c;
}

void Hud::DrawDamage(const kit::PlayerFeedback* fb, float now, const CameraView& camera, Vec2 screen, float uiScale,
                     HudCanvas& canvas) {
  if (!fb) return;
  const Vec2 mid = screen * 0.5f;
  const float radius = std::min(screen.x, screen.y) * 0.26f;
  for (uint32_t i = 0; i < kit::PlayerFeedback::kSlots && i < fb->harmCount; ++i) {
    const kit::PlayerFeedback::Harm& h = fb->harm[i];
    const float t = now - h.time;
    if (t < 0 || t >= kDamageMarkTime) continue;
    const Vec3 local = InCamera(camera, h.from);
    if (std::fabs(local.x) + std::fabs(local.z) < 0.05f) continue;  // on top of the player: no side to show
    const float angle = std::atan2(local.x, local.z);  // clockwise from ahead, seen from above
    const float fade = 1 - t / kDamageMarkTime;
    const float weight = Clamp01(0.45f + h.amount / 25.0f);
    const Color c{0.95f, 0.12f, 0.08f, 0.8f * fade * (0.5f + 0.5f * weight)};
    // An arc on a ring round the crosshair, thickest in its middle, with a point outward.
    constexpr int kSegments = 10;
    const float span = 34 * kDeg2Rad;
    const float thick = (10 + 6 * weight) * uiScale;
    auto at = [&](float a, float r) { return mid + Vec2(std::sin(a), -std::cos(a)) * r; };
    for (int k = 0; k < kSegments; ++k) {
      const float u0 = static_cast<float>(k) / kSegments, u1 = static_cast<float>(k + 1) / kSegments;
      const float a0 = angle - span * 0.5f + span * u0, a1 = angle - span * 0.5f + span * u1;
      const float w0 = thick * (0.35f + 0.65f * std::sin(u0 * kPi)), w1 = thick * (0.35f + 0.65f * std::sin(u1 * kPi));
      const Vec2 p0 = at(a0, radius), p1 = at(a1, radius), q0 = at(a0, radius + w0), q1 = at(a1, radius + w1);
      canvas.Triangle(p0, p1, q1, c);
      canvas.Triangle(p0, q1, q0, c);
    }
    canvas.Triangle(at(angle - 6 * kDeg2Rad, radius + thick), at(angle + 6 * kDeg2Rad, radius + thick),
                    at(angle, radius + thick * 2.1f), c);
    const int n = drawn_.damageMarks++;
    drawn_.damageAngles[n] = angle * kRad2Deg;
    drawn_.damagePoints[n] = at(angle, radius + thick * 0.5f);
  }
}

void Hud::DrawLowHealth(const kit::PlayerHealth* health, float now, Vec2 screen, HudCanvas& canvas) {
  if (!health || health->IsDead() || health->maximumHitPoints <= 0) return;
  const float limit = std::min(kLowHealth, health->maximumHitPoints * 0.35f);
  if (health->hitPoints > limit) return;
  // Stronger the lower it gets, with a slow beat.
  const float depth = Clamp01((limit - health->hitPoints) / limit);
  const float beat = 0.82f + 0.18f * std::sin(now * 5.5f);
  const float strength = (0.45f + 0.55f * depth) * beat;
  // Four bands, dark red at the screen's edge fading to nothing inward, meeting on the
  // diagonals at the corners.
  const float band = std::min(screen.x, screen.y) * 0.18f;
  const Color edge{0.75f, 0.02f, 0.02f, 0.8f * strength}, clear{0.75f, 0.02f, 0.02f, 0};
  const Vec2 o[4] = {{0, 0}, {screen.x, 0}, {screen.x, screen.y}, {0, screen.y}};
  const Vec2 i[4] = {{band, band}, {screen.x - band, band}, {screen.x - band, screen.y - band}, {band, screen.y - band}};
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    canvas.Shaded(o[k], o[n], i[n], edge, edge, clear);
    canvas.Shaded(o[k], i[n], i[k], edge, clear, clear);
  }
  drawn_.lowHealth = strength;
}

void Hud::DrawObjective(const ObjectiveTarget& target, const CameraView& camera, Vec2 screen, float uiScale,
                        HudCanvas& canvas) {
  const Vec3 local = InCamera(camera, target.position);
  const float tanV = std::tan(camera.fieldOfView * 0.5f * kDeg2Rad);
  const float aspect = screen.y > 0 ? screen.x / screen.y : 1;
  const float s = uiScale;
  const Vec2 mid = screen * 0.5f;
  // The marker keeps inside the play area: clear of the touch buttons' column on the right
  // and of the pause buttons along the top.
  const float left = 70 * s, right = screen.x - 170 * s, top = 100 * s, bottom = screen.y - 90 * s;
  Vec2 point;
  bool inView = false;
  if (local.z > 0.1f) {
    const float nx = local.x / (local.z * tanV * aspect), ny = local.y / (local.z * tanV);
    point = {(nx + 1) * 0.5f * screen.x, (1 - ny) * 0.5f * screen.y};
    inView = point.x >= left && point.x <= screen.x - left && point.y >= top && point.y <= bottom;
  }
  const float distance = local.Length();
  char text[48];
  std::snprintf(text, sizeof text, "%s  %d m", target.label, static_cast<int>(std::lround(distance)));
  const Color ink = kObjective, shade{0, 0, 0, 0.45f};
  if (inView) {
    // Over the object: a diamond pointing down at it, its name and distance above.
    const float r = 11 * s;
    const Vec2 c{point.x, point.y - r * 1.6f};
    canvas.Triangle({c.x - r, c.y}, {c.x + r, c.y}, {c.x, c.y + r * 1.4f}, ink);
    canvas.Triangle({c.x - r, c.y}, {c.x, c.y - r}, {c.x + r, c.y}, ink);
    canvas.Triangle({c.x - r * 0.45f, c.y}, {c.x, c.y - r * 0.45f}, {c.x + r * 0.45f, c.y}, shade);
    const Rect label{c.x - 110 * s, c.y - r - 32 * s, 220 * s, 28 * s};
    canvas.Label(text, label, 22 * s, ink, TextAlignment::MiddleCenter);
  } else {
    // At the edge, on the line from the middle toward it, an arrow pointing the way; from
    // behind, to the side it is on.
    Vec2 v = point - mid;
    if (local.z <= 0.1f) {
      const float across = std::fabs(local.x) + std::fabs(local.z) + 1e-3f;
      v = {local.x >= 0 ? 1.0f : -1.0f, Clamp(-local.y / across, -1.0f, 1.0f) * 0.3f};
    }
    const float len = v.Length();
    v = len > 1e-4f ? v / len : Vec2(1, 0);
    const float hw = v.x > 0 ? right - mid.x : mid.x - left;
    const float hh = (v.y > 0 ? bottom - mid.y : mid.y - top);
    const float t = std::min(std::fabs(v.x) > 1e-4f ? hw / std::fabs(v.x) : 1e9f, std::fabs(v.y) > 1e-4f ? hh / std::fabs(v.y) : 1e9f);
    point = mid + v * t;
    const float r = 16 * s;
    const Vec2 side{-v.y, v.x};
    canvas.Disc(point, r * 1.15f, shade);
    canvas.Triangle(point + v * (r * 1.1f), point - v * (r * 0.6f) + side * r * 0.85f, point - v * (r * 0.6f) - side * r * 0.85f, ink);
    // The label stays on the screen's side of the arrow.
    const float lx = std::clamp(point.x - 110 * s, 4 * s, screen.x - 224 * s);
    const float ly = point.y + (v.y > 0.5f ? -r * 2.9f : r * 1.5f);
    canvas.Label(text, {lx, ly, 220 * s, 26 * s}, 20 * s, ink, TextAlignment::MiddleCenter);
  }
  drawn_.objective = true;
  drawn_.objectiveOnEdge = !inView;
  drawn_.objectivePoint = point;
  drawn_.objectiveDistance = distance;
}

}  // namespace ct::render
