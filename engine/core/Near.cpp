#include "engine/core/Near.h"

#include <algorithm>
#include <cmath>

namespace ct {

NearGrid::NearGrid(float cellSize)
    : cellSize_(cellSize > 0 && std::isfinite(cellSize) ? cellSize : 8.0f), inverseCell_(1.0f / cellSize_) {
  buckets_.assign(16, kNone);
  mask_ = 15;
}

NearGrid::~NearGrid() { Clear(); }

void NearGrid::Clear() {
  for (Entry& e : entries_)
    if (e.transform) e.transform->Watch(nullptr, 0);
  entries_.clear();
  moved_.clear();
  std::fill(buckets_.begin(), buckets_.end(), kNone);
  free_ = kNone;
  live_ = 0;
}

uint32_t NearGrid::Add(Transform& t, void* user) {
  if (live_ + 1 > buckets_.size() / 2) Grow();
  uint32_t i = free_;
  if (i != kNone) {
    free_ = entries_[i].next;
  } else {
    i = static_cast<uint32_t>(entries_.size());
    entries_.emplace_back();
  }
  Entry& e = entries_[i];
  e = Entry{};
  e.transform = &t;
  e.user = user;
  ++live_;
  // Every entry may be told of a move at once: room for all, so telling never allocates.
  if (moved_.capacity() < entries_.size()) moved_.reserve(entries_.capacity());
  t.Watch(this, i);
  File(i);
  return i;
}

void NearGrid::Remove(uint32_t handle) {
  if (handle >= entries_.size() || !entries_[handle].transform) return;
  Entry& e = entries_[handle];
  e.transform->Watch(nullptr, 0);
  Unfile(handle);
  if (e.moved) moved_.erase(std::find(moved_.begin(), moved_.end(), handle));
  e = Entry{};
  e.next = free_;
  free_ = handle;
  --live_;
}

void NearGrid::TransformMoved(uint32_t id) {
  Entry& e = entries_[id];
  if (e.moved) return;
  e.moved = true;
  moved_.push_back(id);
}

void NearGrid::TransformGone(uint32_t id) {
  // Its object is being freed: it only leaves (no Watch call on a transform in its destructor).
  Entry& e = entries_[id];
  e.transform = nullptr;
  Unfile(id);
  if (e.moved) moved_.erase(std::find(moved_.begin(), moved_.end(), id));
  e = Entry{};
  e.next = free_;
  free_ = id;
  --live_;
}

void NearGrid::Refile() {
  // The moved transforms are all over the heap: the poses a few entries ahead are asked for
  // while this one is filed, so their fetches overlap.
  constexpr size_t kAhead = 8;
  const size_t count = moved_.size();
  for (size_t k = 0; k < count; ++k) {
    if (k + kAhead < count) {
      const char* t = reinterpret_cast<const char*>(entries_[moved_[k + kAhead]].transform);
      for (size_t o = 0; o < sizeof(Transform); o += 64) __builtin_prefetch(t + o);
    }
    const uint32_t i = moved_[k];
    Entry& e = entries_[i];
    e.moved = false;
    // The pose is read here, so the next move tells the grid again: until then the kept
    // position is the pose's.
    const Vec3 p = e.transform->Position();
    e.position = p;
    const int32_t cx = CellOf(p.x), cz = CellOf(p.z);
    if (cx == e.cx && cz == e.cz) continue;
    Unfile(i);
    e.cx = cx;
    e.cz = cz;
    Link(i);
  }
  moved_.clear();
}

void NearGrid::File(uint32_t i) {
  Entry& e = entries_[i];
  const Vec3 p = e.transform->Position();
  e.position = p;
  e.cx = CellOf(p.x);
  e.cz = CellOf(p.z);
  Link(i);
}

void NearGrid::Link(uint32_t i) {
  Entry& e = entries_[i];
  e.bucket = Bucket(e.cx, e.cz);
  e.prev = kNone;
  e.next = buckets_[e.bucket];
  if (e.next != kNone) entries_[e.next].prev = i;
  buckets_[e.bucket] = i;
}

void NearGrid::Unfile(uint32_t i) {
  Entry& e = entries_[i];
  if (e.bucket == kNone) return;
  if (e.prev != kNone) entries_[e.prev].next = e.next;
  else buckets_[e.bucket] = e.next;
  if (e.next != kNone) entries_[e.next].prev = e.prev;
  e.bucket = e.prev = e.next = kNone;
}

void NearGrid::Grow() {
  buckets_.assign(buckets_.size() * 2, kNone);
  mask_ = static_cast<uint32_t>(buckets_.size() - 1);
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.transform) continue;
    e.bucket = kNone;
    Link(i);
  }
}

int32_t NearGrid::CellOf(float v) const {
  // Non-finite positions are never within a finite range of anything; any cell will do.
  if (!std::isfinite(v)) return 0;
  const double c = std::floor(static_cast<double>(v) * static_cast<double>(inverseCell_));
  return static_cast<int32_t>(std::clamp(c, -1e9, 1e9));
}

bool NearGrid::CellSpan(Vec3 center, float range, int32_t& x0, int32_t& x1, int32_t& z0, int32_t& z1) const {
  if (!std::isfinite(center.x) || !std::isfinite(center.z) || !std::isfinite(range)) return false;
  // A little more than asked, so rounding in the caller's distance never leaves one out.
  const float r = std::max(range, 0.0f) * 1.0001f + 0.01f;
  if (!std::isfinite(center.x - r) || !std::isfinite(center.x + r) || !std::isfinite(center.z - r) ||
      !std::isfinite(center.z + r))
    return false;
  x0 = CellOf(center.x - r);
  x1 = CellOf(center.x + r);
  z0 = CellOf(center.z - r);
  z1 = CellOf(center.z + r);
  const int64_t cells = (int64_t(x1) - x0 + 1) * (int64_t(z1) - z0 + 1);
  return cells <= static_cast<int64_t>(live_);
}

}  // namespace ct
