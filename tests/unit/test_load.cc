// Bulk loading of the input (beginLoad / attachPending / endLoad) against clause-by-clause
// addition: the same formulas, read the way the DIMACS reader does (variables created when a
// literal first names them), must leave the engine and the preprocessing layer in exactly the
// same state: every watch list and occurrence list with the same entries in the same order, the
// same counts, the same subsumption queue, the same elimination heap array and positions, the
// same trail.  Units in the middle of the input make the loader attach early (propagation must
// see every clause so far); a preprocessing and a search afterwards must make the same moves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

typedef std::vector<std::vector<int>> DFormula;

// Deterministic formulas: clause lengths 1..maxlen drawn with the given share of units and
// binaries, duplicates and complementary pairs left in.  The range of variables widens with the
// clause index, so new variables keep appearing up to the end, in between clauses whose counts
// already moved the elimination heap.
DFormula randomFormula(uint64_t seed, int nvars, int nclauses, int maxlen, int unit_per_mille,
                       int bin_per_cent) {
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    DFormula f;
    for (int i = 0; i < nclauses; i++) {
        int len;
        if ((int)(next() % 1000) < unit_per_mille) len = 1;
        else if ((int)(next() % 100) < bin_per_cent) len = 2;
        else len = 3 + (int)(next() % (uint64_t)(maxlen - 2));
        std::vector<int> c;
        for (int k = 0; k < len; k++) {
            int range = nvars / 4 + (int)((int64_t)(nvars - nvars / 4) * (i + 1) / nclauses);
            int v = 1 + (int)(next() % (uint64_t)range);
            c.push_back(next() & 1 ? v : -v);
        }
        f.push_back(c);
    }
    return f;
}

void read(SimpSolver& S, const DFormula& f, bool bulk) {
    S.verbosity = 0;
    S.parsing = true;
    if (bulk) S.beginLoad();
    vec<Lit> ps;
    for (const auto& c : f) {
        ps.clear();
        for (int d : c) {
            Var v = std::abs(d) - 1;
            while (v >= S.nVars()) S.newVar(true, true);
            ps.push(mkLit(v, d < 0));
        }
        S.addClause_(ps);
    }
    if (bulk) S.endLoad();
    S.parsing = false;
}

template<class V>
void expectSameVec(const V& a, const V& b, const char* what, int index) {
    ASSERT_EQ(a.size(), b.size()) << what << " " << index;
    for (int i = 0; i < a.size(); i++) ASSERT_TRUE(a[i] == b[i]) << what << " " << index << " at " << i;
}

void expectSameWatches(const OccLists<Lit, vec<Solver::Watcher>, Solver::WatcherDeleted>& a,
                       const OccLists<Lit, vec<Solver::Watcher>, Solver::WatcherDeleted>& b,
                       int nvars, const char* what) {
    for (int l = 0; l < 2 * nvars; l++) {
        const vec<Solver::Watcher>& wa = a[toLit(l)];
        const vec<Solver::Watcher>& wb = b[toLit(l)];
        ASSERT_EQ(wa.size(), wb.size()) << what << " literal " << l;
        for (int i = 0; i < wa.size(); i++) {
            ASSERT_EQ(wa[i].cref, wb[i].cref) << what << " literal " << l << " at " << i;
            ASSERT_EQ(wa[i].blocker, wb[i].blocker) << what << " literal " << l << " at " << i;
        }
    }
}

void expectSameState(SimpSolver& a, SimpSolver& b) {
    ASSERT_EQ(a.nVars(), b.nVars());
    ASSERT_EQ(a.okay(), b.okay());
    ASSERT_EQ(a.clauses_literals, b.clauses_literals);
    expectSameVec(a.clauses, b.clauses, "clauses", 0);
    expectSameVec(a.trail, b.trail, "trail", 0);
    expectSameWatches(a.watches_bin, b.watches_bin, a.nVars(), "binary watches");
    expectSameWatches(a.watches, b.watches, a.nVars(), "long watches");
    ASSERT_EQ(a.use_simplification, b.use_simplification);
    if (!a.use_simplification) return;
    for (int v = 0; v < a.nVars(); v++) expectSameVec(a.occurs[v], b.occurs[v], "occurs", v);
    expectSameVec(a.n_occ, b.n_occ, "n_occ", 0);
    expectSameVec(a.touched, b.touched, "touched", 0);
    ASSERT_EQ(a.n_touched, b.n_touched);
    ASSERT_EQ(a.subsumption_queue.size(), b.subsumption_queue.size());
    for (int i = 0; i < a.subsumption_queue.size(); i++)
        ASSERT_EQ(a.subsumption_queue[i], b.subsumption_queue[i]) << "queue at " << i;
    expectSameVec(a.elim_heap.heap, b.elim_heap.heap, "elimination heap", 0);
    for (int v = 0; v < a.nVars(); v++)
        ASSERT_EQ(a.elim_heap.inHeap(v) ? a.elim_heap.indices[v] : -1,
                  b.elim_heap.inHeap(v) ? b.elim_heap.indices[v] : -1)
            << "heap position of " << v;
}

struct LoadCase {
    const char* name;
    uint64_t seed;
    int nvars, nclauses, maxlen, unit_per_mille, bin_per_cent;
    bool pre;     // preprocessing on (occurrence data kept)
    bool rcheck;  // the implied test on every added clause
};

void PrintTo(const LoadCase& k, std::ostream* os) { *os << k.name; }

class LoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTest, BulkLoadingLeavesTheStateOfOneByOneAddition) {
    const LoadCase& k = GetParam();
    DFormula f = randomFormula(k.seed, k.nvars, k.nclauses, k.maxlen, k.unit_per_mille,
                               k.bin_per_cent);
    std::unique_ptr<SimpSolver> one(new SimpSolver()), bulk(new SimpSolver());
    for (SimpSolver* S : {one.get(), bulk.get()}) {
        S->use_rcheck = k.rcheck;
        if (!k.pre) S->eliminate(true);
    }
    read(*one, f, false);
    read(*bulk, f, true);
    ASSERT_FALSE(bulk->loading);
    expectSameState(*one, *bulk);

    // Preprocessing then makes the same moves.
    if (!one->okay()) return;
    one->eliminate(true);
    bulk->eliminate(true);
    ASSERT_EQ(one->okay(), bulk->okay());
    ASSERT_EQ(one->eliminated_vars, bulk->eliminated_vars);
    expectSameVec(one->elimclauses, bulk->elimclauses, "saved clauses", 0);
    expectSameState(*one, *bulk);
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, LoadTest,
    ::testing::Values(
        // no unit: one sweep at the end
        LoadCase{"random3", 1, 150, 630, 3, 0, 0, true, false},
        // units here and there: sweeps in the middle, propagation in between
        LoadCase{"units", 2, 300, 1100, 5, 8, 20, true, false},
        // units every few dozen clauses: small batches, attached clause by clause
        LoadCase{"frequent_units", 7, 600, 1500, 7, 12, 0, true, false},
        // many binaries and units, long clauses
        LoadCase{"mixed", 3, 200, 800, 9, 5, 15, true, false},
        // contradictory units: the formula fails while it is read
        LoadCase{"conflict", 4, 40, 400, 4, 60, 30, true, false},
        // preprocessing off: only the watch lists
        LoadCase{"no_pre", 5, 300, 1100, 5, 4, 20, false, false},
        // more clauses than one fill chunk and more variables than one fill range
        LoadCase{"chunks", 8, 6000, 70000, 3, 0, 0, true, false},
        // the implied test propagates before each clause
        LoadCase{"rcheck", 6, 150, 500, 4, 4, 30, true, true}),
    [](const ::testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

}  // namespace
