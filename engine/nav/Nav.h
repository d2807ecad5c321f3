// CT Ops navigation: a navigation mesh baked from a scene's static geometry, path queries
// on it, and the agents that walk those paths.
//
// Ownership
//   A NavMesh is immutable once baked; it owns its polygon data and one query object.
//   A scene owns its mesh through a NavMeshData component on an object named "NavMesh"
//   (made by BakeNavMeshOnLoad); the mesh goes when the scene goes. The NavWorld service
//   (InstallNav) never owns a mesh: agents use their own scene's mesh, queries the active
//   scene's; it steps every enabled NavAgent once per frame.
//
// Threads
//   Baking runs on a load worker: it reads only the triangle soup gathered on the frame
//   thread when the scene was built. Everything else is frame-thread only.
//
// Reachability
//   Polygons that cannot be walked to from the bake's seed points (the player start; with
//   no seeds, the largest connected piece) keep flag 0, and every query and agent uses a
//   filter that leaves them out: box tops and other islands are not part of the mesh for
//   agents, and IsOnMesh() is false there.
//
// Agents (chosen by measurement, see docs/navigation.md): each plans with a path query when given a
//   destination (synchronously: PathPending() is always false), then follows the corners of
//   the straight path in our own code, staying on the mesh with a surface move for each
//   frame's step that leaves the agent's polygon (most steps stay inside and need none).
//   Agents keep apart with a cheap separation and sidestep that runs only between agents
//   found near each other in a uniform grid; walls need nothing, as the mesh is already
//   shrunk by the agent radius. Agents step with the scaled frame time (time scale 0: they
//   stand), in the order they were enabled, right before trigger entries are tested.
//
// Limits
//   Paths hold at most kMaxPathPolys polygons and kMaxCorners corners; a longer path is
//   followed as far as it goes and planned again from there. Per-frame stepping allocates
//   nothing once the agent count has been reached before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Core.h"
#include "engine/math/Math.h"

class dtNavMesh;

namespace ct {

class NavWorld;
class NavAgent;

constexpr int kMaxPathPolys = 256;
constexpr int kMaxCorners = 32;

struct NavBakeSettings {
  float agentRadius = 0.5f;
  float agentHeight = 2.0f;
  float maxClimb = 0.4f;       // highest step an agent walks up
  float maxSlope = 45.0f;      // degrees
  float cellSize = 0.4f;       // horizontal voxel size; bake time grows with 1 / cellSize^2
  float cellHeight = 0.2f;
  float minRegionArea = 8.0f;  // in cells; smaller islands are dropped
  float mergeRegionArea = 20.0f;
  float maxEdgeLength = 12.0f;
  float maxSimplificationError = 1.3f;
  float detailSampleDistance = 6.0f;  // in cells, at least 1 (the library crashes on 0)
  float detailSampleMaxError = 1.0f;
  // Which colliders are walkable geometry: layers, and only those marked isStatic.
  uint32_t geometryLayers = 0xffffffffu;
  bool staticOnly = true;
  // Points agents start from (player start, spawn points). Polygons not reachable from any
  // of them are left out. Empty: keep the largest connected piece.
  std::vector<Vec3> reachableFrom;
};

// World-space triangles to bake. x, y, z per vertex; three indices per triangle.
struct NavGeometry {
  std::vector<float> vertices;
  std::vector<int> indices;
};

// The static colliders of the scene (see NavBakeSettings) as triangles. Frame thread.
NavGeometry GatherNavGeometry(const Scene& scene, const NavBakeSettings& settings);

struct NavHit {
  Vec3 position;
  float distance = 0;
  Vec3 normal;  // NavMesh::Raycast only: the wall's normal
};

enum class PathStatus { None, Complete, Partial };

namespace detail {
struct NavMeshImpl;
}

class NavMesh {
 public:
  ~NavMesh();
  NavMesh(const NavMesh&) = delete;
  NavMesh& operator=(const NavMesh&) = delete;

  // Bakes the triangles. Safe on any thread; raises `progress` from 0 to 1 if given.
  // Returns null with `error` set when nothing walkable comes out or the input is broken.
  static std::unique_ptr<NavMesh> Bake(const NavGeometry& geometry, const NavBakeSettings& settings,
                                       std::atomic<float>* progress, std::string* error);

  // Nearest point of the usable mesh within maxDistance (horizontally and vertically).
  bool SamplePosition(Vec3 point, float maxDistance, NavHit* hit) const;
  // True when the point lies over a usable polygon and within `heightTolerance` of it.
  bool IsOnMesh(Vec3 point, float heightTolerance = 0.5f) const;
  // Corners of the path from `from` to `to` (both snapped to the mesh), start and end
  // included. Partial when `to` cannot be reached: the path then ends nearest to it.
  PathStatus FindPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;
  // Walks the mesh surface from `from` towards `to`; true when a wall stops it (hit tells
  // where). Cheap line of sight on the ground.
  bool Raycast(Vec3 from, Vec3 to, NavHit* hit) const;

  int PolygonCount() const;
  int UsablePolygonCount() const;
  const NavBakeSettings& Settings() const;
  // The underlying polygon mesh, for tools and benchmarks that compare against bare
  // queries. Usable polygons carry flag 1.
  const dtNavMesh* DetourMesh() const;

 private:
  friend class NavAgent;
  friend class NavWorld;
  friend class NavBake;
  NavMesh();
  std::unique_ptr<detail::NavMeshImpl> impl_;
};

// NavMesh::Bake in pieces, for a loader that draws frames between them: each Step() does
// the next part of the same bake (the same parts in the same order, so the same mesh).
// `geometry` must outlive it.
class NavBake {
 public:
  NavBake(const NavGeometry& geometry, NavBakeSettings settings);
  ~NavBake();
  NavBake(const NavBake&) = delete;
  NavBake& operator=(const NavBake&) = delete;
  // Runs the next piece, raising `progress` (if given) as Bake does; true once it is over.
  bool Step(std::atomic<float>* progress);
  // Once Step() said it is over: the mesh, or null with `error` set, as Bake returns them.
  std::unique_ptr<NavMesh> Take(std::string* error);

 private:
  struct Task;
  std::unique_ptr<Task> task_;
};

// Holds a scene's baked mesh. The NavWorld uses it while its scene is the active one.
class NavMeshData final : public Component {
 public:
  CT_COMPONENT(NavMeshData)
  std::unique_ptr<NavMesh> mesh;  // null when the bake failed (bakeError says why)
  std::string bakeError;           // also holds bake warnings
};

// Gathers the scene's static geometry now (call it at the end of the scene builder, once
// the level exists) and bakes it in a load job of the scene. Creates the "NavMesh" object.
NavMeshData& BakeNavMeshOnLoad(Scene& scene, NavBakeSettings settings = {});

class NavAgent final : public Component {
 public:
  CT_COMPONENT(NavAgent)
  float speed = 3.5f;
  float acceleration = 8.0f;
  float angularSpeed = 120.0f;  // degrees per second
  float radius = 0.5f;
  float height = 2.0f;
  float stoppingDistance = 0.0f;
  bool updateRotation = true;
  bool isStopped = false;

  // Plans a path to the mesh point nearest `target`. False when the agent is off the mesh
  // or no mesh point lies near the target; the old path is then dropped.
  bool SetDestination(Vec3 target);
  Vec3 Destination() const { return destination_; }
  void Stop() { isStopped = true; }
  void Resume() { isStopped = false; }
  void ResetPath();
  // Places the agent at the mesh point nearest `position`. False when none is near.
  bool Warp(Vec3 position);

  bool HasPath() const { return cornerCount_ > 0; }
  bool PathPending() const { return false; }
  PathStatus GetPathStatus() const { return pathStatus_; }
  Vec3 Velocity() const { return velocity_; }
  // Along the path to its end; 0 without a path.
  float RemainingDistance() const;
  bool IsOnNavMesh() const;
  Vec3 NextPosition() const { return position_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class NavWorld;
  bool Snap(Vec3 position);
  bool Plan();
  void Follow(float dt, Vec3 push, Vec3 steer);
  Quat TurnTowards(Quat from, Vec3 flat, float maxDegrees);

  NavWorld* nav_ = nullptr;
  const NavMesh* mesh_ = nullptr;  // the mesh polyRef_ belongs to
  uint64_t meshSerial_ = 0;
  uint32_t polyRef_ = 0;
  Vec3 position_;
  Vec3 velocity_;
  Vec3 destination_;
  Vec3 lastWritten_;
  uint64_t seenVersion_ = 0;  // the Transform's WorldVersion() after our own last write
  bool hasDestination_ = false;
  bool pathTruncated_ = false;
  PathStatus pathStatus_ = PathStatus::None;
  int cornerCount_ = 0;
  int corner_ = 0;
  int blockedFrames_ = 0;
  float turnDegrees_ = -1;  // the last turn limit, and the cosine and sine of its half
  float turnCos_ = 2, turnSin_ = 0;
  Vec3 corners_[kMaxCorners];
  float tail_[kMaxCorners];  // path length from corner i to the end
};

class NavWorld {
 public:
  explicit NavWorld(World& world);
  ~NavWorld();
  NavWorld(const NavWorld&) = delete;
  NavWorld& operator=(const NavWorld&) = delete;

  World& GetWorld() const { return world_; }
  // The mesh in use: the active scene's (else the persistent scene's), or null.
  const NavMesh* Mesh() const;
  bool SamplePosition(Vec3 point, float maxDistance, NavHit* hit) const;
  bool IsOnMesh(Vec3 point) const;
  PathStatus FindPath(Vec3 from, Vec3 to, std::vector<Vec3>& corners) const;
  bool Raycast(Vec3 from, Vec3 to, NavHit* hit) const;

  // Moves every agent by dt seconds. Run by the frame loop; exposed for benchmarks.
  void Step(float dt);
  size_t AgentCount() const { return agents_.size(); }
  // Path plans made since the world started (agents and direct queries).
  int64_t PlanCount() const { return plans_; }

 private:
  friend class NavAgent;
  friend NavMeshData& BakeNavMeshOnLoad(Scene& scene, NavBakeSettings settings);
  void Register(Scene& scene, NavMeshData& data);
  void Add(NavAgent& agent);
  void Remove(NavAgent& agent);
  void Separate(float dt);

  struct SceneMesh {
    const Scene* scene;
    Ref<NavMeshData> data;  // reads empty once the scene is gone
  };
  const NavMesh* MeshOf(const Scene* scene) const;

  World& world_;
  std::vector<SceneMesh> meshes_;
  std::vector<NavAgent*> agents_;     // enabled, in enabling order
  mutable int64_t plans_ = 0;

  // Neighbour grid, rebuilt each step: the agents on the mesh sorted by cell of a dense
  // grid over their bounds, so a row of three cells is one run of the sorted array.
  struct Packed {
    Vec3 pos;
    Vec3 fwd;  // horizontal direction of travel, zero when standing
    float radius, height;
    uint32_t agent;  // index in agents_
    int cx, cz;
  };
  std::vector<Packed> packed_;
  std::vector<uint32_t> cellStart_;
  // packed_ in grid order (by cell, then in agent order within a cell), a field per array.
  std::vector<float> soaX_, soaY_, soaZ_, soaR_, soaH_, soaFx_, soaFz_;
  std::vector<int32_t> soaMoving_;  // all ones: a forward, so it may sidestep
  std::vector<int32_t> soaCx_, soaCz_;
  std::vector<uint32_t> soaAgent_;  // index in agents_
  std::vector<uint32_t> near_;      // one agent's neighbours that may add something, by grid place
  std::vector<float> sumPushX_, sumPushZ_, sumSteerX_, sumSteerZ_;  // the sums, by grid place
  // One agent's meetings, a field per array: what they read of the neighbour, then what each
  // adds (x and z; every y it adds is a zero), worked out side by side before they are added.
  enum Lane { kDx, kDz, kContact, kSplit, kBfx, kBfz, kHalfX, kHalfZ, kVeerAx, kVeerAz, kVeerBx, kVeerBz, kLanes };
  std::vector<float> lanes_;
  std::vector<Vec3> pushes_, steers_;  // by index in agents_
};

// Installs the navigation service (and the physics service it steps with) on the world,
// once; later calls return the same one. Agents and mesh holders install it themselves.
NavWorld& InstallNav(World& world);

}  // namespace ct
