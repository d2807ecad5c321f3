// Reading JSON text from a file the player or a tool may have broken: every fault comes back
// as a place and a short reason, never as an exception or a crash.
//
// Layering: header only, over nlohmann::json; used by every reader of the game's JSON files
//   (services, ads, settings, levels).
// Ownership: none; the caller owns the text and the parsed value.
// Time and order: any thread; one pass over the text to check it, then the library's parse.
// Limits: nesting deeper than kMaxJsonDepth is refused before parsing (deep values are
//   copied and freed recursively, which would overflow the stack); a number too large for a
//   double is refused with its place. Quoted excerpts are at most kMaxExcerpt characters.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ct {

inline constexpr int kMaxJsonDepth = 64;
inline constexpr size_t kMaxExcerpt = 60;

// At most kMaxExcerpt characters of `text`, with "..." when cut, for messages.
inline std::string Excerpt(std::string_view text, size_t max = kMaxExcerpt) {
  if (text.size() <= max) return std::string(text);
  return std::string(text.substr(0, max)) + "...";
}

struct JsonFault {
  size_t byte = 0;     // where the fault is: 1 for the first byte of the text
  std::string reason;  // short, without the file name
};

// Checks and parses `text` into `out`. On a fault `out` is left as it was.
inline std::optional<JsonFault> ParseJsonText(std::string_view text, nlohmann::json* out) {
  // The checks the library does not do: nesting depth and numbers out of a double's range.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return JsonFault{i + 1, "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i;
      while (end < text.size() && std::string_view("+-0123456789.eE").find(text[end]) != std::string_view::npos) ++end;
      std::string number(text.substr(i, end - i));
      errno = 0;
      double v = std::strtod(number.c_str(), nullptr);
      if (errno == ERANGE && (v > 1 || v < -1))
        return JsonFault{i + 1, "the number " + Excerpt(number, 24) + " is too large"};
      i = end - 1;
    }
  }
  try {
    *out = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    std::string what = e.what();
    // The library's text quotes the last token read, which can be huge: keep it short.
    if (size_t at = what.find("last read: '"); at != std::string::npos) {
      size_t start = at + 12, stop = what.find('\'', start);
      if (stop != std::string::npos && stop - start > kMaxExcerpt)
        what = what.substr(0, start) + Excerpt(std::string_view(what).substr(start, stop - start)) + what.substr(stop);
    }
    return JsonFault{e.byte, Excerpt(what, 240)};
  } catch (const nlohmann::json::exception& e) {
    return JsonFault{1, Excerpt(e.what(), 240)};
  }
  return std::nullopt;
}

}  // namespace ct
