// The save record's stored text (the value of preference key "save").
//
// Serialize writes exactly this shape: the XML declaration (version 1.0, encoding "utf-16"),
// the root start tag SaveState declaring xsd then xsi, one line per field in field order indented
// by two spaces, the root end tag; lines joined by "\n", no "\n" after the last line.
//
// Deserialize reads the text as UTF-8 whatever the declaration says (a UTF-8 byte-order mark is
// skipped) and accepts: the root element SaveState with or without namespace declarations, its
// fields in any order, unknown elements skipped, comments ignored, whitespace around a value
// ignored, "1" / "0" for bools; a missing field keeps its default. Anything else (not XML, another
// root, a value that is not of its field's type or is out of range) gives nullopt and, if error is
// given, a text saying what is wrong and where (offset, line and column in the text).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/shell/SaveState.h"

namespace ct::game {

class Helper {
 public:
  static std::string Serialize(const SaveState& state);
  static std::optional<SaveState> Deserialize(std::string_view text, std::string* error = nullptr);
};

}  // namespace ct::game
