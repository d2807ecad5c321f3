#include "app/Window.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fmt/format.h>

#include "content/Content.h"
#include "content/Level.h"
#include "engine/app/App.h"
#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "engine/ui/UI.h"
#include "game/missions/GameManager.h"
#include "game/missions/MissionManager.h"
#include "game/npc/AI.h"
#include "game/npc/NpcWorld.h"
#include "kit/Kit.h"
#include "render/Materials.h"
#include "services/Services.h"

namespace ct::app {

namespace {

using Clock = std::chrono::steady_clock;

float Ms(Clock::duration d) { return std::chrono::duration<float, std::milli>(d).count(); }

// The input component's buttons, by the names the game reads.
constexpr const char* kButtons[] = {"Fire",     "Aim",     "Use",    "Bomb",   "Jump",
                                    "Crouch",   "Prone",   "Sprint", "LeanLeft", "LeanRight",
                                    "Grenade",  "Camera",  "Reload", "Pause",  "Zoom"};
static_assert(std::size(kButtons) == 15);
enum : int { kFire, kAim, kUse, kBomb, kJump, kCrouch, kProne, kSprint, kLeanLeft, kLeanRight, kGrenade, kCamera,
             kReload, kPause, kZoom };
constexpr int kKeyboard = 1, kMouse = 2, kTouch = 4;

int ButtonIndex(std::string_view name) {
  for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i)
    if (name == kButtons[i]) return i;
  return -1;
}

// Keyboard keys to the named buttons the missions read.
int ButtonForKey(int key) {
  switch (key) {
    case GLFW_KEY_F: return kUse;
    case GLFW_KEY_B: return kBomb;
    case GLFW_KEY_SPACE: return kJump;
    case GLFW_KEY_C: return kCrouch;
    case GLFW_KEY_Z: return kProne;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: return kSprint;
    case GLFW_KEY_Q: return kLeanLeft;
    case GLFW_KEY_E: return kLeanRight;
    case GLFW_KEY_G: return kGrenade;
    case GLFW_KEY_V: return kCamera;
    case GLFW_KEY_R: return kReload;
    case GLFW_KEY_ESCAPE: return kPause;
    default: return -1;
  }
}

Key KeyForGlfw(int key) {
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) return static_cast<Key>(static_cast<int>(Key::A) + key - GLFW_KEY_A);
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9)
    return static_cast<Key>(static_cast<int>(Key::Alpha0) + key - GLFW_KEY_0);
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F12) return static_cast<Key>(static_cast<int>(Key::F1) + key - GLFW_KEY_F1);
  switch (key) {
    case GLFW_KEY_ESCAPE: return Key::Escape;
    case GLFW_KEY_SPACE: return Key::Space;
    case GLFW_KEY_ENTER: case GLFW_KEY_KP_ENTER: return Key::Enter;
    case GLFW_KEY_TAB: return Key::Tab;
    case GLFW_KEY_BACKSPACE: return Key::Backspace;
    case GLFW_KEY_DELETE: return Key::Delete;
    case GLFW_KEY_INSERT: return Key::Insert;
    case GLFW_KEY_HOME: return Key::Home;
    case GLFW_KEY_END: return Key::End;
    case GLFW_KEY_PAGE_UP: return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN: return Key::PageDown;
    case GLFW_KEY_LEFT_SHIFT: return Key::LeftShift;
    case GLFW_KEY_RIGHT_SHIFT: return Key::RightShift;
    case GLFW_KEY_LEFT_CONTROL: return Key::LeftControl;
    case GLFW_KEY_RIGHT_CONTROL: return Key::RightControl;
    case GLFW_KEY_LEFT_ALT: return Key::LeftAlt;
    case GLFW_KEY_RIGHT_ALT: return Key::RightAlt;
    case GLFW_KEY_UP: return Key::UpArrow;
    case GLFW_KEY_DOWN: return Key::DownArrow;
    case GLFW_KEY_LEFT: return Key::LeftArrow;
    case GLFW_KEY_RIGHT: return Key::RightArrow;
    case GLFW_KEY_MINUS: return Key::Minus;
    case GLFW_KEY_EQUAL: return Key::Equals;
    case GLFW_KEY_LEFT_BRACKET: return Key::LeftBracket;
    case GLFW_KEY_RIGHT_BRACKET: return Key::RightBracket;
    case GLFW_KEY_SEMICOLON: return Key::Semicolon;
    case GLFW_KEY_APOSTROPHE: return Key::Quote;
    case GLFW_KEY_COMMA: return Key::Comma;
    case GLFW_KEY_PERIOD: return Key::Period;
    case GLFW_KEY_SLASH: return Key::Slash;
    case GLFW_KEY_BACKSLASH: return Key::Backslash;
    case GLFW_KEY_GRAVE_ACCENT: return Key::BackQuote;
    default: return Key::None;
  }
}

WindowFrontEnd* Self(GLFWwindow* w) { return static_cast<WindowFrontEnd*>(glfwGetWindowUserPointer(w)); }

Vec2 CursorOf(GLFWwindow* w) {
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

// Where the HUD's objective marker points: the bomb on Aztec; on Italy the hostage (the
// civilian on the player's side; a level without one: the nearest civilian) until they
// follow the player, then the goal area. Nothing once the mission is decided, and nothing
// elsewhere. Reads the game, changes nothing.
render::ObjectiveTarget FindObjective(World& world) {
  render::ObjectiveTarget t;
  game::MissionManager* m = game::ActiveMissionManager(world);
  if (!m || m->isGameWin || m->isGameOver) return t;
  auto centreOf = [](const GameObject& g) {
    if (const auto* c = g.GetComponent<Collider>()) {
      const Bounds b = c->WorldBounds();
      return (b.min + b.max) * 0.5f;
    }
    return g.transform.Position();
  };
  if (auto* aztec = dynamic_cast<game::CT_AztecManager*>(m)) {
    const GameObject* bomb = aztec->bomb.Get();
    if (!bomb || !bomb->ActiveInHierarchy()) return t;
    t.shown = true;
    t.position = centreOf(*bomb) + Vec3(0, 0.3f, 0);
    t.label = "BOMB";
    return t;
  }
  auto* italy = dynamic_cast<game::CT_ItalyManager*>(m);
  if (!italy) return t;
  const GameObject* body = world.FindWithTag(kit::kTagPlayer);
  const Vec3 from = body ? body->transform.Position() : Vec3();
  const GameObject *hostage = nullptr, *nearest = nullptr;
  float best = 1e30f;
  for (const Ref<GameObject>& ref : italy->Civillian) {
    const GameObject* g = ref.Get();
    if (!g || !g->ActiveInHierarchy()) continue;
    if (const auto* ai = g->GetComponent<game::AI>(); ai && ai->factionNum == 1 && !hostage) hostage = g;
    if (const float d = (g->transform.Position() - from).SqrLength(); d < best) {
      best = d;
      nearest = g;
    }
  }
  const GameObject* lead = hostage ? hostage : nearest;
  if (!lead) return t;
  if (const auto* ai = lead->GetComponent<game::AI>(); ai && ai->followPlayer) {
    // With the player: the way out is what the player needs now.
    const GameObject* goal = italy->goalArea.Get();
    if (!goal || !goal->ActiveInHierarchy()) return t;
    const Vec3 c = centreOf(*goal);
    t.shown = true;
    t.position = {c.x, c.y + 1.0f, c.z};
    t.label = "GOAL";
    return t;
  }
  t.shown = true;
  t.position = lead->transform.Position() + Vec3(0, 2.0f, 0);  // over the head, kneeling or standing
  t.label = "HOSTAGE";
  return t;
}

// The first level: the one a player meets first, its blocks big enough to read.
constexpr int kMapPictureLevel = 1;

bool MapPictureView(const std::filesystem::path& contentDir, std::string_view sprite, render::SceneView& view) {
  const char* map = sprite == "map_italy" ? "CT_Italy" : sprite == "map_aztec" ? "CT_Aztec" : nullptr;
  if (!map) return false;
  std::string error;
  std::optional<content::LevelData> level = content::LoadLevel(content::LevelPath(contentDir, map, kMapPictureLevel), &error);
  if (!level) return false;
  view.Clear();
  view.hasLevel = true;
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (const content::LevelBlock& b : level->blocks) {
    render::Solid s;
    s.shape = b.kind == content::BlockKind::Ramp ? render::Shape::Wedge : render::Shape::Box;
    s.position = b.center;
    s.rotation = Quat::Euler(0, b.yaw, 0);
    s.scale = b.size;
    s.color = MaterialColor(b.material);
    s.surface = SurfaceOf(b.material);  // textured as the mission draws it
    if (b.kind == content::BlockKind::Stairs) {
      // The steps as the mission draws them: boxes from the foot up to each tread.
      const int n = std::max(1, b.steps);
      const float rise = b.size.y / static_cast<float>(n), run = b.size.z / static_cast<float>(n);
      for (int k = 0; k < n; ++k) {
        const float top = rise * static_cast<float>(k + 1);
        const Vec3 local(0, -b.size.y / 2 + top / 2, -b.size.z / 2 + run * (static_cast<float>(k) + 0.5f));
        render::Solid step = s;
        step.position = b.center + s.rotation * local;
        step.scale = Vec3(b.size.x, top, run);
        view.solids.push_back(step);
      }
    } else {
      view.solids.push_back(s);
    }
    lo = {std::min(lo.x, b.center.x - b.size.x * 0.5f), std::min(lo.y, b.center.y - b.size.y * 0.5f),
          std::min(lo.z, b.center.z - b.size.z * 0.5f)};
    hi = {std::max(hi.x, b.center.x + b.size.x * 0.5f), std::max(hi.y, b.center.y + b.size.y * 0.5f),
          std::max(hi.z, b.center.z + b.size.z * 0.5f)};
  }
  if (level->blocks.empty()) return false;
  // The people as the mission shows them: enemies in red, allies in blue, civilians in buff;
  // the player's start in the allies' blue.
  auto person = [&](Vec3 at, float yaw, Color body, bool gun) {
    render::Figure f;
    f.position = at;
    f.yaw = yaw;
    f.body = body;
    f.hasGun = gun;
    f.kind = gun ? render::FigureKind::Soldier : render::FigureKind::Civilian;
    f.height = 3;  // larger than life, so they read from this far
    view.figures.push_back(f);
  };
  for (const content::LevelNpc& n : level->npcs)
    person(n.position, n.yaw, n.faction == "enemy" ? Color{0.55f, 0.12f, 0.1f, 1} : Color{0.15f, 0.3f, 0.6f, 1}, true);
  for (const content::LevelCivilian& c : level->civilians) person(c.position, c.yaw, {0.85f, 0.8f, 0.6f, 1}, false);
  person(level->playerStart, level->playerYaw, {0.15f, 0.3f, 0.6f, 1}, true);
  if (level->bomb) {
    // The charge, larger than life so it reads from above, with its red light.
    const Vec3 at = level->bomb->position;
    view.solids.push_back({render::Shape::Box, at + Vec3(0, 0.3f, 0), Quat::Identity(), {1.2f, 0.6f, 0.8f}, {0.2f, 0.22f, 0.2f, 1}});
    view.solids.push_back({render::Shape::Sphere, at + Vec3(0, 0.75f, 0), Quat::Identity(), Vec3::One() * 0.5f, {1, 0.1f, 0.05f, 1}});
  }
  if (level->goal)
    view.translucent.push_back({render::Shape::Box, level->goal->center, Quat::Identity(), level->goal->size,
                                {0.2f, 0.8f, 0.3f, 0.45f}});

  // From above the near left corner, looking down across the level, far enough back for
  // nearly all of it to fit the picture (the far corners may be cut).
  const Vec3 centre = (lo + hi) * 0.5f;
  const float extent = std::max((hi - lo).Length(), 4.0f);
  const Vec3 back = Vec3(-0.3f, 0.85f, -0.75f).Normalized();
  const Quat turn = Quat::LookRotation(-back);
  const float fov = 34;
  const float tanV = std::tan(fov * 0.5f * kDeg2Rad), tanH = tanV * render::Renderer::kPictureWidth /
                                                               render::Renderer::kPictureHeight;
  float distance = 1;
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
    const Vec3 local = turn.Inverse() * (p - centre);  // x right, y up, z away from the eye
    distance = std::max({distance, std::fabs(local.x) / tanH - local.z, std::fabs(local.y) / tanV - local.z});
  }
  view.camera.position = centre + back * (distance * 0.72f);
  // Aimed a little short of the middle, which lifts the level clear of the caption band.
  const Vec3 aim = centre + Vec3(back.x, 0, back.z) * (extent * 0.14f);
  view.camera.rotation = Quat::LookRotation((aim - view.camera.position).Normalized());
  view.camera.fieldOfView = fov;
  view.camera.nearPlane = 0.5f;
  view.camera.farPlane = extent * 3;
  // The map's own sky and sun, the sun a little higher so the streets are not all in shadow.
  render::SetAtmosphere(map, view);
  view.fogStart = extent * 2;
  view.fogEnd = extent * 3;
  view.lightDirection = Vec3(-0.35f, -1, 0.5f).Normalized();
  view.sky = sprite == "map_aztec" ? Color{0.86f, 0.66f, 0.42f, 1} : Color{0.5f, 0.66f, 0.84f, 1};
  return true;
}

std::unique_ptr<WindowFrontEnd> WindowFrontEnd::Create(Session& session, const WindowFrontEndOptions& options,
                                                       std::string* error) {
  std::unique_ptr<WindowFrontEnd> fe(new WindowFrontEnd(session));
  fe->options_ = options;
  fe->window_ = render::GlWindow::Open(options.window, error);
  if (!fe->window_) return nullptr;
  fe->renderer_ = render::Renderer::Create(error);
  if (!fe->renderer_) return nullptr;
  // The map buttons' pictures are rendered from their levels the first time they show.
  const std::filesystem::path contentDir =
      session.Options().contentDir.empty() ? content::DefaultContentDir() : session.Options().contentDir;
  fe->renderer_->pictureView = [contentDir](std::string_view sprite, render::SceneView& view) {
    return MapPictureView(contentDir, sprite, view);
  };
  // A hostage kneels with the hands bound until the player leads them.
  // Civilians are made from a model name ("FemaleCivilian03"): the women wear a skirt.
  fe->renderer_->DescribeFigures([](const GameObject& g, render::Figure& f) {
    if (const auto* ai = g.GetComponent<game::AI>(); ai && ai->leadPlayer) {
      f.kind = render::FigureKind::Hostage;
      f.bound = !ai->followPlayer && f.sinceDeath < 0;
    }
    if (f.kind == render::FigureKind::Civilian || f.kind == render::FigureKind::Hostage)
      f.female = ContainsNoCase(g.name, "female");
  });

  World& world = session.GetWorld();
  if (options.sound) {
    std::string note;
    Audio::Of(world).SetBackend(render::MakeOpenAlBackend(world, &note));
    // The sound device is the front end's business; a bot run or a replay keeps the game's
    // log the same as headless.
    if (!note.empty() && options.playerInput) world.GetLog().Info(fmt::format("Sound: {}", note));
    else if (!note.empty()) std::cerr << "ctops: sound: " << note << "\n";
  }
  Application& app = Application::Of(world);
  // A bot or a replay plays here as it does headless: ads are answered as the settings say
  // (or by the bot), and pages are not opened on the desktop.
  if (options.playerInput) {
    app.SetUrlOpener(&Application::OpenWithDesktop);
    // Shown full-screen ads wait for the player's Close or Skip on the overlay.
    if (auto* recorder = world.Service<services::AdRecorder>())
      recorder->SetDefaultViewerAction(services::ViewerAction::Wait);
  }
  Vec2 size = fe->window_->WindowSize();
  app.screenWidth = static_cast<int>(size.x);
  app.screenHeight = static_cast<int>(size.y);

  GLFWwindow* h = fe->window_->Handle();
  glfwSetWindowUserPointer(h, fe.get());
  glfwSetMouseButtonCallback(h, [](GLFWwindow* w, int button, int action, int) {
    Self(w)->OnMouseButton(button, action == GLFW_PRESS, CursorOf(w));
  });
  glfwSetCursorPosCallback(h, [](GLFWwindow* w, double x, double y) {
    Self(w)->OnCursor({static_cast<float>(x), static_cast<float>(y)});
  });
  glfwSetScrollCallback(h, [](GLFWwindow* w, double, double dy) { Self(w)->OnScroll(static_cast<float>(dy)); });
  glfwSetKeyCallback(h, [](GLFWwindow* w, int key, int, int action, int) {
    if (action != GLFW_REPEAT) Self(w)->OnKey(key, action == GLFW_PRESS);
  });
  glfwSetWindowFocusCallback(h, [](GLFWwindow* w, int focused) { Self(w)->OnFocus(focused == GLFW_TRUE); });

  fe->alive_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> alive = fe->alive_;
  WindowFrontEnd* self = fe.get();
  world.AddFrameHook(FramePhase::EndFrame, [alive, self] {
    if (!alive.expired()) self->EndFrame();
  });
  return fe;
}

WindowFrontEnd::~WindowFrontEnd() {
  alive_.reset();
  World& world = session_.GetWorld();
  if (auto* hub = world.Service<services::OutsideServices>())
    if (auto* recorder = world.Service<services::AdRecorder>()) recorder->SetDefaultViewerAction(hub->Settings().viewer);
  if (window_) glfwSetWindowUserPointer(window_->Handle(), nullptr);
  // The renderer's GL objects go while the context is still there.
  renderer_.reset();
  // The sound back end reads the world; it stays installed, which is harmless: it only
  // talks to OpenAL.
}

bool WindowFrontEnd::InMission() const { return session_.GetWorld().FindWithTag(kit::kTagPlayer) != nullptr; }

bool WindowFrontEnd::PanelCoversPlay() const {
  // The mission and arena managers lock the mouse exactly while nothing but the HUD is up
  // (pause, win, game over, tutorial, objective, offers and dialogues unlock it). A scene
  // without either manager has no panels to cover play.
  World& world = session_.GetWorld();
  const bool managed = world.FindFirst<game::MissionManager>() || world.FindFirst<game::GameManager>();
  return managed && !Input::Of(world).cursorLocked;
}

void WindowFrontEnd::ReleaseTouch() {
  router_.ReleaseAll();
  SyncTouch();
  if (drag_ == Drag::Touch) drag_ = Drag::None;
}

void WindowFrontEnd::UpdateTouchLayout() {
  const Vec2 size = window_->WindowSize();
  auto place = [&](const Rect& r) {
    const Rect px = LayoutOnScreen(r, size);
    return ScreenRect{px.x, px.y, px.width, px.height};
  };
  TouchRouter::Layout& l = router_.layout;
  l.stick = place(touch_.stickArea);
  l.look = place(touch_.lookArea);
  l.buttonCount = static_cast<int>(touch_.buttons.size());
  for (int i = 0; i < l.buttonCount; ++i)
    l.buttons[i] = {touch_.buttons[i].name, place(touch_.buttons[i].rect), touch_.buttons[i].shown};
}

// The router's fingers to the drawn controls and the named buttons.
void WindowFrontEnd::SyncTouch() {
  touch_.stickValue = router_.Stick();
  touch_.stickActive = router_.StickActive();
  for (int i = 0; i < static_cast<int>(touch_.buttons.size()); ++i) {
    render::TouchButton& b = touch_.buttons[i];
    const bool held = router_.Held(i);
    if (b.held != held) {
      b.held = held;
      SetHeld(ButtonIndex(b.name), kTouch, held);
    }
  }
}

std::string WindowFrontEnd::TouchLayoutJson(float scale) const {
  auto rect = [scale](const ScreenRect& r) {
    return fmt::format(R"({{"x":{},"y":{},"width":{},"height":{}}})", r.x * scale, r.y * scale, r.width * scale,
                       r.height * scale);
  };
  const TouchRouter::Layout& l = router_.layout;
  std::string buttons;
  for (int i = 0; i < l.buttonCount; ++i)
    if (l.buttons[i].shown)
      buttons += fmt::format(R"({}"{}":{})", buttons.empty() ? "" : ",", l.buttons[i].name, rect(l.buttons[i].rect));
  const Vec2 size = window_->WindowSize();
  auto canvasRect = [&](const Rect& r) {
    const Rect px = LayoutOnScreen(r, size);
    return rect({px.x, px.y, px.width, px.height});
  };
  return fmt::format(R"({{"shown":{},"stick":{},"look":{},"buttons":{{{}}},"ad":{{"open":{},"close":{}}}}})",
                     touch_.shown ? "true" : "false", rect(l.stick), rect(l.look), buttons,
                     ad_.open ? "true" : "false", canvasRect(render::AdOverlay::CloseRect()));
}

Vec2 WindowFrontEnd::WindowToCanvas(Vec2 p) const {
  Vec2 size = window_->WindowSize();
  float scale = std::min(size.x / kCanvasWidth, size.y / kCanvasHeight);
  if (scale <= 0) return {};
  Vec2 offset{(size.x - kCanvasWidth * scale) * 0.5f, (size.y - kCanvasHeight * scale) * 0.5f};
  return (p - offset) / scale;
}

void WindowFrontEnd::SetHeld(int button, int source, bool held) {
  if (button < 0) return;
  uint8_t before = held_[button];
  held_[button] = held ? (before | source) : (before & ~source);
  if ((before != 0) != (held_[button] != 0)) Input::Of(session_.GetWorld()).SetButtonHeld(kButtons[button], held_[button] != 0);
}

// F3: the frame times in the corner.
void WindowFrontEnd::ToggleFrameTimes() { stats_.shown = !stats_.shown; }

// F4: the NPCs' sight bookkeeping drawn over the scene, as spheres and lines per NPC.
bool WindowFrontEnd::AiDebugViewShown() const { return static_cast<bool>(renderer_->decorate); }

void WindowFrontEnd::ToggleAiDebugView() {
  if (renderer_->decorate) {
    renderer_->decorate = nullptr;
    return;
  }
  renderer_->decorate = [gizmos = std::vector<game::NpcGizmo>()](World& world, render::SceneView& view) mutable {
    game::CollectNpcGizmos(world, gizmos);
    // A sight line ends at the player, that is at the camera: drawn there it would fill the
    // screen. What lies within 4 m of the camera is left out, lines are cut short there.
    constexpr float kClear = 4.0f;
    const Vec3 eye = view.camera.position;
    auto pullOut = [&](Vec3& p, const Vec3& q) {  // p moves toward q until kClear from the eye
      const Vec3 w = p - eye, d = q - p;
      const float a = Dot(d, d), b = 2 * Dot(w, d), c = Dot(w, w) - kClear * kClear;
      if (c >= 0) return true;
      if (a < 1e-8f) return false;
      const float t = (-b + std::sqrt(std::max(0.f, b * b - 4 * a * c))) / (2 * a);
      if (t >= 1) return false;
      p = p + d * t;
      return true;
    };
    for (const game::NpcGizmo& g : gizmos) {
      render::Solid s;
      s.color = g.color;
      if (g.kind == game::NpcGizmo::Sphere) {
        if ((g.a - eye).Length() < kClear + g.radius) continue;
        s.shape = render::Shape::Sphere;
        s.position = g.a;
        s.scale = Vec3::One() * (g.radius * 2);
      } else {
        Vec3 a = g.a, b = g.b;
        if (!pullOut(a, b) || !pullOut(b, a)) continue;
        const Vec3 d = b - a;
        const float len = d.Length();
        if (len < 1e-4f) continue;
        s.shape = render::Shape::Box;
        s.position = (a + b) * 0.5f;
        s.rotation = Quat::LookRotation(d / len, std::fabs(d.y) > 0.99f * len ? Vec3::Right() : Vec3::Up());
        s.scale = Vec3(0.03f, 0.03f, len);
      }
      view.solids.push_back(s);
    }
  };
}

void WindowFrontEnd::OnKey(int glfwKey, bool down) {
  Input& input = Input::Of(session_.GetWorld());
  // The overlay keys are the window's own, so they work while a bot or a replay plays too;
  // a script's `key F3` / `key F4` reaches them through the game's input (UpdateOverlays).
  if (glfwKey == GLFW_KEY_F3 || glfwKey == GLFW_KEY_F4) {
    if (down && glfwKey == GLFW_KEY_F3) ToggleFrameTimes();
    if (down && glfwKey == GLFW_KEY_F4) ToggleAiDebugView();
    return;
  }
  if (!options_.playerInput) return;
  Key k = KeyForGlfw(glfwKey);
  if (k != Key::None) input.SetKeyHeld(k, down);
  SetHeld(ButtonForKey(glfwKey), kKeyboard, down);
  switch (glfwKey) {
    case GLFW_KEY_W: case GLFW_KEY_UP: keyUp_ = down; break;
    case GLFW_KEY_S: case GLFW_KEY_DOWN: keyDown_ = down; break;
    case GLFW_KEY_A: case GLFW_KEY_LEFT: keyLeft_ = down; break;
    case GLFW_KEY_D: case GLFW_KEY_RIGHT: keyRight_ = down; break;
    default: break;
  }
}

void WindowFrontEnd::OnFocus(bool focused) {
  if (focused || !options_.playerInput) return;
  Input::Of(session_.GetWorld()).ReleaseAll();
  held_.fill(0);
  keyLeft_ = keyRight_ = keyUp_ = keyDown_ = 0;
  router_.ReleaseAll();
  touch_.stickValue = {};
  touch_.stickActive = false;
  for (auto& b : touch_.buttons) b.held = false;
  drag_ = Drag::None;
  uiFinger_ = kNoFinger;
}

void WindowFrontEnd::OnScroll(float dy) {
  if (options_.playerInput) scroll_ += dy;
}

void WindowFrontEnd::OnCursor(Vec2 p) {
  if (!options_.playerInput) return;
  World& world = session_.GetWorld();
  Input& input = Input::Of(world);
  Vec2 delta = haveCursor_ ? p - lastCursor_ : Vec2{};
  lastCursor_ = p;
  haveCursor_ = true;
  if (input.cursorLocked && !ad_.open) {
    mouseDelta_ = mouseDelta_ + delta;
    return;
  }
  Vec2 canvas = WindowToCanvas(p);
  input.SetPointer(canvas, drag_ != Drag::None);
  Vec2 size = window_->WindowSize();
  pointer_.hovered = HitTestScreen(world, p, size);
  switch (drag_) {
    case Drag::Widget: DragWidget(p); break;
    case Drag::Touch:
      router_.Move(kMouseFinger, p);
      SyncTouch();
      break;
    default: break;
  }
}

void WindowFrontEnd::DragWidget(Vec2 p) {
  if (auto* s = dynamic_cast<Slider*>(pointer_.pressed.Get())) {
    Rect px = LayoutOnScreen(s->rect, window_->WindowSize());
    if (px.width > 0) s->SetNormalizedValue(Clamp01((p.x - px.x) / px.width));
  }
}

// The ad or a control under a pointer going down takes it; false when neither is there.
bool WindowFrontEnd::PointerDownOnScreen(Vec2 p) {
  World& world = session_.GetWorld();
  const Vec2 size = window_->WindowSize();
  // The ad covers everything while it is open.
  if (ad_.open) {
    drag_ = Drag::Ad;
    auto hit = [&](const Rect& r) { return LayoutOnScreen(r, size).Contains(p); };
    using services::ViewerAction;
    // A rewarded video closed after its countdown is a finished one: the reward.
    if (ad_.CanClose() && hit(render::AdOverlay::CloseRect()))
      AnswerAd(ad_.Watched() ? ViewerAction::Finish : ViewerAction::Close);
    else if (ad_.CanSkip() && hit(render::AdOverlay::SkipRect()))
      AnswerAd(ViewerAction::Skip);
    return true;
  }
  if (Widget* w = HitTestScreen(world, p, size)) {
    drag_ = Drag::Widget;
    pointer_.pressed = w;
    if (auto* s = dynamic_cast<Slider*>(w); s && s->interactable) DragWidget(p);
    return true;
  }
  return false;
}

// A button fires when the pointer comes up over the button it went down on.
void WindowFrontEnd::PointerUpOnScreen(Vec2 p) {
  World& world = session_.GetWorld();
  if (drag_ == Drag::Widget)
    if (auto* b = dynamic_cast<Button*>(pointer_.pressed.Get()); b && HitTestScreen(world, p, window_->WindowSize()) == b)
      Press(*b);
  pointer_.pressed.Reset();
  drag_ = Drag::None;
}

void WindowFrontEnd::OnTouch(int finger, TouchPhase phase, Vec2 p) {
  if (!options_.playerInput || finger == kMouseFinger || finger == kNoFinger) return;
  Input& input = Input::Of(session_.GetWorld());
  const Vec2 canvas = WindowToCanvas(p);
  switch (phase) {
    case TouchPhase::Down:
      if (uiFinger_ == kNoFinger && drag_ == Drag::None && PointerDownOnScreen(p)) {
        uiFinger_ = finger;
        input.SetPointer(canvas, true);
        return;
      }
      if (touch_.shown) {
        UpdateTouchLayout();
        router_.Down(finger, p);
        SyncTouch();
      }
      return;
    case TouchPhase::Move:
      if (finger == uiFinger_) {
        input.SetPointer(canvas, true);
        if (drag_ == Drag::Widget) DragWidget(p);
        return;
      }
      router_.Move(finger, p);
      SyncTouch();
      return;
    case TouchPhase::Up:
      if (finger == uiFinger_) {
        input.SetPointer(canvas, false);
        PointerUpOnScreen(p);
        uiFinger_ = kNoFinger;
        return;
      }
      router_.Up(finger);
      SyncTouch();
      return;
  }
}

void WindowFrontEnd::OnMouseButton(int button, bool down, Vec2 p) {
  if (!options_.playerInput) return;
  World& world = session_.GetWorld();
  Input& input = Input::Of(world);
  lastCursor_ = p;
  haveCursor_ = true;
  const bool locked = input.cursorLocked && !ad_.open;
  if (locked) {
    // Mouse look: the buttons are the trigger and the sights.
    if (button == GLFW_MOUSE_BUTTON_LEFT) SetHeld(kFire, kMouse, down);
    if (button == GLFW_MOUSE_BUTTON_RIGHT) SetHeld(kAim, kMouse, down);
    return;
  }
  if (button == GLFW_MOUSE_BUTTON_RIGHT && InMission()) {
    SetHeld(kAim, kMouse, down);
    return;
  }
  if (button != GLFW_MOUSE_BUTTON_LEFT) return;
  Vec2 canvas = WindowToCanvas(p);
  input.SetPointer(canvas, down);

  if (down) {
    if (uiFinger_ != kNoFinger || PointerDownOnScreen(p)) return;
    if (touch_.shown) {
      UpdateTouchLayout();
      if (router_.Down(kMouseFinger, p) != TouchRouter::Target::None) {
        drag_ = Drag::Touch;
        SyncTouch();
      }
    }
    return;
  }

  if (uiFinger_ != kNoFinger) return;  // a finger has the controls
  if (drag_ == Drag::Touch) {
    router_.Up(kMouseFinger);
    SyncTouch();
    drag_ = Drag::None;
    return;
  }
  PointerUpOnScreen(p);
}

void WindowFrontEnd::ApplyAxes() {
  if (!options_.playerInput) return;
  Input& input = Input::Of(session_.GetWorld());
  const float h = static_cast<float>(keyRight_ - keyLeft_) + touch_.stickValue.x;
  const float v = static_cast<float>(keyUp_ - keyDown_) + touch_.stickValue.y;
  // Pixels of mouse travel this frame; the look pad counts like the mouse.
  constexpr float kMouseScale = 0.1f;
  const Vec2 look = mouseDelta_ + router_.TakeLook();
  const float values[kAxisCount] = {Clamp(h, -1.0f, 1.0f), Clamp(v, -1.0f, 1.0f), look.x * kMouseScale,
                                    -look.y * kMouseScale, scroll_ * 0.1f};
  static constexpr const char* kAxes[kAxisCount] = {kAxisHorizontal, kAxisVertical, kAxisMouseX, kAxisMouseY,
                                                    kAxisMouseScrollWheel};
  // An axis is written while the window moves it and once more when it lets go, so a
  // script's `axis` line holds when nobody touches the keys or the mouse.
  for (int i = 0; i < kAxisCount; ++i) {
    if (values[i] != 0 || axisDriven_[i]) input.SetAxis(kAxes[i], values[i]);
    axisDriven_[i] = values[i] != 0;
  }
  mouseDelta_ = {};
  scroll_ = 0;
}

void WindowFrontEnd::AnswerAd(services::ViewerAction action) {
  if (auto* hub = session_.GetWorld().Service<services::OutsideServices>()) hub->AnswerShownAd(action);
  // Down at once; another ad waiting under it opens at the next frame.
  ad_.open = false;
}

void WindowFrontEnd::UpdateOverlays(float dt) {
  World& world = session_.GetWorld();
  // A script's `key F3` and `key F4` (the real keys toggle in OnKey).
  if (Input::Of(world).GetKeyDown(Key::F3)) ToggleFrameTimes();
  if (Input::Of(world).GetKeyDown(Key::F4)) ToggleAiDebugView();
  ad_.screen = render::ReadAdScreen(world);
  const render::AdScreen& ads = ad_.screen;
  if (!ads.onShow) {
    ad_.open = false;  // answered (the overlay or a script's `ad` line) or never waited
  } else if (!ad_.open || ads.serial != ad_.serial) {
    ad_.open = true;
    ad_.serial = ads.serial;
    ad_.rewarded = ads.rewarded;
    ad_.shownFor = 0;
  } else {
    ad_.shownFor += dt;
  }

  // The stick, the look pad and the buttons are play's: a panel over play hides them, and
  // whatever a finger held on them is let go.
  const bool wasShown = touch_.shown;
  touch_.shown = InMission() && !ad_.open && !PanelCoversPlay();
  if (wasShown && !touch_.shown) ReleaseTouch();
  // The game decides which of its buttons are on screen (the defuse and action buttons).
  const GameObject* body = world.FindWithTag(kit::kTagPlayer);
  const auto* control = body ? body->GetComponent<kit::InputControl>() : nullptr;
  for (int i = 0; i < static_cast<int>(touch_.buttons.size()); ++i) {
    render::TouchButton& b = touch_.buttons[i];
    b.shown = !control || control->ButtonShown(b.name);
    // A button that went away under a finger lets go of it.
    if (!b.shown && b.held) router_.HideButton(i);
  }
  SyncTouch();
  UpdateTouchLayout();
  window_->SetCursorLocked(Input::Of(world).cursorLocked && !ad_.open);
}

void WindowFrontEnd::Draw() {
  renderer_->hudInput.objective = FindObjective(session_.GetWorld());
  renderer_->DrawFrame(session_.GetWorld(), window_->FramebufferSize(), &pointer_, &touch_, &ad_, &stats_);
}

void WindowFrontEnd::EndFrame() {
  auto now = Clock::now();
  if (started_) {
    stats_.updateMs = Ms(now - frameStart_);
  }
  World& world = session_.GetWorld();
  UpdateOverlays(world.GetTime().unscaledDeltaTime);
  auto drawStart = Clock::now();
  Draw();
  stats_.drawMs = Ms(Clock::now() - drawStart);
  window_->Swap();
  window_->PollEvents();
  if (window_->ShouldClose()) Application::Of(world).Quit();
  ApplyAxes();
  Vec2 size = window_->WindowSize();
  Application& app = Application::Of(world);
  app.screenWidth = static_cast<int>(size.x);
  app.screenHeight = static_cast<int>(size.y);

  auto end = Clock::now();
  if (options_.paced && app.targetFrameRate > 0) {
    auto slot = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / app.targetFrameRate));
    auto wake = lastFrameEnd_ + slot;
    if (started_ && wake > end) std::this_thread::sleep_until(wake);
    end = Clock::now();
  }
  if (started_) stats_.frameMs = Ms(end - lastFrameEnd_);
  lastFrameEnd_ = end;
  frameStart_ = end;
  started_ = true;
}

bool WindowFrontEnd::Screenshot(const std::filesystem::path& file, std::string* error) {
  Draw();
  Vec2 fb = window_->FramebufferSize();
  int w = static_cast<int>(fb.x), h = static_cast<int>(fb.y);
  render::ReadFramebuffer(w, h, pixels_);
  return render::WritePng(file, w, h, pixels_, error);
}

std::filesystem::path WindowFrontEnd::ShotPath(const std::filesystem::path& file) const {
  return options_.shots.empty() || file.is_absolute() ? file : options_.shots / file;
}

ExtraScriptLine WindowFrontEnd::ScriptHook() {
  return [this](const ScriptLine& line, std::string* error) {
    if (line.verb == "screenshot") return Screenshot(ShotPath(line.args.at(0)), error);
    *error = fmt::format("'{}' is not a window action", line.verb);
    return false;
  };
}

void WindowFrontEnd::RunUntilClosed() {
  while (!session_.QuitRequested() && !window_->ShouldClose()) session_.Frames(1);
}

// ---------------------------------------------------------------------------------------

int RunWindow(const SessionOptions& options, const WindowRun& run) {
  SessionOptions opts = options;
  // A script plays at the fixed step as fast as the window draws, as it does headless: the
  // same frames, and the same pictures, on every run and every machine.
  const bool scripted = !run.script.empty() && !run.drive;
  opts.realClock = !run.fixedStep && !scripted;
  std::string error;
  auto session = Session::Create(opts, &error);
  if (!session) {
    std::cerr << "ctops: " << error << "\n";
    return 2;
  }
  WindowFrontEndOptions wo;
  wo.paced = !scripted;
  wo.window.width = run.width;
  wo.playerInput = !run.drive;
  wo.window.height = run.height;
  if (!run.shots.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(run.shots, ec);
    if (ec || !std::filesystem::is_directory(run.shots)) {
      std::cerr << "ctops: cannot make the folder for the pictures, " << run.shots.string() << ": "
                << (ec ? ec.message() : "not a folder") << "\n";
      return 2;
    }
    wo.shots = run.shots;
  }
  auto window = WindowFrontEnd::Create(*session, wo, &error);
  if (!window) {
    std::cerr << "ctops: " << error << "\n";
    return 2;
  }
  if (run.beforeBoot) run.beforeBoot(*session);
  if (!session->Boot()) {
    std::cerr << "ctops: the boot scene could not be opened\n";
    return 1;
  }
  if (run.drive) return run.drive(*session);
  if (!run.script.empty()) {
    ScriptError err;
    if (!RunScript(*session, run.lines, run.script, std::cout, &err, window->ScriptHook())) {
      std::cerr << "ctops: " << err.message << "\n";
      return 2;
    }
  }
  if (run.frames >= 0 || !run.screenshot.empty()) {
    session->Frames(std::max(run.frames, run.screenshot.empty() ? 0 : 1));
    if (!run.screenshot.empty() && !window->Screenshot(window->ShotPath(run.screenshot), &error)) {
      std::cerr << "ctops: " << error << "\n";
      return 1;
    }
    return 0;
  }
  if (run.script.empty()) window->RunUntilClosed();
  return 0;
}

}  // namespace ct::app
