// Inprocessing, technique by technique: each one on a formula that shows what it must do, its
// proof records checked by a reference checker written here (every added clause must follow by
// unit propagation over the clauses so far; deletions are carried out), and models extended to
// the removed variables checked against the ORIGINAL clauses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

typedef std::vector<int> DClause;  // DIMACS literals
typedef std::vector<DClause> DFormula;

Lit lit(int d) { return mkLit(std::abs(d) - 1, d < 0); }

// ---- a reference DRUP checker: full propagation over every clause, no watches ----

struct Record {
    char op;
    DClause lits;
};

std::vector<Record> decode(const std::vector<unsigned char>& bytes) {
    std::vector<Record> out;
    size_t i = 0;
    while (i < bytes.size()) {
        Record r{(char)bytes[i++], {}};
        for (;;) {
            uint32_t u = 0;
            int shift = 0;
            unsigned char b;
            do {
                b = bytes[i++];
                u |= (uint32_t)(b & 0x7f) << shift;
                shift += 7;
            } while (b & 0x80);
            if (u == 0) break;
            const int v = (int)(u >> 1);
            r.lits.push_back((u & 1) ? -v : v);
        }
        out.push_back(r);
    }
    return out;
}

DClause setOf(DClause c) {
    std::sort(c.begin(), c.end());
    c.erase(std::unique(c.begin(), c.end()), c.end());
    return c;
}

// The reference checker's database with its level-0 assignment, kept up to date as clauses are
// added.  A deletion never withdraws an assignment: a clause that may be the reason of one (true
// by one literal, all the others false) is kept, as drupcheck and the usual checkers do.
struct RefChecker {
    int nvars;
    DFormula db;
    std::vector<int> val0;  // per variable: 1 true, -1 false, 0 unassigned at level 0
    bool inconsistent = false;

    RefChecker(const DFormula& f, int n) : nvars(n), db(f), val0(n + 1, 0) {
        inconsistent = !propagate(val0);
    }

    static int value(const std::vector<int>& val, int l) { return l > 0 ? val[l] : -val[-l]; }

    // Unit propagation over db from val to a fixpoint; false on a conflict.
    bool propagate(std::vector<int>& val) const {
        for (bool changed = true; changed;) {
            changed = false;
            for (const DClause& c : db) {
                int free_lit = 0, n_free = 0;
                bool sat = false;
                for (int l : c) {
                    const int v = value(val, l);
                    if (v == 1) {
                        sat = true;
                        break;
                    }
                    if (v == 0) free_lit = l, n_free++;
                }
                if (sat) continue;
                if (n_free == 0) return false;
                if (n_free == 1) {
                    val[std::abs(free_lit)] = free_lit > 0 ? 1 : -1;
                    changed = true;
                }
            }
        }
        return true;
    }
    // Whether the negation of lemma propagates to a conflict.
    bool rup(const DClause& lemma) const {
        if (inconsistent) return true;
        std::vector<int> val = val0;
        for (int l : lemma) {
            const int v = value(val, l);
            if (v == 1) return true;
            if (v == 0) val[std::abs(l)] = l > 0 ? -1 : 1;
        }
        return !propagate(val);
    }
    void add(const DClause& c) {
        db.push_back(c);
        if (!inconsistent && !propagate(val0)) inconsistent = true;
    }
    // False when no clause of the database has c's literals.
    bool remove(const DClause& c) {
        int trues = 0, falses = 0;
        for (int l : c) {
            const int v = value(val0, l);
            trues += v == 1, falses += v == -1;
        }
        if (trues == 1 && falses == (int)c.size() - 1) return true;  // may be a reason: kept
        const DClause key = setOf(c);
        auto it = std::find_if(db.begin(), db.end(),
                               [&](const DClause& d) { return setOf(d) == key; });
        if (it == db.end()) return false;
        db.erase(it);
        return true;
    }
};

// Checks every addition of the proof against the formula and the records before it.  With
// refute, the database must become inconsistent under unit propagation (the records after that
// point are not read, as drupcheck does).  Returns the database at the end.
DFormula checkProof(const DFormula& f, const std::vector<Record>& proof, int nvars,
                    bool refute) {
    RefChecker ck(f, nvars);
    for (size_t k = 0; k < proof.size() && !(refute && ck.inconsistent); k++) {
        const Record& r = proof[k];
        if (r.op == 'a') {
            EXPECT_TRUE(ck.rup(r.lits)) << "record " << k << " is not implied";
            ck.add(r.lits);
        } else {
            EXPECT_EQ(r.op, 'd');
            EXPECT_TRUE(ck.remove(r.lits)) << "record " << k << " deletes a clause not there";
        }
    }
    if (refute) {
        EXPECT_TRUE(ck.inconsistent) << "the proof does not refute the formula";
    }
    return ck.db;
}

bool satisfies(const std::vector<lbool>& model, const DFormula& f) {
    for (const DClause& c : f) {
        bool sat = false;
        for (int l : c)
            if (model[std::abs(l) - 1] == (l > 0 ? lbool_True : lbool_False)) sat = true;
        if (!sat) return false;
    }
    return true;
}

// The records a solver has written to PROOF so far.
std::vector<Record> proofRecords(Solver& S, FILE* proof) {
    S.binDRUP_flush(proof);
    fflush(proof);
    std::vector<unsigned char> bytes;
    rewind(proof);
    int ch;
    while ((ch = fgetc(proof)) != EOF) bytes.push_back((unsigned char)ch);
    return decode(bytes);
}

// A solver over a formula read with preprocessing off (as with -no-pre), writing its proof to a
// temporary file.
struct Fixture {
    std::unique_ptr<SimpSolver> S;
    DFormula f;
    int nvars;
    FILE* proof;

    Fixture(int n, const DFormula& clauses, const SolverOptions& opts = SolverOptions())
        : S(new SimpSolver(opts)), f(clauses), nvars(n), proof(tmpfile()) {
        S->verbosity = 0;
        S->quiet = true;
        S->eliminate(true);  // preprocessing off before reading
        for (int i = 0; i < n; i++) S->newVar();
        S->parsing = true;
        for (const DClause& c : clauses) {
            vec<Lit> ps;
            for (int d : c) ps.push(lit(d));
            S->addClause_(ps);
        }
        S->parsing = false;
        S->drup_file = proof;
    }
    ~Fixture() {
        S->drup_file = nullptr;
        fclose(proof);
    }
    std::vector<Record> records() { return proofRecords(*S, proof); }
    // Every record so far follows, and the checker's database ends as exactly NOW.
    void expectProofLeaves(const DFormula& now) {
        DFormula db = checkProof(f, records(), nvars, false);
        for (auto& c : db) c = setOf(c);
        std::sort(db.begin(), db.end());
        EXPECT_EQ(db, now);
    }
    // The live clauses of a list, as DIMACS.
    DFormula live(const vec<CRef>& cs, unsigned mark) const {
        DFormula out;
        for (int i = 0; i < cs.size(); i++) {
            const Clause& c = S->ca[cs[i]];
            if (c.mark() != mark) continue;
            DClause d;
            for (int k = 0; k < c.size(); k++) d.push_back(sign(c[k]) ? -(var(c[k]) + 1) : var(c[k]) + 1);
            out.push_back(setOf(d));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Solves what is left and checks the extended model against the original clauses.
    void solveAndCheckModel() {
        S->drup_file = nullptr;
        vec<Lit> none;
        ASSERT_EQ(S->solveLimited(none), lbool_True);
        std::vector<lbool> m;
        for (int i = 0; i < nvars; i++) m.push_back(S->model[i]);
        EXPECT_TRUE(satisfies(m, f));
        S->drup_file = proof;
    }
};

bool mentions(const DFormula& f, int v) {
    for (const DClause& c : f)
        for (int l : c)
            if (std::abs(l) == v) return true;
    return false;
}

// ---- substitution ----

TEST(InprocessSubstitute, ComponentIsReplacedByItsLowestVariable) {
    // 1 == 2 == -3 by binary clauses, and clauses over all of them.
    const DFormula f = {{-1, 2}, {1, -2}, {-2, -3}, {2, 3}, {1, 4, 5}, {3, -4, 6},
                        {-5, -6, 2},     {4, 5, 6},  {-3, -5, 4}, {-1, -4, -6}};
    Fixture x(6, f);
    ASSERT_TRUE(x.S->substituteEquivalences());
    EXPECT_EQ(x.S->substituted_vars, 2);
    EXPECT_FALSE(x.S->isEliminated(0));
    EXPECT_TRUE(x.S->isEliminated(1));
    EXPECT_TRUE(x.S->isEliminated(2));
    const DFormula now = x.live(x.S->clauses, Clause::LIVE);
    EXPECT_FALSE(mentions(now, 2));
    EXPECT_FALSE(mentions(now, 3));
    // (3 -4 6) became (-1 -4 6); (-5 -6 2) became (1 -5 -6); the component's clauses are gone.
    EXPECT_TRUE(std::find(now.begin(), now.end(), setOf({-1, -4, 6})) != now.end());
    EXPECT_TRUE(std::find(now.begin(), now.end(), setOf({1, -5, -6})) != now.end());
    EXPECT_EQ(now.size(), 6u);
    // Every record follows, and at the end the database is the solver's plus nothing else.
    x.expectProofLeaves(now);
    x.solveAndCheckModel();
}

TEST(InprocessSubstitute, FrozenVariableRepresentsItsComponent) {
    const DFormula f = {{-1, 2}, {1, -2}, {-2, 3}, {2, -3}, {1, 4}, {-3, -4, 5}, {-5, 2}};
    Fixture x(5, f);
    x.S->setFrozen(2, true);  // variable 3
    ASSERT_TRUE(x.S->substituteEquivalences());
    EXPECT_TRUE(x.S->isEliminated(0));
    EXPECT_TRUE(x.S->isEliminated(1));
    EXPECT_FALSE(x.S->isEliminated(2));
    const DFormula now = x.live(x.S->clauses, Clause::LIVE);
    EXPECT_FALSE(mentions(now, 1));
    EXPECT_TRUE(mentions(now, 3));
    checkProof(f, x.records(), 5, false);
    x.solveAndCheckModel();
}

TEST(InprocessSubstitute, LiteralEquivalentToItsComplementIsUnsatisfiable) {
    // 1 == 2 and 1 == -2.
    const DFormula f = {{-1, 2}, {1, -2}, {-1, -2}, {1, 2}, {1, 3, 4}};
    Fixture x(4, f);
    EXPECT_FALSE(x.S->substituteEquivalences());
    EXPECT_FALSE(x.S->okay());
    checkProof(f, x.records(), 4, true);
}

TEST(InprocessSubstitute, LearntClausesAreRewrittenInTheirTier) {
    const DFormula f = {{-1, 2}, {1, -2}, {2, 3, 4}, {-3, -4}, {1, -3, 5}};
    Fixture x(5, f);
    // A learnt clause over the variable that goes (whether it is implied does not matter here).
    vec<Lit> ps;
    for (int d : {2, 4, 5, -3}) ps.push(lit(d));
    const CRef cr = x.S->ca.alloc(ps, true);
    x.S->ca[cr].set_lbd(3);
    x.S->ca[cr].mark(Solver::TIER2);
    x.S->learnts_tier2.push(cr);
    x.S->attachClause(cr);
    ASSERT_TRUE(x.S->substituteEquivalences());
    EXPECT_TRUE(x.S->isEliminated(1));
    const DFormula learnts = x.live(x.S->learnts_tier2, Solver::TIER2);
    ASSERT_EQ(learnts.size(), 1u);
    EXPECT_EQ(learnts[0], setOf({1, -3, 4, 5}));
}

// ---- probing ----

TEST(InprocessProbe, FailedRootBecomesUnit) {
    // 1 -> 2, 1 -> 3, and 2 & 3 conflict with (-2 -3 4), (-2 -3 -4).
    const DFormula f = {{-1, 2}, {-1, 3}, {-2, -3, 4}, {-2, -3, -4}, {1, 5, 6}, {-5, 6, 2}};
    Fixture x(6, f);
    ASSERT_TRUE(x.S->probeRoots(1000000));
    EXPECT_EQ(x.S->probe_failed, 1u);
    EXPECT_EQ(x.S->value(lit(-1)), lbool_True);
    checkProof(f, x.records(), 6, false);
}

TEST(InprocessProbe, LongReasonGivesHyperBinaryResolvent) {
    // Probing 1 implies 2 and 3 by binary clauses, then 4 by (-2 -3 4): (-1 4) is learnt.
    const DFormula f = {{-1, 2}, {-1, 3}, {-2, -3, 4}, {1, 5, 6}, {-4, 5, -6}};
    Fixture x(6, f);
    ASSERT_TRUE(x.S->probeRoots(1000000));
    EXPECT_EQ(x.S->probe_failed, 0u);
    const DFormula learnts = x.live(x.S->learnts_tier2, Solver::TIER2);
    EXPECT_TRUE(std::find(learnts.begin(), learnts.end(), setOf({-1, 4})) != learnts.end());
    checkProof(f, x.records(), 6, false);
    x.solveAndCheckModel();
}

// ---- vivification of problem clauses ----

TEST(InprocessVivify, ProblemClauseLosesLiteralsAndTheProofReplacesIt) {
    // -1 -> 5 -> 2: of (1 2 3), (1 2) is implied.
    const DFormula f = {{1, 2, 3}, {1, 5}, {-5, 2}, {-2, -3, 4}, {3, 4, -1}};
    Fixture x(5, f);
    ASSERT_TRUE(x.S->vivifyIrredundant(1000000));
    const DFormula now = x.live(x.S->clauses, Clause::LIVE);
    EXPECT_TRUE(std::find(now.begin(), now.end(), setOf({1, 2})) != now.end());
    EXPECT_TRUE(std::find(now.begin(), now.end(), setOf({1, 2, 3})) == now.end());
    const std::vector<Record> proof = x.records();
    ASSERT_GE(proof.size(), 2u);
    EXPECT_EQ(proof[0].op, 'a');
    EXPECT_EQ(setOf(proof[0].lits), setOf({1, 2}));
    EXPECT_EQ(proof[1].op, 'd');
    EXPECT_EQ(setOf(proof[1].lits), setOf({1, 2, 3}));
    checkProof(f, proof, 5, false);
    x.solveAndCheckModel();
}

// ---- transitive reduction ----

TEST(InprocessTransred, ImpliedBinaryClausesGoAndTheOthersStay) {
    // 1 -> 2 -> 3 -> 4 with the shortcuts (-1 3) and (-1 4); (-2 5) has no other path.
    const DFormula f = {{-1, 2}, {-2, 3}, {-3, 4}, {-1, 3}, {-1, 4}, {-2, 5}, {1, 5, -4}, {2, -5, 3}};
    Fixture x(5, f);
    ASSERT_TRUE(x.S->transitiveReduce(1000000));
    EXPECT_EQ(x.S->transred_removed, 2u);
    const DFormula now = x.live(x.S->clauses, Clause::LIVE);
    DFormula expect = {setOf({-1, 2}), setOf({-2, 3}), setOf({-3, 4}), setOf({-2, 5}),
                       setOf({1, 5, -4}), setOf({2, -5, 3})};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(now, expect);
    // Deletions only; what is left is the solver's database.
    x.expectProofLeaves(now);
    x.solveAndCheckModel();
}

TEST(InprocessTransred, OnlyProblemClausesJustifyAProblemClause) {
    // The path 1 -> 2 -> 3 runs through a learnt clause (-2 3): the problem clause (-1 3) stays.
    // The learnt clause (-1 4) has the path 1 -> 2 -> 4 of problem clauses: it goes.
    const DFormula f = {{-1, 2}, {-1, 3}, {-2, 4}, {1, 3, 4}, {2, -3, -4}};
    Fixture x(4, f);
    auto learn = [&](std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int d : lits) ps.push(lit(d));
        const CRef cr = x.S->ca.alloc(ps, true);
        x.S->ca[cr].set_lbd(2);
        x.S->ca[cr].mark(Solver::TIER2);
        x.S->learnts_tier2.push(cr);
        x.S->attachClause(cr);
    };
    learn({-2, 3});
    learn({-1, 4});
    ASSERT_TRUE(x.S->transitiveReduce(1000000));
    EXPECT_EQ(x.S->transred_removed, 1u);
    EXPECT_EQ(x.live(x.S->clauses, Clause::LIVE).size(), f.size());
    const DFormula learnts = x.live(x.S->learnts_tier2, Solver::TIER2);
    ASSERT_EQ(learnts.size(), 1u);
    EXPECT_EQ(learnts[0], setOf({-2, 3}));
}

TEST(InprocessTransred, LiteralImplyingItsComplementBecomesUnit) {
    // 1 -> 2 and 1 -> -2, so -1; the search for (-1 4) meets -1 on its way.
    const DFormula f = {{-1, 4}, {-1, 2}, {-1, -2}, {1, 3, 4}, {-3, -4, 2}};
    Fixture x(4, f);
    ASSERT_TRUE(x.S->transitiveReduce(1000000));
    EXPECT_EQ(x.S->transred_failed, 1u);
    EXPECT_EQ(x.S->value(lit(-1)), lbool_True);
    checkProof(f, x.records(), 4, false);
    x.solveAndCheckModel();
}

TEST(InprocessTransred, BudgetStopsTheRoundAndTheNextGoesOn) {
    // A chain 1 -> 2 -> ... -> 40 with every shortcut (-i i+2): the shortcuts go over rounds.
    DFormula f;
    for (int i = 1; i < 40; i++) f.push_back({-i, i + 1});
    for (int i = 1; i + 2 <= 40; i++) f.push_back({-i, i + 2});
    f.push_back({1, 40});
    Fixture x(40, f);
    ASSERT_TRUE(x.S->transitiveReduce(20));
    const uint64_t first = x.S->transred_removed;
    EXPECT_LT(first, 38u);
    for (int round = 0; round < 200 && x.S->transred_removed < 38; round++)
        ASSERT_TRUE(x.S->transitiveReduce(20));
    EXPECT_EQ(x.S->transred_removed, 38u);
    EXPECT_EQ(x.live(x.S->clauses, Clause::LIVE).size(), 40u);
    checkProof(f, x.records(), 40, false);
    x.solveAndCheckModel();
}

// ---- elimination rounds ----

TEST(InprocessElim, RoundEliminatesAndDropsLearntsOverTheVariable) {
    // Variable 1 has one clause of each sign: eliminated with one resolvent (2 3 4 5).
    const DFormula f = {{1, 2, 3}, {-1, 4, 5}, {2, -4, 6}, {-2, -6, 3}, {-3, 5, -6}, {4, 6, -5}};
    Fixture x(6, f);
    for (int v = 1; v < 6; v++) x.S->setFrozen(v, true);  // variable 1 alone may go
    // Learnt clauses, both implied (and in the proof): one over variable 1, one not.
    auto learn = [&](std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int d : lits) ps.push(lit(d));
        x.S->binDRUP('a', ps, x.S->drup_file);
        const CRef cr = x.S->ca.alloc(ps, true);
        x.S->ca[cr].set_lbd(2);
        x.S->ca[cr].mark(Solver::CORE);
        x.S->learnts_core.push(cr);
        x.S->attachClause(cr);
    };
    learn({1, 2, 3, 6});
    learn({2, 3, 4, 5});
    ASSERT_TRUE(x.S->eliminateRound(1000000));
    EXPECT_TRUE(x.S->isEliminated(0));
    EXPECT_FALSE(x.S->use_simplification);
    const DFormula core = x.live(x.S->learnts_core, Solver::CORE);
    EXPECT_FALSE(mentions(core, 1));
    // The learnt clause that stays is watched again: it propagates.
    bool watched = false;
    for (int s = 0; s < 2; s++)
        for (int v = 0; v < 6; v++) {
            const vec<Solver::Watcher>& ws = x.S->watches[mkLit(v, s)];
            for (int k = 0; k < ws.size(); k++)
                if (x.S->ca[ws[k].cref].learnt()) watched = true;
        }
    EXPECT_TRUE(watched);
    checkProof(f, x.records(), 6, false);
    x.solveAndCheckModel();
}

// ---- gate definitions ----

TEST(InprocessGates, AndGateOutputIsEliminatedWithTheNeededResolventsOnly) {
    // 1 == (2 & 3), and 1 occurs in three more clauses of each sign: the plain bound (9
    // resolvents outside the gate) fails, the gate's 2 x 3 + 1 x 3 succeed.
    const DFormula gate = {{-1, 2}, {-1, 3}, {1, -2, -3}};
    DFormula f = gate;
    for (const DClause& c : DFormula{{1, 4, 5}, {1, -4, 6}, {1, 5, -6}, {-1, 7, 8}, {-1, -7, 4},
                                     {-1, -8, -5}})
        f.push_back(c);
    for (int gates = 0; gates < 2; gates++) {
        SolverOptions o;
        o.elim_gates = gates == 1;
        std::unique_ptr<SimpSolver> S(new SimpSolver(o));
        S->verbosity = 0;
        S->quiet = true;
        for (int i = 0; i < 8; i++) S->newVar();
        for (const DClause& c : f) {
            vec<Lit> ps;
            for (int d : c) ps.push(lit(d));
            S->addClause_(ps);
        }
        for (int v = 1; v < 8; v++) S->setFrozen(v, true);
        ASSERT_TRUE(S->eliminate(true));
        EXPECT_EQ(S->isEliminated(0), gates == 1);
        if (gates == 1) {
            vec<Lit> none;
            ASSERT_EQ(S->solveLimited(none), lbool_True);
            std::vector<lbool> m;
            for (int i = 0; i < 8; i++) m.push_back(S->model[i]);
            EXPECT_TRUE(satisfies(m, f));
        }
    }
}

// ---- everything together: models and refutations checked ----
//
// Random formulas with planted equivalences and gates, solved with every technique on and rounds
// as often as possible: every model checked, every refutation checked, the verdict the plain
// engine's.

// The verdict of the engine without inprocessing (and a short first local search).
lbool plainVerdict(int n, const DFormula& f) {
    SolverOptions o;
    o.ls_first_scale = 1;
    SimpSolver S(o);
    S.verbosity = 0;
    S.quiet = true;
    for (int i = 0; i < n; i++) S.newVar();
    for (const DClause& c : f) {
        vec<Lit> ps;
        for (int d : c) ps.push(lit(d));
        if (!S.addClause_(ps)) return lbool_False;
    }
    vec<Lit> none;
    return S.solveLimited(none);
}

TEST(InprocessRandom, EveryTechniqueOnGivesCheckedAnswers) {
    std::mt19937 rng(2024);
    SolverOptions o;
    o.substitute = o.probe = o.vivify_irred = o.elim_rounds = o.elim_gates = true;
    o.inprocess_interval = 10;
    o.probe_effort = o.vivify_irred_effort = o.elim_effort = 1000000;
    o.ls_first_scale = 1;  // a short first local search: the search must do the work
    int sat = 0, unsat = 0;
    uint64_t rounds = 0, substituted = 0, eliminated = 0, failed = 0, vivified = 0;
    for (int round = 0; round < 1000; round++) {
        const int n = 16 + (int)(rng() % 20);
        DFormula f;
        // Planted equivalences and AND gates over random variables, then random clauses.
        for (int k = 0; k < 4; k++) {
            int a = 1 + rng() % n, b = 1 + rng() % n;
            if (a == b) continue;
            if (rng() % 2) b = -b;
            f.push_back({-a, b});
            f.push_back({a, -b});
        }
        for (int k = 0; k < 3; k++) {
            int out = 1 + rng() % n, i1 = 1 + rng() % n, i2 = 1 + rng() % n;
            if (out == i1 || out == i2 || i1 == i2) continue;
            f.push_back({-out, i1});
            f.push_back({-out, i2});
            f.push_back({out, -i1, -i2});
        }
        const int m = (int)(n * (3.4 + (rng() % 80) / 100.0));
        for (int k = 0; k < m; k++) {
            DClause c;
            while ((int)c.size() < 3) {
                int v = 1 + rng() % n;
                bool dup = false;
                for (int l : c) dup |= std::abs(l) == v;
                if (!dup) c.push_back(rng() % 2 ? v : -v);
            }
            f.push_back(c);
        }
        const bool pre = round % 2 == 0;
        std::unique_ptr<SimpSolver> S(new SimpSolver(o));
        S->verbosity = 0;
        S->quiet = true;
        if (!pre) S->eliminate(true);
        for (int i = 0; i < n; i++) S->newVar();
        FILE* proof = tmpfile();
        S->drup_file = proof;
        S->parsing = true;
        bool ok = true;
        for (const DClause& c : f) {
            vec<Lit> ps;
            for (int d : c) ps.push(lit(d));
            ok = S->addClause_(ps) && ok;
        }
        S->parsing = false;
        vec<Lit> none;
        const lbool r = ok ? S->solveLimited(none) : lbool_False;
        ASSERT_EQ(r, plainVerdict(n, f)) << "formula " << round;
        rounds += S->inprocess_rounds;
        substituted += S->substituted_vars;
        eliminated += S->elim_eliminated;
        failed += S->probe_failed;
        vivified += S->vivify_irred_literals;
        if (r == lbool_True) {
            sat++;
            std::vector<lbool> model;
            for (int i = 0; i < n; i++) model.push_back(S->model[i]);
            EXPECT_TRUE(satisfies(model, f)) << "formula " << round;
        } else {
            unsat++;
            checkProof(f, proofRecords(*S, proof), n, true);
        }
        S->drup_file = nullptr;
        fclose(proof);
        if (HasFailure()) {
            ADD_FAILURE() << "formula " << round;
            return;
        }
    }
    // Both answers, and every technique had work to do.
    printf("sat %d unsat %d rounds %llu substituted %llu eliminated %llu failed %llu vivified %llu\n",
           sat, unsat, (unsigned long long)rounds, (unsigned long long)substituted,
           (unsigned long long)eliminated, (unsigned long long)failed,
           (unsigned long long)vivified);
    EXPECT_GT(sat, 30);
    EXPECT_GT(unsat, 30);
    EXPECT_GT(rounds, 300u);
    EXPECT_GT(substituted, 20u);
    EXPECT_GT(eliminated, 20u);
    EXPECT_GT(failed, 20u);
    EXPECT_GT(vivified, 20u);
}

}  // namespace
