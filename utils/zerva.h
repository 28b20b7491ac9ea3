/*
 * ZERVA: a stochastic local search engine for CNF, used by the CDCL engine
 * both as a model finder and as an oracle for saved phases.
 *
 * ---- The interface ------------------------------------------------------
 *
 * An ls_solver holds at most one instance.  The caller
 *
 *   1. build: begin(num_vars, num_clauses, num_literals, limits), then
 *      add_clause() once per clause (DIMACS literals: variable v is v or -v,
 *      1 <= v <= num_vars), then finish(), which lays out the occurrence and
 *      neighbour lists.  begin() forgets everything of an earlier instance,
 *      results included.  finish() returns false when the interrupt flag of
 *      the limits was set during it; the instance is then given back at once
 *      and there is nothing to run.
 *   2. run: run(start) searches from `start` (num_vars entries, 0-based, 1 for
 *      true and 0 for false) or, given nullptr, from a random assignment, and
 *      stops when every clause is satisfied (returns true), when a budget of
 *      the limits is spent or when the interrupt flag is seen set (returns
 *      false).  A start of the wrong length is refused: run() returns false
 *      without a step.  The same instance, limits and start always give the
 *      same flips.
 *   3. read the results: best_assignment() (the assignment of the run that
 *      falsified fewest clauses), initial_unsat(), best_unsat(), steps(), and
 *      the conflict rates: for each 0-based variable in conflict_vars(),
 *      conflict_rates()[v] is the number of steps after which it stood in a
 *      falsified clause, scaled to limits.conflict_scale per step of the run.
 *   4. release(): frees the instance and the state of the run; the results of
 *      step 3 stay readable until the next begin().
 *
 * Nothing here prints or ends the process; the engine never allocates inside
 * the step loop.  The class keeps all its data private; the unit tests reach
 * the internals through the friend `ls_probe` (tests/unit/zerva_probe.h).
 *
 * ---- The method ---------------------------------------------------------
 *
 * The engine keeps one complete assignment and flips one variable per step.
 * Its decisions follow configuration checking with clause weighting, the
 * scheme of Cai & Su (AIJ'13), with the treatment of non-random instances of
 * Cai, Luo & Su (SAT'13), itself built on the configuration
 * checking idea of Cai, Su & Sattar (AIJ'11):
 *
 *   - Every clause carries a weight (>= 1).  The score of a variable is the
 *     weight of the falsified clauses it would satisfy by flipping minus the
 *     weight of the clauses it alone satisfies (which it would break).
 *   - Configuration checking forbids a variable to flip back until one of its
 *     neighbours (variables sharing a clause) has flipped since its own last
 *     flip: `cc_value` records that.  Candidates are the variables with
 *     positive score and `cc_value` set, kept in `_ccd_vars`.  This cheap test
 *     replaces tabu lists and curbs cycling.
 *   - When no candidate exists, the aspiration rule may still take a variable
 *     of a falsified clause whose score beats the average clause weight;
 *     otherwise the weights of all falsified clauses are raised by one (which
 *     reshapes the landscape around the current local minimum) and the best
 *     variable of a random falsified clause is flipped.
 *   - Weights are smoothed whenever the average weight passes a threshold
 *     (SWT: every weight becomes p times itself plus q times the average;
 *     Cai & Su AAAI'12), so that weight gathered long ago does not dominate
 *     for ever; the case for keeping additive weights in check is made by
 *     Thornton et al. AAAI'04.
 *
 * Everything a step needs is maintained incrementally (utils/zerva_search.cc):
 * per clause the number of true literals `sat_count` and the XOR `true_xor`
 * of its true variables, which is the only one when the count is 1 (or, on a
 * formula with a variable twice in a clause, `sat_var`); the falsified
 * clauses and the variables
 * occurring in them in swap-remove arrays with index maps; per variable the
 * score and `unsat_appear` (its occurrences in falsified clauses), and its
 * position in the candidate list.  The construction
 * of an instance and the initial state of a run are in utils/zerva_build.cc,
 * the generator in utils/mersenne.h, and a from-scratch checker of all of the
 * above in utils/zerva_check.cc.
 *
 * Layout: the literals of all clauses lie in one flat array, each a word
 * holding the variable shifted left by one and the sense in bit 0; each
 * clause records where its literals start, and the next clause's start is
 * where they end.  The occurrence lists (clause number and sense, 4 bytes
 * each) lie in a flat array indexed by a start array with one entry per
 * variable plus one; on a formula without a variable twice in a clause each
 * occurrence list holds the positive occurrences before the negative ones,
 * so that the flip visits the literals that became true and those that
 * became false in two loops.  The neighbours of a variable are not stored
 * where they can be read off its clauses at little more cost: after a flip
 * the variables of the flipped variable's clauses are visited in clause
 * order, and a variable met a second time changes nothing, so the visit
 * finds the candidates of a stored list in the same order.  A variable whose
 * clauses repeat their variables so much that the visit would be more than
 * half as long again as the list gets its list, in a flat array like the
 * others, and so do the first others while all such lists stay small (see
 * build_neighborhood).  Positions in the flat arrays are
 * 32-bit: an instance holds fewer than 2^32 literals.  The per-variable and
 * per-clause records hold only what the step loop touches, so that a step
 * reads few cache lines, in 24 and 16 bytes: a run takes fewer than 2^31
 * steps (kMaxSteps), so flip steps and clause weights fit in 32 bits.  The
 * lists a flip changes are int_lists, whose room is fixed when a run starts.
 *
 * Numbering inside: variables run from 1 to `_num_vars` (entry 0 of every
 * per-variable array stands for no variable), clauses from 0 to
 * `_num_clauses` - 1; every per-variable and per-clause array has
 * `_additional_len` spare entries at its end.  Assignments are vectors of char
 * holding 1 for true and 0 for false.
 */

#ifndef ZERVA_ZERVA_H
#define ZERVA_ZERVA_H

#include <cstddef>
#include <string>
#include <vector>

#include "utils/mersenne.h"

namespace ZERVA {

// A literal of a clause, as the clause_literals() view yields it (clauses
// store each literal as one word, see lit_word).  `sense` is 1 for a positive
// literal: the literal is true when the variable's value equals `sense`.
struct lit {
    int var_num;
    unsigned sense;
};

// The stored form of a literal: its variable shifted left by one, its sense in
// bit 0.
inline unsigned lit_word(int var_num, unsigned sense) { return (unsigned)var_num << 1 | sense; }
inline int word_var(unsigned w) { return (int)(w >> 1); }
inline unsigned word_sense(unsigned w) { return w & 1u; }

// One occurrence of a variable: the clause and the sense of its literal there.
struct occurrence {
    unsigned sense : 1;
    int clause_num : 31;

    occurrence(unsigned the_sense, int the_clause) : sense(the_sense), clause_num(the_clause) {}
    occurrence() : sense(0), clause_num(-1) {}
};
static_assert(sizeof(occurrence) == 4, "occurrence must pack sense and clause_num into one word");

// A read-only view of a run of consecutive elements of a flat array.
template <class T>
struct span {
    const T* first = nullptr;
    const T* last = nullptr;
    const T* begin() const { return first; }
    const T* end() const { return last; }
    size_t size() const { return (size_t)(last - first); }
    bool empty() const { return first == last; }
    const T& operator[](size_t i) const { return first[i]; }
    std::vector<T> to_vector() const { return std::vector<T>(first, last); }
};

// The literals of one clause, read from their words.
struct clause_view {
    const unsigned* words;
    size_t n;
    struct iterator {
        const unsigned* w;
        lit operator*() const { return lit{word_var(*w), word_sense(*w)}; }
        iterator& operator++() { return ++w, *this; }
        bool operator!=(const iterator& o) const { return w != o.w; }
    };
    iterator begin() const { return iterator{words}; }
    iterator end() const { return iterator{words + n}; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    lit operator[](size_t i) const { return lit{word_var(words[i]), word_sense(words[i])}; }
};

// A list of ints with room for a maximum fixed by reserve(): it never grows
// in place, so the step loop can hold its end in a local and write it back.
class int_list {
  public:
    void reserve(size_t cap) {  // empties the list
        std::vector<int>(cap).swap(_buf);
        _n = 0;
    }
    void release() {
        std::vector<int>().swap(_buf);
        _n = 0;
    }
    size_t size() const { return _n; }
    bool empty() const { return _n == 0; }
    int* data() { return _buf.data(); }
    const int* data() const { return _buf.data(); }
    const int* begin() const { return _buf.data(); }
    const int* end() const { return _buf.data() + _n; }
    int& operator[](size_t i) { return _buf.data()[i]; }
    int operator[](size_t i) const { return _buf.data()[i]; }
    int back() const { return _buf.data()[_n - 1]; }
    void push_back(int x) { _buf.data()[_n++] = x; }
    void pop_back() { _n--; }
    void clear() { _n = 0; }
    void set_size(size_t n) { _n = n; }  // after writing through data()
    size_t capacity() const { return _buf.size(); }
    std::vector<int> to_vector() const { return std::vector<int>(begin(), end()); }

  private:
    std::vector<int> _buf;
    size_t _n = 0;
};

// What the step loop needs of a variable; its lists are in the flat arrays.
struct variable {
    long long score = 0;     // weighted make minus break
    int last_flip_step = 0;  // below kMaxSteps
    int unsat_appear = 0;    // occurrences in falsified clauses
    int index_in_ccd = 0;    // position in _ccd_vars while is_in_ccd_vars
    bool cc_value = false;   // a neighbour flipped since the variable's own last flip
    bool is_in_ccd_vars = false;
    bool dropped = false;          // listed in _score_dropped during a flip
    bool neighbors_listed = false;  // its neighbours are stored, not read off its clauses
};
static_assert(sizeof(variable) == 24, "a variable record takes 24 bytes");

// The literals of clause c are [_clauses[c].lits_begin, _clauses[c + 1].lits_begin)
// (the spare records after the last clause start where it ends).
struct clause {
    int sat_count = 0;  // true literals under the current assignment
    // The variables of the true literals XOR-ed together: with distinct
    // variables in every clause and sat_count == 1, the only true variable.
    // (Where some clause repeats a variable, _sat_var names it instead.)
    int true_xor = 0;
    int weight = 1;  // at least 1, at most 1 + the steps of a run
    unsigned lits_begin = 0;  // first literal in _clause_lits
};
static_assert(sizeof(clause) == 16, "a clause record takes 16 bytes");

// The budgets and settings of one instance, given to begin().
struct ls_limits {
    long long max_mems = 100000000;   // work budget (see utils/zerva_search.cc)
    long long max_steps = 900000000;  // step budget
    int conflict_scale = 0;           // scale of the conflict rates handed back
    // Stagnation cutoff (0: none): the run stops once it has gone
    // max(stall_steps, kStallGrowth * B) steps without lowering its best count
    // of falsified clauses, B being the number of steps it took to reach that
    // best.  A run that needed long to get where it is gets as much longer
    // to go on: on random formulas the last falsified clauses often take
    // longer than all the others together.
    long long stall_steps = 0;
    // Polled every 4096 steps and during finish(); when set the run stops as
    // if its budget were spent.
    const volatile bool* interrupt = nullptr;
    // Asked at the same points when set; true stops the run as the flag does.
    bool (*poll)(void*) = nullptr;
    void* poll_data = nullptr;
};

class ls_solver {
  public:
    ls_solver();
    ls_solver(const ls_solver&) = delete;
    ls_solver& operator=(const ls_solver&) = delete;
    ls_solver(ls_solver&&) = default;
    ls_solver& operator=(ls_solver&&) = default;  // takes over every member

    // ---- building an instance (utils/zerva_build.cc) -----------------------
    // Starts a new instance of num_clauses clauses holding num_literals
    // literals in all (the room to reserve; at most kMaxLiterals); false, with
    // nothing kept, when there are no variables or no clauses, or too many
    // literals.
    bool begin(int num_vars, int num_clauses, size_t num_literals, const ls_limits& limits);
    // Appends the next clause, given as n DIMACS literals; a literal given
    // twice is kept once.
    void add_clause(const int* dimacs_lits, int n);
    // Lays out the occurrence and neighbour lists once every clause is in;
    // false (the instance released) if the interrupt flag was set meanwhile.
    bool finish();
    // Frees the instance and the state of the run; keeps the results below.
    void release();

    // ---- a run (utils/zerva_search.cc) --------------------------------------
    // From `start` (0-based, 1 true / 0 false, num_vars entries) or, given
    // nullptr, from a random assignment; true when every clause is satisfied.
    bool run(const std::vector<char>* start);

    // ---- results -----------------------------------------------------------
    // The best assignment of the run into out, 0-based, num_vars entries.
    void best_assignment(std::vector<char>& out) const {
        out.resize((size_t)_num_vars);
        for (int v = 0; v < _num_vars; v++) out[(size_t)v] = _best_solution[(size_t)v + 1];
    }
    int initial_unsat() const { return _init_unsat_nums; }  // falsified clauses at the start
    int best_unsat() const { return _best_found_cost; }     // ... of best_assignment()
    long long steps() const { return _step; }               // steps taken
    // The 0-based variables with a positive conflict rate, and the rates, read
    // at those indices (other entries mean nothing).
    const std::vector<int>& conflict_vars() const { return in_conflicts; }
    const std::vector<int>& conflict_rates() const { return conflict_ct; }

    // Recomputes the incremental state from the assignment and the weights and
    // compares; on a mismatch returns false and, if why is given, describes it
    // (utils/zerva_check.cc).  For tests.
    bool check_invariants(std::string* why = nullptr) const;

    // A run stops after at most this many steps, whatever its limits say: flip
    // steps, stays and clause weights (at most 1 + the steps) fit in 31 bits.
    static constexpr long long kMaxSteps = 2147483646;
    // The largest number of literals of an instance: their positions are 32-bit.
    static const size_t kMaxLiterals = 4294967295u;

  private:
    friend struct ls_probe;  // the unit tests' view of the internals

    // ---- instance --------------------------------------------------------
    std::vector<variable> _vars;  // entry 0 stands for no variable
    std::vector<clause> _clauses;
    // The literals of clause c from _clauses[c].lits_begin, as lit_word()s.
    std::vector<unsigned> _clause_lits;
    // Where some clause repeats a variable (!_distinct_vars), per clause with
    // sat_count == 1 the variable of the only true literal; it is set to a
    // true literal's variable whenever sat_count rises from 0 or falls to 1
    // and is not refreshed otherwise, so with sat_count >= 2 it may name a
    // variable that has since become false; nothing reads it then.  Empty
    // with distinct variables, where true_xor names that variable.
    std::vector<int> _sat_var;
    std::vector<unsigned> _occ_begin;     // occurrences of v: [_occ_begin[v], _occ_begin[v + 1])
    std::vector<occurrence> _occurrences;  // per variable, see _occ_split
    // With distinct variables (and _split_occurrences), the positive
    // occurrences of v come first, up to _occ_split[v], then the negative
    // ones, each part in clause order; otherwise empty, the lists wholly in
    // clause order.
    std::vector<unsigned> _occ_split;
    bool _split_occurrences = true;  // off: the lists stay in clause order (tests)
    // The stored neighbour lists, of the variables with neighbors_listed:
    // [_nb_begin[v], _nb_begin[v + 1]), in order of first encounter.  Both
    // empty when no variable has its list.
    std::vector<unsigned> _nb_begin;
    std::vector<int> _neighbors;
    int _num_vars = 0;
    int _num_clauses = 0;
    int _num_added = 0;        // clauses added so far
    std::vector<int> _lit_stamp;  // per literal the last clause (+1) holding it, while adding
    // Clauses up to this length are checked for repeated literals without _lit_stamp.
    static const int kShortClause = 8;
    bool _distinct_vars = true;  // no clause holds a variable twice (set by finish)
    // Which variables get a stored neighbour list: -1 those whose clauses
    // would make the visit after a flip more than 1.5 times as long as the
    // list, and others up to kSmallListBudget entries (see
    // build_neighborhood); 0 none, 1 all (tests).
    int _neighbor_lists = -1;
    static const size_t kSmallListBudget = 1u << 20;
    int _additional_len = 10;  // spare entries of every per-variable/clause array

    // The variable of the only true literal of clause cn, whose sat_count is 1.
    int only_true_var(int cn) const { return _distinct_vars ? _clauses[cn].true_xor : _sat_var[cn]; }

    clause_view clause_literals(int c) const {
        const unsigned at = _clauses[c].lits_begin;
        return clause_view{_clause_lits.data() + at, (size_t)(_clauses[c + 1].lits_begin - at)};
    }
    span<occurrence> occurrences(int v) const {
        return span<occurrence>{_occurrences.data() + _occ_begin[v], _occurrences.data() + _occ_begin[v + 1]};
    }
    // The neighbours of v in the order of first encounter, as stored or read
    // off its clauses (for tests and the checker: it allocates).
    std::vector<int> neighbors(int v) const;

    // ---- incremental state of a run ----------------------------------------
    int_list _unsat_clauses;           // falsified clauses, unordered
    std::vector<int> _index_in_unsat_clauses;  // position of a falsified clause there
    int_list _unsat_vars;              // variables with unsat_appear > 0
    std::vector<int> _index_in_unsat_vars;     // position of such a variable there
    int_list _ccd_vars;                // candidates: score > 0 and cc_value
    std::vector<char> _solution;               // current assignment
    std::vector<char> _best_solution;          // fewest falsified clauses this run
    int _best_found_cost = 0;                  // falsified clauses of _best_solution
    long long _step = 0;
    // Per variable the steps it completed in _unsat_vars, less the step of its
    // entry while it is there: the conflict counts, kept by entry and exit
    // instead of by a pass over _unsat_vars after every step.
    std::vector<int> _unsat_stays;
    int_list _score_dropped;  // scratch of a flip: candidates whose score fell
    int_list _drop_at;        // scratch of a flip: positions of candidates to drop
    int_list _events;         // scratch of a flip: clauses crossing 0 <-> 1 true literals
    bool _track_drops = false;        // this flip notes the candidates it drops
    // Candidate lists up to this length are scanned for removals after a flip.
    static const size_t kScanCandidatesUpTo = 32;
    // Falsified-clause variable lists up to this length are scanned for the
    // aspiration move by their highest score first.
    static const long kShortAspirationScan = 64;

    // ---- budgets and parameters --------------------------------------------
    long long _mems = 0;  // work counter, never reset by a run
    long long _max_mems = 100000000;
    long long _max_steps = 900000000;
    long long _stall_steps = 0;  // stagnation cutoff of the limits (0: none)
    static const long long kStallGrowth = 4;
    Mersenne _random_gen;  // clock-seeded; reseeded with _random_seed by every run
    int _random_seed = 1;
    bool _aspiration_active = true;
    int _aspiration_score = 0;
    int _swt_threshold = 50;  // smoothing threshold on the average clause weight
    float _swt_p = 0.3f;      // smoothing factor of each weight
    float _swt_q = 0.7f;      // smoothing factor of the average weight
    int _avg_clause_weight = 1;
    long long _delta_total_clause_weight = 0;  // weight added since the average last rose
    const volatile bool* _interrupt = nullptr;
    bool (*_poll)(void*) = nullptr;
    void* _poll_data = nullptr;
    bool interrupted() const {
        return (_interrupt != nullptr && *_interrupt) || (_poll != nullptr && _poll(_poll_data));
    }

    // ---- results -----------------------------------------------------------
    int _init_unsat_nums = 0;        // falsified clauses of the initial assignment
    int _opt_confl_trans_zerva = 0;  // scale of the conflict counts handed back
    // After a run, per (1-based) variable the number of steps after which it
    // stood in a falsified clause; after trans_conflict, at the 0-based indices
    // listed in in_conflicts, those counts scaled to a rate per _step steps.
    std::vector<int> conflict_ct;
    std::vector<int> in_conflicts;  // 0-based solver variables with a positive count

    // ---- construction, in utils/zerva_build.cc -----------------------------
    bool make_space();
    void build_occurrences();
    void build_neighborhood();  // the stored neighbour lists
    void split_occurrences_by_sense();
    // false (and nothing changed) for a start of the wrong length
    bool initialize(const std::vector<char>* init_solution);
    void initialize_variable_datas();
    void clear_prev_data();
    void unsat_a_clause(int the_clause);

    // ---- the step loop, in utils/zerva_search.cc ---------------------------
    int pick_var();
    void flip(int flipv);
    void update_cc_after_flip(int flipv);
    void update_clause_weights();
    void smooth_clause_weights();
    void trans_conflict();
    void collect_conflict_counts(long long steps_done);
#ifdef ORVALE_LS_TRACE
    void print_trace(bool result, unsigned long long flips) const;
#endif

    void ccd_push(int v) {
        variable& vp = _vars[v];
        vp.is_in_ccd_vars = true;
        vp.index_in_ccd = (int)_ccd_vars.size();
        _ccd_vars.push_back(v);
    }
    // v starts or ends its stay in _unsat_vars (unsat_appear left or reached 0).
    void unsat_var_enters(int v) {
        _index_in_unsat_vars[v] = (int)_unsat_vars.size();
        _unsat_vars.push_back(v);
        _unsat_stays[v] -= (int)_step;
    }
    void unsat_var_leaves(int v) {
        const int last_var = _unsat_vars.back();
        const int pos = _index_in_unsat_vars[v];
        _unsat_vars[pos] = last_var;
        _index_in_unsat_vars[last_var] = pos;
        _unsat_vars.pop_back();
        _unsat_stays[v] += (int)_step;
    }
};

}  // namespace ZERVA

#endif
