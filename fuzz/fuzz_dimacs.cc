/*
 * fuzz_dimacs -- libFuzzer target for the DIMACS reader.
 *
 * The reader is fed arbitrary bytes through the same road the program uses (an InputStream on a
 * descriptor, which picks the decoder by the first bytes), and its outcome is compared with a small reference reader written here from the
 * format's rules: the exit code (0 accepted, 3 parse error, 1 read error), the exact sequence of
 * clauses handed to the solver and the number of variables created.  So the target finds wrong
 * answers as well as the crashes and undefined behaviour that the sanitizers catch.
 *
 * The first byte b chooses how the rest reaches the reader: mode b % 5 when b % 64 < 62, else
 * mode 5 or 6 (the padded modes read a megabyte each, so they get one byte value in 32 only):
 *   mode 0  plain bytes, unless they begin with the gzip magic: then they are decoded, and so
 *           does the reference with inflate; bytes that begin with the bzip2 or zstd magic go
 *           through that decoder, which must not crash or fault (xz and lzma are left out:
 *           their headers may ask for a dictionary of gigabytes, legal but over the fuzzer's
 *           malloc limit);
 *   mode 1  one complete gzip member: must read exactly like the plain bytes;
 *   mode 2  two gzip members, split at a point the next byte chooses: read like the plain bytes;
 *   mode 3  a complete gzip member followed by trailing bytes that are not a gzip header: NUL
 *           padding must read like the plain bytes, any other bytes must be refused as a read
 *           error (exit code 1), never ignored;
 *   mode 4  a gzip stream cut short: the reader must never accept it.  It may stop with a
 *           parse error only where the full text has the same error, and otherwise must report
 *           the damaged stream (exit code 1);
 *   mode 5  the text behind blanks that put the end of the reader's first 1 MiB block the next
 *           byte's count into the text, so that tokens are split across two blocks: read like
 *           the text alone;
 *   mode 6  the same padded text, gzip-compressed.
 * Gzip data is made in memory with zlib and handed over through a memfd, which behaves like a
 * regular file and needs no clean-up.
 *
 * The reader ends the program with exit() on bad input.  In a fuzzer that would end the whole
 * campaign, and running each input in a forked child would hide the child's coverage from the
 * fuzzer, so the reader's calls of exit() are redirected, at compile time and only inside the
 * reader's headers, to a function that throws.  The reader holds nothing but a stream buffer and
 * a literal vector, both freeing their blocks in destructors, so unwinding through it is clean
 * and leak checking still works.
 *
 * The solver is a recording adapter.  An accepted formula is then handed to a real SimpSolver,
 * so that the normalisation of clauses on entry (duplicates, tautologies, empty clauses, units)
 * runs on every accepted input; rejected inputs, most of what the fuzzer tries, skip that step,
 * since a solver costs a millisecond to build under the sanitizers.  Huge variable indices are
 * legal (up to 2^30), but creating a billion variables would only measure the allocator: past a
 * cap the adapter makes its variable count jump, which ends the reader's creation loop at once,
 * and no solver is built.
 */
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/SolverTypes.h"
#include "mtl/Vec.h"
#include "simp/SimpSolver.h"

#ifdef Kelmora_ParseUtils_h
#error "utils/ParseUtils.h was included before the reader's exit() could be redirected"
#endif

namespace {

// Thrown in place of the reader's exit(code).
struct ReaderExit {
    int code;
};

[[noreturn]] void readerExit(int code) { throw ReaderExit{code}; }

}  // namespace

#define exit(code) readerExit(code)
#include "core/Dimacs.h"
#include "utils/ParseUtils.h"
#undef exit

using namespace Kelmora;

namespace {

// The fuzzer may close standard error to silence the code under test (-close_fd_mask=2);
// findings go to a copy of it taken at start-up.
int report_fd = 2;

[[noreturn]] void fault(const char* what) {
    dprintf(report_fd, "fuzz_dimacs: %s\n", what);
    abort();
}

const int kMaxForwardedVars = 4096;  // variables created in the real solver at most
const size_t kReaderBlock = (size_t)buffer_size;  // bytes the reader takes from the input at a time
const int kSaturated = INT32_MAX;    // variable count reported once past the cap

// What a reading produced: how it ended, the clauses in DIMACS numbering, the variables.
struct Outcome {
    int code = 0;                         // 0 accepted, otherwise the exit code
    std::vector<std::vector<int>> clauses;
    int64_t vars = 0;                     // variables created (largest index read)
    int64_t formula_vars = 0;             // what an accepting reader returns: vars, or more
                                          // when the last header declares more
};

// The solver side of the reader: records what it is given.
struct Recorder {
    Outcome* out;
    int vars = 0;           // what nVars() reports
    bool saturated = false;

    int nVars() const { return vars; }

    Var newVar(bool polarity, bool dvar) {
        if (!polarity || !dvar) fault("newVar called without both flags set");
        if (saturated) fault("newVar called although the variable count exceeds every index");
        if (vars >= kMaxForwardedVars) {
            saturated = true;
            vars = kSaturated;
            return kSaturated - 1;
        }
        return vars++;
    }

    bool addClause_(vec<Lit>& ps) {
        std::vector<int> c;
        for (int i = 0; i < ps.size(); i++) {
            int n = var(ps[i]) + 1;
            if (n > vars) fault("a clause names a variable that was never created");
            c.push_back(sign(ps[i]) ? -n : n);
        }
        out->clauses.push_back(c);
        return true;
    }
};

// Hands an accepted formula to the real solver the way the reader would have.
void feedSolver(const Outcome& o) {
    SimpSolver S;
    S.verbosity = 0;
    S.parsing = true;
    for (int v = 0; v < o.vars; v++)
        if (S.newVar(true, true) != v) fault("the solver numbered a new variable out of order");
    vec<Lit> ps;
    bool empty = false;
    for (auto& c : o.clauses) {
        ps.clear();
        for (int lit : c) ps.push(lit > 0 ? mkLit(lit - 1) : ~mkLit(-lit - 1));
        S.addClause_(ps);
        empty = empty || c.empty();
    }
    // An empty clause makes the formula inconsistent, whatever else it holds.
    if (empty && S.okay()) fault("an empty clause left the solver consistent");
    if (S.nVars() != o.vars) fault("the solver holds a different number of variables");
}

// ---- reference reader -------------------------------------------------------------------------

struct RefReader {
    const uint8_t* p;
    size_t n, i = 0;
    Outcome out;
    int64_t declared = 0;  // variable count of the last header

    struct Stop {};

    int cur() const { return i < n ? p[i] : -1; }
    static bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
    void skipSpace() {
        while (isSpace(cur())) i++;
    }
    [[noreturn]] void error() {
        out.code = 3;
        throw Stop();
    }
    int64_t number(int64_t bound) {
        skipSpace();
        bool neg = false;
        if (cur() == '-') {
            neg = true;
            i++;
        } else if (cur() == '+') {
            i++;
        }
        if (cur() < '0' || cur() > '9') error();
        int64_t v = 0;
        while (cur() >= '0' && cur() <= '9') {
            v = v * 10 + (cur() - '0');
            if (v > bound) error();
            i++;
        }
        return neg ? -v : v;
    }
    void run() {
        try {
            for (;;) {
                skipSpace();
                int c = cur();
                if (c < 0) break;
                if (c == 'p') {
                    header();
                } else if (c == 'c') {
                    while (i < n && p[i++] != '\n') {
                    }
                } else {
                    std::vector<int> cl;
                    for (;;) {
                        int64_t lit = number(1073741824);
                        if (lit == 0) break;
                        int64_t v = lit < 0 ? -lit : lit;
                        if (v > out.vars) out.vars = v;
                        cl.push_back((int)lit);
                    }
                    out.clauses.push_back(cl);
                }
            }
            // Declared variables count even when no clause uses them.
            out.formula_vars = declared > out.vars ? declared : out.vars;
        } catch (Stop&) {
        }
    }
    // "p cnf", two unsigned counts each after spaces or tabs, optional spaces or tabs and one
    // CR, then the line feed or the end of the input.
    void header() {
        static const char hdr[] = "p cnf";
        for (const char* h = hdr; *h; h++, i++)
            if (cur() != *h) error();
        const int64_t bound[2] = {1073741824, INT32_MAX};
        for (int k = 0; k < 2; k++) {
            if (!isBlank(cur())) error();
            while (isBlank(cur())) i++;
            if (cur() < '0' || cur() > '9') error();
            int64_t v = 0;
            while (cur() >= '0' && cur() <= '9') {
                v = v * 10 + (cur() - '0');
                if (v > bound[k]) error();
                i++;
            }
            if (k == 0) declared = v;
        }
        while (isBlank(cur())) i++;
        if (cur() == '\r') i++;
        if (cur() != '\n' && cur() >= 0) error();
    }
    static bool isBlank(int c) { return c == ' ' || c == '\t'; }
};

Outcome reference(const std::string& text) {
    RefReader r{(const uint8_t*)text.data(), text.size()};
    r.run();
    return r.out;
}

// ---- the reader under test ----------------------------------------------------------------------

Outcome readBytes(const std::string& bytes) {
    Outcome out;
    int fd = memfd_create("fuzz_dimacs", MFD_CLOEXEC);
    if (fd < 0) fault("memfd_create failed");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t k = write(fd, bytes.data() + done, bytes.size() - done);
        if (k <= 0) fault("writing the memfd failed");
        done += (size_t)k;
    }
    if (lseek(fd, 0, SEEK_SET) != 0) fault("lseek failed");
    InputStream in;
    in.attach(fd);

    Recorder rec{&out};
    try {
        out.formula_vars = parse_DIMACS(in, rec, "fuzz-input");
    } catch (ReaderExit& e) {
        out.code = e.code;
        if (e.code == 0) fault("the reader called exit(0)");
    } catch (OutOfMemoryException&) {
        fault("out of memory on a small input");
    }
    close(fd);
    out.vars = rec.saturated ? (int64_t)kSaturated : rec.vars;
    try {
        if (out.code == 0 && !rec.saturated) feedSolver(out);
    } catch (OutOfMemoryException&) {
        fault("out of memory on a small input");
    }
    return out;
}

// ---- gzip in memory -----------------------------------------------------------------------------

std::string gzipMember(const std::string& data, int level) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fault("deflateInit2 failed");
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = (uInt)data.size();
    zs.next_out = (Bytef*)&out[0];
    zs.avail_out = (uInt)out.size();
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) fault("deflate did not finish");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Decodes gzip members by the reader's rule: member after member, NUL padding skipped after
// each, while the next bytes start with the gzip magic; anything else after a member is
// damage.  False when the data is damaged; text then holds what could be decoded before.
bool gunzip(const std::string& gz, std::string& text) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    if (inflateInit2(&zs, 15 + 16) != Z_OK) fault("inflateInit2 failed");
    zs.next_in = (Bytef*)gz.data();
    zs.avail_in = (uInt)gz.size();
    char chunk[4096];
    bool good = true;
    for (;;) {
        zs.next_out = (Bytef*)chunk;
        zs.avail_out = sizeof(chunk);
        int ret = inflate(&zs, Z_NO_FLUSH);
        text.append(chunk, sizeof(chunk) - zs.avail_out);
        if (ret == Z_STREAM_END) {
            while (zs.avail_in > 0 && zs.next_in[0] == 0) zs.next_in++, zs.avail_in--;
            if (zs.avail_in == 0) break;
            if (zs.avail_in >= 2 && zs.next_in[0] == 0x1f && zs.next_in[1] == 0x8b) {
                inflateReset(&zs);
                continue;
            }
            good = false; // other bytes after a member
            break;
        }
        if (ret != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) {
            good = false;  // damaged, or cut short
            break;
        }
    }
    inflateEnd(&zs);
    return good;
}

bool hasGzipMagic(const std::string& s) {
    return s.size() >= 2 && (unsigned char)s[0] == 0x1f && (unsigned char)s[1] == 0x8b;
}

// ---- comparison ---------------------------------------------------------------------------------

void expectSame(const Outcome& got, const Outcome& want, const char* mode) {
    char msg[256];
    if (got.code != want.code) {
        snprintf(msg, sizeof(msg), "%s: exit code %d, expected %d", mode, got.code, want.code);
        fault(msg);
    }
    if (got.clauses != want.clauses) {
        snprintf(msg, sizeof(msg), "%s: clauses differ (%zu read, %zu expected)", mode,
                 got.clauses.size(), want.clauses.size());
        fault(msg);
    }
    bool vars_ok = got.vars == kSaturated ? want.vars > kMaxForwardedVars : got.vars == want.vars;
    if (!vars_ok) {
        snprintf(msg, sizeof(msg), "%s: %lld variables, expected %lld", mode,
                 (long long)got.vars, (long long)want.vars);
        fault(msg);
    }
    // Past the cap the recorder's count is not the reader's; below it the result must match.
    if (got.code == 0 && got.vars != kSaturated && got.formula_vars != want.formula_vars) {
        snprintf(msg, sizeof(msg), "%s: the reader returned %lld variables, expected %lld", mode,
                 (long long)got.formula_vars, (long long)want.formula_vars);
        fault(msg);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fd = dup(2);
    if (fd >= 0) report_fd = fd;
    // The reader writes nothing to standard output; should that change, keep it quiet.
    if (freopen("/dev/null", "w", stdout) == nullptr) fault("cannot redirect stdout");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int mode = data[0] % 64 < 62 ? data[0] % 5 : 5 + data[0] % 64 - 62;
    size_t skip = mode == 0 || mode == 1 ? 1 : 2;  // modes 2-6 take a parameter byte
    if (size < skip) return 0;
    uint8_t param = skip == 2 ? data[1] : 0;
    std::string text((const char*)data + skip, size - skip);
    Outcome want = reference(text);

    switch (mode) {
    case 0: {
        InputStream::Format f = InputStream::sniff((const unsigned char*)text.data(), text.size());
        if (f == InputStream::Format::Xz || f == InputStream::Format::Lzma) {
            // An xz or lzma header may declare a dictionary of gigabytes, which the decoder
            // allocates at once: legal, but the fuzzer's malloc limit takes it for a fault.
        } else if (f == InputStream::Format::Bzip2 || f == InputStream::Format::Zstd) {
            // No reference decoder here for these formats: any outcome but a crash will do.
            readBytes(text);
        } else if (!hasGzipMagic(text)) {
            expectSame(readBytes(text), want, "plain");
        } else {
            // Plain bytes that begin with the gzip magic are gzip to zlib, and so to the reader.
            std::string inner;
            if (gunzip(text, inner)) {
                expectSame(readBytes(text), reference(inner), "plain bytes that are gzip");
            } else {
                Outcome got = readBytes(text);
                Outcome part = reference(inner);
                if (got.code != 1 && got.code != 3)
                    fault("damaged gzip: the reader neither failed to read nor to parse it");
                size_t k = std::min(got.clauses.size(), part.clauses.size());
                if (!std::equal(got.clauses.begin(), got.clauses.begin() + k, part.clauses.begin()))
                    fault("damaged gzip: the clauses read differ from the decodable text's");
            }
        }
        break;
    }
    case 1:
        expectSame(readBytes(gzipMember(text, 1 + param % 9)), want, "gzip");
        break;
    case 2: {
        size_t cut = text.empty() ? 0 : param % (text.size() + 1);
        std::string gz = gzipMember(text.substr(0, cut), 6) + gzipMember(text.substr(cut), 6);
        expectSame(readBytes(gz), want, "two gzip members");
        break;
    }
    case 3: {
        // Bytes after the member that cannot start one: NUL padding for a quarter of the
        // parameters, one other byte value repeated for the rest.
        char byte = param % 4 == 0 ? '\0' : (char)param;
        std::string junk(1 + param % 17, byte);
        if (byte == '\0') {
            expectSame(readBytes(gzipMember(text, 6) + junk), want, "gzip with NUL padding");
            break;
        }
        Outcome got = readBytes(gzipMember(text, 6) + junk);
        if (got.code == 3 && want.code == 3) break; // a parse error before the member's end
        if (got.code != 1) fault("gzip with trailing garbage: not refused as a read error");
        break;
    }
    case 4: {
        std::string gz = gzipMember(text, 6);
        // Keep at least the two magic bytes, so zlib knows it is gzip, and drop at least one.
        if (gz.size() < 3) break;
        size_t keep = 2 + param % (gz.size() - 2);
        Outcome got = readBytes(gz.substr(0, keep));
        if (got.code == 0) fault("truncated gzip: the reader accepted a damaged stream");
        if (got.code == 3) {
            expectSame(got, want, "truncated gzip, parse error");
        } else if (got.code == 1) {
            // Whatever was handed over before the damage showed must be a prefix of the text.
            if (got.clauses.size() > want.clauses.size() ||
                !std::equal(got.clauses.begin(), got.clauses.end(), want.clauses.begin()))
                fault("truncated gzip: clauses before the read error differ from the text's");
        } else {
            fault("truncated gzip: unexpected exit code");
        }
        break;
    }
    case 5:
    case 6: {
        // Leading blanks are skipped, so they change nothing but where the blocks end.
        size_t into = text.empty() ? 0 : param % (text.size() + 1);
        std::string padded = std::string(kReaderBlock - into, ' ') + text;
        if (mode == 5)
            expectSame(readBytes(padded), want, "text across the first block's end");
        else
            expectSame(readBytes(gzipMember(padded, 1)), want, "gzip across the first block's end");
        break;
    }
    }
    return 0;
}
