// The GL side: one instanced shader for every solid, one textured-quad batch for the UI.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <chrono>

#include <fmt/format.h>

#include "render/Gl.h"
#include "render/Hud.h"
#include "render/Render.h"
#include "render/ScenePass.h"
#include "render/Shaders.h"
#include "render/Text.h"
#include "engine/app/App.h"
#include "kit/PlayerRig.h"
#include "services/Services.h"

namespace ct::render {

namespace {

// Turns the world's state into GL draw calls for one frame. Solids are sorted into per-mesh lists
// with a level of detail, uploaded to one shared instance buffer and drawn mesh by mesh; the 2D
// side collects coloured triangles into a batch that goes out when its texture changes, when a 3D
// model has to be drawn in between, or when the frame ends. A frame gathers the widgets, renders
// pictures not yet asked for, draws the level, then layers HUD, widgets, touch controls, ads and
// statistics over it. Both sides share GL state and scratch lists, so the order of these steps
// matters.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// --- unit meshes ---------------------------------------------------------------------

struct MeshData {
  // Six floats per vertex, tightly packed: Count divides by this and Upload's 24-byte stride
  // depends on it, so a new attribute means changing all three.
  std::vector<float> vertices;  // pos3 normal3
  std::vector<uint16_t> indices;
  void Vertex(Vec3 p, Vec3 n) {
    vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
  }
  // The index the next vertex will get, which the builders take as the base of a face before
  // adding its corners. Indices are 16 bits wide, so a mesh has to stay within 65536 vertices; the
  // finest sphere built here has 19 * 13 = 247.
  uint16_t Count() const { return static_cast<uint16_t>(vertices.size() / 6); }
};

// Builds six separate faces of four vertices, 24 in all, because a corner shared between faces
// could carry just one normal and the edges would shade as if rounded.
MeshData MakeCube() {
  MeshData m;
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    // The first edge direction must not be parallel to the normal, or the cross product below
    // would be zero; faces looking along y therefore use x and the others use y. With v = n x u,
    // the corners run counter-clockwise seen from outside.
    Vec3 u = std::fabs(n.y) > 0.5f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    Vec3 v = Cross(n, u);
    uint16_t base = m.Count();
    for (int k = 0; k < 4; ++k) {
      // The corner order in (a, b) is (-,-), (+,-), (+,+), (-,+), a walk around the square, so the
      // triangles 0-1-2 and 0-2-3 cover it without crossing.
      float a = (k == 1 || k == 2) ? 0.5f : -0.5f;
      float b = (k >= 2) ? 0.5f : -0.5f;
      m.Vertex(n * 0.5f + u * a + v * b, n);
    }
    m.indices.insert(m.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                       uint16_t(base + 3)});
  }
  return m;
}

// Lays a grid of rings from the +y pole to the -y pole on a sphere of diameter 1, with the unit
// direction doubling as the smooth normal. The last column repeats the first, giving (slices + 1)
// * (stacks + 1) vertices. The triangles wind inward, and the puff drawing in DrawScene relies on
// that when it picks the face to cull.
MeshData MakeSphere(int slices, int stacks) {
  MeshData m;
  for (int i = 0; i <= stacks; ++i) {
    float phi = kPi * i / stacks;
    for (int j = 0; j <= slices; ++j) {
      float th = 2 * kPi * j / slices;
      Vec3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
      m.Vertex(n * 0.5f, n);
    }
  }
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      // a is a grid point and b the one below it on the next ring. With 18 slices a ring holds 19
      // vertices, so point 0 of ring 1 is vertex 19. The row length must stay slices + 1 to match
      // the loops above.
      uint16_t a = uint16_t(i * (slices + 1) + j), b = uint16_t(a + slices + 1);
      m.indices.insert(m.indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
  return m;
}

// Builds the side as bottom and top pairs with outward normals, then gives the two caps vertices
// of their own, since their normals point along y and sharing the rim would blur the edge. The
// axis is y, the diameter and the height are 1. With 18 slices that makes 38 side and 40 cap
// vertices and 72 triangles.
MeshData MakeCylinder(int slices) {
  MeshData m;
  for (int j = 0; j <= slices; ++j) {
    float th = 2 * kPi * j / slices;
    Vec3 n{std::cos(th), 0, std::sin(th)};
    m.Vertex(n * 0.5f + Vec3(0, -0.5f, 0), n);
    m.Vertex(n * 0.5f + Vec3(0, 0.5f, 0), n);
  }
  for (int j = 0; j < slices; ++j) {
    // Vertices alternate bottom, top around the side, so slice j starts at 2j: for j = 3 the quad
    // uses 6 and 7 from this edge and 8 and 9 from the next.
    uint16_t a = uint16_t(j * 2);
    m.indices.insert(m.indices.end(), {a, uint16_t(a + 1), uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 3),
                                       uint16_t(a + 2)});
  }
  for (int cap = 0; cap < 2; ++cap) {
    float y = cap ? 0.5f : -0.5f;
    Vec3 n{0, cap ? 1.0f : -1.0f, 0};
    // The cap is a fan: its centre goes in first, then slices + 1 rim points, so rim point j is
    // centre + 1 + j. The base must be read before the centre is added.
    uint16_t centre = m.Count();
    m.Vertex({0, y, 0}, n);
    for (int j = 0; j <= slices; ++j) {
      float th = 2 * kPi * j / slices;
      m.Vertex({0.5f * std::cos(th), y, 0.5f * std::sin(th)}, n);
    }
    for (int j = 0; j < slices; ++j)
      m.indices.insert(m.indices.end(), {centre, uint16_t(centre + 1 + j), uint16_t(centre + 2 + j)});
  }
  return m;
}

// The wedge of a ramp in the unit box: the slope rises from the bottom edge at -z to the top
// edge at +z; flat normals per face.
MeshData MakeWedge() {
  MeshData m;
  // Corners 0 to 3 are the bottom square, 4 and 5 the upper edge at +z. There is no upper corner
  // at -z, which is what makes the slope.
  const Vec3 p[6] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f},
                     {-0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f}};
  // Adds a flat face as a fan from its first corner, so the corners must go around a convex
  // outline. Four corners give the triangles 0-1-2 and 0-2-3, three give one. The vertices are
  // duplicated per face to keep the normals flat.
  auto face = [&](std::initializer_list<int> corners, Vec3 n) {
    uint16_t base = m.Count();
    for (int c : corners) m.Vertex(p[c], n);
    for (uint16_t k = 1; k + 1u < corners.size(); ++k)
      m.indices.insert(m.indices.end(), {base, uint16_t(base + k), uint16_t(base + k + 1)});
  };
  face({0, 1, 5, 4}, Vec3(0, 1, -1).Normalized());  // slope
  face({3, 2, 5, 4}, {0, 0, 1});                     // high end
  face({0, 1, 2, 3}, {0, -1, 0});                    // bottom
  face({0, 3, 4}, {-1, 0, 0});
  face({1, 2, 5}, {1, 0, 0});
  return m;
}

// What each instanced draw uses: the four shapes at full detail, then coarser spheres and
// cylinders for parts that cover few pixels (a figure's eyes and hands at ten metres) and for
// the sun's view, where a silhouette of a few texels needs no more.
enum Slot : int { kBoxSlot, kSphereSlot, kCylinderSlot, kWedgeSlot, kSphereMid, kSphereLow, kCylinderMid, kCylinderLow, kSlotCount };
// Add casts a Shape straight to a slot, so the first four slots must keep the values of the enum.
// Reordering either side stops the build here instead of drawing the wrong mesh.
static_assert(static_cast<int>(Shape::Box) == kBoxSlot && static_cast<int>(Shape::Sphere) == kSphereSlot &&
              static_cast<int>(Shape::Cylinder) == kCylinderSlot && static_cast<int>(Shape::Wedge) == kWedgeSlot);

// GL names of one uploaded mesh. Zero means not made yet, which the glDelete calls ignore, so a
// default value can be destroyed without a check.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ebo = 0;
  GLsizei indexCount = 0;
};

// One solid as the GPU reads it: 15 floats, 60 bytes without padding. DrawInstances copies these
// bytes as they are and describes them as attributes 2 to 6, so a change of type or size here has
// to be carried into its pointer calls.
struct Instance {
  float pos[3];
  float rot[4];
  float scale[3];
  float color[4];
  float surface;
};

// One corner of a 2D triangle: position in window pixels with y down, texture coordinates, then
// colour. Init gives the texture coordinates and the colour the fixed byte offsets 8 and 16, so
// the order of the fields is part of the contract.
struct QuadVertex {
  float x, y, u, v;
  float r, g, b, a;
};

// Shrinks a rectangle by d on each side and keeps its anchors. The size stops at zero: a width of
// 10 inset by 6 gives 0, not -2, which would draw a mirrored quad.
Rect Inset(const Rect& r, float d) {
  Rect o = r;
  o.x += d;
  o.y += d;
  o.width = std::max(0.0f, r.width - 2 * d);
  o.height = std::max(0.0f, r.height - 2 * d);
  return o;
}

// The light on a weapon shown on its stand (the shop, the HUD's picture).
const SceneView kStandLight = [] {
  SceneView v;
  v.sunColor = {0.82f, 0.78f, 0.72f, 1};
  v.skyLight = {0.55f, 0.56f, 0.58f, 1};
  v.groundLight = {0.34f, 0.33f, 0.32f, 1};
  return v;
}();

// Multiplies the brightness and leaves alpha alone, so shading a faded widget does not change how
// faded it is. Channels stop at 1: 0.9 scaled by 1.4 is 1.26 and becomes 1.
Color Scaled(Color c, float k) { return {std::min(1.0f, c.r * k), std::min(1.0f, c.g * k), std::min(1.0f, c.b * k), c.a}; }

}  // namespace

// ---------------------------------------------------------------------------------------

// The solid shader and where its own uniforms are (the scene pass sets the rest).
struct SolidProgram {
  GLuint id = 0;
  GLint viewProj = -1, lightDir = -1, eye = -1, sky = -1, fog = -1, unlit = -1, flash = -1;
  // Links the shared vertex shader with the given fragment shader and looks up the uniforms once.
  // A uniform the program does not use gets location -1, which glUniform ignores, so both programs
  // can be fed by the same code.
  bool Link(const char* fragment, std::string* error) {
    id = LinkProgram(shaders::kSolidVs, fragment, error);
    if (!id) return false;
    viewProj = glGetUniformLocation(id, "uViewProj");
    lightDir = glGetUniformLocation(id, "uLightDir");
    eye = glGetUniformLocation(id, "uEye");
    sky = glGetUniformLocation(id, "uSky");
    fog = glGetUniformLocation(id, "uFog");
    unlit = glGetUniformLocation(id, "uUnlit");
    flash = glGetUniformLocation(id, "uFlash");
    return true;
  }
};

// Holds the GL objects and the scratch behind Renderer. The 3D side fills `instances` and `keys`
// through Add and empties them in DrawInstances; the 2D side fills `quads` and empties it in
// Flush. Both must be empty of one job's content before the next changes the GL state, or that
// content would be drawn with the wrong settings.
struct Renderer::Impl : HudCanvas {
  // The opaque passes' solid program, and the translucent passes' (soft puffs drawn as puffs).
  SolidProgram solid, soft;
  GLuint quadProgram = 0;
  GLint uScreen = -1, uTex = -1, uRgba = -1;
  GpuMesh meshes[kSlotCount];
  GLuint instanceVbo = 0;
  // Counted in instances, as quadCapacity is counted in vertices; streamCapacity counts floats.
  // Each is the allocated size of its buffer, which is never shrunk.
  size_t instanceCapacity = 0;
  GLuint streamVao = 0, streamVbo = 0;
  size_t streamCapacity = 0;
  GLuint quadVao = 0, quadVbo = 0;
  size_t quadCapacity = 0;
  GLuint whiteTexture = 0, circleTexture = 0;
  FontCache font;
  ScenePass pass;

  // Per-frame scratch, kept between frames so steady-state drawing allocates nothing.
  std::vector<Instance> instances[kSlotCount];
  // How finely the solids added now are drawn: by the pixels they cover from `lodEye` (focal
  // length in pixels `lodFocal`; 0 draws everything at full detail), or for the sun's view.
  Vec3 lodEye;
  float lodFocal = 0;
  bool lodShadow = false;
  // Opaque solids are drawn nearest first, so the depth test spares the shading of what they
  // hide: a sort key per instance and the scratch to reorder them.
  std::vector<float> keys[kSlotCount];
  // Index and copy buffers for SortNearestFirst, which trades `sorted` with the list it has just
  // put in order.
  std::vector<uint32_t> order;
  std::vector<Instance> sorted;
  size_t triangles = 0;  // drawn in this view so far
  // The passes' times to the GL's finish, when asked for.
  bool timing = false;
  Renderer::PassTimes times;
  // The end of the previous timed pass. Lap moves it forward, so the measured times follow each
  // other without gaps.
  std::chrono::steady_clock::time_point lapStart;
  std::vector<float> stream;
  // Solids made from this view's figures: `extra` for opaque ones, which also cast shadows, and
  // `fading` for partly transparent ones, which are drawn later with blending.
  std::vector<Solid> extra, fading;
  std::vector<QuadVertex> quads;
  // The texture that the triangles waiting in `quads` need. It must not change while `quads` holds
  // something, so the drawing methods call Flush before they replace it.
  GLuint batchTexture = 0;
  bool batchRgba = false;  // the batch's texture is a picture
  // Pictures rendered from a 3D view, one per sprite name asked for (made or not).
  struct Picture {
    std::string sprite;
    GLuint texture = 0;
    // Separates a picture that can be drawn from a sprite that was asked for and gave none. The
    // second kind stays in the list too, so it is not asked for again.
    bool made = false;
  };
  std::vector<Picture> pictures;
  SceneView pictureScene;
  // Borrowed pointers into the scenes, collected afresh by GatherWidgets on each DrawFrame and not
  // to be kept beyond it, since the world owns the widgets.
  std::vector<Widget*> widgets;
  // Links a button to the image that stands for it. DrawWidgets draws buttons while it visits
  // their images, and this is how an image finds out that it belongs to one.
  struct ButtonLook {
    const Image* graphic;
    const Button* button;
  };
  std::vector<ButtonLook> buttonLooks;
  // The size of the window in pixels, set at the start of DrawFrame. The 2D shader, the layout and
  // the flip of y in DrawWeaponModel use it, so nothing 2D may be drawn before it is set.
  Vec2 screen;
  float uiScale = 1;
  // The HUD's weapon picture this frame (the HUD puts the ammunition beside it).
  bool hasWeaponPicture = false;
  Rect weaponPicture;

  // Needs the GL context to be current still. Names that were never generated are 0 and are
  // skipped by GL, so this also cleans up after an Init that failed halfway.
  ~Impl() {
    for (auto& m : meshes) {
      glDeleteVertexArrays(1, &m.vao);
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(1, &m.ebo);
    }
    glDeleteBuffers(1, &instanceVbo);
    glDeleteVertexArrays(1, &streamVao);
    glDeleteBuffers(1, &streamVbo);
    glDeleteVertexArrays(1, &quadVao);
    glDeleteBuffers(1, &quadVbo);
    glDeleteTextures(1, &whiteTexture);
    glDeleteTextures(1, &circleTexture);
    for (Picture& p : pictures) glDeleteTextures(1, &p.texture);
    glDeleteProgram(solid.id);
    glDeleteProgram(soft.id);
    glDeleteProgram(quadProgram);
  }

  // Copies a mesh into static buffers and records its layout in a vertex array: attributes 0 and 1
  // are position and normal, and 2 to 6 are reserved for the instance data. The index buffer
  // binding is stored in the vertex array, so it must be bound while that array is.
  GpuMesh Upload(const MeshData& d) {
    GpuMesh g;
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, d.vertices.size() * sizeof(float), d.vertices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(12));
    glGenBuffers(1, &g.ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, d.indices.size() * 2, d.indices.data(), GL_STATIC_DRAW);
    g.indexCount = static_cast<GLsizei>(d.indices.size());
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    for (int loc = 2; loc <= 6; ++loc) {
      glEnableVertexAttribArray(loc);
      // A divisor of 1 makes these attributes advance once per instance instead of once per
      // vertex. Their pointers are not set here, as the place of a mesh's instances in the shared
      // buffer changes with each draw.
      glVertexAttribDivisor(loc, 1);
    }
    glBindVertexArray(0);
    return g;
  }

  // Makes a single-channel texture, the kind the batch draws with `uRgba` off. The edges are
  // clamped so that linear filtering at the border does not pick up the opposite side.
  static GLuint MakeTexture(int w, int h, const std::vector<uint8_t>& pixels) {
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // Rows are packed without padding, while GL expects them to start at multiples of 4 bytes by
    // default. A one-pixel-wide image would otherwise be read past its data.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
  }

  // Builds the GL resources in order of need and stops at the first failure, leaving the message
  // to the step that failed. What was made until then is freed by the destructor when Create drops
  // the object.
  bool Init(std::string* error) {
    if (!solid.Link(shaders::kSolidFs, error) || !soft.Link(shaders::SoftSolidFs(), error)) return false;
    quadProgram = LinkProgram(shaders::kQuadVs, shaders::kQuadFs, error);
    if (!quadProgram) return false;
    uScreen = glGetUniformLocation(quadProgram, "uScreen");
    uTex = glGetUniformLocation(quadProgram, "uTex");
    uRgba = glGetUniformLocation(quadProgram, "uRgba");

    // Must come before the meshes are uploaded, because Upload binds this buffer.
    glGenBuffers(1, &instanceVbo);
    meshes[kBoxSlot] = Upload(MakeCube());
    meshes[kSphereSlot] = Upload(MakeSphere(18, 12));
    meshes[kSphereMid] = Upload(MakeSphere(12, 8));
    meshes[kSphereLow] = Upload(MakeSphere(8, 5));
    meshes[kCylinderSlot] = Upload(MakeCylinder(18));
    meshes[kCylinderMid] = Upload(MakeCylinder(10));
    meshes[kCylinderLow] = Upload(MakeCylinder(6));
    meshes[kWedgeSlot] = Upload(MakeWedge());

    // World-space triangles have their own layout of 10 floats, 40 bytes: position, normal and
    // colour. The colour goes to attribute 5, the same as for instances, so the solid shader
    // serves both. Attributes 2, 3, 4 and 6 stay disabled here and take the constants that
    // DrawMeshTriangles sets.
    glGenVertexArrays(1, &streamVao);
    glBindVertexArray(streamVao);
    glGenBuffers(1, &streamVbo);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 40, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 40, reinterpret_cast<void*>(12));
    glEnableVertexAttribArray(5);
    glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, 40, reinterpret_cast<void*>(24));
    glBindVertexArray(0);

    glGenVertexArrays(1, &quadVao);
    glBindVertexArray(quadVao);
    glGenBuffers(1, &quadVbo);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
    glBindVertexArray(0);

    // A single white texel lets plain colours pass through the same shader and batch as text and
    // discs.
    whiteTexture = MakeTexture(1, 1, {255});
    constexpr int kCircle = 128;
    std::vector<uint8_t> circle(kCircle * kCircle);
    for (int y = 0; y < kCircle; ++y)
      for (int x = 0; x < kCircle; ++x) {
        float dx = x + 0.5f - kCircle / 2.0f, dy = y + 0.5f - kCircle / 2.0f;
        float d = std::sqrt(dx * dx + dy * dy);
        // Full inside, zero outside, with a ramp one texel wide at the rim for a smooth edge. At a
        // distance of 63 from the middle the value is 255, at 63.5 it is 127, at 64 it is 0.
        circle[y * kCircle + x] = static_cast<uint8_t>(255 * Clamp01(kCircle / 2.0f - d));
      }
    circleTexture = MakeTexture(kCircle, kCircle, circle);
    if (!pass.Init(error)) return false;
    if (!font.Load(kFontFile, kMaxFontSizes, error)) return false;
    // Saves the batch from growing step by step in the first frames. It is a starting size, not a
    // limit.
    quads.reserve(8192);
    return true;
  }

  // --- 3D --------------------------------------------------------------------------

  void StartTiming() {
    if (!timing) return;
    // GL runs commands later than they are issued. Waiting for it here keeps earlier work out of
    // the first measured pass, at the price of a stall, so this happens only while timing is on.
    glFinish();
    lapStart = std::chrono::steady_clock::now();
  }
  // Stores the milliseconds since the last lap and starts the next one. A lap covers everything
  // issued since the previous call, so the calls in DrawScene must stay in the order of the
  // passes: `shadowMs`, for instance, also holds the clear and the uniform setup.
  void Lap(float& ms) {
    if (!timing) return;
    glFinish();
    const auto now = std::chrono::steady_clock::now();
    ms = std::chrono::duration<float, std::milli>(now - lapStart).count();
    lapStart = now;
  }

  // Full detail for whatever is drawn next (pictures, the shop's weapons, the view model).
  void DetailFull() {
    lodFocal = 0;
    lodShadow = false;
  }
  void DetailFrom(Vec3 eye, float fieldOfView, float pixelHeight) {
    lodEye = eye;
    // The height in pixels of something 1 unit tall at distance 1. A view 720 pixels high with 60
    // degrees gives 360 / tan(30) = 624, so a part of size 1 covers about 62 pixels at distance
    // 10. The floor of 1 degree keeps the tangent away from zero.
    lodFocal = pixelHeight * 0.5f / std::tan(std::max(fieldOfView, 1.0f) * kDeg2Rad * 0.5f);
    lodShadow = false;
  }
  void DetailForSun() {
    lodFocal = 0;
    lodShadow = true;
  }

  // Queues a solid for the next DrawInstances, choosing its mesh from the current detail mode, or
  // drops it when it would be too small to matter. One of the Detail methods decides the mode
  // beforehand, and it stays in force until another is called.
  void Add(const Solid& s) {
    const float size = std::max({std::fabs(s.scale.x), std::fabs(s.scale.y), std::fabs(s.scale.z)});
    // A part smaller than a shadow texel or two (eyes, a nose, a trigger) casts nothing worth
    // drawing.
    if (lodShadow && size < 0.06f) return;
    // The full-detail slot has the same number as the shape. The branches below may replace it
    // with a coarser mesh; boxes and wedges have none and keep this one.
    int slot = static_cast<int>(s.shape);
    float key = 0;
    if (lodShadow) {
      if (s.shape == Shape::Sphere) slot = kSphereLow;
      else if (s.shape == Shape::Cylinder) slot = kCylinderLow;
    } else if (lodFocal > 0) {
      if (s.shape == Shape::Box || s.shape == Shape::Wedge) {
        // The nearest point of the block: a long wall beside the eye is near however far its
        // middle is.
        const Vec3 local = s.rotation.Inverse() * (lodEye - s.position);
        // Works in the block's own axes, where the distance outside each half extent is simple to
        // find. For a wall scaled (20, 3, 0.2) and an eye at (8, 0, 1.1) from its middle this
        // gives (0, 0, 1), so the key is 1 although the middle is about 8 away. An eye inside
        // gives 0.
        const Vec3 out{std::max(0.0f, std::fabs(local.x) - 0.5f * std::fabs(s.scale.x)),
                       std::max(0.0f, std::fabs(local.y) - 0.5f * std::fabs(s.scale.y)),
                       std::max(0.0f, std::fabs(local.z) - 0.5f * std::fabs(s.scale.z))};
        key = out.Length();
      } else {
        // Round shapes use the distance to a sphere around them of half their largest extent. It
        // goes to 0 when the eye is within it.
        key = std::max(0.0f, (s.position - lodEye).Length() - 0.5f * size);
      }
      // Under a pixel across, a part would only flicker in and out between the pixels.
      if (size * lodFocal < 0.8f * std::max(key, 0.05f)) return;
      if (s.shape == Shape::Sphere || s.shape == Shape::Cylinder) {
        // The outline's pixels across: a sphere's widest extent, a cylinder's diameter.
        const bool sphere = s.shape == Shape::Sphere;
        // A cylinder's length is left out, because only its round outline shows the number of
        // slices. A long thin barrel may therefore use a coarse mesh even close by.
        const float across = sphere ? size : std::max(std::fabs(s.scale.x), std::fabs(s.scale.z));
        // The floor of 0.05 avoids dividing by zero when the eye touches the part. With a focal
        // length of 624, a sphere of 0.25 covers 156 pixels at distance 1 and keeps full detail,
        // 31 at distance 5 and takes the middle mesh, and 7.8 at distance 20 and takes the lowest.
        const float pixels = across * lodFocal / std::max(key, 0.05f);
        if (pixels < 14) slot = sphere ? kSphereLow : kCylinderLow;
        else if (pixels < 56) slot = sphere ? kSphereMid : kCylinderMid;
      }
    }
    Instance in{{s.position.x, s.position.y, s.position.z},
                {s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w},
                {s.scale.x, s.scale.y, s.scale.z},
                {s.color.r, s.color.g, s.color.b, s.color.a},
                static_cast<float>(s.surface)};
    // The instance and its key are added together so that the same index refers to the same solid
    // in both lists; the sort depends on that.
    instances[slot].push_back(in);
    keys[slot].push_back(key);
  }

  // Gives each list room for n solids. A vector that already has the room is left alone, so
  // repeating this for each view costs next to nothing.
  void Reserve(size_t n) {
    for (int k = 0; k < kSlotCount; ++k) {
      instances[k].reserve(n);
      keys[k].reserve(n);
    }
    order.reserve(n);
    sorted.reserve(n);
  }

  // Puts each list in the order of its keys, nearest first.
  void SortNearestFirst() {
    for (int k = 0; k < kSlotCount; ++k) {
      auto& list = instances[k];
      const auto& key = keys[k];
      if (list.size() < 2) continue;
      // Sorts small indices instead of moving 60-byte instances on each swap, then copies the
      // instances once in their final order.
      order.resize(list.size());
      for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key[a] < key[b]; });
      sorted.clear();
      for (uint32_t i : order) sorted.push_back(list[i]);
      // Trades storage with the scratch instead of copying back. The keys keep their old order and
      // no longer match the list, so DrawInstances has to follow, which clears both, before
      // anything else is added or sorted.
      list.swap(sorted);
    }
  }

  // Draws what was added and empties the lists.
  void DrawInstances() {
    // The total is needed first, because the lists share one buffer and it must be large enough
    // before the first part is written.
    size_t total = 0;
    for (auto& list : instances) total += list.size();
    if (total == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    // Growth at least doubles the buffer, so a slowly rising count does not reallocate at each
    // step. In both branches passing null gives the buffer new storage, which lets GL finish
    // earlier draws from the old contents while this one is filled.
    if (total > instanceCapacity) {
      instanceCapacity = std::max(total, instanceCapacity * 2);
      glBufferData(GL_ARRAY_BUFFER, instanceCapacity * sizeof(Instance), nullptr, GL_STREAM_DRAW);
    } else {
      glBufferData(GL_ARRAY_BUFFER, instanceCapacity * sizeof(Instance), nullptr, GL_STREAM_DRAW);  // orphan
    }
    size_t offset = 0;
    for (int k = 0; k < kSlotCount; ++k) {
      auto& list = instances[k];
      if (list.empty()) continue;
      glBufferSubData(GL_ARRAY_BUFFER, offset * sizeof(Instance), list.size() * sizeof(Instance), list.data());
      glBindVertexArray(meshes[k].vao);
      // Attribute pointers are byte offsets into the bound buffer, and they are set again for each
      // mesh to start at its own part. With 10 boxes ahead of them, the spheres start at 10 * 60 =
      // byte 600.
      const char* base = reinterpret_cast<const char*>(offset * sizeof(Instance));
      glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), base + offsetof(Instance, pos));
      glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), base + offsetof(Instance, rot));
      glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, sizeof(Instance), base + offsetof(Instance, scale));
      glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), base + offsetof(Instance, color));
      glVertexAttribPointer(6, 1, GL_FLOAT, GL_FALSE, sizeof(Instance), base + offsetof(Instance, surface));
      triangles += list.size() * static_cast<size_t>(meshes[k].indexCount / 3);
      glDrawElementsInstanced(GL_TRIANGLES, meshes[k].indexCount, GL_UNSIGNED_SHORT, nullptr,
                              static_cast<GLsizei>(list.size()));
      offset += list.size();
      list.clear();
      // Cleared along with the instances so that both start the next pass level; clearing keeps
      // their memory for reuse.
      keys[k].clear();
    }
    glBindVertexArray(0);
  }

  // Draws the view's loose triangles, already in world space, with whichever solid program is
  // current. It is called for the shadow and for the colour pass, and rebuilds its vertices both
  // times.
  void DrawMeshTriangles(const SceneView& view) {
    if (view.meshTriangles.empty()) return;
    stream.clear();
    // Takes whole triangles only: with 7 points, two are drawn and the last point is ignored.
    // Counting this way also avoids subtracting from an unsigned size of zero.
    for (size_t t = 0; t * 3 + 2 < view.meshTriangles.size(); ++t) {
      Vec3 a = view.meshTriangles[t * 3], b = view.meshTriangles[t * 3 + 1], c = view.meshTriangles[t * 3 + 2];
      // One normal per triangle, taken from the order of its corners, so reversing them turns the
      // lit side around.
      Vec3 n = Cross(b - a, c - a).Normalized();
      // Colours are given per triangle and may run out before the triangles do; the rest are
      // white.
      Color col = t < view.meshColors.size() ? view.meshColors[t] : Color::White();
      for (Vec3 p : {a, b, c}) stream.insert(stream.end(), {p.x, p.y, p.z, n.x, n.y, n.z, col.r, col.g, col.b, col.a});
    }
    glBindVertexArray(streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    if (stream.size() > streamCapacity) streamCapacity = std::max(stream.size(), streamCapacity * 2);
    glBufferData(GL_ARRAY_BUFFER, streamCapacity * sizeof(float), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, stream.size() * sizeof(float), stream.data());
    // The instance attributes are constant for world-space triangles.
    glVertexAttrib3f(2, 0, 0, 0);
    // The identity rotation, with a zero position and a unit scale around it, stands in for an
    // instance that leaves the points where they are.
    glVertexAttrib4f(3, 0, 0, 0, 1);
    glVertexAttrib3f(4, 1, 1, 1);
    glVertexAttrib1f(6, 0);
    // Ten floats make a vertex and thirty make a triangle, which the count on the next line uses.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(stream.size() / 10));
    triangles += stream.size() / 30;
    glBindVertexArray(0);
  }

  // Turns effects into ordinary solids and queues them, leaving blending and depth range to the
  // caller. Age runs from 0 to 1 over an effect's life and opacity falls with it. A muzzle flash
  // makes four solids, the largest number here, and DrawScene's call to Reserve counts on that 4.
  void AddEffects(const std::vector<Effect>& effects) {
    for (const Effect& e : effects) {
      float fade = 1 - Clamp01(e.age);
      if (e.kind == EffectKind::MuzzleFlash) {
        // A hot core and a star of short flames, turned a little each frame.
        Add({Shape::Sphere, e.position, Quat::Identity(), Vec3::One() * (1.4f * e.radius), {1, 0.95f, 0.7f, fade}});
        // The angle comes from the effect's position and age instead of a random number, so the
        // flash changes as it moves or ages while the same input draws the same picture.
        const Quat spin = Quat::AngleAxis(e.position.x * 900 + e.age * 200, Vec3(0.3f, 1, 0.2f).Normalized());
        // Three bars 60 degrees apart, each reaching out on both sides of the middle, make a star
        // with six points.
        for (int k = 0; k < 3; ++k) {
          const Quat q = spin * Quat::AngleAxis(60.0f * k, Vec3::Forward());
          Add({Shape::Box, e.position, q, {e.radius * 0.35f, e.radius * 3.2f * (1 - 0.4f * e.age), e.radius * 0.35f},
               {1, 0.7f, 0.3f, 0.8f * fade}});
        }
      } else if (e.kind == EffectKind::Spark || e.kind == EffectKind::Tracer) {
        const Vec3 d = e.to - e.position;
        const float len = d.Length();
        // The direction is found by dividing by the length, so a streak with no length has to be
        // skipped.
        if (len < 1e-4f) continue;
        const Color c = e.kind == EffectKind::Spark ? Color{1, 0.8f, 0.35f, fade} : Color{1, 0.88f, 0.55f, 0.75f * fade};
        // The box lies at the midpoint, is stretched along its own y to the full length, and is
        // then turned from up to the direction of travel. The length must go into y for the
        // rotation to fit.
        Add({Shape::Box, (e.position + e.to) * 0.5f, Quat::FromToRotation(Vec3::Up(), d / len), {2 * e.radius, len, 2 * e.radius}, c});
      } else
        Add({Shape::Sphere, e.position, Quat::Identity(), Vec3::One() * (2 * e.radius * (0.4f + Clamp01(e.age))),
             {1, 0.45f, 0.1f, 0.9f * fade}, kSoftPuff});
    }
  }

  // The share of the depth range in front of the level that the gun in hand is drawn in.
  static constexpr double kViewDepth = 0.04;

  // Makes a program current and gives it this view's camera, light and fog. Uniform values belong
  // to a program, so the opaque and the soft one need a call each, and the glUniform calls that
  // follow in DrawScene act on the one passed last.
  void UseSolid(const SolidProgram& p, const SceneView& view, const Mat4& vp, bool shadowed) {
    glUseProgram(p.id);
    pass.SetUpSolidProgram(p.id, view, shadowed);
    glUniformMatrix4fv(p.viewProj, 1, GL_FALSE, vp.m);
    const Vec3 l = view.lightDirection.Normalized();
    glUniform3f(p.lightDir, l.x, l.y, l.z);
    glUniform3f(p.eye, view.camera.position.x, view.camera.position.y, view.camera.position.z);
    glUniform3f(p.sky, view.sky.r, view.sky.g, view.sky.b);
    glUniform2f(p.fog, view.fogStart, view.fogEnd);
    glUniform1i(p.unlit, 0);
    glUniform4f(p.flash, view.flashLight.x, view.flashLight.y, view.flashLight.z, view.flashStrength);
  }

  // Draws one view into the framebuffer that is bound on entry, which may be the window or a
  // picture. The passes run as shadow, gun in hand, opaque, sky, translucent, then glowing
  // effects; blended ones need the opaque depth to be there already. It ends with depth test and
  // blending off, the full depth range and full detail.
  void DrawScene(const SceneView& view, Vec2 fb) {
    // Remembered because the shadow pass draws elsewhere, and EndShadow is told where to return
    // to.
    GLint target = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    const GLsizei width = static_cast<GLsizei>(fb.x), height = static_cast<GLsizei>(fb.y);
    triangles = 0;
    StartTiming();
    // The unit meshes do not share a winding: the cube's faces turn outward and the sphere's
    // inward. Culling must therefore stay off except for draws that hold spheres alone.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    extra.clear();
    fading.clear();
    // Opaque figures join the level, partly transparent ones wait for the blended pass, and those
    // with an alpha of 0 or less are not drawn.
    for (const Figure& f : view.figures)
      if (f.alpha >= 1) SceneCollector::AppendFigure(f, extra);
      else if (f.alpha > 0) SceneCollector::AppendFigure(f, fading);
    // Any list may take all of a pass's solids as they move between levels of detail, so each
    // holds room for them all: no list grows in the middle of play.
    Reserve(view.solids.size() + extra.size() + fading.size() + view.translucent.size() +
            4 * (view.effects.size() + view.viewEffects.size()) + view.viewSolids.size());

    // The sun's depth of the level and the figures first, for their shadows.
    const bool shadowed = pass.HasShadows();
    if (shadowed) {
      DetailForSun();
      for (const Solid& s : view.solids) Add(s);
      for (const Solid& s : extra) Add(s);
      pass.BeginShadow(view);
      // Also empties the lists, so that the coarse shapes picked for the sun do not carry over
      // into the colour passes.
      DrawInstances();
      DrawMeshTriangles(view);
      pass.EndShadow(target, width, height);
    }
    // Must follow the shadow pass, which leaves the detail set for the sun.
    DetailFrom(view.camera.position, view.camera.fieldOfView, fb.y);

    glViewport(0, 0, width, height);
    glClearColor(view.sky.r, view.sky.g, view.sky.b, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float aspect = fb.y > 0 ? fb.x / fb.y : 1;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    const Mat4 vp = ViewProjection(view.camera, aspect);
    UseSolid(solid, view, vp, shadowed);
    Lap(times.shadowMs);
    if (view.weaponInView) {
      // The gun in hand first, in a slice of depth of its own in front of everything: it never
      // sinks into a wall, and the level behind it is not shaded only to be covered.
      glDepthRange(0, kViewDepth);
      // Moves the fog far beyond the gun so that it is never tinted. The view's own distances are
      // put back before the level is drawn.
      glUniform2f(solid.fog, 1e6f, 2e6f);
      for (const Solid& s : view.viewSolids) Add(s);
      DrawInstances();
      glUniform2f(solid.fog, view.fogStart, view.fogEnd);
      // The level takes the remaining 0.04 to 1 of the range, so its nearest point is still behind
      // the gun's farthest. Without a weapon in view the range stays at the full 0 to 1.
      glDepthRange(kViewDepth, 1);
    }
    for (const Solid& s : view.solids) Add(s);
    for (const Solid& s : extra) Add(s);
    SortNearestFirst();
    DrawInstances();
    DrawMeshTriangles(view);
    Lap(times.solidsMs);
    pass.DrawSky(view, aspect);
    Lap(times.skyMs);

    // Translucent volumes (goal areas), the fading dead and glowing effects, without depth
    // writes.
    UseSolid(soft, view, vp, shadowed);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Translucent solids are tested against the opaque depth but leave it unchanged, so they do
    // not hide one another whatever their order.
    glDepthMask(GL_FALSE);
    bool puffs = false;
    // Puffs are held back for a draw of their own, as the culling they need would damage other
    // shapes.
    for (const Solid& s : view.translucent)
      if (s.surface != kSoftPuff) Add(s);
      else puffs = true;
    for (const Solid& s : fading) Add(s);
    DrawInstances();
    if (puffs) {
      // Puffs of smoke and dust only by their near side (the sphere's triangles turn inward):
      // the far one would double the fill for the same look.
      for (const Solid& s : view.translucent)
        if (s.surface == kSoftPuff) Add(s);
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      DrawInstances();
      glCullFace(GL_BACK);
      glDisable(GL_CULL_FACE);
    }
    glUniform1i(soft.unlit, 1);
    // Adding to the colour behind makes overlapping effects brighter, and the result does not
    // depend on the order they are drawn in.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    AddEffects(view.effects);
    DrawInstances();
    if (view.weaponInView && !view.viewEffects.empty()) {
      // The gun's flash, over the gun.
      glDepthRange(0, kViewDepth);
      AddEffects(view.viewEffects);
      DrawInstances();
    }
    // Depth range and depth mask are global GL state. Leaving the gun's narrow range or a closed
    // mask behind would spoil the next view's clear and depth test.
    glDepthRange(0, 1);
    glUniform1i(soft.unlit, 0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // Models shown in the 2D interface are queued through the same Add, without a call to set the
    // detail, and would otherwise be thinned out by this view's camera.
    DetailFull();
    Lap(times.restMs);
    // Counts the triangles of all passes of this view, the shadow pass included.
    times.triangles = triangles;
  }

  // --- pictures ----------------------------------------------------------------------

  const Picture* PictureOf(std::string_view sprite) const {
    // Compares whole names. The result points into the vector, so it must not be held across
    // MakePictures, which may move the entries when it adds one.
    for (const Picture& p : pictures)
      if (p.sprite == sprite) return &p;
    return nullptr;
  }

  // Sprites with a drawing of their own (and plain plates) never ask for a picture.
  static bool DrawnOtherwise(std::string_view sprite) {
    // Finding a prefix with rfind at position 0 tests just the start of the name. The prefixes
    // must agree with the cases in DrawSprite: one that is missing here would have a picture made
    // that is never shown.
    return sprite.empty() || sprite == "button" || sprite.rfind("weapon_", 0) == 0 || sprite.rfind("tutorial_", 0) == 0 ||
           sprite.rfind("loading", 0) == 0;
  }

  // Asks for the pictures of the widgets about to be drawn that were never asked for, and
  // renders each view given into a texture kept for the run. Once every sprite on screen has
  // been asked for, this only compares names.
  void MakePictures(const std::function<bool(std::string_view, SceneView&)>& source) {
    if (!source) return;
    // Works on the list from GatherWidgets, which has to run first. Two images with the same
    // sprite share one picture, because the first adds the entry that the second finds.
    for (Widget* w : widgets) {
      auto* img = dynamic_cast<Image*>(w);
      if (!img || DrawnOtherwise(img->sprite) || PictureOf(img->sprite)) continue;
      Picture made;
      made.sprite = img->sprite;
      pictureScene.Clear();
      if (source(made.sprite, pictureScene)) made.texture = RenderPicture(pictureScene);
      made.made = made.texture != 0;
      // Stored even when the source had no view or the rendering failed. Without the entry the
      // attempt would be repeated in each frame.
      pictures.push_back(std::move(made));
    }
  }

  // Draws a view into a texture of its own (at three times a map button's size, mipmapped,
  // so it is smooth when drawn smaller). 0 when the GL cannot render off screen.
  GLuint RenderPicture(const SceneView& view) {
    GLuint tex = 0, depth = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kPictureWidth, kPictureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kPictureWidth, kPictureHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The view is drawn by the same method as the level, which takes the framebuffer bound above
    // as its target.
    if (ok) DrawScene(view, {static_cast<float>(kPictureWidth), static_cast<float>(kPictureHeight)});
    // Leaves the window's framebuffer bound, while the viewport still has the picture's size.
    // DrawFrame makes pictures before it draws anything else, and the drawing that follows sets
    // the viewport again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The framebuffer and the depth buffer were needed just for the drawing; the texture lives on
    // and passes to the caller, whose `pictures` list frees it in the end.
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &depth);
    if (!ok) {
      glDeleteTextures(1, &tex);
      return 0;
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    // The smaller levels are made from the finished image, so this must come after the drawing.
    // The minifying filter chosen above reads them.
    glGenerateMipmap(GL_TEXTURE_2D);
    return tex;
  }

  // A weapon's model (the parts the hand holds in missions) turned by `turn`, in a 3D view of
  // its own inside a pixel rectangle: seen from its right side, the muzzle to the right.
  void DrawWeaponModel(const kit::WeaponModel& model, Quat turn, const Rect& px) {
    if (px.width < 2 || px.height < 2 || model.parts.empty()) return;
    // A soft light on the stand behind it.
    const Vec2 centre{px.x + px.width * 0.5f, px.y + px.height * 0.5f};
    Disc(centre, px.height * 0.5f, {0.5f, 0.6f, 0.7f, 0.06f});
    Disc(centre, px.height * 0.34f, {0.5f, 0.6f, 0.7f, 0.06f});
    // Sends out the discs and whatever 2D was queued before. Left in the batch, they would be
    // drawn after the model and cover it.
    Flush();
    // Starts inside out, so the first part replaces both corners whatever its position.
    Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const kit::WeaponModelPart& p : model.parts) {
      lo = {std::min(lo.x, p.centre.x - p.size.x * 0.5f), std::min(lo.y, p.centre.y - p.size.y * 0.5f),
            std::min(lo.z, p.centre.z - p.size.z * 0.5f)};
      hi = {std::max(hi.x, p.centre.x + p.size.x * 0.5f), std::max(hi.y, p.centre.y + p.size.y * 0.5f),
            std::max(hi.z, p.centre.z + p.size.z * 0.5f)};
    }
    const Vec3 mid = (lo + hi) * 0.5f;
    // Far enough for its length to fit the width whichever way it has turned; short guns
    // are not blown up past a hand's size.
    const float length = std::max(hi.z - lo.z, 0.34f);
    CameraView cam;
    cam.fieldOfView = 30;
    const float aspect = px.width / px.height;
    const float tanH = std::tan(cam.fieldOfView * 0.5f * kDeg2Rad) * aspect;
    // The first term is where half the length fills half the width, with 5 % to spare; the second
    // makes room for the end that swings toward the camera. A length of 1 in a rectangle twice as
    // wide as high gives 0.5 / 0.536 * 1.05 + 0.3 = about 1.28.
    const float distance = length * 0.5f / tanH * 1.05f + length * 0.3f;
    const Vec3 back = Vec3(1, 0.3f, 0).Normalized();
    cam.position = back * distance;
    cam.rotation = Quat::LookRotation(-back);
    cam.nearPlane = 0.02f;
    cam.farPlane = distance * 4;

    const GLint x = static_cast<GLint>(std::lround(px.x));
    // GL measures y from the bottom of the window, the layout from the top. In a window 720 high,
    // a rectangle at y 100 with a height of 200 starts at 720 - 100 - 200 = 420.
    const GLint y = static_cast<GLint>(std::lround(screen.y - px.y - px.height));
    const GLsizei w = static_cast<GLsizei>(std::lround(px.width)), h = static_cast<GLsizei>(std::lround(px.height));
    glEnable(GL_SCISSOR_TEST);
    // The viewport does not limit glClear, the scissor does: it keeps the depth clear inside this
    // rectangle.
    glScissor(x, y, w, h);
    glViewport(x, y, w, h);
    glClearDepth(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glUseProgram(solid.id);
    const Mat4 vp = ViewProjection(cam, aspect);
    glUniformMatrix4fv(solid.viewProj, 1, GL_FALSE, vp.m);
    const Vec3 l = Vec3(-0.5f, -0.8f, -0.3f).Normalized();
    glUniform3f(solid.lightDir, l.x, l.y, l.z);
    glUniform3f(solid.eye, cam.position.x, cam.position.y, cam.position.z);
    glUniform3f(solid.sky, 0, 0, 0);
    glUniform2f(solid.fog, 1e6f, 2e6f);
    glUniform1i(solid.unlit, 0);
    pass.SetUpSolidProgram(solid.id, kStandLight, false);
    // The solid program still holds the muzzle flash light of the last view, which would shine on
    // the stand.
    glUniform4f(solid.flash, 0, 0, 0, 0);
    for (const kit::WeaponModelPart& p : model.parts) {
      if (std::strcmp(p.name, "hand") == 0) continue;  // on the stand, not in a hand
      // Its colours lifted a little: the darkest metal would vanish into the dark panel.
      const Color c{std::min(1.0f, p.color.r * 1.6f + 0.06f), std::min(1.0f, p.color.g * 1.6f + 0.06f),
                    std::min(1.0f, p.color.b * 1.6f + 0.06f), 1};
      // The turn is applied to a part's offset from the middle and to its own rotation, so the
      // model turns as one rigid piece about its centre.
      Add({Shape::Box, turn * (p.centre - mid), turn * Quat::Euler(p.pitch, 0, 0), p.size, c});
    }
    DrawInstances();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Puts back what the 2D batch expects: the full window as viewport, no depth test and normal
    // blending. Widgets that come after the model are drawn with this state.
    glViewport(0, 0, static_cast<GLsizei>(screen.x), static_cast<GLsizei>(screen.y));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

  // A picture in a pixel rectangle, top row at the top (the texture's rows run bottom up).
  void DrawPicture(const Picture& p, const Rect& px, Color tint) {
    // Sets `batchRgba` along with the texture, since the two describe the same batch and are read
    // together in Flush.
    if (p.texture != batchTexture) {
      Flush();
      batchTexture = p.texture;
      batchRgba = true;
    }
    QuadVertex a{px.x, px.y, 0, 1, tint.r, tint.g, tint.b, tint.a};
    QuadVertex b{px.x + px.width, px.y, 1, 1, tint.r, tint.g, tint.b, tint.a};
    QuadVertex d{px.x + px.width, px.y + px.height, 1, 0, tint.r, tint.g, tint.b, tint.a};
    QuadVertex e{px.x, px.y + px.height, 0, 0, tint.r, tint.g, tint.b, tint.a};
    quads.insert(quads.end(), {a, b, d, a, d, e});
  }

  // --- 2D --------------------------------------------------------------------------

  void Flush() {
    // Draws the waiting triangles with the current batch texture and empties the list. It has to
    // run before the texture changes, before other GL drawing that must appear on top, and at the
    // end of the frame. An empty batch returns at once, so extra calls cost little.
    if (quads.empty()) return;
    glUseProgram(quadProgram);
    glUniform2f(uScreen, screen.x, screen.y);
    glUniform1i(uTex, 0);
    glUniform1i(uRgba, batchRgba ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, batchTexture);
    glBindVertexArray(quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo);
    // Grows by at least doubling; the null upload that follows replaces the storage on each flush,
    // so GL need not wait for a draw still using the old contents.
    if (quads.size() > quadCapacity) quadCapacity = std::max(quads.size(), quadCapacity * 2);
    glBufferData(GL_ARRAY_BUFFER, quadCapacity * sizeof(QuadVertex), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, quads.size() * sizeof(QuadVertex), quads.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(quads.size()));
    glBindVertexArray(0);
    quads.clear();
  }

  // Queues a rectangle as two triangles and starts a new batch when the texture differs from the
  // last one. Keeping draws with the same texture together saves draw calls, but the order of the
  // calls decides what covers what.
  void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, Color c, GLuint tex) {
    if (tex != batchTexture) {
      Flush();
      batchTexture = tex;
      batchRgba = false;
      // Font atlases and masks hold one channel while pictures hold full colour, and the shader
      // has to be told which. The search runs only when the texture changes.
      for (const Picture& p : pictures)
        if (p.made && p.texture == tex) batchRgba = true;
    }
    QuadVertex a{x0, y0, u0, v0, c.r, c.g, c.b, c.a}, b{x1, y0, u1, v0, c.r, c.g, c.b, c.a};
    QuadVertex d{x1, y1, u1, v1, c.r, c.g, c.b, c.a}, e{x0, y1, u0, v1, c.r, c.g, c.b, c.a};
    quads.insert(quads.end(), {a, b, d, a, d, e});
  }

  // The HUD's drawing (HudCanvas).
  void Triangle(Vec2 a, Vec2 b, Vec2 c, Color col) override {
    if (col.a > 0) Shaded(a, b, c, col, col, col);
  }
  // Colours are given per corner and blend across the triangle, which is how gradients are made.
  // All corners use the middle of the white texel, so the texture adds nothing.
  void Shaded(Vec2 a, Vec2 b, Vec2 c, Color ca, Color cb, Color cc) override {
    if (whiteTexture != batchTexture) {
      Flush();
      batchTexture = whiteTexture;
      batchRgba = false;
    }
    quads.insert(quads.end(), {QuadVertex{a.x, a.y, 0.5f, 0.5f, ca.r, ca.g, ca.b, ca.a},
                               QuadVertex{b.x, b.y, 0.5f, 0.5f, cb.r, cb.g, cb.b, cb.a},
                               QuadVertex{c.x, c.y, 0.5f, 0.5f, cc.r, cc.g, cc.b, cc.a}});
  }
  void Label(std::string_view text, const Rect& px, float pixelSize, Color c, TextAlignment align) override {
    DrawText(text, px, pixelSize, c, align);
  }
  // A slot outside the inventory is moved to the nearest valid one: -1 draws slot 0, and a number
  // past the end draws the last. The list of slots must not be empty.
  void WeaponIcon(int slot, const Rect& px, Color tint) override {
    const auto& slots = kit::WeaponSlots();
    DrawGun(px, kit::WeaponModelOf(slots[static_cast<size_t>(std::clamp(slot, 0, static_cast<int>(slots.size()) - 1))].look),
            1, tint);
  }

  void Fill(const Rect& px, Color c) override {
    if (c.a <= 0) return;
    Quad(px.x, px.y, px.x + px.width, px.y + px.height, 0, 0, 1, 1, c, whiteTexture);
  }
  // The side strips leave out the corners that the top and bottom already cover. With a
  // translucent colour, painting them twice would show as darker squares. A frame 50 high with t =
  // 2 gets sides of 46.
  void Frame(const Rect& px, float t, Color c) {
    Fill({px.x, px.y, px.width, t}, c);
    Fill({px.x, px.y + px.height - t, px.width, t}, c);
    Fill({px.x, px.y + t, t, px.height - 2 * t}, c);
    Fill({px.x + px.width - t, px.y + t, t, px.height - 2 * t}, c);
  }
  void Disc(Vec2 centre, float radius, Color c) override {
    Quad(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius, 0, 0, 1, 1, c, circleTexture);
  }
  Rect OnScreen(const Rect& canvas) const { return LayoutOnScreen(canvas, screen); }

  // Draws text inside a pixel rectangle, wrapped at its width, aligned as asked.
  void DrawText(std::string_view text, const Rect& px, float pixelSize, Color color, TextAlignment align) {
    if (text.empty() || color.a <= 0) return;
    // Atlases are made for whole pixel sizes. The factor on the next line scales from the size of
    // the atlas to the one asked for, so a request for 17.4 is laid out at 17.4 and not at 17.
    const FontCache::Atlas& atlas = font.Get(static_cast<int>(std::lround(pixelSize)));
    const float k = pixelSize / static_cast<float>(atlas.pixelSize);
    const float lineHeight = (atlas.ascent - atlas.descent + atlas.lineGap) * k;
    const float maxWidth = std::max(px.width, pixelSize);

    // First pass counts the lines; the second draws them.
    auto forEachLine = [&](auto&& onLine) {
      // Splits the text at line breaks, wraps each paragraph, and hands every line with its width
      // in pixels to the callback. Running the same code for counting and drawing keeps the two in
      // agreement. An empty paragraph still yields a line, so blank lines keep their height.
      size_t start = 0;
      while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view para = text.substr(start, end - start);
        size_t ls = 0;
        while (true) {
          // Greedy wrap at spaces.
          size_t best = para.size();
          float w = font.Width(atlas, para.substr(ls)) * k;
          if (w > maxWidth) {
            // Remembers the last space up to which the line still fits and stops at the first that
            // does not. If "one two" fits but "one two three" does not, the cut ends at 7, the
            // line is "one two" and the next starts at 8.
            size_t cut = ls;
            for (size_t i = ls; i < para.size(); ++i)
              if (para[i] == ' ') {
                if (font.Width(atlas, para.substr(ls, i - ls)) * k <= maxWidth) cut = i;
                else break;
              }
            if (cut > ls) best = cut;
          }
          std::string_view line = para.substr(ls, best - ls);
          onLine(line, font.Width(atlas, line) * k);
          if (best >= para.size()) break;
          // Steps over the space at the cut, so the next line does not begin with it.
          ls = best + 1;
        }
        if (end >= text.size()) break;
        start = end + 1;
      }
    };
    int lines = 0;
    forEachLine([&](std::string_view, float) { ++lines; });
    const float blockHeight = lines * lineHeight;
    // The alignment values are read as a 3 by 3 grid, row by row: 4 gives row 1 and column 1, the
    // middle both ways, and 5 gives row 1 and column 2, the middle of the right edge. Reordering
    // the enum would move text about.
    const int row = static_cast<int>(align) / 3, col = static_cast<int>(align) % 3;
    float y = row == 0 ? px.y : row == 1 ? px.y + (px.height - blockHeight) * 0.5f : px.y + px.height - blockHeight;
    forEachLine([&](std::string_view line, float width) {
      float x = col == 0 ? px.x : col == 1 ? px.x + (px.width - width) * 0.5f : px.x + px.width - width;
      float baseline = y + atlas.ascent * k;
      float penX = 0;
      // There is no step in the loop header because NextCodepoint moves i past the bytes it read;
      // a character may take several. The pen position likewise moves inside font.Quad, in atlas
      // pixels, and is scaled by k when the quad is placed.
      for (size_t i = 0; i < line.size();) {
        int cp = NextCodepoint(line, i);
        GlyphQuad q;
        font.Quad(atlas, cp, &penX, 0, &q);
        // A space has advanced the pen already and has nothing to show.
        if (cp != ' ')
          Quad(x + q.x0 * k, baseline + q.y0 * k, x + q.x1 * k, baseline + q.y1 * k, q.u0, q.v0, q.u1, q.v1, color,
               atlas.texture);
      }
      y += lineHeight;
    });
  }

  // A weapon's silhouette from its right side (the muzzle to the right), from the parts its
  // model in hand is built of, fitted into a pixel rectangle; `facing` (-1..1) squeezes it as
  // it turns about the vertical.
  void DrawGun(const Rect& px, const kit::WeaponModel& model, float facing, Color tint) {
    float z0 = 1e9f, z1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const kit::WeaponModelPart& p : model.parts) {
      if (std::strcmp(p.name, "hand") == 0) continue;
      z0 = std::min(z0, p.centre.z - p.size.z * 0.5f), z1 = std::max(z1, p.centre.z + p.size.z * 0.5f);
      y0 = std::min(y0, p.centre.y - p.size.y * 0.5f), y1 = std::max(y1, p.centre.y + p.size.y * 0.5f);
    }
    // Without a part to draw the limits are still inside out, and a flat model has no extent to
    // divide by; both are turned away here. Writing the tests with a negation also rejects values
    // that are not numbers.
    if (!(z1 > z0) || !(y1 > y0)) return;
    // The smaller of the two scales fits both directions and keeps the proportions; 5 % is left as
    // a margin.
    const float k = std::min(px.width / (z1 - z0), px.height / (y1 - y0)) * 0.95f;
    const float squeeze = std::clamp(facing, -1.0f, 1.0f);
    const Vec2 mid{px.x + px.width * 0.5f, px.y + px.height * 0.5f};
    const float zc = (z0 + z1) * 0.5f, yc = (y0 + y1) * 0.5f;
    for (const kit::WeaponModelPart& p : model.parts) {
      if (std::strcmp(p.name, "hand") == 0) continue;
      float a = mid.x + (p.centre.z - p.size.z * 0.5f - zc) * k * squeeze;
      float b = mid.x + (p.centre.z + p.size.z * 0.5f - zc) * k * squeeze;
      // A negative `facing` mirrors the gun and puts the left edge of a part to the right of the
      // other. Swapping them keeps the width below positive.
      if (a > b) std::swap(a, b);
      const float top = mid.y - (p.centre.y + p.size.y * 0.5f - yc) * k;
      const Color c{std::min(1.0f, p.color.r * 1.6f + 0.06f) * tint.r, std::min(1.0f, p.color.g * 1.6f + 0.06f) * tint.g,
                    std::min(1.0f, p.color.b * 1.6f + 0.06f) * tint.b, tint.a};
      // Parts are at least a pixel wide and high, so thin ones, or a gun seen end on with a
      // squeeze near 0, do not vanish.
      Fill({a, top, std::max(1.0f, b - a), std::max(1.0f, p.size.y * k)}, c);
    }
  }

  // The tutorial's pages: a pictogram over a line that says what to do.
  void DrawTutorialPage(std::string_view page, const Rect& px, Color tint) {
    // The alpha of each colour on the page is multiplied by that of the tint, so the page fades as
    // a whole.
    Fill(px, {0.1f, 0.13f, 0.16f, tint.a});
    Frame(px, std::max(2.0f, px.height * 0.01f), {0.35f, 0.45f, 0.55f, tint.a});
    const Rect art{px.x + px.width * 0.1f, px.y + px.height * 0.08f, px.width * 0.8f, px.height * 0.6f};
    const Vec2 mid{art.x + art.width * 0.5f, art.y + art.height * 0.5f};
    const float r = art.height * 0.3f;
    const Color white{1, 1, 1, 0.85f * tint.a}, red{0.85f, 0.2f, 0.15f, tint.a}, gold{0.95f, 0.75f, 0.1f, tint.a};
    std::string_view line;
    if (page == "tutorial_move") {
      Disc({art.x + art.width * 0.2f, mid.y}, r, {1, 1, 1, 0.25f * tint.a});
      Disc({art.x + art.width * 0.2f + r * 0.4f, mid.y - r * 0.3f}, r * 0.4f, white);
      Fill({art.x + art.width * 0.55f, mid.y - 3, art.width * 0.35f, 6}, white);
      Fill({art.x + art.width * 0.72f - 3, mid.y - art.height * 0.18f, 6, art.height * 0.36f}, white);
      line = "Drag the left stick to move. Drag on the right half of the screen to look around.";
    } else if (page == "tutorial_shoot") {
      Fill({mid.x - r, mid.y - 2, r * 2, 4}, white);
      Fill({mid.x - 2, mid.y - r, 4, r * 2}, white);
      Disc({art.x + art.width * 0.85f, mid.y}, r * 0.6f, red);
      line = "Press Fire to shoot and Aim to look down the sights. Head shots hit hardest.";
    } else if (page == "tutorial_grenade") {
      Disc(mid, r * 0.7f, {0.3f, 0.45f, 0.25f, tint.a});
      Fill({mid.x - r * 0.15f, mid.y - r * 1.0f, r * 0.3f, r * 0.35f}, {0.6f, 0.6f, 0.6f, tint.a});
      line = "Grenade throws one. Watch a video for five more, or to refill your health.";
    } else if (page == "tutorial_defuse") {
      Fill({mid.x - r * 1.2f, mid.y - r * 0.5f, r * 2.4f, r}, {0.2f, 0.22f, 0.2f, tint.a});
      Disc({mid.x + r * 0.8f, mid.y - r * 0.2f}, r * 0.12f, red);
      Fill({mid.x - r * 1.5f, mid.y + r * 0.9f, r * 3, r * 0.25f}, {0.1f, 0.12f, 0.14f, tint.a});
      // Drawn over the dark bar from the same left edge: 1.8 of 3 shows the meter at 60 %.
      Fill({mid.x - r * 1.5f, mid.y + r * 0.9f, r * 1.8f, r * 0.25f}, gold);
      line = "Find the bomb before the time runs out. Aim at it and hold Bomb until the meter is full.";
    } else {
      // Other page names end up here as well, so a new page needs a branch above or it will show
      // the hostage. The sign of the offset picks the colour: blue on the left, sand on the right.
      for (float dx : {-0.8f, 0.4f}) {
        Disc({mid.x + r * dx, mid.y - r * 0.7f}, r * 0.22f, white);
        Fill({mid.x + r * (dx - 0.2f), mid.y - r * 0.45f, r * 0.4f, r}, dx < 0 ? Color{0.2f, 0.35f, 0.6f, tint.a}
                                                                           : Color{0.85f, 0.8f, 0.6f, tint.a});
      }
      Fill({art.x + art.width * 0.75f, mid.y - r * 0.5f, r, r}, {0.2f, 0.8f, 0.3f, 0.6f * tint.a});
      line = "Aim at the hostage and hold the action button, then lead them to the green area.";
    }
    DrawText(line, {px.x + px.width * 0.06f, px.y + px.height * 0.72f, px.width * 0.88f, px.height * 0.24f},
             px.height * 0.065f, {1, 1, 1, tint.a}, TextAlignment::MiddleCenter);
  }

  // Pictures are drawn icons: the loading screens get a skyline, the shop's weapons their
  // turning model, the HUD's weapon a gun, the tutorial its pages, pictures made from a view
  // (the maps) themselves, the rest a tinted plate.
  void DrawSprite(const std::string& sprite, const Rect& px, Color tint, float facing = 1, Quat turn = Quat::Identity()) {
    // Must be tested before the shorter "weapon_" below, which matches these names too.
    if (sprite.rfind("weapon_model_", 0) == 0) {
      // The shop's weapon n is slot n + 2: its model, turning on its stand.
      const int n = std::atoi(sprite.c_str() + std::strlen("weapon_model_"));
      const auto& slots = kit::WeaponSlots();
      const size_t slot = static_cast<size_t>(std::clamp(n + 2, 0, static_cast<int>(slots.size()) - 1));
      DrawWeaponModel(kit::WeaponModelOf(slots[slot].look), turn, px);
      return;
    }
    if (sprite.rfind("weapon_", 0) == 0) {
      // Reads the number at the end of the name: in "weapon_icon_3" the last character that is no
      // digit is the underscore, so n is 3. A name without a number falls back to slot 2.
      const size_t digit = sprite.find_last_not_of("0123456789");
      const int n = digit + 1 < sprite.size() ? std::atoi(sprite.c_str() + digit + 1) : 2;
      // HUD icons number the inventory's slots: the one in hand, drawn from its model.
      const auto& slots = kit::WeaponSlots();
      DrawGun(px, kit::WeaponModelOf(slots[static_cast<size_t>(std::clamp(n, 0, static_cast<int>(slots.size()) - 1))].look),
              facing, tint);
      return;
    }
    if (sprite.rfind("tutorial_", 0) == 0) {
      DrawTutorialPage(sprite, px, tint);
      return;
    }
    if (sprite.rfind("loading", 0) == 0) {
      const bool aztec = sprite.find("aztec") != std::string::npos;
      Color skyTop = aztec ? Color{0.85f, 0.6f, 0.35f, tint.a} : Color{0.35f, 0.55f, 0.8f, tint.a};
      for (int band = 0; band < 12; ++band) {
        float t = band / 12.0f;
        Color c{skyTop.r * (1 - t * 0.4f), skyTop.g * (1 - t * 0.3f), skyTop.b * (1 - t * 0.2f), tint.a};
        // The upper 60 % of the picture is painted in 12 strips that darken downward. The extra
        // pixel of height makes neighbours overlap, so rounding leaves no gaps between them.
        Fill({px.x, px.y + px.height * 0.6f * t, px.width, px.height * 0.6f / 12 + 1}, c);
      }
      Color stone = aztec ? Color{0.5f, 0.4f, 0.28f, tint.a} : Color{0.62f, 0.55f, 0.48f, tint.a};
      for (int b = 0; b < 9; ++b) {
        // Uneven but repeatable heights without a random number: (b * 7) % 5 runs 0, 2, 4, 1, 3
        // and then starts over, which gives blocks between 12 % and 32 % of the height.
        float h = px.height * (0.12f + 0.05f * ((b * 7) % 5));
        Fill({px.x + px.width * b / 9.0f, px.y + px.height * 0.6f - h, px.width / 9.0f - 4, h}, stone);
      }
      Fill({px.x, px.y + px.height * 0.6f, px.width, px.height * 0.4f}, Scaled(stone, 0.6f));
      std::string_view title = aztec ? "AZTEC" : "ITALY";
      DrawText(title, {px.x, px.y + px.height * 0.12f, px.width, px.height * 0.2f}, px.height * 0.14f,
               {1, 1, 1, 0.9f * tint.a}, TextAlignment::MiddleCenter);
      return;
    }
    if (const Picture* pic = PictureOf(sprite); pic && pic->made) {
      // The picture keeps its own colours; from the tint it takes the alpha alone.
      DrawPicture(*pic, px, {1, 1, 1, tint.a});
      return;
    }
    Fill(px, tint);
    Frame(px, std::max(1.0f, px.height * 0.04f), Scaled(tint, 0.7f));
  }

  // The enabled widgets of the loaded scenes, in draw order.
  void GatherWidgets(World& world) {
    widgets.clear();
    buttonLooks.clear();
    hasWeaponPicture = false;
    // Objects in the persistent scene can carry widgets too. There may be no active scene, hence
    // the null test in the loop.
    Scene* scenes[2] = {world.ActiveScene(), &world.PersistentScene()};
    for (Scene* scene : scenes) {
      if (!scene) continue;
      for (const auto& g : scene->Objects()) {
        if (g->IsDestroyPending() || !g->ActiveInHierarchy()) continue;
        for (const auto& c : g->Components()) {
          auto* w = dynamic_cast<Widget*>(c.get());
          if (!w || !w->IsEnabled() || w->IsDestroyPending()) continue;
          widgets.push_back(w);
          if (auto* img = dynamic_cast<Image*>(w); img && img->sprite.rfind("weapon_icon_", 0) == 0) {
            hasWeaponPicture = true;
            // The HUD is drawn before the widgets but needs to know where this one will be, so the
            // place is noted during the gathering. If several icons are active, the last one found
            // counts.
            weaponPicture = OnScreen(img->rect);
          }
          // The button adds its look here and draws nothing itself; an image that is no button's
          // target is drawn plainly.
          if (auto* b = dynamic_cast<Button*>(w); b && b->targetGraphic) buttonLooks.push_back({b->targetGraphic.Get(), b});
        }
      }
    }
    // The later a widget is drawn, the more it covers. std::sort does not keep the order of equal
    // elements, so DrawOrder alone decides between widgets that overlap.
    std::sort(widgets.begin(), widgets.end(), [](Widget* a, Widget* b) { return a->DrawOrder() < b->DrawOrder(); });
  }

  void DrawWidgets(const PointerState* pointer) {
    // Without a pointer both are null, which matches no widget, and the buttons are drawn at rest.
    const Widget* pressed = pointer ? pointer->pressed.Get() : nullptr;
    const Widget* hovered = pointer ? pointer->hovered.Get() : nullptr;

    for (Widget* w : widgets) {
      Rect px = OnScreen(w->rect);
      if (auto* img = dynamic_cast<Image*>(w)) {
        Color c = img->color;
        const Button* owner = nullptr;
        for (auto& look : buttonLooks)
          if (look.graphic == img) owner = look.button;
        float fill = Clamp01(img->fillAmount);
        Rect shown = px;
        // Filled images grow from their left edge: a fillAmount of 0.25 shows the left quarter of
        // a plate. Sprites get the narrowed rectangle as well and fit themselves into it.
        shown.width *= fill;
        if (owner) {
          // Buttons: raised plate, darker when pressed, lighter under the pointer, grey when off.
          if (!owner->interactable) c = {0.35f, 0.35f, 0.36f, c.a * 0.7f};
          else if (owner == pressed) c = Scaled(c, 0.6f);
          else if (owner == hovered) c = Scaled(c, 1.25f);
          Fill(shown, c);
          float edge = std::max(1.0f, px.height * 0.06f);
          if (const Picture* pic = PictureOf(img->sprite); pic && pic->made) {
            // A picture button: the picture in a thin frame, in the plate's light, with a dark
            // band at the bottom for its caption.
            edge = std::max(2.0f, px.height * 0.025f);
            const float light = !owner->interactable ? 0.45f : owner == pressed ? 0.7f : owner == hovered ? 1.1f : 1;
            const Rect inner = Inset(shown, edge);
            DrawPicture(*pic, inner, {light, light, light, c.a});
            Fill({inner.x, inner.y + inner.height * 0.74f, inner.width, inner.height * 0.26f}, {0.03f, 0.04f, 0.05f, 0.6f * c.a});
          }
          // A light upper and a dark lower edge make the plate look raised. While pressed the two
          // change roles, 0.7 above and 1.3 below, and it looks pushed in.
          Fill({shown.x, shown.y, shown.width, edge}, Scaled(c, owner == pressed ? 0.7f : 1.4f));
          Fill({shown.x, shown.y + shown.height - edge, shown.width, edge}, Scaled(c, owner == pressed ? 1.3f : 0.6f));
          if (img->sprite == "level_locked") {
            // A padlock in the corner: the level is not open yet.
            const float r = std::max(3.0f, px.height * 0.1f);
            const Vec2 at{shown.x + shown.width - r * 2.2f, shown.y + shown.height * 0.5f - r * 0.6f};
            const Color metal{0.78f, 0.78f, 0.76f, c.a};
            // The shackle is a disc with a smaller one in the plate's colour on top, which leaves
            // a ring; the body then covers its lower half. The three must be drawn in this order.
            Disc(at, r, metal);
            Disc(at, r * 0.55f, c);
            Fill({at.x - r * 1.3f, at.y, r * 2.6f, r * 2}, metal);
          }
        } else if (img->sprite.empty() || img->sprite == "button") {
          Fill(shown, c);
        } else {
          // A turning display model shows its turn: cos of its heading squeezes it.
          DrawSprite(img->sprite, shown, c, img->GetGameObject().transform.Forward().z,
                     img->GetGameObject().transform.Rotation());
        }
        continue;
      }
      if (auto* t = dynamic_cast<Text*>(w)) {
        DrawText(t->text, px, t->fontSize * uiScale, t->color, t->alignment);
        continue;
      }
      if (auto* s = dynamic_cast<Slider*>(w)) {
        // A slider that cannot be moved is drawn as a progress bar, one that can gets a track and
        // a knob. Clamping keeps the filled part inside the widget when the value is out of its
        // range.
        float v = Clamp01(s->NormalizedValue());
        if (!s->interactable) {
          // A progress bar.
          Fill(px, {0.1f, 0.12f, 0.14f, 0.9f});
          Fill(Inset({px.x, px.y, px.width * v, px.height}, 2), {0.95f, 0.7f, 0.2f, 1});
          continue;
        }
        Rect track{px.x, px.y + px.height * 0.3f, px.width, px.height * 0.4f};
        Fill(track, {0.1f, 0.12f, 0.14f, 1});
        Fill({track.x, track.y, track.width * v, track.height}, {0.3f, 0.65f, 0.9f, 1});
        float r = px.height * 0.75f;
        Vec2 knob{px.x + px.width * v, px.y + px.height * 0.5f};
        Disc(knob, r, w == pressed ? Color{0.75f, 0.8f, 0.85f, 1} : Color{0.95f, 0.95f, 0.95f, 1});
        Disc(knob, r * 0.55f, {0.3f, 0.65f, 0.9f, 1});
      }
    }
  }

  void DrawTouch(const TouchControls& touch) {
    Rect area = OnScreen(touch.stickArea);
    Vec2 c{area.x + area.width * 0.5f, area.y + area.height * 0.5f};
    float r = area.width * 0.5f;
    Disc(c, r, {1, 1, 1, 0.12f});
    Disc(c, r * 0.96f, {0, 0, 0, 0.12f});
    // The stick's y points up and the screen's down, hence the sign. At full deflection the knob's
    // edge reaches 0.6 + 0.38 = 0.98 of the radius, so it stays inside the ring.
    Vec2 knob = c + Vec2(touch.stickValue.x, -touch.stickValue.y) * (r * 0.6f);
    Disc(knob, r * 0.38f, {1, 1, 1, touch.stickActive ? 0.55f : 0.35f});
    Rect look = OnScreen(touch.lookArea);
    DrawText("LOOK", {look.x, look.y + look.height * 0.2f, look.width, 30 * uiScale}, 18 * uiScale,
             {1, 1, 1, 0.25f}, TextAlignment::MiddleCenter);
    for (const TouchButton& b : touch.buttons) {
      if (!b.shown) continue;
      Rect px = OnScreen(b.rect);
      Vec2 centre{px.x + px.width * 0.5f, px.y + px.height * 0.5f};
      // Half the shorter side, so the button stays a circle inside its rectangle when that is not
      // square.
      float rad = std::min(px.width, px.height) * 0.5f;
      bool fire = std::string_view(b.name) == "Fire";
      Color base = fire ? Color{0.85f, 0.2f, 0.15f, 1} : Color{1, 1, 1, 1};
      if (std::string_view(b.name) == "Bomb") base = {0.95f, 0.75f, 0.1f, 1};
      Disc(centre, rad, {base.r, base.g, base.b, b.held ? 0.6f : 0.3f});
      DrawText(b.name, px, std::max(12.0f, rad * 0.42f), {1, 1, 1, 0.9f}, TextAlignment::MiddleCenter);
    }
    // Crosshair.
    Vec2 mid = screen * 0.5f;
    // The lines scale with the interface but never get thinner than a pixel, which could make them
    // vanish on a small window.
    float s = 10 * uiScale, t = std::max(1.0f, 2 * uiScale);
    Fill({mid.x - s, mid.y - t * 0.5f, s * 2, t}, {1, 1, 1, 0.8f});
    Fill({mid.x - t * 0.5f, mid.y - s, t, s * 2}, {1, 1, 1, 0.8f});
  }

  // Draws the embedded ad boxes, and over them the full-screen ad when one is open. It is called
  // after the game's own interface, so an open ad covers that too.
  void DrawAds(const AdOverlay& overlay) {
    const Color plate{0.96f, 0.96f, 0.92f, 1}, ink{0.15f, 0.15f, 0.18f, 1};
    const AdScreen& ads = overlay.screen;
    for (size_t i = 0; i < ads.boxCount; ++i) {
      const AdScreen::Box& box = ads.boxes[i];
      Rect b = OnScreen(box.rect);
      Fill(b, plate);
      Frame(b, 2, {0.3f, 0.5f, 0.9f, 1});
      char label[96];
      // The bytes C2 B7 are a middle dot in UTF-8, which DrawText decodes. snprintf cuts off a
      // name that is too long for the buffer and still ends the string.
      std::snprintf(label, sizeof label, box.rectangle ? "Ad\nMedium rectangle\n%s" : "Ad  \xc2\xb7  Banner  \xc2\xb7  %s",
                    box.network);
      DrawText(label, b, std::min(26 * uiScale, b.height * 0.3f), ink, TextAlignment::MiddleCenter);
    }
    if (!overlay.open) return;
    Fill({0, 0, screen.x, screen.y}, {0.05f, 0.05f, 0.08f, 0.97f});
    Rect body = OnScreen({240, 140, 800, 440});
    Fill(body, {0.2f, 0.3f, 0.5f, 1});
    DrawText(overlay.rewarded ? "Rewarded video" : "Advertisement", body, 48 * uiScale, {1, 1, 1, 1},
             TextAlignment::MiddleCenter);
    if (overlay.rewarded) {
      float left = std::max(0.0f, overlay.videoLength - overlay.shownFor);
      Rect bar = Inset({body.x, body.y + body.height - 24 * uiScale, body.width, 24 * uiScale}, 4);
      Fill(bar, {0, 0, 0, 0.5f});
      Fill({bar.x, bar.y, bar.width * Clamp01(overlay.shownFor / overlay.videoLength), bar.height}, {1, 0.8f, 0.2f, 1});
      char line[64];
      // Rounded up, so the countdown does not reach 0 early: with 30 seconds of video and 12.2
      // shown, 17.8 are left and it says 18. It says 1 until the last moment.
      if (left > 0) std::snprintf(line, sizeof line, "Reward in %d s", static_cast<int>(std::ceil(left)));
      else std::snprintf(line, sizeof line, "Reward earned: close to collect");
      DrawText(line, OnScreen({240, 600, 800, 50}), 30 * uiScale, {1, 1, 1, 1}, TextAlignment::MiddleCenter);
      if (overlay.CanSkip()) {
        Rect skip = OnScreen(AdOverlay::SkipRect());
        Fill(skip, {0.3f, 0.3f, 0.32f, 1});
        DrawText("Skip", skip, 28 * uiScale, {1, 1, 1, 1}, TextAlignment::MiddleCenter);
      }
    }
    if (overlay.CanClose()) {
      Rect close = OnScreen(AdOverlay::CloseRect());
      Fill(close, {0.3f, 0.3f, 0.32f, 1});
      DrawText("\xc3\x97", close, 44 * uiScale, {1, 1, 1, 1}, TextAlignment::MiddleCenter);
    }
  }

  void DrawStats(const FrameStats& stats) {
    char line[128];
    std::snprintf(line, sizeof line, "upd %.2f  draw %.2f  frame %.2f ms", stats.updateMs, stats.drawMs, stats.frameMs);
    // Small, in the bottom-right corner, below every control: the HUD's labels, the shop's
    // and the map's buttons and the touch controls all keep clear of it.
    const float size = std::max(11.0f, 14 * uiScale);
    // Measured first, so the box fits the numbers of the moment and can be set against the right
    // edge. Of the 16 pixels added, the inset below takes 8, and the rest keeps the line from
    // wrapping.
    const float width = font.Width(font.Get(static_cast<int>(std::lround(size))), line) + 16;
    const Rect box{screen.x - width - 6, screen.y - size * 1.6f - 4, width, size * 1.6f};
    Fill(box, {0, 0, 0, 0.6f});
    DrawText(line, Inset(box, 4), size, {0.6f, 1, 0.6f, 1}, TextAlignment::MiddleLeft);
  }
};

// ---------------------------------------------------------------------------------------

Rect AdMobViewRect(int position, int width, int height) {
  // A dp is a canvas pixel; a full-width view spans the canvas and stretches with the window.
  const float h = static_cast<float>(height);
  // A negative width asks for the full width. Other widths are cut to that of the canvas, so the
  // view cannot start left of its edge.
  const bool full = width < 0;
  const float w = full ? kCanvasWidth : std::min(static_cast<float>(width), kCanvasWidth);
  // Positions 0, 2 and 3 are at the top, 6 is in the middle and the others at the bottom. In the
  // same way 2 and 4 are left, 3 and 5 right, and the rest centred: position 5 with 320 by 50
  // starts at kCanvasWidth - 320 and kCanvasHeight - 50.
  const bool top = position == 0 || position == 2 || position == 3;
  const bool centreRow = position == 6;
  const bool left = position == 2 || position == 4, right = position == 3 || position == 5;
  Rect r;
  r.width = w;
  r.height = h;
  r.x = full ? 0 : left ? 0 : right ? kCanvasWidth - w : (kCanvasWidth - w) * 0.5f;
  r.y = centreRow ? (kCanvasHeight - h) * 0.5f : top ? 0 : kCanvasHeight - h;
  // The anchors repeat the choice made for x and y, so that the rectangle holds on to the same
  // edge when the window's shape differs from the canvas.
  r.horizontal = full ? HorizontalAnchor::Stretch : left ? HorizontalAnchor::Left : right ? HorizontalAnchor::Right
                                                                                        : HorizontalAnchor::Center;
  r.vertical = centreRow ? VerticalAnchor::Middle : top ? VerticalAnchor::Top : VerticalAnchor::Bottom;
  return r;
}

AdScreen ReadAdScreen(World& world) {
  // Without the service the result stays as constructed, with no boxes, and the caller needs no
  // special case.
  AdScreen s;
  auto* hub = world.Service<services::OutsideServices>();
  if (!hub) return s;
  using Place = services::AdsOnScreen::Place;
  const services::AdsOnScreen& on = hub->OnScreen();
  // Audience Network views are placed in layout units: screen pixels over pixels-per-unit.
  const Application& app = Application::Of(world);
  const float ppu = hub->Settings().fbPixelsPerUnit;
  // Layout units times pixels per unit are screen pixels; dividing by the scale of the canvas
  // gives canvas pixels. With 3 pixels per unit on a screen twice the canvas in both directions,
  // one unit is 1.5. Before the screen size is known the scale counts as 1.
  const float toCanvas =
      app.screenWidth > 0 && app.screenHeight > 0
          ? ppu / std::min(app.screenWidth / kCanvasWidth, app.screenHeight / kCanvasHeight)
          : ppu;
  // Views beyond the fixed number of boxes are left out, so the array in AdScreen is not overrun.
  for (size_t i = 0; i < on.viewCount && s.boxCount < AdScreen::kMaxBoxes; ++i) {
    const services::AdsOnScreen::View& v = on.views[i];
    Rect r;
    const char* network = "Audience Network";
    const float h = static_cast<float>(v.height) * toCanvas;
    switch (v.place) {
      case Place::AdMobPosition:
        // Takes the sizes as they are, without toCanvas, because AdMobViewRect counts a dp as a
        // canvas pixel.
        r = AdMobViewRect(v.position, static_cast<int>(v.width), static_cast<int>(v.height));
        network = "AdMob";
        break;
      case Place::DockedTop:
        r = {0, 0, kCanvasWidth, h, HorizontalAnchor::Stretch, VerticalAnchor::Top};
        break;
      case Place::DockedBottom:
        r = {0, kCanvasHeight - h, kCanvasWidth, h, HorizontalAnchor::Stretch, VerticalAnchor::Bottom};
        break;
      case Place::Point:
        r = {static_cast<float>(v.x) * toCanvas, static_cast<float>(v.y) * toCanvas,
             static_cast<float>(v.width) * toCanvas, h};
        break;
    }
    s.boxes[s.boxCount++] = {r, v.rectangle, network};
    (v.rectangle ? s.rectangle : s.banner) = true;
  }
  s.fullScreenCount = on.shows;
  s.onShow = on.fullScreen.onShow;
  s.rewarded = on.fullScreen.Rewarded();
  s.network = on.fullScreen.network;
  s.kind = on.fullScreen.kind;
  s.serial = on.fullScreen.serial;
  return s;
}

// Needs a current GL context, as Init compiles shaders and uploads meshes. On failure it returns
// null, the reason is in `error`, and the partly built object is destroyed on the way out.
std::unique_ptr<Renderer> Renderer::Create(std::string* error) {
  std::unique_ptr<Renderer> r(new Renderer());
  r->impl_ = std::make_unique<Impl>();
  if (!r->impl_->Init(error)) return nullptr;
  return r;
}

// Defined here because destroying the implementation needs its full type, which is known only in
// this file.
Renderer::~Renderer() = default;

void Renderer::DrawScene(const SceneView& view, Vec2 fb) { impl_->DrawScene(view, fb); }

// While this is on, each pass waits for GL to finish, which slows the frame. The times keep their
// last values after it is turned off, but the triangle count is still updated by each view drawn.
void Renderer::TimePasses(bool on) { impl_->timing = on; }
const Renderer::PassTimes& Renderer::LastPassTimes() const { return impl_->times; }

bool Renderer::HasPicture(std::string_view sprite) const {
  // Looks up without asking for anything: the answer is false for a sprite not yet requested as
  // well as for one that gave no picture.
  const Impl::Picture* p = impl_->PictureOf(sprite);
  return p && p->made;
}

// Measures with the same rounded atlas and the same scaling as DrawText, so the result agrees with
// what is drawn. The text is taken as a single line; wrapping is not considered.
float Renderer::TextWidth(std::string_view text, float pixelSize) {
  const FontCache::Atlas& a = impl_->font.Get(static_cast<int>(std::lround(pixelSize)));
  return impl_->font.Width(a, text) * pixelSize / static_cast<float>(a.pixelSize);
}

void Renderer::DrawFrame(World& world, Vec2 fb, const PointerState* pointer, const TouchControls* touch,
                         const AdOverlay* ad, const FrameStats* stats) {
  Impl& d = *impl_;
  d.screen = fb;
  Rect unit = LayoutOnScreen({0, 0, 100, 100}, fb);
  // The layout of a square of 100 canvas pixels tells how many window pixels one of them takes;
  // font sizes and line widths are multiplied by this.
  d.uiScale = unit.width / 100.0f;
  // A minimised window can report a size of zero. The last usable proportion is kept then, instead
  // of dividing by zero.
  if (fb.x > 0 && fb.y > 0) aspect_ = fb.x / fb.y;
  // Comes first, since the pictures, the HUD's weapon place and DrawWidgets all work from this
  // list.
  d.GatherWidgets(world);
  // Done before the window is drawn to, because making a picture uses DrawScene and leaves other
  // framebuffer and viewport settings behind.
  d.MakePictures(pictureView);
  // Fills the view afresh; the two decorating steps then add to it, so they must come between this
  // and the drawing.
  collector_.Collect(world, view_, aspect_);
  if (decorate && view_.hasLevel) decorate(world, view_);
  if (view_.hasLevel) hud_.DecorateScene(world, view_);
  if (view_.hasLevel) {
    d.DrawScene(view_, fb);
  } else {
    glViewport(0, 0, static_cast<GLsizei>(fb.x), static_cast<GLsizei>(fb.y));
    glClearColor(0.04f, 0.05f, 0.06f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // DrawScene ends with blending off and the menu branch does not set it, so the state for 2D is
  // set here for both.
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (view_.hasLevel)
    hud_.Draw(world, view_.camera, fb, d.uiScale, touch && touch->shown, d.hasWeaponPicture ? &d.weaponPicture : nullptr,
              hudInput, d);
  // From here on later calls cover earlier ones: widgets over the HUD, then touch controls, ads,
  // and the statistics on top.
  d.DrawWidgets(pointer);
  if (touch && touch->shown) d.DrawTouch(*touch);
  if (ad) d.DrawAds(*ad);
  if (stats && stats->shown) d.DrawStats(*stats);
  // Sends out the last batch while blending is still on. Without it the triangles queued since the
  // last texture change would be missing from this frame.
  d.Flush();
  glDisable(GL_BLEND);
}

}  // namespace ct::render
