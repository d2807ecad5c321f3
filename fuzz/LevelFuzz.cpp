// The level loader's text reader (what LoadLevel runs on a level file).
#include <cstdint>
#include <string>

#include "content/Level.h"
#include "fuzz/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto level = ct::content::ParseLevel(text, "fuzz.json", &error);
  if (!level) ct::fuzz::CheckRefusal(error);
  return 0;
}
