// CT Ops window drawing: the 3D view of a mission, the UI widgets, the on-screen touch
// controls, the ad overlays and the frame-time overlay, with OpenGL 3.3 core; the OpenAL
// sound back end; the GLFW window and PNG screenshots.
//
// Nothing in the game or the engine includes this; the window front end (app/Window.h) owns
// one GlWindow and one Renderer and calls them from the world's EndFrame hook.
//
// What is drawn (all read from the scene objects each frame, nothing is registered):
//   - every enabled, non-trigger collider on an active object: boxes, spheres, capsules and
//     triangle meshes (ramps) with a flat colour per material, one directional light and
//     distance fog. The material is the object's name up to its first digit, space, '_' or
//     '(' ("Wall_03" -> "Wall"); MaterialColor() maps it to a colour.
//   - trigger colliders whose object's name says it is a goal ("Goal", "Victory", "Victroy",
//     any case), as translucent green volumes; other triggers are invisible.
//   - NPCs (tags "Flesh/BadNPC", "Flesh/Civilian") as capsule figures with a head and a gun;
//     their pose (idle, walk, run, shoot) follows how fast they move until the animation
//     module can tell the clip in play. Their own colliders are not drawn again.
//   - the bomb (tag "Bomb") as a blinking charge; the player's weapon in view when a player
//     (tag "Player") is in the scene; muzzle flashes and blasts given to the renderer as
//     effects.
//   - the camera: the object carrying the AudioListener (the ears sit on the camera), else
//     the player's eyes, else a view over the whole level.
//   - UI widgets in draw order, laid out with LayoutOnScreen on the 1280x720 canvas.
//
// Ownership and limits
//   The Renderer owns its GL objects and must be created, used and destroyed while its GL
//   context is current. Per-frame drawing reuses its buffers: after the first frames of a
//   scene it allocates nothing, except the first time a text size is seen (one glyph atlas
//   per pixel size, kMaxFontSizes at most; beyond that the nearest baked size is scaled).
//   Raw pointers in SceneView (meshes) are valid for the frame they were collected in.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/ui/UI.h"

struct GLFWwindow;

namespace ct::render {

// ---------------------------------------------------------------------------------------
// What the 3D pass draws

enum class Shape : uint8_t { Box, Sphere, Cylinder };

// One instance of a unit shape: a box of side 1, a sphere of diameter 1 or a cylinder of
// diameter 1 and height 1 along Y, all centred on the origin, scaled then rotated.
struct Solid {
  Shape shape = Shape::Box;
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3::One();
  Color color;
};

enum class Pose : uint8_t { Idle, Walk, Run, Shoot };

struct Figure {
  Vec3 position;      // feet
  float yaw = 0;      // degrees about Y
  Pose pose = Pose::Idle;
  float phase = 0;    // seconds into the pose's cycle
  float height = 1.8f;
  Color body;
  bool hasGun = true;
};

enum class EffectKind : uint8_t { MuzzleFlash, Blast };

struct Effect {
  EffectKind kind = EffectKind::MuzzleFlash;
  Vec3 position;
  float radius = 0.3f;
  float age = 0;  // 0..1 of its life; drawn fading out
};

struct CameraView {
  Vec3 position{0, 1.6f, -5};
  Quat rotation;
  float fieldOfView = 60;  // vertical, degrees
  float nearPlane = 0.05f;
  float farPlane = 400;
};

struct SceneView {
  bool hasLevel = false;  // anything 3D to draw; a menu scene has none
  CameraView camera;
  Vec3 lightDirection = Vec3(-0.4f, -1, 0.3f).Normalized();
  Color sky{0.55f, 0.68f, 0.82f, 1};
  float fogStart = 30, fogEnd = 160;
  bool weaponInView = false;
  float weaponKick = 0;  // 0..1, the gun's recoil this frame
  std::vector<Solid> solids;
  std::vector<Solid> translucent;  // drawn after the opaque ones, without depth writes
  std::vector<Figure> figures;
  std::vector<Effect> effects;
  std::vector<Vec3> meshTriangles;  // world-space, three points a triangle, flat shaded
  std::vector<Color> meshColors;    // one a triangle

  void Clear();
};

// Colour of a material name; unknown names get a stable muted colour from their letters.
Color MaterialColor(std::string_view material);
// The material of an object: its name up to the first digit, space, '_', '.' or '('.
std::string_view MaterialOf(std::string_view objectName);

// Reads the loaded scenes into `out` (cleared first, capacity kept). `motion` remembers the
// NPCs' previous positions to choose their pose; keep one per world.
class SceneCollector {
 public:
  void Collect(World& world, SceneView& out);
  // Adds what the figures are built of to out.solids (the renderer calls it; exposed for
  // tests and the bench).
  static void AppendFigure(const Figure& figure, std::vector<Solid>& out);

 private:
  struct Track {
    const GameObject* object;
    Vec3 last;
    float speed;
    float phase;
    int64_t seenFrame;
  };
  std::vector<Track> tracks_;
};

// ---------------------------------------------------------------------------------------
// Overlays over the scene and the widgets

// What the ad stand-ins put on screen. Read through ReadAdScreen so the source can change
// in one place when the ad networks' stand-ins land.
struct AdScreen {
  bool banner = false;
  bool rectangle = false;
  size_t fullScreenCount = 0;  // full-screen ads shown so far; a rise opens an overlay
  std::string lastFullScreen;  // "interstitial", "rewarded", "rewarded-video"
};
AdScreen ReadAdScreen(const World& world);

// A full-screen ad the player is looking at in the window.
struct AdOverlay {
  bool open = false;
  bool rewarded = false;
  float shownFor = 0;          // unscaled seconds
  float videoLength = 5;       // rewarded: the countdown before "Close" appears
  static constexpr float kSkipAfter = 2;
  // Canvas rectangles of its controls, for drawing and hit-testing.
  static Rect CloseRect() { return {1160, 30, 90, 60, HorizontalAnchor::Right, VerticalAnchor::Top}; }
  static Rect SkipRect() { return {1040, 620, 200, 64, HorizontalAnchor::Right, VerticalAnchor::Bottom}; }
  bool CanSkip() const { return rewarded && shownFor >= kSkipAfter && shownFor < videoLength; }
  bool CanClose() const { return !rewarded || shownFor >= videoLength; }
};

// On-screen controls of a mission: a movement stick on the left, a look pad on the right
// half and the input component's buttons. Rectangles are on the reference canvas.
struct TouchButton {
  const char* name;  // the Input button it holds ("Fire", "Use", ...)
  Rect rect;
  bool shown = true;
  bool held = false;
};
struct TouchControls {
  bool shown = false;
  Rect stickArea{40, 400, 280, 280, HorizontalAnchor::Left, VerticalAnchor::Bottom};
  Rect lookArea{640, 0, 640, 720, HorizontalAnchor::Right, VerticalAnchor::Stretch};
  Vec2 stickValue;        // -1..1 each axis, y up
  bool stickActive = false;
  std::array<TouchButton, 9> buttons{{
      {"Fire", {1110, 430, 130, 130, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Aim", {1150, 300, 90, 90, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Jump", {980, 560, 100, 100, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Crouch", {870, 600, 90, 90, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Use", {980, 440, 100, 100, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Bomb", {560, 520, 160, 90, HorizontalAnchor::Center, VerticalAnchor::Bottom}},
      {"Grenade", {1150, 190, 90, 90, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
      {"Camera", {1150, 30, 90, 70, HorizontalAnchor::Right, VerticalAnchor::Top}},
      {"Reload", {1040, 190, 90, 90, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
  }};
  TouchButton* Find(std::string_view name);
};

// CPU milliseconds of the last frames, for the F3 overlay.
struct FrameStats {
  bool shown = false;
  float updateMs = 0;
  float drawMs = 0;
  float frameMs = 0;  // from frame start to frame start
};

// What the front end tells the renderer about the pointer.
struct PointerState {
  Ref<Widget> pressed;  // the button or slider held down, drawn pressed
  Ref<Widget> hovered;
};

// ---------------------------------------------------------------------------------------
// The renderer

class Renderer {
 public:
  static constexpr int kMaxFontSizes = 48;

  // Needs a current GL 3.3 core context. Null with `error` when a shader or the font fails.
  static std::unique_ptr<Renderer> Create(std::string* error);
  ~Renderer();

  // Collects the world and draws one frame to the current framebuffer (framebufferSize in
  // pixels). Everything after `world` may be null.
  void DrawFrame(World& world, Vec2 framebufferSize, const PointerState* pointer, const TouchControls* touch,
                 const AdOverlay* ad, const FrameStats* stats);
  // Parts, for the bench and tests.
  void Collect(World& world) { collector_.Collect(world, view_); }
  void DrawScene(const SceneView& view, Vec2 framebufferSize);
  const SceneView& LastView() const { return view_; }

  // Text metrics in pixels at a pixel size (for layout tests).
  float TextWidth(std::string_view text, float pixelSize);

  struct Impl;

 private:
  Renderer() = default;
  std::unique_ptr<Impl> impl_;
  SceneCollector collector_;
  SceneView view_;
};

// Reads the current framebuffer (RGBA, bottom row first in GL, flipped here) into `rgba`,
// top row first.
void ReadFramebuffer(int width, int height, std::vector<uint8_t>& rgba);
// Writes top-row-first RGBA pixels as PNG; false with `error` naming the file.
bool WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgba,
              std::string* error);

// ---------------------------------------------------------------------------------------
// The window

struct WindowOptions {
  int width = 1280;
  int height = 720;
  std::string title = "CT Ops";
  bool visible = true;
  bool vsync = true;
};

// A GLFW window with a current OpenGL 3.3 core context. Only one at a time.
class GlWindow {
 public:
  // Null with a one-line `error` when there is no display or no GL 3.3 context.
  static std::unique_ptr<GlWindow> Open(const WindowOptions& options, std::string* error);
  ~GlWindow();

  GLFWwindow* Handle() const { return window_; }
  Vec2 FramebufferSize() const;
  Vec2 WindowSize() const;  // screen coordinates (what cursor positions are in)
  bool ShouldClose() const;
  void Swap();
  void PollEvents();
  void SetCursorLocked(bool locked);

 private:
  GlWindow() = default;
  GLFWwindow* window_ = nullptr;
  bool cursorLocked_ = false;
};

// ---------------------------------------------------------------------------------------
// Sound

// An OpenAL back end for the engine's Audio. Clips are synthesised from their names the
// first time they play ("click", "fireShot", "menuMusic", footsteps, voices, blasts, and a
// tone for any other name) and kept for the run. Without a sound device it opens OpenAL
// Soft's loopback device, or plays nothing at all, and never fails.
// `world` must outlive the back end (it reads the listener and the sources' positions).
std::unique_ptr<AudioBackend> MakeOpenAlBackend(World& world, std::string* note);

// The samples a clip name makes (mono, kSampleRate), for tests and the back end.
inline constexpr int kSampleRate = 22050;
void SynthesiseClip(std::string_view name, float lengthSeconds, std::vector<int16_t>& samples);

}  // namespace ct::render
