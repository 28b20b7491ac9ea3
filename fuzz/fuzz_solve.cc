/*
 * fuzz_solve -- libFuzzer target for the whole solving road: preprocessing, local search, CDCL
 * search, model extension and the proof writer, on small formulas decoded from the input bytes.
 *
 * Every answer is checked by code that shares nothing with the solver:
 *   - a satisfiable answer must come with a model that satisfies every original clause;
 *   - the proof, which is written for every run into a memory stream, is replayed by a forward
 *     RUP checker: every added clause must follow from the clauses so far by unit propagation
 *     (Goldberg, Novikov DATE'03; Heule, Hunt, Wetzler FMCAD'13 for the deletion rule), and an
 *     unsatisfiable answer must leave a clause set whose unit propagation alone fails;
 *   - with at most 20 variables the verdict must agree with an exhaustive search;
 *   - an unknown answer is a fault: no limit is set, so the solver must decide.
 * A failed check calls abort(), which libFuzzer reports as a crash with the input saved.
 *
 * Input layout.  Byte 0 holds flags (bit 0: preprocessing off, as with -no-pre; bits 1-2: the
 * work budget of the local search, see below); byte 1 gives
 * the number of variables, 1 + b % 40; then come clauses, each a length byte and that many
 * literal bytes.  Length byte 0 is the empty clause, any other b means kLen[b % 16] literals; a
 * literal byte b names variable (b & 0x7f) % vars, negated when bit 7 is set.  At most 200
 * clauses are read; a clause cut off by the end of the input is dropped.
 *
 * The checker keeps the assignment as two 64-bit masks (true variables, false variables) and
 * each clause as two masks (positive, negative occurrences), so a clause's state is a handful of
 * bitwise operations and propagation is a loop over the clause list until nothing changes: with
 * at most 40 variables that is at most 40 rounds.  The top-level fixpoint is kept between
 * lemmas; deleting a clause that is the only support of a top-level literal is ignored, as
 * checkers do, so that fixpoint only grows.
 *
 * Local search budget.  By default one local search run may do 5e7 units of work, which on an
 * unsatisfiable formula of 40 variables is half a second of a release build and ten seconds
 * under the sanitizers; the target would then test a few formulas a minute.  So it sets the
 * budgets (public fields of the engine, not options) to 1e4 .. 4e5 units, chosen by the input:
 * enough for the local search to solve many small satisfiable formulas itself, which keeps its
 * model road (and the extension of its model to eliminated variables) under test.
 *
 * Determinism: every input gets a fresh solver object, whose generator and proof buffer are its
 * own (the generator starts from the same seed in every object), so a saved crash replays and
 * no bytes of one input leak into the next proof.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Solver.h"
#include "core/SolverTypes.h"
#include "mtl/Vec.h"
#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

const int kMaxVars = 40;
const int kMaxClauses = 200;
const int kBruteForceVars = 20;
const int kLen[16] = {1, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 5, 6, 8, 12};

// The fuzzer may close standard error to silence the code under test (-close_fd_mask=2);
// findings go to a copy of it taken at start-up.
int report_fd = 2;

[[noreturn]] void fault(const char* what) {
    dprintf(report_fd, "fuzz_solve: %s\n", what);
    abort();
}

const int64_t kLsBudget[4] = {10000, 100000, 400000, 100000};

struct Formula {
    int vars = 0;
    bool pre = true;
    int64_t ls_budget = 0;
    std::vector<std::vector<int>> clauses;  // DIMACS literals
};

Formula decode(const uint8_t* data, size_t size) {
    Formula f;
    f.pre = (data[0] & 1) == 0;
    f.ls_budget = kLsBudget[(data[0] >> 1) & 3];
    f.vars = 1 + data[1] % kMaxVars;
    size_t i = 2;
    while (i < size && (int)f.clauses.size() < kMaxClauses) {
        uint8_t b = data[i++];
        size_t len = b == 0 ? 0 : (size_t)kLen[b % 16];
        if (i + len > size) break;
        std::vector<int> c;
        for (size_t k = 0; k < len; k++) {
            uint8_t l = data[i++];
            int v = 1 + (l & 0x7f) % f.vars;
            c.push_back((l & 0x80) ? -v : v);
        }
        f.clauses.push_back(c);
    }
    return f;
}

// ---- clauses and assignments as bit masks -------------------------------------------------------

struct Mask {
    uint64_t pos = 0, neg = 0;
    bool operator==(const Mask& o) const { return pos == o.pos && neg == o.neg; }
};

struct Assign {
    uint64_t t = 0, f = 0;
};

Mask maskOf(const std::vector<int>& c) {
    Mask m;
    for (int lit : c) {
        uint64_t bit = 1ull << (std::abs(lit) - 1);
        if (lit > 0)
            m.pos |= bit;
        else
            m.neg |= bit;
    }
    return m;
}

bool satisfied(const Mask& c, const Assign& a) { return ((c.pos & a.t) | (c.neg & a.f)) != 0; }

// Propagates to the fixpoint; true on a conflict.
bool propagate(const std::vector<Mask>& db, Assign& a) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const Mask& c : db) {
            if (satisfied(c, a)) continue;
            uint64_t free = ~(a.t | a.f);
            uint64_t up = c.pos & free, un = c.neg & free;
            int n = __builtin_popcountll(up) + __builtin_popcountll(un);
            if (n == 0) return true;
            if (n == 1) {
                a.t |= up;
                a.f |= un;
                changed = true;
            }
        }
    }
    return false;
}

// ---- forward RUP checker ------------------------------------------------------------------------

struct Checker {
    std::vector<Mask> db;
    Assign top;
    bool top_conflict = false;
    int lemmas = 0;

    explicit Checker(const Formula& f) {
        for (auto& c : f.clauses) db.push_back(maskOf(c));
        top_conflict = propagate(db, top);
    }

    bool rup(const Mask& c) const {
        if (top_conflict || (c.pos & c.neg) != 0 || satisfied(c, top)) return true;
        Assign a = top;
        a.t |= c.neg & ~a.f;  // the complement of every literal not already false
        a.f |= c.pos & ~a.t;
        return propagate(db, a);
    }

    void add(const Mask& c) {
        lemmas++;
        if (!rup(c)) fault("proof: an added clause is not implied by unit propagation");
        db.push_back(c);
        if (!top_conflict) top_conflict = propagate(db, top);
    }

    void remove(const Mask& c) {
        if (top_conflict) return;
        // A clause whose only non-false literal is true may be what keeps that literal true.
        uint64_t nonfalse = (c.pos & ~top.f) | (c.neg & ~top.t);
        if (__builtin_popcountll(nonfalse) == 1 && satisfied(c, top)) return;
        for (size_t i = 0; i < db.size(); i++)
            if (db[i] == c) {
                db[i] = db.back();
                db.pop_back();
                return;
            }
        // Deleting an unknown clause is harmless; checkers ignore it.
    }

    // Replays the binary proof; the proof may only name the formula's variables.
    void replay(const unsigned char* p, size_t n, int vars) {
        size_t i = 0;
        while (i < n) {
            unsigned char op = p[i++];
            if (op != 'a' && op != 'd') fault("proof: a record starts with neither 'a' nor 'd'");
            Mask m;
            for (;;) {
                uint64_t u = 0;
                int shift = 0;
                for (;;) {
                    if (i >= n) fault("proof: the last record is cut off");
                    unsigned char b = p[i++];
                    if (shift > 28) fault("proof: a literal code is longer than five bytes");
                    u |= (uint64_t)(b & 0x7f) << shift;
                    shift += 7;
                    if ((b & 0x80) == 0) break;
                }
                if (u == 0) break;
                if (u < 2) fault("proof: literal code 1 names no literal");
                uint64_t v = u / 2;
                if (v > (uint64_t)vars) fault("proof: a literal names a variable of no clause");
                uint64_t bit = 1ull << (v - 1);
                if (u & 1)
                    m.neg |= bit;
                else
                    m.pos |= bit;
            }
            if (op == 'a')
                add(m);
            else
                remove(m);
        }
    }
};

// ---- exhaustive search --------------------------------------------------------------------------

struct Brute {
    int vars;
    std::vector<std::vector<Mask>> ending;  // clauses by their largest variable
    bool empty_clause = false;
    Assign a;

    explicit Brute(const Formula& f) : vars(f.vars), ending(f.vars) {
        for (auto& c : f.clauses) {
            if (c.empty()) {
                empty_clause = true;
                continue;
            }
            int top = 0;
            for (int lit : c) top = std::max(top, std::abs(lit));
            ending[top - 1].push_back(maskOf(c));
        }
    }
    // Assigns variables in index order and tests each clause as soon as it is fully assigned.
    bool search(int v) {
        if (v == vars) return true;
        uint64_t bit = 1ull << v;
        for (int val = 0; val < 2; val++) {
            if (val)
                a.t |= bit;
            else
                a.f |= bit;
            bool ok = true;
            for (const Mask& c : ending[v])
                if (!satisfied(c, a)) {
                    ok = false;
                    break;
                }
            if (ok && search(v + 1)) return true;
            a.t &= ~bit;
            a.f &= ~bit;
        }
        return false;
    }
    bool sat() { return !empty_clause && search(0); }
};

// ---- one run of the real solver -----------------------------------------------------------------

struct Run {
    lbool verdict = lbool_Undef;
    std::vector<lbool> model;
    std::vector<unsigned char> proof;
};

Run solve(const Formula& f) {
    Run r;
    char* pbuf = nullptr;
    size_t plen = 0;
    FILE* pf = open_memstream(&pbuf, &plen);
    if (pf == nullptr) fault("open_memstream failed");
    bool write_failed = false;
    try {
        SimpSolver S;
        S.verbosity = 0;
        S.drup_file = pf;
        S.ls_mems_num = f.ls_budget;
        S.ls_mems_num_top = f.ls_budget;
        if (!f.pre) S.eliminate(true);
        S.parsing = true;
        for (int v = 0; v < f.vars; v++) S.newVar(true, true);
        vec<Lit> ps;
        for (auto& c : f.clauses) {
            ps.clear();
            for (int lit : c) ps.push(lit > 0 ? mkLit(lit - 1) : ~mkLit(-lit - 1));
            S.addClause_(ps);
        }
        S.parsing = false;
        S.eliminate(true);
        if (!S.okay()) {
            r.verdict = lbool_False;
        } else {
            vec<Lit> none;
            r.verdict = S.solveLimited(none, true, false);
        }
        S.binDRUP_flush(pf);
        write_failed = S.drup_write_failed;
        for (int i = 0; i < S.model.size(); i++) r.model.push_back(S.model[i]);
    } catch (OutOfMemoryException&) {
        fault("out of memory on a formula of at most 40 variables");
    }
    if (write_failed) fault("writing the proof to a memory stream failed");
    fclose(pf);
    r.proof.assign(pbuf, pbuf + plen);
    free(pbuf);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int fd = dup(2);
    if (fd >= 0) report_fd = fd;
    // The local search and search report on standard output at every verbosity.
    if (freopen("/dev/null", "w", stdout) == nullptr) fault("cannot redirect stdout");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Formula f = decode(data, size);
    Run r = solve(f);

    bool sat = r.verdict == lbool_True;
    if (!sat && r.verdict != lbool_False) fault("the solver answered unknown without any limit");

    if (sat) {
        if ((int)r.model.size() < f.vars) fault("the model is shorter than the formula");
        for (auto& c : f.clauses) {
            bool ok = false;
            for (int lit : c) {
                lbool val = r.model[std::abs(lit) - 1];
                if (lit > 0 ? val == lbool_True : val == lbool_False) ok = true;
            }
            if (!ok) fault("the model falsifies a clause of the formula");
        }
    }

    Checker chk(f);
    chk.replay(r.proof.data(), r.proof.size(), f.vars);
    if (!sat && !chk.top_conflict)
        fault("unsatisfiable, but the proof does not refute the formula by unit propagation");

    if (f.vars <= kBruteForceVars) {
        Brute b(f);
        if (b.sat() != sat) fault("the verdict disagrees with the exhaustive search");
    }
    return 0;
}
