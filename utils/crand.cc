// Seeding of the engine's generator; the design notes are in utils/crand.h.

#include "utils/crand.h"

namespace Kelmora {

void CRand::seed(unsigned int s) {
    if (s == 0) s = 1;
    // The seed is taken as a signed 32-bit word; for seeds above 2^31 - 1 the first steps
    // work on a negative value, with division truncating toward zero.
    int32_t word = (int32_t)s;
    r[0] = (uint32_t)word;
    for (int i = 1; i < deg; i++) {
        // 16807 * word mod (2^31 - 1) by Schrage's method: 2^31 - 1 = 16807 * 127773 + 2836.
        const int64_t hi = word / 127773;
        const int64_t lo = word % 127773;
        int64_t next = 16807 * lo - 2836 * hi;
        if (next < 0) next += 2147483647;
        word = (int32_t)next;
        r[i] = (uint32_t)word;
    }
    front = sep;
    rear = 0;
    for (int i = 0; i < 10 * deg; i++) (void)next();
}

}  // namespace Kelmora
