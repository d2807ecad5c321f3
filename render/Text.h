// Glyph atlases baked with stb_truetype, one per pixel size, so text stays crisp at any
// window size. Internal to render/.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/Gl.h"

namespace ct::render {

struct GlyphQuad {
  float x0, y0, x1, y1;  // pixels, y down
  float u0, v0, u1, v1;
};

class FontCache {
 public:
  static constexpr int kFirstChar = 32;
  static constexpr int kCharCount = 224;  // 32..255: ASCII and Latin-1

  // Reads the font file; false with `error` naming it.
  bool Load(const std::string& file, int maxSizes, std::string* error);
  ~FontCache();

  struct Atlas {
    int pixelSize = 0;
    GLuint texture = 0;
    int width = 0, height = 0;
    float ascent = 0, descent = 0, lineGap = 0;
    std::vector<unsigned char> packed;  // stbtt_packedchar[kCharCount], opaque here
  };
  // The atlas for a pixel size (baked on first use; beyond the limit, the nearest one).
  const Atlas& Get(int pixelSize);
  // Advances the pen and fills the quad of one code point (unknown ones draw as '?').
  void Quad(const Atlas& atlas, int codepoint, float* penX, float penY, GlyphQuad* quad) const;
  float Advance(const Atlas& atlas, int codepoint) const;
  float Width(const Atlas& atlas, std::string_view utf8) const;

 private:
  std::vector<unsigned char> ttf_;
  std::vector<std::unique_ptr<Atlas>> atlases_;
  int maxSizes_ = 32;
  void* info_ = nullptr;  // stbtt_fontinfo
};

// Decodes one UTF-8 code point at s[i], advancing i; bad bytes give U+FFFD.
int NextCodepoint(std::string_view s, size_t& i);

}  // namespace ct::render
