// Surface textures, the sun's shadow map and the sky, around the renderer's solids.
#include "render/ScenePass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "render/Materials.h"
#include "render/Shaders.h"

namespace ct::render {

namespace {

// Puts the prelude ahead of the body, since GLSL wants #version before anything else, so the
// bodies carry none. Returns 0, which is never a shader's name, with the log in `error` and
// nothing left allocated.
GLuint Compile(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  const char* parts[2] = {shaders::kPrelude, src};
  glShaderSource(s, 2, parts, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    *error = fmt::format("shader does not compile: {}", log);
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// The order is the index: SolidUniforms fills at[] from it, and SetUpSolidProgram reads fixed
// places such as at[2] for uShadowOn. A new name goes at the end, with kSolidUniforms raised to
// match.
constexpr const char* kSolidUniformNames[] = {"uSurfaces", "uShadowMap", "uShadowOn", "uShadowMatrix",
                                             "uTile",     "uSunColor",  "uSkyLight", "uGroundLight"};

}  // namespace

GLuint LinkProgram(const char* vs, const char* fs, std::string* error) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
  if (!v) return 0;
  GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
  if (!f) {
    glDeleteShader(v);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  glLinkProgram(p);
  // Deleting an attached shader only marks it, so both go when the program does and nobody has to
  // keep their names.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    *error = fmt::format("shader does not link: {}", log);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

Mat4 Mat4::Identity() {
  Mat4 r;
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

// With columns stored one after another, the result applies `o` first and then this matrix, so
// `proj * view` takes a world point through the view and then the projection.
Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

Mat4 ViewProjection(const CameraView& cam, float aspect) {
  Quat q = cam.rotation.Normalized();
  // The conjugate of a unit quaternion is its inverse: the view turns the world against the
  // camera's rotation. Without the normalizing above, the matrix built from it would scale as well
  // as turn.
  q = {-q.x, -q.y, -q.z, q.w};
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Mat4 view = Mat4::Identity();
  float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
                2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                2 * (x * z - w * y),     2 * (y * z + w * x), 1 - 2 * (x * x + y * y)};
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) view.m[c * 4 + row] = r[row * 3 + c];
  const Vec3 p = cam.position;
  // The eye has to land on the origin, so the translation is the turned position negated, not the
  // position itself.
  for (int row = 0; row < 3; ++row) view.m[12 + row] = -(r[row * 3] * p.x + r[row * 3 + 1] * p.y + r[row * 3 + 2] * p.z);

  const float n = cam.nearPlane, f = cam.farPlane;
  const float t = 1.0f / std::tan(cam.fieldOfView * kDeg2Rad * 0.5f);
  Mat4 proj;
  proj.m[0] = t / aspect;
  proj.m[5] = t;
  proj.m[10] = (f + n) / (f - n);
  // Depth runs from -1 at the near plane to 1 at the far one. With n = 1 and f = 3, m[10] is 2 and
  // m[14] is -3: z = 1 gives -1 over w = 1, and z = 3 gives 3 over w = 3. The 1 in m[11] makes w
  // the forward distance, positive because z points forward.
  proj.m[11] = 1;
  proj.m[14] = -2 * f * n / (f - n);
  return proj * view;
}

// GL ignores the name 0 in these calls, so this also serves a pass whose Init stopped early or
// which dropped its shadow framebuffer.
ScenePass::~ScenePass() {
  glDeleteTextures(1, &surfaces_);
  glDeleteTextures(1, &shadowDepth_);
  glDeleteFramebuffers(1, &shadowFbo_);
  glDeleteProgram(shadowProgram_);
  glDeleteProgram(skyProgram_);
  glDeleteVertexArrays(1, &emptyVao_);
}

bool ScenePass::Init(std::string* error) {
  shadowProgram_ = LinkProgram(shaders::kShadowVs, shaders::kShadowFs, error);
  if (!shadowProgram_) return false;
  skyProgram_ = LinkProgram(shaders::kSkyVs, shaders::kSkyFs, error);
  if (!skyProgram_) return false;
  uShadowViewProj_ = glGetUniformLocation(shadowProgram_, "uViewProj");
  uSkyRight_ = glGetUniformLocation(skyProgram_, "uRight");
  uSkyUp_ = glGetUniformLocation(skyProgram_, "uUp");
  uSkyForward_ = glGetUniformLocation(skyProgram_, "uForward");
  uSkyLight_ = glGetUniformLocation(skyProgram_, "uLightDir");
  uSkySun_ = glGetUniformLocation(skyProgram_, "uSunColor");
  uSkySky_ = glGetUniformLocation(skyProgram_, "uSky");
  uSkyZenith_ = glGetUniformLocation(skyProgram_, "uZenith");
  // The core profile draws nothing without a vertex array bound, even for the sky, whose vertices
  // come from gl_VertexID alone.
  glGenVertexArrays(1, &emptyVao_);

  // One layer a textured surface (Plain has none), mipmapped for distance.
  constexpr int kLayers = kSurfaceCount - 1;
  glGenTextures(1, &surfaces_);
  glBindTexture(GL_TEXTURE_2D_ARRAY, surfaces_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, kSurfaceTextureSize, kSurfaceTextureSize, kLayers, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, nullptr);
  std::vector<uint8_t> texels;
  for (int layer = 0; layer < kLayers; ++layer) {
    // Surface 0 is Plain, so surface 1 fills layer 0. The solid shader undoes the same shift when
    // it samples layer vSurface - 1.
    MakeSurfaceTexture(static_cast<Surface>(layer + 1), kSurfaceTextureSize, texels);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, kSurfaceTextureSize, kSurfaceTextureSize, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, texels.data());
  }
  // One mip level a sample: half the texture reads of blending two, which a software
  // renderer feels.
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
  // Has to follow the uploads, as the smaller levels are computed from level 0 as it stands now.
  glGenerateMipmap(GL_TEXTURE_2D_ARRAY);

  // The shadow map: depth compared in the sampler, filtered between texels.
  glGenTextures(1, &shadowDepth_);
  glBindTexture(GL_TEXTURE_2D, shadowDepth_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // A lookup gives 1 (lit) where the point's depth is no greater than the stored one; with linear
  // filtering, the results of neighbouring texels are blended into a softer edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  glGenFramebuffers(1, &shadowFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowDepth_, 0);
  const GLenum none = GL_NONE;
  // There is no colour attachment, so drawing and reading colour are switched off. This is state
  // of the bound framebuffer and has to be set before its completeness is checked.
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    // Drawn without shadows rather than not at all.
    glDeleteFramebuffers(1, &shadowFbo_);
    // Zero is what HasShadows and SetUpSolidProgram test, so the shader then skips the shadow
    // lookup. Init still succeeds.
    shadowFbo_ = 0;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

// The pointer returned leads into solids_, and the next unknown program overwrites what it points
// to, so use it at once. Only a miss makes the program current; a hit leaves the binding alone.
const GLint* ScenePass::SolidUniforms(GLuint program) {
  for (const SolidProgram& p : solids_)
    if (p.program == program) return p.at;
  // A program not met before takes the place of the one met longest ago.
  solids_[1] = solids_[0];
  SolidProgram& p = solids_[0];
  p.program = program;
  for (int i = 0; i < kSolidUniforms; ++i) p.at[i] = glGetUniformLocation(program, kSolidUniformNames[i]);
  glUseProgram(program);
  // Units 1 and 2 match the bindings in SetUpSolidProgram. Left at their default, both samplers
  // would share unit 0, which GL refuses for samplers of different types.
  glUniform1i(p.at[0], 1);
  glUniform1i(p.at[1], 2);
  float tiles[16];
  // The shader divides by these, so places past the last surface get 1 rather than 0.
  for (int i = 0; i < 16; ++i) tiles[i] = i < kSurfaceCount ? SurfaceTileMeters(static_cast<Surface>(i)) : 1;
  glUniform1fv(p.at[4], 16, tiles);
  return p.at;
}

// `program` must already be in use, since a known one is not bound here. In a shadowed frame
// BeginShadow comes first, because it works out the shadowMatrix_ sent below.
void ScenePass::SetUpSolidProgram(GLuint program, const SceneView& view, bool shadowed) {
  const GLint* solid_ = SolidUniforms(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D_ARRAY, surfaces_);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, shadowDepth_);
  // Back to unit 0, so that later texture binds do not replace the surfaces or the shadow map.
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(solid_[2], shadowed && shadowFbo_ ? 1 : 0);
  glUniformMatrix4fv(solid_[3], 1, GL_FALSE, shadowMatrix_.m);
  glUniform3f(solid_[5], view.sunColor.r, view.sunColor.g, view.sunColor.b);
  glUniform3f(solid_[6], view.skyLight.r, view.skyLight.g, view.skyLight.b);
  glUniform3f(solid_[7], view.groundLight.r, view.groundLight.g, view.groundLight.b);
}

void ScenePass::BeginShadow(const SceneView& view) {
  // A square of the ground, centred a little ahead of the eye, seen straight along the sun.
  const Vec3 f = view.lightDirection.Normalized();
  // Crossing with the up axis gives nothing when the sun is overhead: f = (0, -1, 0) is parallel
  // to it. Within about 8 degrees of vertical the x axis stands in.
  Vec3 r = Cross(std::fabs(f.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0), f).Normalized();
  const Vec3 u = Cross(f, r);
  Vec3 ahead = view.camera.rotation * Vec3::Forward();
  ahead.y = 0;
  // Looking level, the centre lies 34 * 0.45 = 15.3 metres ahead. `ahead` is not normalized after
  // losing its height, so it shrinks as the camera tilts and the square slides back under the eye.
  const Vec3 centre = view.camera.position + ahead * (kShadowReach * 0.45f);
  // Snapped to whole texels, so the shadows' edges do not crawl as the eye moves.
  const float texel = 2 * kShadowReach / kShadowSize;
  // A texel is 68 / 1024, about 0.066 metres. A centre 10 metres along r is 150.59 texels, rounded
  // to 151, or 10.027 metres.
  const float cr = std::round(Dot(centre, r) / texel) * texel, cu = std::round(Dot(centre, u) / texel) * texel;
  const float cf = Dot(centre, f);
  constexpr float kDepth = 120;  // metres towards and away from the sun
  Mat4 light;
  // An orthographic box: 34 metres either side of the centre and 120 along the sun each become -1
  // to 1.
  const float sxy = 1 / kShadowReach, sz = 1 / kDepth;
  const Vec3 rows[3] = {r * sxy, u * sxy, f * sz};
  const float offsets[3] = {-cr * sxy, -cu * sxy, -cf * sz};
  for (int row = 0; row < 3; ++row) {
    light.m[0 * 4 + row] = rows[row].x;
    light.m[1 * 4 + row] = rows[row].y;
    light.m[2 * 4 + row] = rows[row].z;
    light.m[3 * 4 + row] = offsets[row];
  }
  light.m[15] = 1;
  Mat4 bias = Mat4::Identity();
  // Clip space runs from -1 to 1, texture coordinates and stored depth from 0 to 1. Only the
  // lookup matrix needs this; the casters are drawn with plain `light`, as GL maps them itself.
  bias.m[0] = bias.m[5] = bias.m[10] = 0.5f;
  bias.m[12] = bias.m[13] = bias.m[14] = 0.5f;
  shadowMatrix_ = bias * light;

  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
  glViewport(0, 0, kShadowSize, kShadowSize);
  glClearDepth(1);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  // Pushes the casters' depth away from the sun, more on steep slopes, so lit faces do not shadow
  // themselves. The solid shader takes off another 0.0015, about 0.36 metres of the 240 covered.
  glPolygonOffset(1.5f, 3.0f);
  glUseProgram(shadowProgram_);
  glUniformMatrix4fv(uShadowViewProj_, 1, GL_FALSE, light.m);
}

void ScenePass::EndShadow(GLint framebuffer, int width, int height) {
  // Left on, the offset would push back the solids drawn next.
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(0, 0, width, height);
}

void ScenePass::DrawSky(const SceneView& view, float aspect) {
  const Quat q = view.camera.rotation.Normalized();
  // Scaled like this, forward + right * x + up * y is the view ray for screen position (x, y) from
  // -1 to 1, matching ViewProjection. At 90 degrees and aspect 2, tanY is 1 and tanX is 2.
  const float tanY = std::tan(view.camera.fieldOfView * kDeg2Rad * 0.5f), tanX = tanY * aspect;
  const Vec3 right = q * Vec3::Right() * tanX, up = q * Vec3::Up() * tanY, forward = q * Vec3::Forward();
  const Vec3 l = view.lightDirection.Normalized();
  // At the far plane, after the solids: only the pixels nothing covers are shaded.
  glEnable(GL_DEPTH_TEST);
  // The sky's depth is exactly 1, the same as a cleared buffer, so GL_LESS would reject it
  // everywhere.
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_FALSE);
  glUseProgram(skyProgram_);
  glUniform3f(uSkyRight_, right.x, right.y, right.z);
  glUniform3f(uSkyUp_, up.x, up.y, up.z);
  glUniform3f(uSkyForward_, forward.x, forward.y, forward.z);
  glUniform3f(uSkyLight_, l.x, l.y, l.z);
  glUniform3f(uSkySun_, view.sunColor.r, view.sunColor.g, view.sunColor.b);
  glUniform3f(uSkySky_, view.sky.r, view.sky.g, view.sky.b);
  glUniform3f(uSkyZenith_, view.skyZenith.r, view.skyZenith.g, view.skyZenith.b);
  glBindVertexArray(emptyVao_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  // Depth clears obey this mask too, so the next frame's would do nothing if it stayed off.
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LESS);
}

}  // namespace ct::render
