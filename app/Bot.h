// The bot: plays the game as a player would, from the main menu to the end of one level.
//
// What it may know
//   Only what a player could: the screen (which panels and buttons are shown, the HUD texts),
//   what is in view and not hidden by walls (a line of sight from the player's eye), the map
//   itself (it finds its way on the navigation mesh, as a player who knows the level), its
//   own view direction, hit points and grenades. It acts only through the player's inputs:
//   the move stick and look axes, the touch buttons, and presses of shown buttons. It never
//   writes the game's state.
//
// Ownership and time
//   The bot keeps a reference to the session, which must outlive it. Think() runs between
//   frames on the frame thread and decides this frame's inputs; Play() alternates it with
//   frames until the level ends or time runs out. Its choices draw on its own random stream
//   seeded from the run's seed, so a run is repeatable; with a recorder attached to the
//   session every press it makes is recorded (inputs are recorded by Input itself).
//
// Limits
//   It reuses its path corners and its list of seen foes; it casts one line of sight per
//   enemy in range and replans its path at most twice a second. It is a player, not part of
//   the game's frame: its own per-frame lookups (tagged objects) may allocate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"

namespace ct::app {

enum class BotMap { Italy, Aztec, Survival };
bool ParseBotMap(const std::string& text, BotMap* out);
const char* BotMapName(BotMap map);

struct BotGoal {
  BotMap map = BotMap::Aztec;
  int level = 1;             // 1-based; unused in the arena
  float maxSeconds = 600;    // game time (unscaled) before the run is called off
  // A test aid: the bot goes straight to the bomb or the hostage instead of searching for it.
  bool knowsObjective = false;
};

struct BotResult {
  bool finished = false;     // reached a result screen
  bool won = false;
  std::string reason;        // the game-over reason shown, "timeout", or why it could not play
  double seconds = 0;        // unscaled time from the start of play to the result
  int kills = 0;
  float damageTaken = 0;
  int grenadesUsed = 0;
  int cashEarned = 0;        // the save record's gold at the end minus at the start
  int waves = 0;             // arena: waves completed
  int64_t frames = 0;
};

class Bot {
 public:
  Bot(Session& session, BotGoal goal, uint64_t seed);
  ~Bot();
  Bot(const Bot&) = delete;
  Bot& operator=(const Bot&) = delete;

  // Decides and applies this frame's inputs; false once the run is over (see Result()).
  bool Think();
  // Thinks and steps frames until the run is over.
  BotResult Play();
  const BotResult& Result() const;

 private:
  struct State;  // the bot's memory, in Bot.cpp
  std::unique_ptr<State> state_;
};

}  // namespace ct::app
