// The shader bodies in the subset GL 3.3 core and GLES 3.0 share: explicit input locations,
// `in`/`out`, one `out vec4` colour, no fixed-function leftovers.
#include "render/Shaders.h"

namespace ct::render::shaders {

const char* const kPreludeDesktop = "#version 330 core\n";
// GLES gives samplers of arrays and shadows no default precision.
const char* const kPreludeEs =
    "#version 300 es\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "precision highp sampler2DArray;\n"
    "precision highp sampler2DShadow;\n";
#ifdef __EMSCRIPTEN__
const char* const kPrelude = kPreludeEs;
#else
const char* const kPrelude = kPreludeDesktop;
#endif

const char* const kSolidVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 iPos;
layout(location = 3) in vec4 iRot;
layout(location = 4) in vec3 iScale;
layout(location = 5) in vec4 iColor;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
vec3 Rotate(vec4 q, vec3 v) { vec3 t = 2.0 * cross(q.xyz, v); return v + q.w * t + cross(q.xyz, t); }
void main() {
  vec3 world = iPos + Rotate(iRot, aPos * iScale);
  vNormal = Rotate(iRot, aNormal / max(abs(iScale), vec3(1e-4)));
  vWorld = world;
  vColor = iColor;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

const char* const kSolidFs = R"(in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
uniform vec3 uLightDir;
uniform vec3 uEye;
uniform vec3 uSky;
uniform vec2 uFog;
uniform int uUnlit;
out vec4 oColor;
void main() {
  vec3 c = vColor.rgb;
  if (uUnlit == 0) {
    vec3 n = normalize(vNormal);
    if (dot(n, uEye - vWorld) < 0.0) n = -n;  // triangle soups come in either winding
    float diffuse = max(dot(n, -uLightDir), 0.0);
    vec3 ambient = mix(vec3(0.32, 0.30, 0.28), vec3(0.55, 0.60, 0.68), n.y * 0.5 + 0.5);
    c = c * (ambient * 0.75 + vec3(1.0, 0.96, 0.88) * diffuse * 0.7);
  }
  float f = clamp((distance(vWorld, uEye) - uFog.x) / max(uFog.y - uFog.x, 0.01), 0.0, 1.0);
  oColor = vec4(mix(c, uSky, f), vColor.a);
}
)";

const char* const kQuadVs = R"(layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

const char* const kQuadFs = R"(in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
uniform int uRgba;
out vec4 oColor;
void main() {
  // Glyphs and shapes are coverage masks; pictures are colour.
  oColor = uRgba == 1 ? vColor * texture(uTex, vUv) : vec4(vColor.rgb, vColor.a * texture(uTex, vUv).r);
}
)";

std::span<const ProgramSource> Programs() {
  static const ProgramSource kAll[] = {{"solid", kSolidVs, kSolidFs}, {"quad", kQuadVs, kQuadFs}};
  return kAll;
}

}  // namespace ct::render::shaders
