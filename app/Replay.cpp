/*
 * Records a run as a text file of timed inputs and plays such a file back against a fresh session.
 * The recorder hooks into Input and stamps each call with the count of input samples taken so far;
 * that count is the clock shared by recording, file and playback. Save() closes the record with
 * the final count and a hash of the session's dump. For playback, ReadReplay() checks the text,
 * PrepareReplay() fills the options before a session exists, RestorePrefs() puts the recorded
 * preferences into the new session, and RunReplay() alternates due events with single frames.
 */
#include "app/Replay.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "engine/input/Input.h"
#include "engine/prefs/Prefs.h"
#include "engine/ui/UI.h"
#include "services/Services.h"

namespace ct::app {

namespace {

constexpr const char* kMagic = "ctops-replay 1";

// Without a precision, fmt prints the shortest text that reads back as the same float, so a
// recorded axis or pointer value loses nothing on its way through the file.
std::string F(float v) { return fmt::format("{}", v); }

// The whole string must be the number: "1.5x" fails because parsing stops before the end, and
// "inf" and "nan" fail the finite test. A failed call may still have changed *out.
bool ToFloat(const std::string& s, float* out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*out);
}

bool ToInt(const std::string& s, int64_t* out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Yields at least one field, so callers may read the first without a check. Empty fields are kept:
// "made" followed by a tab gives two fields, the second empty, which is how an empty value passes
// the reader's field counts.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// Tabs and line breaks cannot appear inside a field; nothing the game names holds them.
std::string Clean(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

// Two runs of the same game in different folders must hash alike, so what depends on the place or
// the back end is taken out of a copy before the text is hashed.
std::string DumpHash(const nlohmann::json& dump, const std::filesystem::path& dataDir) {
  // What the sound back end recorded is the headless one's alone (the window plays instead).
  nlohmann::json d = dump;
  d.erase("sounds");
  std::string text = d.dump();
  // The data folder differs from run to run; what the game did there does not.
  const std::string dir = dataDir.string();
  // The search goes on behind the inserted text, so a folder name that itself occurs in "$DATA"
  // cannot make the loop run forever.
  if (!dir.empty())
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at + 6)) text.replace(at, dir.size(), "$DATA");
  // Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so the order of
  // bytes counts. Changing either constant makes the hashes in existing records useless.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return fmt::format("{:016x}", h);
}

// Takes its snapshot of options and preferences right here, so it must be built before play
// changes the store: later changes are not part of the starting state. It sets the session's one
// recorder hook, replacing any set before.
ReplayRecorder::ReplayRecorder(Session& session, std::string made, std::string servicesJson) : session_(session) {
  World& w = session.GetWorld();
  record_.build = BuildId();
  record_.seed = session.Options().seed;
  record_.fps = session.Options().fps;
  record_.made = Clean(std::move(made));
  record_.services = Clean(std::move(servicesJson));
  if (auto* prefs = w.Service<PrefStore>())
    for (auto& e : prefs->All()) record_.prefs.push_back({Clean(e.key), e.kind, Clean(e.text)});
  record_.events.reserve(4096);
  Input& input = Input::Of(w);
  input.recorder = [this, &input](const InputCall& c) {
    ReplayEvent e;
    // The count is read at the moment of the call. An input made after 10 samples is stamped 10,
    // and playback applies it when its own count is 10, before the next frame is stepped.
    e.sample = input.SampleCount();
    switch (c.kind) {
      case InputCall::Kind::Key: e.verb = "key"; e.args = {KeyName(c.key), c.held ? "1" : "0"}; break;
      case InputCall::Kind::KeyPulse: e.verb = "pulse"; e.args = {KeyName(c.key)}; break;
      case InputCall::Kind::Button: e.verb = "button"; e.args = {Clean(std::string(c.name)), c.held ? "1" : "0"}; break;
      case InputCall::Kind::Hold: e.verb = "hold"; e.args = {Clean(std::string(c.name)), F(c.value)}; break;
      case InputCall::Kind::Axis: e.verb = "axis"; e.args = {Clean(std::string(c.name)), F(c.value)}; break;
      case InputCall::Kind::Pointer:
        e.verb = "pointer";
        e.args = {F(c.position.x), F(c.position.y), c.held ? "1" : "0"};
        break;
      case InputCall::Kind::ReleaseAll: e.verb = "release"; break;
    }
    record_.events.push_back(std::move(e));
  };
}

// The hook holds a pointer to this object, so it must be gone before the object is. The session
// therefore has to outlive the recorder.
ReplayRecorder::~ReplayRecorder() { Input::Of(session_.GetWorld()).recorder = nullptr; }

// Notes actions that do not pass through Input's hook, such as "press", "slide" or "teleport". It
// only records; carrying the action out is up to the caller. The count is read now, so call it in
// the same frame as the action, in the order the actions happen.
void ReplayRecorder::Action(std::string verb, std::vector<std::string> args) {
  ReplayEvent e;
  e.sample = Input::Of(session_.GetWorld()).SampleCount();
  e.verb = std::move(verb);
  for (auto& a : args) e.args.push_back(Clean(std::move(a)));
  record_.events.push_back(std::move(e));
}

bool ReplayRecorder::Save(const std::filesystem::path& file, std::string* error) {
  record_.endSample = Input::Of(session_.GetWorld()).SampleCount();
  nlohmann::json dump = session_.Dump();
  record_.finalDumpHash = DumpHash(dump, session_.DataDir());
  // The file gets the full dump, with sounds and the real folder, so its text is not the text that
  // was hashed.
  WriteFinalDumpIfAsked(dump);
  return WriteReplay(file, record_, error);
}

// Parsing and dumping again squeezes the JSON onto one line, which the record's line format needs.
// An unreadable file or bad JSON gives an empty string, as having no services file does.
std::string ServicesForRecord(const std::filesystem::path& servicesFile) {
  if (servicesFile.empty()) return {};
  std::ifstream in(servicesFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  return j.is_discarded() ? std::string() : j.dump();
}

void WriteFinalDumpIfAsked(const nlohmann::json& dump) {
  if (const char* path = std::getenv("CTOPS_FINAL_DUMP")) std::ofstream(path, std::ios::binary) << dump.dump(2) << "\n";
}

bool WriteReplay(const std::filesystem::path& file, const ReplayRecord& record, std::string* error) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = fmt::format("{}: cannot be written", file.string());
    return false;
  }
  out << kMagic << "\n";
  out << "build\t" << record.build << "\n";
  out << "seed\t" << record.seed << "\n";
  out << "fps\t" << F(record.fps) << "\n";
  out << "made\t" << record.made << "\n";
  out << "services\t" << record.services << "\n";
  for (auto& p : record.prefs) out << "pref\t" << p.key << "\t" << p.kind << "\t" << p.value << "\n";
  // Events are stored as steps from the previous one: samples 10, 10, 25 become 10, 0, 15. The
  // reader refuses negative steps, so the events must be in time order.
  int64_t last = 0;
  for (auto& e : record.events) {
    out << "e\t" << (e.sample - last) << "\t" << e.verb;
    for (auto& a : e.args) out << "\t" << a;
    out << "\n";
    last = e.sample;
  }
  out << "end\t" << record.endSample << "\t" << record.finalDumpHash << "\n";
  // Buffered text may fail only when it reaches the disk, so it is pushed out before the stream's
  // state is tested.
  out.flush();
  if (!out) {
    *error = fmt::format("{}: writing failed (disk full?)", file.string());
    return false;
  }
  return true;
}

// Builds the record in a local and moves it out at the end, so *out is untouched on failure.
// Arguments are left mostly unchecked here; ApplyReplayEvent() judges them when their turn comes.
bool ReadReplay(const std::filesystem::path& file, ReplayRecord* out, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be opened", file.string());
    return false;
  }
  ReplayRecord record;
  std::string line;
  int number = 0;
  bool ended = false;
  int64_t sample = 0;
  auto fail = [&](const std::string& why) {
    *error = fmt::format("{}:{}: {}", file.string(), number, why);
    return false;
  };
  // A record is at most as long as the longest run a script may ask for: a later frame would
  // keep the replay going for days.
  auto longest = [&] { return static_cast<int64_t>(kMaxScriptSeconds * record.fps); };
  auto tooLong = [&](const char* what, int64_t frame) {
    return fail(fmt::format("{} at frame {} lies past the longest run a record holds ({} s at {} fps, {} frames)", what,
                            frame, static_cast<int64_t>(kMaxScriptSeconds), F(record.fps), longest()));
  };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      // The file is read in binary, so a carriage return left by an editor's line endings makes
      // this comparison fail.
      if (line != kMagic) return fail(fmt::format("not a CT Ops replay (expected '{}' on the first line)", kMagic));
      continue;
    }
    if (ended) return fail("text after the 'end' line");
    std::vector<std::string> f = SplitTabs(line);
    const std::string& k = f[0];
    if (k == "build" && f.size() == 2) {
      record.build = f[1];
    } else if (k == "seed" && f.size() == 2) {
      int64_t s;
      if (!ToInt(f[1], &s) || s < 0) return fail("'seed' takes a whole number");
      record.seed = static_cast<uint64_t>(s);
    } else if (k == "fps" && f.size() == 2) {
      if (!ToFloat(f[1], &record.fps) || record.fps <= 0 || record.fps > 1000) return fail("'fps' takes a number in (0, 1000]");
    } else if (k == "made" && f.size() == 2) {
      record.made = f[1];
    } else if (k == "services" && f.size() == 2) {
      record.services = f[1];
    } else if (k == "pref" && f.size() == 4) {
      record.prefs.push_back({f[1], f[2], f[3]});
    } else if (k == "e" && f.size() >= 3) {
      int64_t d;
      if (!ToInt(f[1], &d) || d < 0) return fail("an event's frame step must be a whole number, 0 or more");
      // Tested by subtraction because the sum itself could overflow, which is undefined for signed
      // numbers.
      if (d > std::numeric_limits<int64_t>::max() - sample) return fail("the events' frame steps add up past any run");
      sample += d;
      if (sample > longest()) return tooLong("an event", sample);
      // Six fields are the tag, the step, the verb and three coordinates. With another count the
      // line is kept, and playback then rejects it as an unknown event.
      if ((f[2] == "teleport" || f[2] == "face") && f.size() == 6)
        for (size_t k = 3; k < 6; ++k) {
          float c = 0;
          if (!ToFloat(f[k], &c) || std::fabs(c) > kMaxTestAidCoordinate)
            return fail(fmt::format("'{}' takes coordinates from -{:.0f} to {:.0f}, as far as a level reaches: '{}'",
                                    f[2], kMaxTestAidCoordinate, kMaxTestAidCoordinate, f[k].substr(0, 40)));
        }
      record.events.push_back({sample, f[2], {f.begin() + 3, f.end()}});
    } else if (k == "end" && f.size() == 3) {
      // Equal is allowed: inputs made after the last frame carry the same count as the end.
      if (!ToInt(f[1], &record.endSample) || record.endSample < sample) return fail("'end' must come at or after the last event");
      if (record.endSample > longest()) return tooLong("'end'", record.endSample);
      record.finalDumpHash = f[2];
      ended = true;
    } else {
      return fail(fmt::format("unreadable line '{}'", line.substr(0, 80)));
    }
  }
  if (number == 0) return fail("empty file");
  if (!ended) return fail("the record has no 'end' line (the run was cut short?)");
  *out = std::move(record);
  return true;
}

// Applies one event without stepping a frame. Verb and argument count are matched together, so a
// known verb with the wrong count ends in the last branch. For held states "1" means down and
// anything else means up.
bool ApplyReplayEvent(Session& session, const ReplayEvent& e, std::string* error) {
  World& w = session.GetWorld();
  Input& input = Input::Of(w);
  const auto& a = e.args;
  float f = 0, g = 0;
  auto bad = [&] {
    *error = fmt::format("event '{}' has unreadable arguments", e.verb);
    return false;
  };
  if (e.verb == "key" && a.size() == 2) {
    input.SetKeyHeld(KeyFromName(a[0]), a[1] == "1");
  } else if (e.verb == "pulse" && a.size() == 1) {
    input.PressKeyForOneFrame(KeyFromName(a[0]));
  } else if (e.verb == "button" && a.size() == 2) {
    input.SetButtonHeld(a[0], a[1] == "1");
  } else if (e.verb == "hold" && a.size() == 2) {
    if (!ToFloat(a[1], &f)) return bad();
    input.HoldButtonFor(a[0], f);
  } else if (e.verb == "axis" && a.size() == 2) {
    if (!ToFloat(a[1], &f)) return bad();
    input.SetAxis(a[0], f);
  } else if (e.verb == "pointer" && a.size() == 3) {
    if (!ToFloat(a[0], &f) || !ToFloat(a[1], &g)) return bad();
    input.SetPointer({f, g}, a[2] == "1");
  } else if (e.verb == "release" && a.empty()) {
    input.ReleaseAll();
  } else if (e.verb == "press" && (a.size() == 1 || a.size() == 2)) {
    // A button that cannot be found means the game's state has left the recorded course, so
    // playback stops here rather than feed later inputs to a different screen.
    PressResult r = PressByHandler(w, a[0], a.size() > 1 ? a[1] : std::string());
    if (!r) {
      *error = fmt::format("the run went astray: 'press {}' found no button ({})", a[0], r.error);
      return false;
    }
  } else if (e.verb == "slide" && a.size() == 2) {
    if (!ToFloat(a[1], &f)) return bad();
    PressResult r = SlideByHandler(w, a[0], f);
    if (!r) {
      *error = fmt::format("the run went astray: 'slide {}' found no slider ({})", a[0], r.error);
      return false;
    }
  } else if ((e.verb == "teleport" || e.verb == "face") && a.size() == 3) {
    float z = 0;
    if (!ToFloat(a[0], &f) || !ToFloat(a[1], &g) || !ToFloat(a[2], &z)) return bad();
    std::string why;
    if (!ApplyTestAid(w, e.verb, Vec3(f, g, z), &why)) {
      *error = fmt::format("the run went astray: '{}': {}", e.verb, why);
      return false;
    }
  } else if (e.verb == "open-levels" && a.size() == 2) {
    int64_t level = 0;
    if (!ToInt(a[1], &level) || level < 1 || level > kLevelsPerMap) return bad();
    std::string why;
    if (!OpenLevels(w, a[0], static_cast<int>(level), &why)) {
      *error = fmt::format("the run went astray: 'open-levels': {}", why);
      return false;
    }
  } else if (e.verb == "ad" && (a.size() == 1 || (a.size() == 2 && a[1] == "always"))) {
    services::ViewerAction act;
    if (!services::ParseViewerAction(a[0], &act)) return bad();
    AnswerAds(w, act, a.size() == 2);
  } else {
    *error = fmt::format("unknown event '{}' with {} arguments", e.verb, a.size());
    return false;
  }
  return true;
}

// Must run before the session is created, since its result is the options to create it with. The
// build and store checks come first and leave *options alone; a failure to write the services file
// comes after some options are already set.
bool PrepareReplay(const ReplayRecord& record, const std::filesystem::path& dataDir, SessionOptions* options,
                   std::string* error) {
  if (record.build != BuildId()) {
    *error = fmt::format("this replay was recorded by build {}, this is build {}: its inputs would not lead to "
                         "the same game, so it is not played",
                         record.build, BuildId());
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dataDir, ec);
  if (std::filesystem::exists(dataDir / "prefs.db")) {
    *error = fmt::format("{}: already holds a store; a replay starts from the recorded one in a fresh folder",
                         dataDir.string());
    return false;
  }
  options->dataDir = dataDir;
  options->seed = record.seed;
  options->fps = record.fps;
  options->realClock = false;
  // Clears whatever the caller had set, so a record without services is not played with someone
  // else's.
  options->servicesFile.clear();
  if (!record.services.empty()) {
    std::filesystem::path file = dataDir / "replay-services.json";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << record.services << "\n";
    if (!out) {
      *error = fmt::format("{}: cannot be written", file.string());
      return false;
    }
    options->servicesFile = file;
  }
  return true;
}

// Writes over single keys and removes none, hence the need for a store that starts empty. Call it
// before RunReplay(), so that the first frame already sees the recorded values.
void RestorePrefs(Session& session, const ReplayRecord& record) {
  PrefStore* prefs = session.GetWorld().Service<PrefStore>();
  if (!prefs) return;
  for (auto& p : record.prefs) {
    if (p.kind == "int") {
      int64_t v = 0;
      // The result is not tested: text that is no number leaves v at 0, and that is what gets
      // stored.
      ToInt(p.value, &v);
      prefs->SetInt(p.key, static_cast<int>(v));
    } else if (p.kind == "float") {
      float v = 0;
      auto res = std::from_chars(p.value.data(), p.value.data() + p.value.size(), v);
      (void)res;
      prefs->SetFloat(p.key, v);
    } else {
      prefs->SetString(p.key, p.value);
    }
  }
}

// Success means the inputs were played through or the game asked to quit earlier; the final hash
// is not compared here.
bool RunReplay(Session& session, const ReplayRecord& record, std::string* error) {
  Input& input = Input::Of(session.GetWorld());
  size_t next = 0;
  while (true) {
    const int64_t now = input.SampleCount();
    // All events of one sample are applied in recorded order before the frame. The match is exact,
    // so the session must not be past the first event's sample at the start: an event whose sample
    // has gone by would hold up itself and those behind it.
    while (next < record.events.size() && record.events[next].sample == now) {
      std::string why;
      if (!ApplyReplayEvent(session, record.events[next], &why)) {
        *error = fmt::format("replay event {} (after {} frames): {}", next + 1, now, why);
        return false;
      }
      ++next;
    }
    // Tested after the events, so those stamped with the end sample still take effect: with an end
    // of 120, an event at 120 is applied and no further frame is run.
    if (now >= record.endSample) break;
    if (StopSignal()) {
      *error = fmt::format("stopped by a signal after {} of {} frames", now, record.endSample);
      return false;
    }
    if (session.QuitRequested()) break;
    session.Frames(1);
    // The loop ends by this count, so if a frame does not move it, waiting for the end sample
    // would never finish.
    if (input.SampleCount() == now) {
      *error = "the game stopped sampling input; the replay cannot go on";
      return false;
    }
  }
  return true;
}

}  // namespace ct::app
