// What the window collects from the scene for its 3D pass: view culling and the figures'
// records of their movement. No display needed.
#include <gtest/gtest.h>

#include "engine/gfx/Gfx.h"
#include "render/Render.h"

namespace ct::render {
namespace {

// Walks its figure along +X at `speed`, from `start`.
class Stroll : public Component {
 public:
  CT_COMPONENT(Stroll)
  float speed = 2;
  void OnFrame() override { GetTransform().Translate({speed * GetTime().deltaTime, 0, 0}, true); }
};

GameObject* Person(Scene& s, const char* name, Vec3 at) {
  GameObject* g = s.CreateObject(name);
  g->transform.localPosition = at;
  g->AddComponentWith<Look>([](Look& l) {
    l.shape = LookShape::Figure;
    l.size = {0.35f, 1.8f, 0};
  });
  return g;
}

GameObject* Block(Scene& s, const char* name, Vec3 at, Vec3 size) {
  GameObject* g = s.CreateObject(name);
  g->transform.localPosition = at;
  g->AddComponentWith<Look>([&](Look& l) {
    l.shape = LookShape::Box;
    l.size = size;
  });
  return g;
}

bool HasFigureAt(const SceneView& v, Vec3 p) {
  for (const Figure& f : v.figures)
    if (Distance(f.position, p) < 0.5f) return true;
  return false;
}

// The camera at eye height looking along +Z with a 60 degree vertical view.
class Collect : public ::testing::Test {
 protected:
  World world;
  void Build(std::function<void(Scene&)> more) {
    world.RegisterScene("Yard", [more](Scene& s) {
      GameObject* cam = s.CreateObject("Main Camera");
      cam->tag = "MainCamera";
      cam->transform.localPosition = {0, 1.6f, 0};
      more(s);
    });
    ASSERT_TRUE(world.OpenScene("Yard"));
    world.Step();
  }
};

TEST_F(Collect, WhatTheCameraCannotSeeIsLeftOutAndWhatItMightSeeIsKept) {
  struct Case {
    const char* name;
    Vec3 at;
    bool seen;
  };
  const Case figures[] = {
      {"ahead", {0, 0, 10}, true},
      {"at the edge of the view, partly in it", {11.5f, 0, 10}, true},
      {"beside, out of the view", {25, 0, 10}, false},
      {"behind", {0, 0, -5}, false},
      {"at the camera's feet", {0, 0, 0.2f}, true},
      {"beyond the far plane", {0, 0, 450}, false},
  };
  Build([&](Scene& s) {
    for (const Case& c : figures) Person(s, c.name, c.at);
    Block(s, "floor under everything", {0, -0.1f, 0}, {200, 0.2f, 200});
    Block(s, "crate behind", {0, 0.5f, -6}, {1, 1, 1});
  });
  SceneCollector collector;
  SceneView all, seen;
  collector.Collect(world, all);  // no aspect: the whole scene
  EXPECT_EQ(all.figures.size(), std::size(figures));
  EXPECT_EQ(all.solids.size(), 2u);
  EXPECT_EQ(all.culled, 0u);

  collector.Collect(world, seen, 16.0f / 9.0f);
  size_t expected = 0;
  for (const Case& c : figures) {
    EXPECT_EQ(HasFigureAt(seen, c.at), c.seen) << c.name;
    expected += c.seen;
  }
  EXPECT_EQ(seen.figures.size(), expected);
  ASSERT_EQ(seen.solids.size(), 1u);  // the floor reaches into the view; the crate behind does not
  EXPECT_NEAR(seen.solids[0].scale.x, 200, 1e-3f);
  EXPECT_EQ(seen.culled, std::size(figures) - expected + 1);
  EXPECT_TRUE(seen.hasLevel);

  // Turned round, the camera sees what was behind it.
  world.FindObject("Main Camera")->transform.SetEulerAngles({0, 180, 0});
  collector.Collect(world, seen, 16.0f / 9.0f);
  EXPECT_TRUE(HasFigureAt(seen, {0, 0, -5}));
  EXPECT_FALSE(HasFigureAt(seen, {0, 0, 10}));
}

TEST_F(Collect, AFigureKeepsItsPaceOutOfViewAndWhenOthersComeAndGo) {
  GameObject* walker = nullptr;
  GameObject* stander = nullptr;
  Build([&](Scene& s) {
    stander = Person(s, "stander", {-1, 0, 8});
    walker = Person(s, "walker", {-6, 0, -4});  // behind the camera
    walker->AddComponent<Stroll>();
  });
  SceneCollector collector;
  SceneView seen;
  auto poseOf = [&](const GameObject* g) {
    for (const Figure& f : seen.figures)
      if (Distance(f.position, g->transform.Position()) < 1e-3f) return f.pose;
    ADD_FAILURE() << g->name << " not collected";
    return Pose::Shoot;
  };
  for (int i = 0; i < 60; ++i) {
    world.Step();
    collector.Collect(world, seen, 16.0f / 9.0f);
    ASSERT_EQ(seen.figures.size(), 1u);  // the walker is behind all along
  }
  // Brought into view: it has been walking all the while, so it shows walking at once.
  walker->transform.SetPosition({-2, 0, 6});
  collector.Collect(world, seen, 16.0f / 9.0f);
  ASSERT_EQ(seen.figures.size(), 2u);
  EXPECT_EQ(poseOf(walker), Pose::Walk);
  EXPECT_EQ(poseOf(stander), Pose::Idle);

  // Figures before it in the scene go away and come: it is still known by its own record.
  stander->Destroy();
  world.Step();
  collector.Collect(world, seen, 16.0f / 9.0f);
  GameObject* newcomer = Person(*world.ActiveScene(), "newcomer", {1, 0, 8});
  world.Step();
  collector.Collect(world, seen, 16.0f / 9.0f);
  ASSERT_EQ(seen.figures.size(), 2u);
  EXPECT_EQ(poseOf(walker), Pose::Walk);
  EXPECT_EQ(poseOf(newcomer), Pose::Idle);
}

}  // namespace
}  // namespace ct::render
