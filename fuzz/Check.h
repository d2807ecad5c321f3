// What every fuzz target asks of a refusal: it says why, in a message of bounded length
// whatever the input (a reader that quotes the input whole fails this).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ct::fuzz {

inline void CheckRefusal(const std::string& message, size_t limit = 1024) {
  if (message.empty()) {
    std::fprintf(stderr, "refused without a message\n");
    std::abort();
  }
  if (message.size() > limit) {
    std::fprintf(stderr, "a %zu-byte message (at most %zu): %.300s...\n", message.size(), limit, message.c_str());
    std::abort();
  }
}

}  // namespace ct::fuzz
