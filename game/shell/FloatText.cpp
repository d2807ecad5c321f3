/*
 * Turns floats, ints and bools into text and back with std::to_chars and std::from_chars, which
 * ignore the locale. The parsers share one path: trim the whitespace, check the start of the text,
 * convert into a local, and write the result out after the whole text was consumed. A failed parse
 * therefore leaves the caller's variable as it was. No state is kept between calls.
 */
#include "game/shell/FloatText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

namespace ct::game {
namespace {

// Folds only the letters of a, so b has to be given in lower case, as the literals in ParseFloat
// are.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Locale-free general format with the given significant digits, exponent marker upper-cased.
char* WriteGeneral(char* first, char* last, float v, int digits) {
  // With a precision, to_chars follows printf's %g: 1.5 at 7 digits gives "1.5", not "1.500000".
  char* end = std::to_chars(first, last, v, std::chars_format::general, digits).ptr;
  for (char* p = first; p != end; ++p) {
    if (*p == 'e') *p = 'E';
  }
  return end;
}

}  // namespace

// The result is a view into the caller's text, so it must not outlive it. Blank text gives an
// empty view.
std::string_view TrimXmlSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

std::string FormatFloat(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  char buf[32];
  char* end = WriteGeneral(buf, buf + sizeof buf, v, 7);
  // Reading the text back decides whether 7 digits are enough. 16777216 becomes "1.677722E+07",
  // which reads as 16777220, so it is written again with 9 digits as "16777216". Comparing bits
  // instead of values also tells -0 from 0.
  float back = 0;
  auto res = std::from_chars(buf, end, back);
  if (res.ec != std::errc() || res.ptr != end || std::bit_cast<uint32_t>(back) != std::bit_cast<uint32_t>(v)) {
    end = WriteGeneral(buf, buf + sizeof buf, v, 9);
  }
  return std::string(buf, end);
}

bool ParseFloat(std::string_view text, float* out) {
  std::string_view s = TrimXmlSpace(text);
  bool negative = false;
  // The sign is taken off here because from_chars refuses a leading '+', and so that "-INF" meets
  // the same word check as "INF".
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  float v = 0;
  if (EqualsNoCase(s, "inf") || EqualsNoCase(s, "infinity")) {
    v = HUGE_VALF;
  } else if (EqualsNoCase(s, "nan")) {
    v = NAN;
  } else {
    // Only plain decimal/exponent text from here: a second sign or a word is junk.
    if (!IsDigit(s.front()) && s.front() != '.') return false;
    // Two checks are needed: "1e39" fails with a range error, while "1.5x" converts but stops
    // before the end.
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  }
  *out = negative ? -v : v;
  return true;
}

std::string FormatInt(int32_t v) {
  char buf[16];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

bool ParseInt(std::string_view text, int32_t* out) {
  std::string_view s = TrimXmlSpace(text);
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  // from_chars takes a leading '-' itself (not after a '+'); anything else before the digits is junk.
  size_t firstDigit = !plus && !s.empty() && s.front() == '-' ? 1 : 0;
  // For "+-5" the plus is gone and firstDigit is 0, so the '-' is refused here. For "-5" it is 1
  // and the '5' passes.
  if (s.size() <= firstDigit || !IsDigit(s[firstDigit])) return false;
  int32_t v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  *out = v;
  return true;
}

bool ParseBool(std::string_view text, bool* out) {
  std::string_view s = TrimXmlSpace(text);
  if (s == "true" || s == "1") {
    *out = true;
  } else if (s == "false" || s == "0") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace ct::game
