// The services file reader (the outside-service stand-ins' settings).
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Check.h"
#include "services/Services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A view of the fuzzer's own buffer, with no copy made. The bytes have no terminating null, so
  // the length must travel with the pointer.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ct::services::ServiceSettings settings;
  std::string error;
  if (!ct::services::ServiceSettings::Parse(text, "services.json", &settings, &error)) ct::fuzz::CheckRefusal(error);
  return 0;
}
