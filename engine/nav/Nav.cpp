#include "engine/nav/Nav.h"

#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cfloat>
#include <cmath>
#include <deque>
#include <exception>

#include <fmt/format.h>

#include "engine/physics/Physics.h"

namespace ct {

static_assert(sizeof(dtPolyRef) == sizeof(uint32_t), "agents store polygon references as uint32_t");

namespace {

constexpr unsigned short kUsable = 1;
constexpr int kMaxQueryNodes = 2048;
constexpr float kCornerReach = 0.05f;
constexpr float kAvoidRange = 1.0f;   // beyond touching, how far ahead agents start to sidestep
constexpr float kMaxPushSpeed = 4.0f;  // separation speed limit, units per second

// The agents, their objects and transforms are separate blocks all over the heap, and a crowd's
// outgrow the caches: the step asks for the ones a few agents ahead while it works on this
// one, so their fetches overlap instead of queueing one after another.
constexpr size_t kAhead = 6;
void Prefetch(const void* p, size_t bytes) {
  for (size_t o = 0; o < bytes; o += 64) __builtin_prefetch(static_cast<const char*>(p) + o);
}

Vec3 HorizontalOf(Vec3 v) { return {v.x, 0, v.z}; }
float HorizontalDistance(Vec3 a, Vec3 b) { return HorizontalOf(a - b).Length(); }

std::atomic<uint64_t> gNextMeshSerial{1};

}  // namespace

namespace detail {

struct NavMeshImpl {
  dtNavMesh* nav = nullptr;
  dtNavMeshQuery* query = nullptr;  // frame thread only once the bake has handed the mesh over
  dtQueryFilter filter;
  NavBakeSettings settings;
  int polygons = 0;
  int usable = 0;
  uint64_t serial = 0;

  // The polygons of the single tile, side by side, so that an agent's step inside its
  // polygon (most steps) needs neither a surface walk nor a detail-mesh height lookup.
  struct Poly {
    float verts[DT_VERTS_PER_POLYGON * 3];
    int count = 0;
    bool planar = false;  // every detail vertex on y = a x + b z + c
    float a = 0, b = 0, c = 0;
  };
  std::vector<Poly> polys;

  // The polygon behind a reference of this mesh, or null.
  const Poly* PolyOf(dtPolyRef ref) const {
    unsigned int salt, it, ip;
    nav->decodePolyId(ref, salt, it, ip);
    return it == 0 && ip < polys.size() ? &polys[ip] : nullptr;
  }

  ~NavMeshImpl() {
    dtFreeNavMeshQuery(query);
    dtFreeNavMesh(nav);
  }

  dtPolyRef Nearest(Vec3 p, Vec3 extents, Vec3& nearest, bool* over = nullptr) const {
    dtPolyRef ref = 0;
    const float c[3] = {p.x, p.y, p.z}, e[3] = {extents.x, extents.y, extents.z};
    float out[3] = {p.x, p.y, p.z};
    bool isOver = false;
    if (dtStatusFailed(query->findNearestPoly(c, e, &filter, &ref, out, &isOver))) return 0;
    nearest = {out[0], out[1], out[2]};
    if (over) *over = isOver;
    return ref;  // 0 when nothing usable is near, even though the status says success
  }
};

}  // namespace detail

using detail::NavMeshImpl;

// ---------------------------------------------------------------------------------------
// Gathering and baking

NavGeometry GatherNavGeometry(const Scene& scene, const NavBakeSettings& settings) {
  NavGeometry g;
  for (const auto& obj : scene.Objects()) {
    if (!obj->ActiveInHierarchy() || obj->IsDestroyPending()) continue;
    const int layer = obj->layer;
    if (layer < 0 || layer >= kLayerCount || ((settings.geometryLayers >> layer) & 1u) == 0) continue;
    for (const Collider* c : obj->GetComponents<Collider>()) {
      if (!c->IsEnabled() || c->isTrigger || (settings.staticOnly && !c->isStatic)) continue;
      AppendColliderTriangles(*c, g.vertices, g.indices);
    }
  }
  return g;
}

namespace {

struct RecastScratch {
  rcHeightfield* hf = nullptr;
  rcCompactHeightfield* chf = nullptr;
  rcContourSet* cset = nullptr;
  rcPolyMesh* pmesh = nullptr;
  rcPolyMeshDetail* dmesh = nullptr;
  ~RecastScratch() {
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
  }
};

std::string CheckGeometry(const NavGeometry& g) {
  if (g.vertices.size() % 3 != 0) return fmt::format("{} vertex coordinates is not a multiple of 3", g.vertices.size());
  if (g.indices.size() % 3 != 0) return fmt::format("{} triangle indices is not a multiple of 3", g.indices.size());
  if (g.indices.empty()) return "no walkable geometry (no static colliders on the geometry layers)";
  const int nverts = int(g.vertices.size() / 3);
  for (size_t i = 0; i < g.indices.size(); ++i)
    if (g.indices[i] < 0 || g.indices[i] >= nverts)
      return fmt::format("triangle index {} at position {} is out of range ({} vertices)", g.indices[i], i, nverts);
  for (size_t i = 0; i < g.vertices.size(); ++i)
    if (!std::isfinite(g.vertices[i])) return fmt::format("vertex {} is not a finite number", i / 3);
  return {};
}

// The voxel heights of the baked mesh sit up to one cell height above the real floor; agents
// would float. This finds the true surface under a mesh vertex from the input triangles.
class SurfaceFinder {
 public:
  explicit SurfaceFinder(const NavGeometry& g) : g_(g) {
    float mn[3], mx[3];
    rcCalcBounds(g.vertices.data(), int(g.vertices.size() / 3), mn, mx);
    minX_ = mn[0];
    minZ_ = mn[2];
    nx_ = std::max(1, int((mx[0] - mn[0]) / kCell) + 1);
    nz_ = std::max(1, int((mx[2] - mn[2]) / kCell) + 1);
    std::vector<std::vector<int>> cells(size_t(nx_) * nz_);
    for (size_t t = 0; t < g.indices.size() / 3; ++t) {
      float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
      for (int k = 0; k < 3; ++k) {
        const float* v = &g.vertices[size_t(g.indices[t * 3 + k]) * 3];
        lo[0] = std::min(lo[0], v[0]);
        hi[0] = std::max(hi[0], v[0]);
        lo[1] = std::min(lo[1], v[2]);
        hi[1] = std::max(hi[1], v[2]);
      }
      for (int z = CellZ(lo[1]); z <= CellZ(hi[1]); ++z)
        for (int x = CellX(lo[0]); x <= CellX(hi[0]); ++x) cells[size_t(z) * nx_ + x].push_back(int(t));
    }
    start_.push_back(0);
    for (auto& c : cells) {
      items_.insert(items_.end(), c.begin(), c.end());
      start_.push_back(int(items_.size()));
    }
  }

  // Highest input surface at (x, z) with height in [lo, hi]; false if none.
  bool Height(float x, float z, float lo, float hi, float& out) const {
    const size_t cell = size_t(CellZ(z)) * nx_ + CellX(x);
    bool found = false;
    for (int k = start_[cell]; k < start_[cell + 1]; ++k) {
      const int t = items_[size_t(k)];
      const float* a = &g_.vertices[size_t(g_.indices[size_t(t) * 3]) * 3];
      const float* b = &g_.vertices[size_t(g_.indices[size_t(t) * 3 + 1]) * 3];
      const float* c = &g_.vertices[size_t(g_.indices[size_t(t) * 3 + 2]) * 3];
      const float p[3] = {x, 0, z};
      float h = 0;
      if (!dtClosestHeightPointTriangle(p, a, b, c, h) && !OnEdge(p, a, b, c, h)) continue;
      if (h >= lo && h <= hi && (!found || h > out)) {
        out = h;
        found = true;
      }
    }
    return found;
  }

 private:
  static constexpr float kCell = 2.0f;
  // Points exactly on a triangle's edge count as inside (floors are split along diagonals).
  static bool OnEdge(const float* p, const float* a, const float* b, const float* c, float& h) {
    const float e = 1e-4f;
    const float shifted[4][3] = {{p[0] + e, 0, p[2]}, {p[0] - e, 0, p[2]}, {p[0], 0, p[2] + e}, {p[0], 0, p[2] - e}};
    for (const auto& q : shifted)
      if (dtClosestHeightPointTriangle(q, a, b, c, h)) return true;
    return false;
  }
  int CellX(float x) const { return Clamp(int((x - minX_) / kCell), 0, nx_ - 1); }
  int CellZ(float z) const { return Clamp(int((z - minZ_) / kCell), 0, nz_ - 1); }
  const NavGeometry& g_;
  float minX_ = 0, minZ_ = 0;
  int nx_ = 1, nz_ = 1;
  std::vector<int> start_, items_;
};

// Copies each polygon's outline and notes the plane it lies on, if it is planar to within
// a millimetre (floors and ramps are; the detail mesh then adds nothing to the height).
void BuildPolyTable(const dtMeshTile& tile, std::vector<NavMeshImpl::Poly>& out) {
  out.assign(size_t(tile.header->polyCount), {});
  for (int i = 0; i < tile.header->polyCount; ++i) {
    const dtPoly& p = tile.polys[i];
    NavMeshImpl::Poly& q = out[size_t(i)];
    q.count = p.vertCount;
    for (int k = 0; k < p.vertCount; ++k)
      for (int c = 0; c < 3; ++c) q.verts[k * 3 + c] = tile.verts[p.verts[k] * 3 + c];
    if (p.getType() != DT_POLYTYPE_GROUND || p.vertCount < 3) continue;
    // Plane through the first vertex and the widest fan triangle.
    const float* v0 = &q.verts[0];
    float best = 0, n[3] = {0, 0, 0};
    for (int k = 2; k < p.vertCount; ++k) {
      const float* v1 = &q.verts[(k - 1) * 3];
      const float* v2 = &q.verts[k * 3];
      float e1[3], e2[3], c[3];
      dtVsub(e1, v1, v0);
      dtVsub(e2, v2, v0);
      dtVcross(c, e1, e2);
      if (std::fabs(c[1]) > best) {
        best = std::fabs(c[1]);
        dtVcopy(n, c);
      }
    }
    if (best < 1e-6f) continue;
    q.a = -n[0] / n[1];
    q.b = -n[2] / n[1];
    q.c = v0[1] - q.a * v0[0] - q.b * v0[2];
    auto on = [&](const float* v) { return std::fabs(q.a * v[0] + q.b * v[2] + q.c - v[1]) <= 1e-3f; };
    bool planar = true;
    for (int k = 0; k < p.vertCount && planar; ++k) planar = on(&q.verts[k * 3]);
    if (tile.detailMeshes) {
      const dtPolyDetail& d = tile.detailMeshes[i];
      for (unsigned int k = 0; k < d.vertCount && planar; ++k) planar = on(&tile.detailVerts[(d.vertBase + k) * 3]);
    }
    q.planar = planar;
  }
}

}  // namespace

NavMesh::NavMesh() : impl_(std::make_unique<NavMeshImpl>()) {}
NavMesh::~NavMesh() = default;

// The bake's parts, run one a Step(); what a later part needs of an earlier one is kept in
// the task. (Plain functions, not a coroutine: one compiler we build the fuzzers with cannot
// emit this coroutine under its sanitizers.)
struct NavBake::Task {
  Task(const NavGeometry& g, NavBakeSettings s) : geometry(g), settings(std::move(s)) {}
  const NavGeometry& geometry;
  NavBakeSettings settings;
  std::atomic<float>* progress = nullptr;  // the current Step()'s
  std::unique_ptr<NavMesh> mesh;
  std::string error;
  int next = 0;  // the part the next Step() runs
  bool over = false;
  const NavBakeSettings& s = settings;
  rcConfig cfg{};
  rcContext ctx{false};
  RecastScratch r;
  std::vector<unsigned char> areas;
  void report(float p) {
    if (progress) progress->store(p);
  }
  bool fail(std::string why) {
    error = std::move(why);
    report(1.0f);
    return false;
  }
  // Each part: false when the bake failed (error said), which ends it.
  bool Stage0();
  bool Stage1();
  bool Stage2();
  bool Stage3();
  bool Stage4();
};

NavBake::NavBake(const NavGeometry& geometry, NavBakeSettings settings)
    : task_(std::make_unique<Task>(geometry, std::move(settings))) {}

NavBake::~NavBake() = default;

bool NavBake::Step(std::atomic<float>* progress) {
  static constexpr bool (Task::*kParts[])() = {&Task::Stage0, &Task::Stage1, &Task::Stage2, &Task::Stage3, &Task::Stage4};
  Task& t = *task_;
  if (t.over) return true;
  t.progress = progress;
  bool goOn = false;
  try {
    goOn = (t.*kParts[t.next++])();
  } catch (...) {
    t.progress = nullptr;
    t.over = true;
    throw;
  }
  t.progress = nullptr;
  t.over = !goOn || t.next == int(std::size(kParts));
  return t.over;
}

std::unique_ptr<NavMesh> NavBake::Take(std::string* error) {
  if (error) *error = task_->error;
  return std::move(task_->mesh);
}

std::unique_ptr<NavMesh> NavMesh::Bake(const NavGeometry& geometry, const NavBakeSettings& settings,
                                       std::atomic<float>* progress, std::string* error) {
  NavBake bake(geometry, settings);
  while (!bake.Step(progress)) {
  }
  return bake.Take(error);
}

bool NavBake::Task::Stage0() {
  report(0.0f);
  if (std::string why = CheckGeometry(geometry); !why.empty()) return fail(why);
  if (!(s.cellSize > 0.01f) || !(s.cellHeight > 0.01f) || !(s.agentHeight > 0) || !(s.agentRadius >= 0) ||
      !(s.detailSampleDistance >= 1))
    return fail(fmt::format("bad bake settings: cell size {}, cell height {}, agent height {}, agent radius {}, "
                            "detail sample distance {} (at least 1)",
                            s.cellSize, s.cellHeight, s.agentHeight, s.agentRadius, s.detailSampleDistance));

  const float* verts = geometry.vertices.data();
  const int nverts = int(geometry.vertices.size() / 3);
  const int* tris = geometry.indices.data();
  const int ntris = int(geometry.indices.size() / 3);

  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.maxSlope;
  cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = int(std::floor(s.maxClimb / cfg.ch));
  cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = int(s.maxEdgeLength / cfg.cs);
  cfg.maxSimplificationError = s.maxSimplificationError;
  cfg.minRegionArea = int(s.minRegionArea);
  cfg.mergeRegionArea = int(s.mergeRegionArea);
  cfg.maxVertsPerPoly = 6;
  cfg.detailSampleDist = cfg.cs * s.detailSampleDistance;
  cfg.detailSampleMaxError = cfg.ch * s.detailSampleMaxError;
  rcCalcBounds(verts, nverts, cfg.bmin, cfg.bmax);
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  if (cfg.width <= 0 || cfg.height <= 0 || int64_t(cfg.width) * cfg.height > 4096LL * 4096)
    return fail(fmt::format("level of {} x {} cells is empty or too large to bake in one piece", cfg.width, cfg.height));

  r.hf = rcAllocHeightfield();
  if (!r.hf || !rcCreateHeightfield(&ctx, *r.hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return fail("out of memory for the height field");
  areas.assign(size_t(ntris), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nverts, tris, ntris, areas.data());
  if (!rcRasterizeTriangles(&ctx, verts, nverts, tris, areas.data(), ntris, *r.hf, cfg.walkableClimb))
    return fail("could not rasterise the geometry");
  report(0.2f);
  return true;
}

bool NavBake::Task::Stage1() {
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *r.hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *r.hf);
  r.chf = rcAllocCompactHeightfield();
  if (!r.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *r.hf, *r.chf))
    return fail("could not build the compact height field");
  rcFreeHeightField(r.hf);
  r.hf = nullptr;
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *r.chf)) return fail("could not shrink by the agent radius");
  report(0.4f);
  return true;
}

bool NavBake::Task::Stage2() {
  // Monotone regions: no distance field, about half the bake time of watershed regions on
  // our levels; the longer polygons they give cost nothing to agents that follow corners.
  if (!rcBuildRegionsMonotone(&ctx, *r.chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    return fail("could not build regions");
  report(0.6f);
  return true;
}

bool NavBake::Task::Stage3() {
  r.cset = rcAllocContourSet();
  if (!r.cset || !rcBuildContours(&ctx, *r.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *r.cset))
    return fail("could not build contours");
  r.pmesh = rcAllocPolyMesh();
  if (!r.pmesh || !rcBuildPolyMesh(&ctx, *r.cset, cfg.maxVertsPerPoly, *r.pmesh)) return fail("could not build polygons");
  if (r.pmesh->npolys == 0) return fail("no walkable area is left after shrinking by the agent radius");
  r.dmesh = rcAllocPolyMeshDetail();
  if (!r.dmesh || !rcBuildPolyMeshDetail(&ctx, *r.pmesh, *r.chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *r.dmesh))
    return fail("could not build the height detail");
  report(0.8f);
  return true;
}

bool NavBake::Task::Stage4() {
  for (int i = 0; i < r.pmesh->npolys; ++i) r.pmesh->flags[i] = r.pmesh->areas[i] == RC_WALKABLE_AREA ? kUsable : 0;

  dtNavMeshCreateParams params{};
  params.verts = r.pmesh->verts;
  params.vertCount = r.pmesh->nverts;
  params.polys = r.pmesh->polys;
  params.polyAreas = r.pmesh->areas;
  params.polyFlags = r.pmesh->flags;
  params.polyCount = r.pmesh->npolys;
  params.nvp = r.pmesh->nvp;
  params.detailMeshes = r.dmesh->meshes;
  params.detailVerts = r.dmesh->verts;
  params.detailVertsCount = r.dmesh->nverts;
  params.detailTris = r.dmesh->tris;
  params.detailTriCount = r.dmesh->ntris;
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.maxClimb;
  rcVcopy(params.bmin, r.pmesh->bmin);
  rcVcopy(params.bmax, r.pmesh->bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  params.buildBvTree = true;
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize))
    return fail(fmt::format("could not pack the mesh ({} polygons, {} vertices; at most 65535 vertices)",
                            r.pmesh->npolys, r.pmesh->nverts));

  std::unique_ptr<NavMesh> mesh(new NavMesh());
  NavMeshImpl& m = *mesh->impl_;
  m.settings = s;
  m.serial = gNextMeshSerial.fetch_add(1);
  m.nav = dtAllocNavMesh();
  if (!m.nav || dtStatusFailed(m.nav->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    return fail("could not set up the mesh");
  }
  m.query = dtAllocNavMeshQuery();
  if (!m.query || dtStatusFailed(m.query->init(m.nav, kMaxQueryNodes))) return fail("could not set up path queries");
  m.filter.setIncludeFlags(kUsable);
  m.filter.setExcludeFlags(0);

  // Settle the vertices onto the real surface (see SurfaceFinder).
  {
    // The tile data is our own buffer (DT_TILE_FREE_DATA); only heights change.
    const dtMeshTile* t = static_cast<const dtNavMesh*>(m.nav)->getTile(0);
    const SurfaceFinder surface(geometry);
    auto settle = [&](float* v) {
      float h;
      if (surface.Height(v[0], v[2], v[1] - 2 * cfg.ch - 0.01f, v[1] + 0.01f, h)) v[1] = h;
    };
    for (int i = 0; i < t->header->vertCount; ++i) settle(const_cast<float*>(&t->verts[i * 3]));
    for (int i = 0; i < t->header->detailVertCount; ++i) settle(const_cast<float*>(&t->detailVerts[i * 3]));
  }

  // Flood from the seeds over polygon links; whatever is not reached keeps flag 0.
  const dtNavMesh& nav = *m.nav;
  const dtMeshTile* tile = nav.getTile(0);
  const int npolys = tile->header->polyCount;
  const dtPolyRef base = nav.getPolyRefBase(tile);
  std::vector<int> piece(size_t(npolys), -1);
  std::vector<float> pieceArea;
  std::vector<int> stack;
  for (int start = 0; start < npolys; ++start) {
    if (piece[start] >= 0) continue;
    const int id = int(pieceArea.size());
    pieceArea.push_back(0);
    stack.assign(1, start);
    piece[start] = id;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const dtPoly& p = tile->polys[i];
      for (int k = 2; k < p.vertCount; ++k) {
        const float* a = &tile->verts[p.verts[0] * 3];
        const float* b = &tile->verts[p.verts[k - 1] * 3];
        const float* c = &tile->verts[p.verts[k] * 3];
        pieceArea.back() += dtTriArea2D(a, b, c) * (dtTriArea2D(a, b, c) < 0 ? -0.5f : 0.5f);
      }
      for (unsigned int l = p.firstLink; l != DT_NULL_LINK; l = tile->links[l].next) {
        const int j = int(nav.decodePolyIdPoly(tile->links[l].ref));
        if (j >= 0 && j < npolys && piece[j] < 0) {
          piece[j] = id;
          stack.push_back(j);
        }
      }
    }
  }
  std::vector<char> keep(pieceArea.size(), 0);
  int seedsFound = 0;
  for (Vec3 seed : s.reachableFrom) {
    Vec3 nearest;
    const dtPolyRef ref = m.Nearest(seed, {2.0f, s.agentHeight * 2, 2.0f}, nearest);
    if (!ref) continue;
    keep[size_t(piece[nav.decodePolyIdPoly(ref)])] = 1;
    ++seedsFound;
  }
  if (seedsFound == 0) {
    if (!s.reachableFrom.empty())
      error = fmt::format("none of the {} start points lies on the mesh; keeping its largest piece",
                           s.reachableFrom.size());
    keep[size_t(std::max_element(pieceArea.begin(), pieceArea.end()) - pieceArea.begin())] = 1;
  }
  m.polygons = npolys;
  BuildPolyTable(*tile, m.polys);
  for (int i = 0; i < npolys; ++i) {
    const bool usable = keep[size_t(piece[i])] && tile->polys[i].flags == kUsable;
    m.nav->setPolyFlags(base | dtPolyRef(i), usable ? kUsable : 0);
    m.usable += usable;
  }
  report(1.0f);
  this->mesh = std::move(mesh);
  return true;
}

int NavMesh::PolygonCount() const { return impl_->polygons; }
int NavMesh::UsablePolygonCount() const { return impl_->usable; }
const NavBakeSettings& NavMesh::Settings() const { return impl_->settings; }
const dtNavMesh* NavMesh::DetourMesh() const { return impl_->nav; }

// ---------------------------------------------------------------------------------------
// Queries

bool NavMesh::SamplePosition(Vec3 point, float maxDistance, NavHit* hit) const {
  if (!(maxDistance > 0)) return false;
  Vec3 nearest;
  if (!impl_->Nearest(point, {maxDistance, maxDistance, maxDistance}, nearest)) return false;
  const float d = Distance(point, nearest);
  if (d > maxDistance) return false;
  if (hit) *hit = {nearest, d, Vec3::Up()};
  return true;
}

bool NavMesh::IsOnMesh(Vec3 point, float heightTolerance) const {
  Vec3 nearest;
  bool over = false;
  const dtPolyRef ref = impl_->Nearest(point, {0.1f, std::max(heightTolerance, 0.01f), 0.1f}, nearest, &over);
  return ref != 0 && over && std::fabs(nearest.y - point.y) <= heightTolerance;
}

PathStatus NavMesh::FindPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
  corners.clear();
  const NavMeshImpl& m = *impl_;
  const Vec3 ext{2.0f, m.settings.agentHeight * 2, 2.0f};
  Vec3 start, end;
  const dtPolyRef startRef = m.Nearest(from, ext, start);
  const dtPolyRef endRef = m.Nearest(to, ext, end);
  if (!startRef || !endRef) return PathStatus::None;
  dtPolyRef polys[kMaxPathPolys];
  int npolys = 0;
  const dtStatus st = m.query->findPath(startRef, endRef, &start.x, &end.x, &m.filter, polys, &npolys, kMaxPathPolys);
  if (dtStatusFailed(st) || npolys == 0) return PathStatus::None;
  const bool partial = polys[npolys - 1] != endRef || dtStatusDetail(st, DT_PARTIAL_RESULT);
  if (polys[npolys - 1] != endRef) m.query->closestPointOnPoly(polys[npolys - 1], &end.x, &end.x, nullptr);
  float straight[kMaxPathPolys * 3];
  int count = 0;
  m.query->findStraightPath(&start.x, &end.x, polys, npolys, straight, nullptr, nullptr, &count, kMaxPathPolys);
  for (int i = 0; i < count; ++i) corners.push_back({straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]});
  return partial ? PathStatus::Partial : PathStatus::Complete;
}

bool NavMesh::Raycast(Vec3 from, Vec3 to, NavHit* hit) const {
  const NavMeshImpl& m = *impl_;
  Vec3 start;
  const dtPolyRef startRef = m.Nearest(from, {0.5f, m.settings.agentHeight, 0.5f}, start);
  if (!startRef) return false;
  float t = 0, normal[3] = {0, 0, 0};
  dtPolyRef path[kMaxPathPolys];
  int npath = 0;
  if (dtStatusFailed(m.query->raycast(startRef, &start.x, &to.x, &m.filter, &t, normal, path, &npath, kMaxPathPolys)))
    return false;
  if (t == FLT_MAX) return false;
  if (hit) {
    const Vec3 p = start + (to - start) * t;
    *hit = {p, Distance(start, p), {normal[0], normal[1], normal[2]}};
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The scene's mesh holder and the load job

namespace {

struct BakeJob {
  NavGeometry geometry;
  NavBakeSettings settings;
  std::unique_ptr<NavBake> bake;  // while it runs
  std::unique_ptr<NavMesh> mesh;
  std::string error;
  std::atomic<bool> ran{false};  // release: the mesh and error are written before it
};

}  // namespace

NavMeshData& BakeNavMeshOnLoad(Scene& scene, NavBakeSettings settings) {
  NavWorld& nav = InstallNav(scene.GetWorld());
  GameObject* holder = scene.CreateObject("NavMesh");
  NavMeshData* data = holder->AddComponent<NavMeshData>();
  auto job = std::make_shared<BakeJob>();
  job->geometry = GatherNavGeometry(scene, settings);
  job->settings = std::move(settings);
  Ref<NavMeshData> ref(data);
  Scene* scenePtr = &scene;
  // In pieces: a page without threads draws its loading bar between them.
  auto bake = [job](std::atomic<float>& progress) {
    if (!job->bake) job->bake = std::make_unique<NavBake>(job->geometry, job->settings);
    if (!job->bake->Step(&progress)) return false;
    job->mesh = job->bake->Take(&job->error);
    job->bake.reset();
    job->geometry = {};
    job->ran.store(true, std::memory_order_release);
    return true;
  };
  scene.AddSteppedLoadJob("NavMesh bake", bake, [job, ref, scenePtr, &nav, bake] {
    Log& log = nav.GetWorld().GetLog();
    if (!job->ran.load(std::memory_order_acquire)) {
      // The loader skipped the work part of the job: bake here rather than ship no mesh.
      log.Warning(fmt::format("Navigation mesh of scene '{}' baked on the frame thread: its load job did not run",
                              scenePtr->Name()));
      std::atomic<float> progress{0};
      while (!bake(progress)) {
      }
    }
    if (!ref) return;
    ref->bakeError = job->error;
    ref->mesh = std::move(job->mesh);
    if (!ref->mesh) {
      log.Error(fmt::format("Navigation mesh of scene '{}' could not be baked: {}", scenePtr->Name(), job->error));
      return;
    }
    if (!job->error.empty()) log.Warning(fmt::format("Navigation mesh of scene '{}': {}", scenePtr->Name(), job->error));
    nav.Register(*scenePtr, *ref);
  });
  return *data;
}

// ---------------------------------------------------------------------------------------
// NavWorld

NavWorld::NavWorld(World& world) : world_(world) {
  PhysicsWorld& physics = InstallPhysics(world);
  physics.AddBeforeTriggers([this] { Step(world_.GetTime().deltaTime); });
}

NavWorld::~NavWorld() {
  for (NavAgent* a : agents_) a->nav_ = nullptr;
}

NavWorld& InstallNav(World& world) {
  if (NavWorld* n = world.Service<NavWorld>()) return *n;
  return world.SetService(std::make_unique<NavWorld>(world));
}

void NavWorld::Register(Scene& scene, NavMeshData& data) {
  meshes_.erase(std::remove_if(meshes_.begin(), meshes_.end(),
                               [&](const SceneMesh& e) { return !e.data || e.scene == &scene; }),
                meshes_.end());
  meshes_.push_back({&scene, Ref<NavMeshData>(&data)});
}

const NavMesh* NavWorld::MeshOf(const Scene* scene) const {
  for (const SceneMesh& e : meshes_)
    if (e.scene == scene)
      if (NavMeshData* d = e.data.Get()) return d->mesh.get();
  return nullptr;
}

const NavMesh* NavWorld::Mesh() const {
  if (const NavMesh* m = MeshOf(world_.ActiveScene())) return m;
  return MeshOf(&world_.PersistentScene());
}

bool NavWorld::SamplePosition(Vec3 point, float maxDistance, NavHit* hit) const {
  const NavMesh* m = Mesh();
  return m && m->SamplePosition(point, maxDistance, hit);
}
bool NavWorld::IsOnMesh(Vec3 point) const {
  const NavMesh* m = Mesh();
  return m && m->IsOnMesh(point);
}
PathStatus NavWorld::FindPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const {
  corners.clear();
  const NavMesh* m = Mesh();
  ++plans_;
  return m ? m->FindPath(from, to, corners) : PathStatus::None;
}
bool NavWorld::Raycast(Vec3 from, Vec3 to, NavHit* hit) const {
  const NavMesh* m = Mesh();
  return m && m->Raycast(from, to, hit);
}

void NavWorld::Add(NavAgent& a) {
  if (std::find(agents_.begin(), agents_.end(), &a) == agents_.end()) agents_.push_back(&a);
}
void NavWorld::Remove(NavAgent& a) {
  agents_.erase(std::remove(agents_.begin(), agents_.end(), &a), agents_.end());  // keeps the order
}

void NavWorld::Step(float dt) {
  if (!(dt > 0) || agents_.empty()) return;
  const size_t n = agents_.size();
  // Resolve each agent's mesh and notice agents moved by other code.
  const Scene* lastScene = nullptr;
  const NavMesh* lastMesh = nullptr;
  packed_.resize(n);
  size_t onMesh = 0;
  // What this loop reads: the agent's own state, and its object's transform and scene.
  auto fetchAgent = [](const NavAgent* a) {
    Prefetch(a, size_t(reinterpret_cast<const char*>(a->corners_) - reinterpret_cast<const char*>(a)));
  };
  auto fetchObject = [](const NavAgent* a) {
    const GameObject& g = a->GetGameObject();
    Prefetch(&g.transform, sizeof(Transform) + sizeof(void*));
  };
  for (size_t i = 0; i < std::min(n, kAhead); ++i) fetchAgent(agents_[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) fetchAgent(agents_[i + 2 * kAhead]);
    if (i + kAhead < n) fetchObject(agents_[i + kAhead]);
    NavAgent* a = agents_[i];
    const Scene* scene = &a->GetGameObject().GetScene();
    if (scene != lastScene) {
      lastScene = scene;
      lastMesh = MeshOf(scene);
      if (!lastMesh) lastMesh = Mesh();
    }
    if (lastMesh != a->mesh_ || (lastMesh && lastMesh->impl_->serial != a->meshSerial_)) {
      a->mesh_ = lastMesh;
      a->meshSerial_ = lastMesh ? lastMesh->impl_->serial : 0;
      a->polyRef_ = 0;
      if (lastMesh) a->Snap(a->GetTransform().Position());
      if (a->hasDestination_ && a->polyRef_) a->Plan();
    } else if (a->polyRef_ && a->GetTransform().WorldVersion() != a->seenVersion_) {
      // Someone else wrote the pose (or a parent moved): carry on from the new place.
      const Vec3 p = a->GetTransform().Position();
      a->seenVersion_ = a->GetTransform().WorldVersion();
      if ((p - a->lastWritten_).SqrLength() > 1e-8f) {
        a->Snap(p);
        if (a->hasDestination_ && a->polyRef_) a->Plan();
      }
    }
    // Off the mesh: takes no part in keeping apart.
    if (a->polyRef_)
      packed_[onMesh++] = {a->position_, HorizontalOf(a->velocity_).Normalized(), a->radius, a->height, uint32_t(i), 0, 0};
  }
  packed_.resize(onMesh);

  pushes_.assign(n, Vec3{});
  steers_.assign(n, Vec3{});
  Separate(dt);
  for (size_t i = 0; i < std::min(n, kAhead); ++i) fetchAgent(agents_[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) fetchAgent(agents_[i + 2 * kAhead]);
    if (i + kAhead < n) {
      // The corner it heads for, the path length left from there, and the transform it writes.
      const NavAgent* f = agents_[i + kAhead];
      if (f->corner_ < f->cornerCount_) {
        __builtin_prefetch(&f->corners_[f->corner_]);
        __builtin_prefetch(&f->tail_[f->corner_]);
      }
      fetchObject(f);
    }
    // Its transform is in by now: the children a move of it marks.
    if (i + kAhead / 2 < n) agents_[i + kAhead / 2]->GetTransform().FetchForMove();
    if (agents_[i]->polyRef_) agents_[i]->Follow(dt, pushes_[i], steers_[i]);
  }
}

// Separation (overlapping agents push apart) and sidestep (agents about to walk into each
// other veer to their right, or away from the side the other is on). Each near pair is
// looked at once: an agent meets the rest of its cell and the next cell of its row, and
// the three cells of the next row.
void NavWorld::Separate(float dt) {
  const size_t m = packed_.size();
  if (m < 2) return;
  float maxRadius = 0.1f;
  float minX = INFINITY, minZ = INFINITY, maxX = -INFINITY, maxZ = -INFINITY;
  for (const Packed& a : packed_) {
    maxRadius = std::max(maxRadius, a.radius);
    minX = std::min(minX, a.pos.x);
    maxX = std::max(maxX, a.pos.x);
    minZ = std::min(minZ, a.pos.z);
    maxZ = std::max(maxZ, a.pos.z);
  }

  // Cells at least as wide as the reach of a pair; wider when the agents are few and far
  // apart, so the grid never holds many more cells than agents.
  float cell = 2 * maxRadius + kAvoidRange;
  int nx = 0, nz = 0;
  for (;;) {
    nx = int(std::min((maxX - minX) / cell, 1e6f)) + 1;
    nz = int(std::min((maxZ - minZ) / cell, 1e6f)) + 1;
    if (int64_t(nx) * nz <= int64_t(4 * m + 64)) break;
    cell *= 2;
  }
  const float inv = 1.0f / cell;
  const size_t cells = size_t(nx) * size_t(nz);
  // Room for the most cells the loop above allows, so a crowd spreading out never grows it.
  if (cellStart_.capacity() < 4 * m + 65) cellStart_.reserve(4 * m + 65);
  cellStart_.assign(cells + 1, 0);
  for (size_t k = 0; k < m; ++k) {
    Packed& a = packed_[k];
    a.cx = Clamp(int((a.pos.x - minX) * inv), 0, nx - 1);
    a.cz = Clamp(int((a.pos.z - minZ) * inv), 0, nz - 1);
    ++cellStart_[size_t(a.cz) * nx + a.cx + 1];
  }
  for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  // The agents in grid order, a field per plain array. Four spare entries at the end, so the
  // reach test can read whole groups of four past the last agent (masked off).
  const size_t padded = m + 4;
  for (auto* v : {&soaX_, &soaY_, &soaZ_, &soaR_, &soaH_, &soaFx_, &soaFz_}) v->resize(padded);
  for (auto* v : {&soaMoving_, &soaCx_, &soaCz_}) v->resize(padded);
  soaAgent_.resize(padded);
  for (size_t k = m; k < padded; ++k) {
    for (auto* v : {&soaX_, &soaY_, &soaZ_, &soaR_, &soaH_, &soaFx_, &soaFz_}) (*v)[k] = 0.0f;
    soaMoving_[k] = 0;
  }
  for (auto* v : {&sumPushX_, &sumPushZ_, &sumSteerX_, &sumSteerZ_}) v->assign(m, 0.0f);
  const size_t laneRoom = m + 4;  // a neighbour count rounded up to whole groups of four
  lanes_.resize(laneRoom * kLanes);
  near_.resize(m + 4);  // spare: the filter writes up to four slots past the last kept
  // The candidates of a cell neighbourhood are mostly out of reach, and whether one is in
  // reach is a coin toss for the branch predictor; so a tight loop over the plain arrays first
  // keeps the ones that may add something (without a branch), and only those are met. The
  // meeting itself chooses with selects rather than branches: in a dense crowd each of its
  // conditions is as unpredictable. Adding zero where the old code added nothing leaves every
  // sum as it was.
  for (size_t k = 0; k < m; ++k) {
    const Packed& a = packed_[k];
    const uint32_t d = cellStart_[size_t(a.cz) * nx + a.cx]++;  // cellStart_[c] now ends cell c
    soaX_[d] = a.pos.x;
    soaY_[d] = a.pos.y;
    soaZ_[d] = a.pos.z;
    soaR_[d] = a.radius;
    soaH_[d] = a.height;
    soaMoving_[d] = a.fwd != Vec3::Zero() ? -1 : 0;
    soaFx_[d] = a.fwd.x;
    soaFz_[d] = a.fwd.z;
    soaAgent_[d] = a.agent;
    soaCx_[d] = a.cx;
    soaCz_[d] = a.cz;
  }
  for (size_t c = cells; c > 0; --c) cellStart_[c] = cellStart_[c - 1];
  cellStart_[0] = 0;
  float* lane[kLanes];
  for (int l = 0; l < kLanes; ++l) lane[l] = lanes_.data() + size_t(l) * laneRoom;
  const float* xs = soaX_.data();
  const float* ys = soaY_.data();
  const float* zs = soaZ_.data();
  const float* rs = soaR_.data();
  const float* hs = soaH_.data();
  const float* fxs = soaFx_.data();
  const float* fzs = soaFz_.data();
  const int32_t* moving = soaMoving_.data();
  const uint32_t* agentOf = soaAgent_.data();
  uint32_t* near = near_.data();
  // The sums, by place in the grid order; handed to the agents at the end (every y is +0).
  float* pushX = sumPushX_.data();
  float* pushZ = sumPushZ_.data();
  float* steerX = sumSteerX_.data();
  float* steerZ = sumSteerZ_.data();

  // One agent a (forward f) meets its kept neighbours: for each, the push apart and how much
  // each of the two veers. Overlapping: push apart, half each; exactly on top of each other,
  // split along x by the order. Veering: to the agent's right, or away from the side the other
  // is on, when the other is ahead and within touching sideways; a standing agent has a zero
  // forward, so it adds nothing. These are the very operations of a meeting one pair at a time
  // (y dropped: the pair's offset has y = 0, a forward and its right have y = 0, so every y
  // added is a zero, and a sum that starts at +0 stays as it is for zeros of either sign; the
  // dot products that only meet comparisons may differ in the sign of a zero). Four at a time
  // where the machine can; the same IEEE operations either way, so the same bits.
  auto meet = [&](float afx, float afz, uint32_t count) {
    const float arx = afz, arz = 0.0f - afx;  // Cross(Up, f): x = 1 f.z - 0 f.y, z = 0 f.y - 1 f.x
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128 minDist = _mm_set1_ps(1e-4f), avoid = _mm_set1_ps(kAvoidRange), minLateral = _mm_set1_ps(1e-3f);
    const __m128 signBits = _mm_set1_ps(-0.0f);
    const __m128 vafx = _mm_set1_ps(afx), vafz = _mm_set1_ps(afz), varx = _mm_set1_ps(arx), varz = _mm_set1_ps(arz);
    // -1 where the lateral offset is past 1e-3, else 1; times closeness, times 1 or 0 when on.
    auto amount = [&](__m128 ahead, __m128 lateral, __m128 contact, __m128 closeness) {
      const __m128 side = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(lateral, minLateral), _mm_set1_ps(-1.0f)),
                                    _mm_andnot_ps(_mm_cmpgt_ps(lateral, minLateral), one));
      const __m128 on = _mm_and_ps(
          _mm_and_ps(_mm_cmpgt_ps(ahead, zero), _mm_cmplt_ps(_mm_andnot_ps(signBits, lateral), contact)), one);
      return _mm_mul_ps(_mm_mul_ps(side, closeness), on);
    };
    // A last group of fewer than four is met whole: the lanes past the count hold what an
    // earlier agent left there (or zeros), and what comes out of them is never added.
    for (; i < count; i += 4) {
      const __m128 dx = _mm_loadu_ps(lane[kDx] + i), dz = _mm_loadu_ps(lane[kDz] + i);
      const __m128 contact = _mm_loadu_ps(lane[kContact] + i);
      const __m128 range = _mm_add_ps(contact, avoid);
      const __m128 dist = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz)));
      const __m128 inv = _mm_div_ps(one, dist);
      const __m128 apart = _mm_cmpgt_ps(dist, minDist);
      const __m128 awayX = _mm_or_ps(_mm_and_ps(apart, _mm_mul_ps(dx, inv)), _mm_andnot_ps(apart, _mm_loadu_ps(lane[kSplit] + i)));
      const __m128 awayZ = _mm_and_ps(apart, _mm_mul_ps(dz, inv));  // else +0
      const __m128 k = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(contact, dist), half), _mm_and_ps(_mm_cmplt_ps(dist, contact), one));
      _mm_storeu_ps(lane[kHalfX] + i, _mm_mul_ps(awayX, k));
      _mm_storeu_ps(lane[kHalfZ] + i, _mm_mul_ps(awayZ, k));
      const __m128 closeness = _mm_sub_ps(one, _mm_div_ps(dist, range));
      const __m128 sa = amount(_mm_add_ps(_mm_mul_ps(dx, vafx), _mm_mul_ps(dz, vafz)),
                               _mm_add_ps(_mm_mul_ps(dx, varx), _mm_mul_ps(dz, varz)), contact, closeness);
      _mm_storeu_ps(lane[kVeerAx] + i, _mm_mul_ps(varx, sa));
      _mm_storeu_ps(lane[kVeerAz] + i, _mm_mul_ps(varz, sa));
      const __m128 bfx = _mm_loadu_ps(lane[kBfx] + i), bfz = _mm_loadu_ps(lane[kBfz] + i);
      const __m128 brx = bfz, brz = _mm_sub_ps(zero, bfx);
      const __m128 ndx = _mm_xor_ps(dx, signBits), ndz = _mm_xor_ps(dz, signBits);
      const __m128 sb = amount(_mm_add_ps(_mm_mul_ps(ndx, bfx), _mm_mul_ps(ndz, bfz)),
                               _mm_add_ps(_mm_mul_ps(ndx, brx), _mm_mul_ps(ndz, brz)), contact, closeness);
      _mm_storeu_ps(lane[kVeerBx] + i, _mm_mul_ps(brx, sb));
      _mm_storeu_ps(lane[kVeerBz] + i, _mm_mul_ps(brz, sb));
    }
#endif
    auto amount1 = [](float ahead, float lateral, float contact, float closeness) {
      const float side = lateral > 1e-3f ? -1.0f : 1.0f;
      const float on = float((ahead > 0) & (std::fabs(lateral) < contact));  // 1 or 0, no branch
      return side * closeness * on;
    };
    for (; i < count; ++i) {
      const float dx = lane[kDx][i], dz = lane[kDz][i], contact = lane[kContact][i];
      const float range = contact + kAvoidRange;
      const float dist = std::sqrt(dx * dx + dz * dz);
      const bool apart = dist > 1e-4f;
      const float inv = 1.0f / dist;
      const float awayX = apart ? dx * inv : lane[kSplit][i], awayZ = apart ? dz * inv : 0.0f;
      const float k = (contact - dist) * 0.5f * float(dist < contact);
      lane[kHalfX][i] = awayX * k;
      lane[kHalfZ][i] = awayZ * k;
      const float closeness = 1.0f - dist / range;
      const float sa = amount1(dx * afx + dz * afz, dx * arx + dz * arz, contact, closeness);
      lane[kVeerAx][i] = arx * sa;
      lane[kVeerAz][i] = arz * sa;
      const float bfx = lane[kBfx][i], bfz = lane[kBfz][i];
      const float brx = bfz, brz = 0.0f - bfx;
      const float sb = amount1((-dx) * bfx + (-dz) * bfz, (-dx) * brx + (-dz) * brz, contact, closeness);
      lane[kVeerBx][i] = brx * sb;
      lane[kVeerBz][i] = brz * sb;
    }
  };
#if defined(__SSE2__)
  // Lane masks to the places of their set lanes, in order: the kept candidates of a group of
  // four are written side by side with one store.
  alignas(16) static constexpr int32_t kPacked[16][4] = {
      {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}, {0, 1, 2, 0},
      {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0}, {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
#endif
  for (size_t s = 0; s < m; ++s) {
    const float ax = xs[s], ay = ys[s], az = zs[s], ar = rs[s], ah = hs[s];
    const float afx = fxs[s], afz = fzs[s];
    const int32_t am = moving[s];
    const uint32_t aAgent = agentOf[s];
    uint32_t count = 0;
    // In reach: on the same floor (height apart within the taller one) and horizontally
    // within touching plus the avoidance range. Of those, a pair adds only zeros (the sums
    // start at +0 and never become -0, so leaving it out leaves every bit as it was) when the
    // two do not touch and neither veers: a standing agent never veers, a moving one only when
    // the other is ahead of it and within touching sideways. The tests here keep a little more
    // than the exact ones of the meeting (the touch test by a factor, the veer tests by a hair
    // in case the compiler fuses the products differently).
    auto keep = [&](uint32_t from, uint32_t to) {
      uint32_t t = from;
#if defined(__SSE2__)
      const __m128 vax = _mm_set1_ps(ax), vay = _mm_set1_ps(ay), vaz = _mm_set1_ps(az);
      const __m128 var = _mm_set1_ps(ar), vah = _mm_set1_ps(ah);
      const __m128 vafx = _mm_set1_ps(afx), vafz = _mm_set1_ps(afz);
      const __m128 varx = _mm_set1_ps(afz), varz = _mm_set1_ps(0.0f - afx);
      const __m128 vam = _mm_castsi128_ps(_mm_set1_epi32(am));
      const __m128 avoid = _mm_set1_ps(kAvoidRange), slack = _mm_set1_ps(1.001f);
      const __m128 hair = _mm_set1_ps(1e-5f), minusHair = _mm_set1_ps(-1e-5f);
      const __m128 signBits = _mm_set1_ps(-0.0f);
      const __m128i steps = _mm_setr_epi32(0, 1, 2, 3), end = _mm_set1_epi32(int32_t(to));
      for (; t < to; t += 4) {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xs + t), vax);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(ys + t), vay);
        const __m128 dz = _mm_sub_ps(_mm_loadu_ps(zs + t), vaz);
        const __m128 contact = _mm_add_ps(var, _mm_loadu_ps(rs + t));
        const __m128 range = _mm_add_ps(contact, avoid);
        const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dz, dz));
        const __m128 sameFloor = _mm_cmpngt_ps(_mm_andnot_ps(signBits, dy), _mm_max_ps(vah, _mm_loadu_ps(hs + t)));
        const __m128 inReach = _mm_cmplt_ps(d2, _mm_mul_ps(range, range));
        const __m128 touch = _mm_cmplt_ps(d2, _mm_mul_ps(_mm_mul_ps(contact, contact), slack));
        const __m128 wide = _mm_add_ps(contact, hair);
        const __m128 veerA = _mm_and_ps(
            vam, _mm_and_ps(_mm_cmpgt_ps(_mm_add_ps(_mm_mul_ps(dx, vafx), _mm_mul_ps(dz, vafz)), minusHair),
                            _mm_cmplt_ps(_mm_andnot_ps(signBits, _mm_add_ps(_mm_mul_ps(dx, varx), _mm_mul_ps(dz, varz))), wide)));
        const __m128 bfx = _mm_loadu_ps(fxs + t), bfz = _mm_loadu_ps(fzs + t);
        const __m128 ndx = _mm_xor_ps(dx, signBits), ndz = _mm_xor_ps(dz, signBits);
        const __m128 brz = _mm_sub_ps(_mm_setzero_ps(), bfx);
        const __m128 veerB = _mm_and_ps(
            _mm_loadu_ps(reinterpret_cast<const float*>(moving + t)),
            _mm_and_ps(_mm_cmpgt_ps(_mm_add_ps(_mm_mul_ps(ndx, bfx), _mm_mul_ps(ndz, bfz)), minusHair),
                       _mm_cmplt_ps(_mm_andnot_ps(signBits, _mm_add_ps(_mm_mul_ps(ndx, bfz), _mm_mul_ps(ndz, brz))), wide)));
        const __m128 inside = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_add_epi32(_mm_set1_epi32(int32_t(t)), steps), end));
        const __m128 kept = _mm_and_ps(_mm_and_ps(_mm_and_ps(sameFloor, inReach), inside),
                                       _mm_or_ps(touch, _mm_or_ps(veerA, veerB)));
        const int mask = _mm_movemask_ps(kept);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(near + count),
                         _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(kPacked[mask])), _mm_set1_epi32(int32_t(t))));
        count += uint32_t(__builtin_popcount(unsigned(mask)));
      }
#else
      const float arx = afz, arz = 0.0f - afx;
      for (; t < to; ++t) {
        const float dx = xs[t] - ax, dy = ys[t] - ay, dz = zs[t] - az;
        const float contact = ar + rs[t];
        const float range = contact + kAvoidRange;
        const float d2 = dx * dx + dz * dz;
        const bool sameFloor = !(std::fabs(dy) > std::max(ah, hs[t]));
        const bool inReach = d2 < range * range;
        const bool touch = d2 < contact * contact * 1.001f;
        const bool veerA = am && dx * afx + dz * afz > -1e-5f && std::fabs(dx * arx + dz * arz) < contact + 1e-5f;
        const float bfx = fxs[t], bfz = fzs[t];
        const bool veerB = moving[t] && (-dx) * bfx + (-dz) * bfz > -1e-5f &&
                           std::fabs((-dx) * bfz + (-dz) * (0.0f - bfx)) < contact + 1e-5f;
        near[count] = t;
        count += uint32_t(sameFloor & inReach & (touch | veerA | veerB));
      }
#endif
    };
    const int cx = soaCx_[s], cz = soaCz_[s];
    const size_t row = size_t(cz) * nx;
    keep(uint32_t(s) + 1, cellStart_[row + size_t(std::min(cx + 1, nx - 1)) + 1]);
    if (cz + 1 < nz) {
      const size_t next = row + size_t(nx);
      keep(cellStart_[next + size_t(std::max(cx - 1, 0))], cellStart_[next + size_t(std::min(cx + 1, nx - 1)) + 1]);
    }
    if (count == 0) continue;
    // Every pair that adds to this agent as the second one was met before this loop (it
    // meets only agents after it in the grid order), so its sums can stay in registers
    // from here on, in the same order of additions as one at a time.
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t t = near[i];
      lane[kDx][i] = xs[t] - ax;
      lane[kDz][i] = zs[t] - az;
      lane[kContact][i] = ar + rs[t];
      lane[kSplit][i] = aAgent < agentOf[t] ? 1.0f : -1.0f;  // Right or Left
      lane[kBfx][i] = fxs[t];
      lane[kBfz][i] = fzs[t];
    }
    meet(afx, afz, count);
    float px = pushX[s], pz = pushZ[s], sx = steerX[s], sz = steerZ[s];
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t t = near[i];
      px -= lane[kHalfX][i];
      pz -= lane[kHalfZ][i];
      pushX[t] += lane[kHalfX][i];
      pushZ[t] += lane[kHalfZ][i];
      sx += lane[kVeerAx][i];
      sz += lane[kVeerAz][i];
      steerX[t] += lane[kVeerBx][i];
      steerZ[t] += lane[kVeerBz][i];
    }
    pushX[s] = px;
    pushZ[s] = pz;
    steerX[s] = sx;
    steerZ[s] = sz;
  }
  for (size_t s = 0; s < m; ++s) {
    pushes_[agentOf[s]] = {pushX[s], 0.0f, pushZ[s]};
    steers_[agentOf[s]] = {steerX[s], 0.0f, steerZ[s]};
  }
  const float maxPush = kMaxPushSpeed * dt;
  for (Vec3& push : pushes_) {
    const float len2 = push.SqrLength();
    if (len2 > maxPush * maxPush) push *= maxPush / std::sqrt(len2);
  }
}

// ---------------------------------------------------------------------------------------
// NavAgent

void NavAgent::OnEnable() {
  nav_ = &InstallNav(GetWorld());
  nav_->Add(*this);
  mesh_ = nav_->MeshOf(&GetGameObject().GetScene());
  if (!mesh_) mesh_ = nav_->Mesh();
  meshSerial_ = mesh_ ? mesh_->impl_->serial : 0;
  velocity_ = {};
  ResetPath();
  polyRef_ = 0;
  if (mesh_) Snap(GetTransform().Position());
}

void NavAgent::OnDisable() {
  if (nav_) nav_->Remove(*this);
  polyRef_ = 0;
  velocity_ = {};
}

bool NavAgent::IsOnNavMesh() const {
  if (!polyRef_ || !mesh_ || !nav_) return false;
  const NavMeshImpl& m = *mesh_->impl_;
  unsigned short flags = 0;
  return dtStatusSucceed(m.nav->getPolyFlags(polyRef_, &flags)) && (flags & kUsable);
}

bool NavAgent::Snap(Vec3 p) {
  polyRef_ = 0;
  if (!mesh_) return false;
  Vec3 nearest;
  const float reach = std::max(1.0f, 2 * radius);
  polyRef_ = mesh_->impl_->Nearest(p, {reach, std::max(height, 1.0f), reach}, nearest);
  if (!polyRef_) return false;
  position_ = nearest;
  GetTransform().SetPosition(nearest);
  lastWritten_ = GetTransform().Position();
  seenVersion_ = GetTransform().WorldVersion();
  return true;
}

bool NavAgent::Warp(Vec3 p) {
  ResetPath();
  velocity_ = {};
  if (!Snap(p)) return false;
  return true;
}

void NavAgent::ResetPath() {
  cornerCount_ = 0;
  corner_ = 0;
  hasDestination_ = false;
  pathTruncated_ = false;
  pathStatus_ = PathStatus::None;
  blockedFrames_ = 0;
}

bool NavAgent::SetDestination(Vec3 target) {
  destination_ = target;
  hasDestination_ = true;
  if (!IsOnNavMesh() || !Plan()) {
    const Vec3 keep = destination_;
    ResetPath();
    destination_ = keep;
    return false;
  }
  return true;
}

bool NavAgent::Plan() {
  const NavMeshImpl& m = *mesh_->impl_;
  ++nav_->plans_;
  cornerCount_ = 0;
  corner_ = 0;
  Vec3 end;
  const dtPolyRef endRef = m.Nearest(destination_, {2.0f, std::max(height, 1.0f) * 2, 2.0f}, end);
  if (!endRef) return false;
  dtPolyRef polys[kMaxPathPolys];
  int npolys = 0;
  const dtStatus st = m.query->findPath(polyRef_, endRef, &position_.x, &end.x, &m.filter, polys, &npolys, kMaxPathPolys);
  if (dtStatusFailed(st) || npolys == 0) return false;
  const bool reachesEnd = polys[npolys - 1] == endRef;
  if (!reachesEnd) m.query->closestPointOnPoly(polys[npolys - 1], &end.x, &end.x, nullptr);
  float straight[kMaxCorners * 3];
  int count = 0;
  const dtStatus sst =
      m.query->findStraightPath(&position_.x, &end.x, polys, npolys, straight, nullptr, nullptr, &count, kMaxCorners);
  if (dtStatusFailed(sst) || count == 0) return false;
  // A path longer than our buffers is followed as far as it goes, then planned again.
  pathTruncated_ = dtStatusDetail(sst, DT_BUFFER_TOO_SMALL) || dtStatusDetail(st, DT_BUFFER_TOO_SMALL);
  pathStatus_ = reachesEnd && !pathTruncated_ ? PathStatus::Complete : PathStatus::Partial;
  for (int i = 0; i < count; ++i) corners_[i] = {straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]};
  cornerCount_ = count;
  tail_[count - 1] = 0;
  for (int i = count - 2; i >= 0; --i) tail_[i] = tail_[i + 1] + Distance(corners_[i], corners_[i + 1]);
  corner_ = count > 1 ? 1 : 0;
  blockedFrames_ = 0;
  return true;
}

float NavAgent::RemainingDistance() const {
  if (!HasPath()) return 0;
  return Distance(position_, corners_[corner_]) + tail_[corner_];
}

void NavAgent::Follow(float dt, Vec3 push, Vec3 steer) {
  const NavMeshImpl& m = *mesh_->impl_;
  Vec3 step;
  if (HasPath() && !isStopped) {
    while (corner_ < cornerCount_ - 1 && HorizontalDistance(position_, corners_[corner_]) < kCornerReach) ++corner_;
    const bool last = corner_ == cornerCount_ - 1;
    const float remaining = RemainingDistance();
    if (last && remaining <= std::max(stoppingDistance, 1e-3f)) {
      if (pathTruncated_) {
        Plan();
      } else {
        const Vec3 keep = destination_;
        ResetPath();
        destination_ = keep;
      }
      velocity_ = {};
    } else {
      Vec3 dir = HorizontalOf(corners_[corner_] - position_).Normalized();
      if (steer != Vec3::Zero()) dir = (dir + steer).Normalized();
      float want = speed;
      if (last && !pathTruncated_)  // brake so as to stop at the end, not beyond it
        want = std::min(want, std::sqrt(2 * std::max(acceleration, 0.01f) * std::max(0.0f, remaining - stoppingDistance)));
      velocity_ = MoveTowards(velocity_, dir * want, acceleration * dt);
      step = velocity_ * dt;
      const float toCorner = HorizontalDistance(position_, corners_[corner_]);
      if (last && steer == Vec3::Zero() && step.Length() > toCorner) step = HorizontalOf(corners_[corner_] - position_);
    }
  } else {
    velocity_ = MoveTowards(velocity_, Vec3::Zero(), acceleration * dt);
    step = velocity_ * dt;
  }
  const Vec3 wanted = step + push;
  if (wanted.SqrLength() < 1e-12f) return;
  const Vec3 target = position_ + wanted;
  float result[3] = {target.x, target.y, target.z};
  // Most steps end in the polygon they start in: the surface walk would return the target
  // itself then, so skip it.
  const NavMeshImpl::Poly* poly = m.PolyOf(polyRef_);
  if (!poly || !dtPointInPolygon(result, poly->verts, poly->count)) {
    dtPolyRef visited[16];
    int nvisited = 0;
    if (dtStatusFailed(m.query->moveAlongSurface(polyRef_, &position_.x, &target.x, &m.filter, result, visited,
                                                 &nvisited, 16)))
      return;
    if (nvisited > 0 && visited[nvisited - 1] != polyRef_) {
      polyRef_ = visited[nvisited - 1];
      poly = m.PolyOf(polyRef_);
    }
  }
  if (poly && poly->planar) {
    result[1] = poly->a * result[0] + poly->b * result[2] + poly->c;
  } else {
    float h = result[1];
    if (dtStatusSucceed(m.query->getPolyHeight(polyRef_, result, &h))) result[1] = h;
  }
  const Vec3 moved{result[0], result[1], result[2]};
  const float want = HorizontalOf(wanted).Length();
  const float got = HorizontalDistance(moved, position_);
  if (step != Vec3::Zero() && got < 0.3f * want) {
    // Held by a wall (pushed off the line by others): plan afresh after a short while.
    if (++blockedFrames_ > 15 && hasDestination_) Plan();
  } else {
    blockedFrames_ = 0;
  }
  if (want > 1e-6f && got < want) velocity_ *= got / want;
  position_ = moved;
  Transform& t = GetTransform();
  // The rotation is read before the move (a move leaves it as it is: the same bits either
  // way), so the move and the turn mark the subtree moved once and the pose is computed once.
  const Vec3 flat = HorizontalOf(velocity_);
  const bool turn = updateRotation && flat.SqrLength() > 0.01f;
  const Quat from = turn ? t.Rotation() : Quat{};
  t.SetPosition(position_);
  if (turn) t.SetRotation(TurnTowards(from, flat, angularSpeed * dt));
  // Read after the turn (which leaves the position as it is): one move of the subtree and one
  // pose computed a step, not two.
  lastWritten_ = t.Position();
  seenVersion_ = t.WorldVersion();
}

// RotateTowards(from, LookRotation(flat), maxDegrees) for a horizontal `flat`, without the
// trigonometry on the frames that reach the wanted heading (walking straight: nearly all).
Quat NavAgent::TurnTowards(Quat from, Vec3 flat, float maxDegrees) {
  // The yaw taking +Z to the heading: the rotation halfway between them, (0, x, 0, |f| + z)
  // scaled to unit length; straight back is half a turn.
  const float len = std::sqrt(flat.x * flat.x + flat.z * flat.z);
  const float hw = len + flat.z;
  const float n2 = flat.x * flat.x + hw * hw;
  const float inv = n2 > 1e-12f * len * len ? 1.0f / std::sqrt(n2) : 0.0f;
  const Quat to = inv > 0 ? Quat{0, flat.x * inv, 0, hw * inv} : Quat{0, 1, 0, 0};
  if (maxDegrees != turnDegrees_) {
    turnDegrees_ = maxDegrees;
    const float half = std::min(maxDegrees, 360.0f) * 0.5f * kDeg2Rad;
    turnCos_ = maxDegrees >= 0 ? std::cos(half) : 2.0f;
    turnSin_ = std::sin(half);
  }
  // Within reach: |dot| of unit quaternions is the cosine of half the angle between them.
  const float dot = Dot(from, to);
  if (std::fabs(dot) >= turnCos_) return to;
  if (maxDegrees < 0 || std::fabs(from.x) > 1e-6f || std::fabs(from.z) > 1e-6f) return RotateTowards(from, to, maxDegrees);
  // Both are turns about the vertical: step `from` by the limit, the short way round.
  const float side = (from.w * to.y - from.y * to.w) * (dot < 0 ? -1.0f : 1.0f);
  const float s = side < 0 ? -turnSin_ : turnSin_;
  return Quat{0, from.y * turnCos_ + from.w * s, 0, from.w * turnCos_ - from.y * s}.Normalized();
}

}  // namespace ct
