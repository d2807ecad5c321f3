// The look of surfaces and of the air: the procedural textures of the level's materials (one
// layer a Surface, tileable, a multiplier of the block's colour) and each map's sky, sun and fog.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/gfx/Gfx.h"
#include "render/Render.h"

namespace ct::render {

inline constexpr int kSurfaceTextureSize = 256;

// RGBA texels of a surface's texture, `size` square, top row first; 128 leaves the colour as
// it is, 255 doubles it. Plain is all 128.
void MakeSurfaceTexture(Surface s, int size, std::vector<uint8_t>& rgba);
// How many metres one repeat of the texture covers.
float SurfaceTileMeters(Surface s);

// Sets the sun, sky and fog of `view` for a scene by its name: Aztec warm, Italy blue, the
// survival arena at dusk, anything else a plain day.
void SetAtmosphere(std::string_view scene, SceneView& view);

}  // namespace ct::render
