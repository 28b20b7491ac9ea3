/*
 * check_model.cc -- the last step of a satisfiable solve: the model is checked.
 *
 * A model leaves the solver only after it has been checked against everything the solver
 * still holds of the formula: every irredundant clause, every clause kept for an eliminated
 * variable (the saved entries of the model extension and, in incremental use, the clauses kept
 * for restoring), every level-0 unit and every assumption of the solve.  Together these imply
 * the whole formula as it was given (the clauses that bounded variable addition replaced follow
 * from their reencoding by resolution on its new variable), so a model that passes is a model
 * of the input.  The
 * learnt clauses are implied by the rest and are not read.
 *
 * The check is a safety net, not part of the search: it runs in every build, costs one pass
 * over the clauses (far below the cost of finding the model), and a model that fails it is an
 * internal fault, reported as such and never as an answer.
 */
#include <string>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

// The clause as the input would write it, for the report of a fault.
template <class Lits>
std::string dimacsText(const Lits& lits, int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i > 0) s += ' ';
        s += std::to_string(toFormal(lits[i]));
    }
    return s;
}

}  // namespace

bool SimpSolver::modelHolds() {
    auto isTrue = [&](Lit p) {
        return var(p) < model.size() && (model[var(p)] ^ sign(p)) == lbool_True;
    };
    auto fault = [&](const std::string& what) {
        internal_error = "the model falsifies " + what;
        return false;
    };

    for (int i = 0; i < clauses.size(); i++) {
        const Clause& c = ca[clauses[i]];
        if (c.mark() == REMOVED) continue;
        bool sat = false;
        for (int k = 0; k < c.size() && !sat; k++) sat = isTrue(c[k]);
        if (!sat) return fault("the clause " + dimacsText(c, c.size()));
    }

    // Saved entries, read backwards as the extension reads them: n literals, then n.  An entry
    // of one literal is the default value of its variable, not a clause.
    for (int i = elimclauses.size() - 1; i > 0;) {
        const int n = (int)elimclauses[i];
        const int start = i - n;
        if (n > 1) {
            bool sat = false;
            for (int k = start; k < i && !sat; k++) sat = isTrue(toLit(elimclauses[k]));
            if (!sat) {
                vec<Lit> c;
                for (int k = start; k < i; k++) c.push(toLit(elimclauses[k]));
                return fault("the clause " + dimacsText(c, c.size()) +
                             " kept for an eliminated variable");
            }
        }
        i = start - 1;
    }

    for (Var v = 0; v < (Var)restore_store.size(); v++) {
        if (v >= nVars() || eliminated[v] != 1) continue;
        const std::vector<Lit>& store = restore_store[v];
        bool sat = false;
        size_t begin = 0;
        for (size_t k = 0; k < store.size(); k++) {
            if (store[k] != lit_Undef) {
                sat = sat || isTrue(store[k]);
                continue;
            }
            if (!sat)
                return fault("the clause " + dimacsText(&store[begin], (int)(k - begin)) +
                             " kept for restoring an eliminated variable");
            sat = false;
            begin = k + 1;
        }
    }

    for (int i = 0; i < trail.size(); i++)
        if (level(var(trail[i])) == 0 && !isTrue(trail[i]))
            return fault("the unit " + std::to_string(toFormal(trail[i])));

    for (int i = 0; i < assumptions.size(); i++)
        if (!isTrue(assumptions[i]))
            return fault("the assumption " + std::to_string(toFormal(assumptions[i])));
    return true;
}
