// The autoplay front end: one bot run (optionally recorded), the replay of a record, and the
// balance report over many runs spread across processes.
//
//   ctops --autoplay --map aztec --level 2 --seed 7 [--record FILE]   one run, result on stdout
//   ctops --autoplay --runs 20 [--map M] [--level L] [--jobs J]       balance.md + balance.json
//   ctops --replay FILE [--headless]                                  plays a record again
//
// One run starts from a fresh data folder whose store opens the map's levels up to the one
// played (as if the player had won those before), so every level can be played on its own.
// The report runs each (map, level, seed) as a child process of this executable, at most
// `jobs` at a time, and reads back their one-line JSON results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Bot.h"
#include "app/Session.h"

namespace ct::app {

struct AutoplayOptions {
  std::string map;        // "italy", "aztec", "survival"; empty: all three
  int level = 0;          // 0: every level of the map
  int runs = 1;           // seeds per level
  uint64_t seed = 1;      // first seed
  int jobs = 0;           // 0: the machine's cores
  float maxSeconds = 600; // per run, unscaled game time
  bool knowsObjective = false;  // test aid: the bot goes straight to the objective
  std::filesystem::path record;   // one run: write its record here
  std::filesystem::path dataDir;  // one run: use this (fresh) folder instead of a temporary one
  std::filesystem::path outDir;   // report: where balance.md and balance.json go
  std::filesystem::path servicesFile;
  std::filesystem::path self;     // this executable, for the report's child processes
  bool window = false;            // one run: watch it in the window
  int width = 1280, height = 720; // the window's size
};

// Levels per map (the arena has one).
int LevelsOf(BotMap map);

// The result as the one-line JSON the report reads.
std::string ResultJson(BotMap map, int level, uint64_t seed, const BotResult& r);

// Fills a fresh store so that the map's levels up to `level` are open.
void OpenLevelsUpTo(Session& session, BotMap map, int level);

// Seconds a bot run in the window stays on the level's result screen after its JSON line.
inline constexpr float kResultScreenSeconds = 4;

// One run; prints its JSON line. Exit status: 0 played to an end (won or lost), 1 could not.
// In the window a finished run then stays on its result screen for kResultScreenSeconds.
int RunAutoplayOnce(const AutoplayOptions& options, BotMap map, int level, uint64_t seed);
// The report over maps x levels x seeds.
int RunBalanceReport(const AutoplayOptions& options);
// Plays a record; exit 0 when the final dump matches the recorded one.
int RunReplayFile(const std::filesystem::path& file, bool window, const std::filesystem::path& dataDir);

}  // namespace ct::app
