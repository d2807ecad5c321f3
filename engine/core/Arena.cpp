#include "engine/core/Arena.h"

#include <cstring>
#include <mutex>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#define CT_ARENA_MMAP 1
#else
#define CT_ARENA_MMAP 0
#endif

// The sanitizers only see blocks that come from the heap: their builds use it for everything.
#if defined(CTOPS_PLAIN_HEAP) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CT_ARENA_POOLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CT_ARENA_POOLED 0
#endif
#endif
#ifndef CT_ARENA_POOLED
#define CT_ARENA_POOLED 1
#endif

namespace ct {

namespace {

constexpr std::size_t kMinAlign = 16;

void* HeapTake(std::size_t size, std::size_t align) {
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(size, std::align_val_t(align));
  return ::operator new(size);
}

void HeapGive(void* p, std::size_t size, std::size_t align) noexcept {
  // The sized forms let the sanitizers check the size too; a compiler without them (clang by
  // default, as in the fuzzing build) frees by the pointer alone.
#if defined(__cpp_sized_deallocation)
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) ::operator delete(p, size, std::align_val_t(align));
  else ::operator delete(p, size);
#else
  (void)size;
  if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) ::operator delete(p, std::align_val_t(align));
  else ::operator delete(p);
#endif
}

#if CT_ARENA_POOLED

// Size classes. Up to 16-byte alignment: 16-byte steps to 1 KiB, then 256-byte steps to
// 16 KiB. 32- and 64-byte alignment (a scene object: its transform is laid out in cache
// lines) has classes of its own in 64-byte steps, so its free lists hold aligned blocks only.
constexpr std::size_t kSmallSteps = 1024 / 16;                      // classes 0..63
constexpr std::size_t kMidSteps = (ObjectArena::kMaxBlock - 1024) / 256;  // 64..123
constexpr std::size_t kWideFirst = kSmallSteps + kMidSteps;
constexpr std::size_t kWideSteps = ObjectArena::kMaxBlock / 64;      // 124..379
constexpr std::size_t kClasses = kWideFirst + kWideSteps;
constexpr std::size_t kNoClass = ~std::size_t(0);

std::size_t ClassOf(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  if (size > ObjectArena::kMaxBlock || align > ObjectArena::kMaxAlign) return kNoClass;
  if (align > kMinAlign) return kWideFirst + (size + 63) / 64 - 1;
  if (size <= 1024) return (size + 15) / 16 - 1;
  return kSmallSteps + (size - 1024 + 255) / 256 - 1;
}

std::size_t BlockSize(std::size_t c) {
  if (c >= kWideFirst) return (c - kWideFirst + 1) * 64;
  if (c < kSmallSteps) return (c + 1) * 16;
  return 1024 + (c - kSmallSteps + 1) * 256;
}

std::size_t BlockAlign(std::size_t c) { return c >= kWideFirst ? 64 : kMinAlign; }

// --- chunks from the system -------------------------------------------------------------

// Chunks are cut from regions reserved a few at a time; the address space is only backed where
// it is touched, so a small test pays for the pages it uses.
#if CT_ARENA_MMAP
constexpr std::size_t kRegionBytes = 16 * ObjectArena::kChunkBytes;
#else
constexpr std::size_t kRegionBytes = ObjectArena::kChunkBytes;
#endif

std::mutex gChunkLock;
char* gRegionNext = nullptr;
char* gRegionEnd = nullptr;

void ReserveRegion() {
#if CT_ARENA_MMAP
  const std::size_t span = kRegionBytes + ObjectArena::kChunkBytes;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw != MAP_FAILED) {
    const auto at = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (at + ObjectArena::kChunkBytes - 1) & ~uintptr_t(ObjectArena::kChunkBytes - 1);
    if (start > at) munmap(raw, start - at);
    const uintptr_t tail = start + kRegionBytes, rawEnd = at + span;
    if (rawEnd > tail) munmap(reinterpret_cast<void*>(tail), rawEnd - tail);
    // Where huge pages are not offered this fails, and the region stays ordinary memory.
    madvise(reinterpret_cast<void*>(start), kRegionBytes, MADV_HUGEPAGE);
    gRegionNext = reinterpret_cast<char*>(start);
    gRegionEnd = gRegionNext + kRegionBytes;
    return;
  }
#endif
  gRegionNext = static_cast<char*>(::operator new(kRegionBytes, std::align_val_t(ObjectArena::kMaxAlign)));
  gRegionEnd = gRegionNext + kRegionBytes;
}

char* NewChunk() {
  std::lock_guard<std::mutex> lock(gChunkLock);
  if (gRegionNext == gRegionEnd) ReserveRegion();
  char* chunk = gRegionNext;
  gRegionNext += ObjectArena::kChunkBytes;
  return chunk;
}

// --- one thread's share -----------------------------------------------------------------

struct FreeBlock {
  FreeBlock* next;
};

// Constant-initialised and trivially destroyed: a block freed while the process ends (a
// static world's objects) still finds it.
struct ThreadArena {
  char* next = nullptr;
  char* end = nullptr;
  FreeBlock* free[kClasses] = {};
  ObjectArena::Stats stats;
};

constinit thread_local ThreadArena tArena;

void* TakeClass(std::size_t c) {
  ThreadArena& a = tArena;
  ++a.stats.taken;
  if (FreeBlock* b = a.free[c]) {
    a.free[c] = b->next;
    ++a.stats.reused;
    return b;
  }
  const std::size_t size = BlockSize(c), align = BlockAlign(c);
  auto aligned = [&] {
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(a.next) + align - 1) & ~uintptr_t(align - 1));
  };
  char* p = aligned();
  if (!a.next || p + size > a.end) {
    // The rest of the old chunk (less than the largest block) is left unused.
    a.next = NewChunk();
    a.end = a.next + ObjectArena::kChunkBytes;
    ++a.stats.chunks;
    p = aligned();
  }
  a.next = p + size;
  return p;
}

#endif  // CT_ARENA_POOLED

// In front of a tagged block: what Give needs, in the 16 bytes right before it.
struct Tag {
  uint64_t size;   // of the whole block, tag and padding included
  uint32_t align;  // of the whole block
  uint32_t offset; // from the block's start to what the caller got
};
static_assert(sizeof(Tag) == kMinAlign);

}  // namespace

void* ObjectArena::Take(std::size_t size, std::size_t align) {
#if CT_ARENA_POOLED
  const std::size_t c = ClassOf(size, align);
  if (c != kNoClass) return TakeClass(c);
  ++tArena.stats.heap;
#endif
  return HeapTake(size, align);
}

void ObjectArena::Give(void* p, std::size_t size, std::size_t align) noexcept {
  if (!p) return;
#if CT_ARENA_POOLED
  const std::size_t c = ClassOf(size, align);
  if (c != kNoClass) {
    auto* b = static_cast<FreeBlock*>(p);
    b->next = tArena.free[c];
    tArena.free[c] = b;
    return;
  }
#endif
  HeapGive(p, size, align);
}

void* ObjectArena::TakeTagged(std::size_t size, std::size_t align) {
  if (align < kMinAlign) align = kMinAlign;
  const std::size_t offset = align;  // keeps the caller's block aligned, with room for the tag
  const std::size_t total = size + offset;
  char* base = static_cast<char*>(Take(total, align));
  char* p = base + offset;
  const Tag tag{total, uint32_t(align), uint32_t(offset)};
  std::memcpy(p - sizeof(Tag), &tag, sizeof(Tag));
  return p;
}

void ObjectArena::GiveTagged(void* p) noexcept {
  if (!p) return;
  Tag tag;
  std::memcpy(&tag, static_cast<char*>(p) - sizeof(Tag), sizeof(Tag));
  Give(static_cast<char*>(p) - tag.offset, tag.size, tag.align);
}

bool ObjectArena::Pooled() { return CT_ARENA_POOLED != 0; }

ObjectArena::Stats ObjectArena::ThisThread() {
#if CT_ARENA_POOLED
  return tArena.stats;
#else
  return {};
#endif
}

}  // namespace ct
