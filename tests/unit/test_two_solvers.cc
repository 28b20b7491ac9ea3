// Two solver objects in one process: each keeps its own random stream and its own proof buffer,
// so a run does not depend on what other objects did before or in between, with the original
// search and with the default one.  Every formula is
// first solved by an object alone; then objects are built side by side and used alternately,
// and each must reach the same verdict, the same search counts (conflicts, decisions,
// propagations, restarts), the same model and the same proof bytes as its lone counterpart.
//
// The formulas are small enough for sanitizer builds but exercise everything that draws random
// numbers or writes proof records: preprocessing (resolvents and deletions), the initial local
// search, and, with rephasing switched on after a few restarts instead of a few thousand, the
// random rephasing modes and the in-search local search starts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

struct Formula {
    std::string name;
    int vars;
    std::vector<std::vector<int>> clauses;  // DIMACS literals
};

// Uniform random 3-SAT; the generator's raw words keep the formula the same on every platform.
Formula random3Sat(int vars, int clauses, uint32_t seed) {
    Formula f{"random 3-SAT " + std::to_string(vars) + "/" + std::to_string(clauses) + " seed " +
                  std::to_string(seed),
              vars,
              {}};
    std::mt19937 g(seed);
    while ((int)f.clauses.size() < clauses) {
        int a = (int)(g() % (uint32_t)vars) + 1, b = (int)(g() % (uint32_t)vars) + 1,
            c = (int)(g() % (uint32_t)vars) + 1;
        if (a == b || a == c || b == c) continue;
        std::vector<int> cl = {a, b, c};
        for (int& x : cl)
            if (g() & 1) x = -x;
        f.clauses.push_back(cl);
    }
    return f;
}

struct Outcome {
    lbool verdict = lbool_Undef;
    uint64_t conflicts = 0, decisions = 0, propagations = 0, starts = 0;
    std::vector<int> model;  // 1 true, 0 false, per variable
    std::vector<unsigned char> proof;
};

// The two searches: the original one (-classic) and the default one, with the techniques
// beside it.
SolverOptions searchOptions(bool classic) {
    SolverOptions o;
    o.classic = classic;
    return o;
}

// Restarts before rephasing begins, and between two local search runs from the trail.
int rephaseFrom(bool classic) { return classic ? 20 : 2; }

// An object with the formula read and preprocessed, writing its proof to a temporary file.
struct Instance {
    SimpSolver S;
    FILE* proof = nullptr;
    const Formula& f;

    Instance(const Formula& formula, bool classic) : S(searchOptions(classic)), f(formula) {
        proof = tmpfile();
        EXPECT_NE(proof, nullptr);
        S.verbosity = 0;
        S.drup_file = proof;
        // Small local search budgets, and rephasing from the 20th restart on.
        S.ls_mems_num = 30000;
        S.ls_mems_num_top = 30000;
        // The default search restarts far less often (its VSIDS episodes run longer): rephasing
        // starts after fewer restarts there.
        S.state_change_time = rephaseFrom(classic);
        S.restarts_gap = rephaseFrom(classic);
        S.restart_first = 5;
        for (int v = 0; v < f.vars; v++) S.newVar();
        S.parsing = true;
        vec<Lit> ps;
        for (const auto& c : f.clauses) {
            ps.clear();
            for (int x : c) ps.push(mkLit(std::abs(x) - 1, x < 0));
            S.addClause_(ps);
        }
        S.parsing = false;
        S.eliminate(true);
    }
    ~Instance() {
        if (proof) fclose(proof);
    }
    void solve() {
        vec<Lit> none;
        verdict = S.okay() ? S.solveLimited(none, true, false) : lbool_False;
    }
    Outcome result() {
        Outcome r;
        r.verdict = verdict;
        r.conflicts = S.conflicts;
        r.decisions = S.decisions;
        r.propagations = S.propagations;
        r.starts = S.starts;
        for (int i = 0; i < S.model.size(); i++) r.model.push_back(S.model[i] == lbool_True);
        S.binDRUP_flush(proof);
        EXPECT_FALSE(S.drup_write_failed);
        fflush(proof);
        struct stat st;
        fstat(fileno(proof), &st);
        r.proof.resize((size_t)st.st_size);
        rewind(proof);
        if (!r.proof.empty()) {
            EXPECT_EQ(fread(r.proof.data(), 1, r.proof.size(), proof), r.proof.size());
        }
        fseek(proof, 0, SEEK_END);
        return r;
    }
    lbool verdict = lbool_Undef;
};

void expectSameRun(const Outcome& got, const Outcome& alone, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.verdict, alone.verdict);
    EXPECT_EQ(got.conflicts, alone.conflicts);
    EXPECT_EQ(got.decisions, alone.decisions);
    EXPECT_EQ(got.propagations, alone.propagations);
    EXPECT_EQ(got.starts, alone.starts);
    EXPECT_EQ(got.model, alone.model);
    EXPECT_EQ(got.proof.size(), alone.proof.size());
    EXPECT_TRUE(got.proof == alone.proof);  // byte for byte (no dump of megabytes on failure)
}

bool satisfies(const std::vector<int>& model, const Formula& f) {
    for (const auto& c : f.clauses) {
        bool sat = false;
        for (int x : c) {
            const int v = std::abs(x) - 1;
            if (v < (int)model.size() && model[v] == (x > 0 ? 1 : 0)) sat = true;
        }
        if (!sat) return false;
    }
    return true;
}

// A: satisfiable, found by the search after 13,405 conflicts, 172 restarts and 10 local search
// runs (the default search: 1,969 conflicts, 5 restarts), so its proof buffer still holds
// records when the next object runs.  B: unsatisfiable, 11,475 conflicts and 76 restarts
// (default: 11,838 and 12), proof flushed by the solve.
const Formula& formulaA() {
    static const Formula f = random3Sat(220, 937, 13);
    return f;
}
const Formula& formulaB() {
    static const Formula f = random3Sat(160, 720, 24);
    return f;
}

Outcome alone(const Formula& f, bool classic) {
    Instance I(f, classic);
    I.solve();
    return I.result();
}

}  // namespace

class TwoSolvers : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Search, TwoSolvers, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? "Classic" : "Default";
                         });

TEST_P(TwoSolvers, AlternatingObjectsRunAsEachAlone) {
    const bool classic = GetParam();
    const Formula& fa = formulaA();
    const Formula& fb = formulaB();
    const Outcome a = alone(fa, classic), b = alone(fb, classic);

    // The lone runs are what this test needs: both verdicts, real searches with random
    // rephasing, proofs, and a model of A.
    ASSERT_EQ(a.verdict, lbool_True);
    ASSERT_EQ(b.verdict, lbool_False);
    ASSERT_TRUE(satisfies(a.model, fa));
    EXPECT_GT(a.conflicts, 1000u);
    EXPECT_GT(b.conflicts, 1000u);
    EXPECT_GT(a.starts, (uint64_t)rephaseFrom(classic) + 2);  // past the start of rephasing
    EXPECT_GT(b.starts, (uint64_t)rephaseFrom(classic) + 2);
    EXPECT_FALSE(a.proof.empty());
    EXPECT_FALSE(b.proof.empty());

    // Both built and preprocessed before either solves, then A solves, then B; A's proof is
    // collected only after B has run.  Then a fresh A' is built and solved after both, while A
    // and B are still alive.
    auto ia = std::make_unique<Instance>(fa, classic);
    auto ib = std::make_unique<Instance>(fb, classic);
    ia->solve();
    ib->solve();
    expectSameRun(ia->result(), a, "A beside B");
    expectSameRun(ib->result(), b, "B after A");
    auto ia2 = std::make_unique<Instance>(fa, classic);
    ia2->solve();
    expectSameRun(ia2->result(), a, "A' after A and B");

    // A random choice really was made: each object's generator has moved on from the seed.
    for (Instance* I : {ia.get(), ib.get(), ia2.get()}) {
        CRand fresh;
        CRand used = I->S.rng;
        bool moved = false;
        for (int i = 0; i < 4; i++)
            if (used.next() != fresh.next()) moved = true;
        EXPECT_TRUE(moved) << I->f.name;
    }
}
