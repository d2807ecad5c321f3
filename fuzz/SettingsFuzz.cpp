// The content settings reader (content/data/settings.json), on a file in a folder of its own.
#include <cstdint>
#include <string>

#include "content/Content.h"
#include "fuzz/Check.h"
#include "fuzz/TempFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::WriteInput("settings.json", data, size);
  ct::content::ContentSettings settings;
  std::string error;
  if (!ct::content::LoadSettings(ct::fuzz::FuzzDir(), &settings, &error)) ct::fuzz::CheckRefusal(error);
  return 0;
}
