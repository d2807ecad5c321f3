#include "game/shell/Helper.h"

#include <pugixml.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "game/shell/FloatText.h"

namespace ct::game {
namespace {

// One table drives both writing and reading, so the two cannot disagree on names or order.
struct Field {
  const char* name;
  int32_t SaveState::*intField = nullptr;
  float SaveState::*floatField = nullptr;
  bool SaveState::*boolField = nullptr;
};

constexpr Field kFields[] = {
    {"gold", &SaveState::gold},
    {"weaponOwned", &SaveState::weaponOwned},
    {"currentWeapon", &SaveState::currentWeapon},
    {"currentMode", &SaveState::currentMode},
    {"currentMission", &SaveState::currentMission},
    {"mouseSensitivity", nullptr, &SaveState::mouseSensitivity},
    {"music", nullptr, &SaveState::music},
    {"sound", nullptr, &SaveState::sound},
    {"quality", nullptr, &SaveState::quality},
    {"isRated", nullptr, nullptr, &SaveState::isRated},
    {"isTutorialWatched", nullptr, nullptr, &SaveState::isTutorialWatched},
};

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n"
    "<SaveState xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
constexpr std::string_view kFooter = "</SaveState>";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t kMaxQuoted = 40;  // longest value text repeated in an error

// "offset N (line L, column C)" for a byte offset into the caller's text.
std::string Where(std::string_view text, ptrdiff_t offset) {
  if (offset < 0) return "an unknown place";
  size_t off = std::min(static_cast<size_t>(offset), text.size());
  size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(off), '\n'));
  size_t lineStart = text.rfind('\n', off == 0 ? 0 : off - 1);
  size_t column = lineStart == std::string_view::npos || off == 0 ? off + 1 : off - lineStart;
  return fmt::format("offset {} (line {}, column {})", off, line, column);
}

std::string Quote(std::string_view value) {
  if (value.size() <= kMaxQuoted) return fmt::format("'{}'", value);
  return fmt::format("'{}...' ({} bytes)", value.substr(0, kMaxQuoted), value.size());
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = "save text: " + std::move(text);
  return false;
}

}  // namespace

std::string Helper::Serialize(const SaveState& state) {
  std::string out;
  out.reserve(512);
  out += kHeader;
  for (const Field& f : kFields) {
    out += "  <";
    out += f.name;
    out += '>';
    if (f.intField) {
      out += FormatInt(state.*f.intField);
    } else if (f.floatField) {
      out += FormatFloat(state.*f.floatField);
    } else {
      out += FormatBool(state.*f.boolField);
    }
    out += "</";
    out += f.name;
    out += ">\n";
  }
  out += kFooter;
  return out;
}

std::optional<SaveState> Helper::Deserialize(std::string_view text, std::string* error) {
  if (error) error->clear();
  // Offsets pugixml reports are into the buffer it was given; shift them back past the mark.
  size_t skipped = text.starts_with(kBom) ? kBom.size() : 0;
  std::string_view body = text.substr(skipped);
  auto where = [&](ptrdiff_t offset) { return Where(text, offset < 0 ? offset : offset + static_cast<ptrdiff_t>(skipped)); };

  // XML text holds no NUL; the parser would stop at one and read a cut value as complete.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
    Fail(error, fmt::format("NUL byte at {}", Where(text, static_cast<ptrdiff_t>(nul))));
    return std::nullopt;
  }

  // Stored texts are UTF-8 whatever the declaration claims. Fragment mode keeps stray
  // top-level text visible, so a document with junk around its root is refused below.
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
  if (!parsed) {
    Fail(error, fmt::format("not well-formed XML at {}: {}", where(parsed.offset), parsed.description()));
    return std::nullopt;
  }

  pugi::xml_node root;
  for (pugi::xml_node node : doc.children()) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      Fail(error, fmt::format("text {} outside the root element at {}", Quote(TrimXmlSpace(node.value())),
                              where(node.offset_debug())));
      return std::nullopt;
    }
    if (node.type() != pugi::node_element) continue;
    if (root) {
      Fail(error, fmt::format("second root element {} at {}", Quote(node.name()), where(node.offset_debug())));
      return std::nullopt;
    }
    root = node;
  }
  if (!root) {
    Fail(error, "no root element");
    return std::nullopt;
  }
  if (std::string_view(root.name()) != "SaveState") {
    Fail(error, fmt::format("root element is {}, expected 'SaveState'", Quote(root.name())));
    return std::nullopt;
  }

  SaveState state;
  std::string value;
  for (pugi::xml_node child : root.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      if (!TrimXmlSpace(child.value()).empty()) {
        Fail(error, fmt::format("text {} directly inside 'SaveState' at {}", Quote(TrimXmlSpace(child.value())),
                                where(child.offset_debug())));
        return std::nullopt;
      }
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    std::string_view name = child.name();
    const Field* field = nullptr;
    for (const Field& f : kFields) {
      if (name == f.name) field = &f;
    }
    if (!field) continue;  // elements this build does not know are skipped

    // The value is all the element's text; comments inside it do not split it.
    value.clear();
    for (pugi::xml_node part : child.children()) {
      if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) {
        value += part.value();
      } else if (part.type() == pugi::node_element) {
        Fail(error, fmt::format("element '{}' at {} holds element {} instead of a value", name,
                                where(child.offset_debug()), Quote(part.name())));
        return std::nullopt;
      }
    }

    const char* expected = nullptr;
    if (field->intField) {
      if (!ParseInt(value, &(state.*field->intField))) expected = "a 32-bit integer";
    } else if (field->floatField) {
      if (!ParseFloat(value, &(state.*field->floatField))) expected = "a 32-bit float";
    } else if (!ParseBool(value, &(state.*field->boolField))) {
      expected = "true, false, 1 or 0";
    }
    if (expected) {
      Fail(error, fmt::format("element '{}' at {} has value {}, expected {}", name, where(child.offset_debug()),
                              Quote(value), expected));
      return std::nullopt;
    }
  }
  return state;
}

}  // namespace ct::game
