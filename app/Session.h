// One running game: the world, its services, the scenes, and the script driver that the
// headless front end and the tests share.
//
//   auto session = Session::Create(options, &error);   // nullptr + error on bad settings
//   session->Boot();                                   // opens the boot scene
//   session->RunSeconds(4);  session->Dump();
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Core.h"

namespace ct::services {
enum class ViewerAction;  // services/Services.h
}

namespace ct::app {

class ReplayRecorder;

struct SessionOptions {
  std::filesystem::path dataDir;      // empty: $XDG_DATA_HOME/ctops, else ~/.local/share/ctops
  std::filesystem::path contentDir;   // empty: the build's content folder
  std::filesystem::path servicesFile; // empty: built-in defaults
  uint64_t seed = 1;
  float fps = 60;
  bool realClock = false;
  bool echoLog = false;
};

std::filesystem::path DefaultDataDir();

// SIGINT and SIGTERM ask the game to stop: every loop that plays a session (a script, the
// bot, a replay, the soak, the window, the headless run) ends at its next frame, as if the
// game had quit, and the store closes as on a normal exit. The handler only sets a flag.
void CatchStopSignals();
int StopSignal();  // the signal that asked for a stop, or 0

class Session {
 public:
  // Fails (nullptr, error naming the folder) when another running game holds the data folder.
  static std::unique_ptr<Session> Create(const SessionOptions& options, std::string* error);
  ~Session();

  World& GetWorld() { return *world_; }
  const SessionOptions& Options() const { return options_; }
  const std::filesystem::path& DataDir() const { return dataDir_; }

  bool Boot();                       // opens the boot scene
  void Frames(int count);
  void RunSeconds(float seconds);    // unscaled seconds, frame by frame at the fixed step
  bool QuitRequested() const;  // the game quit, or a signal asked for a stop

  nlohmann::json Dump() const;
  // What the start-up had to tell the user (a damaged preference file kept aside), also in the log.
  const std::vector<std::string>& Notices() const { return notices_; }

  // While set, the run is recorded: the actions a script or the bot takes outside Input
  // (press, slide, ad) go here too (see app/Replay.h). Owned by the session, which ends it
  // before the world goes.
  std::unique_ptr<ReplayRecorder> recorder;

 private:
  Session() = default;
  // Held for the session's life so one data folder serves one game; the system drops it
  // with the process, so a killed game leaves no stale lock.
  int folderLock_ = -1;
  // And the store file itself: a prefs.db that links into another data folder (a symbolic or
  // a hard link) is that folder's store, which one game at a time may hold.
  int storeLock_ = -1;
  SessionOptions options_;
  std::filesystem::path dataDir_;
  std::unique_ptr<World> world_;
  std::vector<std::string> notices_;
};

// --- scripts -------------------------------------------------------------------------

struct ScriptLine {
  int number = 0;  // 1-based line in the file
  std::string text;
  std::string verb;
  std::vector<std::string> args;
};

struct ScriptError {
  int line = 0;
  std::string message;  // names the line and what is wrong
};

// Which front end will run the script: the check refuses the lines that one cannot run
// (`screenshot` headless). Any: no such check (tests that only parse).
enum class ScriptMode { Any, Headless, Window };

// Every action a script line may start with; docs/driver.md has a row for each (the test
// Docs.TheScriptTableIsTheCheckersActions compares).
inline constexpr std::array<std::string_view, 14> kScriptVerbs = {
    "run",  "frames",     "press",    "slide", "hold",       "axis", "key", "ad",
    "dump", "quit",       "screenshot", "teleport", "face", "open-levels"};

// Levels a map has: what `open-levels` may open.
inline constexpr int kLevelsPerMap = 5;

// The longest `run` or `hold`, in seconds (about eleven days of game time).
inline constexpr double kMaxScriptSeconds = 1e6;

// How far a test aid may reach: as far as a level file's own numbers go. Far beyond, the
// view's sums overflow to not-a-number.
inline constexpr float kMaxTestAidCoordinate = 1e6f;

// A script's `ad ACTION [always]`: answers the full-screen ad on show with the action, or,
// with none on show, leaves it for the next one. With `always` the viewer keeps to it for
// every ad after that too (until another `always`), so no ad stays up unanswered.
void AnswerAds(World& world, services::ViewerAction action, bool always);

// Checks the whole script before anything runs: every unknown action, handler, button, axis
// and key, every number out of range and every line the mode cannot run. On failure `error`
// names each bad line ("file:line: what: 'text'", one a line; `line` is the first).
std::optional<std::vector<ScriptLine>> ParseScript(const std::string& text, const std::string& fileName,
                                                   ScriptError* error, ScriptMode mode = ScriptMode::Any);

// Runs parsed lines against the session. Stops at `quit`, when the game quits, or at the
// first failing line (false + error). `dumpOut` receives dumps without a file.
// `extraLine` runs the lines only a front end can (the window's `screenshot FILE`); it
// returns false with a message to fail the line. Without it those lines fail.
// The test aids `teleport X Y Z` and `face X Y Z` (docs/driver.md), for scripts and their
// replays: false + why when the scene has no player to move or turn.
bool ApplyTestAid(World& world, std::string_view verb, Vec3 point, std::string* why);
// The test aid `open-levels MAP LEVEL` (docs/driver.md): the store holds the map's levels up
// to LEVEL open, as a player who had won the ones before would have it; a mission map on show
// shows them at once. `map` is "italy" or "aztec"; false + why for anything else.
bool OpenLevels(World& world, std::string_view map, int level, std::string* why);

using ExtraScriptLine = std::function<bool(const ScriptLine& line, std::string* error)>;
bool RunScript(Session& session, const std::vector<ScriptLine>& lines, const std::string& fileName,
               std::ostream& dumpOut, ScriptError* error, const ExtraScriptLine& extraLine = {});

}  // namespace ct::app
