/*
 * proof.cc -- the binary DRUP proof writer.
 *
 * An unsatisfiability claim is only as good as its certificate.  While the engine works it logs
 * every clause it adds and every clause it deletes; a checker (Heule, Hunt & Wetzler FMCAD'13:
 * DRUP, "trimming while checking") replays the log and confirms that each added clause follows
 * from the clauses alive at that moment by reverse unit propagation, down to the empty clause.
 * Deletions keep the checker's database as small as the solver's, which is what makes checking
 * feasible at all.
 *
 * The log uses the binary record form of the DRAT format (Wetzler, Heule & Hunt, SAT'14): an operation byte ('a' = 0x61 for
 * an addition, 'd' = 0x64 for a deletion), the literals as variable-length unsigned codes
 * (code = 2 * (var + 1) + sign, seven bits per byte, least significant group first, bit 7 set on
 * every byte but the last), and a zero byte.  Compared with text it is about three times
 * smaller and needs no number formatting on the solver's side.
 *
 * Records are collected in a 2 MiB buffer of the solver object and handed to the stream in
 * blocks of a little over 1 MiB: the flush test runs after a complete record, so a block always
 * ends on a record boundary and the buffer never holds more than 1 MiB plus one record.  A
 * record that might not fit behind what is buffered (over about 200,000 literals) is preceded
 * by a flush; one that might not fit even an empty buffer (over 419,430 literals) is written in
 * pieces by binDRUP_long.  The stream is a plain byte sequence, so where the writes split it
 * does not matter to the checker.
 *
 * Write errors are sticky: the first failed fwrite sets drup_write_failed, and from then on
 * buffered bytes are discarded instead of written, so a full disk costs nothing further.  The
 * program entry checks the flag (and the final flush and close of the stream) and turns a
 * damaged proof into an error exit rather than a silently truncated certificate.
 *
 * Each solver object has its own buffer, so several objects in one process write independent
 * proofs.  It is allocated by the object's first record: an object that writes no proof pays
 * nothing, and a failed allocation is the ordinary OutOfMemoryException.
 *
 * Cost: one pass over the clause per record, one write per megabyte, no allocation after the
 * first record.
 */
#include <cstdio>
#include <cstdlib>

#include "core/Solver.h"
#include "mtl/XAlloc.h"

namespace Kelmora {

const int Solver::drup_buf_size;
const int Solver::drup_flush_limit;

void Solver::drupAllocate() {
    drup_buf = (unsigned char*)malloc((size_t)drup_buf_size);
    if (drup_buf == nullptr) throw OutOfMemoryException();
    buf_ptr = drup_buf;
    buf_len = 0;
}

void Solver::binDRUP_flush(FILE* f) {
    if (buf_len > 0 && !drup_write_failed) {
        size_t written = fwrite_unlocked(drup_buf, 1, (size_t)buf_len, f);
        drup_bytes += written;
        if (written != (size_t)buf_len || ferror(f)) drup_write_failed = true;
    }
    buf_ptr = drup_buf;
    buf_len = 0;
}

// The record (op, lits without skip, 0) in pieces: before every literal there must be room for
// its five bytes and the terminator, otherwise what is buffered goes out first.
void Solver::binDRUP_long(unsigned char op, const Lit* lits, int n, Lit skip, FILE* f) {
    if (drup_buf == nullptr) drupAllocate();
    if (buf_len + 1 > drup_buf_size) binDRUP_flush(f);
    *buf_ptr++ = op;
    buf_len++;
    for (int i = 0; i < n; i++) {
        if (lits[i] == skip) continue;
        if (buf_len + 6 > drup_buf_size) binDRUP_flush(f);
        byteDRUP(lits[i]);
    }
    *buf_ptr++ = 0;
    buf_len++;
    if (buf_len > drup_flush_limit) binDRUP_flush(f);
}

void Solver::binDRUP_strengthen(const Clause& c, Lit l, FILE* f) {
    if (drup_buf == nullptr) drupAllocate();
    if (5 * (int64_t)c.size() + 2 > drup_buf_size) {
        binDRUP_long('a', (const Lit*)c, c.size(), l, f);
        return;
    }
    drupReserve(c.size(), f);
    *buf_ptr++ = 'a';
    buf_len++;
    for (int i = 0; i < c.size(); i++)
        if (c[i] != l) byteDRUP(c[i]);
    *buf_ptr++ = 0;
    buf_len++;
    if (buf_len > drup_flush_limit) binDRUP_flush(f);
}

}  // namespace Kelmora
