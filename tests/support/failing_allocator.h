#ifndef VARNO_TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define VARNO_TESTS_SUPPORT_FAILING_ALLOCATOR_H

// Replaces the global allocation functions of a test program so that a chosen allocation
// fails, and counts the blocks alive. Include it in exactly one file of a test program: the
// replacements are definitions.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace failing_allocator {
// While positive, counts down the allocations; the one that reaches 0 fails.
inline long allocationsUntilFailure = 0;
// Set when an allocation failed by the countdown.
inline bool failureHappened = false;
// Blocks allocated and not yet freed.
inline long liveBlocks = 0;

inline void* allocate(std::size_t size) {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        failureHappened = true;
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++liveBlocks;
    return p;
}
inline void release(void* p) {
    if (p == nullptr) return;
    --liveBlocks;
    std::free(p);
}
}  // namespace failing_allocator

void* operator new(std::size_t size) {
    if (void* p = failing_allocator::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = failing_allocator::allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failing_allocator::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return failing_allocator::allocate(size);
}
// Kept out of line: inlined into the standard containers, GCC takes the free for a mismatch
// with the operator new it sees there.
__attribute__((noinline)) void operator delete(void* p) noexcept { failing_allocator::release(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    failing_allocator::release(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    failing_allocator::release(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    failing_allocator::release(p);
}
// Called when a constructor run by a nothrow new throws.
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
    failing_allocator::release(p);
}
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept {
    failing_allocator::release(p);
}

#endif
