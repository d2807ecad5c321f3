// The surface textures, made by the game at start: tileable patterns from periodic noise,
// cells and rows, each a brightness and tint multiplier of the block's own colour.
#include "render/Materials.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ct::render {

namespace {

uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
float Rand(int x, int y, uint32_t seed) { return static_cast<float>(Hash(x, y, seed) & 0xffffff) / 16777215.0f; }

int Wrap(int v, int period) { return ((v % period) + period) % period; }

// Value noise with a period of `period` cells over the unit square: tiles seamlessly.
float Noise(float u, float v, int period, uint32_t seed) {
  const float x = u * period, y = v * period;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) { return Rand(Wrap(i, period), Wrap(j, period), seed); };
  const float a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Octaves of noise, 0..1 around 0.5.
float Fbm(float u, float v, int period, int octaves, uint32_t seed) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * Noise(u, v, period, seed + static_cast<uint32_t>(o) * 101u);
    norm += amp;
    amp *= 0.5f;
    period *= 2;
  }
  return sum / norm;
}

// Distance to the nearest and second nearest of jittered cell centres (a period of `cells`),
// and the id of the nearest: cobbles and flagstones.
struct Cells {
  float nearest, second;
  uint32_t id;
};
Cells Worley(float u, float v, int cells, uint32_t seed) {
  const float x = u * cells, y = v * cells;
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  Cells out{9, 9, 0};
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) {
      const int gx = cx + i, gy = cy + j;
      const int wx = Wrap(gx, cells), wy = Wrap(gy, cells);
      const float px = gx + 0.15f + 0.7f * Rand(wx, wy, seed), py = gy + 0.15f + 0.7f * Rand(wx, wy, seed + 7);
      const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      if (d < out.nearest) {
        out.second = out.nearest;
        out.nearest = d;
        out.id = Hash(wx, wy, seed);
      } else if (d < out.second) {
        out.second = d;
      }
    }
  return out;
}

float Smooth(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Grey(float k) { return {k, k, k}; }

// Running bond: rows of `rows` courses, `columns` units each, every other course offset by
// half a unit. Returns the distance to the nearest joint (in units of the course height) and
// the unit's id.
struct Bond {
  float joint;  // 0 at a joint, grows inside the unit
  uint32_t id;
  float across;  // 0..1 across the course
};
Bond RunningBond(float u, float v, int columns, int rows, uint32_t seed) {
  const float y = v * rows;
  const int row = static_cast<int>(std::floor(y));
  const float x = u * columns + ((row & 1) ? 0.5f : 0.0f);
  const int col = static_cast<int>(std::floor(x));
  const float fx = x - col, fy = y - row;
  const float aspect = static_cast<float>(rows) / columns;  // unit width over height, in course heights
  const float dx = std::min(fx, 1 - fx) / aspect, dy = std::min(fy, 1 - fy);
  return {std::min(dx, dy), Hash(Wrap(col, columns), Wrap(row, rows), seed), fy};
}

Rgb Texel(Surface s, float u, float v) {
  switch (s) {
    case Surface::Sand: {
      const float grain = Fbm(u, v, 64, 2, 11), drift = Fbm(u, v, 4, 3, 12);
      const float ripple = 0.5f + 0.5f * std::sin((v * 10 + Fbm(u, v, 4, 2, 13) * 3) * 6.2831853f);
      const float k = 0.86f + 0.16f * drift + 0.10f * grain + 0.05f * ripple;
      return Mix(Grey(k), {k * 1.04f, k, k * 0.92f}, drift);
    }
    case Surface::Sandstone: {
      const Bond b = RunningBond(u + 0.08f * Fbm(u, v, 4, 2, 21) * 0, v, 2, 4, 22);
      const float tint = static_cast<float>(b.id & 0xff) / 255.0f;
      const float grain = Fbm(u, v, 32, 3, 23);
      const float layers = 0.5f + 0.5f * std::sin((v * 24 + grain * 2) * 6.2831853f);
      float k = 0.84f + 0.16f * tint + 0.14f * grain + 0.04f * layers;
      // Worn edges, a darker joint.
      k *= 0.55f + 0.45f * Smooth(0.02f, 0.09f, b.joint);
      return {k * (1.0f + 0.05f * tint), k, k * (0.95f - 0.05f * tint)};
    }
    case Surface::Plaster: {
      const float blotch = Fbm(u, v, 3, 4, 31), fine = Fbm(u, v, 64, 2, 32);
      const float stain = Smooth(0.55f, 0.8f, Fbm(u, v, 2, 3, 33)) * Smooth(0.9f, 0.3f, v);
      const float k = 0.88f + 0.14f * blotch + 0.06f * fine - 0.12f * stain;
      return {k, k * 0.98f, k * 0.94f};
    }
    case Surface::Brick: {
      const Bond b = RunningBond(u, v, 4, 8, 41);
      const float tint = static_cast<float>(b.id & 0xff) / 255.0f, tint2 = static_cast<float>((b.id >> 8) & 0xff) / 255.0f;
      const float grain = Fbm(u, v, 32, 3, 42);
      const float mortar = 1 - Smooth(0.05f, 0.11f, b.joint);
      const Rgb brick{0.80f + 0.3f * tint + 0.15f * grain, 0.78f + 0.18f * tint2 + 0.15f * grain, 0.80f + 0.1f * tint2 + 0.15f * grain};
      const Rgb joint{1.45f + 0.1f * grain, 1.55f + 0.1f * grain, 1.6f + 0.1f * grain};
      return Mix(brick, joint, mortar);
    }
    case Surface::Roof: {
      // Curved clay tiles in rows; each row overlaps the one below with a dark lip.
      const float rows = 6, columns = 5;
      const float y = v * rows, row = std::floor(y), fy = y - row;
      const float x = u * columns + (static_cast<int>(row) & 1) * 0.5f, fx = x - std::floor(x);
      const uint32_t id = Hash(Wrap(static_cast<int>(std::floor(x)), 5), Wrap(static_cast<int>(row), 6), 51);
      const float curve = std::sin(fx * 3.14159265f);
      const float tint = static_cast<float>(id & 0xff) / 255.0f;
      const float grain = Fbm(u, v, 32, 2, 52);
      float k = (0.62f + 0.45f * curve) * (0.85f + 0.2f * tint) * (0.9f + 0.15f * grain);
      k *= 0.5f + 0.5f * Smooth(0.0f, 0.18f, fy);  // the shadow under the row above
      return {k * 1.05f, k, k * 0.95f};
    }
    case Surface::Wood: {
      // Planks across the face, grain along them, dark gaps between, a nail at each end.
      const float planks = 5;
      const float y = v * planks, plank = std::floor(y), fy = y - plank;
      const uint32_t id = Hash(Wrap(static_cast<int>(plank), 5), 0, 61);
      const float tint = static_cast<float>(id & 0xff) / 255.0f;
      const float shift = static_cast<float>((id >> 8) & 0xff) / 255.0f;
      const float grain = Fbm(u + shift, fy * 0.12f + plank * 0.2f, 4, 3, 62);
      const float lines = 0.5f + 0.5f * std::sin((fy * 6 + grain * 5 + shift * 3) * 6.2831853f);
      float k = (0.78f + 0.2f * tint) * (0.86f + 0.14f * lines) * (0.9f + 0.1f * Fbm(u, v, 64, 1, 63));
      k *= 0.35f + 0.65f * Smooth(0.0f, 0.07f, std::min(fy, 1 - fy));
      const float fu = u * 2 - std::floor(u * 2);
      const float nail = std::hypot((fu - 0.06f) * 8, (fy - 0.5f) * 1.6f);
      if (nail < 0.25f) k *= 0.45f;
      return {k * 1.05f, k, k * 0.9f};
    }
    case Surface::Metal: {
      // Brushed panels with seams and rivets, a little rust in the corners.
      const float brushed = Fbm(u * 0.1f, v, 64, 2, 71);
      const float panels = 2;
      const float fu = u * panels - std::floor(u * panels), fv = v * panels - std::floor(v * panels);
      const float edge = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
      float k = 0.92f + 0.12f * brushed + 0.06f * Fbm(u, v, 4, 2, 72);
      k *= 0.55f + 0.45f * Smooth(0.0f, 0.02f, edge);
      const float ru = fu * 10 - std::floor(fu * 10), rivet = std::hypot(ru - 0.5f, (std::min(fv, 1 - fv) - 0.05f) * 10);
      if (rivet < 0.2f) k *= 1.25f;
      const float rust = Smooth(0.62f, 0.8f, Fbm(u, v, 4, 3, 73)) * 0.5f;
      return Mix({k, k, k * 1.02f}, {k * 1.15f, k * 0.75f, k * 0.5f}, rust);
    }
    case Surface::Paving: {
      const Cells c = Worley(u, v, 6, 81);
      const float gap = c.second - c.nearest;
      const float tint = static_cast<float>(c.id & 0xff) / 255.0f;
      const float grain = Fbm(u, v, 32, 3, 82);
      float k = (0.82f + 0.26f * tint) * (0.88f + 0.2f * grain);
      k *= 0.4f + 0.6f * Smooth(0.03f, 0.14f, gap);
      k *= 1.0f - 0.12f * Smooth(0.2f, 0.55f, c.nearest);  // rounded tops
      return {k, k * 0.99f, k * 0.96f};
    }
    case Surface::Foliage: {
      const Cells c = Worley(u, v, 16, 91);
      const float leaf = Smooth(0.0f, 0.25f, c.second - c.nearest);
      const float tint = static_cast<float>(c.id & 0xff) / 255.0f;
      const float k = (0.55f + 0.6f * tint) * (0.45f + 0.55f * leaf) * (0.85f + 0.3f * Fbm(u, v, 4, 2, 92));
      return {k * (0.9f + 0.2f * tint), k, k * 0.8f};
    }
    case Surface::Concrete: {
      const float blotch = Fbm(u, v, 4, 4, 101), pores = Fbm(u, v, 128, 1, 102);
      const float fv = v * 3 - std::floor(v * 3);
      float k = 0.9f + 0.16f * blotch + 0.06f * pores;
      if (pores > 0.82f) k *= 0.8f;
      k *= 0.85f + 0.15f * Smooth(0.0f, 0.015f, std::min(fv, 1 - fv));  // the lines of the forms
      return {k, k, k * 1.01f};
    }
    case Surface::Plain: break;
  }
  return Grey(1);
}

}  // namespace

float SurfaceTileMeters(Surface s) {
  switch (s) {
    case Surface::Sand: return 4;
    case Surface::Sandstone: return 2;
    case Surface::Plaster: return 3;
    case Surface::Brick: return 1.6f;
    case Surface::Roof: return 1.8f;
    case Surface::Wood: return 1.2f;
    case Surface::Metal: return 2;
    case Surface::Paving: return 2.4f;
    case Surface::Foliage: return 2;
    case Surface::Concrete: return 3;
    case Surface::Plain: break;
  }
  return 1;
}

void MakeSurfaceTexture(Surface s, int size, std::vector<uint8_t>& rgba) {
  rgba.resize(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const Rgb c = Texel(s, (x + 0.5f) / size, (y + 0.5f) / size);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // Stored halved: 128 is "the block's colour as it is", up to twice as bright.
      p[0] = static_cast<uint8_t>(std::clamp(c.r * 127.5f, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(c.g * 127.5f, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(c.b * 127.5f, 0.0f, 255.0f));
      p[3] = 255;
    }
}

void SetAtmosphere(std::string_view scene, SceneView& a) {
  // Anywhere else (a test scene, the menus): a plain clear day.
  a.skyZenith = {0.30f, 0.48f, 0.78f, 1};
  a.sky = {0.62f, 0.74f, 0.88f, 1};
  a.sunColor = {1.0f, 0.95f, 0.86f, 1};
  a.lightDirection = Vec3(-0.4f, -1, 0.3f).Normalized();
  a.skyLight = {0.42f, 0.46f, 0.54f, 1};
  a.groundLight = {0.32f, 0.30f, 0.27f, 1};
  a.fogStart = 30;
  a.fogEnd = 160;
  if (scene.find("Aztec") != std::string_view::npos) {
    // A warm late afternoon over the desert.
    a.skyZenith = {0.36f, 0.52f, 0.74f, 1};
    a.sky = {0.93f, 0.76f, 0.55f, 1};
    a.sunColor = {1.0f, 0.86f, 0.66f, 1};
    a.lightDirection = Vec3(-0.55f, -0.55f, 0.62f).Normalized();
    a.skyLight = {0.50f, 0.50f, 0.55f, 1};
    a.groundLight = {0.42f, 0.34f, 0.24f, 1};
    a.fogStart = 45;
    a.fogEnd = 220;
  } else if (scene.find("Italy") != std::string_view::npos) {
    // A clear blue midday.
    a.skyZenith = {0.20f, 0.42f, 0.80f, 1};
    a.sky = {0.68f, 0.80f, 0.93f, 1};
    a.sunColor = {1.0f, 0.97f, 0.90f, 1};
    a.lightDirection = Vec3(0.35f, -0.8f, 0.45f).Normalized();
    a.skyLight = {0.42f, 0.50f, 0.62f, 1};
    a.groundLight = {0.30f, 0.29f, 0.26f, 1};
    a.fogStart = 60;
    a.fogEnd = 260;
  } else if (scene.find("Survival") != std::string_view::npos) {
    // The arena at dusk: a deep violet sky, a low orange sun, long shadows.
    a.skyZenith = {0.16f, 0.14f, 0.32f, 1};
    a.sky = {0.78f, 0.46f, 0.36f, 1};
    a.sunColor = {1.0f, 0.62f, 0.38f, 1};
    a.lightDirection = Vec3(0.7f, -0.35f, -0.62f).Normalized();
    a.skyLight = {0.36f, 0.34f, 0.50f, 1};
    a.groundLight = {0.30f, 0.22f, 0.20f, 1};
    a.fogStart = 30;
    a.fogEnd = 170;
  }

}

}  // namespace ct::render
