// The renderer's GLSL: one source for desktop GL 3.3 core and for GLES 3.0 / WebGL 2. The
// bodies keep to what both take; only the prelude (version line, default precisions) differs,
// chosen when the game is built.
#pragma once

#include <span>

namespace ct::render::shaders {

// "#version 330 core" on the desktop; "#version 300 es" and precision lines in the browser.
extern const char* const kPrelude;
extern const char* const kPreludeDesktop;
extern const char* const kPreludeEs;

extern const char* const kSolidVs;  // instanced unit shapes and world-space triangles
extern const char* const kSolidFs;
const char* SoftSolidFs();  // the same, soft puffs drawn as puffs (the translucent passes)
extern const char* const kShadowVs;  // the same instances, depth only, from the sun
extern const char* const kShadowFs;
extern const char* const kSkyVs;     // one triangle over the screen
extern const char* const kSkyFs;
extern const char* const kQuadVs;   // the UI's textured quads
extern const char* const kQuadFs;

struct ProgramSource {
  const char* name;
  const char* vertex;
  const char* fragment;
};
// Every program the renderer links, for the test that builds them all on both targets.
std::span<const ProgramSource> Programs();

}  // namespace ct::render::shaders
