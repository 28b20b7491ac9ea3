/*
 * The step loop of the local search: configuration checking with clause
 * weighting (Cai & Su AIJ'13; Cai, Luo & Su SAT'13).
 *
 * A step picks one variable and flips it:
 *   1. greedy: the best candidate, i.e. the variable of highest score among
 *      those with positive score whose configuration changed (a neighbour
 *      flipped) since their own last flip;
 *   2. aspiration: with no candidate, the best variable of the falsified
 *      clauses if its score beats the average clause weight, even though its
 *      configuration is unchanged (Cai & Su AAAI'12);
 *   3. diversification: otherwise raise the weight of every falsified clause by
 *      one and flip the best variable of a random falsified clause.
 * "Best" is the highest score, ties going to the variable flipped longest ago
 * and then to the earlier entry of the list.  Raising weights makes the
 * clauses that stay falsified in the current local minimum weigh more, which
 * gives their variables positive scores and pushes the search out; once the
 * average weight passes `_swt_threshold` all weights are smoothed towards the
 * average (SWT) so that history fades.
 *
 * Invariants kept between steps (checked from scratch by check_invariants()):
 * every clause's `sat_count` is its number of true literals and, when it is 1,
 * `sat_var` is that literal's variable; `_unsat_clauses` holds exactly the
 * falsified clauses and `_unsat_vars` exactly the variables with
 * `unsat_appear` > 0, which counts their occurrences in falsified clauses;
 * every score is the weighted make-minus-break value; and `_ccd_vars` lists,
 * each once, exactly the variables with positive score and `cc_value` set,
 * with `is_in_ccd_vars` marking membership.  The last holds because a flip
 * changes only the scores of the flipped variable's neighbours, all of which
 * are re-examined, and because the flipped variable leaves the list (its
 * score changes sign) or was not in it.
 *
 * Cost of a step: a flip visits the occurrences of the flipped variable and,
 * for each clause whose true-literal count crosses 0/1 or 2/1, that clause;
 * then its neighbours and one backward pass over the candidate list; the
 * bookkeeping of conflict counts visits `_unsat_vars`.  The work counter
 * `_mems` measures the candidate scans, the occurrences flipped, the changes
 * of the candidate list and the weight updates, and bounds a run together
 * with the step budget.  No allocation happens inside the loop.
 */

#include <algorithm>
#include <cassert>

#include "utils/zerva.h"

namespace ZERVA {

namespace {

// True if u is a better choice than the current best b.
inline bool better(const variable& u, const variable& b) {
    return u.score > b.score || (u.score == b.score && u.last_flip_step < b.last_flip_step);
}

// The best of a non-empty list of variables, with the scan order fixing ties.
inline int best_of(const variable* vars, const int* first, const int* last) {
    int best = *first;
    for (const int* p = first + 1; p != last; ++p)
        if (better(vars[*p], vars[best])) best = *p;
    return best;
}

}  // namespace

bool ls_solver::local_search(const std::vector<char>* init_solution) {
    _random_gen.seed(_random_seed);
    _best_found_cost = _num_clauses;
    conflict_ct.assign((size_t)_num_vars + 10, 0);
    in_conflicts.clear();
    _step = 0;
    initialize(init_solution);

    _init_unsat_nums = (int)_unsat_clauses.size();
    if (_init_unsat_nums == 0) {
        _best_solution = _solution;
        _best_found_cost = 0;
        return true;
    }

    bool result = false;
    int* const ct = conflict_ct.data();
    for (_step = 0;; _step++) {
        if (_step >= _max_steps || _mems > _max_mems) break;
        if ((_step & 4095) == 0 && _interrupt && *_interrupt) break;

        flip(pick_var());

        for (int v : _unsat_vars) ct[v]++;
        const int unsat = (int)_unsat_clauses.size();
        if (unsat < _best_found_cost) {
            _best_found_cost = unsat;
            std::copy(_solution.begin(), _solution.begin() + _num_vars + 1,
                      _best_solution.begin());
        }
        if (unsat == 0) {
            result = true;
            break;
        }
    }
    trans_conflict();
    return result;
}

int ls_solver::pick_var() {
    assert(!_unsat_clauses.empty());
    const variable* vars = _vars.data();

    if (!_ccd_vars.empty()) {
        _mems += (long long)_ccd_vars.size();
        return best_of(vars, _ccd_vars.data(), _ccd_vars.data() + _ccd_vars.size());
    }

    // Only an empty clause can be falsified without falsified variables; the
    // dummy variable 0 then stands in and its flip changes nothing.
    if (_aspiration_active && !_unsat_vars.empty()) {
        _aspiration_score = _avg_clause_weight;
        const int best = best_of(vars, _unsat_vars.data(), _unsat_vars.data() + _unsat_vars.size());
        if (vars[best].score > _aspiration_score) return best;
    }

    update_clause_weights();
    const int c = _unsat_clauses[_random_gen.next((int)_unsat_clauses.size())];
    const std::vector<lit>& lits = _clauses[c].literals;
    if (lits.empty()) return 0;
    int best = lits[0].var_num;
    for (size_t k = 1; k < lits.size(); k++)
        if (better(vars[lits[k].var_num], vars[best])) best = lits[k].var_num;
    return best;
}

void ls_solver::flip(int flipv) {
    variable* const vars = _vars.data();
    clause* const clauses = _clauses.data();
    char* const sol = _solution.data();
    variable& fv = vars[flipv];

    sol[flipv] = 1 - sol[flipv];
    const char value = sol[flipv];
    const long long org = fv.score;
    _mems += (long long)fv.literals.size();

    for (const lit& occ : fv.literals) {
        clause& c = clauses[occ.clause_num];
        const long long w = c.weight;
        if (value == (char)occ.sense) {  // the literal became true
            if (++c.sat_count == 1) {
                sat_a_clause(occ.clause_num);
                c.sat_var = flipv;
                for (const lit& l : c.literals) vars[l.var_num].score -= w;
            } else if (c.sat_count == 2) {
                vars[c.sat_var].score += w;  // no longer breaks c alone
            }
        } else {  // the literal became false
            if (--c.sat_count == 0) {
                unsat_a_clause(occ.clause_num);
                for (const lit& l : c.literals) vars[l.var_num].score += w;
            } else if (c.sat_count == 1) {
                for (const lit& l : c.literals) {
                    if (sol[l.var_num] == (char)l.sense) {
                        vars[l.var_num].score -= w;
                        c.sat_var = l.var_num;
                        break;
                    }
                }
            }
        }
    }
    fv.score = -org;
    fv.last_flip_step = _step;
    update_cc_after_flip(flipv);
}

void ls_solver::update_cc_after_flip(int flipv) {
    variable* const vars = _vars.data();
    vars[flipv].cc_value = false;

    // Backward scan: the entry moved into a hole comes from the scanned part.
    for (int i = (int)_ccd_vars.size() - 1; i >= 0; i--) {
        const int v = _ccd_vars[i];
        if (vars[v].score <= 0) {
            _ccd_vars[i] = _ccd_vars.back();
            _ccd_vars.pop_back();
            vars[v].is_in_ccd_vars = false;
            _mems++;
        }
    }

    for (int u : vars[flipv].neighbor_var_nums) {
        variable& up = vars[u];
        up.cc_value = true;
        if (up.score > 0 && !up.is_in_ccd_vars) {
            _ccd_vars.push_back(u);
            up.is_in_ccd_vars = true;
            _mems++;
        }
    }
}

void ls_solver::update_clause_weights() {
    clause* const clauses = _clauses.data();
    variable* const vars = _vars.data();
    for (int c : _unsat_clauses) clauses[c].weight++;

    // Each falsified clause gained weight 1, so each of its variables gains
    // one score point per occurrence in falsified clauses.
    _mems += (long long)_unsat_vars.size();
    for (int v : _unsat_vars) {
        variable& vp = vars[v];
        vp.score += vp.unsat_appear;
        if (vp.score > 0 && vp.cc_value && !vp.is_in_ccd_vars) {
            _ccd_vars.push_back(v);
            vp.is_in_ccd_vars = true;
        }
    }

    _delta_total_clause_weight += (long long)_unsat_clauses.size();
    if (_delta_total_clause_weight >= _num_clauses) {
        _delta_total_clause_weight -= _num_clauses;
        _avg_clause_weight++;
        if (_avg_clause_weight > _swt_threshold) smooth_clause_weights();
    }
}

void ls_solver::smooth_clause_weights() {
    variable* const vars = _vars.data();
    for (int v = 0; v <= _num_vars; v++) vars[v].score = 0;

    // Single precision throughout, truncating: the weights a run sees depend
    // on this rounding.
    const int scaled = (int)((float)_avg_clause_weight * _swt_q);
    _avg_clause_weight = 0;
    long long sum = 0;
    for (int c = 0; c < _num_clauses; c++) {
        clause& cl = _clauses[c];
        long long w = (long long)((float)cl.weight * _swt_p + (float)scaled);
        if (w <= 0) w = 1;
        cl.weight = w;
        sum += w;
        if (sum >= _num_clauses) {
            _avg_clause_weight++;
            sum -= _num_clauses;
        }
        if (cl.sat_count == 0) {
            for (const lit& l : cl.literals) vars[l.var_num].score += w;
        } else if (cl.sat_count == 1) {
            vars[cl.sat_var].score -= w;
        }
    }
    _delta_total_clause_weight = sum;

    _ccd_vars.clear();
    for (int v = 1; v <= _num_vars; v++) {
        variable& vp = vars[v];
        if (vp.score > 0 && vp.cc_value) {
            _ccd_vars.push_back(v);
            vp.is_in_ccd_vars = true;
        } else {
            vp.is_in_ccd_vars = false;
        }
    }
}

void ls_solver::trans_conflict() {
    in_conflicts.clear();
    for (int i = 0; i < _num_vars; i++) {
        const int count = conflict_ct[(size_t)i + 1];
        if (count > 0) {
            // A positive count implies at least one completed step.
            assert(_step > 0);
            conflict_ct[i] = (int)((long long)count * _opt_confl_trans_zerva / _step);
            in_conflicts.push_back(i);
        }
    }
}

}  // namespace ZERVA
