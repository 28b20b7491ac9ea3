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
 * then its neighbours.  Nothing in a step is proportional to the number of
 * falsified clauses or variables except the choice of a move, which scans the
 * candidate list or, without candidates, `_unsat_vars`.
 *
 * Two pieces of bookkeeping are kept by events rather than by sweeps, with
 * exactly the results of the sweeps:
 *   - Candidates that lose a positive score are removed as if by one backward
 *     pass over the whole list that swap-removes every entry of non-positive
 *     score: only a candidate whose score fell during the flip can qualify, so
 *     the flip notes those, and their positions are then processed from the
 *     highest down, each hole filled with the current last entry.  In the
 *     backward pass the entry moved into a hole always comes from the part
 *     already scanned and kept, and that is exactly the current last entry,
 *     so both leave the list in the same order.
 *   - The conflict count of a variable (steps after which it stood in a
 *     falsified clause) is the sum of the lengths of its stays in
 *     `_unsat_vars`, added up when it leaves the list and once at the end.
 *
 * The work counter `_mems` measures the candidate scans, the occurrences
 * flipped, the changes of the candidate list and the weight updates, and
 * bounds a run together with the step budget.  No allocation happens inside
 * the loop.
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
    long long best_score = vars[best].score, best_age = vars[best].last_flip_step;
    for (const int* p = first + 1; p != last; ++p) {
        const variable& u = vars[*p];
        if (u.score > best_score || (u.score == best_score && u.last_flip_step < best_age)) {
            best = *p;
            best_score = u.score;
            best_age = u.last_flip_step;
        }
    }
    return best;
}

}  // namespace

bool ls_solver::run(const std::vector<char>* init_solution) {
    _best_found_cost = _num_clauses;
    in_conflicts.clear();
    _step = 0;
    _init_unsat_nums = 0;
    if (init_solution && (long long)init_solution->size() != (long long)_num_vars) {
        conflict_ct.clear();
        return false;
    }
    _random_gen.seed(_random_seed);
    conflict_ct.assign((size_t)_num_vars + 10, 0);
    initialize(init_solution);

    _init_unsat_nums = (int)_unsat_clauses.size();
    if (_init_unsat_nums == 0) {
        _best_solution = _solution;
        _best_found_cost = 0;
        return true;
    }

    bool result = false;
    for (_step = 0;; _step++) {
        if (_step >= _max_steps || _mems > _max_mems) break;
        if ((_step & 4095) == 0 && _interrupt && *_interrupt) break;

        flip(pick_var());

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
    // A solving step completes without advancing _step.
    collect_conflict_counts(result ? _step + 1 : _step);
    trans_conflict();
    return result;
}

void ls_solver::collect_conflict_counts(long long steps_done) {
    for (int v = 1; v <= _num_vars; v++) {
        long long count = _unsat_stays[v];
        if (_vars[v].unsat_appear > 0) count += steps_done;
        conflict_ct[v] = (int)count;
    }
}

int ls_solver::pick_var() {
    assert(!_unsat_clauses.empty());
    const variable* vars = _vars.data();

    if (!_ccd_vars.empty()) {
        const size_t n = _ccd_vars.size();
        _mems += (long long)n;
        return best_of(vars, _ccd_vars.data(), _ccd_vars.data() + n);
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
    const span<lit> lits = clause_literals(c);
    if (lits.empty()) return 0;
    int best = lits[0].var_num;
    for (size_t k = 1; k < lits.size(); k++)
        if (better(vars[lits[k].var_num], vars[best])) best = lits[k].var_num;
    return best;
}

void ls_solver::flip(int flipv) {
    variable* const vars = _vars.data();
    clause* const clauses = _clauses.data();
    const lit* const clause_lits = _clause_lits.data();
    char* const sol = _solution.data();
    variable& fv = vars[flipv];

    // On a long candidate list a candidate whose score falls to zero or below
    // is noted (once) for removal; a short one is simply scanned afterwards.
    const bool track = _ccd_vars.size() > kScanCandidatesUpTo;
    const bool distinct = _distinct_vars;
    _track_drops = track;
    auto raise = [&](int v, long long w) { vars[v].score += w; };
    auto lower = [&](int v, long long w) {
        variable& vp = vars[v];
        vp.score -= w;
        if (track && vp.score <= 0 && vp.is_in_ccd_vars && !vp.dropped) {
            vp.dropped = true;
            _score_dropped.push_back(v);
        }
    };

    sol[flipv] = 1 - sol[flipv];
    const char value = sol[flipv];
    const long long org = fv.score;
    const span<lit> occs = occurrences(flipv);
    _mems += (long long)occs.size();

    for (const lit& occ : occs) {
        const int cn = occ.clause_num;
        clause& c = clauses[cn];
        const long long w = c.weight;
        const lit* const first = clause_lits + c.lits_begin;
        const lit* const last = first + c.lits_size;
        c.true_xor ^= flipv;
        if (value == (char)occ.sense) {  // the literal became true
            if (++c.sat_count == 1) {
                // c leaves the falsified clauses, its variables lose c's weight
                // (the reverse of unsat_a_clause, with the score update in the same pass).
                const int moved = _unsat_clauses.back();
                const int at = _index_in_unsat_clauses[cn];
                _unsat_clauses[at] = moved;
                _index_in_unsat_clauses[moved] = at;
                _unsat_clauses.pop_back();
                c.sat_var = flipv;
                for (const lit* l = first; l != last; ++l) {
                    const int v = l->var_num;
                    if (--vars[v].unsat_appear == 0) unsat_var_leaves(v);
                    lower(v, w);
                }
            } else if (c.sat_count == 2) {
                raise(c.sat_var, w);  // no longer breaks c alone
            }
        } else {  // the literal became false
            if (--c.sat_count == 0) {
                // c becomes falsified (unsat_a_clause with the score update).
                _index_in_unsat_clauses[cn] = (int)_unsat_clauses.size();
                _unsat_clauses.push_back(cn);
                for (const lit* l = first; l != last; ++l) {
                    const int v = l->var_num;
                    if (vars[v].unsat_appear++ == 0) unsat_var_enters(v);
                    raise(v, w);
                }
            } else if (c.sat_count == 1) {
                if (distinct) {  // the remaining true variable, without reading c
                    lower(c.true_xor, w);
                    c.sat_var = c.true_xor;
                } else {
                    for (const lit* l = first; l != last; ++l) {
                        if (sol[l->var_num] == (char)l->sense) {
                            lower(l->var_num, w);
                            c.sat_var = l->var_num;
                            break;
                        }
                    }
                }
            }
        }
    }
    fv.score = -org;
    if (track && fv.is_in_ccd_vars && !fv.dropped) {  // its score was positive and is now negative
        fv.dropped = true;
        _score_dropped.push_back(flipv);
    }
    fv.last_flip_step = _step;
    update_cc_after_flip(flipv);
}

void ls_solver::update_cc_after_flip(int flipv) {
    variable* const vars = _vars.data();
    vars[flipv].cc_value = false;

    if (!_track_drops) {
        // Backward pass: the entry moved into a hole comes from the scanned part.
        for (int i = (int)_ccd_vars.size() - 1; i >= 0; i--) {
            const int v = _ccd_vars[i];
            if (vars[v].score <= 0) {
                const int moved = _ccd_vars.back();
                _ccd_vars[i] = moved;
                vars[moved].index_in_ccd = i;
                _ccd_vars.pop_back();
                vars[v].is_in_ccd_vars = false;
                _mems++;
            }
        }
    } else if (!_score_dropped.empty()) {
        // The same removals from the candidates noted by the flip, in the order
        // of the backward pass (see the head of this file).
        _drop_at.clear();
        for (int v : _score_dropped) {
            variable& vp = vars[v];
            vp.dropped = false;
            if (vp.score <= 0) {
                vp.is_in_ccd_vars = false;
                _drop_at.push_back(vp.index_in_ccd);
            }
        }
        _score_dropped.clear();
        // Highest position first; the lists are short, insertion sort it is.
        int* const at = _drop_at.data();
        const int n = (int)_drop_at.size();
        for (int i = 1; i < n; i++) {
            const int x = at[i];
            int j = i;
            for (; j > 0 && at[j - 1] < x; j--) at[j] = at[j - 1];
            at[j] = x;
        }
        for (int at : _drop_at) {
            const int last = (int)_ccd_vars.size() - 1;
            if (at != last) {
                const int moved = _ccd_vars[last];
                _ccd_vars[at] = moved;
                vars[moved].index_in_ccd = at;
            }
            _ccd_vars.pop_back();
            _mems++;
        }
    }

    for (int u : neighbors(flipv)) {
        variable& up = vars[u];
        up.cc_value = true;
        if (up.score > 0 && !up.is_in_ccd_vars) {
            ccd_push(u);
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
        if (vp.score > 0 && vp.cc_value && !vp.is_in_ccd_vars) ccd_push(v);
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
            for (const lit& l : clause_literals(c)) vars[l.var_num].score += w;
        } else if (cl.sat_count == 1) {
            vars[cl.sat_var].score -= w;
        }
    }
    _delta_total_clause_weight = sum;

    _ccd_vars.clear();
    for (int v = 1; v <= _num_vars; v++) {
        variable& vp = vars[v];
        vp.is_in_ccd_vars = false;
        if (vp.score > 0 && vp.cc_value) ccd_push(v);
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
