// The parts of the 3D pass around the solids: the surface textures, the sun's shadow map and
// the sky. Owned by the renderer; needs its GL context current from Init to destruction.
#pragma once

#include <string>

#include "render/Gl.h"
#include "render/Render.h"

namespace ct::render {

// Column-major 4x4, as GL takes it.
struct Mat4 {
  float m[16] = {};
  static Mat4 Identity();
  Mat4 operator*(const Mat4& o) const;
};
// The scene is left-handed (x right, y up, z forward); so is this projection.
Mat4 ViewProjection(const CameraView& cam, float aspect);

class ScenePass {
 public:
  static constexpr int kShadowSize = 1024;
  static constexpr float kShadowReach = 34;  // metres from the middle of the shadowed square

  ~ScenePass();
  bool Init(std::string* error);
  // Binds the surface textures and the shadow map to the solid program and sets its air.
  void SetUpSolidProgram(GLuint program, const SceneView& view, bool shadowed);

  // The sun's view of the square around where the camera looks: renders depth into the
  // shadow map with `program` (the shadow program) bound; the caller draws the casters, then
  // calls EndShadow, which restores `framebuffer` and its viewport.
  void BeginShadow(const SceneView& view);
  void EndShadow(GLint framebuffer, int width, int height);
  GLuint ShadowProgram() const { return shadowProgram_; }
  GLint ShadowViewProjLocation() const { return uShadowViewProj_; }
  const Mat4& ShadowMatrix() const { return shadowMatrix_; }  // world to shadow map [0,1]^3

  void DrawSky(const SceneView& view, float aspect);

 private:
  GLuint surfaces_ = 0;     // texture array, one layer a surface
  GLuint shadowDepth_ = 0, shadowFbo_ = 0;
  GLuint shadowProgram_ = 0, skyProgram_ = 0, emptyVao_ = 0;
  GLint uShadowViewProj_ = -1;
  GLint uSkyRight_ = -1, uSkyUp_ = -1, uSkyForward_ = -1, uSkyLight_ = -1, uSkySun_ = -1, uSkySky_ = -1,
        uSkyZenith_ = -1;
  Mat4 shadowMatrix_;
  static constexpr int kSolidUniforms = 8;
  // The solid programs met so far (the opaque passes' and the translucent passes') and where
  // their uniforms are.
  struct SolidProgram {
    GLuint program = 0;
    GLint at[kSolidUniforms] = {};
  };
  SolidProgram solids_[2];
  const GLint* SolidUniforms(GLuint program);
  bool ShadowsOn() const { return shadowFbo_ != 0; }

 public:
  bool HasShadows() const { return ShadowsOn(); }
};

// Builds a program from the shader prelude and the two bodies; 0 with `error` when it fails.
GLuint LinkProgram(const char* vs, const char* fs, std::string* error);

}  // namespace ct::render
