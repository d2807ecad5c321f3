// The window front end under a real (virtual) display: pictures of the menu and of a mission,
// clicks and keys reaching the game, screenshots from scripts, the sounds, and the message
// without a display.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION  // the one copy of the reader for all the tests here
#include <stb/stb_image.h>
#undef STB_IMAGE_IMPLEMENTATION

#include <nlohmann/json.hpp>

#include "app/Autoplay.h"
#include "app/Session.h"
#include "app/Window.h"
#include "engine/anim/Anim.h"
#include "engine/gfx/Gfx.h"
#include "engine/input/Input.h"
#include "kit/PlayerRig.h"
#include "services/Services.h"
#include "engine/ui/UI.h"
#include "game/camera/CameraControl.h"
#include "render/Render.h"
#include "render/tests/DemoLevel.h"
#include "render/tests/WindowTest.h"

// Counts heap allocations while a test asks for it.
static std::atomic<bool> gCountAllocations{false};
static std::atomic<long> gAllocations{0};
void* operator new(size_t size) {
  if (gCountAllocations) ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace ct::render {
namespace {

using testing::TempDir;
using testing::WindowedGame;
using Picture = testing::Shot;

// --- the main menu ---------------------------------------------------------------------

TEST(WindowMenu, PictureShowsTheButtonsAndClicksHitTheirRectangles) {
  CT_REQUIRE_DISPLAY();
  // Wide, exact and tall windows: the widgets move with their anchors and the clicks follow.
  const std::pair<int, int> sizes[] = {{1280, 720}, {1600, 720}, {960, 720}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h);
    WindowedGame game(w, h);
    ASSERT_TRUE(game.window);
    ASSERT_TRUE(game.session->Boot());
    game.session->RunSeconds(4);
    ASSERT_EQ(game.GetWorld().ActiveSceneName(), "MainMenu");
    Vec2 win = game.window->Window().WindowSize();
    ASSERT_EQ(win.x, w);
    // The menu opens with an interstitial over it; its close button takes it away.
    if (game.window->Ad().open) {
      game.Click(LayoutOnScreen(AdOverlay::CloseRect(), win).Center());
      game.window->OnCursor({win.x * 0.5f, win.y - 2});  // nothing under the pointer lights up
      game.session->Frames(1);
    }
    ASSERT_FALSE(game.window->Ad().open);

    Picture pic = game.Shoot("menu.png");
    ASSERT_EQ(pic.width, w);
    EXPECT_GT(pic.Colours(), 20u) << "the menu picture is blank";

    // Every shown button of the menu is drawn where the headless press finds it: its
    // plate colour fills most of its rectangle and its label puts light pixels inside.
    int checked = 0;
    Button* target = nullptr;
    for (Button* b : game.GetWorld().FindAll<Button>()) {
      Image* plate = b->targetGraphic.Get();
      if (!plate || !plate->IsActiveAndEnabled() || HitTest(game.GetWorld(), b->rect.Center()) != b) continue;
      if (!target && b->interactable) target = b;
      Rect px = LayoutOnScreen(b->rect, win);
      Rect inner{px.x + 4, px.y + 8, px.width - 8, px.height - 16};
      std::array<int, 3> colour{int(plate->color.r * 255), int(plate->color.g * 255), int(plate->color.b * 255)};
      EXPECT_GT(pic.Share(inner, colour, 12), 0.5f) << b->GetGameObject().name;
      EXPECT_GT(pic.Share(inner, {240, 240, 240}, 15), 0.002f) << b->GetGameObject().name << " has no label";
      ++checked;
    }
    EXPECT_GE(checked, 3);

    // A click on a button runs its listeners once; a click beside it or a press dragged
    // off it runs nothing.
    ASSERT_TRUE(target);
    int clicks = 0;
    target->AddListener("Probe", "", [&] { ++clicks; });
    Rect px = LayoutOnScreen(target->rect, win);
    game.Click({px.x + px.width - 3, px.y + 3});
    EXPECT_EQ(clicks, 1);
    game.Click({px.x - 3, px.y + px.height * 0.5f});
    EXPECT_EQ(clicks, 1);
    game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, {px.x + 5, px.y + 5});
    game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, {px.x - 40, px.y - 40});
    EXPECT_EQ(clicks, 1);
  }
}

TEST(WindowMenu, KeysAndButtonsReachTheGameInput) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  ASSERT_TRUE(game.session->Boot());
  Input& input = Input::Of(game.GetWorld());
  const std::pair<int, const char*> keys[] = {
      {GLFW_KEY_F, "Use"},         {GLFW_KEY_B, "Bomb"},         {GLFW_KEY_SPACE, "Jump"},  {GLFW_KEY_C, "Crouch"},
      {GLFW_KEY_Z, "Prone"},       {GLFW_KEY_LEFT_SHIFT, "Sprint"}, {GLFW_KEY_Q, "LeanLeft"}, {GLFW_KEY_E, "LeanRight"},
      {GLFW_KEY_G, "Grenade"},     {GLFW_KEY_V, "Camera"},       {GLFW_KEY_ESCAPE, "Pause"}};
  for (auto [key, button] : keys) {
    SCOPED_TRACE(button);
    game.window->OnKey(key, true);
    game.session->Frames(1);
    EXPECT_TRUE(input.GetButtonDown(button));
    game.window->OnKey(key, false);
    game.session->Frames(1);
    EXPECT_FALSE(input.GetButton(button));
  }
  // Letters reach the game as keys (the menu's L and U), WASD as the movement axes.
  game.window->OnKey(GLFW_KEY_L, true);
  game.window->OnKey(GLFW_KEY_W, true);
  game.window->OnKey(GLFW_KEY_A, true);
  game.session->Frames(1);
  EXPECT_TRUE(input.GetKeyDown(Key::L));
  EXPECT_EQ(input.GetAxis(kAxisVertical), 1);
  EXPECT_EQ(input.GetAxis(kAxisHorizontal), -1);
  // Losing focus lets go of everything.
  game.window->OnFocus(false);
  game.session->Frames(1);
  EXPECT_FALSE(input.GetKey(Key::L));
  EXPECT_EQ(input.GetAxis(kAxisVertical), 0);
}

// F3 (frame times) and F4 (the AI debug view) toggle once per press, from the keyboard, from
// a script's `key` line, and from the keyboard while the player's input is off (a bot plays).
TEST(WindowMenu, OverlayKeysToggleFromTheKeyboardAScriptAndUnderABot) {
  CT_REQUIRE_DISPLAY();
  for (bool playerInput : {true, false}) {
    SCOPED_TRACE(playerInput ? "the player's window" : "a bot's window");
    TempDir dir;
    app::SessionOptions options;
    options.dataDir = dir.path;
    std::string error;
    auto session = app::Session::Create(options, &error);
    ASSERT_TRUE(session) << error;
    app::WindowFrontEndOptions wo;
    wo.paced = false;
    wo.playerInput = playerInput;
    auto window = app::WindowFrontEnd::Create(*session, wo, &error);
    ASSERT_TRUE(window) << error;
    ASSERT_TRUE(session->Boot());
    auto tap = [&](int key) {
      window->OnKey(key, true);
      session->Frames(1);
      window->OnKey(key, false);
      session->Frames(1);
    };
    EXPECT_FALSE(window->Stats().shown);
    EXPECT_FALSE(window->AiDebugViewShown());
    tap(GLFW_KEY_F3);
    tap(GLFW_KEY_F4);
    EXPECT_TRUE(window->Stats().shown);
    EXPECT_TRUE(window->AiDebugViewShown());
    app::ScriptError err;
    auto lines = app::ParseScript("key F3\nkey F4\n", "keys.txt", &err, app::ScriptMode::Window);
    ASSERT_TRUE(lines) << err.message;
    std::ostringstream dumps;
    ASSERT_TRUE(app::RunScript(*session, *lines, "keys.txt", dumps, &err, window->ScriptHook())) << err.message;
    session->Frames(1);
    EXPECT_FALSE(window->Stats().shown);
    EXPECT_FALSE(window->AiDebugViewShown());
  }
}

// --- a mission -------------------------------------------------------------------------

TEST(WindowMission, PictureShowsTheLevelTheNpcsAndTheTouchControls) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  World& world = game.GetWorld();
  world.RegisterScene("DemoMission", [](Scene& s) { testing::BuildDemoLevel(s, 12); });
  ASSERT_TRUE(world.OpenScene("DemoMission"));
  game.session->Frames(30);
  std::string error;

  Picture pic = game.Shoot("mission.png");
  EXPECT_GT(pic.Colours(), 60u) << "the mission picture is blank";
  // Sky above, ground below the horizon, the crosshair in the middle.
  auto top = pic.At(pic.width / 2, 3);
  EXPECT_GT(top[2], top[0]) << "no sky at the top";
  auto centre = pic.At(pic.width / 2, pic.height / 2);
  EXPECT_GT(std::min({centre[0], centre[1], centre[2]}), 180) << "no crosshair";

  // The level as the renderer saw it, read from the scene's components.
  SceneCollector collector;
  SceneView seen;
  collector.Collect(world, seen);
  game.session->Frames(10);
  collector.Collect(world, seen);
  ASSERT_TRUE(seen.hasLevel);
  EXPECT_EQ(seen.figures.size(), 12u);
  std::set<Pose> poses;
  for (const Figure& f : seen.figures) poses.insert(f.pose);
  EXPECT_EQ(poses, (std::set<Pose>{Pose::Walk, Pose::Run, Pose::Shoot, Pose::Idle}));
  // Looks give the blocks their colours; the hitboxes under the figures, the player's capsule
  // (layer 11) and lean collider (layer 20) are not drawn: the only cylinders are the 4
  // Look-less barrels and the bomb's detonator.
  EXPECT_EQ(std::count_if(seen.solids.begin(), seen.solids.end(), [](const Solid& s) { return s.shape == Shape::Cylinder; }), 5);
  EXPECT_EQ(std::count_if(seen.solids.begin(), seen.solids.end(), [](const Solid& s) { return s.shape == Shape::Wedge; }), 1);
  EXPECT_TRUE(std::any_of(seen.solids.begin(), seen.solids.end(), [](const Solid& s) {
    return s.shape == Shape::Box && s.color.r == 0.55f && s.color.g == 0.38f;  // a crate in its Look's colour
  }));
  for (const Solid& s : seen.solids)
    EXPECT_GT((s.position - Vec3(0, 1, -14)).Length(), 1.5f) << "something of the player is drawn";
  EXPECT_EQ(seen.meshTriangles.size(), 8u * 3);  // the Look-less ramp
  // The goal area (not the other trigger) and the shadow of the player's own figure.
  ASSERT_EQ(seen.translucent.size(), 2u);
  EXPECT_LT(seen.translucent[0].color.a, 1);
  EXPECT_EQ(std::count_if(seen.translucent.begin(), seen.translucent.end(), [](const Solid& s) {
              return s.shape == Shape::Cylinder && s.scale.y < 0.05f && (s.position - Vec3(0, 0, -14)).Length() < 0.3f;
            }), 1);
  EXPECT_EQ(seen.camera.position, world.FindWithTag("MainCamera")->transform.Position());
  // The weapon in hand: the kit's Look marked inView, in the view pass only.
  EXPECT_TRUE(seen.weaponInView);
  ASSERT_FALSE(seen.viewSolids.empty());
  for (const Solid& s : seen.viewSolids) EXPECT_LT((s.position - seen.camera.position).Length(), 1.0f);

  // Drawing a frame of a level already seen allocates nothing.
  {
    auto renderer = Renderer::Create(&error);
    ASSERT_TRUE(renderer) << error;
    PointerState pointer;
    TouchControls touch;
    touch.shown = true;
    AdOverlay ad;
    FrameStats stats;
    stats.shown = true;
    for (int i = 0; i < 3; ++i) renderer->DrawFrame(world, {1280, 720}, &pointer, &touch, &ad, &stats);
    gAllocations = 0;
    gCountAllocations = true;
    renderer->DrawFrame(world, {1280, 720}, &pointer, &touch, &ad, &stats);
    gCountAllocations = false;
    EXPECT_EQ(gAllocations, 0);
  }

  // The touch controls: holding the on-screen Fire button holds "Fire"; the stick moves.
  ASSERT_TRUE(game.window->Touch().shown);
  Input& input = Input::Of(world);
  Vec2 win = game.window->Window().WindowSize();
  const TouchButton* fire = nullptr;
  for (const TouchButton& b : game.window->Touch().buttons)
    if (std::string_view(b.name) == "Fire") fire = &b;
  ASSERT_TRUE(fire);
  Vec2 fireAt = LayoutOnScreen(fire->rect, win).Center();
  game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, fireAt);
  game.session->Frames(1);
  EXPECT_TRUE(input.GetButton("Fire"));
  game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, fireAt);
  game.session->Frames(1);
  EXPECT_FALSE(input.GetButton("Fire"));

  Rect stick = LayoutOnScreen(game.window->Touch().stickArea, win);
  Vec2 c = stick.Center();
  game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, c);
  game.window->OnCursor({c.x, c.y - stick.height});  // pushed all the way up
  game.session->Frames(1);
  EXPECT_NEAR(input.GetAxis(kAxisVertical), 1, 1e-4);
  EXPECT_NEAR(input.GetAxis(kAxisHorizontal), 0, 1e-4);
  game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, {c.x, c.y - stick.height});
  game.session->Frames(1);
  EXPECT_EQ(input.GetAxis(kAxisVertical), 0);
}

// The clip or animator state in play chooses the pose, before the speed does.
TEST(WindowMission, FiguresTakeThePoseOfTheClipOrStateInPlay) {
  World world;
  Animator* animator = nullptr;
  Animation* animation = nullptr;
  world.RegisterScene("Poses", [&](Scene& s) {
    auto person = [&](const char* name, float x) {
      GameObject* g = s.CreateObject(name);
      g->transform.localPosition = {x, 0, 0};
      g->AddComponentWith<Look>([](Look& l) {
        l.shape = LookShape::Figure;
        l.size = {0.35f, 1.8f, 0};
      });
      return g;
    };
    animation = person("clip", 0)->AddComponent<Animation>();
    animation->AddClip(MakeAnimationClip("run", 0.8f, WrapMode::Loop));
    animation->AddClip(MakeAnimationClip("idle", 2, WrapMode::Loop));
    animator = person("states", 2)->AddComponent<Animator>();
    animator->states = {{"Shoot", {{"Attacking", true}}, 0.5f}, {"Walking", {{"Walk", true}}, 1}, {"Standing", {}, 1}};
    person("plain", 4);
  });
  ASSERT_TRUE(world.OpenScene("Poses"));
  animation->Play("run");
  animator->SetBool("Attacking", true);
  for (int i = 0; i < 3; ++i) world.Step();
  SceneCollector collector;
  SceneView seen;
  collector.Collect(world, seen);
  ASSERT_EQ(seen.figures.size(), 3u);
  EXPECT_EQ(seen.figures[0].pose, Pose::Run);    // standing still, but the clip runs
  EXPECT_EQ(seen.figures[1].pose, Pose::Shoot);  // the state the "Attacking" bool chose
  EXPECT_EQ(seen.figures[2].pose, Pose::Idle);   // nothing plays: from its speed
  EXPECT_FALSE(seen.figures[1].hasGun);          // no attack part, no gun
  animation->CrossFade("idle", 0.01f);
  animator->SetBool("Attacking", false);
  animator->SetBool("Walk", true);
  for (int i = 0; i < 3; ++i) world.Step();
  collector.Collect(world, seen);
  EXPECT_EQ(seen.figures[0].pose, Pose::Idle);
  EXPECT_EQ(seen.figures[1].pose, Pose::Walk);  // "Walking" names no pose: the bool does

  Pose p;
  const std::pair<const char*, Pose> names[] = {{"idle", Pose::Idle}, {"Walk", Pose::Walk}, {"RUN", Pose::Run},
                                                {"shoot", Pose::Shoot}, {"Attack", Pose::Shoot}};
  for (auto [name, pose] : names) EXPECT_TRUE(PoseOfName(name, &p) && p == pose) << name;
  EXPECT_FALSE(PoseOfName("wave", &p));
}

// Third person: the camera orbits behind the player, whose full figure stands in front of
// it; with a wall at the player's back the camera pulls in and still shows the figure, not
// the inside of the wall.
TEST(WindowMission, ThirdPersonShowsThePlayersFigureInFrontOfTheCamera) {
  CT_REQUIRE_DISPLAY();
  for (bool wallBehind : {false, true}) {
    SCOPED_TRACE(wallBehind ? "wall behind the player" : "open ground");
    WindowedGame game;
    ASSERT_TRUE(game.window);
    World& world = game.GetWorld();
    world.RegisterScene("Yard", [&](Scene& s) {
      testing::DemoBox(s, "Ground", {0, -0.25f, 0}, {40, 0.5f, 40});
      testing::DemoBox(s, "crate", {2, 0.5f, 6}, {1, 1, 1});
      if (wallBehind) testing::DemoBox(s, "wall", {0, 2, -2.2f}, {12, 4, 0.4f});
      kit::PlayerRigSettings rig;
      rig.addView = game::AddCameraControl;
      kit::BuildPlayer(s, rig);
    });
    ASSERT_TRUE(world.OpenScene("Yard"));
    game.session->Frames(70);
    Input::Of(world).HoldButtonFor(kit::kButtonCamera, 0.05f);  // a tap: third person at once
    game.session->Frames(120);
    game::CameraControl* cam = game::FindCameraControl(world);
    ASSERT_TRUE(cam && cam->thirdPersonActive);

    const GameObject* body = world.FindWithTag("Player");
    const Transform& view = world.FindWithTag("MainCamera")->transform;
    const Vec3 chest = body->transform.Position() + Vec3(0, 0.4f, 0);
    const float out = Distance(view.Position(), chest);
    EXPECT_GT(Dot(chest - view.Position(), view.Forward()), 0.8f) << "the player is in front of the camera";
    if (wallBehind) {
      EXPECT_LT(out, 2.2f) << "pulled in before the wall";
      std::vector<Collider*> touching;
      EXPECT_EQ(InstallPhysics(world).OverlapSphere(view.Position(), 0.1f, kit::kMaskWorld, touching), 0)
          << "the camera is inside something";
    } else {
      EXPECT_GT(out, 3.0f);
    }

    // The same frame with and without the player's figure: it covers a good part of the
    // middle of the picture.
    Picture with = game.Shoot(wallBehind ? "third-person-wall.png" : "third-person.png");
    auto* figure = body->transform.Find("visibleBodyObj/shadowBody")->GetComponent<Look>();
    ASSERT_FALSE(figure->shadowsOnly);
    figure->visible = false;
    Picture without = game.Shoot("without.png");
    figure->visible = true;
    int changed = 0, total = 0;
    for (int y = with.height / 4; y < with.height; ++y)
      for (int x = with.width / 4; x < with.width * 3 / 4; ++x, ++total) {
        auto a = with.At(x, y), b = without.At(x, y);
        if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++changed;
      }
    EXPECT_GT(static_cast<float>(changed) / total, 0.02f) << "the figure hardly shows";
  }
}

// The window draws and accepts the game's offered buttons only while the game shows them,
// and lets go of one that disappears under the finger.
TEST(WindowMission, OfferedTouchButtonsFollowTheGamesState) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  World& world = game.GetWorld();
  world.RegisterScene("BombRoom", [&](Scene& s) {
    testing::DemoBox(s, "Ground", {0, -0.25f, 0}, {40, 0.5f, 40});
    kit::PlayerRigSettings rig;
    rig.feet = {0, 0, -2.5f};
    kit::BuildPlayer(s, rig);
  });
  ASSERT_TRUE(world.OpenScene("BombRoom"));
  game.session->Frames(2);
  auto* control = world.FindWithTag("Player")->GetComponent<kit::InputControl>();
  EXPECT_FALSE(game.window->Touch().Find("Bomb")->shown);  // hidden until the game offers it
  EXPECT_TRUE(game.window->Touch().Find("Use")->shown);
  EXPECT_TRUE(game.window->Touch().Find("Fire")->shown);

  control->defuseButtonShown = true;
  control->useButtonShown = false;
  game.session->Frames(1);
  EXPECT_TRUE(game.window->Touch().Find("Bomb")->shown);
  EXPECT_FALSE(game.window->Touch().Find("Use")->shown);

  // Held through the touch pad, then taken away by the game: released.
  Input::Of(world).SetButtonHeld("Bomb", true);
  game.session->Frames(1);
  EXPECT_TRUE(control->defuseHold);
  control->defuseButtonShown = false;
  game.session->Frames(2);
  EXPECT_FALSE(game.window->Touch().Find("Bomb")->shown);
  EXPECT_FALSE(control->defuseHold);
}

// The real mission: CT_Aztec through the menus, drawn from the kit's main camera.
TEST(WindowMission, AztecMissionFromTheMenusShowsTheLevelFromTheMainCamera) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  ASSERT_TRUE(game.session->Boot());
  std::string text =
      "run 4\nad close\npress OnMissionsButton\nrun 1\npress OnMapSelect 1\nrun 1\npress Load_level_aztec 1\nrun 1\n"
      "press OnStartMission\nrun 8\n";
  app::ScriptError err;
  auto lines = app::ParseScript(text, "aztec.txt", &err);
  ASSERT_TRUE(lines) << err.message;
  std::ostringstream dumps;
  ASSERT_TRUE(app::RunScript(*game.session, *lines, "aztec.txt", dumps, &err, game.window->ScriptHook())) << err.message;
  // The ads the screens on the way showed wait for the player; the script's `ad` lines
  // answer them one by one.
  auto close = app::ParseScript("ad close\nrun 0.2\n", "close.txt", &err);
  ASSERT_TRUE(close) << err.message;
  for (int i = 0; i < 10 && game.window->Ad().open; ++i)
    ASSERT_TRUE(app::RunScript(*game.session, *close, "close.txt", dumps, &err, game.window->ScriptHook()));
  World& world = game.GetWorld();
  ASSERT_EQ(world.ActiveSceneName(), "CT_Aztec");
  EXPECT_FALSE(game.window->Ad().open) << "the menu's interstitial is still up";
  // A first run: the tutorial and the objective cover play, then the controls come.
  EXPECT_FALSE(game.window->Touch().shown);
  auto intro = app::ParseScript("press OnNextButton\npress OnNextButton\npress OnNextButton\npress OnStartButton\n"
                                "press OnOkayButton\nrun 0.2\n", "intro.txt", &err);
  ASSERT_TRUE(intro) << err.message;
  ASSERT_TRUE(app::RunScript(*game.session, *intro, "intro.txt", dumps, &err, game.window->ScriptHook())) << err.message;
  EXPECT_TRUE(game.window->Touch().shown);

  Picture pic = game.Shoot("aztec.png");
  EXPECT_GT(pic.Colours(), 60u);
  SceneCollector collector;
  SceneView seen;
  collector.Collect(world, seen);
  EXPECT_EQ(seen.camera.position, world.FindWithTag("MainCamera")->transform.Position());
  EXPECT_EQ(seen.figures.size(), 5u);  // the five soldiers of level 1, not their hitboxes
  EXPECT_TRUE(seen.weaponInView);
  // Every block is drawn from its Look: no grey defaults, and the ramps as wedges.
  for (const Solid& s : seen.solids)
    EXPECT_FALSE(s.color.r == kDefaultSolidColor.r && s.color.g == kDefaultSolidColor.g) << "a block without its colour";
  EXPECT_TRUE(seen.meshTriangles.empty());
}

// --- ads -------------------------------------------------------------------------------

// The reward road in the window: the menu's video button shows the rewarded video, which
// waits for the player; the overlay's control the player presses decides the reward.
TEST(WindowAds, RewardedVideoWaitsForTheOverlayAndOnlyCloseAfterTheCountdownRewards) {
  CT_REQUIRE_DISPLAY();
  enum class Press { CloseAfterCountdown, Skip, CloseEarly };
  for (auto [press, rewarded] : {std::pair{Press::CloseAfterCountdown, true}, std::pair{Press::Skip, false},
                                 std::pair{Press::CloseEarly, false}}) {
    SCOPED_TRACE(static_cast<int>(press));
    WindowedGame game;
    ASSERT_TRUE(game.window);
    ASSERT_TRUE(game.session->Boot());
    game.session->RunSeconds(4);
    World& world = game.GetWorld();
    Vec2 win = game.window->Window().WindowSize();
    const AdOverlay& ad = game.window->Ad();
    // The menu's interstitial waits first; its Close takes it down.
    ASSERT_TRUE(ad.open);
    ASSERT_FALSE(ad.rewarded);
    game.Click(LayoutOnScreen(AdOverlay::CloseRect(), win).Center());
    game.session->Frames(2);
    ASSERT_FALSE(ad.open);

    ASSERT_TRUE(PressByHandler(world, "OnWatchVideoButton", ""));
    game.session->Frames(2);
    ASSERT_TRUE(ad.open);
    EXPECT_TRUE(ad.rewarded);
    EXPECT_FALSE(game.window->Touch().shown);
    EXPECT_FALSE(ad.CanSkip());
    game.session->RunSeconds(AdOverlay::kSkipAfter + 0.2f);
    EXPECT_TRUE(ad.open) << "the video settled without the player";
    EXPECT_TRUE(ad.CanSkip());
    EXPECT_FALSE(ad.Watched());
    if (press == Press::CloseAfterCountdown) {
      game.session->RunSeconds(ad.videoLength);
      EXPECT_TRUE(ad.Watched());
      EXPECT_FALSE(ad.CanSkip());
    }
    EXPECT_EQ(game.session->Dump()["ads"]["isVideoWatched"], false) << "rewarded before the player answered";
    Picture pic = game.Shoot("video.png");
    EXPECT_LT(pic.Colours(), 400u) << "the overlay does not cover the menu";
    game.Click(LayoutOnScreen(press == Press::Skip ? AdOverlay::SkipRect() : AdOverlay::CloseRect(), win).Center());
    game.session->Frames(3);
    EXPECT_FALSE(ad.open);
    nlohmann::json dump = game.session->Dump();
    EXPECT_EQ(dump["ads"]["isVideoWatched"], rewarded) << dump["ads"]["shown"].dump();
  }
}

TEST(WindowAds, BannerRectanglesFollowTheStandInsAndAnAdLineClosesAnInterstitial) {
  CT_REQUIRE_DISPLAY();
  // AdMob positions on the canvas, anchored to their edge.
  const Rect bottom = AdMobViewRect(1, 320, 50);
  EXPECT_EQ(bottom.width, 320);
  EXPECT_EQ(bottom.y + bottom.height, kCanvasHeight);
  EXPECT_EQ(bottom.vertical, VerticalAnchor::Bottom);
  const Rect topLeft = AdMobViewRect(2, 300, 250);
  EXPECT_EQ(topLeft.x, 0);
  EXPECT_EQ(topLeft.y, 0);
  EXPECT_EQ(topLeft.horizontal, HorizontalAnchor::Left);
  EXPECT_EQ(AdMobViewRect(0, -1, 50).horizontal, HorizontalAnchor::Stretch);

  WindowedGame game;
  ASSERT_TRUE(game.window);
  ASSERT_TRUE(game.session->Boot());
  game.session->RunSeconds(4);
  World& world = game.GetWorld();
  AdScreen screen = ReadAdScreen(world);
  // The window reads it every frame: that allocates nothing.
  gAllocations = 0;
  gCountAllocations = true;
  AdScreen again = ReadAdScreen(world);
  gCountAllocations = false;
  EXPECT_EQ(gAllocations, 0);
  EXPECT_EQ(again.boxCount, screen.boxCount);
  // What the dump says is on screen is what the window draws.
  nlohmann::json hub = services::OutsideServices::Of(world).Dump();
  size_t onScreen = 0;
  for (const auto& b : hub["admob"]["banners"]) onScreen += b["onScreen"].get<bool>();
  for (const auto& v : hub["audienceNetwork"]["views"]) onScreen += v["shown"].is_object() && v["loaded"].get<bool>();
  EXPECT_EQ(screen.boxCount, onScreen);
  EXPECT_EQ(screen.fullScreenCount, hub["shown"].size());

  // A video asked for while the menu's interstitial waits is refused (one full-screen ad at
  // a time); the script's `ad` line answers the one on show, and nothing is left under it.
  ASSERT_TRUE(game.window->Ad().open);
  const uint64_t menuAd = game.window->Ad().serial;
  services::OutsideServices::Of(world).VideoNetwork().Show();  // the video network's plain video
  game.session->Frames(1);
  ASSERT_TRUE(game.window->Ad().open);
  EXPECT_EQ(game.window->Ad().serial, menuAd);
  EXPECT_EQ(services::OutsideServices::Of(world).OnScreen().waiting, 1u);
  app::ScriptError err;
  auto lines = app::ParseScript("ad close\nframes 1\n", "ads.txt", &err);
  ASSERT_TRUE(lines) << err.message;
  std::ostringstream dumps;
  ASSERT_TRUE(app::RunScript(*game.session, *lines, "ads.txt", dumps, &err, game.window->ScriptHook())) << err.message;
  EXPECT_FALSE(game.window->Ad().open);
  EXPECT_EQ(services::OutsideServices::Of(world).OnScreen().waiting, 0u);
}

// --- scripts ---------------------------------------------------------------------------

TEST(WindowScript, ScreenshotLineWritesThePictureAndNamesABadFile) {
  CT_REQUIRE_DISPLAY();
  WindowedGame game;
  ASSERT_TRUE(game.window);
  ASSERT_TRUE(game.session->Boot());
  auto good = game.dir.path / "shots" / "boot.png";
  std::string text = "frames 3\nscreenshot " + good.string() + "\nscreenshot /proc/no-such-place/x.png\n";
  app::ScriptError err;
  auto lines = app::ParseScript(text, "shots.txt", &err);
  ASSERT_TRUE(lines) << err.message;
  std::ostringstream dumps;
  EXPECT_FALSE(app::RunScript(*game.session, *lines, "shots.txt", dumps, &err, game.window->ScriptHook()));
  EXPECT_EQ(err.line, 3);
  EXPECT_NE(err.message.find("/proc/no-such-place/x.png"), std::string::npos) << err.message;
  Picture pic;
  ASSERT_TRUE(pic.Load(good));
  EXPECT_EQ(pic.width, 1280);
  EXPECT_EQ(pic.height, 720);
  EXPECT_GT(pic.Colours(), 3u);
  // Without the window the same line fails, as before.
  EXPECT_FALSE(app::RunScript(*game.session, *lines, "shots.txt", dumps, &err));
  EXPECT_NE(err.message.find("needs the window"), std::string::npos);
}

// --- a bot in the window ---------------------------------------------------------------

// The bot plays to the level's result screen, and the window stays on it a few seconds after
// the run's line is printed: the time from that line to the end of the process.
TEST(WindowBot, TheResultScreenStaysUpAFewSecondsBeforeTheWindowCloses) {
  CT_REQUIRE_DISPLAY();
  TempDir dir;
  const std::string cmd = std::string(CTOPS_BINARY) + " --autoplay --knows-objective --map aztec --level 1 --seed 3 --max-seconds 60 --width 256 --height 144" +
                          " --data-dir " + (dir.path / "data").string() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string result;
  std::chrono::steady_clock::time_point printed;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    if (std::string_view(line).find("\"finished\"") == std::string_view::npos) continue;
    result = line;
    printed = std::chrono::steady_clock::now();
  }
  const int status = pclose(p);
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_FALSE(result.empty()) << "no result line";
  const auto j = nlohmann::json::parse(result, nullptr, false);
  ASSERT_TRUE(j.is_object()) << result;
  ASSERT_TRUE(j.value("finished", false)) << result;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const double shown = std::chrono::duration<double>(closed - printed).count();
  EXPECT_GE(shown, app::kResultScreenSeconds - 0.5) << "the window closed " << shown << " s after the result";
  EXPECT_LT(shown, app::kResultScreenSeconds + 20);
}

// --- sound -----------------------------------------------------------------------------

TEST(Sound, EveryClipNameMakesAnAudibleCleanClip) {
  const std::pair<const char*, float> clips[] = {{"click", 0.08f},     {"fireShot", 0.35f}, {"menuMusic", 8},
                                                 {"footstep_left", 0.3f}, {"npcVoiceHelp", 1.2f}, {"grenadeBlast", 1.5f},
                                                 {"someNewClip", 0.5f}};
  std::vector<std::vector<int16_t>> made;
  for (auto [name, seconds] : clips) {
    SCOPED_TRACE(name);
    std::vector<int16_t> s;
    SynthesiseClip(name, seconds, s);
    EXPECT_NEAR(static_cast<float>(s.size()), seconds * kSampleRate, 2);
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 3000) << "inaudible";
    EXPECT_LT(std::abs(s.front()) + std::abs(s.back()), 200) << "clicks at an end";
    made.push_back(std::move(s));
  }
  for (size_t i = 1; i < made.size(); ++i) EXPECT_NE(made[i], made[i - 1]) << clips[i].first;
  // Broken lengths still give a short clip rather than nothing or a huge one.
  std::vector<int16_t> s;
  SynthesiseClip("click", std::nanf(""), s);
  EXPECT_FALSE(s.empty());
  SynthesiseClip("menuMusic", 1e9f, s);
  EXPECT_LE(s.size(), static_cast<size_t>(60 * kSampleRate));
}

// Passes every call on to the OpenAL back end and keeps which source started which voice.
class NotingBackend final : public AudioBackend {
 public:
  explicit NotingBackend(std::unique_ptr<AudioBackend> inner) : inner_(std::move(inner)) {}
  void Play(const VoiceStart& start) override {
    startedBy[start.voice] = start.source ? start.source->GetGameObject().name : "";
    inner_->Play(start);
  }
  void Stop(uint64_t voice) override { inner_->Stop(voice); }
  void SetVolume(uint64_t voice, float volume) override { inner_->SetVolume(voice, volume); }
  void EndFrame() override { inner_->EndFrame(); }
  std::vector<uint64_t> Heard() const { return OpenAlPlayingVoices(*inner_); }
  std::vector<uint64_t> VoicesOf(const std::string& object) const {
    std::vector<uint64_t> out;
    for (auto& [voice, name] : startedBy)
      if (name == object) out.push_back(voice);
    return out;
  }
  std::map<uint64_t, std::string> startedBy;  // in start order: voice ids only grow

 private:
  std::unique_ptr<AudioBackend> inner_;
};

// More sounds at once than the sound card has sources: the player hears at most that many,
// and the ones left out are the least important, then the oldest; the music goes on.
TEST(Sound, MoreSoundsThanSourcesLeaveOutTheLeastImportantThenTheOldest) {
  app::SessionOptions options;
  TempDir dir;
  options.dataDir = dir.path;
  std::string error;
  auto session = app::Session::Create(options, &error);
  ASSERT_TRUE(session) << error;
  World& world = session->GetWorld();
  std::string note;
  auto noting = std::make_unique<NotingBackend>(MakeOpenAlBackend(world, &note));
  NotingBackend& backend = *noting;
  Audio::Of(world).SetBackend(std::move(noting));
  ASSERT_TRUE(session->Boot());
  session->RunSeconds(4);  // the menu music and the clicks go through OpenAL
  ASSERT_EQ(world.ActiveSceneName(), "MainMenu");
  EXPECT_GT(Audio::Of(world).VoiceCount(), 0u);
  if (note == "no sound device; playing silently") GTEST_SKIP() << note;
  EXPECT_FALSE(backend.Heard().empty()) << "the menu is silent";

  GameObject* radio = world.ActiveScene()->CreateObject("radio");
  auto* music = radio->AddComponent<AudioSource>();
  music->priority = 0;  // the most important sound of all
  music->loop = true;
  music->clip = MakeClip("npcVoiceHelp", 1.2f);
  music->Play();
  GameObject* gun = world.ActiveScene()->CreateObject("noisy");
  auto* shots = gun->AddComponent<AudioSource>();
  shots->playOnCreate = false;
  session->Frames(1);
  const std::vector<uint64_t> musicVoice = backend.VoicesOf("radio");
  ASSERT_EQ(musicVoice.size(), 1u);

  for (int i = 0; i < 80; ++i) shots->PlayOneShot(MakeClip("fireShot", 0.35f));
  std::vector<uint64_t> fired = backend.VoicesOf("noisy");
  ASSERT_EQ(fired.size(), 80u);
  EXPECT_EQ(Audio::Of(world).VoiceCount(), Audio::kMaxVoices) << "the engine keeps its own limit";
  // The music, then the newest shots: every older sound of the menu and the first shots are
  // the ones left out.
  std::vector<uint64_t> expected = musicVoice;
  expected.insert(expected.end(), fired.end() - (kOpenAlSources - 1), fired.end());
  EXPECT_EQ(backend.Heard(), expected);

  // The shots play out; the music is still there, the gunfire is gone.
  session->Frames(30);
  std::vector<uint64_t> heard = backend.Heard();
  EXPECT_NE(std::find(heard.begin(), heard.end(), musicVoice[0]), heard.end());
  for (uint64_t v : fired) EXPECT_EQ(std::find(heard.begin(), heard.end(), v), heard.end()) << "shot " << v;
  gun->Destroy();
  radio->Destroy();
  session->Frames(2);
  EXPECT_TRUE(backend.Heard().empty() || backend.Heard().back() < musicVoice[0]);
}

// --- no display ------------------------------------------------------------------------

TEST(WindowStart, WithoutADisplayItSaysSoInOneLineAndSuggestsHeadless) {
  TempDir dir;
  auto errFile = dir.path / "stderr.txt";
  std::string dataDir = (dir.path / "data").string();
  const char* argv[] = {CTOPS_BINARY, "--data-dir", dataDir.c_str(), nullptr};
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0 && std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
      envStore.emplace_back(*e);
  std::vector<char*> env;
  for (auto& s : envStore) env.push_back(s.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, CTOPS_BINARY, &actions, nullptr, const_cast<char**>(argv), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "crashed";
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("--headless"), std::string::npos) << text;
}

// --- panels over play --------------------------------------------------------------------

// While a panel covers play (the first run's tutorial and objective, the pause panel from
// Escape) the stick, the look pad, the buttons and the crosshair are neither drawn nor
// pressed, and the mouse is free; back in play they return and the mouse is locked again.
// The same in a mission map and in the arena.
TEST(WindowPanels, TouchControlsAreHiddenAndInertWhileAPanelCoversPlay) {
  CT_REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    const char* toPlay;  // from the menu to a scene in play (ads closed after it)
    const char* panels;  // first-run panels to get past, after the ads
    const char* scene;
  };
  const Case cases[] = {
      {"aztec", "run 4\npress OnMissionsButton\nrun 1\npress OnMapSelect 1\nrun 1\npress Load_level_aztec 1\nrun 1\n"
                "press OnStartMission\nrun 2\n",
       "press OnNextButton\npress OnNextButton\npress OnNextButton\npress OnStartButton\npress OnOkayButton\nrun 0.5\n",
       "CT_Aztec"},
      {"arena", "run 4\npress OnSurvivalButton\nrun 3\n", "run 0.5\n", "Survival"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowedGame game;
    ASSERT_TRUE(game.window);
    ASSERT_TRUE(game.session->Boot());
    World& world = game.GetWorld();
    Input& input = Input::Of(world);
    std::ostringstream dumps;
    auto run = [&](const std::string& text) {
      app::ScriptError err;
      auto lines = app::ParseScript(text, "panels.txt", &err);
      ASSERT_TRUE(lines) << err.message;
      ASSERT_TRUE(app::RunScript(*game.session, *lines, "panels.txt", dumps, &err, game.window->ScriptHook()))
          << err.message;
    };
    auto closeAds = [&] {
      for (int i = 0; i < 12 && game.window->Ad().open; ++i) run("ad close\nrun 0.3\n");
      ASSERT_FALSE(game.window->Ad().open);
    };
    run(c.toPlay);
    closeAds();
    ASSERT_EQ(world.ActiveSceneName(), c.scene);
    const Vec2 win = game.window->Window().WindowSize();
    const Vec2 fireAt = LayoutOnScreen(game.window->Touch().Find("Fire")->rect, win).Center();
    const Vec2 stickAt = LayoutOnScreen(game.window->Touch().stickArea, win).Center();
    // A press on the controls' places does nothing while they are hidden.
    auto expectInert = [&](const char* panel) {
      SCOPED_TRACE(panel);
      EXPECT_FALSE(game.window->Touch().shown);
      EXPECT_FALSE(input.cursorLocked);
      EXPECT_EQ(glfwGetInputMode(game.window->Window().Handle(), GLFW_CURSOR), GLFW_CURSOR_NORMAL);
      game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, fireAt);
      game.session->Frames(1);
      EXPECT_FALSE(input.GetButton("Fire"));
      game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, fireAt);
      game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, true, stickAt);
      game.window->OnCursor({stickAt.x, stickAt.y - 200});
      game.session->Frames(1);
      EXPECT_EQ(input.GetAxis(kAxisVertical), 0);
      game.window->OnMouseButton(GLFW_MOUSE_BUTTON_LEFT, false, {stickAt.x, stickAt.y - 200});
      game.session->Frames(1);
      // No crosshair in the middle of the panel.
      Picture pic = game.Shoot("panel.png");
      if (const char* keep = std::getenv("CTOPS_KEEP_PICTURES")) std::filesystem::copy_file(game.dir.path / "panel.png", std::filesystem::path(keep) / (std::string(c.name) + panel + ".png"), std::filesystem::copy_options::overwrite_existing);
      auto centre = pic.At(pic.width / 2, pic.height / 2);
      EXPECT_LT(std::min({centre[0], centre[1], centre[2]}), 180) << "the crosshair is drawn over the panel";
    };
    if (std::string_view(c.name) == "aztec") expectInert("tutorial");
    run(c.panels);
    closeAds();
    EXPECT_TRUE(game.window->Touch().shown) << "not back in play";
    EXPECT_TRUE(input.cursorLocked);
    // The real pointer too: hidden and held by the window for mouse look.
    EXPECT_EQ(glfwGetInputMode(game.window->Window().Handle(), GLFW_CURSOR), GLFW_CURSOR_DISABLED);

    auto escape = [&] {
      game.window->OnKey(GLFW_KEY_ESCAPE, true);
      game.session->Frames(1);
      game.window->OnKey(GLFW_KEY_ESCAPE, false);
      game.session->Frames(2);
    };
    escape();
    closeAds();  // pausing may show an interstitial over the panel
    EXPECT_TRUE(world.FindObject("pausePanel")) << "Escape did not pause";
    expectInert("pause");
    escape();
    EXPECT_FALSE(world.FindObject("pausePanel")) << "Escape did not resume";
    EXPECT_TRUE(game.window->Touch().shown);
    EXPECT_TRUE(input.cursorLocked);
  }
}

}  // namespace
}  // namespace ct::render
