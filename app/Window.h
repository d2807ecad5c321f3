// The window front end: runs a Session in a GLFW window, draws every frame from the world's
// EndFrame hook, maps the keyboard, the mouse and the on-screen touch controls onto the
// engine's Input, shows the ad overlays, plays sound through OpenAL and takes screenshots.
//
//   auto session = Session::Create(options /* realClock = true */, &error);
//   auto window = WindowFrontEnd::Create(*session, {}, &error);  // before Boot(): sound back end
//   session->Boot();
//   window->RunUntilClosed();
//
// Ownership: the front end keeps a reference to the session, which must outlive it; it owns
// the window, the GL context and the renderer. The frame hooks it adds to the world do
// nothing once the front end is gone. Frame thread only.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/Session.h"
#include "engine/input/Touch.h"
#include "render/Render.h"

namespace ct::services {
enum class ViewerAction;  // services/Services.h
}

namespace ct::app {

enum class TouchPhase { Down, Move, Up };

struct WindowFrontEndOptions {
  render::WindowOptions window;
  // Keep to Application::targetFrameRate when vsync does not hold the frames back (Xvfb).
  bool paced = true;
  // False while a bot or a replay plays: the window's keyboard, mouse and touch controls are
  // not fed to the game (the frame-time overlay key and closing the window still work).
  bool playerInput = true;
  bool sound = true;
  // Where screenshots named by a relative path go (a script's `screenshot menu.png`); empty:
  // the current folder.
  std::filesystem::path shots;
};

class WindowFrontEnd {
 public:
  // Opens the window (null with a one-line error when there is no display) and installs the
  // sound back end and the frame hooks. Call before Session::Boot().
  static std::unique_ptr<WindowFrontEnd> Create(Session& session, const WindowFrontEndOptions& options,
                                                std::string* error);
  ~WindowFrontEnd();

  // Plays until the window is closed or the game quits.
  void RunUntilClosed();
  // Draws the current state once more and writes it as PNG.
  bool Screenshot(const std::filesystem::path& file, std::string* error);
  // Where a screenshot named `file` goes: inside the shots folder when it is relative.
  std::filesystem::path ShotPath(const std::filesystem::path& file) const;
  // The script lines only the window runs (`screenshot FILE`), for RunScript.
  ExtraScriptLine ScriptHook();

  // --- input, in window coordinates (GLFW's callbacks land here; tests call them too) ----
  void OnMouseButton(int button, bool down, Vec2 windowPos);
  void OnCursor(Vec2 windowPos);
  void OnScroll(float dy);
  void OnKey(int glfwKey, bool down);
  void ToggleFrameTimes();
  void ToggleAiDebugView();
  bool AiDebugViewShown() const;
  void OnFocus(bool focused);
  // A finger (the browser's touches; `finger` is its id): on the ad or a control it taps
  // like the mouse, elsewhere the touch controls take it (engine/input/Touch.h), so a stick,
  // a look finger and buttons work at the same time.
  void OnTouch(int finger, TouchPhase phase, Vec2 windowPos);
  // The touch controls as laid out now, scaled by `scale` (window to page pixels), as JSON:
  // {"shown", "stick": {x, y, width, height}, "look": {...}, "buttons": {name: {...}},
  //  "ad": {"open", "close": {...}}}.
  std::string TouchLayoutJson(float scale) const;

  render::GlWindow& Window() { return *window_; }
  const render::Renderer& Renderer() const { return *renderer_; }
  const render::FrameStats& Stats() const { return stats_; }
  const render::AdOverlay& Ad() const { return ad_; }
  const render::TouchControls& Touch() const { return touch_; }
  // Canvas point under a window point (the inverse of the centred layout).
  Vec2 WindowToCanvas(Vec2 windowPos) const;

 private:
  WindowFrontEnd(Session& session) : session_(session) {}
  void EndFrame();
  void Draw();
  void UpdateOverlays(float dt);
  void AnswerAd(services::ViewerAction action);
  void ApplyAxes();
  void SetHeld(int button, int source, bool held);
  bool InMission() const;
  bool PanelCoversPlay() const;
  void ReleaseTouch();
  void UpdateTouchLayout();
  void SyncTouch();
  bool PointerDownOnScreen(Vec2 windowPos);
  void PointerUpOnScreen(Vec2 windowPos);
  void DragWidget(Vec2 windowPos);

  Session& session_;
  WindowFrontEndOptions options_;
  std::unique_ptr<render::GlWindow> window_;
  std::unique_ptr<render::Renderer> renderer_;
  std::shared_ptr<bool> alive_;

  render::PointerState pointer_;
  render::TouchControls touch_;
  render::AdOverlay ad_;
  render::FrameStats stats_;

  // Named buttons and who holds them (bit 0 keyboard, 1 mouse, 2 touch).
  static constexpr int kButtonCount = 15;
  std::array<uint8_t, kButtonCount> held_{};
  // Keyboard movement, touch stick and look drag, summed into the axes once per frame.
  int keyLeft_ = 0, keyRight_ = 0, keyUp_ = 0, keyDown_ = 0;
  Vec2 mouseDelta_;
  float scroll_ = 0;
  static constexpr int kAxisCount = 5;
  std::array<bool, kAxisCount> axisDriven_{};
  Vec2 lastCursor_;
  bool haveCursor_ = false;
  enum class Drag { None, Widget, Touch, Ad };
  Drag drag_ = Drag::None;
  // The mouse is one more finger on the touch controls; a real finger on the ad or a
  // control is the pointer until it lifts.
  static constexpr int kMouseFinger = -1;
  static constexpr int kNoFinger = -2;
  int uiFinger_ = kNoFinger;
  TouchRouter router_;

  std::vector<uint8_t> pixels_;
  std::chrono::steady_clock::time_point frameStart_, lastFrameEnd_;
  bool started_ = false;
};

// Where the HUD's objective marker points in the running mission (not shown outside one).
render::ObjectiveTarget FindObjective(World& world);

// The view a map button's picture is rendered from ("map_italy", "map_aztec"): the map's
// first level seen from above a corner, its blocks in their materials, its soldiers, its
// civilians and its bomb or goal area. False for other sprites or when the level does not load.
bool MapPictureView(const std::filesystem::path& contentDir, std::string_view sprite, render::SceneView& view);

// ctops without --headless: opens the window, runs the script or plays, takes the
// screenshot. Returns the process exit code; messages go to standard error.
struct WindowRun {
  std::string script;
  std::vector<ScriptLine> lines;
  std::filesystem::path screenshot;
  std::filesystem::path shots;  // --shots: the folder for relative screenshot paths (made if missing)
  int frames = -1;  // with a screenshot or alone: frames to run (after the script), then exit
  int width = 1280, height = 720;
  // A bot run or a replay: the fixed step (kept to real time by the window) instead of the
  // real clock, so the run is the same frame for frame as headless; `beforeBoot` prepares the
  // store, `drive` plays (its result is the exit status) in place of the player.
  bool fixedStep = false;
  std::function<void(Session&)> beforeBoot;
  std::function<int(Session&)> drive;
};
int RunWindow(const SessionOptions& options, const WindowRun& run);

}  // namespace ct::app
