/*
 * Mersenne: the pseudo-random source of the local search engine.
 *
 * A stochastic local search lives on its random choices (the starting
 * assignment, the falsified clause to repair when no greedy move exists), and
 * its behaviour has to be reproducible from a seed: two runs on the same
 * instance with the same seed and start must take the same flips, otherwise
 * neither debugging nor benchmarking is possible.  The engine therefore carries
 * its own generator instead of sharing the C library's rand(), which the CDCL
 * side uses for its own choices.
 *
 * The generator is the Mersenne Twister MT19937 (Matsumoto & Nishimura, ACM
 * TOMACS'98): 624 words of state, regenerated all at once by the "twist" every
 * 624 draws, each output word passed through the tempering shifts.  Period
 * 2^19937 - 1 and equidistribution in 623 dimensions are far more than a local
 * search needs; what matters here is speed (a draw is a load, four shifts and,
 * once in 624 draws, a pass over the state) and a small, copyable value.
 *
 * Two details are particular to this engine:
 *   - seed(s) stores 2s + 1 (in 32-bit arithmetic) as the first state word, so
 *     the stream after seed(s) is that of textbook MT19937 seeded with 2s + 1;
 *     the seed is always odd, and s = 0 is a perfectly good seed.
 *   - next(bound) draws 31-bit values and rejects the top `bound` values of the
 *     31-bit range (the test is the sign of the 32-bit sum v + bound) before
 *     reducing modulo bound.  This removes most of the modulo bias at the cost
 *     of an occasional redraw, and it is part of what makes a run replayable.
 *
 * The object is a plain value: copying it copies the 624 words and the index,
 * and the copy continues the very same sequence.
 */

#ifndef ZERVA_MERSENNE_H
#define ZERVA_MERSENNE_H

#include <cassert>
#include <cstdint>

namespace ZERVA {

class Mersenne {
  public:
    static const int N = 624;  // state size in words

    Mersenne();  // seeded from the calendar clock
    explicit Mersenne(int s);
    Mersenne(unsigned int* init_key, int key_length);
    Mersenne(const Mersenne&) = default;
    Mersenne& operator=(const Mersenne&) = default;

    void seed(int s);
    void seed(unsigned int* init_key, int key_length);

    unsigned int next32();
    int next31() { return (int)(next32() >> 1); }
    double nextClosed();    // [0, 1]
    double nextHalfOpen();  // [0, 1)
    double nextOpen();      // (0, 1)
    int next(int bound);    // [0, bound), bound >= 1

  private:
    uint32_t mt[N];  // state vector
    int mti;         // next word to temper; N: regenerate before the next draw

    void regenerate();
};

// The draws are inline: the local search takes one at nearly every step, and a call would cost
// as much as the draw.  Only the regeneration, once in N draws, is out of line.
inline unsigned int Mersenne::next32() {
    if (__builtin_expect(mti >= N, 0)) regenerate();
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

inline int Mersenne::next(int bound) {
    assert(bound >= 1);
    unsigned int v;
    // Reject v >= 2^31 - bound, i.e. the draws whose 32-bit sum with bound is negative.
    do {
        v = (unsigned int)next31();
    } while ((int32_t)(v + (unsigned int)bound) < 0);
    return (int)(v % (unsigned int)bound);
}

}  // namespace ZERVA

#endif
