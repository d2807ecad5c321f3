/*
 * Turns bullet hits into tracers, sparks, splinters, dust, blood and bullet holes. Add stores one
 * impact per shot, and a decal when it struck something solid; Age drops what has outlived its
 * time; Emit writes the shapes for one frame into the scene view. No particle is stored: Emit
 * works out each position from the impact's age and seed, so it can stay const and gives the same
 * picture for the same time.
 */
#include "render/Effects.h"

#include <algorithm>
#include <cmath>

#include "kit/Kit.h"

namespace ct::render {

namespace {

// A linear congruential step that wraps at 32 bits. The low 8 bits are the least random and are
// dropped; the other 24, divided by 2^24, give a value from 0 to just under 1.
float Unit(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return static_cast<float>(s >> 8) / 16777216.0f;
}
Vec3 Scatter(uint32_t& s) { return {Unit(s) * 2 - 1, Unit(s) * 2 - 1, Unit(s) * 2 - 1}; }

// The look of whatever a shot met: its own Look's material, else its parents'.
Surface SurfaceMet(const GameObject* g) {
  // The nearest Look with a material decides; one with an empty material passes the question to
  // its parents. A figure ends the search at once as Plain, and a null object or no match at all
  // counts as Concrete.
  for (const GameObject* p = g; p; p = p->transform.Parent())
    if (const Look* l = p->GetComponent<Look>()) {
      if (l->shape == LookShape::Figure) return Surface::Plain;
      if (!l->material.empty()) return SurfaceOf(l->material);
    }
  return Surface::Concrete;
}

bool Flesh(const GameObject* g) {
  return g && (g->GetComponentInParent<kit::DamageComponent>() || g->GetComponentInParent<kit::PlayerHealth>() ||
               g->GetComponent<kit::HitBox>());
}

Quat Facing(Vec3 normal) { return Quat::FromToRotation(Vec3::Up(), normal.Normalized()); }

}  // namespace

void ShotEffects::Clear() {
  impacts_.clear();
  decals_.clear();
}

void ShotEffects::Add(const kit::ShotRecord& shot, Vec3 muzzle, bool tracer) {
  const GameObject* met = shot.object.Get();
  // A shot that finds the player leaves nothing in the air before the eyes: the HUD says it.
  const bool onPlayer = met && met->GetComponentInParent<kit::PlayerHealth>();
  // A shot into the player is stored with hit false: its tracer can still be drawn, but no puff or
  // hole.
  Impact im{shot.to, shot.normal, muzzle, shot.time, SurfaceMet(met), Flesh(met), tracer, shot.hit && !onPlayer,
            static_cast<uint32_t>(shot.to.x * 7919.0f + shot.to.z * 104729.0f + shot.time * 1000.0f)};
  if (impacts_.size() >= kMaxImpacts) impacts_.erase(impacts_.begin());
  if (impacts_.capacity() < kMaxImpacts) impacts_.reserve(kMaxImpacts);
  impacts_.push_back(im);
  if (im.hit && !im.flesh) {
    if (decals_.capacity() < kMaxDecals) decals_.reserve(kMaxDecals);
    if (decals_.size() >= kMaxDecals) decals_.erase(decals_.begin());
    decals_.push_back({shot.to, shot.normal, shot.time});
  }
}

void ShotEffects::Age(double now) {
  // Times are the weapons' floats: a shot of this very frame may read a hair ahead of the clock.
  auto old = [&](double t, float life) { return now - t > life || now < t - 0.5; };
  // Entries more than half a second ahead of the clock go too: one stamped 10 is dropped once now
  // reads below 9.5, as after a clock restart.
  impacts_.erase(std::remove_if(impacts_.begin(), impacts_.end(), [&](const Impact& i) { return old(i.time, kImpactLife); }),
                 impacts_.end());
  decals_.erase(std::remove_if(decals_.begin(), decals_.end(), [&](const Decal& d) { return old(d.time, kDecalLife); }),
                decals_.end());
}

void ShotEffects::Emit(double now, SceneView& out) const {
  for (const Impact& im : impacts_) {
    const float age = std::max(0.0f, static_cast<float>(now - im.time));
    if (age > kImpactLife) continue;
    const Vec3 n = im.normal.Normalized();
    if (im.tracer && age < kTracerLife) {
      // A streak running from the muzzle to where the shot ended.
      const Vec3 d = im.at - im.from;
      const float length = d.Length();
      if (length > 0.5f) {
        // Both ends are fractions of the path. For a 10-unit shot at age 0 the head is at 0.4 and
        // the tail at 0.4 - 0.25 = 0.15, a streak 2.5 units long; the head arrives after 60% of
        // the tracer's life.
        const float head = std::min(1.0f, age / kTracerLife + 0.4f), tail = std::max(0.6f / length, head - 2.5f / length);
        Effect e{EffectKind::Tracer, im.from + d * tail, 0.007f, age / kTracerLife, {}};
        e.to = im.from + d * head;
        out.effects.push_back(e);
      }
    }
    if (!im.hit) continue;
    // A copy, so every frame draws the same numbers in the same order and each particle keeps its
    // own path.
    uint32_t seed = im.seed;
    const float t = age / kImpactLife;
    if (im.flesh) {
      // A red puff and a few drops.
      out.translucent.push_back({Shape::Sphere, im.at + n * (0.05f + 0.15f * t), Quat::Identity(),
                                 Vec3::One() * (0.14f + 0.4f * t), {0.5f, 0.05f, 0.04f, 0.9f * (1 - t)}, kSoftPuff});
      for (int k = 0; k < 4; ++k) {
        const Vec3 v = n * 1.2f + Scatter(seed) * 1.0f;
        const Vec3 p = im.at + v * age + Vec3(0, -4.9f * age * age, 0);
        out.solids.push_back({Shape::Sphere, p, Quat::Identity(), Vec3::One() * 0.03f, {0.45f, 0.03f, 0.03f, 1}});
      }
      continue;
    }
    switch (im.surface) {
      case Surface::Metal: {
        // Bright sparks on short arcs.
        for (int k = 0; k < 7; ++k) {
          const Vec3 v = (n * 2.5f + Scatter(seed) * 2.5f);
          const float life = 0.15f + 0.2f * Unit(seed);
          // Tested after the draws, because a skip before them would shift the seed and make the
          // remaining sparks jump.
          if (age > life) continue;
          const Vec3 p = im.at + v * age + Vec3(0, -4.9f * age * age, 0);
          Effect e{EffectKind::Spark, p, 0.012f, age / life, {}};
          e.to = p - v.Normalized() * 0.08f;
          out.effects.push_back(e);
        }
        break;
      }
      case Surface::Wood: {
        // Splinters thrown out, tumbling as they fall, and a little pale dust.
        for (int k = 0; k < 6; ++k) {
          const Vec3 v = n * 2.0f + Scatter(seed) * 1.6f;
          const Vec3 p = im.at + v * age + Vec3(0, -9.8f * 0.5f * age * age, 0);
          const Quat spin = Quat::AngleAxis(age * 900 * (Unit(seed) - 0.5f), Scatter(seed).Normalized() + Vec3(0, 0.01f, 0));
          out.solids.push_back({Shape::Box, p, spin, {0.015f, 0.015f, 0.07f}, {0.62f, 0.45f, 0.26f, 1}});
        }
        out.translucent.push_back({Shape::Sphere, im.at + n * 0.08f, Quat::Identity(), Vec3::One() * (0.12f + 0.3f * t),
                                   {0.7f, 0.6f, 0.45f, 0.5f * (1 - t)}, kSoftPuff});
        break;
      }
      default: {
        // Dust, in the colour of what was hit, rising and spreading; grit thrown out.
        const Color base = im.surface == Surface::Plain ? Color{0.6f, 0.58f, 0.55f, 1}
                                                          : Color{0.78f, 0.70f, 0.56f, 1};
        for (int k = 0; k < 3; ++k) {
          const Vec3 drift = n * (0.15f + 0.25f * Unit(seed)) + Scatter(seed) * 0.12f + Vec3(0, 0.2f, 0);
          // Growth differs by k, with factors 0.7, 1 and 1.3. Fading by the square thins the dust
          // early: at half life the alpha is 0.65 x 0.25, about 0.16.
          out.translucent.push_back({Shape::Sphere, im.at + drift * (0.3f + t), Quat::Identity(),
                                     Vec3::One() * (0.1f + 0.45f * t * (0.7f + 0.3f * k)),
                                     {base.r, base.g, base.b, 0.65f * (1 - t) * (1 - t)}, kSoftPuff});
        }
        for (int k = 0; k < 4; ++k) {
          const Vec3 v = n * 1.8f + Scatter(seed) * 1.4f;
          // All the grit ends together and nothing draws from this seed afterwards, so a break is
          // enough here.
          if (age > 0.35f) break;
          const Vec3 p = im.at + v * age + Vec3(0, -4.9f * age * age, 0);
          out.solids.push_back({Shape::Box, p, Quat::Identity(), Vec3::One() * 0.02f, {base.r * 0.7f, base.g * 0.7f, base.b * 0.7f, 1}});
        }
        break;
      }
    }
  }
  // Bullet holes: a dark scorched ring and a hole, flat on the surface, fading at the end.
  for (const Decal& d : decals_) {
    const float age = std::max(0.0f, static_cast<float>(now - d.time));
    if (age > kDecalLife) continue;
    // Full strength until the last two seconds, then linear: one second before the end it is 0.5.
    const float fade = std::min(1.0f, (kDecalLife - age) / 2.0f);
    const Vec3 n = d.normal.Normalized();
    const Quat q = Facing(n);
    // Lifted off the surface so that the two do not flicker against it, with the hole above the
    // ring so it stays visible.
    out.translucent.push_back({Shape::Cylinder, d.at + n * 0.004f, q, {0.09f, 0.002f, 0.09f}, {0.1f, 0.09f, 0.08f, 0.35f * fade}});
    out.translucent.push_back({Shape::Cylinder, d.at + n * 0.006f, q, {0.035f, 0.002f, 0.035f}, {0.02f, 0.02f, 0.02f, 0.9f * fade}});
  }
}

}  // namespace ct::render
