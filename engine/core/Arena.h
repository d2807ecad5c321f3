// CT Ops object arena: the memory a crowd is made of.
//
// Scene objects, components, their life tokens and component lists, and every block the
// collision library allocates (bodies, shapes, broadphase nodes) come from here instead of the
// general heap. Blocks are handed out in the order they are asked for, from big chunks on
// 2 MiB boundaries that the system is asked to back with huge pages, so one NPC's objects,
// colliders and bodies lie together and a frame that walks ten thousand of them takes few
// page-table misses. Where huge pages are not offered (the browser build, a kernel without
// them) the chunks are ordinary memory and nothing else changes.
//
// Reuse
//   A freed block goes onto a free list of its size class and is the next one handed out of
//   that class, so a long game, waves of spawns and scene reloads reuse their memory rather
//   than grow. Chunks are kept for the life of the process. Blocks above 16 KiB, or aligned to
//   more than 64 bytes, go to the general heap.
//
// Threads
//   Each thread takes from its own chunks and free lists (no lock on the way); only asking the
//   system for more chunks takes a lock. A block may be freed by another thread than the one
//   that took it (it then serves the freeing thread). In the game only the frame thread makes
//   and destroys these objects.
//
// Sanitizer builds (CTOPS_SANITIZE, CTOPS_TSAN, CTOPS_FUZZ, or CTOPS_PLAIN_HEAP on its own)
//   Everything goes to plain new and delete, so the sanitizers see every use after free and
//   every leak in our code. ObjectArena::Pooled() tells which build this is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace ct {

class ObjectArena {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t(2) << 20;  // one huge page
  static constexpr std::size_t kMaxBlock = 16384;  // larger blocks come from the heap
  static constexpr std::size_t kMaxAlign = 64;

  // `size` and `align` must be the same at Give as they were at Take (sized delete gives
  // them); `align` is a power of two.
  static void* Take(std::size_t size, std::size_t align = alignof(std::max_align_t));
  static void Give(void* p, std::size_t size, std::size_t align = alignof(std::max_align_t)) noexcept;

  // For callers that free without a size (the collision library): the size goes in front.
  static void* TakeTagged(std::size_t size, std::size_t align);
  static void GiveTagged(void* p) noexcept;

  // False in the sanitizer builds, where Take and Give are plain new and delete.
  static bool Pooled();

  // This thread's counts, for benches and tests.
  struct Stats {
    uint64_t taken = 0;      // blocks handed out, fresh or reused
    uint64_t reused = 0;     // of those, from a free list
    uint64_t heap = 0;       // requests passed to the heap (too big, too aligned)
    uint64_t chunks = 0;     // chunks this thread has taken from the system
  };
  static Stats ThisThread();
};

// For standard containers and std::allocate_shared.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  ArenaAllocator() = default;
  template <class U>
  ArenaAllocator(const ArenaAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(ObjectArena::Take(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { ObjectArena::Give(p, n * sizeof(T), alignof(T)); }
  template <class U>
  bool operator==(const ArenaAllocator<U>&) const noexcept { return true; }
};

template <class T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;

// Class-scope operator new and delete that take from the arena: `CT_ARENA_ALLOCATED` in a
// class body makes it and everything derived from it arena objects.
#define CT_ARENA_ALLOCATED                                                                           \
  static void* operator new(std::size_t size) { return ::ct::ObjectArena::Take(size); }             \
  static void* operator new(std::size_t size, std::align_val_t al) {                                \
    return ::ct::ObjectArena::Take(size, std::size_t(al));                                           \
  }                                                                                                  \
  static void operator delete(void* p, std::size_t size) noexcept { ::ct::ObjectArena::Give(p, size); } \
  static void operator delete(void* p, std::size_t size, std::align_val_t al) noexcept {            \
    ::ct::ObjectArena::Give(p, size, std::size_t(al));                                               \
  }                                                                                                  \
  static void* operator new(std::size_t, void* at) noexcept { return at; }                           \
  static void operator delete(void*, void*) noexcept {}

}  // namespace ct
