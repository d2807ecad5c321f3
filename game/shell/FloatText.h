// Value texts of the save record: floats, ints and bools as the stored text writes and reads them.
//
// All of this is locale-independent ("." as decimal point, no separators) and allocation-free
// except for the returned std::string, which fits the small-string buffer for every float.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ct::game {

// General format with 7 significant digits, or 9 when 7 do not read back as the same 32-bit
// value; trailing zeros and a trailing point dropped; exponent form ("1E+07", "1E-05") when the
// decimal exponent is below -4 or at least the digit count. Specials: "INF", "-INF", "NaN", "-0".
std::string FormatFloat(float v);

// Accepts what FormatFloat writes plus ordinary decimal/exponent text ("+1.5", ".5", "2e3"), with
// an optional sign and whitespace around it; "INF", "Infinity" and "NaN" in any case. Rejects
// trailing junk, hex forms and values beyond the float range. On failure *out is unchanged.
bool ParseFloat(std::string_view text, float* out);

// Decimal, "-" for negatives.
std::string FormatInt(int32_t v);

// Optional sign, decimal digits, whitespace around ignored; false if not that or out of 32-bit range.
bool ParseInt(std::string_view text, int32_t* out);

// "true" / "false"; reading also takes "1" / "0", whitespace around ignored, case-sensitive.
inline std::string_view FormatBool(bool v) { return v ? "true" : "false"; }
bool ParseBool(std::string_view text, bool* out);

// Strips XML whitespace (space, tab, CR, LF) from both ends.
std::string_view TrimXmlSpace(std::string_view text);

}  // namespace ct::game
