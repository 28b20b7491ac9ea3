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
 * only_true_var() names that literal's variable; `_unsat_clauses` holds exactly the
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
 * then its neighbours (a stored list, or the literals of its clauses).  Nothing in a step is proportional to the number of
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
#include <limits>
#ifdef ORVALE_LS_TRACE
#include <cstdint>
#include <cstdio>
#endif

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
    long long best_score = vars[best].score;
    int best_age = vars[best].last_flip_step;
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

#ifdef ORVALE_LS_TRACE
// The digest of a run (builds with ORVALE_LS_TRACE only): FNV-1a over the flipped variables in
// order and over the state the run ends in, one line per run on standard error.  Two builds
// whose local search must make the same flips print the same lines.
namespace {
const uint64_t kFnvBasis = 14695981039346656037ull;
inline uint64_t fnv(uint64_t h, long long x) {
    for (int k = 0; k < 8; k++, x >>= 8) h = (h ^ (uint64_t)(x & 0xff)) * 1099511628211ull;
    return h;
}
}  // namespace

void ls_solver::print_trace(bool result, unsigned long long flips) const {
    static int runs = 0;
    uint64_t weights = kFnvBasis, scores = kFnvBasis, sol = kFnvBasis, best = kFnvBasis,
             rates = kFnvBasis;
    for (int c = 0; c < _num_clauses; c++) weights = fnv(weights, (long long)_clauses[c].weight);
    for (int v = 0; v <= _num_vars; v++) {
        scores = fnv(scores, (long long)_vars[v].score);
        sol = fnv(sol, _solution[v]);
        best = fnv(best, _best_solution[v]);
    }
    for (int v : in_conflicts) rates = fnv(fnv(rates, v), conflict_ct[v]);
    fprintf(stderr,
            "lstrace %d vars %d clauses %d result %d steps %lld mems %lld unsat %d -> %d "
            "flips %016llx weights %016llx scores %016llx solution %016llx best %016llx "
            "rates %016llx\n",
            ++runs, _num_vars, _num_clauses, (int)result, _step, _mems, _init_unsat_nums,
            _best_found_cost, flips, (unsigned long long)weights, (unsigned long long)scores,
            (unsigned long long)sol, (unsigned long long)best, (unsigned long long)rates);
}
#endif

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
#ifdef ORVALE_LS_TRACE
        print_trace(true, 0);
#endif
        return true;
    }
#ifdef ORVALE_LS_TRACE
    unsigned long long trace_flips = kFnvBasis;
#endif

    // The flip and the weight update write one entry past the end of these lists.
    assert(_unsat_vars.capacity() > (size_t)_num_vars);
    assert(_ccd_vars.capacity() > (size_t)_num_vars);
    bool result = false;
    // The step at which the run stops for stagnation, moved on whenever the best improves.
    const long long no_stall = std::numeric_limits<long long>::max();
    long long stall_at = _stall_steps > 0 ? _stall_steps : no_stall;
    for (_step = 0;; _step++) {
        if (_step >= _max_steps || _mems > _max_mems || _step >= stall_at) break;
        if ((_step & 4095) == 0 && interrupted()) break;

        const int v = pick_var();
#ifdef ORVALE_LS_TRACE
        trace_flips = fnv(trace_flips, v);
#endif
        flip(v);

        const int unsat = (int)_unsat_clauses.size();
        if (unsat < _best_found_cost) {
            _best_found_cost = unsat;
            std::copy(_solution.begin(), _solution.begin() + _num_vars + 1,
                      _best_solution.begin());
            // The best is reached after this step: _step + 1 steps done.
            if (_stall_steps > 0)
                stall_at = _step + 1 + std::max(_stall_steps, kStallGrowth * (_step + 1));
        }
        if (unsat == 0) {
            result = true;
            break;
        }
    }
    // A solving step completes without advancing _step.
    collect_conflict_counts(result ? _step + 1 : _step);
    trans_conflict();
#ifdef ORVALE_LS_TRACE
    print_trace(result, trace_flips);
#endif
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
        const int* const first = _unsat_vars.data();
        const int* const last = first + _unsat_vars.size();
        if (last - first <= kShortAspirationScan) {
            // Most often no variable qualifies.  On a short list the highest
            // score, found without branches (whose mispredictions would cost
            // more than the pass), settles that; the best is the first entry
            // with that score or a later one with the same score.
            long long top = vars[*first].score;
            const int* at = first;
            for (const int* p = first + 1; p != last; ++p) {
                const long long score = vars[*p].score;
                const bool higher = score > top;
                at = higher ? p : at;
                top = higher ? score : top;
            }
            if (top > _aspiration_score) return best_of(vars, at, last);
        } else {
            const int best = best_of(vars, first, last);
            if (vars[best].score > _aspiration_score) return best;
        }
    }

    update_clause_weights();
    const int c = _unsat_clauses[_random_gen.next((int)_unsat_clauses.size())];
    const clause_view lits = clause_literals(c);
    if (lits.empty()) return 0;
    int best = lits[0].var_num;
    for (size_t k = 1; k < lits.size(); k++)
        if (better(vars[lits[k].var_num], vars[best])) best = lits[k].var_num;
    return best;
}

void ls_solver::flip(int flipv) {
    variable* const vars = _vars.data();
    clause* const clauses = _clauses.data();
    const unsigned* const clause_lits = _clause_lits.data();
    int* const sat_var = _sat_var.data();
    char* const sol = _solution.data();
    variable& fv = vars[flipv];

    // The lists the flip changes, in locals (their ends written back below):
    // nothing here can reallocate them, so the compiler keeps them in registers.
    int* const unsat_clauses = _unsat_clauses.data();
    size_t n_unsat_clauses = _unsat_clauses.size();
    int* const index_in_unsat_clauses = _index_in_unsat_clauses.data();
    int* const unsat_vars = _unsat_vars.data();
    size_t n_unsat_vars = _unsat_vars.size();
    int* const index_in_unsat_vars = _index_in_unsat_vars.data();
    int* const unsat_stays = _unsat_stays.data();
    int* const dropped = _score_dropped.data();
    size_t n_dropped = _score_dropped.size();
    const int step = (int)_step;

    // On a long candidate list a candidate whose score falls to zero or below
    // is noted (once) for removal; a short one is simply scanned afterwards.
    const bool track = _ccd_vars.size() > kScanCandidatesUpTo;
    const bool distinct = _distinct_vars;
    _track_drops = track;
    auto lower = [&](int v, long long w) {
        variable& vp = vars[v];
        vp.score -= w;
        if (track && (vp.is_in_ccd_vars & !vp.dropped & (vp.score <= 0))) {
            vp.dropped = true;
            dropped[n_dropped++] = v;
        }
    };

    sol[flipv] = 1 - sol[flipv];
    const unsigned value = (unsigned)sol[flipv];
    const long long org = fv.score;
    const occurrence* const occ_first = _occurrences.data() + _occ_begin[flipv];
    const occurrence* const occ_last = _occurrences.data() + _occ_begin[(size_t)flipv + 1];
    _mems += (long long)(occ_last - occ_first);

    // c leaves the falsified clauses, its variables lose c's weight (the
    // reverse of unsat_a_clause, with the score update in the same pass).
    auto leaves_unsat = [&](int cn) {
        const clause& c = clauses[cn];
        const long long w = c.weight;
        const int moved = unsat_clauses[--n_unsat_clauses];
        const int at = index_in_unsat_clauses[cn];
        unsat_clauses[at] = moved;
        index_in_unsat_clauses[moved] = at;
        const unsigned* const first = clause_lits + c.lits_begin;
        const unsigned* const last = clause_lits + clauses[cn + 1].lits_begin;
        // Whether v's stay in _unsat_vars ends goes either way at random: the
        // swap-remove is done without a branch, as a rewrite of the last entry
        // in place when v stays (the list is not empty: v is in it).
        for (const unsigned* l = first; l != last; ++l) {
            const int v = word_var(*l);
            const bool ends = --vars[v].unsat_appear == 0;
            const size_t end = n_unsat_vars - 1;
            const int last_var = unsat_vars[end];
            const size_t pos = ends ? (size_t)index_in_unsat_vars[v] : end;
            unsat_vars[pos] = last_var;
            index_in_unsat_vars[last_var] = (int)pos;
            n_unsat_vars -= ends;
            unsat_stays[v] += step & -(int)ends;
            lower(v, w);
        }
    };
    // c becomes falsified (unsat_a_clause with the score update).
    auto becomes_unsat = [&](int cn) {
        const clause& c = clauses[cn];
        const long long w = c.weight;
        index_in_unsat_clauses[cn] = (int)n_unsat_clauses;
        unsat_clauses[n_unsat_clauses++] = cn;
        const unsigned* const first = clause_lits + c.lits_begin;
        const unsigned* const last = clause_lits + clauses[cn + 1].lits_begin;
        // v's stay in _unsat_vars begins, without a branch: v is written past
        // the end (the list has room for one more) and counted only if new.
        for (const unsigned* l = first; l != last; ++l) {
            const int v = word_var(*l);
            variable& vp = vars[v];
            const bool begins = vp.unsat_appear++ == 0;
            unsat_vars[n_unsat_vars] = v;
            const int at = index_in_unsat_vars[v];
            index_in_unsat_vars[v] = begins ? (int)n_unsat_vars : at;
            n_unsat_vars += begins;
            unsat_stays[v] -= step & -(int)begins;
            vp.score += w;
        }
    };

    if (!_occ_split.empty()) {
        // Occurrences split by sense (see split_occurrences_by_sense): the
        // literals that became true, then those that became false, each part
        // in clause order and free of the test of the sense.  Each pass updates
        // the counts and XORs and settles the transitions 1 <-> 2 (the
        // variable true besides flipv, the XOR of the others, stops or starts
        // breaking c alone) and notes the clauses crossing 0 <-> 1; those then
        // enter or leave the falsified ones in clause order, merged from both
        // parts, which is the order of the occurrence list of one pass.  Only
        // those list operations depend on the order: the scores are sums, and
        // a candidate whose score ends at or below zero is noted by its last
        // decrease whatever the order, so the flip ends in exactly the state
        // of one pass over the occurrences in clause order.
        const occurrence* const occ_mid = _occurrences.data() + _occ_split[flipv];
        const occurrence* const t_first = value ? occ_first : occ_mid;
        const occurrence* const t_last = value ? occ_mid : occ_last;
        const occurrence* const f_first = value ? occ_mid : occ_first;
        const occurrence* const f_last = value ? occ_last : occ_mid;
        int* const rose = _events.data();  // clauses leaving the falsified ones
        size_t n_rose = 0;
        int* const fell = rose + (t_last - t_first);  // clauses becoming falsified
        size_t n_fell = 0;
        // Without branches on the counts, which go either way at random: the
        // variable of a transition 1 <-> 2 gets the weight, any other
        // occurrence adds or takes 0 at the dummy variable 0 (whose score
        // stays 0 and which is never a candidate); every clause is written to
        // the end of its event list, which only advances at a 0 <-> 1 crossing.
        for (const occurrence* occ = t_first; occ != t_last; ++occ) {
            const int cn = occ->clause_num;
            clause& c = clauses[cn];
            const int others = c.true_xor;
            c.true_xor = others ^ flipv;
            const int count = ++c.sat_count;
            const long long two = -(long long)(count == 2);
            vars[others & (int)two].score += (long long)c.weight & two;  // no longer breaks c alone
            rose[n_rose] = cn;
            n_rose += count == 1;
        }
        for (const occurrence* occ = f_first; occ != f_last; ++occ) {
            const int cn = occ->clause_num;
            clause& c = clauses[cn];
            const int others = c.true_xor ^ flipv;
            c.true_xor = others;
            const int count = --c.sat_count;
            const long long one = -(long long)(count == 1);
            variable& vp = vars[others & (int)one];
            vp.score -= (long long)c.weight & one;  // now breaks c alone
            if (track && (vp.is_in_ccd_vars & !vp.dropped & (vp.score <= 0))) {
                vp.dropped = true;
                dropped[n_dropped++] = (int)(&vp - vars);
            }
            fell[n_fell] = cn;
            n_fell += count == 0;
        }
        size_t i = 0, j = 0;
        while (i < n_rose && j < n_fell) {
            if (rose[i] < fell[j])
                leaves_unsat(rose[i++]);
            else
                becomes_unsat(fell[j++]);
        }
        while (i < n_rose) leaves_unsat(rose[i++]);
        while (j < n_fell) becomes_unsat(fell[j++]);
    } else {
        for (const occurrence* occ = occ_first; occ != occ_last; ++occ) {
            const int cn = occ->clause_num;
            clause& c = clauses[cn];
            const int before = c.true_xor;
            c.true_xor = before ^ flipv;
            if (value == occ->sense) {  // the literal became true
                const int count = ++c.sat_count;
                if (count == 1) {
                    if (!distinct) sat_var[cn] = flipv;
                    leaves_unsat(cn);
                } else if (count == 2) {
                    // The variable that was true alone no longer breaks c alone.
                    vars[distinct ? before : sat_var[cn]].score += c.weight;
                }
            } else {  // the literal became false
                const int count = --c.sat_count;
                if (count == 0) {
                    becomes_unsat(cn);
                } else if (count == 1) {
                    if (distinct) {  // the remaining true variable, without reading c
                        lower(c.true_xor, c.weight);
                    } else {
                        const unsigned* const last = clause_lits + clauses[cn + 1].lits_begin;
                        for (const unsigned* l = clause_lits + c.lits_begin; l != last; ++l) {
                            const int v = word_var(*l);
                            if (sol[v] == (char)word_sense(*l)) {
                                lower(v, c.weight);
                                sat_var[cn] = v;
                                break;
                            }
                        }
                    }
                }
            }
        }
    }
    _unsat_clauses.set_size(n_unsat_clauses);
    _unsat_vars.set_size(n_unsat_vars);
    fv.score = -org;
    if (track && fv.is_in_ccd_vars && !fv.dropped) {  // its score was positive and is now negative
        fv.dropped = true;
        dropped[n_dropped++] = flipv;
    }
    _score_dropped.set_size(n_dropped);
    fv.last_flip_step = (int)_step;
    update_cc_after_flip(flipv);
}

void ls_solver::update_cc_after_flip(int flipv) {
    variable* const vars = _vars.data();
    vars[flipv].cc_value = false;
    int* const ccd = _ccd_vars.data();
    size_t n_ccd = _ccd_vars.size();
    long long mems = _mems;

    if (!_track_drops) {
        // Backward pass: the entry moved into a hole comes from the scanned part.
        for (int i = (int)n_ccd - 1; i >= 0; i--) {
            const int v = ccd[i];
            if (vars[v].score <= 0) {
                const int moved = ccd[--n_ccd];
                ccd[i] = moved;
                vars[moved].index_in_ccd = i;
                vars[v].is_in_ccd_vars = false;
                mems++;
            }
        }
    } else if (!_score_dropped.empty()) {
        // The same removals from the candidates noted by the flip, in the order
        // of the backward pass (see the head of this file).
        int* const at = _drop_at.data();
        int n = 0;
        for (int v : _score_dropped) {
            variable& vp = vars[v];
            vp.dropped = false;
            if (vp.score <= 0) {
                vp.is_in_ccd_vars = false;
                at[n++] = vp.index_in_ccd;
            }
        }
        _score_dropped.clear();
        // Highest position first; the lists are short, insertion sort it is.
        for (int i = 1; i < n; i++) {
            const int x = at[i];
            int j = i;
            for (; j > 0 && at[j - 1] < x; j--) at[j] = at[j - 1];
            at[j] = x;
        }
        for (int k = 0; k < n; k++) {
            const size_t last = n_ccd - 1;
            if ((size_t)at[k] != last) {
                const int moved = ccd[last];
                ccd[at[k]] = moved;
                vars[moved].index_in_ccd = at[k];
            }
            n_ccd--;
            mems++;
        }
    }

    if (vars[flipv].neighbors_listed) {
        const int* const nb_first = _neighbors.data() + _nb_begin[flipv];
        const int* const nb_last = _neighbors.data() + _nb_begin[(size_t)flipv + 1];
        for (const int* p = nb_first; p != nb_last; ++p) {
            const int u = *p;
            variable& up = vars[u];
            up.cc_value = true;
            if (up.score > 0 && !up.is_in_ccd_vars) {
                up.is_in_ccd_vars = true;
                up.index_in_ccd = (int)n_ccd;
                ccd[n_ccd++] = u;
                mems++;
            }
        }
    } else {
        // The variables of flipv's clauses in clause order: the neighbours in
        // the order of first encounter, with repeats, which change nothing (a
        // candidate is listed already, and what did not qualify still does
        // not).  flipv itself is passed over without a branch: its cc_value,
        // just cleared, stays false, and it is never appended.
        const clause* const clauses = _clauses.data();
        const unsigned* const clause_lits = _clause_lits.data();
        auto visit = [&](int cn) {
            const unsigned* l = clause_lits + clauses[cn].lits_begin;
            const unsigned* const last = clause_lits + clauses[cn + 1].lits_begin;
            for (; l != last; ++l) {
                const int u = word_var(*l);
                variable& up = vars[u];
                const bool other = u != flipv;
                up.cc_value = up.cc_value | other;
                if (other & (up.score > 0) & !up.is_in_ccd_vars) {
                    up.is_in_ccd_vars = true;
                    up.index_in_ccd = (int)n_ccd;
                    ccd[n_ccd++] = u;
                    mems++;
                }
            }
        };
        const occurrence* a = _occurrences.data() + _occ_begin[flipv];
        const occurrence* const last = _occurrences.data() + _occ_begin[(size_t)flipv + 1];
        if (!_occ_split.empty()) {
            // The two parts of a split list, merged back into clause order.
            const occurrence* const mid = _occurrences.data() + _occ_split[flipv];
            const occurrence* b = mid;
            while (a != mid && b != last) {
                if (a->clause_num < b->clause_num)
                    visit((a++)->clause_num);
                else
                    visit((b++)->clause_num);
            }
            for (; a != mid; ++a) visit(a->clause_num);
            for (; b != last; ++b) visit(b->clause_num);
        } else {
            for (; a != last; ++a) visit(a->clause_num);
        }
    }
    _ccd_vars.set_size(n_ccd);
    _mems = mems;
}

void ls_solver::update_clause_weights() {
    clause* const clauses = _clauses.data();
    variable* const vars = _vars.data();
    for (int c : _unsat_clauses) clauses[c].weight++;

    // Each falsified clause gained weight 1, so each of its variables gains
    // one score point per occurrence in falsified clauses.
    // Whether a variable joins the candidates goes either way at random: it is
    // written past the end of the list (which has room for one more) and
    // counted only if it joins; the records of those that joined are marked
    // after (_unsat_vars holds each variable once).
    _mems += (long long)_unsat_vars.size();
    int* const ccd = _ccd_vars.data();
    const size_t n_before = _ccd_vars.size();
    size_t n_ccd = n_before;
    for (int v : _unsat_vars) {
        variable& vp = vars[v];
        vp.score += vp.unsat_appear;
        ccd[n_ccd] = v;
        n_ccd += (vp.score > 0) & vp.cc_value & !vp.is_in_ccd_vars;
    }
    for (size_t i = n_before; i < n_ccd; i++) {
        variable& vp = vars[ccd[i]];
        vp.is_in_ccd_vars = true;
        vp.index_in_ccd = (int)i;
    }
    _ccd_vars.set_size(n_ccd);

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
        cl.weight = (int)w;
        sum += w;
        if (sum >= _num_clauses) {
            _avg_clause_weight++;
            sum -= _num_clauses;
        }
        if (cl.sat_count == 0) {
            for (const lit& l : clause_literals(c)) vars[l.var_num].score += w;
        } else if (cl.sat_count == 1) {
            vars[only_true_var(c)].score -= w;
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
