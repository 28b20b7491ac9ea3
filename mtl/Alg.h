/*
 * Small generic algorithms over anything with size(), operator[] and pop(): vectors, and clauses
 * (a clause is a literal array with the same interface).
 *
 * remove() keeps the order of the remaining elements.  Order matters to its users: the first two
 * literals of a clause are its watches, and the order of watch and occurrence lists decides which
 * clause propagation or subsumption meets first, so a cheaper swap-with-last would change search.
 */
#ifndef Kelmora_Alg_h
#define Kelmora_Alg_h

#include <cassert>

namespace Kelmora {

// Remove the first element equal to t; t must be present.
template<class V, class T>
static inline void remove(V& ts, const T& t) {
    int j = 0;
    for (; j < (int)ts.size() && ts[j] != t; j++)
        ;
    assert(j < (int)ts.size());
    for (; j < (int)ts.size() - 1; j++) ts[j] = ts[j + 1];
    ts.pop();
}

// Whether some element equals t.
template<class V, class T>
static inline bool find(V& ts, const T& t) {
    int j = 0;
    for (; j < (int)ts.size() && ts[j] != t; j++)
        ;
    return j < (int)ts.size();
}

} // namespace Kelmora

#endif
