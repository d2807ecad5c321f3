// Counts every heap allocation of the process: include in exactly one file of a bench binary
// (it replaces the global operator new and delete). Allocations() is the count so far.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace ct::bench {
inline std::atomic<uint64_t> gAllocations{0};
inline uint64_t Allocations() { return gAllocations.load(std::memory_order_relaxed); }
inline void* CountedAlloc(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
inline void* CountedAlignedAlloc(std::size_t size, std::align_val_t align) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t a = static_cast<std::size_t>(align);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
}  // namespace ct::bench

void* operator new(std::size_t size) {
  if (void* p = ct::bench::CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = ct::bench::CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return ct::bench::CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ct::bench::CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = ct::bench::CountedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = ct::bench::CountedAlignedAlloc(size, align)) return p;
  throw std::bad_alloc();
}
// Every allocation above comes from malloc, so free is the right release; the compiler cannot
// see that through the replaced operators and would warn at each inlined pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
