// What shots leave in the window: impacts by the surface met, holes that outlast them, tracers
// for automatic fire only. No display needed.
#include <gtest/gtest.h>

#include "engine/gfx/Gfx.h"
#include "kit/Kit.h"
#include "render/Effects.h"

namespace ct::render {
namespace {

// Fires one automatic shot at each surface and looks at three moments: just after the hit, when
// only the hole may remain, and past the hole's life. A single shot that misses is checked last.
TEST(ShotEffects, ImpactsBySurfaceHolesOutlastThemTracersOnlyForAutomaticFire) {
  World world;
  world.RegisterScene("Range", [](Scene&) {});
  ASSERT_TRUE(world.OpenScene("Range"));
  Scene& scene = *world.ActiveScene();
  // The material doubles as the object's name, which SCOPED_TRACE prints when a case fails.
  auto block = [&](const char* material) {
    GameObject* g = scene.CreateObject(material);
    g->AddComponentWith<Look>([&](Look& l) { l.material = material; });
    return g;
  };
  GameObject* body = scene.CreateObject("body");
  // The body has no Look; its damage component is what sets it apart from the blocks, and it
  // expects a puff and no hole.
  body->AddComponent<kit::DamageComponent>();
  struct Case {
    GameObject* met;
    bool sparks, splinters, puff, hole;
  };
  const Case cases[] = {
      {block("metal barrel"), true, false, false, true},
      {block("crate"), false, true, false, true},
      {block("sand"), false, false, false, true},
      {body, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.met->name);
    // Fresh for each case, so no hole carries over from the surface before.
    ShotEffects fx;
    kit::ShotRecord shot;
    shot.from = {0, 1.5f, 0};
    shot.to = {0, 1.5f, 10};
    shot.normal = {0, 0, -1};
    shot.time = 5;
    shot.hit = true;
    shot.object = c.met;
    fx.Add(shot, shot.from, true);
    SceneView v;
    fx.Emit(5.05, v);
    size_t sparks = 0, tracers = 0;
    // Muzzle flashes add 0, and anything else that is not a spark counts as a tracer.
    for (const Effect& e : v.effects) (e.kind == EffectKind::Spark ? sparks : tracers) += e.kind != EffectKind::MuzzleFlash;
    EXPECT_EQ(sparks > 0, c.sparks);
    EXPECT_EQ(tracers, 1u) << "automatic fire streaks";
    // Splinters are known by their looks: long thin boxes, more red than blue. Changing their
    // colour or proportions in the effects breaks this check.
    const bool splinters = std::any_of(v.solids.begin(), v.solids.end(), [](const Solid& s) {
      return s.shape == Shape::Box && s.color.r > s.color.b * 1.5f && s.scale.z > s.scale.x * 3;
    });
    EXPECT_EQ(splinters, c.splinters);
    const bool puff = std::any_of(v.translucent.begin(), v.translucent.end(),
                                  [](const Solid& s) { return s.color.r > 0.4f && s.color.g < 0.1f; });
    EXPECT_EQ(puff, c.puff);
    // Later, only the hole is left; later still, nothing.
    fx.Age(8);
    SceneView later;
    fx.Emit(8, later);
    EXPECT_TRUE(later.effects.empty() && later.solids.empty());
    EXPECT_EQ(!later.translucent.empty(), c.hole);
    // Measured from the shot's time of 5, a tenth of a second past the hole's life.
    fx.Age(5 + ShotEffects::kDecalLife + 0.1);
    SceneView gone;
    fx.Emit(5 + ShotEffects::kDecalLife + 0.1, gone);
    EXPECT_TRUE(gone.translucent.empty());
  }
  // A single shot does not streak; a miss leaves nothing where it ended.
  ShotEffects fx;
  kit::ShotRecord miss;
  miss.from = {0, 1.5f, 0};
  miss.to = {0, 1.5f, 300};
  miss.time = 1;
  fx.Add(miss, miss.from, false);
  SceneView v;
  // Only 0.02 s after the shot, so a streak would still have been caught in flight.
  fx.Emit(1.02, v);
  EXPECT_TRUE(v.effects.empty() && v.solids.empty() && v.translucent.empty());
}

}  // namespace
}  // namespace ct::render
