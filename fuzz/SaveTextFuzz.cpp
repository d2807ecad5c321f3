// The save record's text reader: whatever reads must write back to a text that reads back
// as the same record, and write the same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/Check.h"
#include "game/shell/Helper.h"

using ct::game::Helper;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto state = Helper::Deserialize(text, &error);
  if (!state) {
    ct::fuzz::CheckRefusal(error);
    return 0;
  }
  std::string written = Helper::Serialize(*state);
  auto again = Helper::Deserialize(written, &error);
  if (!again) {
    std::fprintf(stderr, "written record does not read back: %s\n%s\n", error.c_str(), written.c_str());
    std::abort();
  }
  // Compared as text so NaN fields compare too (the writer keeps NaN and -0 apart).
  std::string rewritten = Helper::Serialize(*again);
  if (rewritten != written) {
    std::fprintf(stderr, "record changed on a round trip:\n%s\n---\n%s\n", written.c_str(), rewritten.c_str());
    std::abort();
  }
  return 0;
}
