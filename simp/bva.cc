/*
 * bva.cc -- bounded variable addition (Manthey, Heule & Biere, "Automated reencoding of Boolean
 * formulas", HVC 2012).
 *
 * A set of literals L and a set of clauses C_1 .. C_m such that every clause (l | C_j) with l in
 * L is in the formula is a product of |L| * m clauses.  With a new variable x it is written as
 * (x | C_j) for every j and (~x | l) for every l in L: |L| + m clauses.  Resolving the new
 * clauses on x gives back the old ones, so the formula stays equisatisfiable, and a model of the
 * new formula is one of the old (restricted to the old variables).  At-most-one constraints
 * written pairwise are the main source of such products: the n(n-1)/2 binary clauses of one
 * become about 3n through a chain of new variables.
 *
 * The search follows the simple algorithm of the paper: the literal l with most occurrences
 * is taken, its clauses are the first C's (L = {l}); then, for each clause (l | C), every clause
 * (l' | C) of the same length is looked up in the occurrences of the least frequent literal of
 * C, and the l' matched by most clauses joins L, the clauses it matched staying, as long as the
 * reduction |L| * m - |L| - m grows.  When it ends with a reduction, the product is replaced;
 * l and the two literals of x go back into the queue, since they may take part in another.
 *
 * It runs once in preprocessing, before elimination (which it leaves a formula with fewer
 * clauses to work on; elimination of a new variable would give the product back and costs more
 * clauses than it removes, so the bound keeps it).  The work, literals read when clauses are
 * compared, is bounded by bva_effort times the literals of the formula.
 *
 * Proof: (x | C_j) is no RUP consequence of the formula, but it is RAT on x (Järvisalo, Heule &
 * Biere, IJCAR 2012; Wetzler, Heule & Hunt, SAT 2014): no clause holds ~x yet.  Then (~x | l) is
 * RAT on ~x, its resolvents with the (x | C_j) being the clauses (l | C_j) still in the formula.
 * The additions are written with the new literal first, then the product is deleted.
 *
 * The new variables are the solver's own: the program leaves them out of everything it shows
 * (the model stops at the first of them, see solve_()).  Library use (restorable) does not run
 * it: the caller's variables and the new ones would share one numbering there.  Clauses with a
 * literal assigned at level 0 are left out.
 */
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mtl/Heap.h"
#include "simp/SimpSolver.h"
#include "utils/System.h"

using namespace Kelmora;

namespace {

// The queue's order: most occurrences first, then the smaller literal, for a fixed order.
struct BvaLt {
    const std::vector<int>& count;
    explicit BvaLt(const std::vector<int>& c) : count(c) {}
    bool operator()(int a, int b) const {
        return count[a] > count[b] || (count[a] == count[b] && a < b);
    }
};

inline int reduction(int lits, int cls) { return lits * cls - lits - cls; }

}  // namespace

bool SimpSolver::boundedVariableAddition() {
    if (!use_bva || restorable || !use_simplification || !ok || nVars() == 0) return ok;
    if (loading) endLoad();
    const double t0 = cpuTime();

    // Per literal: the live problem clauses holding it (stale entries are skipped when read) and
    // their number.  Clauses with an assigned literal take no part.
    std::vector<std::vector<CRef>> occ(2 * nVars());
    std::vector<int> count(2 * nVars(), 0);
    uint64_t lits_total = 0;
    for (int i = 0; i < clauses.size(); i++) {
        const CRef cr = clauses[i];
        const Clause& c = ca[cr];
        if (c.mark() != Clause::LIVE) continue;
        bool assigned = false;
        for (int k = 0; k < c.size() && !assigned; k++) assigned = value(c[k]) != lbool_Undef;
        if (assigned) continue;
        for (int k = 0; k < c.size(); k++) {
            occ[toInt(c[k])].push_back(cr);
            count[toInt(c[k])]++;
        }
        lits_total += (uint64_t)c.size();
    }
    const uint64_t budget = (uint64_t)bva_effort * lits_total;
    uint64_t steps = 0;

    Heap<BvaLt> queue{BvaLt(count)};
    for (int p = 0; p < (int)count.size(); p++)
        if (count[p] >= 2) queue.insert(p);

    std::vector<char> mark(2 * nVars(), 0);    // the literals of the clause being matched
    std::vector<int> tally(2 * nVars(), 0);    // per candidate literal: clauses it matches
    std::vector<char> in_lits(2 * nVars(), 0);  // the literals of L
    std::vector<Lit> lits;                     // L
    std::vector<CRef> cls;                     // the clauses (l | C_j) of the first literal
    // rows[j][k]: the clause (lits[k] | C_j), for the clauses still in cls
    std::vector<std::vector<CRef>> rows;
    struct Match {
        Lit lit;
        int row;
        CRef cr;
    };
    std::vector<Match> matches;
    std::vector<Lit> touched;
    vec<Lit> add, proof_add;

    // The live entries of a list, the stale ones dropped.
    auto live = [&](std::vector<CRef>& os) -> std::vector<CRef>& {
        size_t j = 0;
        for (size_t i = 0; i < os.size(); i++)
            if (ca[os[i]].mark() == Clause::LIVE) os[j++] = os[i];
        os.resize(j);
        return os;
    };
    auto grow = [&]() {
        const size_t n = 2 * (size_t)nVars();
        occ.resize(n);
        count.resize(n, 0);
        mark.resize(n, 0);
        tally.resize(n, 0);
        in_lits.resize(n, 0);
    };
    // Adds a clause (its first literal the new one) and writes it to the proof in that order.
    auto addNew = [&](const vec<Lit>& ps) -> bool {
        ps.copyTo(add);
        const int before = clauses.size();
        FILE* const proof = drup_file;
        drup_file = nullptr;
        const bool rcheck = use_rcheck;
        use_rcheck = false;
        const bool res = addClause_(add);
        use_rcheck = rcheck;
        drup_file = proof;
        if (drup_file) binDRUP('a', ps, drup_file);
        if (res && clauses.size() == before + 1) {
            const CRef cr = clauses.last();
            const Clause& c = ca[cr];
            for (int k = 0; k < c.size(); k++) {
                occ[toInt(c[k])].push_back(cr);
                count[toInt(c[k])]++;
                touched.push_back(c[k]);
            }
        }
        return res;
    };

    while (!queue.empty() && steps < budget && !interruptRequested()) {
        const Lit l = toLit(queue.removeMin());
        if (value(l) != lbool_Undef) continue;
        cls = live(occ[toInt(l)]);
        if (cls.size() < 2) continue;
        lits.assign(1, l);
        in_lits[toInt(l)] = 1;
        rows.assign(cls.size(), std::vector<CRef>());
        for (size_t j = 0; j < cls.size(); j++) rows[j].push_back(cls[j]);

        for (;;) {
            // Every (l' | C_j) of the formula, l' not in L, for the clauses (l | C_j) left.
            matches.clear();
            for (size_t j = 0; j < cls.size() && steps < budget; j++) {
                const Clause& c = ca[cls[j]];
                Lit least = lit_Undef;
                for (int k = 0; k < c.size(); k++) {
                    if (c[k] == l) continue;
                    mark[toInt(c[k])] = 1;
                    if (least == lit_Undef || count[toInt(c[k])] < count[toInt(least)])
                        least = c[k];
                }
                const size_t first = matches.size();
                if (least != lit_Undef) {
                    for (const CRef dr : live(occ[toInt(least)])) {
                        if (dr == cls[j]) continue;
                        const Clause& d = ca[dr];
                        if (d.size() != c.size()) continue;
                        steps += (uint64_t)d.size();
                        Lit other = lit_Undef;
                        int unmarked = 0;
                        for (int k = 0; k < d.size() && unmarked < 2; k++)
                            if (!mark[toInt(d[k])]) {
                                unmarked++;
                                other = d[k];
                            }
                        if (unmarked != 1 || var(other) == var(l) || in_lits[toInt(other)])
                            continue;
                        // A duplicate clause matches the same literal once.
                        bool seen = false;
                        for (size_t m = first; m < matches.size() && !seen; m++)
                            seen = matches[m].lit == other;
                        if (!seen) matches.push_back(Match{other, (int)j, dr});
                    }
                }
                for (int k = 0; k < c.size(); k++) mark[toInt(c[k])] = 0;
            }
            if (steps >= budget) break;

            // The literal matched by most clauses, the smallest one among equals.
            Lit best = lit_Undef;
            for (const Match& m : matches) tally[toInt(m.lit)]++;
            for (const Match& m : matches) {
                const int t = tally[toInt(m.lit)];
                if (best == lit_Undef || t > tally[toInt(best)] ||
                    (t == tally[toInt(best)] && toInt(m.lit) < toInt(best)))
                    best = m.lit;
            }
            const int best_tally = best == lit_Undef ? 0 : tally[toInt(best)];
            for (const Match& m : matches) tally[toInt(m.lit)] = 0;
            if (best == lit_Undef ||
                reduction((int)lits.size() + 1, best_tally) <=
                    reduction((int)lits.size(), (int)cls.size()))
                break;

            // best joins L; the clauses it matched stay.
            std::vector<CRef> kept;
            std::vector<std::vector<CRef>> kept_rows;
            for (const Match& m : matches) {
                if (m.lit != best) continue;
                kept.push_back(cls[m.row]);
                kept_rows.push_back(rows[m.row]);
                kept_rows.back().push_back(m.cr);
            }
            cls.swap(kept);
            rows.swap(kept_rows);
            lits.push_back(best);
            in_lits[toInt(best)] = 1;
        }
        for (const Lit p : lits) in_lits[toInt(p)] = 0;

        if (lits.size() < 2 || reduction((int)lits.size(), (int)cls.size()) <= 0) continue;

        // The replacement: (x | C_j) for every j, (~x | l') for every l' of L, then the
        // product goes.
        const Var x = newVar();
        if (bva_first_var < 0) bva_first_var = x;
        grow();
        bva_vars++;
        bva_removed += (uint64_t)reduction((int)lits.size(), (int)cls.size());
        touched.clear();
        for (size_t j = 0; j < cls.size() && ok; j++) {
            const Clause& c = ca[cls[j]];
            proof_add.clear();
            proof_add.push(mkLit(x));
            for (int k = 0; k < c.size(); k++)
                if (c[k] != l) proof_add.push(c[k]);
            if (!addNew(proof_add)) ok = false;
        }
        for (size_t k = 0; k < lits.size() && ok; k++) {
            proof_add.clear();
            proof_add.push(~mkLit(x));
            proof_add.push(lits[k]);
            if (!addNew(proof_add)) ok = false;
        }
        if (!ok) break;
        for (size_t j = 0; j < rows.size(); j++)
            for (const CRef cr : rows[j]) {
                const Clause& c = ca[cr];
                // Two copies of a clause (l | C_j) share their matches: each goes once.
                if (c.mark() == Clause::REMOVED) continue;
                for (int k = 0; k < c.size(); k++) {
                    count[toInt(c[k])]--;
                    touched.push_back(c[k]);
                }
                removeClause(cr);
            }
        for (const Lit p : touched)
            if (queue.inHeap(toInt(p))) queue.update(toInt(p));
        for (const Lit p : {l, mkLit(x), ~mkLit(x)})
            if (!queue.inHeap(toInt(p)) && count[toInt(p)] >= 2) queue.insert(toInt(p));
    }

    bva_seconds += cpuTime() - t0;
    if (verbosity >= 1 && bva_vars > 0)
        printf("c |  Variable addition:    %12d vars, %12" PRIu64 " clauses fewer        |\n",
               bva_vars, bva_removed);
    return ok;
}
