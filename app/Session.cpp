/*
 * Builds a playable session from options, steps it, dumps its state as JSON and drives it from
 * text scripts. Create takes the folder lock and store lock first, mends or opens the preference
 * store, then builds the world and installs services. Boot must follow before frames mean
 * anything, and recorded preferences are restored between the two. ParseScript checks a whole
 * script up front, so RunScript can convert arguments without checking their form again and only
 * reports what the running game refuses. Stop signals and the game's own quit meet in
 * QuitRequested, which ends stepping and scripts early.
 */
#include "app/Session.h"

#include "app/Replay.h"
#include "app/StoreJournal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "content/AdSettings.h"
#include "content/Content.h"
#include "content/Controls.h"
#include "engine/app/App.h"
#include "engine/core/JsonText.h"
#include "engine/audio/Audio.h"
#include "engine/input/Input.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "game/ads/AdsDump.h"
#include "game/camera/CameraControl.h"
#include "game/common/Common.h"
#include "game/common/GamePrefs.h"
#include "game/missions/GameManager.h"
#include "game/missions/MissionDump.h"
#include "game/npc/NpcWorld.h"
#include "game/shell/Level_manager.h"
#include "kit/PlayerRig.h"
#include "services/Services.h"

namespace ct::app {

// An environment variable that is set but empty counts as unset. With XDG_DATA_HOME=/x the result
// is /x/ctops; with neither variable the folder is relative, so it then depends on the working
// directory.
std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "ctops";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "ctops";
  return std::filesystem::path(".ctops");
}

namespace {

// Zero means no signal has arrived. The flag belongs to the process, not to a session, and nothing
// here clears it, so once set it stops every session.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// Runs in signal context, where locking, allocating or logging could deadlock; it therefore stores
// the number and leaves the reaction to the frame and script loops.
extern "C" void OnStopSignal(int signal) { gStopSignal.store(signal); }

}  // namespace

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // a read or a wait on a child goes on; the loops look at the flag
  // Catching these replaces their default action of ending the process, so a loop that never asks
  // StopSignal or QuitRequested will no longer end on Ctrl-C.
  for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int StopSignal() { return gStopSignal.load(); }

namespace {

// "prefs.db" -> "prefs.damaged-20261224-063512.db" beside it (a counter when taken), with
// the file's log and index companions moved along so the copy reads as it stood.
bool MoveAside(const std::filesystem::path& file, std::filesystem::path* aside, std::string* why) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  // UTC keeps the stamps in order across time zones and daylight saving changes, and gmtime_r
  // writes to a local buffer instead of the shared one.
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::error_code ec;
  // Two damaged stores within one second would get the same name, and rename replaces an existing
  // target on POSIX. The second therefore becomes "-2", the third "-3", and the first copy
  // survives.
  for (int n = 1;; ++n) {
    std::string name = file.stem().string() + ".damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") +
                       file.extension().string();
    *aside = file.parent_path() / name;
    // An error from exists also reads as "not there" and ends the loop, so an unreadable folder
    // cannot spin here; the rename below then reports the real reason.
    if (!std::filesystem::exists(*aside, ec)) break;
  }
  // Both names lie in the same folder, so this stays on one file system and is a plain rename
  // without copying data.
  std::filesystem::rename(file, *aside, ec);
  if (ec) {
    *why = ec.message();
    return false;
  }
  // SQLite finds these files by appending the suffix to the database's full name, so
  // "prefs.db-wal" has to become "<aside name>-wal". Recent writes may sit only in the log, and
  // salvaging reads the aside copy.
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path from = file.string() + companion;
    if (std::filesystem::exists(from, ec)) std::filesystem::rename(from, aside->string() + companion, ec);
  }
  return true;
}

// Locks the store file (through any link, so the lock is on the file that is written): false
// with `error` set when another game holds it; `*fd` stays -1 while there is no file yet.
bool LockStore(const std::filesystem::path& file, const std::filesystem::path& dataDir, int* fd, std::string* error) {
  // Called a second time once the store has been recreated, so the descriptor from the first call
  // is closed here; closing it also gives up the lock it held.
  if (*fd >= 0) ::close(*fd);
  *fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A store that does not exist yet is a success without a lock; Create calls again after opening
  // has made the file.
  if (*fd < 0) return errno == ENOENT;
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of hanging the start until the
  // other game closes.
  if (::flock(*fd, LOCK_EX | LOCK_NB) == 0) return true;
  // Saved first, because close and the path calls below may overwrite errno before the message is
  // built.
  const int why = errno;
  ::close(*fd);
  *fd = -1;
  std::error_code ec;
  // Resolving links lets the message name the file really locked. The real path is added in
  // brackets only when it differs from the absolute path given, so an ordinary store is shown
  // once.
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  const std::string shown = ec || real == std::filesystem::absolute(file) ? file.string()
                                                                          : file.string() + " (" + real.string() + ")";
  *error = why == EWOULDBLOCK
               ? fmt::format("data folder {}: its store {} is in use by another running game (it is a link into "
                             "another data folder); close that game or use another --data-dir",
                             dataDir.string(), shown)
               : fmt::format("data folder {}: cannot lock its store {}: {}", dataDir.string(), shown,
                             std::strerror(why));
  return false;
}

}  // namespace

// Returns null with the error filled in when a step fails. The order matters: locks come before
// anything reads or moves the store, and the store is installed in the world before the services
// and ad settings are loaded.
std::unique_ptr<Session> Session::Create(const SessionOptions& options, std::string* error) {
  // Owned from the start, so each early return below runs the destructor, which closes whichever
  // locks were already taken.
  std::unique_ptr<Session> s(new Session());
  s->options_ = options;
  // Written as a negated comparison so that NaN is refused too; the value is later a divisor for
  // the fixed step.
  if (!(options.fps > 0) || options.fps > 1000) {
    *error = fmt::format("--fps {}: must be above 0 and at most 1000", options.fps);
    return nullptr;
  }
  s->dataDir_ = options.dataDir.empty() ? DefaultDataDir() : options.dataDir;
  std::error_code ec;
  std::filesystem::create_directories(s->dataDir_, ec);
  if (ec) {
    *error = fmt::format("data folder {}: cannot be created: {}", s->dataDir_.string(), ec.message());
    return nullptr;
  }
  // Two games on one store overwrite each other's records, so the second one does not start.
  const std::filesystem::path lockFile = s->dataDir_ / "ctops.lock";
  // The file's content is unused; only the lock on its descriptor counts, so a leftover ctops.lock
  // from an ended run blocks nobody. O_CLOEXEC keeps started programs from inheriting the
  // descriptor, which would hold the lock after the game has ended.
  s->folderLock_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (s->folderLock_ < 0) {
    *error = fmt::format("data folder {}: cannot open its lock file {}: {}", s->dataDir_.string(), lockFile.string(),
                         std::strerror(errno));
    return nullptr;
  }
  // The kernel drops this lock when the descriptor closes, even after a crash, so no stale lock
  // ever needs cleaning up.
  if (::flock(s->folderLock_, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    *error = why == EWOULDBLOCK
                 ? fmt::format("data folder {} is in use by another running game; close it or use another --data-dir",
                               s->dataDir_.string())
                 : fmt::format("data folder {}: cannot lock {}: {}", s->dataDir_.string(), lockFile.string(),
                               std::strerror(why));
    return nullptr;
  }

  services::ServiceSettings settings;
  // Without a services file the default settings stand; a file that is named but cannot be loaded
  // stops the start rather than falling back to them.
  if (!options.servicesFile.empty() && !services::ServiceSettings::Load(options.servicesFile, &settings, error))
    return nullptr;
  content::ContentSettings contentSettings;
  std::filesystem::path contentDir = options.contentDir.empty() ? content::DefaultContentDir() : options.contentDir;
  if (!content::LoadSettings(contentDir, &contentSettings, error)) return nullptr;

  // A damaged store is kept aside under a dated name, what it still holds is carried over,
  // and the game starts; nothing is deleted.
  const std::filesystem::path prefsFile = s->dataDir_ / "prefs.db";
  // Locked before the damage check: if prefs.db is a link to a store another game is using, that
  // store must not be judged damaged and moved while it is being written.
  if (!LockStore(prefsFile, s->dataDir_, &s->storeLock_, error)) return nullptr;
  std::vector<PrefStore::Entry> salvaged;
  std::string damageNote;
  if (PrefFileCheck check = CheckPrefFile(prefsFile); check.damaged) {
    std::filesystem::path aside;
    std::string why;
    if (!MoveAside(prefsFile, &aside, &why)) {
      *error = fmt::format("preference file {} is damaged ({}) and cannot be moved aside: {}", prefsFile.string(),
                           check.reason, why);
      return nullptr;
    }
    std::string stopped;
    // Reads from the copy just moved aside, since the original name is now free for the new store.
    // The entries wait in memory until that store is open.
    salvaged = SalvagePrefs(aside, &stopped);
    damageNote = fmt::format("{} was damaged ({}): it is kept as {}; {} of its keys were recovered{} and the game "
                             "starts with them",
                             prefsFile.string(), check.reason, aside.string(), salvaged.size(),
                             stopped.empty() ? "" : " (" + stopped + ")");
  }
  std::string prefsError;
  auto prefs = SqlitePrefStore::Open(prefsFile, &prefsError);
  if (!prefs) {
    *error = prefsError;
    return nullptr;
  }
  // A new store (none was there, or the damaged one went aside) is locked once it exists.
  struct stat held {}, now {};
  // The lock belongs to the file, not to its name. After a move aside the descriptor still points
  // to the old copy, so device and inode numbers are compared with what now stands at the path,
  // and any difference means locking again.
  if (s->storeLock_ < 0 || ::fstat(s->storeLock_, &held) != 0 || ::stat(prefsFile.c_str(), &now) != 0 ||
      held.st_ino != now.st_ino || held.st_dev != now.st_dev)
    if (!LockStore(prefsFile, s->dataDir_, &s->storeLock_, error)) return nullptr;
  for (const PrefStore::Entry& e : salvaged) RestoreEntry(*prefs, e);
  // Writes the recovered keys out now, so a run that dies early does not lose them again.
  if (!salvaged.empty()) prefs->Flush();

  WorldOptions wo;
  // At 50 frames a second each step is 0.02 s of game time. The step is the same for every frame,
  // which the replays rely on.
  wo.fixedStep = 1.0f / options.fps;
  wo.realClock = options.realClock;
  wo.seed = options.seed;
  wo.echoLog = options.echoLog;
  s->world_ = std::make_unique<World>(wo);
  World& w = *s->world_;
  std::unique_ptr<PrefStore> store = std::move(prefs);
  // Test aid for the kill test: every committed write also goes to a journal file.
  if (const char* journal = std::getenv(kStoreJournalVariable); journal && *journal) {
    // Wrap takes over the store, so from here the world sees only the wrapper; a journal that
    // cannot be set up stops the start.
    auto journaled = JournaledPrefStore::Wrap(std::move(store), journal, error);
    if (!journaled) return nullptr;
    store = std::move(journaled);
  }
  w.SetService<PrefStore>(std::move(store));
  if (!damageNote.empty()) {
    w.GetLog().Warning(damageNote);
    // Kept beside the log entry so that a front end can show it to the player.
    s->notices_.push_back(damageNote);
  }
  services::InstallServices(w, settings, s->dataDir_);
  if (!content::LoadAdSettings(w, contentDir, error)) return nullptr;
  Input::Of(w);
  Audio::Of(w);
  Application::Of(w).packageIdentifier = contentSettings.packageIdentifier;
  content::RegisterScenes(w);
  return s;
}

// The order is the point here: recorder, world, store lock, folder lock. Releasing a lock before
// the world is gone would let another game open a store that this one may still write to.
Session::~Session() {
  recorder.reset();  // it lets go of the world's Input
  world_.reset();  // the store closes before another game may take the folder
  if (storeLock_ >= 0) ::close(storeLock_);
  if (folderLock_ >= 0) ::close(folderLock_);
}

bool Session::Boot() { return world_->OpenScene(game::kSceneBoot); }

void Session::Frames(int count) {
  // The quit check comes before each step, so a quit raised during a frame lets that frame finish
  // and prevents the next. Fewer than count frames may therefore have run on return.
  for (int i = 0; i < count && !QuitRequested(); ++i) world_->Step();
}

void Session::RunSeconds(float seconds) {
  // Rounds to the nearest whole frame: at 60 fps, 0.5 s is 30 frames and 0.01 s (0.6) is 1, while
  // 0.005 s (0.3) runs none. The product is taken in double to keep long runs exact.
  int frames = static_cast<int>(std::lround(static_cast<double>(seconds) * options_.fps));
  Frames(frames);
}

bool Session::QuitRequested() const { return Application::Of(*world_).quitRequested || StopSignal() != 0; }

// A run's final dump is hashed and compared on replay, so whatever is added here must be the same
// on every run with the same inputs: no wall-clock times, addresses or unordered iteration. Some
// entries, such as player, npcs, camera and sounds, exist only when there is something to show.
nlohmann::json Session::Dump() const {
  World& w = *world_;
  const Time& t = w.GetTime();
  nlohmann::json j;
  j["scene"] = w.ActiveSceneName();
  j["frame"] = t.frameCount;
  j["time"] = t.time;
  j["unscaledTime"] = t.unscaledTime;
  j["timeScale"] = t.timeScale;

  UiSnapshot ui = CollectUi(w);
  j["active"] = ui.active;
  nlohmann::json texts = nlohmann::json::object();
  // Keyed by object name, so of several texts with the same name only the last one collected is
  // shown; the sliders below behave the same way.
  for (auto& tx : ui.texts) texts[tx.name] = tx.text;
  j["texts"] = texts;
  nlohmann::json sliders = nlohmann::json::object();
  for (auto& sl : ui.sliders) sliders[sl.name] = sl.value;
  j["sliders"] = sliders;

  nlohmann::json prefs = nlohmann::json::object();
  for (auto& e : w.Service<PrefStore>()->All()) {
    if (e.kind == "int")
    {
      long long v = 0;
      auto r = std::from_chars(e.text.data(), e.text.data() + e.text.size(), v);
      // Both tests are needed: "12abc" parses as 12 without an error but stops before the end, so
      // it is shown as text instead of as a wrong number.
      if (r.ec == std::errc() && r.ptr == e.text.data() + e.text.size()) prefs[e.key] = v;
      else prefs[e.key] = e.text;  // a hand-edited row: shown as it stands
    }
    else if (e.kind == "float") {
      double d = std::strtod(e.text.c_str(), nullptr);
      if (std::isfinite(d)) prefs[e.key] = d;
      else prefs[e.key] = e.text;  // NaN and INF have no JSON number
    }
    else
      prefs[e.key] = e.text;
  }
  j["prefs"] = prefs;

  j["analytics"] = w.Service<services::Analytics>()->Events();

  nlohmann::json log = nlohmann::json::array();
  for (auto& e : w.GetLog().Entries()) log.push_back({{"level", LogLevelName(e.level)}, {"text", e.text}, {"frame", e.frame}});
  j["log"] = log;

  // Tags of active objects.
  nlohmann::json tags = nlohmann::json::object();
  for (Scene* scene : w.Loaded()) {
    if (!scene) continue;
    for (auto& g : scene->Objects())
      if (g->ActiveInHierarchy() && !g->IsDestroyPending() && g->tag != "Untagged") {
        // Starts from 0 for a tag not seen yet, so three active objects with one tag leave a count
        // of 3, and a tag without active objects has no entry at all.
        int n = tags.contains(g->tag.Get()) ? tags[g->tag.Get()].get<int>() : 0;
        tags[g->tag.Get()] = n + 1;
      }
  }
  j["tags"] = tags;

  if (auto player = kit::ReadPlayerStatus(w))
    j["player"] = {{"position", {player->position.x, player->position.y, player->position.z}},
                   {"hitPoints", player->hitPoints},
                   {"grenades", player->grenades},
                   {"weaponSlot", player->currentWeapon}};
  if (auto npcs = game::DumpNpcs(w); !npcs.empty()) j["npcs"] = std::move(npcs);
  j["mission"] = game::DumpMission(w);
  // The survival arena has no mission manager; its screen fills the same entry.
  if (j["mission"].is_null())
    if (auto survival = game::DumpSurvival(w); !survival.is_null()) j["mission"] = std::move(survival);
  if (game::CameraStatus cam; game::ReadCameraStatus(w, &cam))
    j["camera"] = {{"mode", cam.mode},
                   {"position", {cam.position.x, cam.position.y, cam.position.z}},
                   {"tilt", {cam.tilt.x, cam.tilt.y, cam.tilt.z}},
                   {"zoomDistance", cam.zoomDistance},
                   {"landValue", cam.landValue},
                   {"gunDown", cam.gunDown}};
  j["ads"] = game::DumpAds(w);
  j["services"] = game::DumpServices(w);

  Application& app = Application::Of(w);
  j["app"] = {{"openedUrls", app.OpenedUrls()}, {"qualityLevel", app.QualityLevel()}, {"quit", app.quitRequested}};
  Input& in = Input::Of(w);
  j["cursor"] = {{"locked", in.cursorLocked}, {"visible", in.cursorVisible}};

  // The sounds entry appears only when the audio side keeps a recording; an empty list therefore
  // means that nothing was played, not that nothing was listening.
  if (auto* rec = Audio::Of(w).Recording()) {
    nlohmann::json plays = nlohmann::json::array();
    for (auto& p : rec->Plays())
      plays.push_back({{"frame", p.frame}, {"source", p.sourceObjectName}, {"clip", p.clipName}, {"volume", p.volume}});
    j["sounds"] = plays;
  }
  return j;
}

// --- scripts -------------------------------------------------------------------------

namespace {

// Accepts only text that is a finite number from end to end: "1.5x", "+1", "inf" and "nan" all
// fail. Unlike strtof, from_chars ignores the locale, so a decimal comma setting cannot change how
// a script reads.
bool ParseFloat(const std::string& s, float* out) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(*out);
}

// A number the checker accepted, read the same way (std::stof throws on a tiny subnormal
// the checker let through).
float Number(const std::string& s) {
  float f = 0;
  return ParseFloat(s, &f) ? f : 0.f;
}

// Whole text or nothing: "3.0" fails because parsing stops at the point, and a value too large for
// long long fails through the error code.
bool ParseInt(const std::string& s, long long* out) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  auto r = std::from_chars(b, e, *out);
  return r.ec == std::errc() && r.ptr == e;
}

// Runs of blanks and tabs count as one separator and there is no quoting, so a file name in a
// script cannot hold spaces.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The player's input component, when a player is in the loaded scenes.
kit::InputControl* PlayerInput(World& w) {
  GameObject* body = w.FindWithTag(game::kTagPlayer);
  return body ? body->GetComponent<kit::InputControl>() : nullptr;
}

// Buttons that exist only while the game offers them (no player: never).
bool IsOfferedButton(std::string_view name) { return name == kit::kButtonBomb || name == kit::kButtonUse; }

// Test aid: the player's feet to a point.
bool TeleportPlayer(World& w, Vec3 feet, std::string* why) {
  GameObject* body = w.FindWithTag(game::kTagPlayer);
  auto* move = body ? body->GetComponent<kit::MovementController>() : nullptr;
  if (!move) {
    *why = "no player to teleport in this scene";
    return false;
  }
  // The movement position is the capsule's middle, so half its height is added: feet at y 0 with a
  // capsule 2 high put the body at y 1.
  move->Teleport(feet + Vec3::Up() * (move->CapsuleHeight() * 0.5f));
  // A scripted move: the view follows without easing, so the next frame looks from there.
  if (auto* player = body->GetComponent<kit::PlayerComponent>())
    if (GameObject* cam = player->mainCamObj.Get())
      if (auto* view = cam->GetComponent<kit::PlayerView>()) view->movingTime = static_cast<float>(w.GetTime().time);
  return true;
}

// Test aid: turns the view so the look ray starts towards a point.
bool FacePlayer(World& w, Vec3 target, std::string* why) {
  GameObject* body = w.FindWithTag(game::kTagPlayer);
  auto* player = body ? body->GetComponent<kit::PlayerComponent>() : nullptr;
  kit::MouseLook* look = player ? player->mouseLook.Get() : nullptr;
  if (!look) {
    *why = "no player to turn in this scene";
    return false;
  }
  // From the eyes where the body is now (the camera catches up with a teleport a frame later).
  const kit::MovementController* move = player->movement.Get();
  const Vec3 eyes = body->transform.Position() + Vec3::Up() * (move ? move->viewOffset : 0.85f);
  Vec3 dir = target - eyes;
  // A direction this short, under 0.0001 in length, cannot be normalized into a meaningful
  // heading.
  if (dir.SqrLength() < 1e-8f) {
    *why = "the point is where the view is";
    return false;
  }
  // Into the look pivot's parent space, before its original rotation.
  Quat frame = look->originalRotation;
  // Dividing out the parent's turn as well makes the angles relative to the pivot, so the result
  // is right whichever way the body faces.
  if (GameObject* parent = look->GetTransform().Parent()) frame = parent->transform.Rotation() * frame;
  Vec3 local = frame.Inverse() * dir.Normalized();
  // Yaw is measured from forward (z) towards right (x): a local direction of (1, 0, 0) gives 90
  // degrees and (0, 0, 1) gives 0.
  look->yaw = std::atan2(local.x, local.z) * kRad2Deg;
  // The inner clamp keeps rounding such as 1.0000001 from making asin return NaN. The outer one
  // holds the player's own limits, so a point too steep to look at is only approached. A local y
  // of 0.5 is 30 degrees up.
  look->pitch = Clamp(std::asin(Clamp(local.y, -1.0f, 1.0f)) * kRad2Deg, look->minimumPitch, look->maximumPitch);
  look->recoilX = look->recoilY = 0;
  // Placed now, so this frame's look ray already starts the new way.
  look->yawRotation = Quat::Euler(0, look->yaw, 0);
  // Pitch counts upwards as positive while a positive turn about x looks down, hence the minus
  // sign.
  look->pitchRotation = Quat::Euler(-look->pitch, 0, 0);
  look->GetTransform().localRotation = (look->originalRotation * look->yawRotation * look->pitchRotation).Normalized();
  return true;
}

}  // namespace

namespace {

// Edit distance, for "did you mean".
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the usual edit distance table is enough: before cell j is overwritten it holds the
  // value from the row above, and diagonal keeps the one above and to the left. "cat" against
  // "cut" ends at 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      // Letter case costs nothing, so a name wrong only in its capitals has distance 0 and is
      // always the best guess. The casts are needed because tolower is undefined for negative char
      // values.
      bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// Builds the message for a name missing from a list: the closest name at a distance of 2 or less,
// else the whole list, or for lists of more than 20 names just a statement that nothing is bound
// to it. On a tie the earlier name wins.
template <class Names>
std::string Unknown(const char* what, const std::string& name, const Names& names) {
  std::string_view best;
  size_t bestDistance = 3;  // further than this is no guess
  for (std::string_view n : names) {
    // The lengths' difference bounds the distance: a long name costs nothing to rule out.
    size_t apart = name.size() > n.size() ? name.size() - n.size() : n.size() - name.size();
    // With a best distance of 3, a name of 4 letters skips every candidate of 7 or more, since it
    // would need at least 3 insertions.
    if (apart >= bestDistance) continue;
    if (size_t d = Distance(name, n); d < bestDistance) bestDistance = d, best = n;
  }
  const std::string quoted = Excerpt(name);
  if (!best.empty()) return fmt::format("unknown {} '{}' (did you mean '{}'?)", what, quoted, best);
  std::string all;
  for (std::string_view n : names) all += (all.empty() ? "" : ", ") + std::string(n);
  if (names.size() > 20) return fmt::format("unknown {} '{}': no control in any scene is bound to it", what, quoted);
  return fmt::format("unknown {} '{}' (known: {})", what, quoted, all);
}

// NaN and infinity already fail in ParseFloat, so the two comparisons settle the whole range, both
// ends included.
bool Seconds(const std::string& s, float* out) {
  return ParseFloat(s, out) && *out >= 0 && *out <= kMaxScriptSeconds;
}

}  // namespace

void AnswerAds(World& world, services::ViewerAction action, bool always) {
  auto* recorder = world.Service<services::AdRecorder>();
  if (always && recorder) recorder->SetDefaultViewerAction(action);
  // An ad waiting on show is answered now; otherwise the action is for the next one.
  auto* hub = world.Service<services::OutsideServices>();
  // The shown ad is answered first, even with "always", because that call stands at the front of
  // the condition. Only when no ad took the answer, and it is not already the default, is it
  // stored for the next one.
  if ((!hub || !hub->AnswerShownAd(action)) && recorder && !always) recorder->SetViewerAction(action);
}

// Checks every line before any is run, so a typing error near the end does not waste a long run.
// One bad line makes the whole result empty, with all problems in a single message and error->line
// at the first of them.
std::optional<std::vector<ScriptLine>> ParseScript(const std::string& text, const std::string& fileName,
                                                   ScriptError* error, ScriptMode mode) {
  using content::Contains;
  std::vector<ScriptLine> lines;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  std::string problems;
  int first = 0;
  // A file of garbage would make a message as long as itself: the first bad lines stand for all.
  constexpr int kListed = 20;
  int bad = 0;
  // Line numbers start at 1, so 0 in first means no failure yet. Lines past the limit are still
  // counted: 23 bad lines list 20 and end with "3 more bad lines".
  auto fail = [&](const std::string& why) {
    if (!first) first = number;
    if (++bad > kListed) return;
    problems += fmt::format("{}{}:{}: {}: '{}'", problems.empty() ? "" : "\n", fileName, number, why, Excerpt(raw));
  };
  const std::string secondsRange = fmt::format("seconds from 0 to {}", static_cast<long long>(kMaxScriptSeconds));
  while (std::getline(in, raw)) {
    ++number;
    // Scripts saved with Windows line ends would otherwise carry a carriage return into the quoted
    // messages.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A # starts a comment anywhere in the line, even inside a word, so no name or file in a
    // script can contain one. The full line stays in raw for messages.
    std::string body = raw.substr(0, raw.find('#'));
    auto words = Split(body);
    if (words.empty()) continue;
    ScriptLine l{number, raw, words[0], {words.begin() + 1, words.end()}};
    // Axis and button names may hold spaces ("Mouse X"): all words but the value.
    if ((l.verb == "axis" || l.verb == "hold" || l.verb == "slide") && l.args.size() > 2) {
      std::string name = l.args[0];
      for (size_t k = 1; k + 1 < l.args.size(); ++k) name += " " + l.args[k];
      l.args = {name, l.args.back()};
    }
    const std::string& v = l.verb;
    size_t n = l.args.size();
    // Compared with the count after the checks, this tells whether the line itself failed, so each
    // branch only has to call fail.
    int before = bad;
    float f;
    long long i;
    if (v == "run") {
      if (n != 1 || !Seconds(l.args[0], &f)) fail("'run' takes one number of " + secondsRange);
    } else if (v == "frames") {
      // The parse comes before the range tests, so i is read only once it is set. The upper limit
      // also fits an int, which RunScript's cast relies on.
      if (n != 1 || !ParseInt(l.args[0], &i) || i < 0 || i > 100000000)
        fail("'frames' takes one whole number from 0 to 100000000");
    } else if (v == "press") {
      if (n < 1 || n > 2)
        fail("'press' takes a handler name and an optional argument");
      else if (!Contains(content::kControlHandlers, l.args[0]))
        fail(Unknown("handler", l.args[0], content::kControlHandlers));
    } else if (v == "slide") {
      if (n != 2 || !ParseFloat(l.args[1], &f))
        fail("'slide' takes a handler name and a number");
      else if (!Contains(content::kControlHandlers, l.args[0]))
        fail(Unknown("handler", l.args[0], content::kControlHandlers));
    } else if (v == "hold") {
      if (n != 2 || !Seconds(l.args[1], &f))
        fail("'hold' takes a button name and " + secondsRange);
      else if (!Contains(content::kTouchButtons, l.args[0]))
        fail(Unknown("button", l.args[0], content::kTouchButtons));
    } else if (v == "teleport" || v == "face") {
      float c;
      bool numbers = n == 3;
      bool inside = true;
      for (size_t k = 0; k < n; ++k) {
        numbers = numbers && ParseFloat(l.args[k], &c);
        inside = inside && std::fabs(c) <= kMaxTestAidCoordinate;
      }
      if (!numbers) fail(fmt::format("'{}' takes three numbers X Y Z", v));
      else if (!inside)
        fail(fmt::format("'{}' takes coordinates from -{:.0f} to {:.0f}, as far as a level reaches", v,
                         kMaxTestAidCoordinate, kMaxTestAidCoordinate));
    } else if (v == "open-levels") {
      if (n != 2 || (l.args[0] != "italy" && l.args[0] != "aztec") || !ParseInt(l.args[1], &i) || i < 1 ||
          i > kLevelsPerMap)
        fail(fmt::format("'open-levels' takes a map, italy or aztec, and a level from 1 to {}", kLevelsPerMap));
    } else if (v == "axis") {
      static const std::array<std::string_view, 5> kAxes = {content::kStickAxes[0], content::kStickAxes[1],
                                                            content::kMouseAxes[0], content::kMouseAxes[1],
                                                            content::kMouseAxes[2]};
      if (n != 2 || !ParseFloat(l.args[1], &f))
        fail("'axis' takes an axis name and a number");
      else if (!Contains(kAxes, l.args[0]))
        fail(Unknown("axis", l.args[0], kAxes));
      else if (Contains(content::kStickAxes, l.args[0]) && (f < -1 || f > 1))
        fail(fmt::format("'{}' runs from -1 to 1", l.args[0]));
    } else if (v == "key") {
      if (n != 1)
        fail("'key' takes one key name");
      else if (KeyFromName(l.args[0]) == Key::None)
        fail(fmt::format("unknown key '{}' (A..Z, 0..9, Escape, Space, Enter, arrows, F1..F12, ...)", Excerpt(l.args[0])));
    } else if (v == "ad") {
      services::ViewerAction a;
      if (n < 1 || n > 2 || !services::ParseViewerAction(l.args[0], &a) || (n == 2 && l.args[1] != "always"))
        fail("'ad' takes finish, skip, fail, close or wait, and optionally 'always'");
    } else if (v == "dump") {
      if (n > 1) fail("'dump' takes at most one file name");
    } else if (v == "quit") {
      if (n != 0) fail("'quit' takes nothing");
    } else if (v == "screenshot") {
      if (n != 1)
        fail("'screenshot' takes one file name");
      else if (mode == ScriptMode::Headless)
        fail("'screenshot' needs the window front end (run without --headless)");
    } else {
      // Each new verb needs a branch here, one in RunScript and an entry in kScriptVerbs; without
      // the entry, suggestions would not mention it.
      fail(Unknown("action", v, kScriptVerbs));
    }
    if (bad == before) lines.push_back(std::move(l));
  }
  if (bad > kListed) problems += fmt::format("\n{}: {} more bad lines", fileName, bad - kListed);
  if (bad > 0) {
    error->line = first;
    error->message = std::move(problems);
    return std::nullopt;
  }
  return lines;
}

// Any verb other than "teleport" turns the view, so callers must pass only the two test aids.
bool ApplyTestAid(World& world, std::string_view verb, Vec3 point, std::string* why) {
  // Checked again although ParseScript has done so, for callers whose point did not come from a
  // script. The negated comparison also refuses NaN.
  for (float c : {point.x, point.y, point.z})
    if (!(std::fabs(c) <= kMaxTestAidCoordinate)) {
      *why = fmt::format("the point lies outside any level (coordinates from -{:.0f} to {:.0f})", kMaxTestAidCoordinate,
                         kMaxTestAidCoordinate);
      return false;
    }
  return verb == "teleport" ? TeleportPlayer(world, point, why) : FacePlayer(world, point, why);
}

bool OpenLevels(World& world, std::string_view map, int level, std::string* why) {
  if ((map != "italy" && map != "aztec") || level < 1 || level > kLevelsPerMap) {
    *why = fmt::format("there is no level {} on a map '{}' to open", level, map.substr(0, 40));
    return false;
  }
  PrefStore* prefs = world.Service<PrefStore>();
  if (!prefs) {
    *why = "no preference store to open levels in";
    return false;
  }
  const char* key = map == "italy" ? game::kKeyCurrentLevelItaly : game::kKeyCurrentLevelAztec;
  const char* other = map == "italy" ? game::kKeyCurrentLevelAztec : game::kKeyCurrentLevelItaly;
  // The first visit of the mission map opens level 1 of both maps and marks the visit; a
  // store marked visited must hold that much itself. Nothing already open is closed.
  prefs->SetInt(key, std::max(level, prefs->GetInt(key)));
  if (prefs->GetInt(other) < 1) prefs->SetInt(other, 1);
  prefs->SetInt(game::kKeyLevelUnlock, 1);
  // If the level screen is in the world it has its locks worked out again, so the change shows
  // without leaving the screen.
  if (auto* levels = world.FindFirst<game::Level_manager>()) levels->LocksHandler();
  return true;
}

// Expects lines that ParseScript accepted, since arguments are indexed and converted unchecked.
// Stops at the first line the game refuses; what ran before it stays done.
bool RunScript(Session& session, const std::vector<ScriptLine>& lines, const std::string& fileName,
               std::ostream& dumpOut, ScriptError* error, const ExtraScriptLine& extraLine) {
  World& w = session.GetWorld();
  Input& input = Input::Of(w);
  auto fail = [&](const ScriptLine& l, const std::string& why) {
    error->line = l.number;
    error->message = fmt::format("{}:{}: {}: '{}'", fileName, l.number, why, Excerpt(l.text));
    return false;
  };
  for (const ScriptLine& l : lines) {
    // A quit by the game or a stop signal ends the script as a success, and the remaining lines,
    // dumps included, are skipped.
    if (session.QuitRequested()) return true;
    const std::string& v = l.verb;
    if (v == "run") {
      session.RunSeconds(Number(l.args[0]));
    } else if (v == "frames") {
      session.Frames(static_cast<int>(std::stoll(l.args[0])));
    } else if (v == "press") {
      PressResult r = PressByHandler(w, l.args[0], l.args.size() > 1 ? l.args[1] : std::string());
      if (!r) return fail(l, r.error);
      // Recorded only after the press worked, so a refused one never reaches the record. Key, axis
      // and hold lines need no such call, because the recorder listens to Input itself.
      if (session.recorder) session.recorder->Action("press", l.args);
    } else if (v == "slide") {
      PressResult r = SlideByHandler(w, l.args[0], Number(l.args[1]));
      if (!r) return fail(l, r.error);
      if (session.recorder) session.recorder->Action("slide", l.args);
    } else if (v == "hold") {
      // Like a finger: only a button on screen can be held.
      const kit::InputControl* in = PlayerInput(w);
      // With a player the input component decides. Without one, the bomb and use buttons count as
      // hidden and every other button as shown, which lets scripts hold buttons in scenes that
      // have no player.
      if (!(in ? in->ButtonShown(l.args[0]) : !IsOfferedButton(l.args[0])))
        return fail(l, fmt::format("the button '{}' is not shown", l.args[0]));
      float seconds = Number(l.args[1]);
      input.HoldButtonFor(l.args[0], seconds);
      // Runs for the length of the hold, so the next line starts when the button is due to be let
      // go; "hold" needs no "run" after it.
      session.RunSeconds(seconds);
    } else if (v == "teleport" || v == "face") {
      Vec3 p(Number(l.args[0]), Number(l.args[1]), Number(l.args[2]));
      std::string why;
      if (!ApplyTestAid(w, v, p, &why)) return fail(l, why);
      // A replay of this run must move the player the same way.
      if (session.recorder) session.recorder->Action(v, l.args);
    } else if (v == "open-levels") {
      std::string why;
      if (!OpenLevels(w, l.args[0], static_cast<int>(std::stoll(l.args[1])), &why)) return fail(l, why);
      if (session.recorder) session.recorder->Action(v, l.args);
    } else if (v == "axis") {
      input.SetAxis(l.args[0], Number(l.args[1]));
    } else if (v == "key") {
      input.PressKeyForOneFrame(KeyFromName(l.args[0]));
      // The pressed key lasts a single frame, so that frame is run here; two "key" lines in a row
      // are two separate presses.
      session.Frames(1);
    } else if (v == "ad") {
      services::ViewerAction a = services::ViewerAction::Finish;
      services::ParseViewerAction(l.args[0], &a);
      if (session.recorder) session.recorder->Action("ad", l.args);
      AnswerAds(w, a, l.args.size() > 1);
    } else if (v == "dump") {
      // A hand-edited store row may hold bytes that are not UTF-8: shown replaced, not thrown on.
      std::string text = session.Dump().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
      if (l.args.empty()) {
        dumpOut << text << "\n";
      } else {
        std::ofstream out(l.args[0], std::ios::binary);
        out << text << "\n";
        if (!out) return fail(l, fmt::format("cannot write the dump to {}", l.args[0]));
      }
    } else if (v == "quit") {
      return true;
    } else if (v == "screenshot") {
      // The window front end supplies this callback. ParseScript already refuses the verb in
      // headless mode, and this covers a caller that parsed in another mode but passed no
      // callback.
      if (!extraLine) return fail(l, "'screenshot' needs the window front end (run without --headless)");
      std::string why;
      if (!extraLine(l, &why)) return fail(l, why);
    }
  }
  return true;
}

}  // namespace ct::app
