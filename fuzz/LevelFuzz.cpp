// The level loader's text reader (what LoadLevel runs on a level file).
#include <cstdint>
#include <string>

#include "content/Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  auto level = ct::content::ParseLevel(text, "fuzz.json", &error);
  if (!level && error.empty()) __builtin_trap();  // a refusal must say why
  return 0;
}
