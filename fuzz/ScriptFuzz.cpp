// The script reader: the check `ctops --headless --script` and the window run before any line,
// in each front end's mode. What it accepts holds: every line's action is a known one, the
// lines keep their order, each line's own text reads again as the same line, and the window
// accepts whatever the headless check does (it refuses nothing more).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/Session.h"
#include "fuzz/Check.h"

namespace {

[[noreturn]] void Broken(const char* what, const ct::app::ScriptLine& l) {
  std::fprintf(stderr, "accepted line %d ('%.200s'): %s\n", l.number, l.text.c_str(), what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool headlessTook = false;
  for (auto mode : {ct::app::ScriptMode::Headless, ct::app::ScriptMode::Window}) {
    ct::app::ScriptError error;
    auto lines = ct::app::ParseScript(text, "fuzz.txt", &error, mode);
    if (!lines) {
      // Up to 20 bad lines are listed, each with a short excerpt.
      ct::fuzz::CheckRefusal(error.message, 8192);
      if (headlessTook) {
        std::fprintf(stderr, "the window refuses a script the headless check takes: %.300s\n", error.message.c_str());
        std::abort();
      }
      continue;
    }
    headlessTook = mode == ct::app::ScriptMode::Headless;
    int last = 0;
    for (const ct::app::ScriptLine& l : *lines) {
      if (std::find(ct::app::kScriptVerbs.begin(), ct::app::kScriptVerbs.end(), l.verb) == ct::app::kScriptVerbs.end())
        Broken("an unknown action", l);
      if (l.number <= last) Broken("out of order", l);
      last = l.number;
      ct::app::ScriptError again;
      auto alone = ct::app::ParseScript(l.text, "line.txt", &again, mode);
      if (!alone || alone->size() != 1 || (*alone)[0].verb != l.verb || (*alone)[0].args != l.args)
        Broken("its text alone reads otherwise", l);
    }
  }
  return 0;
}
