// The proof records a solver has buffered and not yet written, decoded for the unit tests.
#ifndef ORVALE_TESTS_PROOF_RECORDS_H
#define ORVALE_TESTS_PROOF_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/Solver.h"

namespace Kelmora {
namespace test {

// Decodes the binary records buffered by S, as "a 1 -2" / "d 3".
inline std::vector<std::string> proofRecords(const Solver& S) {
    std::vector<std::string> out;
    int i = 0;
    while (i < S.buf_len) {
        std::string r(1, (char)S.drup_buf[i++]);
        for (;;) {
            uint32_t u = 0;
            int shift = 0;
            unsigned char b;
            do {
                b = S.drup_buf[i++];
                u |= (uint32_t)(b & 0x7f) << shift;
                shift += 7;
            } while (b & 0x80);
            if (u == 0) break;
            const int v = (int)(u >> 1);
            r += " " + std::to_string((u & 1) ? -v : v);
        }
        out.push_back(r);
    }
    return out;
}

}  // namespace test
}  // namespace Kelmora

#endif
