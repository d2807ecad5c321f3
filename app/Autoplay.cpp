/*
 * Plays one bot run or one recorded run in a session of its own, and builds a balance report from
 * many bot runs. Single runs and replays take the same path: choose a data folder, fill the store
 * before the boot, then hand the booted session to a function whose return value is the exit
 * status. The report plays nothing itself: worker threads share a job counter and start this
 * executable once per job. The JSON line a run prints is the link between the two, so its keys
 * must agree on both sides. Grouping and charts begin once the workers are joined.
 */
#include "app/Autoplay.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/Replay.h"
#include "app/Window.h"
#include "engine/prefs/Prefs.h"
#include "game/common/GamePrefs.h"

namespace ct::app {

// This is the last level the report plays when none is asked for: all three maps at 20 runs per
// level give (5 + 5 + 1) * 20 = 220 jobs.
int LevelsOf(BotMap map) { return map == BotMap::Survival ? 1 : 5; }

// RunBalanceReport reads these keys by name and falls back to a default, so a key renamed only
// here would show up as zeros in the report, not as an error. RunChild knows a result by its "won"
// key.
std::string ResultJson(BotMap map, int level, uint64_t seed, const BotResult& r) {
  nlohmann::json j = {{"map", BotMapName(map)}, {"level", level},      {"seed", seed},
                      {"finished", r.finished}, {"won", r.won},        {"reason", r.reason},
                      {"seconds", r.seconds},   {"kills", r.kills},    {"damageTaken", r.damageTaken},
                      {"grenadesUsed", r.grenadesUsed}, {"cash", r.cashEarned}, {"waves", r.waves},
                      {"frames", r.frames}};
  // Without an indent argument dump() puts everything on one line; RunChild parses its input line
  // by line and depends on that.
  return j.dump();
}

// Both maps' level keys are written, so the map not being played goes back to 1: Aztec at level 3
// stores Italy 1 and Aztec 3. A level below 1 is stored as 1. Without a store, or for the arena,
// nothing is written.
void OpenLevelsUpTo(Session& session, BotMap map, int level) {
  PrefStore* prefs = session.GetWorld().Service<PrefStore>();
  if (!prefs || map == BotMap::Survival) return;
  prefs->SetInt(game::kKeyLevelUnlock, 1);
  prefs->SetInt(game::kKeyCurrentLevelItaly, map == BotMap::Italy ? std::max(1, level) : 1);
  prefs->SetInt(game::kKeyCurrentLevelAztec, map == BotMap::Aztec ? std::max(1, level) : 1);
}

namespace {

// Gives an empty path when the folder cannot be made. mkdtemp writes the chosen name over the X's
// in place, so it gets a writable copy of the pattern.
std::filesystem::path TempDir(const char* what) {
  std::string pattern = (std::filesystem::temp_directory_path() / fmt::format("ctops-{}-XXXXXX", what)).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  // The string's iterators leave out the terminating zero that the C call needs.
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return {};
  return std::filesystem::path(buf.data());
}

// The data folder of one run: the one given, or a fresh temporary one removed afterwards.
class RunFolder {
 public:
  // Ownership is decided by the argument, not by the resulting path: a folder the caller named is
  // never deleted.
  RunFolder(const std::filesystem::path& given, const char* what)
      : path_(given.empty() ? TempDir(what) : given), temporary_(given.empty()) {}
  // The error_code form keeps a failed removal from throwing out of the destructor. The callers
  // declare the folder before they call PlayInSession, so a headless session is already destroyed
  // when its files go.
  ~RunFolder() {
    std::error_code ec;
    if (temporary_ && !path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, perhaps while the other one still uses it.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool temporary_;
};

// One run in a session of its own, in the window (at the fixed step) or headless: `prepare`
// fills the fresh store before the boot, `play` plays and gives the exit status.
int PlayInSession(const SessionOptions& options, bool window, const std::function<void(Session&)>& prepare,
                  const std::function<int(Session&)>& play, int width = 1280, int height = 720) {
  if (window) {
    WindowRun wr;
    wr.width = width;
    wr.height = height;
    wr.fixedStep = true;
    wr.beforeBoot = prepare;
    wr.drive = play;
    return RunWindow(options, wr);
  }
  std::string error;
  auto session = Session::Create(options, &error);
  if (!session) {
    std::cerr << "ctops: " << error << "\n";
    return 2;
  }
  // This has to come before Boot: the boot then finds the opened levels or restored prefs, and a
  // recorder attached by the callback is already in place.
  prepare(*session);
  if (!session->Boot()) {
    std::cerr << "ctops: the boot scene could not be opened\n";
    return 1;
  }
  return play(*session);
}

}  // namespace

int RunAutoplayOnce(const AutoplayOptions& o, BotMap map, int level, uint64_t seed) {
  RunFolder folder(o.dataDir, "autoplay");
  if (folder.Path().empty()) {
    std::cerr << "ctops: no temporary folder for the run's data\n";
    return 1;
  }
  // An existing store would bring progress from an earlier run with it, and the result would no
  // longer follow from map, level and seed alone. This concerns a folder given by the caller, as a
  // new temporary one is empty.
  if (std::filesystem::exists(folder.Path() / "prefs.db")) {
    std::cerr << "ctops: " << folder.Path().string() << ": a bot run starts from a fresh data folder\n";
    return 2;
  }
  SessionOptions so;
  so.dataDir = folder.Path();
  // The same seed goes to the session here and to the bot further down.
  so.seed = seed;
  so.servicesFile = o.servicesFile;
  auto prepare = [&](Session& session) {
    OpenLevelsUpTo(session, map, level);
    if (!o.record.empty()) {
      std::string made = fmt::format("--autoplay --map {} --level {} --seed {}", BotMapName(map), level, seed);
      // The recorder is created inside the callback because it needs the session, which does not
      // exist until PlayInSession has made it.
      session.recorder = std::make_unique<ReplayRecorder>(session, made, ServicesForRecord(o.servicesFile));
    }
  };
  auto play = [&](Session& session) -> int {
    BotGoal goal;
    goal.map = map;
    goal.level = level;
    goal.maxSeconds = o.maxSeconds;
    goal.knowsObjective = o.knowsObjective;
    Bot bot(session, goal, seed);
    BotResult r = bot.Play();
    // endl flushes, so whoever reads the output has the line before the wait on the result screen
    // begins.
    std::cout << ResultJson(map, level, seed, r) << std::endl;
    // A lost run still gives 0; the status tells whether the run reached an end, not who won.
    int status = r.finished ? 0 : 1;
    std::string error;
    // The result line is already out at this point, so a record that cannot be saved changes only
    // the exit status.
    if (session.recorder && !session.recorder->Save(o.record, &error)) {
      std::cerr << "ctops: " << error << "\n";
      status = 1;
    }
    // Watched in the window, the run ends on its result screen for a few seconds before the
    // window closes (closing it ends the wait); headless runs go on at once.
    if (o.window && r.finished) session.RunSeconds(kResultScreenSeconds);
    return status;
  };
  return PlayInSession(so, o.window, prepare, play, o.width, o.height);
}

namespace {

struct Job {
  BotMap map;
  int level;
  uint64_t seed;
};

struct Row {
  std::vector<nlohmann::json> runs;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle
// pair: 1, 3, 4, 10 gives 3.5. No values give 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Interpolates between the two nearest ranks. For 10, 20, 30, 40, 50 and q = 0.1 the position is
// 0.1 * 4 = 0.4, so the result is 10 * 0.6 + 20 * 0.4 = 14. With q = 1 there is no right neighbour
// and the last value is returned.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double pos = q * static_cast<double>(v.size() - 1);
  size_t i = static_cast<size_t>(pos);
  double f = pos - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// The report's charts, as SVG: one bar per map and level.
struct ChartBar {
  std::string label;
  double value = 0;
  double low = -1, high = -1;            // a whisker (p10 to p90), when both are set
  std::vector<std::pair<std::string, double>> parts{};  // a stacked bar instead of value
};

// Loss reasons can be text taken from the game's screen, and a bare < or & would make the SVG
// invalid XML. Going character by character means the & of an inserted entity is not escaped
// again.
std::string SvgText(const std::string& t) {
  std::string out;
  for (char c : t) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// A bar chart `title` over `bars`; `bands` shade target ranges on the value axis.
std::string BarChartSvg(const std::string& title, const std::string& unit, const std::vector<ChartBar>& bars,
                        double top, const std::vector<std::pair<double, double>>& bands = {}) {
  static const char* kPalette[] = {"#c0392b", "#2471a3", "#d68910", "#7d3c98", "#1e8449", "#717d7e"};
  const int w = 760, h = 320, left = 56, right = 16, topPad = 36, bottom = 64;
  // The plot area comes to 760 - 56 - 16 = 688 wide and 320 - 36 - 64 = 220 high.
  const double plotW = w - left - right, plotH = h - topPad - bottom;
  // Written as a negation so that NaN is caught along with zero and negative values; y() divides
  // by top.
  if (!(top > 0)) top = 1;
  // SVG's y axis points down, so a larger value gets a smaller y: 0 maps to 256, half of top to
  // 146 and top to 36. Values beyond top are cut at the upper edge.
  auto y = [&](double v) { return topPad + plotH * (1 - std::clamp(v / top, 0.0, 1.0)); };
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"0 0 {} {}\" "
      "font-family=\"sans-serif\" font-size=\"11\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "<text x=\"{}\" y=\"20\" font-size=\"14\" font-weight=\"bold\">{}</text>\n",
      w, h, w, h, left, SvgText(title));
  // SVG paints in document order, so the bands come first and the grid and bars lie over them.
  for (auto [lo, hi] : bands)
    svg += fmt::format("<rect x=\"{}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" fill=\"#d5f5e3\"/>\n", left, y(hi),
                       plotW, y(lo) - y(hi));
  for (int k = 0; k <= 4; ++k) {
    const double v = top * k / 4;
    svg += fmt::format("<line x1=\"{}\" x2=\"{}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#ddd\"/><text x=\"{}\" y=\"{:.1f}\" "
                       "text-anchor=\"end\">{:g}{}</text>\n",
                       left, w - right, y(v), y(v), left - 4, y(v) + 4, std::round(v * 10) / 10, unit);
  }
  // Maps each part name to a colour number, shared by all the bars so that one reason keeps one
  // colour across the chart.
  std::map<std::string, int> colours;
  // Each bar fills the middle 70% of its slot: ten bars give slots of 68.8, with the bar 48.2 wide
  // and a gap of 10.3 on either side. The check for no bars avoids dividing by zero.
  const double slot = bars.empty() ? plotW : plotW / static_cast<double>(bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    const ChartBar& b = bars[i];
    const double x = left + slot * static_cast<double>(i) + slot * 0.15, bw = slot * 0.7;
    if (b.parts.empty()) {
      svg += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"#2471a3\"><title>{} {:.1f}</title></rect>\n",
                         x, y(b.value), bw, y(0) - y(b.value), SvgText(b.label), b.value);
    } else {
      // Running height of the stack: parts of 3 and 2 are drawn from 0 to 3 and from 3 to 5.
      double base = 0;
      for (auto& [name, v] : b.parts) {
        // The map's size is read before the insertion, so a new name gets the next free number;
        // for a known name emplace changes nothing and gives back the number it has. A seventh
        // name takes the first colour again through c % 6.
        int c = colours.emplace(name, static_cast<int>(colours.size())).first->second;
        svg += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"{}\"><title>{} x{:g}</title></rect>\n",
                           x, y(base + v), bw, y(base) - y(base + v), kPalette[c % 6], SvgText(name), v);
        base += v;
      }
    }
    if (b.low >= 0 && b.high >= 0)
      svg += fmt::format("<line x1=\"{:.1f}\" x2=\"{:.1f}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"black\"/>\n", x + bw / 2,
                         x + bw / 2, y(b.low), y(b.high));
    svg += fmt::format("<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n", x + bw / 2, h - bottom + 14,
                       SvgText(b.label));
  }
  // The legend of a stacked chart.
  int k = 0;
  for (auto& [name, c] : colours) {
    // Three entries to a row: k = 4 lands in the second column of the second row, at x 296 and y
    // 304. The map yields names alphabetically, so the position k and the colour number c can
    // differ.
    const int lx = left + (k % 3) * 240, ly = h - 30 + (k / 3) * 14;
    svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"10\" height=\"10\" fill=\"{}\"/><text x=\"{}\" y=\"{}\">{}</text>\n", lx,
                       ly - 9, kPalette[c % 6], lx + 14, ly, SvgText(name));
    ++k;
  }
  svg += "</svg>\n";
  return svg;
}

// Runs one job as a child process and gives back its JSON line (or a failed run).
// `running` holds the child's pid while it plays, so a stop can be passed on to it.
nlohmann::json RunChild(const AutoplayOptions& o, const Job& job, std::atomic<pid_t>& running) {
  // The record and data folder options are not passed on, so each child plays in a temporary
  // folder of its own and runs side by side do not share a store.
  std::vector<std::string> args = {o.self.string(), "--autoplay", "--headless", "--map", BotMapName(job.map),
                                   "--level", std::to_string(job.level), "--seed", std::to_string(job.seed),
                                   "--max-seconds", fmt::format("{}", o.maxSeconds)};
  if (o.knowsObjective) args.push_back("--knows-objective");
  if (!o.servicesFile.empty()) {
    args.push_back("--services");
    args.push_back(o.servicesFile.string());
  }
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {{"error", "pipe"}};
  pid_t pid = fork();
  if (pid == 0) {
    // Only standard output goes into the pipe; the child's error messages still reach the parent's
    // standard error.
    dup2(pipeFd[1], STDOUT_FILENO);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> argv;
    // These pointers refer into the strings of args, which must stay unchanged until execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stream buffers copied from
    // the parent; with no output, the job becomes a failed run below.
    _exit(127);
  }
  running = pid;
  // As long as the parent holds its own write end, read would never report the end of the output.
  close(pipeFd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  // Cleared before waitpid reaps the child, because after that the system may give the number to
  // another process.
  running = 0;
  int status = 0;
  // Waiting comes after the pipe is drained: a child blocked on a full pipe could not exit.
  waitpid(pid, &status, 0);
  // The last line that parses is the result.
  std::istringstream lines(out);
  std::string line;
  nlohmann::json result;
  while (std::getline(lines, line)) {
    // With exceptions turned off, a line that is not JSON gives a discarded value, so other output
    // between the results does no harm.
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("won")) result = j;
  }
  // The status is the raw word from waitpid, not the exit code: on Linux an exit with 1 reads as
  // 256. The figures missing from this row are read with their defaults later.
  if (result.is_null())
    result = {{"map", BotMapName(job.map)}, {"level", job.level}, {"seed", job.seed}, {"finished", false},
              {"won", false}, {"reason", fmt::format("the run crashed (status {})", status)}};
  return result;
}

}  // namespace

int RunBalanceReport(const AutoplayOptions& o) {
  // The report's folder is made first, as --shots is: a folder that cannot be made is said
  // before the runs, not after them.
  const std::filesystem::path dir = o.outDir.empty() ? std::filesystem::current_path() : o.outDir;
  // create_directories also returns false for a folder that already exists, so success is judged
  // by the error code and by what is there.
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made || !std::filesystem::is_directory(dir)) {
    std::cerr << "ctops: cannot make the folder for the report, " << dir.string() << ": "
              << (made ? made.message() : "not a folder") << "\n";
    return 2;
  }
  std::vector<BotMap> maps;
  if (o.map.empty()) {
    maps = {BotMap::Italy, BotMap::Aztec, BotMap::Survival};
  } else {
    BotMap m;
    ParseBotMap(o.map, &m);
    maps = {m};
  }
  std::vector<Job> jobs;
  for (BotMap m : maps) {
    // A given level narrows the range to itself; otherwise it runs from 1 to the map's last.
    int first = o.level > 0 ? o.level : 1, last = o.level > 0 ? o.level : LevelsOf(m);
    // Every level gets the same seeds, so levels are compared on equal terms: seed 7 with 3 runs
    // plays 7, 8 and 9 on each.
    for (int l = first; l <= last; ++l)
      for (int k = 0; k < o.runs; ++k) jobs.push_back({m, l, o.seed + static_cast<uint64_t>(k)});
  }
  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
  int workers = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  workers = std::min<int>(workers, static_cast<int>(jobs.size()));
  // Sized in advance so that each worker can write its own element without a lock; the vector must
  // not grow while they run.
  std::vector<nlohmann::json> results(jobs.size());
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  // One slot per worker, 0 while it has no child in play. Atomics cannot be moved, so the vector
  // gets its full size at once.
  std::vector<std::atomic<pid_t>> running(static_cast<size_t>(workers));
  std::atomic<int> working{workers};
  for (int w = 0; w < workers; ++w)
    pool.emplace_back([&, w] {
      // The stop is tested before a job is claimed, and fetch_add hands each index to one worker
      // only.
      for (size_t i; !StopSignal() && (i = next.fetch_add(1)) < jobs.size();) {
        results[i] = RunChild(o, jobs[i], running[static_cast<size_t>(w)]);
        size_t d = done.fetch_add(1) + 1;
        // Progress goes to standard error, keeping standard output for the Markdown report.
        std::fprintf(stderr, "\rbalance: %zu/%zu runs", d, jobs.size());
      }
      --working;
    });
  // A stop (Ctrl-C reaches the children too, SIGTERM only this process) goes on to every run
  // in play, which ends at its next frame; no run starts after it.
  while (working > 0) {
    if (StopSignal())
      for (auto& pid : running)
        if (pid_t p = pid.load(); p > 0) kill(p, SIGTERM);  // again each time: harmless, and none is missed
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the joins every result is in place and no thread refers to this function's locals any
  // more.
  for (auto& t : pool) t.join();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\n");
  if (StopSignal()) {
    std::fprintf(stderr, "balance: stopped after %zu of %zu runs; no report written\n", done.load(), jobs.size());
    return 1;
  }

  // Per map and level.
  std::map<std::pair<std::string, int>, std::vector<nlohmann::json>> groups;
  // The key orders the rows by map name and then by level number, so the table and the charts list
  // aztec, italy, survival.
  for (auto& r : results) groups[{r.value("map", std::string("?")), r.value("level", 0)}].push_back(r);
  nlohmann::json report = {{"runsPerLevel", o.runs}, {"firstSeed", o.seed}, {"wallSeconds", wall},
                           {"build", BuildId()}, {"levels", nlohmann::json::array()}};
  std::string md = fmt::format(
      "# Balance report\n\n{} seeds per level from seed {}; build {}; {:.0f} s of wall time on {} processes.\n\n"
      "| map | level | win rate | time to finish, median (p10-p90) s | kills | damage taken | grenades | cash | "
      "waves | losses by reason |\n|---|---|---|---|---|---|---|---|---|---|\n",
      o.runs, o.seed, BuildId(), wall, workers);
  std::vector<ChartBar> winBars, timeBars, damageBars, lossBars;
  for (auto& [key, runs] : groups) {
    std::vector<double> times, kills, damage, grenades, cash, waves;
    int wins = 0;
    std::map<std::string, int> losses;
    for (auto& r : runs) {
      bool won = r.value("won", false);
      wins += won;
      // The comparison relies on the name BotMapName gives the arena, as do the ones below.
      if (won || key.first == "survival") times.push_back(r.value("seconds", 0.0));
      kills.push_back(r.value("kills", 0));
      damage.push_back(r.value("damageTaken", 0.0));
      grenades.push_back(r.value("grenadesUsed", 0));
      cash.push_back(r.value("cash", 0));
      waves.push_back(r.value("waves", 0));
      if (!won) losses[r.value("reason", std::string("?"))]++;
    }
    double winRate = runs.empty() ? 0 : static_cast<double>(wins) / static_cast<double>(runs.size());
    nlohmann::json lossJson = nlohmann::json::object();
    std::string lossText;
    for (auto& [why, n] : losses) {
      lossJson[why] = n;
      lossText += fmt::format("{}{} x{}", lossText.empty() ? "" : "; ", why.empty() ? "?" : why, n);
    }
    report["levels"].push_back({{"map", key.first},
                                {"level", key.second},
                                {"runs", runs.size()},
                                {"winRate", winRate},
                                {"secondsMedian", Median(times)},
                                {"secondsP10", Quantile(times, 0.1)},
                                {"secondsP90", Quantile(times, 0.9)},
                                {"killsMedian", Median(kills)},
                                {"damageTakenMedian", Median(damage)},
                                {"grenadesUsedMedian", Median(grenades)},
                                {"cashMedian", Median(cash)},
                                {"wavesMedian", Median(waves)},
                                {"losses", lossJson},
                                {"results", runs}});
    // The table and JSON keep the map's own name; only the chart labels say arena, without a level
    // number.
    const std::string label = key.first == "survival" ? std::string("arena") : fmt::format("{} {}", key.first, key.second);
    if (key.first != "survival") winBars.push_back({label, winRate * 100});
    timeBars.push_back({label, Median(times), Quantile(times, 0.1), Quantile(times, 0.9)});
    damageBars.push_back({label, Median(damage), Quantile(damage, 0.1), Quantile(damage, 0.9)});
    ChartBar lost{label};
    for (auto& [why, n] : losses) lost.parts.push_back({why.empty() ? "?" : why, n});
    lossBars.push_back(lost);
    const std::string winText = key.first == "survival" ? std::string("-") : fmt::format("{:.0f}%", winRate * 100);
    md += fmt::format("| {} | {} | {} | {:.1f} ({:.1f}-{:.1f}) | {:.0f} | {:.0f} | {:.0f} | {:.0f} | {:.0f} | {} |\n",
                      key.first, key.second, winText, Median(times), Quantile(times, 0.1), Quantile(times, 0.9),
                      Median(kills), Median(damage), Median(grenades), Median(cash), Median(waves),
                      lossText.empty() ? "-" : lossText);
  }
  md += "\nMedians over the level's runs; time to finish counts won runs only (all runs in the arena, where "
        "every run ends in death, so it has no win rate).\n";
  // The charts beside the tables, as SVG files in the same folder.
  auto topOf = [](const std::vector<ChartBar>& bars, double least) {
    // Finds the tallest of the bar values, whisker ends and stacked sums, but at least `least`,
    // and rounds it up to a multiple of ten: 63 gives an axis to 70.
    double t = least;
    for (const ChartBar& b : bars) {
      double sum = 0;
      for (auto& part : b.parts) sum += part.second;
      t = std::max({t, b.value, b.high, sum});
    }
    return std::ceil(t / 10) * 10;
  };
  const std::pair<const char*, std::string> charts[] = {
      {"balance-win-rate.svg", BarChartSvg("Win rate per level (%)", "%", winBars, 100)},
      {"balance-time.svg", BarChartSvg("Time to finish, median and p10-p90 (s; won runs; the arena: every run)", "",
                                       timeBars, topOf(timeBars, 60))},
      {"balance-damage.svg", BarChartSvg("Damage taken, median and p10-p90", "", damageBars, topOf(damageBars, 50))},
      {"balance-losses.svg", BarChartSvg("Losses by reason (runs)", "", lossBars, topOf(lossBars, std::max(1, o.runs)))},
  };
  md += "\n";
  for (const auto& [file, svg] : charts) {
    std::ofstream(dir / file, std::ios::binary) << svg;
    md += fmt::format("![{}]({})\n", file, file);
  }
  std::ofstream(dir / "balance.json", std::ios::binary) << report.dump(2) << "\n";
  // A named stream, unlike those for the other files, so that its state can be tested after
  // writing.
  std::ofstream mdOut(dir / "balance.md", std::ios::binary);
  mdOut << md;
  if (!mdOut) {
    std::cerr << "ctops: cannot write " << (dir / "balance.md").string() << "\n";
    return 1;
  }
  std::cout << md;
  return 0;
}

int RunReplayFile(const std::filesystem::path& file, bool window, const std::filesystem::path& dataDirIn) {
  ReplayRecord record;
  std::string error;
  if (!ReadReplay(file, &record, &error)) {
    std::cerr << "ctops: " << error << "\n";
    return 2;
  }
  RunFolder folder(dataDirIn, "replay");
  SessionOptions so;
  // Besides checking the record, this fills in the session options, so it has to run before
  // PlayInSession uses them.
  if (!PrepareReplay(record, folder.Path(), &so, &error)) {
    std::cerr << "ctops: " << file.string() << ": " << error << "\n";
    return 2;
  }
  auto run = [&](Session& session) -> int {
    std::string why;
    if (!RunReplay(session, record, &why)) {
      std::cerr << "ctops: " << file.string() << ": " << why << "\n";
      return 1;
    }
    nlohmann::json dump = session.Dump();
    std::string hash = DumpHash(dump, session.DataDir());
    // Written before the comparison, so the dump is there to look at when the states differ too.
    WriteFinalDumpIfAsked(dump);
    // Reaching the last frame is not enough: the replay succeeds only if the hash of the whole
    // final dump equals the recorded one.
    if (hash != record.finalDumpHash) {
      std::cerr << fmt::format("ctops: {}: the replay ended on another state than the recorded run (dump {} "
                               "against {})\n",
                               file.string(), hash, record.finalDumpHash);
      return 1;
    }
    std::cout << fmt::format("replay: {} frames, final dump identical to the recorded run ({})\n",
                             record.endSample, hash);
    return 0;
  };
  // The recorded prefs go in through the callback that runs before the boot, taking the place of
  // the level opening a bot run does.
  return PlayInSession(so, window, [&](Session& s) { RestorePrefs(s, record); }, run);
}

}  // namespace ct::app
