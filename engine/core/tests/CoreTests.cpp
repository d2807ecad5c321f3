#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/Core.h"
#include "engine/core/Near.h"

using namespace ct;

namespace {

// Records every call it gets into a shared journal.
struct Probe : Component {
  // Gives the class the name that error lines in the log use. A component without it is logged as
  // plain "Component", as the timed call test expects for Routines.
  CT_COMPONENT(Probe)
  std::vector<std::string>* journal = nullptr;
  std::string id = "p";
  void Note(const char* what) {
    // The journal may be null: the "BadJob" scene adds a Probe with plain AddComponent and never
    // sets one.
    if (journal) journal->push_back(id + "." + what);
  }
  void OnCreate() override { Note("create"); }
  void OnEnable() override { Note("enable"); }
  void OnDisable() override { Note("disable"); }
  void OnFirstFrame() override { Note("first"); }
  void OnFrame() override { Note("frame"); }
  void OnDestroy() override { Note("destroy"); }
};

struct Fixture : ::testing::Test {
  std::vector<std::string> journal;  // outlives the world: its teardown still reports
  World world;
  Scene* scene = nullptr;

  void SetUp() override {
    world.RegisterScene("A", [](Scene& s) { s.CreateObject("a-root"); });
    world.RegisterScene("B", [](Scene& s) { s.CreateObject("b-root"); });
    ASSERT_TRUE(world.OpenScene("A"));
    scene = world.ActiveScene();
  }
  // Fields are set in the AddComponentWith callback, which runs before OnCreate. In an active
  // scene a component is created while it is being added, so setting the journal afterwards would
  // lose "create" and "enable".
  Probe* MakeProbe(const std::string& id, GameObject* parent = nullptr) {
    GameObject* g = scene->CreateObject(id, parent);
    return g->AddComponentWith<Probe>([&](Probe& p) {
      p.journal = &journal;
      p.id = id;
    });
  }
  // One step is 1/60 s of game time at time scale 1, so Frames(30) is half a second. The waits and
  // call counts in the tests below are worked out from this.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Step();
  }
};

TEST_F(Fixture, LifecycleOrderAndDeferredDestruction) {
  Probe* p = MakeProbe("p");
  EXPECT_EQ(journal, (std::vector<std::string>{"p.create", "p.enable"}));
  Ref<Probe> ref(p);
  Frames(2);
  // OnFirstFrame comes once, just before the first OnFrame, and not at creation.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.create", "p.enable", "p.first", "p.frame", "p.frame"}));

  journal.clear();
  p->GetGameObject().Destroy();
  EXPECT_TRUE(ref);  // no call has run yet: it goes at the end of the frame
  Frames(1);
  EXPECT_FALSE(ref);
  // There is no "p.frame": an object destroyed between frames gets no further frame call, only its
  // teardown in the next step.
  EXPECT_EQ(journal, (std::vector<std::string>{"p.disable", "p.destroy"}));
}

TEST_F(Fixture, DestroyedDuringFrameStillGetsThatFramesCallsThenNothing) {
  struct Killer : Component {
    Ref<GameObject> victim;
    // The Ref turns empty once the victim is gone, so in the later frames the check fails and
    // nothing is called through it.
    void OnFrame() override {
      if (victim) victim->Destroy();
    }
  };
  // The right side of an assignment is evaluated first, so "v" is created before "k" and the
  // killer that points to it.
  scene->CreateObject("k")->AddComponent<Killer>()->victim = &MakeProbe("v")->GetGameObject();
  Frames(1);
  // The whole life of "v" fits in one step: the destruction asked for during the frame calls is
  // carried out after them, as disable and then destroy.
  EXPECT_EQ(journal, (std::vector<std::string>{"v.create", "v.enable", "v.first", "v.frame", "v.disable", "v.destroy"}));
  journal.clear();
  Frames(2);
  EXPECT_TRUE(journal.empty());
}

TEST_F(Fixture, InactiveObjectsWaitForActivationAndChildrenFollowParent) {
  GameObject* parent = scene->CreateObject("parent");
  // Switched off before the child is added, so the child is inactive through its parent although
  // its own flag was never touched.
  parent->SetActive(false);
  MakeProbe("c", parent);
  EXPECT_TRUE(journal.empty());  // created on first activation
  Frames(1);
  EXPECT_TRUE(journal.empty());
  parent->SetActive(true);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.create", "c.enable"}));
  journal.clear();
  parent->SetActive(false);
  EXPECT_EQ(journal, (std::vector<std::string>{"c.disable"}));
  journal.clear();
  parent->SetActive(true);
  Frames(1);
  // OnCreate is not repeated on the second activation. OnFirstFrame was still owed, because the
  // first time the object was switched off again before a frame had run.
  EXPECT_EQ(journal, (std::vector<std::string>{"c.enable", "c.first", "c.frame"}));
}

TEST_F(Fixture, PerFrameCallsKeepCreationOrderWhateverTheOrderOfEnabling) {
  // Only some components have per-frame work; re-enabled ones take their old place.
  struct Quiet : Component {};  // no OnFrame of its own
  // Checks that frame work is also found when the override sits in a base class, not only in the
  // component's own type.
  struct Derived : Probe {};    // OnFrame inherited from a class that has one
  Probe* a = MakeProbe("a");
  scene->CreateObject("q1")->AddComponent<Quiet>();
  Probe* b = MakeProbe("b");
  GameObject* holder = scene->CreateObject("c");
  auto* c = holder->AddComponentWith<Derived>([&](Derived& d) {
    d.journal = &journal;
    d.id = "c";
  });
  scene->CreateObject("q2")->AddComponent<Quiet>();
  // Runs one frame and returns the first letter of each line ending in ".frame", so "a.frame",
  // "b.frame", "c.frame" become "abc". Ids must be one letter long for this to be readable.
  auto frameCalls = [&] {
    journal.clear();
    Frames(1);
    std::string out;
    for (auto& line : journal)
      if (line.size() > 6 && line.substr(line.size() - 6) == ".frame") out += line[0];
    return out;
  };
  EXPECT_EQ(frameCalls(), "abc");
  // The cases build on each other: each starts from the state the one before it left, so their
  // order matters. For example "abc" after "c's object on, then b's" needs both to have been off.
  const struct {
    const char* what;
    std::function<void()> change;
    const char* order;
  } cases[] = {
      {"a disabled", [&] { a->SetEnabled(false); }, "bc"},
      {"a enabled again", [&] { a->SetEnabled(true); }, "abc"},
      {"b's object off, c's too", [&] { b->GetGameObject().SetActive(false), holder->SetActive(false); }, "a"},
      {"c's object on, then b's", [&] { holder->SetActive(true), b->GetGameObject().SetActive(true); }, "abc"},
      {"a off and on within one frame", [&] { a->SetEnabled(false), a->SetEnabled(true); }, "abc"},
      {"b destroyed", [&] { b->GetGameObject().Destroy(); }, "ac"},
      {"a component added to c's object", [&] {
         // The new component sits on an old object but was created last, so it runs after "c": the
         // order follows the components, not their objects.
         holder->AddComponentWith<Probe>([&](Probe& p) { p.journal = &journal, p.id = "d"; });
       }, "acd"},
  };
  for (auto& k : cases) {
    // The change may itself write enable or disable lines. They do not count, because frameCalls
    // empties the journal before it steps.
    k.change();
    EXPECT_EQ(frameCalls(), k.order) << k.what;
  }
  (void)c;
}

TEST_F(Fixture, ComponentsOfABuiltSceneAreCreatedWithFieldsAlreadySet) {
  // A builder wires fields after AddComponent; the component must see them in OnCreate.
  std::string seen;
  struct Reader : Component {
    std::string field;
    std::string* out = nullptr;
    // Writes through a pointer that is null until the builder sets it, so running OnCreate inside
    // AddComponent would crash here rather than just fail the comparison.
    void OnCreate() override { *out = field; }
  };
  // While a builder runs its scene is not active yet, so creation waits until the builder has
  // returned. In an active scene the same AddComponent would create at once.
  world.RegisterScene("C", [&](Scene& s) {
    auto* r = s.CreateObject("r")->AddComponent<Reader>();
    r->out = &seen;
    r->field = "wired";
  });
  ASSERT_TRUE(world.OpenScene("C"));
  EXPECT_EQ(seen, "wired");
}

TEST_F(Fixture, TransformHierarchy) {
  GameObject* a = scene->CreateObject("a");
  GameObject* b = scene->CreateObject("b", a);
  a->transform.localPosition = {1, 0, 0};
  a->transform.localRotation = Quat::Euler(0, 90, 0);
  b->transform.localPosition = {0, 0, 2};
  // Turning by 90 degrees about y takes local z to world x, so b's offset (0, 0, 2) becomes (2, 0,
  // 0), and adding a's position (1, 0, 0) gives x = 3.
  Vec3 p = b->transform.Position();
  EXPECT_NEAR(p.x, 3, 1e-5);
  EXPECT_NEAR(p.z, 0, 1e-5);
  EXPECT_NEAR(b->transform.Forward().x, 1, 1e-5);
  // With true as second argument the world position is kept and the local values are worked out
  // anew. With false, used further down, the local values stay and the world position may jump.
  b->transform.SetParent(nullptr, true);
  EXPECT_NEAR(b->transform.Position().x, 3, 1e-5);
  EXPECT_EQ(a->transform.ChildCount(), 0u);
  b->transform.SetPosition({5, 5, 5});
  b->transform.SetParent(a, true);
  Vec3 back = b->transform.Position();
  EXPECT_NEAR(back.y, 5, 1e-5);
  EXPECT_EQ(a->transform.Find("b"), b);
  // A slash in the name walks from parent to child, while Find on a transform starts from that
  // transform.
  EXPECT_EQ(scene->FindObject("a/b"), b);
}

TEST_F(Fixture, ChildrenKeepTheirOrderAsTheyOutgrowTheTransformAndShrinkBack) {
  // The first two children live inside the transform, more on the heap: order and moves must
  // come through every change between the two.
  GameObject* root = scene->CreateObject("root");
  std::vector<GameObject*> kids;
  auto names = [&] {
    std::string out;
    for (size_t i = 0; i < root->transform.ChildCount(); ++i) out += root->transform.Child(i)->name;
    return out;
  };
  for (const char* n : {"a", "b", "c", "d", "e"}) kids.push_back(scene->CreateObject(n, root));
  EXPECT_EQ(names(), "abcde");
  kids[1]->transform.SetParent(nullptr);
  kids[3]->transform.SetParent(nullptr);
  EXPECT_EQ(names(), "ace");
  kids[0]->transform.SetParent(nullptr);
  EXPECT_EQ(names(), "ce");  // back inside
  kids[1]->transform.SetParent(root);
  kids[3]->transform.SetParent(root);
  EXPECT_EQ(names(), "cebd");
  EXPECT_EQ(root->transform.Find("d"), kids[3]);
  for (GameObject* g : {kids[2], kids[4], kids[1], kids[3]}) (void)g->transform.Position();
  root->transform.localPosition = {0, 3, 0};
  for (GameObject* g : {kids[2], kids[4], kids[1], kids[3]}) EXPECT_NEAR(g->transform.Position().y, 3, 1e-5) << g->name;
  kids[4]->Destroy();
  world.Step();
  EXPECT_EQ(names(), "cbd");
}

TEST_F(Fixture, WorldPoseIsCachedAndItsVersionChangesOnlyWhenItOrAParentMoves) {
  GameObject* root = scene->CreateObject("root");
  GameObject* arm = scene->CreateObject("arm", root);
  GameObject* hand = scene->CreateObject("hand", arm);
  GameObject* other = scene->CreateObject("other");
  arm->transform.localPosition = {0, 0, 1};
  hand->transform.localPosition = {0, 0, 1};
  Transform* all[] = {&root->transform, &arm->transform, &hand->transform, &other->transform};
  uint64_t seen[4];
  auto look = [&] {
    for (int i = 0; i < 4; ++i) seen[i] = all[i]->WorldVersion();
  };
  // Gives one digit per transform in the order root, arm, hand, other: "0110" means that arm and
  // hand got a new version since the last look.
  auto changed = [&] {
    std::string out;
    for (int i = 0; i < 4; ++i) out += all[i]->WorldVersion() != seen[i] ? '1' : '0';
    return out;
  };
  look();
  // A version that has been read is never 0, so 0 is free to mean "nothing seen yet".
  for (uint64_t v : seen) EXPECT_NE(v, 0u);

  struct Case {
    const char* what;
    std::function<void()> move;
    const char* changed;  // root, arm, hand, other
  };
  // The cases share one hierarchy and run in order. After "the arm is re-parented" arm and hand
  // hang under other, which is why moving other then gives "0111".
  const Case cases[] = {
      {"nothing", [] {}, "0000"},
      {"same value again", [&] { arm->transform.localPosition = {0, 0, 1}; }, "0000"},
      {"the hand", [&] { hand->transform.localPosition += Vec3(0, 1, 0); }, "0010"},
      {"the arm turns", [&] { arm->transform.localRotation = Quat::Euler(0, 90, 0); }, "0110"},
      {"the root scales", [&] { root->transform.localScale = Vec3(2, 2, 2); }, "1110"},
      {"world set on the hand", [&] { hand->transform.SetPosition({5, 0, 0}); }, "0010"},
      {"the arm is re-parented", [&] { arm->transform.SetParent(other); }, "0110"},
      {"the new parent moves", [&] { other->transform.Translate({1, 0, 0}); }, "0111"},
      {"two writes, one look", [&] {
         // Root has no children at this point, so only its own digit changes.
         root->transform.localPosition = {0, 1, 0};
         root->transform.localPosition = {0, 2, 0};
       }, "1000"},
  };
  for (const Case& c : cases) {
    // Takes new reference versions before each move, so that a case reports its own effect and not
    // that of earlier ones.
    look();
    c.move();
    EXPECT_EQ(changed(), c.changed) << c.what;
  }

  // The cache gives what walking the chain gives, after every kind of write.
  arm->transform.SetParent(root, false);
  root->transform.localPosition = {1, 0, 0};
  root->transform.localRotation = Quat::Euler(0, 90, 0);
  root->transform.localScale = Vec3(2, 2, 2);
  arm->transform.localPosition = {0, 0, 1};
  // The cases above left the arm turned by 90 degrees. Clearing it leaves root as the only turn in
  // the chain, which the sums below assume.
  arm->transform.localRotation = Quat::Euler(0, 0, 0);
  hand->transform.localPosition = {0, 0, 1};
  EXPECT_NEAR(hand->transform.Position().x, 1 + 4, 1e-4);  // two steps of 2 along the turned z
  EXPECT_NEAR(hand->transform.Position().z, 0, 1e-4);
  EXPECT_NEAR(hand->transform.LossyScale().y, 2, 1e-5);
  root->transform.localPosition = {0, 0, 0};  // only a parent moves: the child's read follows
  EXPECT_NEAR(hand->transform.Position().x, 4, 1e-4);
  // Cancels root's 90 degree turn, so the same two steps of 2 now run along world z and give z =
  // 4.
  root->transform.Rotate({0, -90, 0});
  EXPECT_NEAR(hand->transform.Position().z, 4, 1e-4);
  EXPECT_NEAR(hand->transform.Forward().z, 1, 1e-5);
}

// --- routines ---------------------------------------------------------------------

struct Routines : Component {
  std::vector<std::string> steps;
  Routine Wait(float s) {
    steps.push_back("begin");
    co_await Seconds(s);
    steps.push_back("after");
  }
  Routine Frames() {
    steps.push_back("f0");
    co_await NextFrame();
    steps.push_back("f1");
    co_await NextFrame();
    steps.push_back("f2");
  }
  Routine Child() {
    steps.push_back("child-begin");
    co_await Seconds(0.1f);
    steps.push_back("child-end");
  }
  // Run starts the child at once, so "child-begin" is recorded before StartRoutine returns. The
  // parent goes on only when the child has ended.
  Routine Parent() {
    steps.push_back("parent-begin");
    co_await Run(Child());
    steps.push_back("parent-end");
  }
  // Waits a frame first, so that the exception is raised inside a world step and not inside
  // StartRoutine.
  Routine Throws() {
    co_await NextFrame();
    throw std::runtime_error("boom");
  }
};

TEST_F(Fixture, RoutineFirstStepRunsAtOnceAndWaitsAreGameTime) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  r->StartRoutine(r->Wait(1.0f));
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin"}));
  Frames(59);  // 59/60 s
  EXPECT_EQ(r->steps.size(), 1u);
  Frames(1);
  EXPECT_EQ(r->steps.size(), 2u);

  // At time scale 0 game time stands still: the wait never ends, per-frame calls go on.
  r->steps.clear();
  Probe* p = MakeProbe("p");
  world.SetTimeScale(0);
  r->StartRoutine(r->Wait(0.1f));
  journal.clear();
  Frames(120);
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin"}));
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "p.frame"), 120);
  (void)p;
  // At a small scale it stretches: 0.1 s at 0.5 takes 0.2 s of real time.
  world.SetTimeScale(0.5f);
  // At half scale a step adds 1/120 s: 11 steps make 0.092 s and 13 make 0.108 s. The twelfth
  // lands on 0.1 s itself, where float rounding would decide, so the test does not look there.
  Frames(11);
  EXPECT_EQ(r->steps.size(), 1u);
  Frames(2);
  EXPECT_EQ(r->steps.size(), 2u);
}

TEST_F(Fixture, AWaitEndsOnTheFrameThatReachesItsTimeNotTheOneAfter) {
  // At 60 fps a step seldom lands on a due time; a 0.25 s step lands on it exactly.
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  int called = 0;
  r->StartRoutine(r->Wait(0.5f));
  r->CallAfter("Half", 0.5f, [&] { ++called; });
  world.StepSeconds(0.25f);
  EXPECT_EQ(r->steps.size(), 1u);
  EXPECT_EQ(called, 0);
  world.StepSeconds(0.25f);  // game time 0.5: both are due now
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin", "after"}));
  EXPECT_EQ(called, 1);

  // A wait of no time ends on the next frame, also while game time stands still.
  r->steps.clear();
  world.SetTimeScale(0);
  r->StartRoutine(r->Wait(0));
  r->StartRoutine(r->Wait(0.25f));  // a real wait does not end at scale 0
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin", "begin"}));
  world.StepSeconds(0.25f);
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin", "begin", "after"}));
  for (int i = 0; i < 10; ++i) world.StepSeconds(0.25f);
  EXPECT_EQ(r->steps.size(), 3u);
}

TEST_F(Fixture, NextFrameAndChildRoutines) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  r->StartRoutine(r->Frames());
  EXPECT_EQ(r->steps.size(), 1u);
  Frames(1);
  EXPECT_EQ(r->steps.size(), 2u);
  Frames(1);
  EXPECT_EQ(r->steps.size(), 3u);

  r->steps.clear();
  RoutineId id = r->StartRoutine(r->Parent());
  EXPECT_EQ(r->steps, (std::vector<std::string>{"parent-begin", "child-begin"}));
  // Five frames are 0.083 s, still short of the child's 0.1 s, so the parent must count as running
  // although it only waits.
  Frames(5);
  EXPECT_EQ(r->steps.back(), "child-begin");
  EXPECT_TRUE(r->IsRoutineRunning(id));
  Frames(1);  // the child ends at 0.1 s and its parent goes on in the same frame
  EXPECT_EQ(r->steps, (std::vector<std::string>{"parent-begin", "child-begin", "child-end", "parent-end"}));
  EXPECT_FALSE(r->IsRoutineRunning(id));
}

// A routine waiting on a value (WhenPositive) against the same wait written as a loop of
// frames: both go on at the same frame and at the same turn within it.
struct Gate : Component {
  float open = 0;
  std::vector<std::string>* log = nullptr;
  void Note(const std::string& what) { log->push_back(what + "@" + std::to_string(GetTime().frameCount)); }
  Routine OpenAt(int64_t frame) {
    while (GetTime().frameCount < frame) co_await NextFrame();
    open = 1;
    Note("open");
  }
  Routine Wait(bool asLoop) {
    for (;;) {
      if (asLoop) {
        do co_await NextFrame();
        while (!(open > 0));
      } else {
        co_await WhenPositive(open);
      }
      Note(asLoop ? "loop" : "wait");
      open = 0;
    }
  }
  // Starts the wait in the middle of a frame's pass, with the value already positive.
  Routine StartWaitAt(int64_t frame, bool asLoop) {
    while (GetTime().frameCount < frame) co_await NextFrame();
    open = 1;
    StartRoutine(Wait(asLoop));
  }
};

TEST_F(Fixture, AWaitOnAValueGoesOnWhenALoopOfFramesWould) {
  for (bool asLoop : {true, false}) {
    std::vector<std::string> log;
    auto* g = scene->CreateObject("gate")->AddComponentWith<Gate>([&](Gate& c) { c.log = &log; });
    const int64_t f = world.GetTime().frameCount;
    g->StartRoutine(g->OpenAt(f + 3));  // runs before the wait in each frame: seen that frame
    g->StartRoutine(g->Wait(asLoop));
    g->StartRoutine(g->OpenAt(f + 6));  // runs after it: seen on the next frame
    g->open = 1;                        // positive already: still not before the next frame
    auto* late = scene->CreateObject("late")->AddComponentWith<Gate>([&](Gate& c) { c.log = &log; });
    late->StartRoutine(late->StartWaitAt(f + 4, asLoop));
    Frames(9);
    g->open = std::nanf("");  // not above zero
    Frames(2);
    g->open = -1;
    Frames(2);
    const std::string w = asLoop ? "loop" : "wait";
    auto at = [&](const std::string& what, int64_t frame) { return what + "@" + std::to_string(f + frame); };
    EXPECT_EQ(log, (std::vector<std::string>{at(w, 1), at("open", 3), at(w, 3), at(w, 5), at("open", 6), at(w, 7)}))
        << w;
    // Its owner goes while it waits: the wait ends with it and the value is not read again.
    g->GetGameObject().Destroy();
    late->GetGameObject().Destroy();
    Frames(2);
  }
}

// Logs "what@frame" lines, for tests of the order in which routines go on.
struct Timeline : Component {
  std::vector<std::string> lines;
  void Note(const std::string& what) { lines.push_back(what + "@" + std::to_string(GetTime().frameCount)); }
  // Ends within its first step whatever the value: 0 returns, 1 throws, 2 first runs another
  // instant child and so notes "instant" twice.
  Routine Instant(int how) {
    Note("instant");
    if (how == 1) throw std::runtime_error("at once");
    if (how == 2) co_await Run(Instant(0));  // ends at once as well, one level down
    co_return;
  }
  // Ends exactly `frames` frames after it was started, as each NextFrame takes one step.
  Routine Slow(int frames) {
    for (int i = 0; i < frames; ++i) co_await NextFrame();
    Note("slow-end");
  }
  Routine Parent(int how) {
    co_await Run(Instant(how));
    co_await Run(Slow(10));
    Note("parent-end");
  }
};

TEST_F(Fixture, AParentWaitsOnASlowChildAfterAnInstantOne) {
  // The end of the instant child must not be taken for the end of the next one.
  const struct {
    const char* what;
    int how;
  } cases[] = {{"returns", 0}, {"throws", 1}, {"runs an instant child itself", 2}};
  for (const auto& c : cases) {
    auto* t = scene->CreateObject(c.what)->AddComponent<Timeline>();
    // Read before the routine starts: its first step runs inside StartRoutine, so "instant"
    // carries this frame number.
    const std::string start = std::to_string(world.GetTime().frameCount);
    const std::string end = std::to_string(world.GetTime().frameCount + 10);
    t->StartRoutine(t->Parent(c.how));
    Frames(12);
    // The same lines are expected when the instant child throws: a failed child ends, and its
    // parent goes on as after a normal return.
    std::vector<std::string> expected{"instant@" + start, "slow-end@" + end, "parent-end@" + end};
    if (c.how == 2) expected.insert(expected.begin(), "instant@" + start);
    EXPECT_EQ(t->lines, expected) << c.what;
  }
}

struct Waiter : Component {
  std::vector<std::pair<int, int64_t>>* childEnds = nullptr;
  std::vector<std::pair<int, int64_t>>* parentResumes = nullptr;
  // Three ways for a child to take its time: frames, seconds, or a grandchild that does.
  Routine Child(int i, int kind, int frames) {
    // For kind 1 the wait is cut by 0.001 s so that rounding cannot push it to the next frame.
    // With 3 frames it is 0.049 s: not reached at frame 2 (0.033 s), reached at frame 3 (0.05 s).
    if (kind == 0)
      for (int k = 0; k < frames; ++k) co_await NextFrame();
    else if (kind == 1)
      co_await Seconds(frames / 60.0f - 0.001f);
    else
      co_await Run(Child(i, 0, frames));
    // With kind 2 the grandchild has already recorded the end under the same number. Recording it
    // again would give more than one entry per child and fail the size check.
    if (kind != 2) childEnds->push_back({i, GetTime().frameCount});
  }
  Routine Parent(int i, int kind, int frames) {
    co_await Run(Child(i, kind, frames));
    parentResumes->push_back({i, GetTime().frameCount});
  }
};

TEST_F(Fixture, AThousandParentsResumeOnTheFrameTheirChildEndsInStartOrder) {
  std::vector<std::pair<int, int64_t>> childEnds, parentResumes;
  std::vector<Waiter*> owners;
  for (int k = 0; k < 10; ++k)
    owners.push_back(scene->CreateObject("w" + std::to_string(k))->AddComponentWith<Waiter>([&](Waiter& w) {
      w.childEnds = &childEnds;
      w.parentResumes = &parentResumes;
    }));
  const int n = 1000;
  std::vector<int64_t> due(n);
  for (int i = 0; i < n; ++i) {
    // 7919 shares no factor with 40, so any 40 numbers in a row give each length from 1 to 40
    // once: i = 0 gives 1, i = 1 gives 40, i = 2 gives 39. Over 1000 routines exactly 25 end on
    // each frame.
    int frames = 1 + (i * 7919) % 40;  // scattered over 40 frames, many ending together
    // No step has run yet, so the frame count starts at 0 and a length in frames is also the
    // number of the frame it ends on.
    due[i] = frames;
    // Neighbouring numbers go to different components and use different kinds of wait, so the
    // order checked below has to hold across the whole world and not just within one owner.
    Waiter* w = owners[i % owners.size()];
    w->StartRoutine(w->Parent(i, i % 3, frames));
  }
  Frames(45);
  ASSERT_EQ(childEnds.size(), static_cast<size_t>(n));
  ASSERT_EQ(parentResumes.size(), static_cast<size_t>(n));
  // -1 stands for a child that never reported. No due frame is negative, so a missing child fails
  // the comparison.
  std::vector<int64_t> childFrame(n, -1);
  for (auto [i, f] : childEnds) childFrame[i] = f;
  for (int i = 0; i < n; ++i) EXPECT_EQ(childFrame[i], due[i]) << "child " << i;
  for (size_t k = 0; k < parentResumes.size(); ++k) {
    auto [i, f] = parentResumes[k];
    EXPECT_EQ(f, childFrame[i]) << "parent " << i;
    // Entries are in the order the parents resumed. Within one frame their numbers must rise,
    // which is the order in which they were started.
    if (k > 0 && parentResumes[k - 1].second == f) {
      EXPECT_LT(parentResumes[k - 1].first, i) << "frame " << f;
    }
  }
  // Children and grandchildren are counted as routines too, so 0 means that their places were
  // given back as well.
  EXPECT_EQ(world.RoutineCount(), 0u);
}

TEST_F(Fixture, RoutineIdsNeverNameALaterRoutine) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  RoutineId old = r->StartRoutine(r->Frames());
  Frames(3);
  ASSERT_FALSE(r->IsRoutineRunning(old));
  // The new routines take the freed places; the old id must not reach them.
  RoutineId a = r->StartRoutine(r->Wait(1));
  RoutineId b = r->StartRoutine(r->Wait(1));
  EXPECT_NE(a, old);
  r->StopRoutine(old);
  EXPECT_TRUE(r->IsRoutineRunning(a));
  r->StopRoutine(a);  // one of a component's routines stops, the other goes on
  EXPECT_FALSE(r->IsRoutineRunning(a));
  EXPECT_TRUE(r->IsRoutineRunning(b));
  // A default id names no routine, so it can be kept as "none" and asked about without a check.
  EXPECT_FALSE(r->IsRoutineRunning(RoutineId{}));
  Frames(60);
  // 60 frames cover the full second, so b finishes. A second "after" would mean that the stopped a
  // had gone on.
  EXPECT_EQ(std::count(r->steps.begin(), r->steps.end(), "after"), 1);
}

TEST_F(Fixture, RoutinesStopOnDeactivateDestroyAndStopAll) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  Ref<Routines> ref(r);
  r->StartRoutine(r->Wait(0.05f));
  // Switching off ends the routine for good, and switching on again does not resume it. The ten
  // frames that follow are well past the 0.05 s wait.
  r->GetGameObject().SetActive(false);
  r->GetGameObject().SetActive(true);
  Frames(10);
  EXPECT_EQ(r->steps, (std::vector<std::string>{"begin"}));

  r->steps.clear();
  r->StartRoutine(r->Parent());
  r->StopAllRoutines();
  Frames(20);
  // Neither "child-end" nor "parent-end" appears: stopping all routines also stops a child that a
  // parent is waiting for.
  EXPECT_EQ(r->steps, (std::vector<std::string>{"parent-begin", "child-begin"}));

  r->StartRoutine(r->Wait(0.05f));
  r->GetGameObject().Destroy();
  Frames(10);
  EXPECT_FALSE(ref);
  EXPECT_EQ(world.RoutineCount(), 0u);
}

TEST_F(Fixture, FailingRoutineIsLoggedAndEnds) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  RoutineId id = r->StartRoutine(r->Throws());
  Frames(2);
  EXPECT_FALSE(r->IsRoutineRunning(id));
  ASSERT_FALSE(world.GetLog().Entries().empty());
  EXPECT_NE(world.GetLog().Entries().back().text.find("boom"), std::string::npos);
}

TEST_F(Fixture, TimedCallsOnceRepeatingAndCancel) {
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  int once = 0, rep = 0;
  r->CallAfter("Once", 0.5f, [&] { ++once; });
  // The first number is the delay to the first call, the second the gap between calls: it fires at
  // 0.1, 0.2, 0.3, 0.4 and 0.5 s, five times in 30 frames.
  r->CallRepeating("Tick", 0.1f, 0.1f, [&] { ++rep; });
  r->StartRoutine(r->Wait(1.0f));
  Frames(30);  // 0.5 s
  EXPECT_EQ(once, 1);
  EXPECT_EQ(rep, 5);
  EXPECT_TRUE(r->HasTimedCall("Tick"));
  r->CancelTimedCalls();
  // Without a name it asks whether any timed call is left.
  EXPECT_FALSE(r->HasTimedCall());
  Frames(30);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(rep, 5);
  EXPECT_EQ(r->steps.back(), "after");  // cancelling calls leaves routines running
}

TEST_F(Fixture, ATimedCallMayAddCallsFailOrCancelWhileItRuns) {
  // A firing call runs from outside the list, which may move under it.
  auto* r = scene->CreateObject("r")->AddComponent<Routines>();
  int ticks = 0, added = 0;
  r->CallRepeating("Tick", 0, 0.1f, [&] {
    ++ticks;
    // Two hundred new calls are enough to make a growing list move its storage while the call that
    // adds them is still running.
    if (ticks == 1)
      for (int i = 0; i < 200; ++i) r->CallAfter("Added" + std::to_string(i), 0.05f, [&] { ++added; });
    if (ticks == 2) throw std::runtime_error("bad tick");
    // The fourth tick comes about 0.3 s in, long after the calls set for 0.05 s, so all 200 have
    // run before the cancel. It also removes the call that is running, and ticks stays at 4.
    if (ticks == 4) r->CancelTimedCalls();
  });
  EXPECT_TRUE(r->HasTimedCall("Tick"));
  Frames(60);
  EXPECT_EQ(ticks, 4);  // the failing tick was logged and the call went on repeating
  EXPECT_EQ(added, 200);
  EXPECT_FALSE(r->HasTimedCall());
  EXPECT_TRUE(world.GetLog().Contains("Component on 'r' failed in Tick: bad tick"));

  // Calls of a destroyed component never run; those of another component go on.
  auto* other = scene->CreateObject("o")->AddComponent<Routines>();
  int otherCalls = 0, deadCalls = 0;
  other->CallRepeating("Other", 0.1f, 0.1f, [&] { ++otherCalls; });
  r->CallAfter("Late", 0.1f, [&] { ++deadCalls; });
  r->GetGameObject().Destroy();
  // 13 frames are 0.217 s, so the repeating call has fired at 0.1 and 0.2 s, and the late call's
  // 0.1 s has passed as well.
  Frames(13);
  EXPECT_EQ(deadCalls, 0);
  EXPECT_EQ(otherCalls, 2);
  // What is left is the repeating "Other" call. The destroyed component's "Late" was removed, not
  // merely skipped.
  EXPECT_EQ(world.TimedCallCount(), 1u);
}

// --- scenes -------------------------------------------------------------------------

struct Keeper : Component {
  CT_COMPONENT(Keeper)
  static inline Ref<Keeper> instance;
  void OnCreate() override {
    if (instance) {
      // Destroy only marks the object, and this call goes on running, so the return is needed to
      // keep the newcomer from replacing the stored instance.
      GetGameObject().Destroy();
      return;
    }
    instance = this;
    GetWorld().KeepAliveAcrossLoads(GetGameObject());
  }
};

TEST_F(Fixture, AsyncLoadProgressActivationAndKeepAlive) {
  Keeper::instance.Reset();
  // The job writes these from another thread while the frame thread runs, so they are atomic.
  // finishedBeforeActivation can be a plain bool because the finish step runs on the frame thread.
  std::atomic<bool> worked{false};
  std::atomic<bool> workedOffFrameThread{false};
  bool finishedBeforeActivation = false;
  const auto frameThread = std::this_thread::get_id();
  world.RegisterScene("Heavy", [&](Scene& s) {
    s.CreateObject("heavy-root");
    s.CreateObject("keeper")->AddComponent<Keeper>();
    s.AddLoadJob(
        "bake",
        [&](std::atomic<float>& progress) {
          // The sleeps add up to at least 20 ms, so the load spans several steps and its progress
          // can be watched as it rises.
          for (int i = 1; i <= 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            progress = i / 10.0f;
          }
          workedOffFrameThread = std::this_thread::get_id() != frameThread;
          worked = true;
        },
        [&] { finishedBeforeActivation = worked && world.ActiveSceneName() != "Heavy"; });
  });
  Probe* old = MakeProbe("old");
  Ref<Probe> oldRef(old);
  auto load = world.LoadSceneAsync("Heavy");
  ASSERT_TRUE(load);
  EXPECT_EQ(load->Progress(), 0.f);
  float last = 0;
  int frames = 0;
  // The cap turns a load that never ends into a failed assertion instead of a hanging test.
  while (!load->IsDone() && frames < 1000) {
    world.Step();
    ++frames;
    EXPECT_GE(load->Progress(), last);
    last = load->Progress();
    if (!load->IsDone()) {
      // Until activation progress stops at 0.9 even when the job reports 1.0. The value 1 is kept
      // for a load that is done.
      EXPECT_LE(load->Progress(), 0.9f);
      EXPECT_TRUE(oldRef);  // the old scene stays until the new one activates
    }
  }
  ASSERT_TRUE(load->IsDone());
  EXPECT_TRUE(worked);
  EXPECT_TRUE(workedOffFrameThread);
  EXPECT_TRUE(finishedBeforeActivation);
  EXPECT_EQ(load->Progress(), 1.f);
  EXPECT_EQ(world.ActiveSceneName(), "Heavy");
  EXPECT_FALSE(oldRef);
  ASSERT_TRUE(Keeper::instance);
  EXPECT_EQ(&Keeper::instance->GetGameObject().GetScene(), &world.PersistentScene());

  // A second keeper in a later scene removes itself; the first survives the load.
  world.RegisterScene("Again", [](Scene& s) { s.CreateObject("keeper2")->AddComponent<Keeper>(); });
  Keeper* first = Keeper::instance.Get();
  ASSERT_TRUE(world.LoadScene("Again"));
  // The second keeper's destruction is deferred, so frames must pass before FindAll can count just
  // one.
  Frames(2);
  EXPECT_EQ(world.ActiveSceneName(), "Again");
  EXPECT_EQ(Keeper::instance.Get(), first);
  EXPECT_EQ(world.FindAll<Keeper>().size(), 1u);
  Keeper::instance.Reset();
}

// A job in pieces runs every piece, in order, before its finish and the activation; the
// plain open runs them all at once the same way.
TEST_F(Fixture, ALoadJobInPiecesRunsEveryPieceBeforeTheSceneActivates) {
  std::vector<int> ran;
  bool finished = false;
  world.RegisterScene("Pieces", [&](Scene& s) {
    s.CreateObject("root");
    s.AddSteppedLoadJob(
        "bake",
        [&ran, n = 0](std::atomic<float>& progress) mutable {
          ran.push_back(++n);
          progress = n / 4.0f;
          return n == 4;
        },
        [&] { finished = ran.size() == 4 && world.ActiveSceneName() != "Pieces"; });
  });
  auto load = world.LoadSceneAsync("Pieces");
  for (int i = 0; i < 20 && !load->IsOver(); ++i) world.Step();
  ASSERT_TRUE(load->IsDone());
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(finished);
  EXPECT_EQ(world.ActiveSceneName(), "Pieces");
  ran.clear();
  ASSERT_TRUE(world.OpenScene("Pieces"));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// A load whose builder or load job throws ends failed with the reason; the half-built scene
// is gone and the active one stays (a plain open says false the same way).
TEST_F(Fixture, AFailedLoadEndsFailedAndKeepsTheActiveScene) {
  world.RegisterScene("BadBuild", [](Scene& s) {
    s.CreateObject("half");
    throw std::runtime_error("level.json:3:4: broken");
  });
  world.RegisterScene("BadJob", [](Scene& s) {
    s.CreateObject("half")->AddComponent<Probe>();
    s.AddLoadJob("bake", [](std::atomic<float>&) { throw std::runtime_error("cannot bake"); });
  });
  world.RegisterScene("BadFinish", [](Scene& s) {
    s.CreateObject("half");
    s.AddLoadJob("check", {}, [] { throw std::runtime_error("no mesh"); });
  });
  world.RegisterScene("BadPiece", [](Scene& s) {
    s.CreateObject("half");
    s.AddSteppedLoadJob("bake", [n = 0](std::atomic<float>&) mutable {
      if (++n == 2) throw std::runtime_error("cannot bake the second piece");
      return false;
    });
  });
  struct Case {
    const char* scene;
    const char* error;
  } cases[] = {{"BadBuild", "level.json:3:4: broken"},
               {"BadJob", "cannot bake"},
               {"BadFinish", "no mesh"},
               {"BadPiece", "cannot bake the second piece"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    auto load = world.LoadSceneAsync(c.scene);
    ASSERT_TRUE(load);
    for (int i = 0; i < 10 && !load->IsOver(); ++i) world.Step();
    EXPECT_TRUE(load->Failed());
    EXPECT_FALSE(load->IsDone());
    EXPECT_EQ(load->Error(), c.error);
    EXPECT_EQ(world.ActiveSceneName(), "A");
    EXPECT_TRUE(world.GetLog().Contains(fmt::format("Loading '{}' failed; staying in 'A'", c.scene)));
    world.Step();  // nothing of the failed scene lingers
    EXPECT_EQ(world.FindObject("half"), nullptr);
    EXPECT_FALSE(world.OpenScene(c.scene));
    EXPECT_EQ(world.ActiveSceneName(), "A");
  }
  // The next load goes through.
  auto good = world.LoadSceneAsync("B");
  for (int i = 0; i < 10 && !good->IsOver(); ++i) world.Step();
  EXPECT_TRUE(good->IsDone());
  EXPECT_EQ(world.ActiveSceneName(), "B");
}

TEST_F(Fixture, FindingByTagNameAndType) {
  Probe* p = MakeProbe("enemy");
  p->GetGameObject().tag = "Flesh/BadNPC";
  MakeProbe("other")->GetGameObject().tag = "Flesh/BadNPC";
  EXPECT_EQ(world.CountWithTag("Flesh/BadNPC"), 2u);
  p->GetGameObject().SetActive(false);
  // Objects that are switched off are not counted, nor are they found by name.
  EXPECT_EQ(world.CountWithTag("Flesh/BadNPC"), 1u);
  EXPECT_EQ(world.FindObject("enemy"), nullptr);
  EXPECT_NE(world.FindFirst<Probe>(), nullptr);
  // Passing true includes inactive objects, so the switched-off "enemy", created first, is found.
  // Without it the search above can only return the other probe.
  EXPECT_EQ(world.FindFirst<Probe>(true), p);
  EXPECT_FALSE(world.LoadScene("NoSuchScene"));
  EXPECT_EQ(world.LoadSceneAsync("NoSuchScene"), nullptr);
}

// The kept tag lists and active flags against a plain walk of the scenes and the parents,
// through a long random run of what a game does to its objects.
TEST_F(Fixture, KeptTagListsAndActiveFlagsMatchAWalkOfTheScenes) {
  const char* tags[] = {"Flesh/BadNPC", "Flesh/Civilian", "Untagged"};
  auto walked = [&](std::string_view tag) {
    std::vector<GameObject*> out;
    for (Scene* s : world.Loaded())
      if (s)
        for (auto& g : s->Objects()) {
          bool active = true;
          for (const GameObject* p = g.get(); p; p = p->transform.Parent()) active = active && p->ActiveSelf();
          EXPECT_EQ(g->ActiveInHierarchy(), active) << g->name;
          if (active && !g->IsDestroyPending() && g->tag == tag) out.push_back(g.get());
        }
    return out;
  };
  Random rng(5);
  std::vector<Ref<GameObject>> objs;
  auto pick = [&]() -> GameObject* {
    for (int k = 0; k < 8; ++k)
      if (GameObject* g = objs[static_cast<size_t>(rng.Range(0, static_cast<int>(objs.size())))].Get()) return g;
    return nullptr;
  };
  for (int i = 0; i < 16; ++i) objs.emplace_back(scene->CreateObject(fmt::format("o{}", i)));
  size_t most = 0;
  for (int step = 0; step < 1500; ++step) {
    GameObject* g = pick();
    const int op = rng.Range(0, 9);
    const uint64_t before = world.TagVersion("Flesh/BadNPC");
    const std::vector<GameObject*> listed = world.FindAllWithTag("Flesh/BadNPC");
    if (!g || op == 0) {
      objs.emplace_back(scene->CreateObject(fmt::format("n{}", step), g && rng.Value() < 0.5f ? g : nullptr));
    } else if (op <= 2) {
      g->SetActive(!g->ActiveSelf());
    } else if (op == 3) {
      g->tag = tags[rng.Range(0, 3)];
    } else if (op == 4) {
      GameObject* p = pick();
      if (p && p != g && !p->transform.IsChildOf(*g)) g->transform.SetParent(rng.Value() < 0.3f ? nullptr : p);
    } else if (op == 5 && rng.Value() < 0.3f) {
      g->Destroy();
    } else if (op == 6 && rng.Value() < 0.1f) {
      world.KeepAliveAcrossLoads(*g);
    } else if (op == 7) {
      world.Step();
    }
    for (const char* t : tags) {
      std::vector<GameObject*> kept = world.FindAllWithTag(t);
      ASSERT_EQ(kept, walked(t)) << "step " << step << ", tag " << t;
      most = std::max(most, kept.size());
      EXPECT_EQ(world.CountWithTag(t), kept.size());
      EXPECT_EQ(world.FindWithTag(t), kept.empty() ? nullptr : kept.front());
    }
    // What the list gives changed only with a new version.
    if (world.TagVersion("Flesh/BadNPC") == before) {
      EXPECT_EQ(world.FindAllWithTag("Flesh/BadNPC"), listed) << "step " << step;
    }
  }
  EXPECT_GT(most, 20u);
  // A scene activating changes every tag's version; an idle frame none.
  const uint64_t v = world.TagVersion("Flesh/BadNPC");
  world.Step();
  EXPECT_EQ(world.TagVersion("Flesh/BadNPC"), v);
  world.LoadScene("B");
  world.Step();
  EXPECT_NE(world.TagVersion("Flesh/BadNPC"), v);
  EXPECT_EQ(world.FindAllWithTag("Flesh/BadNPC"), walked("Flesh/BadNPC"));
}

// The grid against a look at every entry: whatever moves them (moves, teleports, a parent
// moving, re-parenting, objects going), every entry within range is offered, and a nearest
// search keeps what a walk in order keeps, ties to the first.
TEST_F(Fixture, NearGridOffersEveryoneInRangeAndTheNearestAsAWalkFindsIt) {
  NearGrid grid(4.0f);
  Random rng(9);
  struct Item {
    Ref<GameObject> object;
    int order;
  };
  std::vector<Item> items;
  GameObject* holder = scene->CreateObject("holder");
  auto add = [&](int order) {
    GameObject* g = scene->CreateObject(fmt::format("e{}", order), rng.Value() < 0.2f ? holder : nullptr);
    // Whole units: many equal distances, so ties are met.
    g->transform.SetPosition({float(rng.Range(-30, 30)), float(rng.Range(0, 3)), float(rng.Range(-30, 30))});
    items.push_back({g, order});
    grid.Add(g->transform, reinterpret_cast<void*>(uintptr_t(items.size())));  // the index + 1
  };
  items.reserve(4000);
  for (int i = 0; i < 300; ++i) add(i);
  int order = 300;
  for (int step = 0; step < 400; ++step) {
    for (int k = 0; k < 20; ++k) {
      GameObject* g = items[static_cast<size_t>(rng.Range(0, int(items.size())))].object.Get();
      if (!g) continue;
      const float r = rng.Value();
      if (r < 0.6f) g->transform.localPosition += Vec3(rng.Range(-1.f, 1.f), 0, rng.Range(-1.f, 1.f));
      else if (r < 0.8f) g->transform.SetPosition({float(rng.Range(-60, 60)), 0, float(rng.Range(-60, 60))});
      else if (r < 0.85f) g->transform.SetParent(g->transform.Parent() ? nullptr : holder);
      else if (r < 0.9f) g->Destroy();
      else if (r < 0.95f && items.size() < 4000) add(order++);
    }
    if (rng.Value() < 0.3f) holder->transform.localPosition += Vec3(rng.Range(-3.f, 3.f), 0, rng.Range(-3.f, 3.f));
    if (step % 7 == 0) world.Step();  // destruction happens at the frame's end
    const Vec3 c{rng.Range(-70.f, 70.f), 1, rng.Range(-70.f, 70.f)};
    const float range = rng.Value() < 0.1f ? 1000.f : rng.Range(0.f, 30.f);
    std::vector<size_t> offered;
    grid.ForEachNear(c, range, [&](void* u) { offered.push_back(reinterpret_cast<uintptr_t>(u) - 1); });
    size_t bestWalk = SIZE_MAX;
    float bestD = range;
    for (size_t i = 0; i < items.size(); ++i) {
      GameObject* g = items[i].object.Get();
      if (!g || g->IsDestroyPending()) continue;
      const float d = Distance(c, g->transform.Position());
      if (d < range) { EXPECT_NE(std::find(offered.begin(), offered.end(), i), offered.end()) << "step " << step; }
      if (d < bestD) {
        bestD = d;
        bestWalk = i;
      }
    }
    size_t bestGrid = SIZE_MAX;
    float best = range;
    grid.ForEachNearest(
        c, range,
        [&](void* u, const Vec3& at) {
          const size_t i = reinterpret_cast<uintptr_t>(u) - 1;
          GameObject* g = items[i].object.Get();
          if (!g || g->IsDestroyPending()) return;
          // The grid's copy of the position is the pose's, bit for bit.
          const Vec3 p = g->transform.Position();
          EXPECT_TRUE(std::bit_cast<uint32_t>(at.x) == std::bit_cast<uint32_t>(p.x) &&
                      std::bit_cast<uint32_t>(at.y) == std::bit_cast<uint32_t>(p.y) &&
                      std::bit_cast<uint32_t>(at.z) == std::bit_cast<uint32_t>(p.z))
              << "step " << step;
          const float d = Distance(c, at);
          if (d < best || (bestGrid != SIZE_MAX && d == best && items[i].order < items[bestGrid].order)) {
            best = d;
            bestGrid = i;
          }
        },
        [&] { return best; });
    EXPECT_EQ(bestGrid, bestWalk) << "step " << step;
  }
}

TEST_F(Fixture, ExceptionInAFrameCallIsLoggedNotFatal) {
  struct Bad : Component {
    CT_COMPONENT(Bad)
    void OnFrame() override {
      Ref<Probe> empty;
      // Using an empty Ref throws instead of reading through null, which is what lets the world
      // catch the mistake and log it.
      empty->Note("x");
    }
  };
  scene->CreateObject("bad")->AddComponent<Bad>();
  Frames(1);
  ASSERT_FALSE(world.GetLog().Entries().empty());
  EXPECT_EQ(world.GetLog().Entries().back().level, LogLevel::Error);
  EXPECT_NE(world.GetLog().Entries().back().text.find("Bad on 'bad' failed in OnFrame"), std::string::npos);
}

TEST(RandomTest, SeededSequencesRepeatAndRangesHold) {
  Random a(42), b(42);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(a.NextU32(), b.NextU32());
    int r = a.Range(3, 7);
    // The result is dropped: the draw only keeps b at the same place in its sequence as a, so that
    // the next NextU32 comparison is valid.
    b.Range(3, 7);
    EXPECT_GE(r, 3);
    // The integer range leaves out its upper end, so 3 to 7 gives 3, 4, 5 or 6. The float range
    // below may reach its upper end.
    EXPECT_LT(r, 7);
    float f = a.Range(-2.f, 2.f);
    b.Range(-2.f, 2.f);
    EXPECT_GE(f, -2.f);
    EXPECT_LE(f, 2.f);
  }
  // An empty range gives its lower bound, so a caller may pass equal ends without a check.
  EXPECT_EQ(a.Range(5, 5), 5);
}

}  // namespace

// --- the object arena ----------------------------------------------------------------------

TEST(ObjectArena, BlocksAreAlignedWholeAndBigOrOveralignedOnesComeFromTheHeap) {
  struct Case {
    size_t size, align;
    uint64_t heap;  // of the two takes, plain and tagged (the tag makes a block bigger)
  };
  const Case cases[] = {{0, 16, 0},     {1, 16, 0},     {24, 8, 0},     {440, 64, 0},
                        {1025, 16, 0},  {16368, 16, 0}, {16384, 16, 1}, {16384, 64, 1},
                        {16385, 16, 2}, {size_t(3) << 20, 16, 2},       {256, 128, 2}, {48, 32, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("size {} align {}", c.size, c.align));
    const uint64_t heapBefore = ObjectArena::ThisThread().heap;
    for (bool tagged : {false, true}) {
      void* p = tagged ? ObjectArena::TakeTagged(c.size, c.align) : ObjectArena::Take(c.size, c.align);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u);
      std::memset(p, 0xa5, c.size);  // all of it is ours (the sanitizer builds check the bounds)
      if (tagged) ObjectArena::GiveTagged(p);
      else ObjectArena::Give(p, c.size, c.align);
    }
    if (ObjectArena::Pooled()) {
      EXPECT_EQ(ObjectArena::ThisThread().heap - heapBefore, c.heap);
    }
  }
}

TEST(ObjectArena, FreedBlocksAreHandedOutAgainByTheirSizeClass) {
  if (!ObjectArena::Pooled()) GTEST_SKIP() << "plain heap in this build";
  // A tagged block (the collision library's) is its size plus the tag: another class's.
  // (Classes no object of these tests uses: 64-byte aligned ones other than a scene object's.)
  std::vector<void*> a;
  for (size_t size : {40, 1500, 3000}) a.push_back(ObjectArena::Take(size, 64));
  void* tagged = ObjectArena::TakeTagged(200, 64);
  const auto before = ObjectArena::ThisThread();
  ObjectArena::GiveTagged(tagged);
  for (size_t i = 0; i < a.size(); ++i) ObjectArena::Give(a[i], std::array<size_t, 3>{40, 1500, 3000}[i], 64);
  // The same classes (not the same sizes) get the same blocks back, the last freed first.
  EXPECT_EQ(ObjectArena::Take(3001, 64), a[2]);
  EXPECT_EQ(ObjectArena::Take(20, 64), a[0]);
  EXPECT_EQ(ObjectArena::Take(1480, 64), a[1]);
  EXPECT_EQ(ObjectArena::TakeTagged(200, 64), tagged);
  const auto after = ObjectArena::ThisThread();
  EXPECT_EQ(after.reused - before.reused, 4u);
  ObjectArena::Give(a[2], 3001, 64);
  ObjectArena::Give(a[0], 20, 64);
  ObjectArena::Give(a[1], 1480, 64);
  ObjectArena::GiveTagged(tagged);
}

TEST_F(Fixture, ObjectsMadeAndDestroyedOverAndOverReuseTheirMemory) {
  // Waves of objects with children and components, as the survival mode spawns them: after
  // the first wave every block comes off a free list and no chunk is added.
  auto wave = [&] {
    std::vector<GameObject*> made;
    for (int i = 0; i < 300; ++i) {
      GameObject* root = scene->CreateObject(fmt::format("npc {}", i));
      for (const char* part : {"Body", "Head"}) scene->CreateObject(part, root)->AddComponent<Probe>();
      root->AddComponent<Probe>();
      made.push_back(root);
    }
    Frames(1);
    for (GameObject* g : made) g->Destroy();
    Frames(1);
  };
  wave();
  const auto first = ObjectArena::ThisThread();
  for (int i = 0; i < 5; ++i) wave();
  const auto later = ObjectArena::ThisThread();
  if (!ObjectArena::Pooled()) GTEST_SKIP() << "plain heap in this build";
  EXPECT_EQ(later.chunks, first.chunks);
  EXPECT_GT(later.taken - first.taken, 5u * 300 * 6);
  EXPECT_EQ(later.reused - first.reused, later.taken - first.taken);
}
