// Preprocessing: subsumption and self-subsuming resolution, asymmetric branching, the implied
// test, bounded variable elimination with its bounds, the proof records of the layer, the
// switch-off step, the progress lines of the iterative scheme, and above all model extension:
// random formulas are simplified, the reduced formula is solved (by brute force and by the
// engine), the model is extended and checked against the ORIGINAL clauses.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simp/SimpSolver.h"
#include "tests/unit/proof_records.h"

using namespace Kelmora;

namespace {

typedef std::vector<int> DClause;  // a clause in DIMACS notation
typedef std::vector<DClause> DFormula;

Lit lit(int d) { return mkLit(std::abs(d) - 1, d < 0); }
int dimacs(Lit p) { return sign(p) ? -(var(p) + 1) : var(p) + 1; }

DClause sorted(DClause c) {
    std::sort(c.begin(), c.end());
    return c;
}

DFormula normalised(DFormula f) {
    for (auto& c : f) c = sorted(c);
    std::sort(f.begin(), f.end());
    return f;
}

// A fresh solver over nvars variables, options at their defaults, silent.
std::unique_ptr<SimpSolver> makeSolver(int nvars) {
    std::unique_ptr<SimpSolver> S(new SimpSolver());
    S->verbosity = 0;
    for (int i = 0; i < nvars; i++) S->newVar(true, true);
    return S;
}

bool add(SimpSolver& S, const DClause& c) {
    vec<Lit> ps;
    for (int d : c) ps.push(lit(d));
    return S.addClause_(ps);
}

// Reads the formula the way the driver does (no proof records from this layer).
void read(SimpSolver& S, const DFormula& f) {
    S.parsing = true;
    for (const auto& c : f) add(S, c);
    S.parsing = false;
}

DClause toD(const Clause& c) {
    DClause d;
    for (int i = 0; i < c.size(); i++) d.push_back(dimacs(c[i]));
    return d;
}

// The live problem clauses, normalised.
DFormula live(const SimpSolver& S) {
    DFormula f;
    for (int i = 0; i < S.clauses.size(); i++)
        if (S.ca[S.clauses[i]].mark() == Clause::LIVE) f.push_back(toD(S.ca[S.clauses[i]]));
    return normalised(f);
}

// The reference of the live clause with exactly these literals.
CRef findClause(const SimpSolver& S, const DClause& c) {
    for (int i = 0; i < S.clauses.size(); i++) {
        const Clause& k = S.ca[S.clauses[i]];
        if (k.mark() == Clause::LIVE && sorted(toD(k)) == sorted(c)) return S.clauses[i];
    }
    ADD_FAILURE() << "clause not found";
    return CRef_Undef;
}

// The occurrence data describe exactly the live problem clauses, and every problem clause
// carries a correct abstraction word.
void checkOccurrences(SimpSolver& S) {
    ASSERT_TRUE(S.use_simplification);
    std::vector<int> count(2 * S.nVars(), 0);
    for (int i = 0; i < S.clauses.size(); i++) {
        CRef cr = S.clauses[i];
        const Clause& c = S.ca[cr];
        if (c.mark() != Clause::LIVE) continue;
        ASSERT_TRUE(c.has_extra());
        uint32_t abs = 0;
        for (int k = 0; k < c.size(); k++) abs |= 1u << (var(c[k]) & 31);
        EXPECT_EQ(c.abstraction(), abs);
        for (int k = 0; k < c.size(); k++) {
            count[toInt(c[k])]++;
            const vec<SimpSolver::Occ>& occ = S.occurs[var(c[k])];
            int seen = 0;
            for (int j = 0; j < occ.size(); j++)
                if (S.occRef(occ[j]) == cr) {
                    seen++;
                    // The entry's signature may keep bits of literals the clause has lost, but
                    // it must have every bit of the clause's own: a missing one would make the
                    // subsumption scan pass the clause over.
                    EXPECT_EQ(S.subsumerKey(c, var(c[k])) & ~occ[j], 0u)
                        << "entry signature of a clause in the list of variable " << var(c[k]);
                }
            EXPECT_EQ(seen, 1) << "clause missing from (or repeated in) an occurrence list";
        }
    }
    for (int i = 0; i < 2 * S.nVars(); i++) EXPECT_EQ(S.n_occ[i], count[i]) << "literal " << i;
    // The elimination heap is ordered by the current costs.
    const Heap<SimpSolver::ElimLt>& h = S.elim_heap;
    for (int i = 1; i < h.size(); i++)
        EXPECT_FALSE(h.lt(h[i], h[(i - 1) >> 1])) << "heap order broken at position " << i;
    // Conversely, a live entry of a list contains the list's variable.
    for (Var v = 0; v < S.nVars(); v++) {
        const vec<SimpSolver::Occ>& occ = S.occurs[v];
        for (int j = 0; j < occ.size(); j++) {
            const Clause& c = S.ca[S.occRef(occ[j])];
            if (c.mark() != Clause::LIVE) continue;
            bool has = false;
            for (int k = 0; k < c.size(); k++) has = has || var(c[k]) == v;
            EXPECT_TRUE(has) << "stale live entry in the list of variable " << v;
        }
    }
}

bool satisfies(const std::vector<bool>& a, const DFormula& f) {
    for (const auto& c : f) {
        bool sat = false;
        for (int d : c) sat = sat || (a[std::abs(d) - 1] == (d > 0));
        if (!sat) return false;
    }
    return true;
}

// Brute force over the variables not in `fixed` (fixed[v] >= 0 holds the value 0/1).
bool bruteForce(int nvars, const DFormula& f, std::vector<int> fixed, std::vector<bool>* model) {
    std::vector<int> free_vars;
    for (int v = 0; v < nvars; v++)
        if (fixed[v] < 0) free_vars.push_back(v);
    std::vector<bool> a(nvars, false);
    for (uint64_t bits = 0; bits < (1ull << free_vars.size()); bits++) {
        for (int v = 0; v < nvars; v++) a[v] = fixed[v] == 1;
        for (size_t k = 0; k < free_vars.size(); k++) a[free_vars[k]] = (bits >> k) & 1;
        if (satisfies(a, f)) {
            if (model) *model = a;
            return true;
        }
    }
    return false;
}

bool satisfiable(int nvars, const DFormula& f) {
    return bruteForce(nvars, f, std::vector<int>(nvars, -1), nullptr);
}

using test::proofRecords;

// Routes the proof of S into its buffer (never flushed in these small cases).
struct ProofCapture {
    SimpSolver& S;
    FILE* sink;
    explicit ProofCapture(SimpSolver& s) : S(s), sink(fopen("/dev/null", "wb")) {
        EXPECT_EQ(S.buf_len, 0);
        S.drup_file = sink;
    }
    ~ProofCapture() {
        S.drup_file = nullptr;
        fclose(sink);
    }
};

//=================================================================================================
// Backward subsumption and self-subsuming resolution.

struct SubsumptionCase {
    const char* name;
    int nvars;
    int sub_lim;
    DFormula input;
    DFormula expected;       // live clauses after backwardSubsumptionCheck
    std::vector<int> units;  // literals that must hold at level 0 afterwards
};

class SimpSubsumptionTest : public ::testing::TestWithParam<SubsumptionCase> {};

TEST_P(SimpSubsumptionTest, ReachesExpectedClauses) {
    const SubsumptionCase& t = GetParam();
    auto S = makeSolver(t.nvars);
    S->subsumption_lim = t.sub_lim;
    read(*S, t.input);
    ASSERT_TRUE(S->okay());

    EXPECT_TRUE(S->backwardSubsumptionCheck(true));
    EXPECT_EQ(S->subsumption_queue.size(), 0);
    EXPECT_EQ(S->bwdsub_assigns, S->trail.size());
    EXPECT_EQ(S->decisionLevel(), 0);
    EXPECT_EQ(live(*S), normalised(t.expected));
    for (int u : t.units) EXPECT_EQ(S->value(lit(u)), lbool_True) << u;
    checkOccurrences(*S);
}

INSTANTIATE_TEST_SUITE_P(
    Simp, SimpSubsumptionTest,
    ::testing::Values(
        // (1 2) removes (1 2 3) and strengthens (-1 2 3) to (2 3).
        SubsumptionCase{"SubsumeAndStrengthen", 3, 1000, {{1, 2}, {1, 2, 3}, {-1, 2, 3}},
                        {{1, 2}, {2, 3}}, {}},
        SubsumptionCase{"IdenticalClausesLeaveOne", 3, 1000, {{1, 2, 3}, {3, 2, 1}},
                        {{1, 2, 3}}, {}},
        // Candidates of sub-lim literals or more are neither removed nor shortened...
        SubsumptionCase{"SubLimThreeStopsBoth", 3, 3, {{1, 2}, {1, 2, 3}, {-1, 2, 3}},
                        {{1, 2}, {1, 2, 3}, {-1, 2, 3}}, {}},
        // ... but a two-literal candidate is still within reach.
        SubsumptionCase{"SubLimThreeKeepsShortCandidates", 3, 3, {{1, 2}, {-1, 2}, {1, 2, 3}},
                        {{1, 2, 3}}, {2}},
        SubsumptionCase{"NoLimit", 6, -1, {{1, 2}, {1, 2, 3, 4, 5, 6}, {-2, 1, 3, 4, 5, 6}},
                        {{1, 2}, {1, 3, 4, 5, 6}}, {}},
        // The unit 1 (added last, so that nothing is dropped while reading) removes (1 3 4),
        // shortens (-1 3 5) and deletes (-1 2), whose other literal holds.
        SubsumptionCase{"TopLevelUnit", 5, 1000, {{1, 3, 4}, {-1, 2}, {-1, 3, 5}, {1}},
                        {{3, 5}}, {1, 2}},
        // Strengthening on the scanned variable takes the victim out of the list being
        // scanned; the clause behind it must still be examined.
        SubsumptionCase{"StrengthenedEntryDoesNotHideNext", 4, 1000,
                        {{1, 2}, {-1, 2, 3}, {1, 2, 4}}, {{1, 2}, {2, 3}}, {}},
        // Within a clause only one complemented literal is accepted.
        SubsumptionCase{"TwoComplementsDoNothing", 3, 1000, {{1, 2}, {-1, -2, 3}},
                        {{1, 2}, {-1, -2, 3}}, {}}),
    [](const ::testing::TestParamInfo<SubsumptionCase>& info) { return info.param.name; });

// The plain scan: every clause of the shortest occurrence list is loaded and tested, whatever
// its entry word says.
bool plainBackwardSubsumption(SimpSolver& S) {
    while (S.subsumption_queue.size() > 0 || S.bwdsub_assigns < S.trail.size()) {
        if (S.subsumption_queue.size() == 0) {
            S.ca[S.bwdsub_tmpunit][0] = S.trail[S.bwdsub_assigns++];
            S.ca[S.bwdsub_tmpunit].calcAbstraction();
            S.subsumption_queue.insert(S.bwdsub_tmpunit);
        }
        CRef cr = S.subsumption_queue.peek();
        S.subsumption_queue.pop();
        Clause& c = S.ca[cr];
        if (c.mark() != Clause::LIVE) continue;
        Var best = var(c[0]);
        for (int i = 1; i < c.size(); i++)
            if (S.occurs[var(c[i])].size() < S.occurs[best].size()) best = var(c[i]);
        vec<SimpSolver::Occ>& cs = S.occurs.lookup(best);
        for (int j = 0; j < cs.size() && c.mark() == Clause::LIVE; j++) {
            CRef d = S.occRef(cs[j]);
            const Clause& dc = S.ca[d];
            if (dc.mark() != Clause::LIVE || d == cr) continue;
            if (S.subsumption_lim != -1 && dc.size() >= S.subsumption_lim) continue;
            Lit l = c.subsumes(dc);
            if (l == lit_Undef)
                S.removeClause(d);
            else if (l != lit_Error) {
                if (!S.strengthenClause(d, ~l)) return false;
                if (var(l) == best) j--;
            }
        }
    }
    return true;
}

// Ordered live clauses with their literals in place, and the level-0 trail.
std::vector<std::vector<int>> snapshot(const SimpSolver& S) {
    std::vector<std::vector<int>> r;
    for (int i = 0; i < S.clauses.size(); i++) {
        const Clause& c = S.ca[S.clauses[i]];
        if (c.mark() == Clause::LIVE) r.push_back(toD(c));
    }
    std::vector<int> t;
    for (int i = 0; i < S.trail.size(); i++) t.push_back(dimacs(S.trail[i]));
    r.push_back(t);
    return r;
}

// The scan that rejects by the entry words against the plain scan, over rounds that leave the
// words of many entries wider than their clauses in between: new clauses, strengthenings
// outside any scan (the clause's other entries keep their old words), removals (left in the
// lists until they are cleaned) and compactions.
TEST(SimpSubsumption, ListScanMatchesPlainScan) {
    std::mt19937 rng(7177);
    int removed = 0, strengthened = 0;
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int nvars = 4 + rng() % 40;
        std::unique_ptr<SimpSolver> S[2] = {makeSolver(nvars), makeSolver(nvars)};
        const int sub_lims[] = {1000, 4, -1};
        const int sub_lim = sub_lims[rng() % 3];
        for (auto& s : S) s->subsumption_lim = sub_lim;
        bool ok = true;
        for (int step = 0; step < 6 && ok; step++) {
            DFormula batch;
            int n = 1 + rng() % (3 * nvars);
            for (int i = 0; i < n; i++) {
                DClause c;
                if (nvars >= 24 && rng() % 6 == 0) {
                    // A clause longer than SimpSolver::kOccKeyExact, of distinct variables.
                    std::vector<int> vs(nvars);
                    for (int v = 0; v < nvars; v++) vs[v] = v + 1;
                    std::shuffle(vs.begin(), vs.end(), rng);
                    const int len = SimpSolver::kOccKeyExact + 1 + rng() % 6;
                    for (int k = 0; k < len; k++) c.push_back(rng() % 2 ? vs[k] : -vs[k]);
                } else {
                    const int len = 1 + rng() % 5;
                    for (int k = 0; k < len; k++) {
                        int v = 1 + rng() % nvars;
                        c.push_back(rng() % 2 ? v : -v);
                    }
                }
                batch.push_back(c);
            }
            bool added[2];
            for (int s = 0; s < 2; s++) {
                added[s] = true;
                for (const DClause& c : batch) added[s] = added[s] && add(*S[s], c);
            }
            ASSERT_EQ(added[0], added[1]);
            if (!added[0]) break;
            // Between scans: a strengthening or a removal of the same clause in both.
            if (S[0]->clauses.size() > 0 && rng() % 2) {
                int i = rng() % S[0]->clauses.size();
                CRef a = S[0]->clauses[i], b = S[1]->clauses[i];
                if (S[0]->ca[a].mark() == Clause::LIVE && S[0]->ca[a].size() > 2) {
                    Lit p = S[0]->ca[a][rng() % S[0]->ca[a].size()];
                    bool r = S[0]->strengthenClause(a, p);
                    ASSERT_EQ(r, S[1]->strengthenClause(b, p));
                    strengthened++;
                    if (!r) break;
                } else if (S[0]->ca[a].mark() == Clause::LIVE) {
                    S[0]->removeClause(a);
                    S[1]->removeClause(b);
                    removed++;
                }
            }
            if (rng() % 4 == 0)
                for (auto& s : S) s->garbageCollect();
            bool r0 = S[0]->backwardSubsumptionCheck(false);
            bool r1 = plainBackwardSubsumption(*S[1]);
            ASSERT_EQ(r0, r1);
            ok = r0;
            if (ok) checkOccurrences(*S[0]);
            ASSERT_EQ(snapshot(*S[0]), snapshot(*S[1]));
        }
    }
    EXPECT_GT(removed, 0);
    EXPECT_GT(strengthened, 0);
}

// The scan tests signatures a block of entries at a time.  A strengthening on the scanned
// variable in the first block takes an entry out of the list, and the first entry of the next
// block moves back into the first: it must still be tested (here it is subsumed).
TEST(SimpSubsumption, StrengtheningInOneBlockKeepsTheNextBlock) {
    DFormula f;
    f.push_back({-1, 2, 3});                                           // list of 1, position 0
    for (int i = 0; i < 63; i++) f.push_back({1, 10 + 2 * i, 11 + 2 * i});  // positions 1 .. 63
    f.push_back({1, 2, 150});                                          // position 64
    for (int i = 0; i < 20; i++) f.push_back({1, 140, 141 + i % 5});   // after it
    // Variable 2 in more clauses than 1, so that {1, 2} scans the list of 1.
    for (int k = 0; k < 120; k++) f.push_back({2, 160 + k % 20, 181 + k / 20});
    f.push_back({1, 2});
    std::unique_ptr<SimpSolver> S[2] = {makeSolver(200), makeSolver(200)};
    for (auto& s : S)
        for (const DClause& c : f) ASSERT_TRUE(add(*s, c));
    ASSERT_TRUE(S[0]->backwardSubsumptionCheck(false));
    ASSERT_TRUE(plainBackwardSubsumption(*S[1]));
    checkOccurrences(*S[0]);
    EXPECT_EQ(snapshot(*S[0]), snapshot(*S[1]));
    const DFormula rest = live(*S[0]);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), DClause{1, 2, 150}), 0);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), DClause{2, 3}), 1);
}

// A long clause's entries carry the bits of all its variables: a short subsumer finds it in
// every list, whatever the width of the references (the widths are forced here; 32 leaves no
// signature at all).
TEST(SimpSubsumption, LongClauseFoundAtEveryWidth) {
    const int widths[] = {21, 26, 30, 31, 32};
    for (int w : widths) {
        SCOPED_TRACE("width " + std::to_string(w));
        auto S = makeSolver(40);
        DClause lng;
        for (int v = 1; v <= SimpSolver::kOccKeyExact + 4; v++) lng.push_back(v % 3 ? v : -v);
        ASSERT_TRUE(add(*S, lng));
        ASSERT_TRUE(add(*S, {1, 2, 30}));
        S->encodeOccurrences(w);
        checkOccurrences(*S);
        // {3, 4} removes -3 from the long clause, then {1, 2} subsumes both.
        ASSERT_TRUE(add(*S, {3, 4}));
        ASSERT_TRUE(add(*S, {1, 2}));
        ASSERT_TRUE(S->backwardSubsumptionCheck(false));
        checkOccurrences(*S);
        DFormula got = live(*S);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (DFormula{{1, 2}, {3, 4}}));
    }
}

TEST(SimpSubsumption, StrengtheningToConflictReturnsFalse) {
    auto S = makeSolver(2);
    read(*S, {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}});
    ASSERT_TRUE(S->okay());
    EXPECT_FALSE(S->backwardSubsumptionCheck(false));
}

TEST(SimpSubsumption, InterruptEmptiesQueueAndConsumesTrail) {
    auto S = makeSolver(4);
    read(*S, {{1, 2}, {1, 2, 3}, {-3, 4}, {3}});
    ASSERT_GT(S->subsumption_queue.size(), 0);
    ASSERT_LT(S->bwdsub_assigns, S->trail.size());
    DFormula before = live(*S);

    S->interrupt();
    EXPECT_TRUE(S->backwardSubsumptionCheck(true));
    EXPECT_EQ(S->subsumption_queue.size(), 0);
    EXPECT_EQ(S->bwdsub_assigns, S->trail.size());
    EXPECT_EQ(live(*S), before);  // nothing was touched
}

TEST(SimpSubsumption, GatheringQueuesEveryClauseOfTouchedVariablesOnce) {
    auto S = makeSolver(4);
    read(*S, {{1, 2}, {2, 3}, {3, 4}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    EXPECT_EQ(S->n_touched, 6);

    // Only var 1 and 2 touched since the queue was emptied: (1 2) and (2 3) come back, (3 4)
    // does not; a clause already queued is not queued twice.
    S->n_touched = 0;
    for (int v = 0; v < 4; v++) S->touched[v] = 0;
    S->touched[0] = S->touched[1] = 1;
    S->n_touched = 2;
    S->subsumption_queue.insert(findClause(*S, {2, 3}));
    S->gatherTouchedClauses();

    EXPECT_EQ(S->n_touched, 0);
    ASSERT_EQ(S->subsumption_queue.size(), 2);
    EXPECT_EQ(S->subsumption_queue[0], findClause(*S, {2, 3}));
    EXPECT_EQ(S->subsumption_queue[1], findClause(*S, {1, 2}));
    for (int i = 0; i < S->clauses.size(); i++)
        EXPECT_EQ(S->ca[S->clauses[i]].mark(), Clause::LIVE);
    for (int v = 0; v < 4; v++) EXPECT_EQ(S->touched[v], 0);
}

TEST(SimpSubsumption, InterruptStopsPreprocessingSoundlyAndSearchReturnsUnknown) {
    auto S = makeSolver(4);
    read(*S, {{1, 2}, {1, 2, 3}, {-1, 4}, {2, -4}});
    DFormula before = live(*S);
    S->interrupt();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(S->eliminate(true));
    EXPECT_EQ(S->elimclauses.size(), 0);
    EXPECT_FALSE(S->use_simplification);
    EXPECT_EQ(live(*S), before);  // stopped before touching anything

    // The search sees the flag at once: unknown, and no model to extend.
    vec<Lit> none;
    EXPECT_EQ(S->solveLimited(none, true, false), lbool_Undef);

    // The wind-down skipped the compaction and the clean-up, but the object stays usable: once
    // the flag is cleared the same object solves the formula.
    S->clearInterrupt();
    ASSERT_EQ(S->solveLimited(none, true, false), lbool_True);
    testing::internal::GetCapturedStdout();
    std::vector<bool> a(4);
    for (int v = 0; v < 4; v++) a[v] = S->model[v] == lbool_True;
    EXPECT_TRUE(satisfies(a, before));
}

//=================================================================================================
// Asymmetric branching and the implied test.

TEST(SimpAsymm, ShortensClauseWhenOtherLiteralsImplyConflict) {
    auto S = makeSolver(4);  // a b c d = 1 2 3 4
    read(*S, {{1, 2, 3}, {2, 4}, {3, -4}});
    CRef cr = findClause(*S, {1, 2, 3});
    int trail_before = S->trail.size();

    EXPECT_TRUE(S->asymm(var(lit(1)), cr));
    EXPECT_EQ(S->asymm_lits, 1);
    EXPECT_EQ(sorted(toD(S->ca[cr])), (DClause{2, 3}));
    EXPECT_EQ(S->decisionLevel(), 0);
    EXPECT_EQ(S->trail.size(), trail_before);
    checkOccurrences(*S);
}

TEST(SimpAsymm, LeavesClauseWithoutConflict) {
    auto S = makeSolver(4);
    read(*S, {{1, 2, 3}, {2, 4}});
    CRef cr = findClause(*S, {1, 2, 3});

    EXPECT_TRUE(S->asymm(var(lit(1)), cr));
    EXPECT_EQ(S->asymm_lits, 0);
    EXPECT_EQ(sorted(toD(S->ca[cr])), (DClause{1, 2, 3}));
    EXPECT_EQ(S->decisionLevel(), 0);
    EXPECT_EQ(S->trail.size(), 0);
}

TEST(SimpAsymm, VarShortensAllItsClauses) {
    auto S = makeSolver(5);
    // Both clauses of 1 lose it: with -2 and -3, (2 4)(3 -4) conflict; with -2 -5 likewise.
    read(*S, {{1, 2, 3}, {1, 2, 5}, {2, 4}, {3, -4}, {5, -4}});
    EXPECT_TRUE(S->asymmVar(var(lit(1))));
    EXPECT_EQ(S->asymm_lits, 2);
    EXPECT_EQ(S->n_occ[toInt(lit(1))], 0);
    EXPECT_EQ(live(*S), normalised({{2, 3}, {2, 5}, {2, 4}, {3, -4}, {5, -4}}));
    checkOccurrences(*S);
}

TEST(SimpImplied, DetectsPropagationConflictAndRestoresTrail) {
    auto S = makeSolver(5);
    read(*S, {{1, 2}, {-2, 3}, {5}});
    int trail_before = S->trail.size();
    vec<Lit> c;

    c.push(lit(1)), c.push(lit(3));  // -1 -3 propagates 2, then -2
    EXPECT_TRUE(S->implied(c));
    EXPECT_EQ(S->decisionLevel(), 0);
    EXPECT_EQ(S->trail.size(), trail_before);

    c.clear();
    c.push(lit(1)), c.push(lit(4));
    EXPECT_FALSE(S->implied(c));
    EXPECT_EQ(S->decisionLevel(), 0);
    EXPECT_EQ(S->trail.size(), trail_before);
    EXPECT_EQ(S->value(lit(2)), lbool_Undef);

    // A true literal answers at once, with no propagation.
    c.clear();
    c.push(lit(4)), c.push(lit(5));
    uint64_t props = S->propagations;
    EXPECT_TRUE(S->implied(c));
    EXPECT_EQ(S->propagations, props);
    EXPECT_EQ(S->trail.size(), trail_before);
}

TEST(SimpImplied, RcheckRefusesImpliedClause) {
    auto S = makeSolver(3);
    S->use_rcheck = true;
    read(*S, {{1, 2}, {-2, 3}});
    int n = S->nClauses();
    EXPECT_TRUE(add(*S, {1, 3}));
    EXPECT_EQ(S->nClauses(), n);
    EXPECT_TRUE(add(*S, {-1, 3}));
    EXPECT_EQ(S->nClauses(), n + 1);
}

//=================================================================================================
// The frame: what enters the occurrence data, strengthening, freezing.

TEST(SimpFrame, ClausesNotStoredLeaveNoOccurrenceData) {
    auto S = makeSolver(3);
    read(*S, {{1}, {1, 2}, {2, -2, 3}, {-1, 3}});
    // (1) and (-1 3), reduced to a unit, are assignments; (1 2) is satisfied; (2 -2 3) is a
    // tautology.
    EXPECT_EQ(S->nClauses(), 0);
    EXPECT_EQ(S->n_touched, 0);
    EXPECT_EQ(S->subsumption_queue.size(), 0);
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(S->occurs[v].size(), 0);
        EXPECT_EQ(S->touched[v], 0);
    }
    for (int i = 0; i < 6; i++) EXPECT_EQ(S->n_occ[i], 0);
}

TEST(SimpFrame, StrengtheningBinaryToFalseUnitFails) {
    auto S = makeSolver(2);
    read(*S, {{1, 2}, {-2}});
    // -2 propagated 1; (1 2) is stored.  Dropping 1 leaves the false unit 2.
    ASSERT_EQ(S->nClauses(), 1);
    EXPECT_FALSE(S->strengthenClause(S->clauses[0], lit(1)));
}

TEST(SimpFrame, StrengtheningLongClauseKeepsItAttached) {
    auto S = makeSolver(4);
    read(*S, {{1, 2, 3, 4}});
    CRef cr = S->clauses[0];
    EXPECT_TRUE(S->strengthenClause(cr, lit(3)));
    EXPECT_EQ(toD(S->ca[cr]), (DClause{1, 2, 4}));
    EXPECT_EQ(S->occurs[var(lit(3))].size(), 0);
    EXPECT_EQ(S->clauses_literals, 3u);
    checkOccurrences(*S);
    // Still watched: -1 -2 propagates 4.
    S->newDecisionLevel();
    S->uncheckedEnqueue(lit(-1), 1, CRef_Undef);
    S->uncheckedEnqueue(lit(-2), 1, CRef_Undef);
    EXPECT_EQ(S->propagate(), CRef_Undef);
    EXPECT_EQ(S->value(lit(4)), lbool_True);
    S->cancelUntil(0);
}

TEST(SimpFrame, ElimHeapOrderAndFrozenVariables) {
    auto S = makeSolver(4);
    read(*S, {{1, 2}, {-1, 2}, {1, -2}, {3, 4}});
    // cost(1) = 2*1, cost(2) = 2*1, cost(3) = cost(4) = 0.
    EXPECT_EQ(S->elim_heap.lt.cost(0), 2u);
    EXPECT_EQ(S->elim_heap.lt.cost(2), 0u);
    int top = S->elim_heap.removeMin();
    EXPECT_TRUE(top == 2 || top == 3);

    S->setFrozen(0, true);
    while (!S->elim_heap.empty()) S->elim_heap.removeMin();
    S->updateElimHeap(0);  // frozen, not in the heap: stays out
    EXPECT_FALSE(S->elim_heap.inHeap(0));
    S->updateElimHeap(1);
    EXPECT_TRUE(S->elim_heap.inHeap(1));
    S->setFrozen(0, false);  // unfreezing offers it again
    EXPECT_TRUE(S->elim_heap.inHeap(0));
}

//=================================================================================================
// Elimination of one variable: the bounds.

struct ElimCase {
    const char* name;
    int nvars;
    int var;  // DIMACS variable to eliminate
    int grow;
    int cl_lim;
    DFormula input;
    bool eliminated;
};

class SimpElimBoundTest : public ::testing::TestWithParam<ElimCase> {};

TEST_P(SimpElimBoundTest, DecidesAsBounded) {
    const ElimCase& t = GetParam();
    auto S = makeSolver(t.nvars);
    S->grow = t.grow;
    S->clause_lim = t.cl_lim;
    read(*S, t.input);
    ASSERT_TRUE(S->okay());
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    DFormula before = live(*S);
    Var v = t.var - 1;

    EXPECT_TRUE(S->eliminateVar(v));
    EXPECT_EQ(S->isEliminated(v), t.eliminated);
    checkOccurrences(*S);
    if (!t.eliminated) {
        EXPECT_EQ(live(*S), before);
        EXPECT_EQ(S->elimclauses.size(), 0);
        return;
    }
    EXPECT_EQ(S->n_occ[toInt(mkLit(v))] + S->n_occ[toInt(~mkLit(v))], 0);
    EXPECT_EQ(S->occurs[v].size(), 0);
    EXPECT_FALSE(S->decision[v]);
    for (const auto& c : live(*S))
        for (int d : c) EXPECT_NE(std::abs(d), t.var);
}

INSTANTIATE_TEST_SUITE_P(
    Simp, SimpElimBoundTest,
    ::testing::Values(
        ElimCase{"TwoByTwoAlwaysPasses", 5, 1, 0, 20, {{1, 2}, {1, 3}, {-1, 4}, {-1, 5}}, true},
        ElimCase{"ThreeByThreeNineResolvents", 7, 1, 0, 20,
                 {{1, 2}, {1, 3}, {1, 4}, {-1, 5}, {-1, 6}, {-1, 7}}, false},
        // Two of nine resolvents are tautologies: seven remain, one too many.
        ElimCase{"ThreeByThreeSevenResolvents", 5, 1, 0, 20,
                 {{1, 2}, {1, 3}, {1, 4}, {-1, -2}, {-1, -3}, {-1, 5}}, false},
        // Three tautologies: six resolvents for six clauses.
        ElimCase{"ThreeByThreeSixResolvents", 4, 1, 0, 20,
                 {{1, 2}, {1, 3}, {1, 4}, {-1, -2}, {-1, -3}, {-1, -4}}, true},
        // grow admits the three extra clauses.
        ElimCase{"GrowThreeAdmitsNine", 7, 1, 3, 20,
                 {{1, 2}, {1, 3}, {1, 4}, {-1, 5}, {-1, 6}, {-1, 7}}, true},
        ElimCase{"GrowTwoDoesNot", 7, 1, 2, 20,
                 {{1, 2}, {1, 3}, {1, 4}, {-1, 5}, {-1, 6}, {-1, 7}}, false},
        // The resolvent of these has 10 + 11 = 21 literals.
        ElimCase{"ClauseLimit20Rejects21", 22, 1, 0, 20,
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                  {-1, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
                 false},
        ElimCase{"ClauseLimit21Admits21", 22, 1, 0, 21,
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                  {-1, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
                 true},
        ElimCase{"NoClauseLimit", 22, 1, 0, -1,
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                  {-1, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
                 true},
        // A tautological resolvent is never counted against the length limit.
        ElimCase{"LongTautologyIgnored", 22, 1, 0, 5,
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                  {-1, -2, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
                 true}),
    [](const ::testing::TestParamInfo<ElimCase>& info) { return info.param.name; });

TEST(SimpElim, SavedClausesLayoutAndResolvents) {
    auto S = makeSolver(4);
    read(*S, {{1, 2, 3}, {-3, 4}, {-3, -1}});
    ASSERT_TRUE(S->eliminateVar(2));  // variable 3: one positive, two negative occurrences

    // The smaller side (the positive clause) is saved with the literal of 3 moved to the front,
    // then the default unit of the other polarity.
    std::vector<uint32_t> expected = {(uint32_t)toInt(lit(3)), (uint32_t)toInt(lit(2)),
                                      (uint32_t)toInt(lit(1)), 3u,
                                      (uint32_t)toInt(lit(-3)), 1u};
    std::vector<uint32_t> got(S->elimclauses.size());
    for (int i = 0; i < S->elimclauses.size(); i++) got[i] = S->elimclauses[i];
    EXPECT_EQ(got, expected);
    // (1 2 3) x (-3 -1) is a tautology; only (1 2 4) remains.
    EXPECT_EQ(live(*S), normalised({{1, 2, 4}}));
    EXPECT_EQ(S->eliminated_vars, 1);
}

TEST(SimpElim, UnusedAndPureVariables) {
    auto S = makeSolver(5);
    read(*S, {{1, 4}, {1, 5}, {-2, 4}, {-2, -5}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    ASSERT_TRUE(S->eliminateVar(2));  // occurs nowhere
    ASSERT_TRUE(S->eliminateVar(0));  // only positive
    ASSERT_TRUE(S->eliminateVar(1));  // only negative
    EXPECT_EQ(S->nFreeVars(), 2);
    EXPECT_EQ(live(*S), DFormula{});

    // Nothing saved but the default units.
    std::vector<uint32_t> expected = {(uint32_t)toInt(lit(-3)), 1u, (uint32_t)toInt(lit(1)), 1u,
                                      (uint32_t)toInt(lit(-2)), 1u};
    std::vector<uint32_t> got(S->elimclauses.size());
    for (int i = 0; i < S->elimclauses.size(); i++) got[i] = S->elimclauses[i];
    EXPECT_EQ(got, expected);

    // Whatever the model held for them, extension gives the default units.
    S->model.clear();
    S->model.growTo(5, lbool_Undef);
    S->model[0] = lbool_False;
    S->model[1] = lbool_True;
    S->model[2] = lbool_True;
    S->model[3] = lbool_True;
    S->model[4] = lbool_False;
    S->extendModel();
    EXPECT_EQ(S->model[0], lbool_True);
    EXPECT_EQ(S->model[1], lbool_False);
    EXPECT_EQ(S->model[2], lbool_False);
    EXPECT_EQ(S->model[3], lbool_True);
    EXPECT_EQ(S->model[4], lbool_False);
}

TEST(SimpElim, UnitResolventWithConflictEndsUnsatisfiable) {
    auto S = makeSolver(3);
    read(*S, {{1, 2}, {-1, 2}, {-2, 3}, {-2, -3}});
    ASSERT_TRUE(S->okay());
    EXPECT_FALSE(S->eliminateVar(0));  // the resolvent (2) propagates to a conflict
    EXPECT_FALSE(S->okay());

    auto T = makeSolver(3);
    read(*T, {{1, 2}, {-1, 2}, {-2, 3}, {-2, -3}});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(T->eliminate(true));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(T->okay());
    EXPECT_FALSE(T->use_simplification);
}

TEST(SimpElim, PassRemovesClausesSatisfiedByNewUnits) {
    auto S = makeSolver(5);
    S->use_elim = false;
    S->subsumption_lim = 3;  // the unit cannot reach (1 2 3 4) as a subsumer
    read(*S, {{1, 2, 3, 4}, {5, 1}, {-5, 1}});
    ASSERT_EQ(S->trail.size(), 0);
    EXPECT_TRUE(S->eliminate_());
    EXPECT_EQ(S->value(lit(1)), lbool_True);  // (5 1) strengthened (-5 1) to a unit
    EXPECT_EQ(S->nClauses(), 0);             // and the pass dropped what it satisfies
}

TEST(SimpElim, FrozenVariablesAreNeverEliminated) {
    auto S = makeSolver(4);
    read(*S, {{1, 2}, {1, 3}, {-4, 2}});
    S->setFrozen(0, true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(S->eliminate(true));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(S->isEliminated(0));
    EXPECT_TRUE(S->isEliminated(3));  // the same shape, not frozen
    EXPECT_TRUE(S->frozen[0]);
}

//=================================================================================================
// Proof records of the layer.

TEST(SimpProof, ReadClausesWriteNothingLaterOnesAreAdded) {
    auto S = makeSolver(3);
    ProofCapture pc(*S);
    read(*S, {{1, 2}, {2, 3}});
    EXPECT_TRUE(proofRecords(*S).empty());
    add(*S, {3, 1});
    EXPECT_EQ(proofRecords(*S), (std::vector<std::string>{"a 1 3"}));
}

TEST(SimpProof, EliminationAddsResolventsThenDeletesClauses) {
    auto S = makeSolver(3);
    ProofCapture pc(*S);
    read(*S, {{1, 2}, {-1, 3}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    ASSERT_TRUE(S->eliminateVar(0));
    EXPECT_EQ(proofRecords(*S), (std::vector<std::string>{"a 2 3", "d 1 2", "d -1 3"}));
}

TEST(SimpProof, StrengtheningAddsShortBeforeDeletingLong) {
    auto S = makeSolver(3);
    ProofCapture pc(*S);
    read(*S, {{1, 2}, {-1, 2, 3}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    EXPECT_EQ(proofRecords(*S), (std::vector<std::string>{"a 2 3", "d -1 2 3"}));
}

TEST(SimpProof, StrengtheningBinaryAddsUnitThenDeletes) {
    auto S = makeSolver(2);
    ProofCapture pc(*S);
    read(*S, {{1, 2}, {-1, 2}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    // The unit 2 then removes (1 2) as a top-level subsumer.
    EXPECT_EQ(proofRecords(*S), (std::vector<std::string>{"a 2", "d -1 2", "d 1 2"}));
    EXPECT_EQ(S->value(lit(2)), lbool_True);
}

//=================================================================================================
// The switch-off step and the lines of the iterative scheme.

TEST(SimpSwitchOff, ProblemClausesLoseTheirExtraWord) {
    auto S = makeSolver(6);
    S->use_elim = false;  // keep every clause
    read(*S, {{1, 2, 3}, {-1, 4}, {5, 6}, {-2, -5, 6}});
    uint32_t before = S->ca.size();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(S->eliminate(true));
    testing::internal::GetCapturedStdout();

    EXPECT_FALSE(S->use_simplification);
    EXPECT_TRUE(S->remove_satisfied);
    EXPECT_FALSE(S->ca.extra_clause_field);
    EXPECT_EQ(S->occurs.occs.size(), 0);
    EXPECT_EQ(S->n_occ.size(), 0);
    EXPECT_EQ(S->elim_heap.size(), 0);
    uint32_t words = 0;
    for (int i = 0; i < S->clauses.size(); i++) {
        const Clause& c = S->ca[S->clauses[i]];
        EXPECT_FALSE(c.has_extra());
        words += 2 + c.size();  // two header words, no trailing word
    }
    EXPECT_EQ(S->nClauses(), 4);
    EXPECT_EQ(S->ca.size(), words);
    EXPECT_LT(S->ca.size(), before);
    // A second call (as with option pre off) finds the mode off and eliminates nothing.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(S->eliminate(true));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "c Reduced to 6 vars, 4 cls (grow=0)\n"
              "c No iterative elimination performed. (vars=6, c/v ratio=0.7)\n");
}

TEST(SimpSwitchOff, CompactionWhileSimplifyingKeepsAbstractions) {
    auto S = makeSolver(5);
    read(*S, {{1, 2, 3}, {1, 2, 3, 4}, {-1, 2, 5}, {3, 4, 5}});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    S->garbageCollect();
    checkOccurrences(*S);
    uint32_t words = 4;  // the scratch unit: two header words, its literal, the abstraction
    for (int i = 0; i < S->clauses.size(); i++)
        if (S->ca[S->clauses[i]].mark() == Clause::LIVE) words += 3 + S->ca[S->clauses[i]].size();
    EXPECT_EQ(S->ca.size(), words);
    EXPECT_EQ(S->ca.wasted(), 0u);
    // Subsumption still works on the relocated clauses.
    add(*S, {3, 4});
    ASSERT_TRUE(S->backwardSubsumptionCheck(false));
    EXPECT_EQ(live(*S), normalised({{1, 2, 3}, {-1, 2, 5}, {3, 4}}));
}

TEST(SimpIterative, SmallFormulaRunsOnePass) {
    auto S = makeSolver(3);
    read(*S, {{1, 2}, {2, 3}});
    for (int v = 0; v < 3; v++) S->setFrozen(v, true);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(S->eliminate(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "c Reduced to 3 vars, 2 cls (grow=0)\n"
              "c No iterative elimination performed. (vars=3, c/v ratio=0.7)\n");
}

// 10006 frozen variables keep the formula large; variable x has three positive and three
// negative occurrences with nine resolvents, too many with grow 0, admitted with grow 8.
std::unique_ptr<SimpSolver> largeSparse(int grow) {
    const int nframe = 10006;
    auto S = makeSolver(nframe + 1);
    S->grow = grow;
    for (int v = 0; v < nframe; v++) S->setFrozen(v, true);
    int x = nframe + 1;
    read(*S, {{x, 1}, {x, 2}, {x, 3}, {-x, 4}, {-x, 5}, {-x, 6}});
    return S;
}

TEST(SimpIterative, LargeSparseFormulaGetsDoubledGrowPass) {
    auto S = largeSparse(0);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(S->eliminate(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "c Reduced to 10007 vars, 6 cls (grow=0)\n"
              "c Reduced to 10006 vars, 9 cls (grow=8)\n"
              "c cl_inc_rate=1.500, var_dec_rate=1.000\n"
              "c No. effective iterative eliminations: 1\n");
    EXPECT_TRUE(S->isEliminated(10006));
    EXPECT_EQ(S->grow, 8);  // the pass that grew the formula stops the scheme
}

TEST(SimpIterative, DoublingGrowSaturates) {
    {
        auto S = largeSparse(1500000000);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(S->eliminate(true));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(S->grow, INT_MAX);  // no pass runs at or above 10000
        EXPECT_NE(out.find("c No. effective iterative eliminations: 0\n"), std::string::npos);
    }
    {
        auto S = largeSparse(-1500000000);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(S->eliminate(true));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(S->grow, INT_MIN);
        EXPECT_FALSE(S->isEliminated(10006));
        EXPECT_NE(out.find("c No. effective iterative eliminations: 0\n"), std::string::npos);
    }
}

//=================================================================================================
// Model extension on random formulas: the reduced formula is equisatisfiable with the original,
// and every model of it extends to a model of the original.

struct RandomInstance {
    int nvars;
    DFormula f;
    std::vector<int> frozen;  // DIMACS variables
};

RandomInstance randomInstance(std::mt19937& rng) {
    RandomInstance r;
    r.nvars = 3 + rng() % 10;
    int ncls = r.nvars + rng() % (4 * r.nvars);
    for (int i = 0; i < ncls; i++) {
        int len = (rng() % 16 == 0) ? 1 : 2 + rng() % 3;
        DClause c;
        for (int k = 0; k < len; k++) {
            int v = 1 + rng() % r.nvars;
            c.push_back(rng() % 2 ? v : -v);
        }
        r.f.push_back(c);
        if (rng() % 10 == 0) r.f.push_back(c);  // duplicates exercise subsumption
    }
    for (int v = 1; v <= r.nvars; v++)
        if (rng() % 8 == 0) r.frozen.push_back(v);
    return r;
}

void configure(SimpSolver& S, std::mt19937& rng) {
    const int grows[] = {0, 0, 1, 4, -1};
    const int cl_lims[] = {20, 3, -1};
    const int sub_lims[] = {1000, 3, -1};
    S.grow = grows[rng() % 5];
    S.clause_lim = cl_lims[rng() % 3];
    S.subsumption_lim = sub_lims[rng() % 3];
    S.use_asymm = rng() % 2;
    S.use_rcheck = rng() % 4 == 0;
}

TEST(SimpModelExtension, ReducedFormulaSolvedByBruteForceExtendsToOriginal) {
    std::mt19937 rng(20240611);
    int sat_seen = 0, unsat_seen = 0, eliminated_seen = 0;
    for (int round = 0; round < 1000; round++) {
        RandomInstance r = randomInstance(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        auto S = makeSolver(r.nvars);
        configure(*S, rng);
        for (int v : r.frozen) S->setFrozen(v - 1, true);
        read(*S, r.f);
        bool orig_sat = satisfiable(r.nvars, r.f);
        orig_sat ? sat_seen++ : unsat_seen++;
        if (!S->okay()) {
            EXPECT_FALSE(orig_sat);
            continue;
        }

        // One pass with the occurrence data checked, a compaction while simplifying, then the
        // whole scheme (a second pass and the switch-off step).
        bool res = S->eliminate_();
        if (res) {
            checkOccurrences(*S);
            S->garbageCollect();
            checkOccurrences(*S);
        }
        testing::internal::CaptureStdout();
        res = S->eliminate(true) && res;
        testing::internal::GetCapturedStdout();
        if (!res) {
            EXPECT_FALSE(orig_sat);
            continue;
        }

        // Satisfied clauses have left with the units that satisfy them.
        for (int i = 0; i < S->clauses.size(); i++)
            EXPECT_FALSE(S->satisfied(S->ca[S->clauses[i]])) << "satisfied clause kept";

        std::vector<int> fixed(r.nvars, -1);
        for (int i = 0; i < S->trail.size(); i++)
            fixed[var(S->trail[i])] = sign(S->trail[i]) ? 0 : 1;
        DFormula reduced = live(*S);
        for (int v = 0; v < r.nvars; v++)
            if (S->isEliminated(v)) {
                eliminated_seen++;
                fixed[v] = 0;  // any value: no reduced clause mentions it
                for (const auto& c : reduced)
                    for (int d : c) ASSERT_NE(std::abs(d) - 1, v) << "eliminated var in clause";
            }
        for (int v : r.frozen) EXPECT_FALSE(S->isEliminated(v - 1));

        std::vector<bool> m;
        bool reduced_sat = bruteForce(r.nvars, reduced, fixed, &m);
        ASSERT_EQ(reduced_sat, orig_sat);
        if (!reduced_sat) continue;

        S->model.clear();
        S->model.growTo(r.nvars, lbool_Undef);
        for (int v = 0; v < r.nvars; v++)
            if (!S->isEliminated(v))
                S->model[v] = lbool(m[v]);
            else if (rng() % 3)  // what it held before must not matter
                S->model[v] = lbool((bool)(rng() % 2));
        S->extendModel();

        std::vector<bool> a(r.nvars);
        for (int v = 0; v < r.nvars; v++) {
            ASSERT_NE(S->model[v], lbool_Undef);
            a[v] = S->model[v] == lbool_True;
        }
        EXPECT_TRUE(satisfies(a, r.f));
    }
    // The sample must exercise both verdicts and actual eliminations.
    EXPECT_GT(sat_seen, 50);
    EXPECT_GT(unsat_seen, 20);
    EXPECT_GT(eliminated_seen, 200);
}

TEST(SimpModelExtension, EngineSolvesReducedFormula) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; round++) {
        RandomInstance r = randomInstance(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        auto S = makeSolver(r.nvars);
        configure(*S, rng);
        read(*S, r.f);
        bool orig_sat = satisfiable(r.nvars, r.f);

        testing::internal::CaptureStdout();
        lbool result = lbool_False;
        if (S->okay() && S->eliminate(true)) {
            vec<Lit> none;
            result = S->solveLimited(none, true, false);
        }
        testing::internal::GetCapturedStdout();

        ASSERT_EQ(result, orig_sat ? lbool_True : lbool_False);
        if (result != lbool_True) continue;
        std::vector<bool> a(r.nvars);
        for (int v = 0; v < r.nvars; v++) {
            ASSERT_NE(S->model[v], lbool_Undef);
            a[v] = S->model[v] == lbool_True;
        }
        EXPECT_TRUE(satisfies(a, r.f));
    }
}

}  // namespace
