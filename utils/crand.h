/*
 * CRand: the pseudo-random source of the CDCL engine, one per solver object.
 *
 * The engine's random choices (which rephasing mode to use, which open variable the local search
 * start fixes next) were tuned and recorded with the C library's rand() in its default state.
 * That generator is one sequence for the whole process: two solver objects drawing from it
 * alternately would each see a different stream than when running alone.  CRand is the same
 * algorithm as the GNU C library's random()/rand() (in its default configuration), held as a
 * value, so each object owns its stream and every object seeded alike draws exactly the numbers
 * rand() would have drawn after srand() with that seed.
 *
 * The algorithm is an additive lagged Fibonacci generator with lags 3 and 31:
 *   r[i] = r[i-3] + r[i-31]  (mod 2^32),  output r[i] >> 1  (31 bits, 0 .. 2^31 - 1).
 * Seeding fills r[0..30] with the minimal standard multiplicative generator (Park & Miller,
 * CACM 1988: r[i] = 16807 * r[i-1] mod (2^31 - 1), computed without overflow by Schrage's
 * decomposition) started from the seed (0 is replaced by 1), then discards the first 310
 * outputs.  The default seed is 1, which is also the state rand() starts in when srand() is
 * never called.
 *
 * Cost: a draw is one addition, one shift and two index steps; the object is 31 words.
 */
#ifndef Kelmora_CRand_h
#define Kelmora_CRand_h

#include <cstdint>

namespace Kelmora {

class CRand {
  public:
    static constexpr int max = 2147483647;  // largest value of next()

    explicit CRand(unsigned int s = 1) { seed(s); }

    // The stream rand() yields after srand(s).
    void seed(unsigned int s);

    // Next value in [0, max], as rand() would return it.
    int next() {
        r[front] += r[rear];
        const int out = (int)(r[front] >> 1);
        if (++front == deg) front = 0;
        if (++rear == deg) rear = 0;
        return out;
    }

  private:
    static constexpr int deg = 31;  // the long lag
    static constexpr int sep = 3;   // the short lag
    uint32_t r[deg];                // the last 31 values, as a ring
    int front;                      // slot of r[i-3]; receives r[i]
    int rear;                       // slot of r[i-31]
};

}  // namespace Kelmora

#endif
