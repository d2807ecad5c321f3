/*
 * Turns a TrueType file into glyph textures, one per pixel size, and measures and places text with
 * them. Load comes first and must succeed, since Get bakes from the bytes and metrics it stores.
 * Callers then decode text with NextCodepoint and pass each code point, with the atlas from Get,
 * to Quad or Advance. Get and the destructor call OpenGL, so they need a current context.
 */
#include "render/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <fmt/format.h>

namespace ct::render {

// Needs i < s.size(). A broken sequence stops before the offending byte, which is then decoded by
// itself, so i moves on by at least one.
int NextCodepoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i++);
  if (c < 0x80) return c;
  int extra = (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
  if (extra < 0) return 0xfffd;
  // Keeps the lead byte's payload: 5, 4 or 3 bits. For C3 A9 that is 3, then (3 << 6) | 0x29 =
  // 233.
  int cp = c & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (byte(i) & 0xc0) != 0x80) return 0xfffd;
    cp = (cp << 6) | (byte(i++) & 0x3f);
  }
  return cp;
}

FontCache::~FontCache() {
  for (auto& a : atlases_)
    if (a->texture) glDeleteTextures(1, &a->texture);
  delete static_cast<stbtt_fontinfo*>(info_);
}

bool FontCache::Load(const std::string& file, int maxSizes, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  // A missing file just leaves this empty, which the check below reports. The bytes must stay in
  // place afterwards, because the font info points into them.
  ttf_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto* info = new stbtt_fontinfo();
  info_ = info;
  if (ttf_.empty() || !stbtt_InitFont(info, ttf_.data(), stbtt_GetFontOffsetForIndex(ttf_.data(), 0))) {
    *error = fmt::format("font {}: cannot be read as a TrueType font", file);
    return false;
  }
  maxSizes_ = std::max(1, maxSizes);
  return true;
}

const FontCache::Atlas& FontCache::Get(int pixelSize) {
  pixelSize = std::clamp(pixelSize, 6, 256);
  const Atlas* nearest = nullptr;
  for (auto& a : atlases_) {
    if (a->pixelSize == pixelSize) return *a;
    if (!nearest || std::abs(a->pixelSize - pixelSize) < std::abs(nearest->pixelSize - pixelSize)) nearest = a.get();
  }
  // With nothing baked yet `nearest` is null, so the first size is always made.
  if (nearest && static_cast<int>(atlases_.size()) >= maxSizes_) return *nearest;

  auto atlas = std::make_unique<Atlas>();
  atlas->pixelSize = pixelSize;
  atlas->packed.resize(sizeof(stbtt_packedchar) * kCharCount);
  auto* chars = reinterpret_cast<stbtt_packedchar*>(atlas->packed.data());
  std::vector<unsigned char> pixels;
  // Smallest square-ish power-of-two sheet the glyphs fit on.
  for (int side = 128; side <= 4096; side *= 2) {
    int w = side, h = side;
    pixels.assign(static_cast<size_t>(w) * h, 0);
    stbtt_pack_context pc;
    // The one-pixel padding keeps linear filtering from blending neighbouring glyphs.
    if (!stbtt_PackBegin(&pc, pixels.data(), w, h, 0, 1, nullptr)) continue;
    // Zero means some glyph did not fit, so the next round tries a sheet twice as wide and high.
    int ok = stbtt_PackFontRange(&pc, ttf_.data(), 0, static_cast<float>(pixelSize), kFirstChar, kCharCount, chars);
    stbtt_PackEnd(&pc);
    if (ok) {
      atlas->width = w;
      atlas->height = h;
      break;
    }
  }
  auto* info = static_cast<stbtt_fontinfo*>(info_);
  int asc, desc, gap;
  stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
  float scale = stbtt_ScaleForPixelHeight(info, static_cast<float>(pixelSize));
  atlas->ascent = asc * scale;
  atlas->descent = desc * scale;
  atlas->lineGap = gap * scale;

  glGenTextures(1, &atlas->texture);
  glBindTexture(GL_TEXTURE_2D, atlas->texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas->width, atlas->height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The atlases are held by pointer, so references returned earlier stay valid when the vector
  // grows.
  atlases_.push_back(std::move(atlas));
  return *atlases_.back();
}

namespace {
int GlyphIndex(int codepoint) {
  // Code point 233 becomes index 201; 0x20AC is out of range and becomes the index of '?', 31.
  if (codepoint >= FontCache::kFirstChar && codepoint < FontCache::kFirstChar + FontCache::kCharCount)
    return codepoint - FontCache::kFirstChar;
  return '?' - FontCache::kFirstChar;
}
}  // namespace

void FontCache::Quad(const Atlas& atlas, int codepoint, float* penX, float penY, GlyphQuad* quad) const {
  auto* chars = reinterpret_cast<const stbtt_packedchar*>(atlas.packed.data());
  stbtt_aligned_quad q;
  // A copy, so the caller's baseline stays put while penX moves on.
  float y = penY;
  stbtt_GetPackedQuad(chars, atlas.width, atlas.height, GlyphIndex(codepoint), penX, &y, &q, 0);
  *quad = {q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1};
}

float FontCache::Advance(const Atlas& atlas, int codepoint) const {
  auto* chars = reinterpret_cast<const stbtt_packedchar*>(atlas.packed.data());
  return chars[GlyphIndex(codepoint)].xadvance;
}

// Sums plain advances without kerning, which matches how far repeated Quad calls move the pen.
float FontCache::Width(const Atlas& atlas, std::string_view utf8) const {
  float w = 0;
  for (size_t i = 0; i < utf8.size();) w += Advance(atlas, NextCodepoint(utf8, i));
  return w;
}

}  // namespace ct::render
