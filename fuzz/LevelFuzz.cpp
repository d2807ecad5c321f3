// The level loader's text reader (what LoadLevel runs on a level file): a refusal says why in
// a short message, and a level it accepts holds what the builder relies on (fuzz/LevelCheck.h).
#include <cstdint>
#include <string>

#include "content/Level.h"
#include "fuzz/Check.h"
#include "fuzz/LevelCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto level = ct::content::ParseLevel(text, "fuzz.json", &error);
  if (!level) ct::fuzz::CheckRefusal(error);
  else ct::fuzz::CheckLevel(*level);
  return 0;
}
