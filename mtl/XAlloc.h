/*
 * Low-level memory helpers shared by every container.
 *
 * All growable storage of the solver (vectors, the clause arena) lives in blocks obtained from
 * realloc.  Running out of memory is not something the engine can recover from in the middle of a
 * propagation or a compaction, so it is reported by a single exception type that only the program
 * entry catches; it then prints an "unknown" verdict.  Nothing else in the engine throws.
 *
 * A null result of realloc with an errno other than ENOMEM is not treated as a failure: on Linux
 * that only happens for zero-byte requests, which the containers never make once they grow.
 */
#ifndef Kelmora_XAlloc_h
#define Kelmora_XAlloc_h

#include <cerrno>
#include <cstdlib>

// Force inlining of the tiny accessors on the innermost loops (literal arithmetic, truth value
// tests, vector and clause indexing); these must cost nothing even in debug builds.
#define KELMORA_INLINE inline __attribute__((always_inline))

namespace Kelmora {

// Thrown by value, carries nothing: the only handler ends the program.
class OutOfMemoryException {};

static inline void* xrealloc(void* ptr, size_t size) {
    void* mem = ::realloc(ptr, size);
    if (mem == nullptr && errno == ENOMEM) throw OutOfMemoryException();
    return mem;
}

} // namespace Kelmora

#endif
