// The people as drawn: the body clips they move by, the parts a posed figure is made of, and
// a line-up of every kind and pose drawn in a window (kept as a picture when
// CTOPS_KEEP_PICTURES names a folder).
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/anim/BodyClips.h"
#include "engine/gfx/Gfx.h"
#include "kit/Kit.h"
#include "kit/PlayerRig.h"
#include "render/Gl.h"
#include "render/Render.h"

namespace ct::render {
namespace {

// How far a part reaches up and down from its centre, turned as it is.
float HalfHeight(const Solid& s) {
  return 0.5f * (std::fabs((s.rotation * Vec3::Right()).y * s.scale.x) + std::fabs((s.rotation * Vec3::Up()).y * s.scale.y) +
                 std::fabs((s.rotation * Vec3::Forward()).y * s.scale.z));
}
float LowestY(const std::vector<Solid>& parts) {
  float low = 1e9f;
  for (const Solid& s : parts) low = std::min(low, s.position.y - HalfHeight(s));
  return low;
}
float HighestY(const std::vector<Solid>& parts) {
  float high = -1e9f;
  for (const Solid& s : parts) high = std::max(high, s.position.y);
  return high;
}

TEST(BodyClips, EveryPoseHasAClipAndLoopsWrap) {
  for (const char* name : {"idle", "walk", "run", "crouch", "aim", "shoot", "reload", "hit", "death", "kneel", "throw"}) {
    const AnimationClip* clip = BodyClip(name);
    ASSERT_NE(clip, nullptr) << name;
    EXPECT_FALSE(clip->curves.empty()) << name;
  }
  EXPECT_EQ(BodyClip("dance"), nullptr);
  // A stride a whole cycle on is where it started; a fall held at its end stays down.
  const AnimationClip& walk = *BodyClip("walk");
  BodyPose a, b;
  SampleBody(walk, 0.3f, a);
  SampleBody(walk, 0.3f + walk.length * 3, b);
  for (int j = 0; j < kBodyJointCount; ++j) EXPECT_NEAR(a.joint[j], b.joint[j], 1e-3f) << BodyJointName(BodyJoint(j));
  BodyPose down;
  SampleBody(*BodyClip("death"), 30, down);
  EXPECT_NEAR(down[BodyJoint::Fall], 90, 1e-3f);
}

TEST(FigureParts, StandingCrouchingKneelingAndFallenStandOnTheGroundAtTheirHeights) {
  Figure f;
  f.position = {3, 0, 5};
  std::vector<Solid> parts;
  SceneCollector::AppendFigure(f, parts);
  const float standing = HighestY(parts);
  EXPECT_NEAR(standing, 1.7f, 0.12f);
  EXPECT_NEAR(LowestY(parts), 0, 0.08f) << "boots on the ground";
  auto height = [&](auto change) {
    Figure g = f;
    change(g);
    parts.clear();
    SceneCollector::AppendFigure(g, parts);
    EXPECT_GT(LowestY(parts), -0.12f) << "nothing sinks into the ground";
    return HighestY(parts);
  };
  EXPECT_LT(height([](Figure& g) { g.crouched = true; }), standing - 0.3f);
  EXPECT_LT(height([](Figure& g) {
              g.bound = true;
              g.hasGun = false;
            }),
            standing - 0.3f);
  EXPECT_LT(height([](Figure& g) { g.sinceDeath = 3; }), 0.6f) << "the dead lie on the ground, toes up";
  // Twice as tall, twice as high.
  EXPECT_NEAR(height([](Figure& g) { g.height = 3.6f; }), standing * 2, 0.1f);
}

TEST(FigureParts, TheMuzzleIsAtTheEndOfTheGunAndFollowsTheAim) {
  Figure f;
  f.yaw = 90;  // facing +X
  f.pose = Pose::Aim;
  const Vec3 aimed = FigureMuzzle(f);
  EXPECT_GT(aimed.x, 0.6f) << "in front of the chest, along the facing";
  EXPECT_NEAR(aimed.y, 1.4f, 0.15f) << "at the shoulder when aiming";
  EXPECT_NEAR(aimed.z, 0, 0.25f);
  f.pose = Pose::Idle;
  EXPECT_LT(FigureMuzzle(f).y, aimed.y - 0.15f) << "lowered at rest";
  // The gun in the picture ends where the muzzle is.
  f.pose = Pose::Aim;
  std::vector<Solid> parts;
  SceneCollector::AppendFigure(f, parts);
  float nearest = 1e9f;
  for (const Solid& s : parts) nearest = std::min(nearest, Distance(s.position, aimed));
  EXPECT_LT(nearest, 0.25f);
}

// The parts in the thrown grenade's colour (the one in the hand).
std::vector<Solid> GrenadesIn(const std::vector<Solid>& parts) {
  std::vector<Solid> found;
  for (const Solid& s : parts)
    if (s.shape == Shape::Sphere && std::fabs(s.color.r - 0.2f) < 0.01f && std::fabs(s.color.g - 0.3f) < 0.01f &&
        std::fabs(s.color.b - 0.15f) < 0.01f)
      found.push_back(s);
  return found;
}

// A grenade throw: the free hand winds the grenade back over the head, lets go in front at
// the release, and goes back to the gun; with no gun in hand the same arm throws.
TEST(FigureParts, AThrowWindsTheGrenadeBackOverTheHeadAndLetsGoAtTheRelease) {
  for (bool gun : {true, false}) {
    SCOPED_TRACE(gun ? "with a gun" : "bare-handed");
    Figure f;
    f.kind = FigureKind::Player;
    f.hasGun = gun;  // facing +Z
    std::vector<Solid> parts;
    SceneCollector::AppendFigure(f, parts);
    EXPECT_TRUE(GrenadesIn(parts).empty()) << "no grenade in hand at rest";
    const float head = HighestY(parts);

    f.sinceThrow = 0.3f;  // wound back
    parts.clear();
    SceneCollector::AppendFigure(f, parts);
    std::vector<Solid> held = GrenadesIn(parts);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_GT(held[0].position.y, head - 0.2f) << "up by the head";
    EXPECT_LT(held[0].position.z, 0.05f) << "drawn back behind the shoulder";
    EXPECT_LT(held[0].position.x, 0) << "in the left (free) hand";

    f.sinceThrow = kThrowRelease - 0.02f;  // whipping over, just before it lets go
    parts.clear();
    SceneCollector::AppendFigure(f, parts);
    held = GrenadesIn(parts);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_GT(held[0].position.z, 0.15f) << "coming over in front";
    EXPECT_GT(held[0].position.y, 1.3f);

    f.sinceThrow = kThrowRelease + 0.05f;
    parts.clear();
    SceneCollector::AppendFigure(f, parts);
    EXPECT_TRUE(GrenadesIn(parts).empty()) << "gone from the hand after the release";

    // At the clip's end the pose is the one without a throw.
    std::vector<Solid> rest, after;
    f.sinceThrow = -1;
    SceneCollector::AppendFigure(f, rest);
    f.sinceThrow = kThrowLength - 0.001f;
    SceneCollector::AppendFigure(f, after);
    ASSERT_EQ(rest.size(), after.size());
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_LT(Distance(rest[i].position, after[i].position), 0.02f) << i;
  }
}

// The player's figure (seen in third person) plays the throw from the moment the off-hand
// throw starts, and the grenade the game throws appears as the hand lets it go.
TEST(FigureParts, ThePlayersFigureThrowsWhenTheGameThrowsAGrenade) {
  World world;
  kit::PlayerRig rig;
  world.RegisterScene("Yard", [&](Scene& s) {
    GameObject* ground = s.CreateObject("Ground");
    ground->transform.localPosition = {0, -0.25f, 0};
    ground->AddComponentWith<BoxCollider>([](BoxCollider& b) { b.size = {40, 0.5f, 40}; });
    rig = kit::BuildPlayer(s, {});
  });
  ASSERT_TRUE(world.OpenScene("Yard"));
  world.StepSeconds(0.5f);
  rig.view->thirdPersonActive = true;  // as the camera button does; the body shows from the next frame
  world.StepSeconds(0.05f);
  SceneCollector collector;
  SceneView seen;
  auto playerFigure = [&]() -> const Figure* {
    collector.Collect(world, seen);
    for (const Figure& f : seen.figures)
      if (f.kind == FigureKind::Player) return &f;
    return nullptr;
  };
  ASSERT_TRUE(playerFigure());
  EXPECT_LT(playerFigure()->sinceThrow, 0);

  ASSERT_TRUE(rig.inventory->ThrowGrenade());
  float releasedAt = -1, last = -1;
  for (int frame = 0; frame < 90; ++frame) {
    world.StepSeconds(1.0f / 60);
    const Figure* f = playerFigure();
    ASSERT_TRUE(f);
    if (frame < 50) { EXPECT_GT(f->sinceThrow, last) << "frame " << frame; }
    last = f->sinceThrow;
    if (releasedAt < 0 && !world.FindAll<kit::Grenade>().empty()) releasedAt = f->sinceThrow;
  }
  EXPECT_NEAR(releasedAt, kThrowRelease, 0.05f) << "the grenade leaves as the hand lets go";
  EXPECT_LT(last, 0) << "played through once";
}

// The game removes its dead a moment after they fall; the window keeps drawing the body where
// it fell, fading it out after a while, then forgets it. The living who go are not kept.
TEST(FigureBodies, TheDeadStayAfterTheirObjectGoesThenFadeAndGo) {
  World world;
  GameObject* soldier = nullptr;
  GameObject* bystander = nullptr;
  world.RegisterScene("Yard", [&](Scene& s) {
    GameObject* cam = s.CreateObject("Main Camera");
    cam->tag = "MainCamera";
    cam->transform.localPosition = {0, 1.6f, 0};
    auto person = [&](const char* name, Vec3 at) {
      GameObject* g = s.CreateObject(name);
      g->transform.localPosition = at;
      g->AddComponentWith<Look>([](Look& l) {
        l.shape = LookShape::Figure;
        l.size = {0.35f, 1.8f, 0};
      });
      return g;
    };
    soldier = person("soldier", {0, 0, 6});
    soldier->AddComponent<kit::DamageComponent>();
    bystander = person("bystander", {2, 0, 6});
    bystander->tag = "Flesh/Civilian";
  });
  ASSERT_TRUE(world.OpenScene("Yard"));
  world.Step();
  SceneCollector collector;
  SceneView seen;
  collector.Collect(world, seen, 16.0f / 9.0f);
  ASSERT_EQ(seen.figures.size(), 2u);
  EXPECT_EQ(seen.figures[0].kind, FigureKind::Soldier);
  EXPECT_EQ(seen.figures[1].kind, FigureKind::Civilian);
  EXPECT_LT(seen.figures[0].sinceDeath, 0);

  soldier->GetComponent<kit::DamageComponent>()->dead = true;
  world.StepSeconds(0.1f);
  collector.Collect(world, seen, 16.0f / 9.0f);
  EXPECT_GE(seen.figures[0].sinceDeath, 0);
  soldier->Destroy();
  bystander->Destroy();
  world.StepSeconds(0.1f);
  auto body = [&]() -> const Figure* {
    for (const Figure& f : seen.figures)
      if (Distance(f.position, {0, 0, 6}) < 1e-3f) return &f;
    return nullptr;
  };
  collector.Collect(world, seen, 16.0f / 9.0f);
  ASSERT_EQ(seen.figures.size(), 1u) << "the body stays, the bystander who left does not";
  ASSERT_TRUE(body());
  EXPECT_NEAR(body()->sinceDeath, 0.1f, 0.02f);
  EXPECT_EQ(body()->alpha, 1);
  EXPECT_EQ(body()->object, nullptr);

  float last = 1;
  for (float t = 0.2f; t < SceneCollector::kBodyStays + SceneCollector::kBodyFades - 0.1f; t += 0.1f) {
    world.StepSeconds(0.1f);
    collector.Collect(world, seen, 16.0f / 9.0f);
    ASSERT_TRUE(body()) << "gone early, at " << t << " s";
    EXPECT_LE(body()->alpha, last);
    last = body()->alpha;
  }
  EXPECT_LT(last, 0.2f) << "faded near the end";
  for (int i = 0; i < 3; ++i) world.StepSeconds(0.1f);
  collector.Collect(world, seen, 16.0f / 9.0f);
  EXPECT_TRUE(seen.figures.empty()) << "forgotten once faded";
}

// A line-up of every kind and pose, drawn for a look.
TEST(FigureParts, LineUpPicture) {
  const char* keep = std::getenv("CTOPS_KEEP_PICTURES");
  if (!keep || !std::getenv("DISPLAY")) GTEST_SKIP() << "only for a look: set CTOPS_KEEP_PICTURES and DISPLAY";
  std::string error;
  WindowOptions wo;
  wo.visible = false;
  auto window = GlWindow::Open(wo, &error);
  ASSERT_TRUE(window) << error;
  auto renderer = Renderer::Create(&error);
  ASSERT_TRUE(renderer) << error;
  SceneView view;
  view.hasLevel = true;
  view.solids.push_back({Shape::Box, {0, -0.5f, 4}, Quat::Identity(), {40, 1, 30}, MaterialColor("sand"), Surface::Sand});
  view.solids.push_back({Shape::Box, {0, 1.5f, 9}, Quat::Identity(), {20, 3, 1}, MaterialColor("brick"), Surface::Brick});
  struct Case {
    Pose pose;
    FigureKind kind;
    float shot, hit, death, reload;
    bool crouched, bound, gun;
    float thrown = -1;
    bool female = false;
  };
  const Case cases[] = {
      {Pose::Idle, FigureKind::Soldier, -1, -1, -1, -1, false, false, true},
      {Pose::Walk, FigureKind::Soldier, -1, -1, -1, -1, false, false, true},
      {Pose::Run, FigureKind::Soldier, -1, -1, -1, -1, false, false, true},
      {Pose::Shoot, FigureKind::Soldier, 0.03f, -1, -1, -1, false, false, true},
      {Pose::Idle, FigureKind::Player, -1, -1, -1, -1, true, false, true},
      {Pose::Idle, FigureKind::Soldier, -1, -1, -1, 0.5f, false, false, true},
      {Pose::Idle, FigureKind::Soldier, -1, 0.07f, -1, -1, false, false, true},
      {Pose::Idle, FigureKind::Soldier, -1, -1, 0.35f, -1, false, false, true},
      {Pose::Idle, FigureKind::Soldier, -1, -1, 3, -1, false, false, true},
      {Pose::Walk, FigureKind::Civilian, -1, -1, -1, -1, false, false, false},
      {Pose::Idle, FigureKind::Hostage, -1, -1, -1, -1, false, true, false},
      {Pose::Walk, FigureKind::Civilian, -1, -1, -1, -1, false, false, false, -1, true},
      {Pose::Idle, FigureKind::Player, -1, -1, -1, -1, false, false, true, 0.3f},
      {Pose::Idle, FigureKind::Player, -1, -1, -1, -1, false, false, true, kThrowRelease - 0.03f},
      {Pose::Walk, FigureKind::Player, -1, -1, -1, -1, false, false, true, 0.5f},
  };
  float x = -7.5f;
  for (const Case& c : cases) {
    Figure f;
    f.position = {x, 0, 5};
    f.yaw = 200;
    f.pose = c.pose;
    f.phase = 0.3f;
    f.kind = c.kind;
    f.body = c.kind == FigureKind::Civilian || c.kind == FigureKind::Hostage ? Color{0.85f, 0.8f, 0.6f, 1}
             : c.kind == FigureKind::Player                                  ? Color{0.15f, 0.3f, 0.6f, 1}
                                                                             : Color{0.55f, 0.12f, 0.1f, 1};
    f.sinceShot = c.shot;
    f.sinceHit = c.hit;
    f.sinceDeath = c.death;
    f.reload = c.reload;
    f.crouched = c.crouched;
    f.bound = c.bound;
    f.hasGun = c.gun;
    f.sinceThrow = c.thrown;
    f.female = c.female;
    view.figures.push_back(f);
    x += 1.5f;
  }
  // Four at a time, close up.
  for (size_t first = 0; first < view.figures.size(); first += 4) {
    const float mid = -7.5f + 1.5f * (static_cast<float>(first) + 1.5f);
    view.camera.position = {mid, 1.3f, 1.6f};
    view.camera.rotation = Quat::Euler(8, 0, 0);
    renderer->DrawScene(view, {1280, 720});
    std::vector<uint8_t> rgba;
    ReadFramebuffer(1280, 720, rgba);
    const auto file = std::filesystem::path(keep) / ("figures" + std::to_string(first / 4) + ".png");
    EXPECT_TRUE(WritePng(file, 1280, 720, rgba, &error)) << error;
  }
}

}  // namespace
}  // namespace ct::render
