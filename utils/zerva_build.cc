/*
 * Building a local search instance and the initial state of a run.
 *
 * An instance is the clause list plus, per variable, its occurrence list and
 * its neighbourhood: every other variable that shares a clause with it.  The
 * clauses and the occurrence lists live in flat arrays: clauses are appended
 * one after the other, and the occurrence lists are laid out by counting
 * first and filling in clause order after, so that building an instance of
 * millions of clauses costs a few large allocations rather than two per
 * variable.
 *
 * Neighbourhoods are what configuration checking reasons about (Cai, Su &
 * Sattar AIJ'11): a flip can change the score of exactly the neighbours of the
 * flipped variable, so only they may become candidates again, and the step
 * loop never scans anything wider.  The neighbours of v, in the order of first
 * encounter, are the variables of v's clauses in clause order and literal
 * order, each kept the first time.  The step loop needs nothing of them but
 * that order, and a visit of v's clauses in clause order, skipping v and
 * whatever it has already met, yields it; the visit can also simply not skip
 * what it has met, since a candidate met again is already listed and a
 * variable that was not taken is not taken the second time either.  So a
 * list costs memory (4 bytes a neighbour: on formulas of short clauses they
 * outweigh the clauses) and saves only the visits of repeated variables.
 * build_neighborhood() therefore stores the list only of a variable whose
 * clauses repeat their variables enough to make the visit more than half as
 * long again as the list (on circuits, where many short clauses share the
 * same few variables); on random formulas and most others no list is stored.
 *
 * A run starts from a complete assignment, given or drawn from the engine's
 * generator.  initialize() then computes from scratch what the step loop later
 * keeps up to date: the true-literal count of each clause (with the last true
 * literal as `sat_var`), unit clause weights, the falsified clauses and the
 * variables occurring in them, every score, and the candidate list.  Once a
 * run is over, release() gives all of that memory back and keeps only
 * the results the CDCL engine reads later.
 *
 * The falsified clauses and their variables live in swap-remove arrays with a
 * position map (`_unsat_clauses`/`_index_in_unsat_clauses`, `_unsat_vars`/
 * `_index_in_unsat_vars`): insertion appends, removal moves the last entry
 * into the hole, both in constant time, and the order is arbitrary.  Their
 * storage is reserved at the start of a run for the largest size they can
 * reach, so the step loop never allocates.
 */

#include <algorithm>
#include <cassert>

#include "utils/zerva.h"

namespace ZERVA {

ls_solver::ls_solver() {}

bool ls_solver::begin(int num_vars, int num_clauses, size_t num_literals,
                      const ls_limits& limits) {
    *this = ls_solver();
    _num_vars = num_vars;
    _num_clauses = num_clauses;
    _max_mems = limits.max_mems;
    _max_steps = std::min(limits.max_steps, kMaxSteps);
    _stall_steps = limits.stall_steps;
    _opt_confl_trans_zerva = limits.conflict_scale;
    _interrupt = limits.interrupt;
    _poll = limits.poll;
    _poll_data = limits.poll_data;
    if (num_literals > kMaxLiterals || !make_space()) {
        _num_vars = _num_clauses = 0;
        std::vector<variable>().swap(_vars);
        std::vector<clause>().swap(_clauses);
        return false;
    }
    _clause_lits.reserve(num_literals);
    return true;
}

bool ls_solver::finish() {
    assert(_num_added == _num_clauses);
    std::vector<int>().swap(_lit_stamp);
    build_occurrences();
    build_neighborhood();
    if (interrupted()) {
        release();
        return false;
    }
    if (!_distinct_vars) {
        _sat_var.assign((size_t)_num_clauses + _additional_len, -1);
    } else if (_split_occurrences) {
        split_occurrences_by_sense();
    }
    return true;
}

bool ls_solver::make_space() {
    if (_num_vars <= 0 || _num_clauses <= 0) return false;
    const size_t nv = (size_t)_num_vars + _additional_len;
    const size_t nc = (size_t)_num_clauses + _additional_len;
    _vars.resize(nv);
    _clauses.resize(nc);
    _num_added = 0;
    _solution.resize(nv, 0);
    _best_solution.resize(nv, 0);
    _index_in_unsat_clauses.resize(nc);
    _index_in_unsat_vars.resize(nv);
    _unsat_stays.resize(nv, 0);
    return true;
}

void ls_solver::add_clause(const int* dimacs_lits, int n) {
    const int c = _num_added++;
    clause& cl = _clauses[c];
    cl.lits_begin = (unsigned)_clause_lits.size();
    // A literal repeated in a clause is kept once: the true-literal counts
    // would count it twice.  (A variable in both signs is kept; the flip
    // handles such clauses, see _distinct_vars.)  A short clause is checked
    // against the literals it has kept so far; a longer one through a stamp
    // per literal, whose array is a cache miss per literal on a large formula.
    const bool short_clause = n <= kShortClause;
    if (!short_clause && _lit_stamp.empty()) _lit_stamp.assign(2 * ((size_t)_num_vars + 1), 0);
    for (int k = 0; k < n; k++) {
        const int l = dimacs_lits[k];
        const int v = l > 0 ? l : -l;
        const unsigned word = lit_word(v, l > 0 ? 1 : 0);
        bool repeated = false;
        if (short_clause) {
            for (size_t j = cl.lits_begin; j < _clause_lits.size() && !repeated; j++)
                repeated = _clause_lits[j] == word;
        } else {
            int& stamp = _lit_stamp[2 * (size_t)v + (l < 0)];
            repeated = stamp == c + 1;
            stamp = c + 1;
        }
        if (repeated) continue;
        _clause_lits.push_back(word);
    }
    assert(_clause_lits.size() <= kMaxLiterals);
    // The next record, a spare one after the last clause, starts where this
    // clause ends.
    _clauses[(size_t)c + 1].lits_begin = (unsigned)_clause_lits.size();
}

void ls_solver::build_occurrences() {
    const size_t nv = _vars.size();
    // In clause order: count, place, fill.
    _occ_begin.assign(nv + 1, 0);
    for (unsigned w : _clause_lits) _occ_begin[(size_t)word_var(w) + 1]++;
    for (size_t v = 1; v <= nv; v++) _occ_begin[v] += _occ_begin[v - 1];
    _occurrences.resize(_occ_begin[nv]);
    std::vector<unsigned> at(_occ_begin.begin(), _occ_begin.end() - 1);
    for (int c = 0; c < _num_clauses; c++)
        for (const lit& l : clause_literals(c))
            _occurrences[at[l.var_num]++] = occurrence(l.sense, c);
    // A variable twice in a clause shows as two neighbouring occurrences.
    _distinct_vars = true;
    for (size_t v = 1; v < nv && _distinct_vars; v++)
        for (size_t k = _occ_begin[v] + 1; k < _occ_begin[v + 1]; k++)
            if (_occurrences[k].clause_num == _occurrences[k - 1].clause_num) {
                _distinct_vars = false;
                break;
            }
}

// The stored lists: those of the variables whose visit of their clauses after
// a flip would be more than half as long again as their list (v's visit reads
// every literal of its clauses but its own, the list its distinct neighbours),
// and the others' while their lists together stay within kSmallListBudget
// entries, in the order of the variables.  Even a visit hardly longer than
// the list costs a few per cent more steps per second (the literals of every
// clause are one more line to read), which a small instance need not pay; a
// large one keeps its memory.  Both lengths are counted with a scratch flag
// array in one pass through the occurrence lists (in clause order: the split
// by sense comes after), and a second pass writes the lists that are kept.
void ls_solver::build_neighborhood() {
    const size_t nv = _vars.size();
    std::vector<char> flag(nv, 0);
    std::vector<unsigned> count(nv + 1, 0);
    const bool interruptible = _interrupt != nullptr || _poll != nullptr;
    size_t total = 0;
    size_t small_lists = 0;  // entries of the lists kept within kSmallListBudget
    // Calls f(u) for each variable of v's clauses other than v, in order, once,
    // and returns the length of the visit.  Every clause is a jump in memory:
    // the passes go through the variables in order, that is through the
    // occurrences in order, so the clauses of the occurrences a little ahead
    // are asked for early, their records first and then their literals.
    const occurrence* const occs = _occurrences.data();
    const unsigned n_occs = (unsigned)_occurrences.size();
    auto each_neighbor = [&](int v, auto&& f) {
        const unsigned first = _occ_begin[v], last = _occ_begin[(size_t)v + 1];
        size_t met = 0;
        for (unsigned k = first; k < last; k++) {
            if (k + 16 < n_occs) __builtin_prefetch(&_clauses[occs[k + 16].clause_num]);
            if (k + 8 < n_occs)
                __builtin_prefetch(_clause_lits.data() + _clauses[occs[k + 8].clause_num].lits_begin);
            const clause_view lits = clause_literals(occs[k].clause_num);
            for (const lit& l : lits) {
                const int u = l.var_num;
                if (u == v) continue;
                met++;
                if (!flag[u]) flag[u] = 1, f(u);
            }
        }
        return met;
    };
    std::vector<int> listed;  // the neighbours just met, to clear their flags
    for (int v = 1; v <= _num_vars; v++) {
        if ((v & 4095) == 0 && interruptible && interrupted()) return;
        listed.clear();
        const size_t visit = each_neighbor(v, [&](int u) { listed.push_back(u); });
        for (int u : listed) flag[u] = 0;
        const size_t list = listed.size();
        // (A variable without neighbours has nothing to store.)
        bool keep = _neighbor_lists > 0 && list > 0;
        if (_neighbor_lists < 0 && list > 0) {
            if (2 * visit > 3 * list) {
                keep = true;
            } else if (small_lists + list <= kSmallListBudget) {
                keep = true;
                small_lists += list;
            }
        }
        _vars[v].neighbors_listed = keep;
        if (keep) count[(size_t)v + 1] = (unsigned)list, total += list;
    }
    if (total == 0) return;
    for (size_t v = 1; v <= nv; v++) count[v] += count[v - 1];
    _nb_begin.swap(count);
    _neighbors.resize(total);
    for (int v = 1; v <= _num_vars; v++) {
        if (!_vars[v].neighbors_listed) continue;
        if ((v & 4095) == 0 && interruptible && interrupted()) return;
        int* out = _neighbors.data() + _nb_begin[v];
        each_neighbor(v, [&](int u) { *out++ = u; });
        for (const int* p = _neighbors.data() + _nb_begin[v]; p != out; ++p) flag[*p] = 0;
    }
}

std::vector<int> ls_solver::neighbors(int v) const {
    if (_vars[v].neighbors_listed)
        return std::vector<int>(_neighbors.begin() + _nb_begin[v], _neighbors.begin() + _nb_begin[(size_t)v + 1]);
    std::vector<int> out;
    std::vector<char> met(_vars.size(), 0);
    // In clause order, whatever the split of the occurrence list.
    std::vector<int> cs;
    for (const occurrence& o : occurrences(v)) cs.push_back(o.clause_num);
    std::sort(cs.begin(), cs.end());
    for (int c : cs)
        for (const lit& l : clause_literals(c))
            if (l.var_num != v && !met[l.var_num]) met[l.var_num] = 1, out.push_back(l.var_num);
    return out;
}

// Once the neighbour lists are laid out (they follow the occurrences in clause
// order), each occurrence list is split stably into its positive and its
// negative occurrences: the flip then visits the literals that became true and
// those that became false in two loops, instead of testing the sense of each
// with a branch that goes either way at random.  A variable twice in a clause
// would have its two occurrences of that clause in different parts, so that
// the flip could not restore their order; such formulas keep the lists whole.
void ls_solver::split_occurrences_by_sense() {
    const size_t nv = _vars.size();
    _occ_split.assign(nv, 0);
    std::vector<occurrence> negative;
    for (size_t v = 0; v < nv; v++) {
        unsigned out = _occ_begin[v];
        negative.clear();
        for (unsigned k = _occ_begin[v]; k < _occ_begin[v + 1]; k++) {
            if (_occurrences[k].sense)
                _occurrences[out++] = _occurrences[k];
            else
                negative.push_back(_occurrences[k]);
        }
        _occ_split[v] = out;
        std::copy(negative.begin(), negative.end(), _occurrences.begin() + (std::ptrdiff_t)out);
    }
}

void ls_solver::release() {
    std::vector<int>().swap(_lit_stamp);
    std::vector<variable>().swap(_vars);
    std::vector<clause>().swap(_clauses);
    std::vector<unsigned>().swap(_clause_lits);
    std::vector<int>().swap(_sat_var);
    std::vector<unsigned>().swap(_occ_begin);
    std::vector<occurrence>().swap(_occurrences);
    std::vector<unsigned>().swap(_occ_split);
    std::vector<unsigned>().swap(_nb_begin);
    std::vector<int>().swap(_neighbors);
    _unsat_clauses.release();
    std::vector<int>().swap(_index_in_unsat_clauses);
    _unsat_vars.release();
    std::vector<int>().swap(_index_in_unsat_vars);
    _ccd_vars.release();
    std::vector<char>().swap(_solution);
    std::vector<int>().swap(_unsat_stays);
    _score_dropped.release();
    _drop_at.release();
    _events.release();
}

void ls_solver::clear_prev_data() {
    std::fill(_index_in_unsat_clauses.begin(), _index_in_unsat_clauses.end(), 0);
    std::fill(_index_in_unsat_vars.begin(), _index_in_unsat_vars.end(), 0);
    std::fill(_unsat_stays.begin(), _unsat_stays.end(), 0);
    // Each list holds every clause or variable at most once: room for the
    // maximum now keeps allocation out of the step loop.
    _unsat_clauses.reserve((size_t)_num_clauses);
    _unsat_vars.reserve((size_t)_num_vars + 1);  // the flip writes one past the end
    _ccd_vars.reserve((size_t)_num_vars + 1);  // the weight update writes one past the end
    _score_dropped.reserve((size_t)_num_vars + 1);
    _drop_at.reserve((size_t)_num_vars + 1);
    size_t most = 0;  // the longest occurrence list
    for (int v = 1; v <= _num_vars; v++)
        most = std::max(most, (size_t)(_occ_begin[(size_t)v + 1] - _occ_begin[v]));
    _events.reserve(most);
}

bool ls_solver::initialize(const std::vector<char>* init_solution) {
    if (init_solution && (long long)init_solution->size() != (long long)_num_vars) return false;
    clear_prev_data();
    if (init_solution) {
        for (int v = 1; v <= _num_vars; v++) {
            _solution[v] = (*init_solution)[v - 1];
            _best_solution[v] = _solution[v];
        }
    } else {
        for (int v = 1; v <= _num_vars; v++) _solution[v] = (char)_random_gen.next(2);
    }

    for (int v = 1; v <= _num_vars; v++) _vars[v].unsat_appear = 0;

    const bool keep_sat_var = !_sat_var.empty();
    for (int c = 0; c < _num_clauses; c++) {
        clause& cl = _clauses[c];
        cl.sat_count = 0;
        cl.true_xor = 0;
        cl.weight = 1;
        int last_true = -1;
        for (const lit& l : clause_literals(c)) {
            if (_solution[l.var_num] == (char)l.sense) {
                cl.sat_count++;
                last_true = l.var_num;
                cl.true_xor ^= l.var_num;
            }
        }
        if (keep_sat_var) _sat_var[c] = last_true;
        if (cl.sat_count == 0) unsat_a_clause(c);
    }
    _avg_clause_weight = 1;
    _delta_total_clause_weight = 0;
    initialize_variable_datas();
    return true;
}

void ls_solver::initialize_variable_datas() {
    for (int v = 1; v <= _num_vars; v++) {
        variable& vp = _vars[v];
        vp.score = 0;
        for (const occurrence& l : occurrences(v)) {
            const clause& cl = _clauses[l.clause_num];
            if (cl.sat_count == 0)
                vp.score += cl.weight;
            else if (cl.sat_count == 1 && _solution[v] == (char)l.sense)
                vp.score -= cl.weight;
        }
    }
    for (int v = 1; v <= _num_vars; v++) {
        variable& vp = _vars[v];
        vp.last_flip_step = 0;
        vp.cc_value = true;
        vp.is_in_ccd_vars = false;
        vp.dropped = false;
        if (vp.score > 0) ccd_push(v);
    }
    variable& none = _vars[0];
    none.last_flip_step = 0;
    none.is_in_ccd_vars = false;
    none.dropped = false;
    none.cc_value = false;
    none.score = 0;
}

void ls_solver::unsat_a_clause(int the_clause) {
    _index_in_unsat_clauses[the_clause] = (int)_unsat_clauses.size();
    _unsat_clauses.push_back(the_clause);
    for (const lit& l : clause_literals(the_clause))
        if (_vars[l.var_num].unsat_appear++ == 0) unsat_var_enters(l.var_num);
}

}  // namespace ZERVA
