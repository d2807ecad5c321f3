// ctops: the game. Without flags it opens the window; --headless runs it without a window at
// a fixed step, optionally driven by a script; see README.md.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/Autoplay.h"
#include "app/Replay.h"
#include "app/Session.h"
#include "app/Window.h"

namespace {

// A number flag's check, saying what is wrong in words: "'abc' is not a number: give
// seconds from 0 to 1000000000".
CLI::Validator NumberIn(double lo, double hi, bool whole, const char* what) {
  // Built once and captured by value, this text serves both as the tail of each message and as the
  // validator's description. NumberIn(1, 1000, false, "frames per second") gives "frames per
  // second from 1 to 1000".
  std::string range = fmt::format("{} from {} to {}", what, lo, hi);
  // CLI11 takes an empty string from the check as acceptance and anything else as the error text,
  // so the tests below run from the most specific message to the plain pass.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        double v = 0;
        const char* end = text.data() + text.size();
        auto [p, ec] = std::from_chars(text.data(), end, v);
        // Tested before the not-a-number case so that overflow gets the right message: "1e999"
        // makes from_chars report result_out_of_range and leaves v at 0. A value counts as out of
        // range here only if the whole text was consumed, so with limits 1 and 1000 "0.5" and
        // "inf" are out of range, while "5000x" falls through to the next test.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && p == end && (v < lo || v > hi)))
          return fmt::format("'{}' is out of range: give {}", text, range);
        // Catches empty text, trailing characters such as "12x", and "nan". from_chars accepts
        // "nan", and both range comparisons above are false for it, so isfinite is what stops it.
        if (ec != std::errc() || p != end || !std::isfinite(v))
          return fmt::format("'{}' is not a number: give {}", text, range);
        if (whole && v != std::floor(v)) return fmt::format("'{}' is not a whole number: give {}", text, range);
        return {};
      },
      range);
}

// Kept apart from NumberIn because that one parses into a double, which can't hold every 64-bit
// integer exactly above 2^53, whereas a seed may be any uint64_t.
CLI::Validator WholeNumber(const char* what) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        uint64_t v = 0;
        const char* end = text.data() + text.size();
        // The unsigned overload of from_chars takes no minus sign, so "-1" fails here instead of
        // wrapping round. 18446744073709551616, one past the maximum, sets ec as well and gets the
        // same message.
        auto [p, ec] = std::from_chars(text.data(), end, v);
        if (ec != std::errc() || p != end)
          return fmt::format("'{}' is not {}: give a whole number from 0 to {}", text, what, UINT64_MAX);
        return {};
      },
      what);
}

// The exit status of a run a signal stopped: the shell's 128 + the signal, with a line saying so.
int Stopped(int status) {
  // Zero means no signal came, and the run's own status passes through. Otherwise the signal
  // replaces that status, even a failure: SIGINT (2) gives 130 and SIGTERM (15) gives 143.
  const int signal = ct::app::StopSignal();
  if (signal == 0) return status;
  std::cerr << "ctops: stopped by " << (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal")
            << "; the store is closed\n";
  return 128 + signal;
}

// Declared ahead because main sits between the two halves of the unnamed namespace and calls it
// before its definition.
int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Run is a separate function so that everything it holds, the headless session included, is
  // destroyed before Stopped prints its line. Merging the two would print the message while the
  // session is still alive.
  const int status = Run(argc, argv);
  return Stopped(status);
}

namespace {

// Parses the flags, refuses combinations that make no sense, then hands over to the first mode
// that applies: replay, balance report, single bot run, window, and last the headless session run
// here. Usage errors and a session that can't be created return 2; a failed boot or an unsaved
// record returns 1. The other modes supply their own status.
int Run(int argc, char** argv) {
  CLI::App cli{"CT Ops: counter-terrorist operations"};
  bool headless = false;
  std::string script, dataDir, services;
  uint64_t seed = 1;
  float fps = 60;
  // Negative means the flag was not given. Its check accepts 0 and up, so the user can't enter
  // this value, and the headless loop relies on that to choose its pacing.
  double seconds = -1;
  bool verbose = false;
  cli.add_flag("--headless", headless, "Run without a window, at a fixed step, as fast as the machine allows");
  cli.add_option("--script", script, "Script of actions, one a line")->check(CLI::ExistingFile);
  // The option pointers are kept so that later checks can ask count(), which tells a flag that was
  // given from one left out even when the value equals the default. For example, --replay with
  // --seed 1 is refused although 1 is the default seed.
  auto* dataDirOpt = cli.add_option("--data-dir", dataDir,
                                    "Folder for prefs.db and analytics.jsonl ($XDG_DATA_HOME/ctops, else "
                                    "~/.local/share/ctops)");
  auto* seedOpt = cli.add_option("--seed", seed, "Seed of the game's random numbers (1; the bot's first seed)")
                      ->check(WholeNumber("a seed"));
  auto* fpsOpt =
      cli.add_option("--fps", fps, "Frames per second of the fixed step (60); a script's run S is S x fps frames")
          ->check(NumberIn(1, 1000, false, "frames per second"));
  auto* servicesOpt = cli.add_option("--services", services, "Settings of the outside-service stand-ins (JSON)")
                          ->check(CLI::ExistingFile);
  auto* secondsOpt =
      cli.add_option("--seconds", seconds, "Headless without a script: stop after this many seconds of game time")
          ->check(NumberIn(0, 1e9, false, "seconds"));
  auto* verboseOpt = cli.add_flag("--verbose", verbose, "Echo the game's log to standard error");
  std::string screenshot;
  // -1 stands for no limit given; the flag's own check starts at 0, so the two can't be confused.
  int frames = -1;
  int width = 1280, height = 720;
  auto* screenshotOpt = cli.add_option("--screenshot", screenshot, "Window: write a PNG of the last frame and exit");
  std::string shots;
  auto* shotsOpt = cli.add_option("--shots", shots,
                                  "Window: folder the pictures go in (screenshot lines and --screenshot with a relative "
                                  "path); made if missing");
  auto* framesOpt = cli.add_option("--frames", frames, "Window: frames to run (after the script), then exit")
                        ->check(NumberIn(0, 100000000, true, "frames"));
  auto* widthOpt =
      cli.add_option("--width", width, "Window: width in pixels (1280)")->check(NumberIn(64, 16384, true, "pixels"));
  auto* heightOpt =
      cli.add_option("--height", height, "Window: height in pixels (720)")->check(NumberIn(64, 16384, true, "pixels"));
  bool autoplay = false;
  std::string botMap, record, replay, outDir;
  // Zero in level and jobs means not given, since both flags accept values from 1. The test for a
  // single bot run depends on this for level.
  int level = 0, runs = 1, jobs = 0;
  float maxSeconds = 600;
  cli.add_flag("--autoplay", autoplay, "A bot plays as the player, from the main menu to the end of a level");
  auto* mapOpt = cli.add_option("--map", botMap, "Autoplay: italy, aztec or survival (default: all)")
                     ->check(CLI::IsMember({"italy", "aztec", "survival"}));
  auto* levelOpt = cli.add_option("--level", level, "Autoplay: the level (default: every level)")->check(NumberIn(1, 5, true, "a level"));
  auto* runsOpt = cli.add_option("--runs", runs,
                                 "Autoplay: seeds per level (1); all but one run of one level writes the balance report")
                      ->check(NumberIn(1, 100000, true, "runs"));
  auto* jobsOpt = cli.add_option("--jobs", jobs, "Autoplay report: processes at a time (default: the cores)")
                      ->check(NumberIn(1, 1024, true, "processes"));
  auto* maxOpt = cli.add_option("--max-seconds", maxSeconds, "Autoplay: game seconds before a run is called off (600)")
                     ->check(NumberIn(1, 100000, false, "seconds"));
  bool knowsObjective = false;
  cli.add_flag("--knows-objective", knowsObjective,
               "Autoplay, test aid: the bot goes straight to the bomb or the hostage, as a player who has played "
               "the level before (otherwise it searches for it)");
  auto* outOpt = cli.add_option("--out-dir", outDir, "Autoplay report: folder for balance.md and balance.json");
  auto* recordOpt =
      cli.add_option("--record", record, "Record a headless script run or one bot run to FILE, for --replay");
  auto* replayOpt =
      cli.add_option("--replay", replay, "Play a recorded run again, frame for frame (in the window unless --headless)")
          ->check(CLI::ExistingFile);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help, so exit() prints either the help text or the error and returns
    // the matching code. Help stays 0, and the library's various error numbers are folded into the
    // 2 used for the other usage errors.
    int code = cli.exit(e);
    return code == 0 ? 0 : 2;
  }

  // Comes after parsing, so a usage error or --help leaves without it, and before any mode starts,
  // so each of them runs with the signals caught.
  ct::app::CatchStopSignals();
  if (!script.empty() && secondsOpt->count() > 0) {
    std::cerr << "ctops: --seconds is for a run without a script; a script sets its own length with 'run S'\n";
    return 2;
  }
  // Autoplay and replay are left out of this test because the shared list further down refuses
  // --seconds for them with wording that fits those modes.
  if (!headless && !autoplay && replayOpt->count() == 0 && secondsOpt->count() > 0) {
    std::cerr << "ctops: --seconds is for --headless (the window plays until it is closed)\n";
    return 2;
  }
  if (headless) {
    // Goes by presence, not value: --headless --width 1280 is refused even though 1280 is the
    // default. This also holds for a headless bot run or replay.
    for (auto* opt : {screenshotOpt, shotsOpt, framesOpt, widthOpt, heightOpt})
      if (opt->count() > 0) {
        std::cerr << "ctops: " << opt->get_name() << " needs the window (run without --headless)\n";
        return 2;
      }
  }

  // The bot and a replay set their own step and window (a replay also its seed and
  // services): these flags would be ignored there, so they are refused.
  if (autoplay || replayOpt->count() > 0) {
    // If both flags are given, this names --autoplay; the pair itself is refused in the replay
    // branch below.
    const char* mode = autoplay ? "--autoplay" : "--replay";
    std::vector<CLI::Option*> unused = {fpsOpt, secondsOpt, verboseOpt, screenshotOpt, shotsOpt, framesOpt};
    // The bot's window may take another size; a replay's is the recorded run's.
    if (!autoplay) unused.insert(unused.end(), {widthOpt, heightOpt, seedOpt, servicesOpt});
    for (auto* opt : unused)
      if (opt->count() > 0) {
        std::cerr << "ctops: " << opt->get_name() << " does not go with " << mode
                  << (autoplay ? " (the bot plays at 60 frames a second, in the window unless --headless)"
                               : " (the record holds the step, the seed and the services)")
                  << "\n";
        return 2;
      }
  }

  if (!autoplay)
    for (auto* opt : {mapOpt, levelOpt, runsOpt, jobsOpt, maxOpt, outOpt})
      if (opt->count() > 0) {
        std::cerr << "ctops: " << opt->get_name() << " needs --autoplay\n";
        return 2;
      }
  if (replayOpt->count() > 0) {
    if (autoplay || recordOpt->count() > 0 || !script.empty()) {
      std::cerr << "ctops: --replay plays a record on its own (no --autoplay, --record or --script)\n";
      return 2;
    }
    // --data-dir is passed on, as it is the one session setting that a replay still takes from the
    // command line.
    return ct::app::RunReplayFile(replay, !headless, dataDir);
  }
  // Past this point, outside autoplay, a non-empty record implies a headless run with a script.
  // The recorder set up further down relies on this, since it is saved only in the script branch.
  if (recordOpt->count() > 0 && !autoplay && (script.empty() || !headless)) {
    std::cerr << "ctops: --record records a headless script run (--headless --script FILE) or an --autoplay run\n";
    return 2;
  }
  if (autoplay) {
    if (!script.empty()) {
      std::cerr << "ctops: --autoplay plays without a script\n";
      return 2;
    }
    ct::app::AutoplayOptions ao;
    ao.map = botMap;
    ao.level = level;
    ao.runs = runs;
    ao.seed = seed;
    ao.jobs = jobs;
    ao.maxSeconds = maxSeconds;
    ao.knowsObjective = knowsObjective;
    ao.record = record;
    ao.dataDir = dataDir;
    ao.outDir = outDir;
    ao.servicesFile = services;
    // The link resolves to the running executable itself, whatever argv[0] says and whichever
    // folder is current.
    ao.self = std::filesystem::read_symlink("/proc/self/exe");
    ao.window = !headless;
    ao.width = width;
    ao.height = height;
    // One run needs one seed, a named map and a level, except that survival needs no level. So
    // --map italy --level 2 and --map survival are single runs, while --map italy alone, --level 2
    // without a map, or anything with --runs 5 goes to the report.
    const bool single = runs == 1 && !botMap.empty() && (level > 0 || botMap == "survival");
    if (!single) {
      if (recordOpt->count() > 0) {
        std::cerr << "ctops: --record takes one run (--map, --level and --runs 1)\n";
        return 2;
      }
      if (dataDirOpt->count() > 0) {
        std::cerr << "ctops: --data-dir takes one run (--map, --level and --runs 1); each run of the report has a "
                     "fresh folder of its own\n";
        return 2;
      }
      return ct::app::RunBalanceReport(ao);
    }
    for (auto* opt : {jobsOpt, outOpt})
      if (opt->count() > 0) {
        std::cerr << "ctops: " << opt->get_name()
                  << " is for the balance report (--runs K, or a map without --level); one run plays here\n";
        return 2;
      }
    ct::app::BotMap m;
    // The result needs no check: a single run has a non-empty map name, and the flag's IsMember
    // check has already limited it to the three known ones.
    ct::app::ParseBotMap(botMap, &m);
    // Survival is passed as level 1 whatever --level says, which also covers level still being 0
    // when the flag was left out.
    return ct::app::RunAutoplayOnce(ao, m, m == ct::app::BotMap::Survival ? 1 : level, seed);
  }

  ct::app::SessionOptions options;
  options.dataDir = dataDir;
  options.servicesFile = services;
  options.seed = seed;
  options.fps = fps;
  options.echoLog = verbose;

  std::vector<ct::app::ScriptLine> lines;
  if (!script.empty()) {
    std::ifstream in(script, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    ct::app::ScriptError err;
    // Parsed before any session or window exists, so a script with an error ends the run before
    // anything is opened. The mode matters because some lines, such as screenshot, are run only by
    // the window.
    auto parsed = ct::app::ParseScript(ss.str(), script, &err,
                                       headless ? ct::app::ScriptMode::Headless : ct::app::ScriptMode::Window);
    if (!parsed) {
      std::cerr << "ctops: " << err.message << "\n";
      return 2;
    }
    lines = std::move(*parsed);
  }

  // fixedStep, beforeBoot and drive keep their defaults, which makes this an ordinary run on the
  // real clock with the player at the controls.
  if (!headless) {
    ct::app::WindowRun run;
    run.script = script;
    run.lines = std::move(lines);
    run.screenshot = screenshot;
    run.shots = shots;
    run.frames = frames;
    run.width = width;
    run.height = height;
    return ct::app::RunWindow(options, run);
  }

  std::string error;
  auto session = ct::app::Session::Create(options, &error);
  if (!session) {
    std::cerr << "ctops: " << error << "\n";
    return 2;
  }
  for (const std::string& note : session->Notices()) std::cerr << "ctops: warning: " << note << "\n";
  // The recorder is attached between Create and Boot, so it is already in place when the boot
  // scene opens.
  if (!record.empty())
    session->recorder =
        std::make_unique<ct::app::ReplayRecorder>(*session, "--script " + script, ct::app::ServicesForRecord(services));
  if (!session->Boot()) {
    std::cerr << "ctops: the boot scene could not be opened\n";
    return 1;
  }

  if (!script.empty()) {
    ct::app::ScriptError err;
    // A script that fails returns here, before the save below, so no record is written for it.
    if (!ct::app::RunScript(*session, lines, script, std::cout, &err)) {
      std::cerr << "ctops: " << err.message << "\n";
      return 2;
    }
    if (session->recorder) {
      std::string why;
      if (!session->recorder->Save(record, &why)) {
        std::cerr << "ctops: " << why << "\n";
        return 1;
      }
    }
    return 0;
  }

  // No script: play on until the game quits, a signal arrives or --seconds have passed.
  // Without --seconds nobody is waiting for a result, so keep to real time instead of
  // spinning a core.
  const bool paced = seconds < 0;
  if (paced)
    std::cout << "ctops: headless without a script: the game plays on in real time with nobody at the controls.\n"
                 "  Stop it with Ctrl-C; give --seconds S to stop by itself, or --script FILE to play it (README.md).\n";
  else
    std::cout << "ctops: headless without a script: nobody at the controls; it stops after " << seconds
              << " s of game time. Give --script FILE to play it (README.md).\n";
  // At 60 fps this is about 16.67 ms. It paces the wall clock only; the game's own step comes from
  // options.fps.
  const auto step = std::chrono::duration<double>(1.0 / fps);
  auto next = std::chrono::steady_clock::now();
  std::string scene;
  while (!session->QuitRequested()) {
    // Measured in game time and tested before each frame, so --seconds 0 stops without playing a
    // frame. Otherwise the run ends after the first frame that reaches the limit.
    if (!paced && session->GetWorld().GetTime().unscaledTime >= seconds) break;
    session->Frames(1);
    // scene starts empty, so the first named scene is reported too, and after that a line appears
    // only when the name changes.
    if (const std::string& now = session->GetWorld().ActiveSceneName(); now != scene) {
      scene = now;
      std::cout << "ctops: scene " << scene << " at " << fmt::format("{:.2f}", session->GetWorld().GetTime().unscaledTime)
                << " s" << std::endl;
    }
    if (paced) {
      // The deadline moves on by a fixed step instead of being counted from now, so time spent in
      // Frames is absorbed and sleep overshoot doesn't add up. After a slow frame sleep_until
      // returns at once until the loop has caught up.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
      std::this_thread::sleep_until(next);
    }
  }
  // A loop ended by a signal also returns 0 here; Stopped then turns it into 128 plus the signal.
  return 0;
}

}  // namespace
