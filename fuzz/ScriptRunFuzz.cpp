// The script runner: a script that passes the headless check runs in a headless session on a
// fresh data folder, as `ctops --headless --script FILE` would run it. Slow (a session boots
// for every input), so only scripts of at most kBudgetSeconds of game time run, and none
// that writes a dump to a file (the fuzzer would pick the file).
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/Session.h"
#include "fuzz/Check.h"
#include "fuzz/TempFile.h"

namespace {

constexpr double kBudgetSeconds = 20;

double Number(const std::string& s) {
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The game time the lines take, in seconds at 60 frames a second; a dump to a file counts as
// over budget.
double Cost(const std::vector<ct::app::ScriptLine>& lines) {
  double seconds = 0;
  for (const auto& l : lines) {
    if (l.verb == "run") seconds += Number(l.args[0]);
    else if (l.verb == "hold") seconds += Number(l.args[1]);
    else if (l.verb == "frames") seconds += Number(l.args[0]) / 60;
    else if (l.verb == "key") seconds += 1.0 / 60;
    else if (l.verb == "dump" && !l.args.empty()) return 1e300;
  }
  return seconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ct::app::ScriptError error;
  auto lines = ct::app::ParseScript(text, "fuzz.txt", &error, ct::app::ScriptMode::Headless);
  if (!lines || Cost(*lines) > kBudgetSeconds) return 0;

  static int count = 0;
  const std::filesystem::path dataDir = ct::fuzz::FuzzDir() / ("data-" + std::to_string(++count));
  {
    ct::app::SessionOptions options;
    options.dataDir = dataDir;
    std::string why;
    auto session = ct::app::Session::Create(options, &why);
    if (!session) __builtin_trap();  // a fresh folder always opens
    if (!session->Boot()) __builtin_trap();
    std::ostringstream dumps;
    // A failing press lists the controls that could be pressed.
    if (!ct::app::RunScript(*session, *lines, "fuzz.txt", dumps, &error)) ct::fuzz::CheckRefusal(error.message, 8192);
  }
  std::error_code ec;
  std::filesystem::remove_all(dataDir, ec);
  return 0;
}
