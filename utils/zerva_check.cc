/*
 * From-scratch checker of the local search state.
 *
 * The step loop keeps a dozen interlocking counters and lists up to date
 * incrementally; a mistake in one of them rarely shows as a wrong answer (the
 * engine only reports assignments, which the caller can verify) but as a
 * search that quietly goes astray.  check_invariants() recomputes everything
 * from the assignment and the clause weights and compares.  It costs a pass
 * over the whole formula, so it is meant for tests, which call it after every
 * flip of small instances.
 *
 * What is checked (it is exactly what holds between two steps):
 *   - each clause's `sat_count` is its number of true literals; with exactly
 *     one true literal only_true_var() names that literal's variable;
 *     `true_xor` is the XOR of the variables of its true literals; weights are
 *     >= 1;
 *   - `_unsat_clauses` lists each falsified clause once and nothing else, and
 *     `_index_in_unsat_clauses` gives the positions;
 *   - `unsat_appear` is the number of occurrences in falsified clauses, and
 *     `_unsat_vars` with `_index_in_unsat_vars` lists exactly the variables
 *     where it is positive;
 *   - each score is the weight of the falsified clauses containing the
 *     variable minus that of the clauses in which it is the only true literal;
 *   - `_ccd_vars` lists, each once, exactly the variables with positive score
 *     and `cc_value` set, and `is_in_ccd_vars` is set exactly for them; each
 *     candidate's `index_in_ccd` is its position there;
 *   - no variable is marked `dropped` and the flip's scratch list is empty;
 *   - the dummy variable 0 has score 0, no occurrence in falsified clauses
 *     and is no candidate.
 * `sat_var` is checked only through only_true_var(), that is, only where
 * some clause repeats a variable: elsewhere the flip leaves it alone.
 */

#include <sstream>

#include "utils/zerva.h"

namespace ZERVA {

bool ls_solver::check_invariants(std::string* why) const {
    std::ostringstream err;
    auto fail = [&](void) {
        if (why) *why = err.str();
        return false;
    };
    auto is_true = [&](const lit& l) { return _solution[l.var_num] == (char)l.sense; };

    const int n = _num_vars, m = _num_clauses;
    for (int v = 1; v <= n; v++) {
        if (_solution[v] != 0 && _solution[v] != 1) {
            err << "variable " << v << " has value " << (int)_solution[v];
            return fail();
        }
    }

    // Clauses and the falsified-clause list.
    int falsified = 0;
    for (int c = 0; c < m; c++) {
        const clause& cl = _clauses[c];
        int count = 0, only = -1;
        for (const lit& l : clause_literals(c))
            if (is_true(l)) count++, only = l.var_num;
        if (count != cl.sat_count) {
            err << "clause " << c << ": sat_count " << cl.sat_count << ", true literals " << count;
            return fail();
        }
        int true_xor = 0;
        for (const lit& l : clause_literals(c))
            if (is_true(l)) true_xor ^= l.var_num;
        if (true_xor != cl.true_xor) {
            err << "clause " << c << ": true_xor " << cl.true_xor << ", recomputed " << true_xor;
            return fail();
        }
        if (count == 1 && only_true_var(c) != only) {
            err << "clause " << c << ": only true variable named " << only_true_var(c)
                << ", recomputed " << only;
            return fail();
        }
        if (cl.weight < 1) {
            err << "clause " << c << ": weight " << cl.weight;
            return fail();
        }
        if (count == 0) {
            falsified++;
            const int at = _index_in_unsat_clauses[c];
            if (at < 0 || at >= (int)_unsat_clauses.size() || _unsat_clauses[at] != c) {
                err << "falsified clause " << c << " not at its index " << at;
                return fail();
            }
        }
    }
    if ((int)_unsat_clauses.size() != falsified) {
        err << _unsat_clauses.size() << " listed falsified clauses, " << falsified << " exist";
        return fail();
    }
    // Every falsified clause sits at its own index, so the list has no repeats.

    // Occurrences in falsified clauses and scores.
    std::vector<int> appear((size_t)n + 1, 0);
    std::vector<long long> score((size_t)n + 1, 0);
    for (int c = 0; c < m; c++) {
        const clause& cl = _clauses[c];
        for (const lit& l : clause_literals(c)) {
            if (cl.sat_count == 0) {
                appear[l.var_num]++;
                score[l.var_num] += cl.weight;
            } else if (cl.sat_count == 1 && is_true(l)) {
                score[l.var_num] -= cl.weight;
            }
        }
    }
    int with_appear = 0;
    for (int v = 1; v <= n; v++) {
        const variable& vp = _vars[v];
        if (vp.unsat_appear != appear[v]) {
            err << "variable " << v << ": unsat_appear " << vp.unsat_appear << ", recomputed "
                << appear[v];
            return fail();
        }
        if (vp.score != score[v]) {
            err << "variable " << v << ": score " << vp.score << ", recomputed " << score[v];
            return fail();
        }
        if (appear[v] > 0) {
            with_appear++;
            const int at = _index_in_unsat_vars[v];
            if (at < 0 || at >= (int)_unsat_vars.size() || _unsat_vars[at] != v) {
                err << "variable " << v << " in falsified clauses not at its index " << at;
                return fail();
            }
        }
    }
    if ((int)_unsat_vars.size() != with_appear) {
        err << _unsat_vars.size() << " listed falsified variables, " << with_appear << " exist";
        return fail();
    }

    // The dummy variable 0 absorbs the flip's updates of occurrences that
    // change no score: they must leave it at score 0 and out of the candidates.
    {
        const variable& none = _vars[0];
        if (none.score != 0 || none.is_in_ccd_vars || none.dropped || none.unsat_appear != 0) {
            err << "dummy variable 0: score " << none.score << ", is_in_ccd_vars "
                << none.is_in_ccd_vars << ", dropped " << none.dropped << ", unsat_appear "
                << none.unsat_appear;
            return fail();
        }
    }

    // Candidates.
    if (!_score_dropped.empty()) {
        err << _score_dropped.size() << " variables left in the scratch list of a flip";
        return fail();
    }
    std::vector<char> listed((size_t)n + 1, 0);
    for (size_t i = 0; i < _ccd_vars.size(); i++) {
        const int v = _ccd_vars[i];
        if (v < 1 || v > n) {
            err << "candidate " << v << " out of range";
            return fail();
        }
        if (listed[v]) {
            err << "candidate " << v << " listed twice";
            return fail();
        }
        listed[v] = 1;
        const variable& vp = _vars[v];
        if (vp.index_in_ccd != (int)i) {
            err << "candidate " << v << " at " << i << ": index_in_ccd " << vp.index_in_ccd;
            return fail();
        }
    }
    for (int v = 1; v <= n; v++) {
        const variable& vp = _vars[v];
        if (vp.dropped) {
            err << "variable " << v << " still marked dropped";
            return fail();
        }
        const bool qualifies = vp.score > 0 && vp.cc_value;
        if (qualifies != (bool)listed[v] || vp.is_in_ccd_vars != (bool)listed[v]) {
            err << "variable " << v << ": score " << vp.score << ", cc_value " << vp.cc_value
                << ", listed " << (int)listed[v] << ", is_in_ccd_vars " << vp.is_in_ccd_vars;
            return fail();
        }
    }
    return true;
}

}  // namespace ZERVA
