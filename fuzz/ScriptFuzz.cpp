// The script reader: the check `ctops --headless --script` and the window run before any line,
// in each front end's mode.
#include <cstdint>
#include <string>

#include "app/Session.h"
#include "fuzz/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (auto mode : {ct::app::ScriptMode::Headless, ct::app::ScriptMode::Window}) {
    ct::app::ScriptError error;
    auto lines = ct::app::ParseScript(text, "fuzz.txt", &error, mode);
    // Up to 20 bad lines are listed, each with a short excerpt.
    if (!lines) ct::fuzz::CheckRefusal(error.message, 8192);
  }
  return 0;
}
