// SIGTERM and SIGINT stop every loop of the game at its next frame, and the store is closed as
// on a normal exit: a script run, the bot, the balance report (which passes the stop on to its
// runs) and the soak.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/Session.h"
#include "engine/prefs/Prefs.h"
#include "tests/support/TestSession.h"

extern char** environ;

using ct::testing::TempDir;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A game process started with its output in a file.
struct Child {
  pid_t pid = 0;
  fs::path log;
  int status = -1;  // exit status once ended; -1 while running or when it did not exit itself
  bool ended = false;

  Child(std::vector<std::string> args, const fs::path& logFile) : log(logFile) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid > 0 && !ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Waits up to `limit` for the process to end by itself.
  bool WaitFor(std::chrono::seconds limit) {
    for (auto until = Clock::now() + limit; Clock::now() < until;) {
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        ended = true;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

// Waits until a file exists (the run is past its start and well into its frames).
bool Appears(const fs::path& file, std::chrono::seconds limit) {
  for (auto until = Clock::now() + limit; Clock::now() < until;) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A bound for a stopped process to end in: generous (sanitizer builds, a busy machine); a
// run that ignored the signal would go on for days of game time.
constexpr std::chrono::seconds kPrompt{30};

TEST(StopSignal, AScriptRunStopsAtTheNextFrameAndClosesTheStore) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDir dir;
    const fs::path data = dir.Path() / "data", started = dir.Path() / "started.json";
    std::ofstream(dir.Path() / "long.txt") << "run 4\npress OnSettingButton\nslide OnMusicButton 0.2\nrun 1\ndump "
                                           << started.string() << "\nrun 1000000\ndump\n";
    Child game({CTOPS_BINARY, "--headless", "--data-dir", data.string(), "--script", (dir.Path() / "long.txt").string()},
               dir.Path() / "log.txt");
    ASSERT_GT(game.pid, 0);
    ASSERT_TRUE(Appears(started, kPrompt)) << ReadAll(game.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into the long run
    kill(game.pid, signal);
    ASSERT_TRUE(game.WaitFor(kPrompt)) << "the run went on after the signal";
    EXPECT_EQ(game.status, 128 + signal);
    const std::string out = ReadAll(game.log);
    EXPECT_NE(out.find(signal == SIGTERM ? "ctops: stopped by SIGTERM; the store is closed"
                                         : "ctops: stopped by SIGINT; the store is closed"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("\"frame\""), std::string::npos) << "the dump after the long run was written: " << out;

    // The store is whole, holds what was set before the signal, and the folder is free.
    EXPECT_FALSE(ct::CheckPrefFile(data / "prefs.db").damaged) << ct::CheckPrefFile(data / "prefs.db").reason;
    ct::app::SessionOptions so;
    so.dataDir = data;
    std::string error;
    auto again = ct::app::Session::Create(so, &error);
    ASSERT_TRUE(again) << error;
    const nlohmann::json prefs = again->Dump()["prefs"];
    EXPECT_NE(prefs.dump().find("0.2"), std::string::npos) << prefs.dump();
  }
}

// The bot, and the balance report given SIGTERM alone (a Ctrl-C would reach its runs too):
// it passes the stop on to the runs in play, starts no other and writes no report.
TEST(StopSignal, TheBotAndTheBalanceReportStop) {
  {
    TempDir dir;
    Child bot({CTOPS_BINARY, "--autoplay", "--headless", "--map", "survival", "--max-seconds", "100000", "--data-dir",
               (dir.Path() / "data").string()},
              dir.Path() / "log.txt");
    ASSERT_GT(bot.pid, 0);
    ASSERT_TRUE(Appears(dir.Path() / "data" / "prefs.db", kPrompt));  // its session is open
    kill(bot.pid, SIGTERM);
    ASSERT_TRUE(bot.WaitFor(kPrompt)) << "the bot played on after the signal";
    EXPECT_EQ(bot.status, 128 + SIGTERM);
    const std::string out = ReadAll(bot.log);
    EXPECT_NE(out.find("stopped by a signal"), std::string::npos) << out;
    EXPECT_FALSE(ct::CheckPrefFile(dir.Path() / "data" / "prefs.db").damaged);
  }
  {
    TempDir dir;
    const fs::path out = dir.Path() / "report";
    Child report({CTOPS_BINARY, "--autoplay", "--runs", "40", "--map", "survival", "--jobs", "2", "--max-seconds",
                  "100000", "--out-dir", out.string()},
                 dir.Path() / "log.txt");
    ASSERT_GT(report.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(report.pid, SIGTERM);
    ASSERT_TRUE(report.WaitFor(kPrompt)) << "the report's runs went on after the signal";
    EXPECT_EQ(report.status, 128 + SIGTERM);
    const std::string log = ReadAll(report.log);
    EXPECT_NE(log.find("no report written"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "balance.md"));
  }
}

TEST(StopSignal, TheSoakStopsAndSaysSo) {
  TempDir dir;
  Child soak({CTOPS_SOAK_BINARY, "--hours", "100", "--seed", "3", "--data-dir", (dir.Path() / "data").string()},
             dir.Path() / "log.txt");
  ASSERT_GT(soak.pid, 0);
  ASSERT_TRUE(Appears(dir.Path() / "data" / "prefs.db", kPrompt));  // its session is open
  kill(soak.pid, SIGTERM);
  ASSERT_TRUE(soak.WaitFor(kPrompt)) << "the soak went on after the signal";
  EXPECT_EQ(soak.status, 128 + SIGTERM);
  const std::string out = ReadAll(soak.log);
  EXPECT_NE(out.find("soak: stopped by a signal"), std::string::npos) << out;
  EXPECT_EQ(out.find("FAULT"), std::string::npos) << out;
  EXPECT_FALSE(ct::CheckPrefFile(dir.Path() / "data" / "prefs.db").damaged);
}

}  // namespace
