// Recorded runs and their replay.
//
// A record holds what is needed to play a run again frame for frame: the build it was made
// with, the seed, the fixed step, the outside-service settings, the preference store as the
// run found it, every front-end call on Input and every action a player takes outside Input
// (a pressed handler, a moved slider, an answer to an ad), each stamped with the input sample
// it was first seen by, and the hash of the final dump. The game is deterministic given those,
// so a replay ends on an identical dump; a replay made by another build refuses to run,
// because its inputs would lead somewhere else.
//
// Format (text, one item a line, fields separated by tabs so names may hold spaces):
//   ctops-replay 1
//   build <id>   seed <n>   fps <f>   made <how the run was started, for a reader>
//   services <JSON on one line, or empty>
//   pref <key> <kind> <value>          (one per row of the store at the start)
//   e <samples since the last event> <verb> <args...>
//   end <samples> <final dump hash>
// Verbs: key K 0|1, pulse K, button NAME 0|1, hold NAME S, axis NAME V, pointer X Y 0|1,
// release, press HANDLER [ARG], slide HANDLER V, ad ACTION, teleport X Y Z, face X Y Z (the
// script's test aids). Floats are written in their
// shortest exact form, so they read back bit for bit.
//
// Ownership: the recorder keeps a reference to the session (it must outlive the recorder)
// and installs itself as Input's recorder until it is destroyed. Frame thread only.
// Limits: recording allocates as the event list grows (amortised); replaying allocates
// nothing per frame once the session runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Session.h"

namespace ct::app {

// Names this build: a hash of every source and data file it was made from.
const char* BuildId();

struct ReplayEvent {
  int64_t sample = 0;  // the event is applied after this many input samples
  std::string verb;
  std::vector<std::string> args;
};

struct ReplayPref {
  std::string key, kind, value;
};

struct ReplayRecord {
  std::string build;
  uint64_t seed = 1;
  float fps = 60;
  std::string made;
  std::string services;  // settings of the stand-ins, JSON; empty for the defaults
  std::vector<ReplayPref> prefs;
  std::vector<ReplayEvent> events;
  int64_t endSample = 0;
  std::string finalDumpHash;
};

// The dump's fingerprint: FNV-1a over its compact text, with the data folder's path written
// as "$DATA" (runs use fresh folders).
std::string DumpHash(const nlohmann::json& dump, const std::filesystem::path& dataDir);

class ReplayRecorder {
 public:
  // Starts recording now: takes the store's rows and listens to Input.
  ReplayRecorder(Session& session, std::string made, std::string servicesJson);
  ~ReplayRecorder();
  ReplayRecorder(const ReplayRecorder&) = delete;
  ReplayRecorder& operator=(const ReplayRecorder&) = delete;

  // An action outside Input, taken now (press, slide, ad, teleport, face).
  void Action(std::string verb, std::vector<std::string> args);
  // Closes the record with the session's current dump and writes it.
  bool Save(const std::filesystem::path& file, std::string* error);
  const ReplayRecord& Record() const { return record_; }

 private:
  Session& session_;
  ReplayRecord record_;
};

// The services file as a record keeps it: its JSON on one line; empty for no file (or one
// that does not parse, which the session has refused already).
std::string ServicesForRecord(const std::filesystem::path& servicesFile);

// CTOPS_FINAL_DUMP=FILE: writes a recorded or replayed run's final dump there, to compare by hand.
void WriteFinalDumpIfAsked(const nlohmann::json& dump);

bool ReadReplay(const std::filesystem::path& file, ReplayRecord* out, std::string* error);
bool WriteReplay(const std::filesystem::path& file, const ReplayRecord& record, std::string* error);

// Applies one recorded event to the session; false + error when it cannot be (a press the
// screen no longer offers means the run has gone astray).
bool ApplyReplayEvent(Session& session, const ReplayEvent& event, std::string* error);

// Session options and a fresh data folder for replaying `record`: the store is filled with the
// recorded rows and the services settings are written beside it. `dataDir` must not hold a
// store yet.
bool PrepareReplay(const ReplayRecord& record, const std::filesystem::path& dataDir, SessionOptions* options,
                   std::string* error);
// Restores the recorded store rows into a created (not yet booted) session.
void RestorePrefs(Session& session, const ReplayRecord& record);

// Runs the events on a booted session up to the recorded end. Stops on a failing event.
bool RunReplay(Session& session, const ReplayRecord& record, std::string* error);

}  // namespace ct::app
