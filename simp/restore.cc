/*
 * restore.cc -- bringing eliminated variables back, for incremental use.
 *
 * Variable elimination (Eén & Biere, SAT 2005) removes every clause of a variable and keeps
 * their resolvents.  That is sound for one solve, but an incremental caller may later add a
 * clause, or an assumption, on an eliminated variable: the formula would then have lost the
 * removed clauses.  Following the reintroduction scheme of Nadel, Ryvchin & Strichman
 * ("Preprocessing in incremental SAT", SAT 2012), such a variable is brought back: its removed
 * clauses, saved at elimination time (restore_store), are added again.  The resolvents stay; they
 * are implied by the restored clauses.
 *
 * A saved clause may contain a variable eliminated later, which must then come back too, and so
 * on: the set restored is the closure over the saved clauses.  The model extension forgets the
 * restored variables (their saved entries are dropped from elimclauses); an entry of a variable
 * that stays eliminated may mention a restored one, which is then read from the search's model,
 * as the extension has always done for variables that were never eliminated.
 *
 * The proof needs no record: clauses removed by elimination in incremental use were never
 * deleted from it (eliminate.cc), and they are premises anyway.
 */
#include <vector>

#include "simp/SimpSolver.h"

using namespace Kelmora;

bool SimpSolver::restoreEliminated(const vec<Lit>& lits) {
    assert(decisionLevel() == 0);
    assert(!use_simplification);

    // The closure; 2 marks a variable on its way back.
    std::vector<Var> back;
    for (int i = 0; i < lits.size(); i++) {
        const Var v = var(lits[i]);
        if (v < nVars() && eliminated[v] == 1) {
            eliminated[v] = 2;
            back.push_back(v);
        }
    }
    if (back.empty()) return ok;
    for (size_t k = 0; k < back.size(); k++) {
        for (Lit q : restore_store[back[k]]) {
            if (q == lit_Undef || eliminated[var(q)] != 1) continue;
            eliminated[var(q)] = 2;
            back.push_back(var(q));
        }
    }

    // Drop the model extension entries of the restored variables, keeping the order of the
    // others.  Entries are read backwards: the last word of an entry is its length, the first
    // literal the eliminated variable's.
    std::vector<std::pair<int, int>> kept;  // (start, length + 1) of each entry kept, backwards
    for (int i = elimclauses.size() - 1; i > 0;) {
        const int n = (int)elimclauses[i];
        const int start = i - n;
        if (eliminated[var(toLit(elimclauses[start]))] != 2) kept.push_back({start, n + 1});
        i = start - 1;
    }
    vec<uint32_t> rebuilt;
    for (size_t k = kept.size(); k-- > 0;)
        for (int j = 0; j < kept[k].second; j++) rebuilt.push(elimclauses[kept[k].first + j]);
    rebuilt.moveTo(elimclauses);

    for (Var v : back) {
        eliminated[v] = 0;
        eliminated_vars--;
        restored_vars++;
        setDecisionVar(v, true);
        if (!order_heap_VSIDS.inHeap(v)) order_heap_VSIDS.insert(v);
        if (!order_heap_distance.inHeap(v)) order_heap_distance.insert(v);
    }

    // The clauses come back as premises.
    const bool was_parsing = parsing;
    parsing = true;
    vec<Lit> c;
    for (Var v : back) {
        std::vector<Lit>& store = restore_store[v];
        for (Lit q : store) {
            if (q != lit_Undef) {
                c.push(q);
                continue;
            }
            if (ok && !addClause_(c)) ok = false;
            c.clear();
        }
        std::vector<Lit>().swap(store);
    }
    parsing = was_parsing;
    return ok;
}
