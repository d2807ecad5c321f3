// CT Ops window drawing: the 3D view of a mission, the UI widgets, the on-screen touch
// controls, the ad overlays and the frame-time overlay, with OpenGL 3.3 core; the OpenAL
// sound back end; the GLFW window and PNG screenshots.
//
// Nothing in the game or the engine includes this; the window front end (app/Window.h) owns
// one GlWindow and one Renderer and calls them from the world's EndFrame hook.
//
// What is drawn (all read from the scene objects each frame, nothing is registered):
//   - every object with a visible Look (engine/gfx/Gfx.h), in its shape and colour: boxes,
//     spheres, capsules, ramps (wedges), figures and flashes. A Look left white with no
//     material takes MaterialColor(material) or the default grey; one with alpha < 1 (the
//     goal area) is drawn translucent. FromCollider takes the shape of the object's collider.
//   - objects without a Look: their enabled, non-trigger colliders in the default grey
//     (triangle meshes as they are). Triggers without a Look stay invisible.
//   - figures: a capsule body with a head, and a gun when the object has the kit's NpcAttack.
//     Their pose (idle, walk, run, shoot) follows the Animation clip or Animator state in play
//     ("idle", "walk", "run", "shoot"; states chosen by the bools "Idle", "Walk", "Run",
//     "Attacking"), else how fast the object moves; a shot in the last moment (NpcAttack's
//     lastFireTime) shows a muzzle flash. Colliders under a figure (the hitboxes) are not drawn.
//   - the player: nothing of the hierarchy under the object tagged "Player" (its capsule on
//     layer 11, lean collider on layer 20, first-person body) unless the view is in third
//     person; Looks marked inView (the weapon in hand) are drawn in a view-model pass of their
//     own, so the gun never sinks into a wall; a shot of the current weapon flashes at its
//     muzzle.
//   - the bomb (tag "Bomb"): its Look plus a blinking light, so it reads as a charge.
//   - the camera: the active object tagged "MainCamera", else the one carrying the
//     AudioListener, else the player's eyes, else a view over the whole level; narrower while
//     the player aims down the sights.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/Audio.h"
#include "engine/core/Core.h"
#include "engine/gfx/Gfx.h"
#include "engine/ui/UI.h"
#include "render/Hud.h"

struct GLFWwindow;

namespace ct::render {

// ---------------------------------------------------------------------------------------
// What the 3D pass draws

enum class Shape : uint8_t { Box, Sphere, Cylinder, Wedge };
inline constexpr int kShapeCount = 4;

// One instance of a unit shape: a box of side 1, a sphere of diameter 1, a cylinder of
// diameter 1 and height 1 along Y, or a wedge filling the unit box whose slope rises from
// the bottom edge at -Z to the top edge at +Z; all centred on the origin, scaled then rotated.
struct Solid {
  Shape shape = Shape::Box;
  Vec3 position;
  Quat rotation;
  Vec3 scale = Vec3::One();
  Color color;
  Surface surface = Surface::Plain;  // textured (in its colour) unless plain
};
// Not a level's surface: a translucent sphere with it is drawn as a soft puff of smoke or dust,
// thinning to nothing at its rim.
inline constexpr Surface kSoftPuff = static_cast<Surface>(15);

// The gait or stance a figure is in; a shot, a reload, a hit and a fall play over it.
enum class Pose : uint8_t { Idle, Walk, Run, Shoot, Aim };

// Who a figure is, for its clothes: soldiers (and the player) wear a vest and a helmet,
// civilians and hostages a shirt and jeans.
enum class FigureKind : uint8_t { Soldier, Civilian, Hostage, Player };

struct Figure {
  Vec3 position;      // feet
  float yaw = 0;      // degrees about Y
  Pose pose = Pose::Idle;
  float phase = 0;    // seconds into the pose's cycle
  float height = 1.8f;
  Color body;
  bool hasGun = true;
  FigureKind kind = FigureKind::Soldier;
  bool crouched = false;
  bool bound = false;       // kneeling with the hands tied behind (a hostage not yet led)
  bool female = false;      // a civilian in a skirt, with long hair
  float sinceShot = -1;     // seconds since its last shot; negative: none lately
  float sinceHit = -1;      // seconds since it was last hurt; negative: none lately
  float sinceDeath = -1;    // seconds since it fell; negative while alive
  float reload = -1;        // 0..1 through a reload; negative when not reloading
  float sinceThrow = -1;    // seconds into a grenade throw (it leaves the hand at kThrowRelease); negative: none
  float alpha = 1;          // the dead fade out
  const GameObject* object = nullptr;  // what it was read from (null for a remembered body)
};

// Glowing things, drawn unlit and added to what is behind: flashes and blasts are balls, sparks
// and tracers streaks from `position` to `to`.
enum class EffectKind : uint8_t { MuzzleFlash, Blast, Spark, Tracer };

struct Effect {
  EffectKind kind = EffectKind::MuzzleFlash;
  Vec3 position;
  float radius = 0.3f;
  float age = 0;  // 0..1 of its life; drawn fading out
  Vec3 to;        // the other end of a streak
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
  // The air: the sun's direction and colour, the sky at the horizon (also the fog's colour)
  // and overhead, the light from the sky above and from the ground below, the fog's range.
  Vec3 lightDirection = Vec3(-0.4f, -1, 0.3f).Normalized();
  Color sky{0.55f, 0.68f, 0.82f, 1};
  Color skyZenith{0.30f, 0.48f, 0.78f, 1};
  Color sunColor{1.0f, 0.95f, 0.86f, 1};
  Color skyLight{0.42f, 0.46f, 0.54f, 1};
  Color groundLight{0.32f, 0.30f, 0.27f, 1};
  float fogStart = 30, fogEnd = 160;
  // The brief light a muzzle flash throws around it (strength 0: none).
  Vec3 flashLight;
  float flashStrength = 0;
  bool weaponInView = false;  // something is in the view-model pass
  std::vector<Solid> solids;
  std::vector<Solid> translucent;  // drawn after the opaque ones, without depth writes
  std::vector<Figure> figures;
  std::vector<Effect> effects;
  std::vector<Solid> viewSolids;    // the view model (Looks marked inView), drawn last
  std::vector<Effect> viewEffects;  // its muzzle flash
  std::vector<Vec3> meshTriangles;  // world-space, three points a triangle, flat shaded
  std::vector<Color> meshColors;    // one a triangle
  size_t culled = 0;                // solids and figures left out as outside the view

  void Clear();
};

// Colour of a Look's material name: the engine's one table.
using ct::MaterialColor;
inline constexpr Color kDefaultSolidColor{0.68f, 0.68f, 0.66f, 1};  // colliders without a Look
inline constexpr Color kDefaultViewColor{0.16f, 0.17f, 0.18f, 1};   // an uncoloured view model

// The figure's parts: AppendFigure's solids; with `muzzleOnly` nothing is added. Returns the
// world point its gun's muzzle is at (in front of its chest when it has none).
Vec3 AppendFigureParts(const Figure& figure, std::vector<Solid>& out, bool muzzleOnly);
Vec3 FigureMuzzle(const Figure& figure);

// The pose a clip or animator state name stands for ("idle", "walk", "run", "shoot", any
// case; "attack" and "fire" also shoot). False for other names.
bool PoseOfName(std::string_view name, Pose* pose);


// Reads the loaded scenes into `out` (cleared first, capacity kept). It remembers the
// figures' previous positions to choose their pose; keep one per world.
//
// One pass over the scene objects, linear in their number: each figure finds last frame's
// record of itself in constant time. With an aspect ratio (the window's width over height)
// the solids and figures wholly outside the camera's view are left out (counted in
// SceneView::culled); the view over the whole level (a scene without eyes) culls nothing.
// Figures out of view keep their records, so their pose is right when they come into view.
// Allocates nothing once the lists have reached the scene's size.
class ShotEffects;

class SceneCollector {
 public:
  void Collect(World& world, SceneView& out);  // everything, nothing culled
  void Collect(World& world, SceneView& out, float aspect);
  SceneCollector();
  ~SceneCollector();
  SceneCollector(SceneCollector&&) noexcept;
  SceneCollector& operator=(SceneCollector&&) noexcept;
  // Adds what the figures are built of to out.solids (the renderer calls it; exposed for
  // tests and the bench).
  static void AppendFigure(const Figure& figure, std::vector<Solid>& out);
  // Fills in what the scene's components cannot say about a figure (the front end sets it:
  // a hostage still held, for one). Called for every figure collected; may be empty.
  std::function<void(const GameObject&, Figure&)> describe;
  // How long the dead lie before they fade, and how long the fade takes (game seconds).
  static constexpr float kBodyStays = 4, kBodyFades = 1.5f;

 private:
  struct Track {
    const GameObject* object;
    Vec3 last;
    float speed;
    float phase;
    int64_t seenFrame;
    double deathTime = -1;   // game time it was first seen dead
    double reloadStart = -1; // game time its weapon began the reload under way
    double throwStart = -1;  // game time its last grenade throw began (played to the clip's end)
    bool throwing = false;   // a throw under way when last seen
    float shotSeen = -16;    // game time of its newest shot already read
    Figure figure{};         // as last drawn, for the body left when the object goes
  };
  // The dead whose objects are gone: drawn where they fell until they have faded.
  struct Body {
    Figure figure;
    double deathTime;
  };
  std::vector<Body> bodies_;
  std::unique_ptr<ShotEffects> shots_;
  float playerShotSeen_ = -16;  // game time of the newest of the weapon's shots already read
  double viewReloadStart_ = -1;
  const Scene* scene_ = nullptr;
  Track& TrackOf(const GameObject& g, Vec3 position, int64_t frame);
  void IndexTracks();
  std::vector<Track> tracks_, next_;  // last frame's records in the order met, and this frame's
  std::vector<int32_t> slots_;        // open-addressed index of tracks_ by object, -1 empty
  size_t cursor_ = 0;                 // where in tracks_ the next figure is expected
  bool indexed_ = false;
};

// ---------------------------------------------------------------------------------------
// Overlays over the scene and the widgets

// What the ad stand-ins put on screen, read from OutsideServices::OnScreen() every frame
// (allocates nothing): the banners and rectangles shown (AdMob views, Audience Network views)
// with their canvas rectangles, and the full-screen ad waiting for the player.
struct AdScreen {
  struct Box {
    Rect rect;          // canvas, anchored to the edge it sits on
    bool rectangle;     // a medium rectangle (else a banner)
    const char* network;
  };
  static constexpr size_t kMaxBoxes = 8;
  std::array<Box, kMaxBoxes> boxes{};
  size_t boxCount = 0;
  bool banner = false;     // some banner is on screen
  bool rectangle = false;  // some rectangle is on screen
  size_t fullScreenCount = 0;  // full-screen ads shown so far
  // The full-screen ad on show: network ("admob", "audienceNetwork", "videoNetwork"), kind
  // ("interstitial", "rewarded", "rewardBasedVideo", "video") and its show number.
  bool onShow = false;
  bool rewarded = false;
  const char* network = "";
  const char* kind = "";
  uint64_t serial = 0;
};
AdScreen ReadAdScreen(World& world);
// Canvas rectangle of an AdMob view of `width` x `height` dp (-1: full width) at an AdMob
// position code (0 Top .. 6 Center); a dp is one pixel of the 1280x720 reference canvas.
Rect AdMobViewRect(int position, int width, int height);

// A full-screen ad the player is looking at in the window. The window has the stand-ins keep
// a shown ad waiting, and the overlay's controls answer it: an interstitial's Close closes
// it; a rewarded video counts down videoLength seconds, Close after the countdown finishes it
// (the reward), Skip (offered from kSkipAfter until the end) skips it, an early Close closes
// it without a reward.
struct AdOverlay {
  bool open = false;
  bool rewarded = false;
  uint64_t serial = 0;         // the stand-ins' show number of the ad on show
  float shownFor = 0;          // unscaled seconds
  float videoLength = 5;       // rewarded: the countdown to the reward
  static constexpr float kSkipAfter = 2;
  AdScreen screen;             // banners and rectangles drawn under it
  // Canvas rectangles of its controls, for drawing and hit-testing.
  static Rect CloseRect() { return {1160, 30, 90, 60, HorizontalAnchor::Right, VerticalAnchor::Top}; }
  static Rect SkipRect() { return {1040, 620, 200, 64, HorizontalAnchor::Right, VerticalAnchor::Bottom}; }
  bool Watched() const { return rewarded && shownFor >= videoLength; }
  bool CanSkip() const { return rewarded && shownFor >= kSkipAfter && !Watched(); }
  bool CanClose() const { return open; }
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
      {"Camera", {1150, 110, 90, 70, HorizontalAnchor::Right, VerticalAnchor::Top}},
      {"Reload", {1040, 190, 90, 90, HorizontalAnchor::Right, VerticalAnchor::Bottom}},
  }};
  TouchButton* Find(std::string_view name);
  const TouchButton* Find(std::string_view name) const { return const_cast<TouchControls*>(this)->Find(name); }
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
  void Collect(World& world) { collector_.Collect(world, view_, aspect_); }
  // What the scene's components cannot say about a figure (see SceneCollector::describe).
  void DescribeFigures(std::function<void(const GameObject&, Figure&)> describe) { collector_.describe = std::move(describe); }
  void DrawScene(const SceneView& view, Vec2 framebufferSize);
  const SceneView& LastView() const { return view_; }
  // The 3D view's passes, each timed to the GL's finish (for the bench: timing them keeps the
  // GL from overlapping one with the next), and the triangles the last view drew.
  struct PassTimes {
    float shadowMs = 0;  // the figures' parts, the sun's depth map, the solids' set-up
    float solidsMs = 0;  // opaque solids and level meshes
    float skyMs = 0;
    float restMs = 0;    // translucent, effects, the view model
    size_t triangles = 0;
  };
  void TimePasses(bool on);
  const PassTimes& LastPassTimes() const;
  // Adds to each frame's view after it was collected (the front end's debug drawing). Empty:
  // nothing is added and nothing is paid.
  std::function<void(World&, SceneView&)> decorate;
  // Pictures made from a 3D view (a map button's picture of its level). The first time a
  // widget shows a sprite the renderer has no drawing of its own for ("map_italy"), it asks
  // this once for a view of it; a view given is rendered once, off screen, into a picture of
  // kPictureWidth x kPictureHeight kept for the run and drawn in the widget's place. Not
  // set, or false: the sprite is drawn as a plain plate, and never asked for again.
  std::function<bool(std::string_view sprite, SceneView& view)> pictureView;
  static constexpr int kPictureWidth = 1320, kPictureHeight = 540;
  bool HasPicture(std::string_view sprite) const;  // its picture was made
  // What the front end tells the HUD each frame (where the objective is), and what the HUD
  // drew in the last frame (render/Hud.h).
  HudInput hudInput;
  const HudDrawn& LastHud() const { return hud_.Drawn(); }

  // Text metrics in pixels at a pixel size (for layout tests).
  float TextWidth(std::string_view text, float pixelSize);

  struct Impl;

 private:
  Renderer() = default;
  std::unique_ptr<Impl> impl_;
  SceneCollector collector_;
  SceneView view_;
  Hud hud_;
  float aspect_ = 16.0f / 9.0f;  // of the last frame drawn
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
// It has kOpenAlSources sources. A voice past that takes a free source, else the source of the
// least important voice playing (highest AudioSource::priority, then the oldest), the same
// rule the engine uses past its own voice limit, so a burst of shots never cuts the music.
// `world` must outlive the back end (it reads the listener and the sources' positions).
inline constexpr int kOpenAlSources = 32;
std::unique_ptr<AudioBackend> MakeOpenAlBackend(World& world, std::string* note);
// What the player hears now: the voices on a playing OpenAL source of `backend` (made by
// MakeOpenAlBackend), oldest first; empty when it plays silently or is another back end.
std::vector<uint64_t> OpenAlPlayingVoices(const AudioBackend& backend);
// Makes `clip`'s samples now, when `backend` was made by MakeOpenAlBackend, so its first play
// costs nothing: for a front end with time to spare (the browser's, while the boot scene waits).
void PrepareOpenAlClip(AudioBackend& backend, const AudioClip& clip);

// The samples a clip name makes (mono, kSampleRate), for tests and the back end.
inline constexpr int kSampleRate = 22050;
void SynthesiseClip(std::string_view name, float lengthSeconds, std::vector<int16_t>& samples);

}  // namespace ct::render
