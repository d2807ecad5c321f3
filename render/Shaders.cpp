// The shader bodies in the subset GL 3.3 core and GLES 3.0 share: explicit input locations,
// `in`/`out`, one `out vec4` colour, no fixed-function leftovers.
#include "render/Shaders.h"

#include <string>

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

// Instanced unit shapes (and world-space triangles with the instance left at identity). The
// texture coordinates are the point in the block's own axes, so a block's texture runs along
// its edges and neighbouring unturned blocks continue each other's pattern.
const char* const kSolidVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec3 iPos;
layout(location = 3) in vec4 iRot;
layout(location = 4) in vec3 iScale;
layout(location = 5) in vec4 iColor;
layout(location = 6) in float iSurface;
uniform mat4 uViewProj;
uniform mat4 uShadowMatrix;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
out vec3 vTex;
out vec3 vFaceAxis;
out vec4 vShadow;
flat out int vSurface;
vec3 Rotate(vec4 q, vec3 v) { vec3 t = 2.0 * cross(q.xyz, v); return v + q.w * t + cross(q.xyz, t); }
void main() {
  vec3 world = iPos + Rotate(iRot, aPos * iScale);
  vNormal = Rotate(iRot, aNormal / max(abs(iScale), vec3(1e-4)));
  vWorld = world;
  vColor = iColor;
  vec4 inverse = vec4(-iRot.xyz, iRot.w);
  vTex = Rotate(inverse, world);
  vFaceAxis = abs(aNormal);
  vShadow = uShadowMatrix * vec4(world, 1.0);
  vSurface = int(iSurface + 0.5);
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Sun with a shadow map, light from the sky above and the ground below, textures by surface,
// distance fog into the horizon's colour. Unlit draws the colour as it is (flashes, sparks).
// With SOFT_PUFFS (the translucent and glowing passes) the soft surface is drawn as a puff; the
// opaque passes go without, since a software renderer pays for the puff's sines on every pixel
// whether it is one or not.
const char* const kSolidFs = R"(in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
in vec3 vTex;
in vec3 vFaceAxis;
in vec4 vShadow;
flat in int vSurface;
uniform vec3 uLightDir;
uniform vec3 uSunColor;
uniform vec3 uSkyLight;
uniform vec3 uGroundLight;
uniform vec3 uEye;
uniform vec3 uSky;
uniform vec2 uFog;
uniform int uUnlit;
uniform int uShadowOn;
uniform vec4 uFlash;  // a muzzle flash's light: where, and how strong
uniform float uTile[16];
uniform sampler2DArray uSurfaces;
uniform sampler2DShadow uShadowMap;
out vec4 oColor;
float SunShadow() {
  if (uShadowOn == 0) return 1.0;
  vec3 p = vShadow.xyz / vShadow.w;
  if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
  return texture(uShadowMap, vec3(p.xy, p.z - 0.0015));
}
void main() {
  vec3 c = vColor.rgb;
  float alpha = vColor.a;
#ifdef SOFT_PUFFS
  bool soft = vSurface == 15;  // smoke, dust, a fireball: a puff that thins to nothing at its rim
  if (soft) {
    // Thick where it is seen through the middle, thin at the rim, broken into billows.
    float facing = abs(dot(normalize(vNormal), normalize(uEye - vWorld)));
    vec3 q = vTex * 2.0;
    float billow = 0.72 + 0.28 * sin(q.x + 1.7 * sin(q.y * 1.3)) * sin(q.z * 1.1 + 1.3 * sin(q.x * 0.9));
    alpha *= facing * billow;
  }
#else
  const bool soft = false;
#endif
  if (uUnlit == 0) {
    if (vSurface > 0 && !soft) {
      // The face's own plane: the two axes across its normal, in the block's frame.
      vec3 a = vFaceAxis;
      vec2 uv = a.x >= a.y && a.x >= a.z ? vTex.zy : a.y >= a.z ? vTex.xz : vTex.xy;
      c *= texture(uSurfaces, vec3(uv / uTile[vSurface], float(vSurface - 1))).rgb * 2.0;
    }
    vec3 n = normalize(vNormal);
    if (dot(n, uEye - vWorld) < 0.0) n = -n;  // triangle soups come in either winding
    if (soft) n = normalize(n + vec3(0.0, 1.6, 0.0));  // lit as a cloud, from above, not as a ball
    float sun = max(dot(n, -uLightDir), 0.0);
    if (sun > 0.0 && !soft) sun *= SunShadow();  // smoke takes no shadow: not worth the lookups
    vec3 ambient = mix(uGroundLight, uSkyLight, n.y * 0.5 + 0.5);
    vec3 light = ambient + uSunColor * sun * 0.85;
    if (uFlash.w > 0.0) {
      vec3 toFlash = uFlash.xyz - vWorld;
      float d2 = dot(toFlash, toFlash);
      light += vec3(1.0, 0.75, 0.4) * (uFlash.w * 2.5 * max(dot(n, normalize(toFlash)), 0.0) / (1.0 + d2 * 0.6));
    }
    c = c * light;
  }
  float f = clamp((distance(vWorld, uEye) - uFog.x) / max(uFog.y - uFog.x, 0.01), 0.0, 1.0);
  oColor = vec4(mix(c, uSky, f * f * (3.0 - 2.0 * f)), alpha);
}
)";

const char* SoftSolidFs() {
  static const std::string source = std::string("#define SOFT_PUFFS 1\n") + kSolidFs;
  return source.c_str();
}

// The depth of everything that casts a shadow, seen from the sun.
const char* const kShadowVs = R"(layout(location = 0) in vec3 aPos;
layout(location = 2) in vec3 iPos;
layout(location = 3) in vec4 iRot;
layout(location = 4) in vec3 iScale;
uniform mat4 uViewProj;
vec3 Rotate(vec4 q, vec3 v) { vec3 t = 2.0 * cross(q.xyz, v); return v + q.w * t + cross(q.xyz, t); }
void main() { gl_Position = uViewProj * vec4(iPos + Rotate(iRot, aPos * iScale), 1.0); }
)";
const char* const kShadowFs = R"(out vec4 oColor;
void main() { oColor = vec4(1.0); }
)";

// The sky behind everything: a gradient from the horizon up, a haze below it, the sun's disc
// and glow. One triangle over the screen; the view ray from the camera's axes.
const char* const kSkyVs = R"(out vec2 vNdc;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";
const char* const kSkyFs = R"(in vec2 vNdc;
uniform vec3 uRight;
uniform vec3 uUp;
uniform vec3 uForward;
uniform vec3 uLightDir;
uniform vec3 uSunColor;
uniform vec3 uSky;
uniform vec3 uZenith;
out vec4 oColor;
void main() {
  vec3 d = normalize(uForward + uRight * vNdc.x + uUp * vNdc.y);
  float up = clamp(d.y, 0.0, 1.0);
  vec3 c = mix(uSky, uZenith, pow(up, 0.55));
  c = mix(c, uSky * 0.92, clamp(-d.y * 4.0, 0.0, 1.0));
  float s = max(dot(d, -uLightDir), 0.0);
  // s^6 and s^64 by squaring: a software renderer's pow is a log and an exp a pixel.
  float s2 = s * s, s4 = s2 * s2, s8 = s4 * s4, s64 = s8 * s8;
  s64 *= s64;
  s64 *= s64;
  c += uSunColor * (s4 * s2 * 0.18 + s64 * 0.35);
  c = mix(c, vec3(1.0, 0.98, 0.92), smoothstep(0.9994, 0.9997, s));
  oColor = vec4(c, 1.0);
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
  static const ProgramSource kAll[] = {{"solid", kSolidVs, kSolidFs}, {"soft solid", kSolidVs, SoftSolidFs()}, {"shadow", kShadowVs, kShadowFs}, {"sky", kSkyVs, kSkyFs}, {"quad", kQuadVs, kQuadFs}};
  return kAll;
}

}  // namespace ct::render::shaders
