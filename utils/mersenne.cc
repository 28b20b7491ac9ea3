// MT19937 state update, tempering and the derived draws of the local search
// generator; the design notes are in utils/mersenne.h.

#include "utils/mersenne.h"

#include <cassert>
#include <ctime>

namespace ZERVA {

static const int M = 397;                      // twist offset
static const uint32_t MATRIX_A = 0x9908b0dfu;  // twist matrix, last row
static const uint32_t UPPER_MASK = 0x80000000u;
static const uint32_t LOWER_MASK = 0x7fffffffu;

// 1 / (2^53 - 1) rounded to the nearest double: bit pattern 0x3ca0000000000001.
static const double CLOSED_SCALE = 0x1.0000000000001p-53;
static const double HALF_OPEN_SCALE = 0x1.0p-53;

Mersenne::Mersenne() { seed((int)time(nullptr)); }

Mersenne::Mersenne(int s) { seed(s); }

Mersenne::Mersenne(unsigned int* init_key, int key_length) { seed(init_key, key_length); }

void Mersenne::seed(int s) {
    // The multiplication and additions wrap modulo 2^32 on purpose.
    mt[0] = (uint32_t)s * 2u + 1u;
    for (int i = 1; i < N; i++)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + (uint32_t)i;
    mti = N;
}

void Mersenne::seed(unsigned int* init_key, int key_length) {
    assert(key_length >= 1);
    seed(19650218);
    int i = 1, j = 0;
    for (int k = (N > key_length ? N : key_length); k > 0; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + (uint32_t)init_key[j] +
                (uint32_t)j;
        i++;
        j++;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
        if (j >= key_length) j = 0;
    }
    for (int k = N - 1; k > 0; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - (uint32_t)i;
        i++;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000u;  // the all-zero state is excluded whatever the key
    mti = N;
}

// The twist of word k reads words k + 1 and k + M modulo N; the three loops
// are the ranges where neither index wraps, where the second does, and the
// last word, whose successor is word 0.
void Mersenne::regenerate() {
    auto twist = [](uint32_t u, uint32_t next, uint32_t far) {
        const uint32_t y = (u & UPPER_MASK) | (next & LOWER_MASK);
        return far ^ (y >> 1) ^ ((y & 1u) ? MATRIX_A : 0u);
    };
    int k = 0;
    for (; k < N - M; k++) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
    for (; k < N - 1; k++) mt[k] = twist(mt[k], mt[k + 1], mt[k + M - N]);
    mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
    mti = 0;
}

// The three real-valued draws combine 27 + 26 random bits into a 53-bit integer.
double Mersenne::nextClosed() {
    unsigned int a = next32() >> 5, b = next32() >> 6;
    return (a * 67108864.0 + b) * CLOSED_SCALE;
}

double Mersenne::nextHalfOpen() {
    unsigned int a = next32() >> 5, b = next32() >> 6;
    return (a * 67108864.0 + b) * HALF_OPEN_SCALE;
}

double Mersenne::nextOpen() {
    unsigned int a = next32() >> 5, b = next32() >> 6;
    return (a * 67108864.0 + 0.5 + b) * CLOSED_SCALE;
}

}  // namespace ZERVA
