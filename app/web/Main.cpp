// The browser front end: the window front end on the page's canvas (emscripten's GLFW and
// WebGL 2), driven by the browser's frame loop, with the fingers on the touch controls, the
// saves on IndexedDB and a few calls the page (and its test) reads the game through.
//
// Start-up (index.html): the page downloads ctops.wasm and ctops.data (the content folder and
// the font), main() mounts /data on IndexedDB and reads it back, then ctops_start() makes the
// session on /data, boots the menu and hands the frames to the browser's loop.
//
// Saves: every write to /data (each committed store transaction, a damaged store moved
// aside) marks the folder dirty; at the end of that frame the folder is written through to
// IndexedDB in one transaction, which lands whole or not at all (docs/save.md).
//
// Threads: none; everything runs on the page's one thread.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "app/Window.h"
#include "content/UiKit.h"
#include "engine/audio/Audio.h"
#include "engine/ui/UI.h"
#include "game/shell/SaveManager.h"
#include "render/Render.h"

namespace {

using namespace ct;

constexpr const char* kDataDir = "/data";
constexpr const char* kContentDir = "/content";

// The page's sound: OpenAL (Web Audio underneath) for the ears, and the same record of plays
// the headless game keeps, so the page's dump lists its `sounds` too. The sound itself opens
// on the boot scene's second frame (making the browser's audio context takes a while, and
// the splash has nothing to play); until then plays are only recorded.
class PageAudioBackend final : public AudioBackend {
 public:
  void Open(World& world) {
    if (sound_) return;
    std::string note;
    sound_ = render::MakeOpenAlBackend(world, &note);
    if (!note.empty()) world.GetLog().Info(fmt::format("Sound: {}", note));
  }
  void Play(const VoiceStart& start) override {
    if (sound_) sound_->Play(start);
    record_.Play(start);
  }
  void Stop(uint64_t voice) override {
    if (sound_) sound_->Stop(voice);
    record_.Stop(voice);
  }
  void SetVolume(uint64_t voice, float volume) override {
    if (sound_) sound_->SetVolume(voice, volume);
    record_.SetVolume(voice, volume);
  }
  void EndFrame() override {
    if (sound_) sound_->EndFrame();
  }
  RecordingAudioBackend* Recorder() override { return &record_; }
  // Makes a clip's samples ahead of its first play (no-op before Open).
  void Prepare(const AudioClip& clip) {
    if (sound_) render::PrepareOpenAlClip(*sound_, clip);
  }

 private:
  std::unique_ptr<AudioBackend> sound_;
  RecordingAudioBackend record_;
};

struct WebGame {
  std::unique_ptr<app::Session> session;
  std::unique_ptr<app::WindowFrontEnd> window;
  std::string text;  // what the last call into the game returned to the page
  // The game's own work per frame (update + draw calls) and the time from frame to frame
  // (what the player sees: the browser's pacing and the GPU's work included), for the page's
  // figures. At most kKept of each; a figure is read once a run, the sort there is fine.
  static constexpr size_t kKept = 1200;
  std::vector<float> workMs, frameMs;
  size_t next = 0;
  double lastStart = 0;
  // The menu's clips, made one a frame while the boot scene waits (the long music would
  // otherwise be made on the menu's first frame, just when the player is waiting for it).
  PageAudioBackend* audio = nullptr;  // owned by the world's Audio
  std::vector<ClipRef> toPrepare{content::MenuMusicClip(), content::ClickClip()};
  int64_t frames = 0;
};
WebGame* gGame = nullptr;

// The canvas in drawing-buffer pixels: its CSS size times the screen's pixel ratio (at most 2,
// the phone's picture stays sharp without paying for four times the pixels).
void FitCanvas() {
  if (!gGame) return;
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  const double ratio = std::clamp(emscripten_get_device_pixel_ratio(), 1.0, 2.0);
  const int w = std::max(1, static_cast<int>(std::lround(cssW * ratio)));
  const int h = std::max(1, static_cast<int>(std::lround(cssH * ratio)));
  GLFWwindow* handle = gGame->window->Window().Handle();
  int curW = 0, curH = 0;
  glfwGetWindowSize(handle, &curW, &curH);
  // Not glfwSetWindowSize: the browser's GLFW asks for full screen when the size equals the
  // screen's, which the game filling a phone's screen always does.
  if (curW != w || curH != h)
    EM_ASM({
      Browser.setCanvasSize($0, $1, true);
      if (GLFW.active) {
        GLFW.active.width = $0;
        GLFW.active.height = $1;
      }
    }, w, h);
}

// CSS pixels per drawing-buffer pixel, for the page.
float CssPerPixel() {
  double cssW = 1, cssH = 1;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  return static_cast<float>(cssW / std::max(gGame->window->Window().WindowSize().x, 1.0f));
}

EM_BOOL OnResize(int, const EmscriptenUiEvent*, void*) {
  FitCanvas();
  return EM_FALSE;
}

// A finger's place in drawing-buffer pixels, the window's coordinates.
Vec2 TouchPoint(const EmscriptenTouchPoint& t) {
  double cssW = 1, cssH = 1;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  int w = 0, h = 0;
  glfwGetWindowSize(gGame->window->Window().Handle(), &w, &h);
  return {static_cast<float>(t.targetX * w / std::max(cssW, 1.0)), static_cast<float>(t.targetY * h / std::max(cssH, 1.0))};
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
  if (!gGame) return EM_FALSE;
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const Vec2 p = TouchPoint(t);
    const int finger = static_cast<int>(t.identifier);
    switch (type) {
      case EMSCRIPTEN_EVENT_TOUCHSTART: gGame->window->OnTouch(finger, app::TouchPhase::Down, p); break;
      case EMSCRIPTEN_EVENT_TOUCHMOVE: gGame->window->OnTouch(finger, app::TouchPhase::Move, p); break;
      default: gGame->window->OnTouch(finger, app::TouchPhase::Up, p); break;
    }
  }
  return EM_TRUE;  // no scrolling, zooming or mouse events made up from the touch
}

void Frame() {
  WebGame& g = *gGame;
  const double start = emscripten_get_now();
  g.session->Frames(1);
  const float work = static_cast<float>(emscripten_get_now() - start);
  if (g.lastStart > 0) {
    const float frame = static_cast<float>(start - g.lastStart);
    if (g.workMs.size() < WebGame::kKept) {
      g.workMs.push_back(work);
      g.frameMs.push_back(frame);
    } else {
      g.workMs[g.next % WebGame::kKept] = work;
      g.frameMs[g.next % WebGame::kKept] = frame;
      ++g.next;
    }
  }
  g.lastStart = start;
  // After the first frame is on screen, while the splash shows: the sound opens, then the
  // menu's clips are made, one a frame.
  ++g.frames;
  if (g.frames == 2) {
    g.audio->Open(g.session->GetWorld());
  } else if (g.frames > 2 && !g.toPrepare.empty()) {
    g.audio->Prepare(*g.toPrepare.back());
    g.toPrepare.pop_back();
  }
  // Saves go to IndexedDB at the end of the frame that made them.
  EM_ASM({ if (Module.ctopsSave) Module.ctopsSave(); });
}

}  // namespace

extern "C" {

// Called by the page once /data is read back from IndexedDB.
EMSCRIPTEN_KEEPALIVE int ctops_start() {
  if (gGame) return 1;
  auto game = std::make_unique<WebGame>();
  app::SessionOptions options;
  options.dataDir = kDataDir;
  options.contentDir = kContentDir;
  options.realClock = true;
  options.seed = static_cast<uint64_t>(emscripten_get_now());
  std::string error;
  game->session = app::Session::Create(options, &error);

  if (!game->session) {
    game->text = error;
    EM_ASM({ Module.ctopsFailed(UTF8ToString($0)); }, error.c_str());
    return 0;
  }
  double cssW = 0, cssH = 0;
  emscripten_get_element_css_size("#canvas", &cssW, &cssH);
  app::WindowFrontEndOptions wo;
  wo.paced = false;  // the browser paces the frames
  wo.sound = false;  // the page's own back end, below
  wo.window.width = std::max(1, static_cast<int>(cssW));
  wo.window.height = std::max(1, static_cast<int>(cssH));
  game->window = app::WindowFrontEnd::Create(*game->session, wo, &error);
  if (!game->window) {
    EM_ASM({ Module.ctopsFailed(UTF8ToString($0)); }, error.c_str());
    return 0;
  }
  {
    auto audio = std::make_unique<PageAudioBackend>();
    game->audio = audio.get();
    Audio::Of(game->session->GetWorld()).SetBackend(std::move(audio));
  }
  // Fingers are the touch controls' own (below), not a mouse made up from the first one.
  EM_ASM({
    var c = Module['canvas'];
    c.removeEventListener('touchmove', GLFW.onMousemove, true);
    c.removeEventListener('touchstart', GLFW.onMouseButtonDown, true);
    c.removeEventListener('touchcancel', GLFW.onMouseButtonUp, true);
    c.removeEventListener('touchend', GLFW.onMouseButtonUp, true);
  });
  // The page asks whether the sound runs (browsers hold it until the first tap or key;
  // emscripten's OpenAL resumes it then).
  EM_ASM({
    Module.ctopsAudioState = function() {
      return (typeof AL !== 'undefined' && AL.currentCtx) ? AL.currentCtx.audioCtx.state : 'none';
    };
  });
  emscripten_set_touchstart_callback("#canvas", nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchmove_callback("#canvas", nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchend_callback("#canvas", nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchcancel_callback("#canvas", nullptr, EM_TRUE, OnTouch);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, OnResize);
  gGame = game.release();
  FitCanvas();
  for (const std::string& notice : gGame->session->Notices())
    EM_ASM({ console.warn(UTF8ToString($0)); }, notice.c_str());
  if (!gGame->session->Boot()) {
    EM_ASM({ Module.ctopsFailed('the boot scene could not be opened'); });
    return 0;
  }
  emscripten_set_main_loop(Frame, 0, false);
  return 1;
}

// The same JSON snapshot as the headless driver's `dump`.
EMSCRIPTEN_KEEPALIVE const char* ctops_dump() {
  if (!gGame) return "";
  gGame->text = gGame->session->Dump().dump();
  return gGame->text.c_str();
}

// Where the shown, interactable button bound to `handler` (and `arg`, if not empty) is, in
// CSS pixels of the canvas: {"x","y","width","height","name"}; "" when none is shown. The
// page's test taps there, as a player would.
EMSCRIPTEN_KEEPALIVE const char* ctops_control(const char* handler, const char* arg) {
  if (!gGame) return "";
  gGame->text.clear();
  World& world = gGame->session->GetWorld();
  const Vec2 size = gGame->window->Window().WindowSize();
  const float toCss = CssPerPixel();
  for (Scene* scene : world.Loaded()) {
    if (!scene) continue;
    for (auto& obj : scene->Objects()) {
      if (obj->IsDestroyPending()) continue;
      for (Button* b : obj->GetComponents<Button>()) {
        if (!b->IsAlive() || !b->IsActiveAndEnabled() || !b->interactable || !b->HasListener(handler, arg)) continue;
        const Rect r = LayoutOnScreen(b->rect, size);
        nlohmann::json j = {{"x", r.x * toCss}, {"y", r.y * toCss}, {"width", r.width * toCss},
                            {"height", r.height * toCss}, {"name", obj->name}};
        gGame->text = j.dump();
        return gGame->text.c_str();
      }
    }
  }
  return "";
}

// The on-screen touch controls in CSS pixels: stick, look pad and the shown buttons.
EMSCRIPTEN_KEEPALIVE const char* ctops_touch_layout() {
  if (!gGame) return "";
  gGame->text = gGame->window->TouchLayoutJson(CssPerPixel());
  return gGame->text.c_str();
}

// Frame figures over the last frames (at most 1200), in ms: {"frames", "frameMedianMs",
// "frameP99Ms" (frame to frame), "workMedianMs", "workP99Ms" (the game's update and draw calls)}.
EMSCRIPTEN_KEEPALIVE const char* ctops_frame_times() {
  if (!gGame) return "";
  nlohmann::json j = {{"frames", gGame->frameMs.size()}};
  auto put = [&](std::vector<float> v, const char* median, const char* p99) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    j[median] = v[v.size() / 2];
    j[p99] = v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(v.size() * 0.99)) - 1)];
  };
  put(gGame->frameMs, "frameMedianMs", "frameP99Ms");
  put(gGame->workMs, "workMedianMs", "workP99Ms");
  gGame->text = j.dump();
  return gGame->text.c_str();
}

// Test aid (docs/web.md): the cash in the save record, saved as a mission's pay would be,
// so the browser test can buy a weapon without playing fifty kills first. False when no
// save record is loaded or the store refused it.
EMSCRIPTEN_KEEPALIVE int ctops_test_aid_set_cash(int gold) {
  if (!gGame) return 0;
  game::SaveManager* saves = game::SaveManager::Instance.Get();
  if (!saves) return 0;
  saves->state.gold = gold;
  return saves->Save() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void ctops_clear_frame_times() {
  if (gGame) {
    gGame->workMs.clear();
    gGame->frameMs.clear();
    gGame->next = 0;
    gGame->lastStart = 0;
  }
}

}  // extern "C"

int main() {
  // /data lives in IndexedDB; read it back before the game opens its store.
  EM_ASM({
    FS.mkdir('/data');
    FS.mount(IDBFS, {}, '/data');
    Module.ctopsMountData();
  });
  return 0;
}
