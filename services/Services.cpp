#include "services/Services.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/core/JsonText.h"

namespace ct::services {

// ---------------------------------------------------------------------------------------
// Settings

namespace {

using nlohmann::json;

// Reads one settings object, naming the file and the key path in every error.
class Reader {
 public:
  // Holds only a view of the file name and a pointer to the error text, so both must outlive the
  // reader.
  Reader(std::string_view file, std::string* error) : file_(file), error_(error) {}

  // Returns false in every case, so a check can report and leave in one statement.
  bool Fail(const std::string& path, const std::string& why) {
    // The path holds the file's own keys, which may be as long as the file.
    *error_ = fmt::format("{}: \"{}\" {}", file_, Excerpt(path, 120), why);
    return false;
  }
  // Object at `path` with only the given keys (and "_..." notes).
  bool Object(const json& j, const std::string& path, std::initializer_list<const char*> keys) {
    if (!j.is_object()) return Fail(path, "must be an object");
    for (auto& [k, v] : j.items()) {
      // Keys starting with an underscore are notes and pass unchecked; an empty key is not a note
      // and is refused as unknown.
      if (!k.empty() && k[0] == '_') continue;
      bool known = false;
      for (const char* key : keys) known = known || k == key;
      if (!known) return Fail(Join(path, k), "is not a known setting");
    }
    return true;
  }
  // A missing key counts as success and leaves the default in place. The presence test must come
  // first, because indexing a const json object with an absent key is undefined.
  bool Bool(const json& j, const std::string& path, const char* key, bool* out) {
    if (!j.contains(key)) return true;
    if (!j[key].is_boolean()) return Fail(Join(path, key), "must be true or false");
    *out = j[key].get<bool>();
    return true;
  }
  bool Int(const json& j, const std::string& path, const char* key, int lo, int hi, int* out) {
    if (!j.contains(key)) return true;
    const json& v = j[key];
    // The type is tested before the value is read, and the range is compared in 64 bits before
    // narrowing. 4294967297 is therefore refused rather than wrapping round to 1. Both limits are
    // allowed; 5.0 is refused because it is not an integer in JSON.
    if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
      return Fail(Join(path, key), fmt::format("must be a whole number from {} to {}", lo, hi));
    *out = static_cast<int>(v.get<int64_t>());
    return true;
  }
  // Reads an ad kind's shared settings, plus a "valid" flag where the caller allows one. The
  // caller must pass both the extra key name and the pointer: the name alone would be accepted but
  // not read, and the pointer alone would have its key refused as unknown.
  bool Kind(const json& j, const std::string& path, const char* key, AdKindSettings* out,
            std::initializer_list<const char*> extra = {}, bool* valid = nullptr) {
    if (!j.contains(key)) return true;
    std::string p = Join(path, key);
    std::vector<const char*> keys{"fill", "latencyMs"};
    keys.insert(keys.end(), extra.begin(), extra.end());
    const json& k = j[key];
    if (!k.is_object()) return Fail(p, "must be an object");
    for (auto& [name, v] : k.items()) {
      (void)v;
      bool known = name[0] == '_';
      for (const char* kk : keys) known = known || name == kk;
      if (!known) return Fail(Join(p, name), "is not a known setting");
    }
    if (!Bool(k, p, "fill", &out->fill) || !Int(k, p, "latencyMs", 0, 600000, &out->latencyMs)) return false;
    if (valid && !Bool(k, p, "valid", valid)) return false;
    return true;
  }
  // At the top level the path is empty, so "threads" stays "threads", while "firebase" and "fetch"
  // give "firebase.fetch".
  static std::string Join(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
  }

 private:
  std::string_view file_;
  std::string* error_;
};

// "2030-01-01T00:00:00Z" into Unix milliseconds.
bool ParseUtc(const std::string& text, int64_t* out) {
  std::tm tm{};
  // Stays 0 unless the match gets past the final Z, since %n is reached only then and does not add
  // to the count of six. Comparing it with the length refuses both a missing Z and trailing text;
  // the full form consumes 20 characters.
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      consumed != static_cast<int>(text.size()))
    return false;
  // Seconds may be 60, which leaves room for a leap second.
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return false;
  // The tm structure counts years from 1900 and months from 0, so 2030-01 becomes 130 and 0.
  // timegm then reads the fields as UTC whatever the local time zone: 1970-01-02T00:00:00Z gives
  // 86400 seconds, stored as 86400000.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  *out = static_cast<int64_t>(timegm(&tm)) * 1000;
  return true;
}

}  // namespace

bool ServiceSettings::Parse(std::string_view text, std::string_view fileName, ServiceSettings* out, std::string* error) {
  json j;
  if (auto fault = ParseJsonText(text, &j)) {
    *error = fmt::format("{}: not valid JSON at byte {}: {}", fileName, fault->byte, fault->reason);
    return false;
  }
  if (!j.is_object()) {
    *error = fmt::format("{}: the settings must be a JSON object", fileName);
    return false;
  }
  Reader r(fileName, error);
  // Everything is gathered in a local value and moved out only at the end, so a failure halfway
  // leaves the caller's settings untouched. Sections that are absent keep their defaults.
  ServiceSettings s;
  s.raw = j;
  if (!r.Object(j, "", {"threads", "viewer", "analytics", "admob", "audienceNetwork", "videoNetwork", "firebase"}))
    return false;
  if (j.contains("threads")) {
    const json& t = j["threads"];
    if (!t.is_string() || (t != "frame" && t != "library")) return r.Fail("threads", "must be \"frame\" or \"library\"");
    s.libraryThreads = t == "library";
  }
  if (j.contains("viewer")) {
    const json& v = j["viewer"];
    if (!v.is_string() || !ParseViewerAction(v.get<std::string>(), &s.viewer))
      return r.Fail("viewer", "must be \"finish\", \"skip\", \"fail\", \"close\" or \"wait\"");
  }
  if (j.contains("analytics")) {
    const json& a = j["analytics"];
    if (!r.Object(a, "analytics", {"available"}) || !r.Bool(a, "analytics", "available", &s.analyticsAvailable))
      return false;
  }
  if (j.contains("admob")) {
    const json& a = j["admob"];
    if (!r.Object(a, "admob", {"banner", "interstitial", "rewarded", "rewardBasedVideo"}) ||
        !r.Kind(a, "admob", "banner", &s.admobBanner) || !r.Kind(a, "admob", "interstitial", &s.admobInterstitial) ||
        !r.Kind(a, "admob", "rewarded", &s.admobRewarded) ||
        !r.Kind(a, "admob", "rewardBasedVideo", &s.admobRewardBasedVideo))
      return false;
  }
  if (j.contains("audienceNetwork")) {
    const json& a = j["audienceNetwork"];
    if (!r.Object(a, "audienceNetwork", {"view", "interstitial", "pixelsPerUnit"}) ||
        !r.Kind(a, "audienceNetwork", "view", &s.fbView) ||
        !r.Kind(a, "audienceNetwork", "interstitial", &s.fbInterstitial, {"valid"}, &s.fbInterstitialValid))
      return false;
    if (a.contains("pixelsPerUnit")) {
      const json& p = a["pixelsPerUnit"];
      // Zero is refused and exactly 100 is accepted.
      if (!p.is_number() || !(p.get<double>() > 0) || p.get<double>() > 100)
        return r.Fail("audienceNetwork.pixelsPerUnit", "must be a number above 0 and at most 100");
      s.fbPixelsPerUnit = p.get<float>();
    }
  }
  if (j.contains("videoNetwork")) {
    const json& v = j["videoNetwork"];
    if (!r.Object(v, "videoNetwork", {"default", "rewarded"}) ||
        !r.Kind(v, "videoNetwork", "default", &s.videoDefault) || !r.Kind(v, "videoNetwork", "rewarded", &s.videoRewarded))
      return false;
  }
  if (j.contains("firebase")) {
    const json& f = j["firebase"];
    if (!r.Object(f, "firebase", {"dependencyStatus", "latencyMs", "fetch", "remoteValues"}) ||
        !r.Int(f, "firebase", "dependencyStatus", 0, 7, &s.dependencyStatus) ||
        !r.Int(f, "firebase", "latencyMs", 0, 600000, &s.dependencyLatencyMs))
      return false;
    if (f.contains("fetch")) {
      const json& fe = f["fetch"];
      if (!r.Object(fe, "firebase.fetch", {"outcome", "throttledUntil", "latencyMs"}) ||
          !r.Int(fe, "firebase.fetch", "latencyMs", 0, 600000, &s.fetchLatencyMs))
        return false;
      if (fe.contains("outcome")) {
        static const std::pair<const char*, FetchOutcome> kOutcomes[] = {
            {"success", FetchOutcome::Success}, {"error", FetchOutcome::Error}, {"invalid", FetchOutcome::Invalid},
            {"throttled", FetchOutcome::Throttled}, {"pending", FetchOutcome::Pending}};
        bool found = false;
        // A value that is not a string matches no entry, so it ends in the same error as an
        // unknown word.
        for (auto& [name, o] : kOutcomes)
          if (fe["outcome"].is_string() && fe["outcome"] == name) {
            s.fetchOutcome = o;
            found = true;
          }
        if (!found)
          return r.Fail("firebase.fetch.outcome", "must be \"success\", \"error\", \"invalid\", \"throttled\" or \"pending\"");
      }
      if (fe.contains("throttledUntil")) {
        const json& t = fe["throttledUntil"];
        if (!t.is_string() || !ParseUtc(t.get<std::string>(), &s.throttledUntilMs))
          return r.Fail("firebase.fetch.throttledUntil", "must be a UTC time like \"2030-01-01T00:00:00Z\"");
      }
    }
    if (f.contains("remoteValues")) {
      const json& rv = f["remoteValues"];
      if (!rv.is_object()) return r.Fail("firebase.remoteValues", "must be an object of texts");
      for (auto& [k, v] : rv.items()) {
        // Numbers and booleans are refused too: a remote value of 3 has to be written as "3".
        if (!v.is_string()) return r.Fail("firebase.remoteValues." + k, "must be a text");
        s.remoteValues[k] = v.get<std::string>();
      }
    }
  }
  *out = std::move(s);
  return true;
}

bool ServiceSettings::Load(const std::filesystem::path& file, ServiceSettings* out, std::string* error) {
  // Binary mode keeps the bytes as they are on disk, so the byte position in a JSON error fits the
  // file. An empty file still opens and reaches the parser as empty text.
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = fmt::format("{}: cannot be read", file.string());
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), file.string(), out, error);
}

// Matches exactly, including case, and leaves the output alone when it returns false. The words
// must stay in step with ViewerActionName, its inverse.
bool ParseViewerAction(std::string_view text, ViewerAction* out) {
  if (text == "finish") *out = ViewerAction::Finish;
  else if (text == "skip") *out = ViewerAction::Skip;
  else if (text == "fail") *out = ViewerAction::Fail;
  else if (text == "close") *out = ViewerAction::Close;
  else if (text == "wait") *out = ViewerAction::Wait;
  else return false;
  return true;
}

const char* ViewerActionName(ViewerAction action) {
  switch (action) {
    case ViewerAction::Finish: return "finish";
    case ViewerAction::Skip: return "skip";
    case ViewerAction::Fail: return "fail";
    case ViewerAction::Close: return "close";
    case ViewerAction::Wait: return "wait";
  }
  // Reached only by a value outside the listed actions.
  return "finish";
}

// ---------------------------------------------------------------------------------------
// Library threads

LibraryThreads::LibraryThreads(bool libraryThread)
    : libraryThread_(libraryThread), frameThread_(std::this_thread::get_id()) {
  // Started in the body, when all members are initialised, because the loop uses them at once. The
  // constructing thread is taken as the frame thread, so construct this there.
  if (libraryThread_) worker_ = std::thread([this] { WorkerLoop(); });
}

LibraryThreads::~LibraryThreads() { Stop(); }

void LibraryThreads::Stop() {
  // Only the first call joins; later ones, such as the destructor's after DropPending, return
  // here. A job already running is allowed to finish. Jobs on the worker must not call this, since
  // a thread cannot join itself.
  if (stop_.exchange(true)) return;
  if (worker_.joinable()) worker_.join();
}

void LibraryThreads::DropPending() {
  // The worker has to be gone before the waiting list is touched, because that list belongs to it
  // while it runs. Queued log lines are kept, so a later pump can still write them.
  Stop();
  posted_.TakeAll([](Job&) {});
  waiting_.clear();
  frameJobs_.TakeAll([](std::function<void()>&) {});
  outstanding_.store(0);
}

void LibraryThreads::Post(int delayMs, std::function<void()> job) {
  // After a stop nothing would run the job, so it is dropped and not counted.
  if (stop_.load(std::memory_order_acquire)) return;
  outstanding_.fetch_add(1, std::memory_order_acq_rel);
  posted_.Push(Job{NowUs() + int64_t{delayMs} * 1000, std::move(job)});
}

void LibraryThreads::SetTime(double unscaledSeconds) {
  int64_t us = static_cast<int64_t>(unscaledSeconds * 1e6);
  // The clock only moves forward: after 1.5 seconds (1500000) a call with 1.2 changes nothing, so
  // a job that was due stays due.
  if (us > nowUs_.load(std::memory_order_relaxed)) nowUs_.store(us, std::memory_order_release);
}

void LibraryThreads::OnFrameThread(std::function<void()> job) {
  // On the frame thread the job has finished when this returns; from another thread it runs later,
  // in Pump.
  if (IsFrameThread()) {
    job();
    return;
  }
  frameJobs_.Push(std::move(job));
}

void LibraryThreads::LogLine(LogLevel level, std::string text) {
  // The thread is tested first, so other threads never read the log pointer. Before the first pump
  // it is not set, and lines are queued even on the frame thread.
  if (IsFrameThread() && log_) {
    log_->Write(level, text);
    return;
  }
  lines_.Push(Line{level, std::move(text)});
}

void LibraryThreads::TakePosted() {
  posted_.TakeAll([this](Job& j) { waiting_.push_back(std::move(j)); });
}

bool LibraryThreads::RunDue() {
  // Earliest due first; among equals, the order of posting.
  int64_t now = NowUs();
  // The list size stands for "none found". With the clock at 5000 and due times 4000, 3000 and
  // 3000, the strict comparison settles on index 1, the earlier posted of the equal two.
  size_t best = waiting_.size();
  for (size_t i = 0; i < waiting_.size(); ++i)
    if (waiting_[i].dueUs <= now && (best == waiting_.size() || waiting_[i].dueUs < waiting_[best].dueUs)) best = i;
  if (best == waiting_.size()) return false;
  // The job is taken off the list before it runs, and the erase keeps the others in posting order,
  // which the tie rule relies on.
  Job job = std::move(waiting_[best]);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(best));
  // An exception escaping on the worker thread would end the whole program, so it becomes an error
  // line instead.
  try {
    job.run();
  } catch (const std::exception& e) {
    LogLine(LogLevel::Error, fmt::format("library event failed: {}", e.what()));
  } catch (...) {
    LogLine(LogLevel::Error, "library event failed");
  }
  // Counted down only after the run, so a follow-up posted by the job is already counted and the
  // total does not touch zero in the middle of a chain.
  outstanding_.fetch_sub(1, std::memory_order_acq_rel);
  return true;
}

void LibraryThreads::WorkerLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    TakePosted();
    bool ran = false;
    while (!stop_.load(std::memory_order_acquire) && RunDue()) {
      ran = true;
      // Fresh posts join before the next choice, so a follow-up that is already due runs within
      // this same pass, unlike in frame mode.
      TakePosted();
    }
    // Idle passes count as well, so AwaitLibraryPass ends even when there is nothing to run.
    passes_.fetch_add(1, std::memory_order_acq_rel);
    if (!ran) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  outstanding_.fetch_sub(static_cast<int>(waiting_.size()), std::memory_order_acq_rel);
  waiting_.clear();
}

void LibraryThreads::AwaitLibraryPass() const {
  // Without a worker the count would never rise and the wait would not end.
  if (!libraryThread_) return;
  // Two passes ending after this call: the second one began after it, with the clock as set.
  uint64_t target = passes_.load(std::memory_order_acquire) + 2;
  while (!stop_.load(std::memory_order_acquire) && passes_.load(std::memory_order_acquire) < target)
    std::this_thread::yield();
}

void LibraryThreads::Pump(Log& log) {
  // Kept for later direct writes by LogLine, so the log must outlive those calls.
  log_ = &log;
  if (!libraryThread_ && !stop_.load(std::memory_order_acquire)) {
    // Jobs posted by the jobs that run now wait for the next frame, so a chain of events
    // takes a frame per step, as a real library's would.
    TakePosted();
    // Limits the runs to what was waiting at the start. With two jobs due, the first may post a
    // follow-up without delay, yet that one stays in the posting queue until the next pump.
    size_t budget = waiting_.size();
    while (budget-- > 0 && RunDue()) {
    }
  }
  // Comes after the library jobs and before the log lines, so whatever those jobs queue for the
  // log is written in this same pump.
  frameJobs_.TakeAll([](std::function<void()>& job) { job(); });
  lines_.TakeAll([&log](Line& l) { log.Write(l.level, l.text); });
}

// ---------------------------------------------------------------------------------------
// Analytics

Analytics::Analytics(std::filesystem::path file, bool available) : file_(std::move(file)), available_(available) {}

static std::string UtcNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds are taken separately because time_t holds whole seconds here.
  int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

// Throws when the service is unavailable or the write fails, and records the name in memory only
// after the line has been flushed, so the remembered events are ones that were written.
void Analytics::LogEvent(std::string_view name) {
  if (!available_) throw std::runtime_error("analytics service is not available");
  nlohmann::json line = {{"time", UtcNow()}, {"event", name}};
  std::ofstream out(file_, std::ios::app | std::ios::binary);
  if (!out) throw std::runtime_error(fmt::format("cannot append to {}", file_.string()));
  out << line.dump() << '\n';
  out.flush();
  if (!out) throw std::runtime_error(fmt::format("cannot append to {}", file_.string()));
  // With a limit of 1000, for example, the event after the thousandth first removes 100, so the
  // costly shift of the rest happens once in 100 events.
  if (events_.size() >= kMaxRecorded)  // the oldest tenth goes at once, not one an event
    events_.erase(events_.begin(), events_.begin() + kMaxRecorded / 10);
  events_.emplace_back(name);
}

nlohmann::json Analytics::Settings() const {
  nlohmann::json j = nlohmann::json::object();
  j["available"] = available_;
  j["file"] = file_.string();
  // An empty json value is null, which keeps "not set" apart from a set false, and for the
  // durations below apart from 0.
  j["collectionEnabled"] = collectionEnabled_ ? nlohmann::json(*collectionEnabled_) : nlohmann::json();
  j["userProperties"] = userProperties_;
  j["userId"] = userId_ ? nlohmann::json(*userId_) : nlohmann::json();
  j["minimumSessionDurationMs"] = minimumSession_ ? nlohmann::json(minimumSession_->count()) : nlohmann::json();
  j["sessionTimeoutDurationMs"] = sessionTimeout_ ? nlohmann::json(sessionTimeout_->count()) : nlohmann::json();
  return j;
}

// ---------------------------------------------------------------------------------------
// Installation

void InstallServices(World& world, const ServiceSettings& settings, const std::filesystem::path& dataDir) {
  // Events are appended to this file, so those of earlier runs stay in it.
  world.SetService(std::make_unique<Analytics>(dataDir / "analytics.jsonl", settings.analyticsAvailable));
  world.SetService(std::make_unique<AdRecorder>());
  // Made last, so its constructor receives a world that already holds the other two services.
  world.SetService(std::make_unique<OutsideServices>(world, settings));
}

}  // namespace ct::services
