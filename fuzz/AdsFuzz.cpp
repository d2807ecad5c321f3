// The ad settings reader (content/data/ads.json).
#include <cstdint>
#include <string>

#include "content/AdSettings.h"
#include "fuzz/Check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ct::content::AdSettings settings;
  std::string error;
  // Only a refusal is examined: its message must be non-empty and at most 1024 bytes, the default
  // limit. Accepted settings are dropped unread.
  if (!ct::content::AdSettings::Parse(text, "ads.json", &settings, &error)) ct::fuzz::CheckRefusal(error);
  return 0;
}
