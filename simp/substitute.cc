/*
 * substitute.cc -- equivalent literal substitution during the search.
 *
 * Every binary clause (a | b) is two implications, ~a -> b and ~b -> a.  In the graph of these
 * implications over all literals (the binary implication graph), a strongly connected component
 * is a set of literals that imply each other, so they are all equivalent; its complement
 * literals form the complementary component.  Components are found by Tarjan's algorithm (SIAM J.
 * Comput. 1972), one depth-first pass over the graph; a component that holds a literal and its
 * complement makes the formula unsatisfiable.  Substituting one representative for every
 * literal of a component (Van Gelder, "Toward leaner binary-clause reasoning in a satisfiability
 * solver", AMAI 2005) removes the other variables from the formula: clauses are rewritten, those
 * that become tautologies (among them the binary clauses of the component) go, and duplicate
 * literals merge.  The learnt binary clauses count as edges too: they are implied, so the
 * equivalences they close are.
 *
 * The representative of a component is its literal of lowest variable index, a frozen one
 * (an assumption of the current solve) first; other frozen variables are not substituted.
 *
 * A substituted variable x with x == r is remembered like an eliminated one: the model extension
 * gets the clause (x | ~r) with the default unit ~x, which gives x the value of r, and in
 * incremental use the two clauses of the equivalence are kept for restoreEliminated(), which
 * brings x back with them when a later clause or assumption mentions it.
 *
 * Proof: the two clauses (~x | r) and (x | ~r) of each equivalence are added first (each follows
 * by unit propagation over the binary clauses of the component); every rewritten clause then
 * follows from its old self and them, and replaces it; at the end the equivalences are deleted
 * again (kept in incremental use, where a restored variable brings them back as premises).
 *
 * Cost: linear in the binary clauses for the components, then one pass over every clause,
 * which reads only the literals' substitution marks unless a clause must be rewritten.
 */
#include <cassert>
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

// The clause lists and the mark a live entry of each has.
struct ListOfMark {
    vec<CRef>* list;
    unsigned mark;
};

}  // namespace

// Fills repr (one entry per literal, lit_Undef where nothing changes) with the representative of
// each literal of a component of two or more literals.  False when a component holds a literal
// and its complement (the formula is unsatisfiable; the unit that shows it is in the proof).
bool SimpSolver::equivalentLiterals(vec<Lit>& repr) {
    const int n = 2 * nVars();
    repr.clear();
    repr.growTo(n, lit_Undef);
    watches_bin.cleanAll();

    vec<int> index(n, 0);  // 0: not visited yet; else the visit number
    vec<int> low(n, 0);
    vec<int> comp(n, -1);  // component number once the literal's component is complete
    vec<char> on_stack(n, 0);
    vec<Lit> stack;        // Tarjan's stack of visited literals
    vec<int> members;      // scratch: one component
    struct Frame {
        Lit lit;
        int edge;  // next watcher of the literal's binary list to follow
    };
    std::vector<Frame> frames;
    int visits = 0;
    int components = 0;

    auto open = [&](Lit p) {
        const int i = toInt(p);
        index[i] = low[i] = ++visits;
        stack.push(p);
        on_stack[i] = 1;
        frames.push_back(Frame{p, 0});
    };

    for (int start = 0; start < n; start++) {
        const Lit s = toLit(start);
        if (index[start] != 0 || value(s) != lbool_Undef || isEliminated(var(s))) continue;
        open(s);
        while (!frames.empty()) {
            Frame& f = frames.back();
            const Lit p = f.lit;
            const vec<Watcher>& ws = watches_bin[p];
            if (f.edge < ws.size()) {
                // p -> q for every binary clause (~p | q)
                const Lit q = ws[f.edge++].blocker;
                if (value(q) != lbool_Undef) continue;
                const int qi = toInt(q);
                if (index[qi] == 0)
                    open(q);
                else if (on_stack[qi] && index[qi] < low[toInt(p)])
                    low[toInt(p)] = index[qi];
                continue;
            }
            frames.pop_back();
            const int pi = toInt(p);
            if (!frames.empty()) {
                const int parent = toInt(frames.back().lit);
                if (low[pi] < low[parent]) low[parent] = low[pi];
            }
            if (low[pi] != index[pi]) continue;

            // p is the root of a complete component: everything above it on the stack.
            const int id = components++;
            members.clear();
            Lit m;
            do {
                m = stack.last();
                stack.pop();
                on_stack[toInt(m)] = 0;
                comp[toInt(m)] = id;
                members.push(toInt(m));
            } while (m != p);
            if (members.size() == 1) continue;

            for (int k = 0; k < members.size(); k++)
                if (comp[toInt(~toLit(members[k]))] == id) {
                    // l and ~l imply each other: ~l follows from l, and then l from ~l.
                    const Lit l = toLit(members[k]);
                    if (drup_file) {
                        vec<Lit> unit(1, ~l);
                        binDRUP('a', unit, drup_file);
                    }
                    return false;
                }

            // The complementary component, if complete already, has chosen: take its choice
            // negated, so that repr[~l] == ~repr[l] always.
            const Lit other = repr[toInt(~toLit(members[0]))];
            Lit rep = lit_Undef;
            if (other != lit_Undef) {
                rep = ~other;
            } else {
                for (int k = 0; k < members.size(); k++) {
                    const Lit l = toLit(members[k]);
                    const bool better =
                        rep == lit_Undef || (frozen[var(l)] && !frozen[var(rep)]) ||
                        (frozen[var(l)] == frozen[var(rep)] && var(l) < var(rep));
                    if (better) rep = l;
                }
            }
            for (int k = 0; k < members.size(); k++) repr[members[k]] = rep;
        }
    }
    return true;
}

bool SimpSolver::substituteEquivalences() {
    assert(decisionLevel() == 0);
    assert(!use_simplification);

    vec<Lit>& repr = substitute_repr;
    if (!equivalentLiterals(repr)) return ok = false;

    // The variables that go: those whose literal has another representative, unless frozen.
    vec<Var> gone;
    for (Var x = 0; x < nVars(); x++) {
        const Lit r = repr[toInt(mkLit(x))];
        if (r == lit_Undef || var(r) == x) continue;
        if (frozen[x]) {
            repr[toInt(mkLit(x))] = repr[toInt(~mkLit(x))] = lit_Undef;
            continue;
        }
        gone.push(x);
    }
    if (gone.size() == 0) return true;

    // The image of a literal: its representative when its variable goes, else itself.
    auto image = [&](Lit l) {
        const Lit r = repr[toInt(l)];
        return r != lit_Undef ? r : l;
    };

    // Both clauses of each equivalence x == r, added to the proof ('a') or deleted ('d').
    vec<Lit> eq(2);
    auto equivalences = [&](char op) {
        for (int k = 0; k < gone.size(); k++) {
            const Lit x = mkLit(gone[k]);
            const Lit r = image(x);
            eq[0] = ~x, eq[1] = r;
            binDRUP(op, eq, drup_file);
            eq[0] = x, eq[1] = ~r;
            binDRUP(op, eq, drup_file);
        }
    };
    if (drup_file) equivalences('a');

    // Every clause that mentions a variable that goes is rewritten: a fresh clause with the
    // images replaces it in its list (same tier and rating for a learnt clause).
    ListOfMark lists[] = {{&clauses, Clause::LIVE},
                          {&learnts_core, CORE},
                          {&learnts_tier2, TIER2},
                          {&learnts_local, LOCAL}};
    vec<Lit> lits;
    vec<Lit> units;
    for (ListOfMark& lm : lists) {
        vec<CRef>& cs = *lm.list;
        const int n = cs.size();
        int j = 0;
        for (int i = 0; i < n; i++) {
            const CRef cr = cs[i];
            if (ca[cr].mark() != lm.mark) {
                // A stale entry of a learnt list (the clause moved or died); a problem clause
                // has mark LIVE while it lives.
                if (lm.mark != Clause::LIVE && ca[cr].mark() != REMOVED) cs[j++] = cr;
                continue;
            }
            const Clause& c = ca[cr];
            bool touched_clause = false;
            for (int k = 0; k < c.size() && !touched_clause; k++)
                touched_clause = repr[toInt(c[k])] != lit_Undef;
            if (!touched_clause) {
                cs[j++] = cr;
                continue;
            }

            // The image, without duplicates and literals false at level 0; a tautology or a
            // clause true at level 0 is simply dropped.
            lits.clear();
            bool drop = false;
            for (int k = 0; k < c.size() && !drop; k++) {
                const Lit l = image(c[k]);
                if (value(l) == lbool_True) drop = true;
                else if (value(l) == lbool_False) continue;
                else {
                    bool dup = false;
                    for (int t = 0; t < lits.size(); t++)
                        if (lits[t] == l) dup = true;
                        else if (lits[t] == ~l) drop = true;
                    if (!dup) lits.push(l);
                }
            }
            if (drop) {
                removeClause(cr);
                continue;
            }
            if (drup_file) binDRUP('a', lits, drup_file);
            const bool learnt = c.learnt();
            const int lbd = learnt ? (int)c.lbd() : 0;
            const unsigned mark = c.mark();
            const float activity = learnt ? c.activity() : 0;
            const uint32_t touched_at = learnt ? c.touched() : 0;
            const bool vivified = learnt && c.vivified();
            if (restorable && !learnt) {
                // The clause stays in the proof: restoring the variable brings back only the
                // equivalence, which needs the clause with its old literals beside it.
                FILE* const proof = drup_file;
                drup_file = nullptr;
                removeClause(cr);
                drup_file = proof;
            } else {
                removeClause(cr);
            }
            if (lits.size() == 0) return ok = false;
            if (lits.size() == 1) {
                units.push(lits[0]);
                continue;
            }
            const CRef nr = ca.alloc(lits, learnt);
            Clause& nc = ca[nr];
            if (learnt) {
                nc.set_lbd(lbd < lits.size() ? lbd : lits.size());
                nc.mark(mark);
                nc.activity() = activity;
                nc.touched() = touched_at;
                nc.setVivified(vivified);
            }
            attachClause(nr);
            // The new clause goes to the end of its list: appended past n, it is not visited
            // again in this pass.
            cs.push(nr);
        }
        // Entries j .. n-1 are gone; the new clauses sit at n and after.
        int k = j;
        for (int i = n; i < cs.size(); i++) cs[k++] = cs[i];
        cs.shrink(cs.size() - k);
    }

    // The variables that went are remembered for the model and for restoring.
    for (int k = 0; k < gone.size(); k++) {
        const Var x = gone[k];
        const Lit r = image(mkLit(x));
        elimclauses.push((uint32_t)toInt(mkLit(x)));
        elimclauses.push((uint32_t)toInt(~r));
        elimclauses.push(2);
        elimclauses.push((uint32_t)toInt(~mkLit(x)));
        elimclauses.push(1);
        if (restorable) {
            if ((int)restore_store.size() < nVars()) restore_store.resize(nVars());
            std::vector<Lit>& store = restore_store[x];
            store.push_back(~mkLit(x)), store.push_back(r), store.push_back(lit_Undef);
            store.push_back(mkLit(x)), store.push_back(~r), store.push_back(lit_Undef);
        }
        eliminated[x] = 1;
        setDecisionVar(x, false);
        eliminated_vars++;
        substituted_vars++;
    }
    if (drup_file && !restorable) equivalences('d');

    for (int k = 0; k < units.size(); k++) {
        if (value(units[k]) == lbool_False) return ok = false;
        if (value(units[k]) == lbool_Undef) uncheckedEnqueue(units[k]);
    }
    if (propagate() != CRef_Undef) return ok = false;
    checkGarbage();
    return true;
}
