// CT Ops engine core: who is near. A uniform grid over the x-z plane of watched transforms,
// for "every NPC within this range of me" without a look at everyone else.
//
// Layering
//   Core only. The NPC registry keeps one for its NPCs; anything else that asks "who is near"
//   of many moving things may keep its own.
//
// Ownership
//   The grid watches the transforms it holds (Transform::Watch) and never owns them; a
//   transform that goes leaves the grid by itself. A transform is in at most one grid (it has
//   one watcher). The grid's values (`user`) are the caller's and are never read.
//
// Where an entry is
//   An entry is filed under the cell of its world position. A move tells the grid (the
//   transform's watcher call) and the entry is filed again at the next query, from its pose of
//   that moment, so every query sees the positions as they are, however they were written
//   (agents, teleports, re-parenting). Standing entries cost nothing.
//
// Queries
//   ForEachNear(center, range, visit) calls visit(user) for every entry whose position may
//   lie within `range` of `center` in 3D: all of those within range, and some farther (the
//   caller tests the exact distance it needs). Each entry at most once; the order is the
//   grid's, so a caller that needs an order (the nearest, ties to the first registered)
//   decides it from what it is given. A range that covers more cells than there are entries
//   (or a non-finite one) visits every entry instead, so a query never costs more than a look
//   at all of them.
//
// Cost and limits
//   A query costs the cells its range covers plus the entries filed there. Adding may grow the
//   tables (amortised); moving, filing again, removing and querying allocate nothing. Cells
//   are hashed into a table twice the entries' count, so distant cells may share a bucket
//   (their entries are told apart by their cell). Up to 2^31 entries; positions far beyond
//   10^9 cells from the origin share the outermost cells. Frame thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/core/Core.h"

namespace ct {

class NearGrid final : public TransformWatcher {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;

  explicit NearGrid(float cellSize = 8.0f);
  ~NearGrid();
  NearGrid(const NearGrid&) = delete;
  NearGrid& operator=(const NearGrid&) = delete;

  // Files `t` with the caller's value; returns its handle (for Remove). The transform must not
  // be in another grid.
  uint32_t Add(Transform& t, void* user);
  void Remove(uint32_t handle);
  void Clear();
  size_t Size() const { return live_; }
  float CellSize() const { return cellSize_; }

  // The same entries, ring by ring of cells outward from the centre's cell, for a nearest
  // search: after each ring it stops once `bound()` (the caller's best distance so far) is
  // below the least distance an entry of the rings not yet visited can have. Every entry
  // whose distance is within `bound()` at the end has been visited, ties included.
  // `visit` takes (user) or (user, position): the position is the transform's world position
  // now, the very value Position() returns, kept in the grid's own table (so a caller can
  // test the distance before it reaches into the entry's object).
  template <class F, class B>
  void ForEachNearest(Vec3 center, float range, F&& visit, B&& bound) {
    Refile();
    int32_t x0, x1, z0, z1;
    if (!CellSpan(center, range, x0, x1, z0, z1)) {
      for (const Entry& e : entries_)
        if (e.transform) Visit(visit, e);
      return;
    }
    const int32_t mx = CellOf(center.x), mz = CellOf(center.z);
    const int32_t rings = std::max(std::max(mx - x0, x1 - mx), std::max(mz - z0, z1 - mz));
    for (int32_t k = 0; k <= rings; ++k) {
      if (k > 0) {
        // Everything not yet visited lies outside the block of rings 0..k-1.
        const float cs = cellSize_;
        const float outside = std::min(std::min(center.x - static_cast<float>(mx - k + 1) * cs,
                                                static_cast<float>(mx + k) * cs - center.x),
                                       std::min(center.z - static_cast<float>(mz - k + 1) * cs,
                                                static_cast<float>(mz + k) * cs - center.z));
        const float b = bound();
        if (outside > b + 0.01f + b * 1e-4f) return;
      }
      for (int32_t cz = std::max(mz - k, z0); cz <= std::min(mz + k, z1); ++cz) {
        const bool edgeRow = cz == mz - k || cz == mz + k;
        const int32_t step = edgeRow || k == 0 ? 1 : 2 * k;
        for (int32_t cx = mx - k; cx <= mx + k; cx += step) {
          if (cx < x0 || cx > x1) continue;
          for (uint32_t i = buckets_[Bucket(cx, cz)]; i != kNone; i = entries_[i].next) {
            const Entry& e = entries_[i];
            if (e.cx == cx && e.cz == cz) Visit(visit, e);
          }
        }
      }
    }
  }

  template <class F>
  void ForEachNear(Vec3 center, float range, F&& visit) {
    Refile();
    int32_t x0, x1, z0, z1;
    if (!CellSpan(center, range, x0, x1, z0, z1)) {
      for (const Entry& e : entries_)
        if (e.transform) visit(e.user);
      return;
    }
    for (int32_t cz = z0; cz <= z1; ++cz)
      for (int32_t cx = x0; cx <= x1; ++cx)
        for (uint32_t i = buckets_[Bucket(cx, cz)]; i != kNone; i = entries_[i].next) {
          const Entry& e = entries_[i];
          if (e.cx == cx && e.cz == cz) visit(e.user);
        }
  }

 private:
  struct Entry {
    Transform* transform = nullptr;  // null: a free slot
    void* user = nullptr;
    Vec3 position;  // the transform's world position when last read (its pose since: see Refile)
    int32_t cx = 0, cz = 0;
    uint32_t bucket = kNone;
    uint32_t prev = kNone, next = kNone;  // in its bucket; a free slot chains through `next`
    bool moved = false;
  };

  template <class F>
  static void Visit(F& visit, const Entry& e) {
    if constexpr (std::is_invocable_v<F&, void*, const Vec3&>)
      visit(e.user, e.position);
    else
      visit(e.user);
  }
  void TransformMoved(uint32_t id) override;
  void TransformGone(uint32_t id) override;
  void Refile();  // files the moved entries again
  void File(uint32_t i);    // under the cell of its pose now
  void Link(uint32_t i);    // into its cell's bucket
  void Unfile(uint32_t i);
  void Grow();
  int32_t CellOf(float v) const;
  bool CellSpan(Vec3 center, float range, int32_t& x0, int32_t& x1, int32_t& z0, int32_t& z1) const;
  uint32_t Bucket(int32_t cx, int32_t cz) const {
    const uint32_t h = static_cast<uint32_t>(cx) * 73856093u ^ static_cast<uint32_t>(cz) * 19349663u;
    return h & mask_;
  }

  float cellSize_, inverseCell_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> buckets_;
  std::vector<uint32_t> moved_;  // entries told of a move since the last query
  uint32_t mask_ = 0;
  uint32_t free_ = kNone;
  size_t live_ = 0;
};

}  // namespace ct
