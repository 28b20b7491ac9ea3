/*
 * Building a local search instance and the initial state of a run.
 *
 * An instance is the clause list plus, per variable, its occurrence list and
 * its neighbourhood: every other variable that shares a clause with it, each
 * listed once.  All three live in flat arrays: clauses are appended one after
 * the other, the occurrence lists are laid out by counting first and filling
 * in clause order after, and the neighbour lists are appended variable by
 * variable, so that building an instance of millions of clauses costs a few
 * large allocations rather than two per variable.
 *
 * Neighbourhoods are what configuration checking reasons about (Cai, Su &
 * Sattar AIJ'11): a flip can change the score of exactly the neighbours of the
 * flipped variable, so only they may become candidates again, and the step
 * loop never scans anything wider.  The lists are built once per instance with
 * a scratch flag array, in time proportional to the sum over variables of the
 * lengths of the clauses they occur in; on formulas with long clauses this is
 * the largest cost of construction and the neighbour lists can outweigh the
 * clauses in memory.  On formulas of short clauses the cost is rather the
 * jumps through memory from an occurrence to its clause, which the build
 * avoids by one ordered pass over the clauses (see build_neighborhood).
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
    _max_steps = limits.max_steps;
    _opt_confl_trans_zerva = limits.conflict_scale;
    _interrupt = limits.interrupt;
    _poll = limits.poll;
    _poll_data = limits.poll_data;
    if (!make_space()) {
        _num_vars = _num_clauses = 0;
        return false;
    }
    _clause_vars.reserve(num_literals);
    _clause_senses.reserve(num_literals);
    return true;
}

bool ls_solver::finish() {
    assert(_num_added == _num_clauses);
    std::vector<int>().swap(_lit_stamp);
    build_neighborhood();
    if (interrupted()) {
        release();
        return false;
    }
    if (_distinct_vars && _split_occurrences) split_occurrences_by_sense();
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
    cl.lits_begin = _clause_vars.size();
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
        const unsigned char sense = l > 0 ? 1 : 0;
        bool repeated = false;
        if (short_clause) {
            for (size_t j = cl.lits_begin; j < _clause_vars.size() && !repeated; j++)
                repeated = _clause_vars[j] == v && _clause_senses[j] == sense;
        } else {
            int& stamp = _lit_stamp[2 * (size_t)v + (l < 0)];
            repeated = stamp == c + 1;
            stamp = c + 1;
        }
        if (repeated) continue;
        _clause_vars.push_back(v);
        _clause_senses.push_back(sense);
    }
    cl.lits_size = (int)(_clause_vars.size() - cl.lits_begin);
}

void ls_solver::build_neighborhood() {
    const size_t nv = _vars.size();

    // Occurrence lists in clause order: count, place, fill.
    _occ_begin.assign(nv + 1, 0);
    for (int c = 0; c < _num_clauses; c++)
        for (const lit& l : clause_literals(c)) _occ_begin[(size_t)l.var_num + 1]++;
    for (size_t v = 1; v <= nv; v++) _occ_begin[v] += _occ_begin[v - 1];
    _occurrences.resize(_occ_begin[nv]);
    {
        std::vector<size_t> at(_occ_begin.begin(), _occ_begin.end() - 1);
        for (int c = 0; c < _num_clauses; c++)
            for (const lit& l : clause_literals(c))
                _occurrences[at[l.var_num]++] = occurrence(l.sense, c);
    }
    // A variable twice in a clause shows as two neighbouring occurrences.
    _distinct_vars = true;
    for (size_t v = 1; v < nv && _distinct_vars; v++)
        for (size_t k = _occ_begin[v] + 1; k < _occ_begin[v + 1]; k++)
            if (_occurrences[k].clause_num == _occurrences[k - 1].clause_num) {
                _distinct_vars = false;
                break;
            }

    // Neighbour lists, appended variable by variable: the variables of the
    // clauses of v's occurrences, in that order, each kept the first time.
    // Read through the occurrence lists, every clause visited is a jump in
    // memory.  Where the clauses are short, the same sequences are first laid
    // out per variable in one pass over the clauses in order (the variables
    // of clause c copied to the sequence of each of its variables), which
    // reads the clauses once, in order, and yields the same lists.
    size_t stream = 0;  // the total length of those sequences
    for (int c = 0; c < _num_clauses; c++)
        stream += (size_t)_clauses[c].lits_size * (size_t)_clauses[c].lits_size;
    // By default only on formulas too large for the caches to hide the jumps.
    const size_t limit = _max_neighbor_stream >= 0     ? (size_t)_max_neighbor_stream
                         : _clause_vars.size() < (1u << 20) ? 0
                                                          : 4 * _clause_vars.size();
    std::vector<int> seq;
    std::vector<size_t> seq_begin;
    if (stream <= limit) {
        seq_begin.assign(nv + 1, 0);
        for (int c = 0; c < _num_clauses; c++)
            for (const lit& l : clause_literals(c))
                seq_begin[(size_t)l.var_num + 1] += (size_t)_clauses[c].lits_size;
        for (size_t v = 1; v <= nv; v++) seq_begin[v] += seq_begin[v - 1];
        seq.resize(stream);
        std::vector<size_t> at(seq_begin.begin(), seq_begin.end() - 1);
        for (int c = 0; c < _num_clauses; c++) {
            const clause_view lits = clause_literals(c);
            for (const lit& l : lits) {
                int* out = seq.data() + at[l.var_num];
                for (const lit& m : lits) *out++ = m.var_num;
                at[l.var_num] += lits.size();
            }
        }
    }

    _neighbors.clear();
    _nb_begin.assign(nv + 1, 0);
    std::vector<char> flag(nv, 0);
    const bool interruptible = _interrupt != nullptr || _poll != nullptr;
    size_t v = 1;
    if (!seq_begin.empty()) {
        // Counted first, so that the lists take exactly their room.
        for (; v <= (size_t)_num_vars; v++) {
            if ((v & 4095) == 0 && interruptible && interrupted()) break;
            size_t count = 0;
            for (size_t k = seq_begin[v]; k < seq_begin[v + 1]; k++) {
                const int u = seq[k];
                if ((size_t)u != v && !flag[u]) flag[u] = 1, count++;
            }
            for (size_t k = seq_begin[v]; k < seq_begin[v + 1]; k++) flag[seq[k]] = 0;
            _nb_begin[v + 1] = count;
        }
        if (v <= (size_t)_num_vars) {  // interrupted: every list empty
            std::fill(_nb_begin.begin(), _nb_begin.end(), 0);
            return;
        }
        for (v = 1; v <= nv; v++) _nb_begin[v] += _nb_begin[v - 1];
        _neighbors.resize(_nb_begin[nv]);
        for (v = 1; v <= (size_t)_num_vars; v++) {
            int* const first = _neighbors.data() + _nb_begin[v];
            int* out = first;
            for (size_t k = seq_begin[v]; k < seq_begin[v + 1]; k++) {
                const int u = seq[k];
                if ((size_t)u != v && !flag[u]) flag[u] = 1, *out++ = u;
            }
            for (int* p = first; p != out; ++p) flag[*p] = 0;
        }
        return;
    }
    for (; v <= (size_t)_num_vars; v++) {
        _nb_begin[v] = _neighbors.size();
        if ((v & 4095) == 0 && interruptible && interrupted()) break;
        for (const occurrence& occ : occurrences((int)v)) {
            for (const lit& l : clause_literals(occ.clause_num)) {
                const int u = l.var_num;
                if ((size_t)u != v && !flag[u]) {
                    flag[u] = 1;
                    _neighbors.push_back(u);
                }
            }
        }
        for (size_t k = _nb_begin[v]; k < _neighbors.size(); k++) flag[_neighbors[k]] = 0;
    }
    // An interrupted build leaves the remaining lists empty.
    for (; v <= nv; v++) _nb_begin[v] = _neighbors.size();
    // (No shrink_to_fit: the copy would raise the peak; the run frees it all.)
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
        size_t out = _occ_begin[v];
        negative.clear();
        for (size_t k = _occ_begin[v]; k < _occ_begin[v + 1]; k++) {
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
    std::vector<int>().swap(_clause_vars);
    std::vector<unsigned char>().swap(_clause_senses);
    std::vector<size_t>().swap(_occ_begin);
    std::vector<occurrence>().swap(_occurrences);
    std::vector<size_t>().swap(_occ_split);
    std::vector<size_t>().swap(_nb_begin);
    std::vector<int>().swap(_neighbors);
    _unsat_clauses.release();
    std::vector<int>().swap(_index_in_unsat_clauses);
    _unsat_vars.release();
    std::vector<int>().swap(_index_in_unsat_vars);
    _ccd_vars.release();
    std::vector<char>().swap(_solution);
    std::vector<long long>().swap(_unsat_stays);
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
    for (int v = 1; v <= _num_vars; v++) most = std::max(most, _occ_begin[v + 1] - _occ_begin[v]);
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

    for (int c = 0; c < _num_clauses; c++) {
        clause& cl = _clauses[c];
        cl.sat_count = 0;
        cl.sat_var = -1;
        cl.true_xor = 0;
        cl.weight = 1;
        for (const lit& l : clause_literals(c)) {
            if (_solution[l.var_num] == (char)l.sense) {
                cl.sat_count++;
                cl.sat_var = l.var_num;
                cl.true_xor ^= l.var_num;
            }
        }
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
