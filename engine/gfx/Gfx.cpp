/*
 * Turns a free-form material name into a flat colour or a textured surface. Both lookups walk a
 * fixed table in order and take the first word that ContainsNoCase finds in the name, so the order
 * of entries decides names that hold several words. The two tables are ordered separately:
 * "brick_wall" gets the colour of "wall" but the surface of "brick". A name matching nothing gets
 * a hashed colour from one lookup and Plain from the other.
 */
#include "engine/gfx/Gfx.h"

#include <cctype>
#include <cstdint>

namespace ct {

bool ContainsNoCase(std::string_view hay, std::string_view needle) {
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    // tolower needs values that fit unsigned char, so the casts keep bytes above 127 from reaching
    // it as negative ints.
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(hay[i + k])) == std::tolower(static_cast<unsigned char>(needle[k])))
      ++k;
    // An empty needle matches at once, even in an empty hay.
    if (k == needle.size()) return true;
  }
  return false;
}

Color MaterialColor(std::string_view material) {
  struct Entry {
    const char* word;
    Color color;
  };
  // Matched as a part of the name, first entry wins.
  static const Entry kTable[] = {
      {"sandstone", {0.80f, 0.64f, 0.44f, 1}}, {"plaster", {0.86f, 0.80f, 0.70f, 1}},
      {"paving", {0.56f, 0.54f, 0.50f, 1}}, {"foliage", {0.30f, 0.45f, 0.22f, 1}},
      {"floor", {0.62f, 0.56f, 0.45f, 1}}, {"ground", {0.58f, 0.52f, 0.40f, 1}}, {"sand", {0.76f, 0.66f, 0.47f, 1}},
      {"grass", {0.36f, 0.52f, 0.28f, 1}}, {"road", {0.33f, 0.33f, 0.35f, 1}},  {"wall", {0.74f, 0.70f, 0.62f, 1}},
      {"brick", {0.64f, 0.36f, 0.28f, 1}}, {"stone", {0.60f, 0.60f, 0.58f, 1}}, {"crate", {0.60f, 0.42f, 0.22f, 1}},
      {"wood", {0.55f, 0.38f, 0.22f, 1}},  {"barrel", {0.30f, 0.42f, 0.30f, 1}}, {"metal", {0.50f, 0.53f, 0.57f, 1}},
      {"ramp", {0.55f, 0.55f, 0.52f, 1}},  {"cobble", {0.45f, 0.44f, 0.42f, 1}}, {"concrete", {0.65f, 0.65f, 0.65f, 1}},
      {"bomb", {0.22f, 0.2f, 0.18f, 1}},   {"goal", {0.2f, 0.8f, 0.3f, 1}},  {"stair", {0.58f, 0.55f, 0.50f, 1}}, {"roof", {0.55f, 0.30f, 0.24f, 1}},
      {"door", {0.42f, 0.30f, 0.20f, 1}},  {"building", {0.78f, 0.72f, 0.60f, 1}}, {"house", {0.80f, 0.70f, 0.56f, 1}},  {"water", {0.25f, 0.45f, 0.62f, 1}}, {"car", {0.45f, 0.15f, 0.15f, 1}},
  };
  for (const Entry& e : kTable)
    if (ContainsNoCase(material, e.word)) return e.color;
  // A stable colour from the letters: muted, never too dark.
  uint32_t h = 2166136261u;
  // Lower-casing before hashing gives "Rug" and "rug" the same colour, in line with the table
  // match.
  for (char c : material) h = (h ^ static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)))) * 16777619u;
  // Earth, stone and plaster tones: a warm grey varied by the hash.
  auto unit = [&](int shift) { return static_cast<float>((h >> shift) & 0xff) / 255.0f; };
  // Red stays within 0.45 to 0.85, green 0.45 to 0.80 and blue 0.35 to 0.75. An empty name leaves
  // h at 0x811C9DC5: light is about 0.68, warm 0.06 and green 0.0055, giving roughly (0.74, 0.69,
  // 0.62).
  float light = 0.45f + 0.3f * unit(0), warm = 0.1f * unit(8), green = 0.05f * unit(16);
  return {light + warm, light + green, light - warm, 1};
}

Surface SurfaceOf(std::string_view material) {
  if (material.empty()) return Surface::Plain;
  struct Entry {
    const char* word;
    Surface surface;
  };
  // "sandstone" before "sand" and "stone"; first match wins.
  static const Entry kTable[] = {
      {"sandstone", Surface::Sandstone}, {"sand", Surface::Sand},       {"plaster", Surface::Plaster},
      {"brick", Surface::Brick},         {"roof", Surface::Roof},       {"wood", Surface::Wood},
      {"crate", Surface::Wood},          {"metal", Surface::Metal},     {"paving", Surface::Paving},
      {"cobble", Surface::Paving},       {"stone", Surface::Paving},    {"foliage", Surface::Foliage},
      {"concrete", Surface::Concrete},   {"wall", Surface::Concrete},   {"ground", Surface::Concrete},
      {"floor", Surface::Concrete},
  };
  for (const Entry& e : kTable)
    if (ContainsNoCase(material, e.word)) return e.surface;
  return Surface::Plain;
}

}  // namespace ct
