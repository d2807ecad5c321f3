// What shots leave behind in the window: tracers along the line of automatic fire, impacts by
// the surface met (dust off sand and stone, sparks off metal, splinters off wood, a puff off a
// body), short-lived bullet holes, and the brief light of a muzzle flash. Read from the shot
// records the weapons keep; remembered here, never in the game.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Core.h"
#include "engine/gfx/Gfx.h"
#include "render/Render.h"

namespace ct::kit {
struct ShotRecord;
}

namespace ct::render {

class ShotEffects {
 public:
  static constexpr float kImpactLife = 0.6f, kDecalLife = 8, kTracerLife = 0.07f;
  static constexpr size_t kMaxImpacts = 64, kMaxDecals = 64;

  void Clear();
  // A shot seen for the first time; `muzzle` is where it is drawn leaving from, `tracer` whether
  // it streaks (automatic fire).
  void Add(const kit::ShotRecord& shot, Vec3 muzzle, bool tracer);
  // Adds what is alive at game time `now` to the view: tracers and sparks to the effects,
  // dust, puffs and holes to the translucent list, splinters to the solids.
  void Emit(double now, SceneView& out) const;
  // Forgets what has run its course (allocates nothing).
  void Age(double now);

 private:
  struct Impact {
    Vec3 at, normal, from;
    double time;
    Surface surface;
    bool flesh;
    bool tracer;
    bool hit;
    uint32_t seed;
  };
  std::vector<Impact> impacts_;
  struct Decal {
    Vec3 at, normal;
    double time;
  };
  std::vector<Decal> decals_;
};

}  // namespace ct::render
