// The unit tests' view of the local search internals: every private member by
// reference and the private steps, so that a test can drive the step loop one
// flip at a time, set up a state by hand and look at the result.  Only tests
// include this; the engine uses the public interface of utils/zerva.h.

#ifndef ORVALE_TESTS_ZERVA_PROBE_H
#define ORVALE_TESTS_ZERVA_PROBE_H

#include <vector>

#include "utils/zerva.h"

namespace ZERVA {

struct ls_probe {
    explicit ls_probe(ls_solver& s)
        : s(s),
          _vars(s._vars),
          _clauses(s._clauses),
          _clause_lits(s._clause_lits),
          _sat_var(s._sat_var),
          _occurrences(s._occurrences),
          _neighbors(s._neighbors),
          _num_vars(s._num_vars),
          _num_clauses(s._num_clauses),
          _num_added(s._num_added),
          _distinct_vars(s._distinct_vars),
          _neighbor_lists(s._neighbor_lists),
          _split_occurrences(s._split_occurrences),
          _occ_split(s._occ_split),
          _unsat_clauses(s._unsat_clauses),
          _unsat_vars(s._unsat_vars),
          _ccd_vars(s._ccd_vars),
          _solution(s._solution),
          _best_solution(s._best_solution),
          _best_found_cost(s._best_found_cost),
          _step(s._step),
          _mems(s._mems),
          _max_mems(s._max_mems),
          _max_steps(s._max_steps),
          _random_gen(s._random_gen),
          _random_seed(s._random_seed),
          _aspiration_active(s._aspiration_active),
          _swt_threshold(s._swt_threshold),
          _swt_p(s._swt_p),
          _swt_q(s._swt_q),
          _avg_clause_weight(s._avg_clause_weight),
          _delta_total_clause_weight(s._delta_total_clause_weight),
          _interrupt(s._interrupt),
          _init_unsat_nums(s._init_unsat_nums),
          _opt_confl_trans_zerva(s._opt_confl_trans_zerva),
          conflict_ct(s.conflict_ct),
          in_conflicts(s.in_conflicts) {}

    ls_solver& s;
    std::vector<variable>& _vars;
    std::vector<clause>& _clauses;
    std::vector<unsigned>& _clause_lits;
    std::vector<int>& _sat_var;
    std::vector<occurrence>& _occurrences;
    std::vector<int>& _neighbors;
    int& _num_vars;
    int& _num_clauses;
    int& _num_added;
    bool& _distinct_vars;
    int& _neighbor_lists;
    bool& _split_occurrences;
    std::vector<unsigned>& _occ_split;
    int_list& _unsat_clauses;
    int_list& _unsat_vars;
    int_list& _ccd_vars;
    std::vector<char>& _solution;
    std::vector<char>& _best_solution;
    int& _best_found_cost;
    long long& _step;
    long long& _mems;
    long long& _max_mems;
    long long& _max_steps;
    Mersenne& _random_gen;
    int& _random_seed;
    bool& _aspiration_active;
    int& _swt_threshold;
    float& _swt_p;
    float& _swt_q;
    int& _avg_clause_weight;
    long long& _delta_total_clause_weight;
    const volatile bool*& _interrupt;
    int& _init_unsat_nums;
    int& _opt_confl_trans_zerva;
    std::vector<int>& conflict_ct;
    std::vector<int>& in_conflicts;

    clause_view clause_literals(int c) const { return s.clause_literals(c); }
    span<occurrence> occurrences(int v) const { return s.occurrences(v); }
    std::vector<int> neighbors(int v) const { return s.neighbors(v); }
    // Sets a candidate list by hand (each entry's variable record is the caller's).
    void set_candidates(const std::vector<int>& vs) {
        s._ccd_vars.clear();
        for (int v : vs) s._ccd_vars.push_back(v);
    }
    // Candidate lists longer than this have their drops noted by the flip.
    static size_t scan_candidates_up_to() { return ls_solver::kScanCandidatesUpTo; }
    // Makes the instance behave as one where some clause repeats a variable:
    // the flip reads a clause for its only true literal, kept in _sat_var.
    void treat_as_repeating() {
        s._distinct_vars = false;
        s._sat_var.assign((size_t)s._num_clauses + (size_t)s._additional_len, -1);
    }
    int only_true_var(int c) const { return s.only_true_var(c); }
    static size_t small_list_budget() { return ls_solver::kSmallListBudget; }
    bool make_space() { return s.make_space(); }
    bool initialize(const std::vector<char>* init) { return s.initialize(init); }
    int pick_var() { return s.pick_var(); }
    void flip(int v) { s.flip(v); }
    void smooth_clause_weights() { s.smooth_clause_weights(); }
    void trans_conflict() { s.trans_conflict(); }
};

inline ls_probe P(ls_solver& s) { return ls_probe(s); }

}  // namespace ZERVA

#endif
