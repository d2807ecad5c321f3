// ct_killtest: scripted play with saves, killed with SIGKILL at random moments, and an oracle
// that looks at the store each kill left behind. See docs/soak.md.
//
//   ct_killtest --ctops build/app/ctops [--count N] [--seed S] [--work DIR] [--keep]
//
// A round starts in a fresh data folder whose record the oracle writes with a random amount
// of cash (play here earns none: the missions are won without kills and the arena is left or
// lost without any, so cash + the price of every owned weapon stays that amount for the whole
// round). Each iteration of a round:
//   1. reads the store and writes a random script from what it holds: settings sliders, shop
//      purchases, missions won on both maps, missions paused with the sensitivity slider, the
//      arena lost or left;
//   2. plays it to the end on a copy of the folder (the reference run), with the store journal
//      on (app/StoreJournal.h), which lists every write the store committed, in order;
//   3. plays it again on the folder itself and kills it: at a random moment of the reference
//      run's wall time, or just after a randomly chosen write appeared in its journal;
//   4. checks a copy of the killed run's store files: SQLite's integrity check, the store's
//      own check, every row equal to the start plus the first m journalled writes or m + 1
//      (m = the complete lines the killed run's journal holds: a write it reported done is
//      there, nothing else is), the save record read by the game's reader and written back
//      byte for byte, the cash rule, no record kept aside as unreadable;
//   5. starts the game again on the folder (the killed game's lock file is still there) and
//      expects a clean start and exit.
// It stops after N kills and prints the count of kills, of checked writes and of losses.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include <fmt/format.h>

#include "app/StoreJournal.h"
#include "engine/prefs/Prefs.h"
#include "game/common/GamePrefs.h"
#include "game/shell/Helper.h"
#include "game/shell/SaveState.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The shop's prices (game/shell/WeaponManager.h), in shop order.
constexpr int kWeaponCost[5] = {0, 500, 1000, 1500, 5000};

struct Options {
  fs::path ctops;
  fs::path work;
  long count = 1000;
  uint64_t seed = 1;
  bool keep = false;
  bool temporaryWork = false;
};

// key -> (kind, text): a whole store, as PrefStore::All shows it.
using Rows = std::map<std::string, std::pair<std::string, std::string>>;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ReadRows(const fs::path& db, Rows* rows, std::string* why) {
  auto store = ct::SqlitePrefStore::Open(db, why);
  if (!store) return false;
  rows->clear();
  for (auto& e : store->All()) (*rows)[e.key] = {e.kind, e.text};
  if (!store->LastError().empty()) {
    *why = store->LastError();
    return false;
  }
  return true;
}

void Apply(Rows* rows, const ct::app::JournalLine& l) {
  if (l.op == "set") (*rows)[l.key] = {l.kind, l.text};
  else if (l.op == "delete") rows->erase(l.key);
  else rows->clear();
}

std::string Shown(const std::pair<std::string, std::string>& row) {
  std::string text = row.second;
  for (auto& c : text)
    if (c == '\n') c = ' ';
  return fmt::format("({}) {}", row.first, text);
}

// The rows where two stores differ, one a line.
std::string Difference(const Rows& expected, const Rows& found) {
  std::string s;
  for (auto& [k, v] : expected) {
    auto it = found.find(k);
    if (it == found.end()) s += fmt::format("    {}: expected {}, missing\n", k, Shown(v));
    else if (it->second != v) s += fmt::format("    {}: expected {}\n    {}: found    {}\n", k, Shown(v), k, Shown(it->second));
  }
  for (auto& [k, v] : found)
    if (!expected.count(k)) s += fmt::format("    {}: not expected, found {}\n", k, Shown(v));
  return s;
}

// Copies the store's files as a killed process left them (the file, its log and index).
void CopyStore(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"prefs.db", "prefs.db-wal", "prefs.db-shm"}) {
    std::error_code ec;
    fs::remove(to / name, ec);
    if (fs::exists(from / name)) fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
  }
}

std::string IntegrityCheck(const fs::path& db) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string why = raw ? sqlite3_errmsg(raw) : "cannot open";
    sqlite3_close_v2(raw);
    return why;
  }
  std::string result;
  sqlite3_exec(
      raw, "PRAGMA integrity_check",
      [](void* out, int n, char** values, char**) {
        auto* s = static_cast<std::string*>(out);
        for (int i = 0; i < n; ++i) *s += std::string(*s == "" ? "" : "; ") + (values[i] ? values[i] : "NULL");
        return 0;
      },
      &result, nullptr);
  sqlite3_close_v2(raw);
  return result;
}

// --- the scripted play -----------------------------------------------------------------

struct Model {
  int gold = 0;
  uint32_t owned = 0;
  bool tutorialWatched = false;
};

class ScriptWriter {
 public:
  ScriptWriter(std::mt19937_64& rng, Model m) : rng_(rng), m_(m) {}

  std::string Write() {
    Line("run 3.5");  // the splash, then the main menu
    int steps = Int(3, 8);
    for (int i = 0; i < steps; ++i) {
      switch (Int(0, 9)) {
        case 0:
        case 1: Settings(); break;
        case 2:
        case 3:
        case 4: Shop(); break;
        case 5: WinAztec(); break;
        case 6: WinItaly(); break;
        case 7: PauseInMission(); break;
        default: Arena(); break;
      }
      if (Int(0, 2) == 0) Line(fmt::format("run {:.2f}", Real(0, 0.5)));
    }
    return text_;
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  void Line(const std::string& l) { text_ += l + "\n"; }

  void Settings() {
    Line("press OnSettingButton");
    for (int k = Int(1, 4); k > 0; --k) {
      switch (Int(0, 2)) {
        case 0: Line(fmt::format("slide OnMusicButton {:.3f}", Real(0, 1))); break;
        case 1: Line(fmt::format("slide OnSoundButton {:.3f}", Real(0, 1))); break;
        default: Line(fmt::format("slide OnSetQuality {}", Int(0, 5))); break;
      }
    }
    Line("press OnNoButton");
  }

  void Shop() {
    Line("press OnWeaponsButton");
    m_.owned |= 1u;  // the shop's first frame owns the free weapon
    for (int k = 0; k < 4; ++k) Line("press On_Back");
    const int w = Int(1, 4);
    for (int k = 0; k < w; ++k) Line("press On_Next");
    if (!(m_.owned & (1u << w))) {
      Line("press OnPurchaseButton");
      if (m_.gold >= kWeaponCost[w]) {
        m_.gold -= kWeaponCost[w];
        m_.owned |= 1u << w;
      }
    }
    Line("run 0.1");
    Line("press OnNoButton");
  }

  // Opens level 1 of a map and plays up to the first moment the player may act.
  void StartMission(bool aztec) {
    Line("press OnMissionsButton");
    Line(aztec ? "press OnMapSelect 1" : "press OnMapSelect 0");
    Line(aztec ? "press Load_level_aztec 1" : "press LOad_level 1");
    Line("press OnStartMission");
    Line("run 1.5");
    if (!m_.tutorialWatched) {
      for (int k = 0; k < 3; ++k) Line("press OnNextButton");
      Line("press OnStartButton");
      m_.tutorialWatched = true;
    }
    if (aztec) Line("press OnOkayButton");  // the objective panel
  }

  void Home() {
    Line("press OnHomeButton");
    Line("run 2");
  }

  void WinAztec() {
    StartMission(true);
    Line("teleport 36 0 -4");  // test aids: the walk down the tunnel to the bomb
    Line("face 36 0.2 -2");
    Line("frames 2");
    Line("hold Bomb 4.5");
    Line("run 0.2");
    Line("press OnLaterButton");
    Line("run 1");
    Home();
  }

  void WinItaly() {
    StartMission(false);
    Line("teleport -24 0 -7");  // test aids: the walks to the hostage and the goal
    Line("face -26 1 -7");
    Line("frames 2");
    Line("press OnOkayButton");
    Line("hold Use 0.5");
    Line("teleport -48 0 -59");
    Line("run 0.5");
    Line("press OnLaterButton");
    Line("run 1");
    Home();
  }

  void PauseInMission() {
    StartMission(Int(0, 1) == 1);
    Line(fmt::format("run {:.2f}", Real(0, 1.5)));
    Line("press OnPauseButton");
    Line(fmt::format("slide OnMouseSensitivitySlider {:.2f}", Real(0.5, 10)));
    Home();
  }

  void Arena() {
    Line("press OnSurvivalButton");
    Line("run 1.5");
    if (Int(0, 1) == 0) {
      Line("run 90");  // nobody fires back: the first wave wins, with nothing earned
    } else {
      Line("press OnPauseButton");
      Line(fmt::format("slide OnMouseSensitivitySlider {:.2f}", Real(0.5, 10)));
    }
    Home();
  }

  std::mt19937_64& rng_;
  Model m_;
  std::string text_;
};

// --- running the game -------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
};

Child Start(const Options& o, const std::vector<std::string>& args, const fs::path& journal, const fs::path& out) {
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    if (journal.empty()) unsetenv(ct::app::kStoreJournalVariable);
    else setenv(ct::app::kStoreJournalVariable, journal.c_str(), 1);
    std::vector<std::string> all = {o.ctops.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return c;
}

int Wait(Child c) {
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string StatusText(int status) {
  if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
  return fmt::format("exit status {}", WEXITSTATUS(status));
}

size_t CompleteLines(const fs::path& journal) {
  std::string t = ReadFile(journal);
  return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

bool ReadJournal(const fs::path& p, std::vector<ct::app::JournalLine>* lines, std::string* why) {
  auto parsed = ct::app::ParseJournal(ReadFile(p), why);
  if (!parsed) return false;
  *lines = std::move(*parsed);
  return true;
}

// cash + the price of every owned shop weapon; nullopt (and why) when the record is not sound.
std::optional<long long> Worth(const std::string& text, std::string* why) {
  std::string error;
  auto state = ct::game::Helper::Deserialize(text, &error);
  if (!state) {
    *why = "the save record does not read: " + error;
    return std::nullopt;
  }
  if (std::string again = ct::game::Helper::Serialize(*state); again != text) {
    *why = "the save record does not write back byte for byte:\n" + text + "\n  against\n" + again;
    return std::nullopt;
  }
  const uint32_t owned = static_cast<uint32_t>(state->weaponOwned);
  if (owned >> 5) {
    *why = fmt::format("weaponOwned {} holds a weapon the shop does not sell", owned);
    return std::nullopt;
  }
  long long worth = state->gold;
  for (int i = 0; i < 5; ++i)
    if (owned & (1u << i)) worth += kWeaponCost[i];
  return worth;
}

struct Totals {
  long kills = 0, killsAtWrite = 0, killsAtTime = 0, finished = 0, writesChecked = 0, losses = 0, failures = 0,
       iterations = 0, restarts = 0, rounds = 0;
  long killedBetween = 0;  // the store held one more write than the journal claimed
};

class KillTest {
 public:
  explicit KillTest(Options o) : o_(std::move(o)), rng_(o_.seed) {}

  int Run() {
    fs::create_directories(o_.work);
    auto started = Clock::now();
    while (t_.kills < o_.count && t_.failures == 0) {
      if (roundLeft_ <= 0 && !NewRound()) return 1;
      --roundLeft_;
      Iteration();
      if (t_.iterations % 50 == 0)
        std::fprintf(stderr, "killtest: %ld kills, %ld writes checked, %ld losses\n", t_.kills, t_.writesChecked,
                     t_.losses);
    }
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf(
        "killtest: %ld kills (%ld just after a chosen write, %ld at a random time), %ld runs that ended before their "
        "kill, %ld rounds; %ld journalled writes checked; %ld kills fell between a commit and its journal line; "
        "%ld restarts; losses %ld, other faults %ld; %.0f s\n",
        t_.kills, t_.killsAtWrite, t_.killsAtTime, t_.finished, t_.rounds, t_.writesChecked, t_.killedBetween,
        t_.restarts, t_.losses, t_.failures - t_.losses, wall);
    if (t_.failures == 0 && !o_.keep) {
      std::error_code ec;
      if (o_.temporaryWork) {
        fs::remove_all(o_.work, ec);
      } else {
        for (const char* name : {"round", "reference", "check", "journal", "output", "restart-output", "script.txt"})
          fs::remove_all(o_.work / name, ec);
      }
    } else {
      std::fprintf(stderr, "killtest: the work folder is %s\n", o_.work.c_str());
    }
    return t_.failures == 0 ? 0 : 1;
  }

 private:
  fs::path Round() const { return o_.work / "round"; }

  bool NewRound() {
    std::error_code ec;
    fs::remove_all(Round(), ec);
    fs::create_directories(Round());
    ++t_.rounds;
    roundLeft_ = std::uniform_int_distribution<int>(4, 16)(rng_);
    // Enough for every weapon or not, in steps of the cheapest price's tenth.
    cash_ = 50 * std::uniform_int_distribution<int>(0, 200)(rng_);
    ct::game::SaveState s;
    s.gold = cash_;
    std::string why;
    auto store = ct::SqlitePrefStore::Open(Round() / "prefs.db", &why);
    if (!store) return Fail("the round's store cannot be made: " + why), false;
    store->SetString(ct::game::kKeySave, ct::game::Helper::Serialize(s));
    store->Flush();
    return true;
  }

  void Fail(const std::string& what) {
    ++t_.failures;
    std::fprintf(stderr, "killtest: FAULT after %ld kills: %s\n", t_.kills, what.c_str());
    fs::path keep = o_.work / fmt::format("fault-{}", t_.failures);
    std::error_code ec;
    fs::remove_all(keep, ec);
    fs::copy(o_.work / "check", keep / "check", fs::copy_options::recursive, ec);
    fs::copy(Round(), keep / "round", fs::copy_options::recursive, ec);
    fs::copy_file(o_.work / "script.txt", keep / "script.txt", ec);
    fs::copy_file(o_.work / "reference" / "journal", keep / "reference-journal", ec);
    std::fprintf(stderr, "killtest: the files are kept in %s\n", keep.c_str());
    roundLeft_ = 0;
  }

  void Iteration() {
    ++t_.iterations;
    std::string why;
    Rows before;
    if (!ReadRows(Round() / "prefs.db", &before, &why)) return Fail("the store before the run: " + why);
    Model model;
    if (auto it = before.find(ct::game::kKeySave); it != before.end()) {
      auto s = ct::game::Helper::Deserialize(it->second.second);
      if (!s) return Fail("the record before the run does not read");
      model.gold = s->gold;
      model.owned = static_cast<uint32_t>(s->weaponOwned);
      model.tutorialWatched = s->isTutorialWatched;
    }
    const fs::path script = o_.work / "script.txt";
    std::ofstream(script, std::ios::binary) << ScriptWriter(rng_, model).Write();
    const std::string seed = std::to_string(std::uniform_int_distribution<uint64_t>(1, 1000000)(rng_));

    // The reference run, to the end, on a copy of the store.
    const fs::path ref = o_.work / "reference";
    std::error_code ec;
    fs::remove_all(ref, ec);
    CopyStore(Round(), ref);
    auto t0 = Clock::now();
    int status = Wait(Start(o_, {"--headless", "--script", script.string(), "--data-dir", ref.string(), "--seed", seed},
                            ref / "journal", ref / "output"));
    const double refSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return Fail(fmt::format("the reference run did not play its script ({}):\n{}", StatusText(status),
                              ReadFile(ref / "output").substr(0, 4000)));
    std::vector<ct::app::JournalLine> writes;
    if (!ReadJournal(ref / "journal", &writes, &why)) return Fail("the reference journal: " + why);
    // Every record the play goes through keeps the round's worth.
    for (auto& w : writes)
      if (w.op == "set" && w.key == ct::game::kKeySave) {
        auto worth = Worth(w.text, &why);
        if (!worth) return Fail("a record of the reference run: " + why);
        if (*worth != cash_)
          return Fail(fmt::format("a record of the reference run is worth {} and not the round's {}", *worth, cash_));
      }

    // The same run on the folder itself, killed.
    const fs::path journal = o_.work / "journal";
    fs::remove(journal, ec);
    const bool atWrite = !writes.empty() && std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
    Child c = Start(o_, {"--headless", "--script", script.string(), "--data-dir", Round().string(), "--seed", seed},
                    journal, o_.work / "output");
    bool sent = false;
    if (atWrite) {
      const size_t after = std::uniform_int_distribution<size_t>(1, writes.size())(rng_);
      const auto jitter = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 400)(rng_));
      const auto deadline = Clock::now() + std::chrono::seconds(30) + std::chrono::duration<double>(refSeconds * 4);
      while (Clock::now() < deadline) {
        if (CompleteLines(journal) >= after) {
          std::this_thread::sleep_for(jitter);
          sent = ::kill(c.pid, SIGKILL) == 0;
          break;
        }
        int st = 0;
        if (waitpid(c.pid, &st, WNOHANG) == c.pid) {
          status = st;
          c.pid = -1;
          break;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::uniform_real_distribution<double>(0, 1.2)(rng_) *
                                                                refSeconds));
      sent = ::kill(c.pid, SIGKILL) == 0;
    }
    if (c.pid > 0) {
      if (!sent) ::kill(c.pid, SIGKILL);  // a wedged run: the deadline passed
      status = Wait(c);
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!killed) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(fmt::format("the run failed before its kill ({}):\n{}", StatusText(status),
                                ReadFile(o_.work / "output").substr(0, 4000)));
      ++t_.finished;
    } else {
      ++t_.kills;
      ++(atWrite ? t_.killsAtWrite : t_.killsAtTime);
    }

    // The oracle, on a copy of the files as the kill left them.
    const fs::path check = o_.work / "check";
    fs::remove_all(check, ec);
    CopyStore(Round(), check);
    std::vector<ct::app::JournalLine> done;
    if (!ReadJournal(journal, &done, &why)) return Fail("the killed run's journal: " + why);
    if (done.size() > writes.size()) return Fail("the killed run wrote more than the reference run");
    for (size_t i = 0; i < done.size(); ++i)
      if (done[i].op != writes[i].op || done[i].key != writes[i].key || done[i].text != writes[i].text)
        return Fail(fmt::format("write {} of the killed run ({}) differs from the reference run's ({}): the play is "
                                "not repeatable",
                                i + 1, done[i].key, writes[i].key));
    if (const std::string ok = IntegrityCheck(check / "prefs.db"); ok != "ok")
      return Fail("PRAGMA integrity_check: " + ok);
    if (auto c2 = ct::CheckPrefFile(check / "prefs.db"); c2.damaged) return Fail("the store's own check: " + c2.reason);
    Rows after;
    if (!ReadRows(check / "prefs.db", &after, &why)) return Fail("the store after the kill: " + why);
    Rows expected = before;
    for (auto& w : done) Apply(&expected, w);
    t_.writesChecked += static_cast<long>(done.size());
    if (after != expected) {
      Rows oneMore = expected;
      if (done.size() < writes.size()) Apply(&oneMore, writes[done.size()]);
      if (done.size() < writes.size() && after == oneMore) {
        ++t_.killedBetween;  // committed, killed before its journal line: not claimed, so fine either way
      } else {
        ++t_.losses;
        return Fail(fmt::format("the store is not what the {} writes the game reported done leave (of {} in the run; "
                                "{}):\n{}",
                                done.size(), writes.size(), StatusText(status), Difference(expected, after)));
      }
    }
    if (auto it = after.find(ct::game::kKeySave); it != after.end()) {
      if (it->second.first != "string") return Fail("the save row is of kind " + it->second.first);
      auto worth = Worth(it->second.second, &why);
      if (!worth) return Fail(why);
      if (*worth != cash_) return Fail(fmt::format("the record is worth {} and not the round's {}", *worth, cash_));
    } else {
      return Fail("the store holds no save record");
    }
    for (auto& [key, row] : after)
      if (key.rfind(ct::game::kKeySaveUnreadable, 0) == 0) return Fail("a record was kept aside as unreadable: " + key);
    for (auto& entry : fs::directory_iterator(Round()))
      if (entry.path().filename().string().find(".damaged-") != std::string::npos)
        return Fail("the game moved a damaged store aside: " + entry.path().string());

    // The game starts again on the folder the killed game held.
    if (killed) {
      // A game that wrote has held the lock: its file stays behind, and must not stop the next game.
      if (!done.empty() && !fs::exists(Round() / "ctops.lock")) return Fail("the killed game left no lock file");
      int st = Wait(Start(o_, {"--headless", "--data-dir", Round().string(), "--seconds", "1"}, {},
                          o_.work / "restart-output"));
      if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return Fail(fmt::format("the game does not start again on the killed game's folder ({}):\n{}", StatusText(st),
                                ReadFile(o_.work / "restart-output").substr(0, 4000)));
      ++t_.restarts;
    }
  }

  Options o_;
  std::mt19937_64 rng_;
  Totals t_;
  int roundLeft_ = 0;
  int cash_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ct_killtest: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      if (a == "--ctops") o.ctops = value();
      else if (a == "--count") o.count = std::stol(value());
      else if (a == "--seed") o.seed = std::stoull(value());
      else if (a == "--work") o.work = value();
      else if (a == "--keep") o.keep = true;
      else {
        std::fprintf(stderr, "usage: ct_killtest --ctops PATH [--count N] [--seed S] [--work DIR] [--keep]\n");
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "ct_killtest: %s: not a number\n", a.c_str());
      return 2;
    }
  }
  if (o.ctops.empty() || !fs::exists(o.ctops) || o.count < 1) {
    std::fprintf(stderr, "ct_killtest: give --ctops PATH (the game) and a --count of at least 1\n");
    return 2;
  }
  if (o.work.empty()) {
    std::string pattern = (fs::temp_directory_path() / "ctops-killtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::fprintf(stderr, "ct_killtest: no temporary folder\n");
      return 1;
    }
    o.work = pattern;
    o.temporaryWork = true;
  }
  o.ctops = fs::absolute(o.ctops);
  return KillTest(std::move(o)).Run();
}
