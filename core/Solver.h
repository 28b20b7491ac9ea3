/*
 * Solver.h -- the CDCL engine of Orvale.
 *
 * One object holds the whole state of a solving run: variables and their
 * assignment trail, the clause arena with its binary and long watch lists,
 * the three learnt clause tiers, the three branching scores (VSIDS, CHB and
 * the conflict-distance score) with their decision heaps, the duplicate
 * learnt table, the local search engine used for rephasing, and every
 * counter.  The implementation is spread over one file per technique; the
 * banners below name the file that implements each group of members.
 *
 * All fields are public: the simplifier (simp/SimpSolver.h) derives from this
 * class and works on the same data, and the tests inspect it directly.
 */
#ifndef Kelmora_Solver_h
#define Kelmora_Solver_h

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/DuplicateTable.h"
#include "core/SolverOptions.h"
#include "core/SolverTypes.h"
#include "mtl/Alg.h"
#include "mtl/KeyedHeap.h"
#include "mtl/Vec.h"
#include "utils/crand.h"
#include "utils/zerva.h"

namespace Kelmora {

// 0.95^age, the CHB decay of a variable left alone for `age` conflicts.  The
// common small ages are looked up in a table filled, before main, by the
// very same library call, so a looked-up factor is bit-identical to the one
// computed; larger ages call pow.
struct ChbDecayTable {
    static constexpr uint32_t size = 2048;
    double factor[size];
    ChbDecayTable();
};
extern const ChbDecayTable chb_decay_table;  // branch.cc
inline double chbDecay(uint32_t age) {
    return age < ChbDecayTable::size ? chb_decay_table.factor[age] : pow(0.95, age);
}

class Solver {
public:
    // ------------------------------------------------------------------
    // Nested types
    // ------------------------------------------------------------------
    struct VarData {
        CRef reason;  // clause that implied the variable; CRef_Undef for decisions
        int level;    // decision level of the latest assignment
    };
    static inline VarData mkVarData(CRef cr, int l) { VarData d = {cr, l}; return d; }

    struct Watcher {
        CRef cref;    // the watched clause
        Lit blocker;  // a literal of that clause; the other literal of a binary clause
        Watcher(CRef cr, Lit p) : cref(cr), blocker(p) {}
        bool operator==(const Watcher& w) const { return cref == w.cref; }
        bool operator!=(const Watcher& w) const { return cref != w.cref; }
    };

    struct WatcherDeleted {
        const ClauseAllocator& ca;
        WatcherDeleted(const ClauseAllocator& _ca) : ca(_ca) {}
        bool operator()(const Watcher& w) const { return ca[w.cref].mark() == REMOVED; }
    };

    // Result of locating the level of a conflict (analyze.cc).
    struct ConflictData {
        int nHighestLevel = -1;
        bool bOnlyOneLitFromHighest = false;
    };

    // Fixed window over the most recent values (the LBD restart rule).
    template <class T>
    class MyQueue {
        int max_sz, q_sz;
        int ptr;
        int64_t sum;
        vec<T> q;
    public:
        MyQueue(int sz) : max_sz(sz), q_sz(0), ptr(0), sum(0) { q.growTo(sz, 0); }
        bool full() const { return q_sz == max_sz; }
        int avg() const { return (int)(sum / max_sz); }
        void clear() { sum = 0; q_sz = 0; ptr = 0; }
        void push(T x) {
            if (q_sz == max_sz) sum -= q[ptr];
            else q_sz++;
            sum += x;
            q[ptr++] = x;
            if (ptr == max_sz) ptr = 0;
        }
    };

    // The state of a step of the search loop that is due every `interval`
    // conflicts, counted from its previous run (the two reductions).
    struct ConflictSchedule {
        uint64_t next;      // conflict count at which the step is due
        uint64_t interval;  // conflicts from one run to the next due one
        bool due(uint64_t conflicts) const { return conflicts >= next; }
        void ranAt(uint64_t conflicts) { next = conflicts + interval; }
    };

    // The schedule of learnt clause vivification (vivify.cc): a cycle is due
    // once `conflicts` reaches next_cycle * interval; after it the interval
    // grows by `increment`, so the cycles thin out as the search goes on.
    struct VivifySchedule {
        int64_t next_cycle = 1;  // index of the next cycle
        int interval = 1000;     // conflicts between cycles
        int increment = 1000;    // growth of that interval after each cycle
        uint64_t cycles = 0;     // cycles started
    };

    // The state behind the local search call from the current trail (rephase.cc).
    struct TrailSearchSchedule {
        int freeze = 0;               // episodes to wait before the next call
        bool mediation_used = false;  // ls_mediation_soln was used as phases since the last call
    };

    // The clause marks the engine uses, by their names in Clause::Mark.
    static constexpr unsigned LOCAL = Clause::LOCAL;
    static constexpr unsigned REMOVED = Clause::REMOVED;
    static constexpr unsigned TIER2 = Clause::TIER2;
    static constexpr unsigned CORE = Clause::CORE;

    // ------------------------------------------------------------------
    // Construction and variables, in Solver.cc
    // ------------------------------------------------------------------
    // The settings are copied: the options object need not outlive the solver.
    explicit Solver(const SolverOptions& opts = SolverOptions());
    // Takes the settings of `now`: all of them, or, given the options they replace, those
    // whose option changed (a live object keeps what its search has made of the others).
    void applyOptions(const SolverOptions& now, const SolverOptions* before = nullptr);
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    Var newVar(bool polarity = true, bool dvar = true);
    // The memory one more variable costs the engine, in bytes, once its arrays have grown to
    // hold it (an estimate from the element sizes; a growing array may hold up to twice that).
    static size_t bytesPerVariable();
    void setDecisionVar(Var v, bool b);
    static double drand(double& seed);

    // ------------------------------------------------------------------
    // Problem clauses, in Solver.cc
    // ------------------------------------------------------------------
    bool addClause_(vec<Lit>& ps);
    void attachClause(CRef cr);
    // Bulk loading of the input: between beginLoad() and endLoad() a stored problem clause is
    // only put into the arena and `clauses`; attachPending() attaches every clause stored since
    // the last call in one sweep (list sizes counted first, then each list filled in clause
    // order, so every list ends up exactly as clause-by-clause attachment leaves it).  It runs
    // before any unit is propagated, so level-0 propagation always sees every clause so far.
    void beginLoad() {
        loading = true;
        load_attached = clauses.size();
    }
    virtual void endLoad();
    virtual void attachPending();
    void detachClause(CRef cr, bool strict = false);
    void removeClause(CRef cr);
    bool locked(const Clause& c) const;
    bool satisfied(const Clause& c) const;
    bool removed(CRef cr) const { return ca[cr].mark() == REMOVED; }

    // ------------------------------------------------------------------
    // Small accessors
    // ------------------------------------------------------------------
    lbool value(Var x) const { return vals[x + x]; }
    lbool value(Lit p) const { return vals[toInt(p)]; }
    // The two entries of a variable in `vals`: p becomes true and ~p false, or both undefined.
    static KELMORA_INLINE void setTrue(lbool* v, Lit p) {
        // The entry of the positive literal is sign(p): true (0) when p is positive.
        const uint8_t s = (uint8_t)sign(p);
        const uint8_t pair[2] = {s, (uint8_t)(s ^ 1)};
        memcpy(v + (toInt(p) & ~1), pair, 2);
    }
    static KELMORA_INLINE void setUndef(lbool* v, Var x) {
        const uint8_t pair[2] = {lbool_Undef.value, lbool_Undef.value};
        memcpy(v + x + x, pair, 2);
    }
    int nVars() const { return vardata.size(); }
    int nAssigns() const { return trail.size(); }
    int nClauses() const { return clauses.size(); }
    int nLearnts() const { return learnts_core.size() + learnts_tier2.size() + learnts_local.size(); }
    int nFreeVars() const {
        return (int)dec_vars - (trail_lim.size() == 0 ? trail.size() : trail_lim[0]);
    }
    bool okay() const { return ok; }
    int decisionLevel() const { return trail_lim.size(); }
    void newDecisionLevel() { trail_lim.push(trail.size()); }
    int level(Var x) const { return vardata[x].level; }
    CRef reason(Var x) const { return vardata[x].reason; }
    uint32_t abstractLevel(Var x) const { return 1u << (level(x) & 31); }
    void interrupt() { asynch_interrupt = true; }
    // The interrupt flag, raised first if the library caller's terminate callback asks to stop
    // (asked once every 256 polls: the loops of preprocessing poll per clause or candidate; the
    // search asks it at every conflict, in progress.cc).
    bool interruptRequested() {
        if (!asynch_interrupt && terminate_fn != nullptr && (++terminate_polls & 255) == 0 &&
            terminate_fn(terminate_data) != 0)
            asynch_interrupt = true;
        return asynch_interrupt;
    }
    // The same for the local search engine, which polls through a plain function.
    static bool pollTerminate(void* solver) {
        Solver* s = static_cast<Solver*>(solver);
        if (!s->asynch_interrupt && s->terminate_fn(s->terminate_data) != 0) s->asynch_interrupt = true;
        return s->asynch_interrupt;
    }
    void clearInterrupt() { asynch_interrupt = false; }

    // ------------------------------------------------------------------
    // Trail, propagation and backtracking, in propagate.cc
    // ------------------------------------------------------------------
    void uncheckedEnqueue(Lit p, int level = 0, CRef from = CRef_Undef);
    CRef propagate();
    template <bool Search> CRef propagateLoop();
    void cancelUntil(int level);

    // ------------------------------------------------------------------
    // Conflict analysis and minimisation, in analyze.cc
    // ------------------------------------------------------------------
    ConflictData FindConflictLevel(CRef confl);
    void analyze(CRef confl, vec<Lit>& out_learnt, int& out_btlevel, int& out_lbd);
    bool litRedundant(Lit p, uint32_t abstract_levels);
    bool binResMinimize(vec<Lit>& out_learnt);
    template <class V> int computeLBD(const V& c);
    template <class V> int computeLBDBelow(const V& c, int bound);
    void analyzeFinal(Lit p, vec<Lit>& out_conflict);

    // ------------------------------------------------------------------
    // Branching heuristics, in branch.cc
    // ------------------------------------------------------------------
    Lit pickBranchLit();
    void bumpDistanceScores(CRef confl);
    void rescaleDistanceScores();  // every distance score and the bump unit times 1e-100
    void rebuildOrderHeap();
    void insertVarOrder(Var x);
    void varBumpActivity(Var v, double mult);
    void varDecayActivity();
    void decayBranchingRates();  // the per-conflict change of var_decay or step_size
    KeyedHeap& activeHeap() {
        return DISTANCE ? order_heap_distance : (VSIDS ? order_heap_VSIDS : order_heap_CHB);
    }

    // ------------------------------------------------------------------
    // Search loop and restarts, in search.cc
    // ------------------------------------------------------------------
    lbool search(int& nof_conflicts);
    void learnFromConflict(CRef confl, const ConflictData& data);
    void backtrackAfterConflict(const ConflictData& data, int backtrack_level);
    bool decide();

    // ------------------------------------------------------------------
    // Restart policies, in restart.cc
    // ------------------------------------------------------------------
    void recordLearntLBD(int lbd);  // the LBD rule's averages (VSIDS mode)
    // CHB mode: the episode's budget is spent; VSIDS mode: the LBD rule, evaluated once after
    // each conflict (`tested` remembers that it was)
    bool timeToRestart(int nof_conflicts, bool& tested);
    void restart();
    // The next assumption to decide: lit_Undef when every assumption holds (the levels of those
    // already true are opened empty), lit_Error when one is false (`conflict` then holds the
    // negated assumptions it follows from).
    Lit nextAssumption();
    // Hands the clause just learnt to learn_fn (library use).
    void exportLearnt();

    // ------------------------------------------------------------------
    // Learnt clause database and compaction, in reduce.cc
    // ------------------------------------------------------------------
    void claBumpActivity(Clause& c);
    void claDecayActivity();
    void reduceDB();
    void reduceDB_Tier2();
    void fileLearntClause(int lbd, int backtrack_level);
    bool timeToReduceTier2() const { return tier2_reduce.due(conflicts); }
    void reduceTier2();  // reduceDB_Tier2 on its schedule
    bool timeToReduceLocal() const { return local_reduce.due(conflicts); }
    void reduceLocal();  // reduceDB on its schedule
    bool removeSatisfiedAtLevel0();
    void removeSatisfied(vec<CRef>& cs);
    void safeRemoveSatisfied(vec<CRef>& cs, unsigned valid_mark);
    void checkGarbage();
    void checkGarbage(double gf);
    virtual void garbageCollect();
    void relocAll(ClauseAllocator& to);

    struct reduceDB_lt {
        ClauseAllocator& ca;
        reduceDB_lt(ClauseAllocator& ca_) : ca(ca_) {}
        bool operator()(CRef x, CRef y) const { return ca[x].activity() < ca[y].activity(); }
    };

    // ------------------------------------------------------------------
    // Learnt clause vivification, in vivify.cc
    // ------------------------------------------------------------------
    bool timeToVivify() const {
        return conflicts >= (uint64_t)(vivify_schedule.next_cycle * vivify_schedule.interval);
    }
    bool vivifyStep();  // vivifyLearnts on its schedule
    bool vivifyLearnts();
    bool vivifyCoreTier();
    bool vivifyTier2();
    void vivifyClause(Clause& c);
    CRef simplePropagate();
    void simpleAnalyze(CRef confl, vec<Lit>& out_learnt, vec<CRef>& reason_clause, bool True_confl);
    void simpleUncheckEnqueue(Lit p, CRef from = CRef_Undef);
    void cancelUntilTrailRecord();

    // ------------------------------------------------------------------
    // Duplicate learnt detection, in duplicates.cc
    // ------------------------------------------------------------------
    int is_duplicate(std::vector<uint32_t>& c);
    // A lookup's identity: the fingerprint and the packed (smallest literal, length) pair.
    struct DupKey {
        uint64_t fingerprint;
        uint64_t head_size;
    };
    DupKey sortedDuplicateKey();
    int bumpDuplicate(const DupKey& k);
    void chargeDuptime(std::chrono::steady_clock::time_point start);
    // Whether a learnt clause of this size and LBD is looked up (the search starts the lookup
    // before the backjump, and fileLearntClause finishes it).
    bool looksUpDuplicate(int size, int lbd) const { return size > 1 && (uint32_t)lbd <= max_lbd_dup; }
    void startDuplicateLookup(const vec<Lit>& c);
    int finishDuplicateLookup();
    void cleanDuplicates(uint64_t& dupl_db_size_limit);

    // ------------------------------------------------------------------
    // Local search calls and rephasing, in rephase.cc
    // ------------------------------------------------------------------
    // budget: work budget of the run, or -1 for ls_mems_num
    // stall: the run's stagnation cutoff in steps (0: none; see ZERVA::ls_limits)
    bool call_ls(bool use_up_build, int64_t budget = -1, int64_t stall = 0);
    bool call_top_trail_local_search();
    bool rand_rephase_new();
    void info_based_rephase();
    // The steps of the search loop: rephasing once enough episodes have passed (true when a
    // top-trail run found a model), and the local search from the current trail
    bool timeToRephase() const { return starts > (uint64_t)state_change_time; }
    bool rephase();
    bool timeToSearchFromTrail() const;
    bool searchFromTrail();
    void rememberLongestTrail();
    // Helpers of the above:
    // a new `zerva` instance of the problem clauses (and the core and tier-2
    // learnts when with_learnts), then the level-0 units; false if empty
    bool buildLocalSearchInstance(bool with_learnts, int64_t max_mems, int64_t stall = 0);
    // ls_mediation_soln completed from the current assignment by propagation
    // over the watch lists, undecided variables taking their saved phase
    void buildPropagatedStart();
    // polarity from a 1-true/0-false assignment
    void phasesFrom(const std::vector<char>& soln);
    // The watch lists packed into one block while a local search run does not need them, and
    // unpacked to exactly what they were (watch_pack.cc); the allocator's free pages returned
    // to the system.
    void packWatches();
    void unpackWatches();
    // Calls run() (which builds and runs the instance) with the watch lists packed when pack,
    // then gives the instance back; the result of run().
    template <class Run>
    bool runLocalSearch(bool pack, Run run);
    static void returnFreeMemory();
    bool watches_packed = false;
    std::vector<Watcher> packed_watchers;  // both families, list by list
    std::vector<uint32_t> packed_lengths;  // per family its list count, then each list's length
    void printLocalSearchLine(const char* prefix, bool res, double seconds) const;

    // ------------------------------------------------------------------
    // Consistency check of the data, in invariants.cc
    // ------------------------------------------------------------------
    // The first broken invariant, named, or "" (the watch lists only when with_watches).
    std::string brokenInvariant(bool with_watches) const;
    // Ends the process with a message when brokenInvariant() finds something; the watch lists
    // are checked at every invariant_full_every-th call.
    void checkInvariants(const char* where);
#ifdef ORVALE_CHECK_INVARIANTS
    static constexpr bool invariant_checks = true;  // the search calls checkInvariants()
#else
    static constexpr bool invariant_checks = false;
#endif
    static constexpr uint64_t invariant_full_every = 8;
    uint64_t invariant_checks_run = 0;

    // ------------------------------------------------------------------
    // Top-level solve, in solve.cc
    // ------------------------------------------------------------------
    lbool solve_();

    // ------------------------------------------------------------------
    // State carried from one solve to the next, in incremental.cc
    // ------------------------------------------------------------------
    void beginLaterSolve();  // rebuilds what describes the last search, not the formula
    bool everyDecisionVariableAssigned() const;
    // Ends the solve without a verdict: records what went wrong (the first fault of the solve
    // is kept), raises the interrupt flag so that every loop winds down, backtracks to level 0.
    lbool internalError(const char* what);
    // At level 0: the assumptions propagated in order, one decision level each, up to the first
    // conflict; lbool_True without one, lbool_False with one (or when the formula is refuted at
    // level 0).  `assigned` gets every literal set above level 0, in trail order; the trail is
    // then taken back to level 0 with phase saving `saving` (0 none, 1 limited, 2 full).
    lbool propagateAssumptions(const vec<Lit>& assumps, vec<Lit>& assigned, int saving);

    // ------------------------------------------------------------------
    // Proof writer, in proof.cc (records buffered in this object's buffer,
    // allocated by the first record)
    // ------------------------------------------------------------------
    static constexpr int drup_buf_size = 2097152;
    static constexpr int drup_flush_limit = 1048576;
    int buf_len;                    // bytes buffered
    unsigned char* drup_buf;        // drup_buf_size bytes; null until the first record
    unsigned char* buf_ptr;         // drup_buf + buf_len
    bool drup_write_failed;         // some write of the proof stream failed
    uint64_t drup_bytes;            // bytes of the proof handed to the stream so far

    // Library use: the caller's name (0-based) of each variable, where the caller's numbering
    // is not the engine's (lib/ipasir.cc); null when they are the same.  Proof records and
    // learnt clauses handed out carry the caller's names.
    const std::vector<Var>* external_names = nullptr;
    Var externalVar(Var v) const { return external_names ? (*external_names)[v] : v; }
    int externalLit(Lit p) const {
        const int x = externalVar(var(p)) + 1;
        return sign(p) ? -x : x;
    }

    inline void byteDRUP(Lit l) {
        // 2 * (var + 1) + sign, without overflow
        unsigned int u = 2u * (unsigned int)externalVar(var(l)) + (unsigned int)sign(l) + 2u;
        do {
            *buf_ptr++ = (unsigned char)((u & 0x7f) | 0x80);
            buf_len++;
            u = u >> 7;
        } while (u);
        *(buf_ptr - 1) &= 0x7f;
    }
    // Makes room for one record of n literals (at most 5 bytes each plus the
    // operation byte and the terminator).  A record that cannot fit even an
    // empty buffer is written in pieces by binDRUP_long.
    inline void drupReserve(int n, FILE* f) {
        if ((int64_t)buf_len + 5 * (int64_t)n + 2 > drup_buf_size) binDRUP_flush(f);
    }
    template <class V>
    void binDRUP(unsigned char op, const V& c, FILE* f) {
        if (drup_buf == nullptr) drupAllocate();
        if (5 * (int64_t)c.size() + 2 > drup_buf_size) {
            // Too long for the buffer: write the record in pieces.
            binDRUP_flush(f);
            *buf_ptr++ = op;
            buf_len++;
            for (int i = 0; i < c.size(); i++) {
                if (buf_len + 5 > drup_buf_size) binDRUP_flush(f);
                byteDRUP(c[i]);
            }
            if (buf_len + 1 > drup_buf_size) binDRUP_flush(f);
            *buf_ptr++ = 0;
            buf_len++;
            binDRUP_flush(f);
            return;
        }
        drupReserve(c.size(), f);
        *buf_ptr++ = op;
        buf_len++;
        for (int i = 0; i < c.size(); i++) byteDRUP(c[i]);
        *buf_ptr++ = 0;
        buf_len++;
        if (buf_len > drup_flush_limit) binDRUP_flush(f);
    }
    void drupAllocate();  // the buffer, or OutOfMemoryException
    void binDRUP_strengthen(const Clause& c, Lit l, FILE* f);
    void binDRUP_flush(FILE* f);
    void binDRUP_long(unsigned char op, const Lit* lits, int n, Lit skip, FILE* f);

    // ------------------------------------------------------------------
    // DIMACS writer, in formula_writer.cc
    // ------------------------------------------------------------------
    void toDimacs(const char* file);
    void toDimacs(FILE* f);
    void toDimacs(FILE* f, Clause& c, vec<Var>& map, Var& max);

    // ==================================================================
    // Data
    // ==================================================================

    // Results
    vec<lbool> model;     // satisfying assignment after a satisfiable verdict
    vec<Lit> conflict;    // after a false verdict under assumptions: negated failed assumptions
    std::string internal_error;  // after a solve without a verdict: an internal fault, or ""
    uint64_t solves = 0;  // solves that reached the search (the first one searches as a single run)

    // Parameters
    FILE* drup_file;               // proof stream; null when no proof is written
    int verbosity;                 // 0 silent, 1 banners, 2 garbage collection lines
    bool quiet;                    // print nothing at all, not even the lines of verbosity 0
                                   // (library use: the caller owns standard output)
    double step_size;              // CHB learning rate
    double step_size_dec;          // decrement of step_size per conflict in CHB mode
    double min_step_size;          // floor of step_size
    int timer;                     // conflicts until the next var_decay increase
    double var_decay;              // VSIDS decay factor
    double clause_decay;           // clause activity decay factor
    double random_var_freq;        // stored only: decisions are never random
    double random_seed;            // seed of drand (random initial activities)
    CRand rng;                     // this object's random choices (rephasing, local search starts)
    bool VSIDS;                    // branching mode: true VSIDS, false CHB
    int ccmin_mode;                // learnt minimisation: 0 none, 1 basic, 2 deep
    int phase_saving;              // 0 none, 1 limited, 2 full
    bool rnd_init_act;             // small random initial VSIDS activities
    double garbage_frac;           // wasted arena fraction that triggers compaction
    int restart_first;             // Luby restart unit
    double restart_inc;            // Luby base
    uint32_t min_number_of_learnts_copies;  // duplicate promotion threshold m
    uint32_t dupl_db_init_size;    // first cleaning limit of the duplicate table
    uint32_t max_lbd_dup;          // largest LBD looked up in the duplicate table
    std::chrono::microseconds duptime;  // wall time spent in duplicate lookups

    // Statistics
    uint64_t starts, decisions, rnd_decisions, propagations, conflicts, conflicts_VSIDS;
    uint64_t dec_vars, clauses_literals, learnts_literals, max_literals, tot_literals;
    uint64_t chrono_backtrack, non_chrono_backtrack;
    uint64_t duplicates_added_conflicts, duplicates_added_tier2, duplicates_added_minimization;
    uint64_t dupl_db_size;
    uint64_t vivified_literals;    // literals removed by learnt clause vivification, in all

    // CHB bookkeeping, one record per variable: assigning and unassigning a variable read and
    // write all four, so they share a cache line.  Stamps are low 32 bits of `conflicts`.
    struct ChbData {
        uint32_t picked;             // when the variable was last assigned
        uint32_t conflicted;         // conflicts it took part in since then
        uint32_t almost_conflicted;  // reasons of learnt literals it occurred in
        uint32_t canceled;           // when it was last unassigned or decayed
    };
    vec<ChbData> chb;

    // Core state
    bool ok;                          // false once the formula is unsatisfiable at level 0
    vec<CRef> clauses;                // problem clauses
    vec<CRef> learnts_core;           // learnt tier: never reduced (mark CORE)
    vec<CRef> learnts_tier2;          // learnt tier: kept while used (mark TIER2)
    vec<CRef> learnts_local;          // learnt tier: halved by activity (mark LOCAL)
    double cla_inc;                   // clause activity increment
    vec<double> activity_CHB;         // CHB score per variable
    vec<double> activity_VSIDS;       // VSIDS score per variable
    vec<double> activity_distance;    // distance score per variable
    double var_inc;                   // VSIDS increment
    OccLists<Lit, vec<Watcher>, WatcherDeleted> watches_bin;  // binary clauses, by literal
    OccLists<Lit, vec<Watcher>, WatcherDeleted> watches;      // longer clauses, by literal
    vec<lbool> vals;                  // current value per literal (toInt); a variable's is vals[2x]
    vec<char> polarity;               // saved phase: 1 assigns false on the next decision
    vec<char> decision;               // 1 when the variable may be a decision
    vec<Lit> trail;                   // assignment stack
    vec<int> trail_lim;               // trail position where each level starts
    vec<VarData> vardata;             // reason and level per variable
    int qhead;                        // next trail position to propagate
    int simpDB_assigns;               // trail size at the last level-0 simplification
    int64_t simpDB_props;             // propagation credit before the next one
    vec<Lit> assumptions;             // decided first, in order, on the levels 1..size()
    KeyedHeap order_heap_CHB;         // decision heap by CHB score
    KeyedHeap order_heap_VSIDS;       // decision heap by VSIDS score
    KeyedHeap order_heap_distance;    // decision heap by distance score
    bool remove_satisfied;            // level-0 simplification removes satisfied problem clauses
    int core_lbd_cut;                 // LBD at or below which a learnt clause is core
    float global_lbd_sum;             // sum of capped LBDs learnt in VSIDS mode
    MyQueue<int> lbd_queue;           // recent LBDs in VSIDS mode
    ConflictSchedule tier2_reduce{10000, 10000};   // demotion of unused tier-2 clauses
    ConflictSchedule local_reduce{15000, 15000};   // halving of the local tier
    ClauseAllocator ca;               // the clause arena
    // Duplicate learnt table: (fingerprint, smallest literal << 32 | size) -> count.
    DuplicateTable ht;
    int confl_to_chrono;              // conflicts before chronological backtracking may be used
    int chrono;                       // level distance that triggers it (-1: never)

    // Scratch data of the algorithms
    // Analysis marks.  Between operations 0 for every variable not fixed at level 0;
    // vivification (vivify.cc) may leave marks on level-0 variables, which no analysis reads.
    vec<char> seen;
    vec<Lit> analyze_stack;           // litRedundant's walk; sized for every variable
    vec<Lit> analyze_toclear;         // variables marked by analyze; sized for every variable
    int analyze_toclear_size;         // entries of analyze_toclear in use
    vec<Lit> add_tmp;                 // survivors of backtracking; VSIDS bumps of analysis
    vec<Lit> add_oc;                  // clause as given to addClause_, for its deletion record
    bool loading;                     // bulk loading: stored clauses wait for attachPending()
    int load_attached;                // clauses[0 .. load_attached) are attached
    vec<int> load_count;              // per literal (toInt): scratch counts of attachPending()
    vec<uint64_t> seen2;              // stamps for LBD (by level) and binary minimisation (by var)
    uint64_t counter;                 // current stamp of seen2
    vec<double> level_incs;           // distance bump per distance, for one conflict
    vec<Lit> learnt_clause;           // the clause being learnt by the search loop
    std::vector<uint32_t> dup_codes;  // literal codes handed to is_duplicate
    std::vector<uint32_t> dup_sorted; // the codes of a lookup, sorted for its key
    DupKey dup_pending{0, 0};         // the learnt clause's lookup between its two halves

    // Interrupt, set from a signal handler (or, in library use, another thread)
    volatile bool asynch_interrupt;

    // Library callbacks.  terminate_fn is polled at every conflict while set (it raises the
    // interrupt flag when it returns non-zero); learn_fn receives every learnt clause of at
    // most learn_max literals, as 0-terminated signed literals.
    int (*terminate_fn)(void*);
    void* terminate_data;
    uint32_t terminate_polls = 0;     // polls of interruptRequested()
    void (*learn_fn)(void*, int*);
    void* learn_data;
    int learn_max;
    std::vector<int> learn_buf;

    // Run limits and progress rows (progress.cc).  The search compares `conflicts` with
    // next_conflict_event once per conflict and `decisions` with decision_limit once per
    // decision; everything else happens in conflictEvent(), which the clock's pulse can bring
    // forward by setting next_conflict_event to 0.
    enum { NoLimit = 0, ConflictLimit = 1, DecisionLimit = 2, PropagationLimit = 3 };
    uint64_t conflict_limit;                  // UINT64_MAX: none
    uint64_t decision_limit;                  // UINT64_MAX: none
    uint64_t propagation_limit = UINT64_MAX;  // checked with the decision limit; UINT64_MAX: none
    int limit_reached;                        // which limit ended the run, or NoLimit
    std::atomic<uint64_t> next_conflict_event;
    std::atomic<bool> progress_pulse;         // raised by the clock's pulse: a row is due
    uint64_t next_row_conflicts;              // conflict count of the next doubling row
    void conflictEvent();
    static void progressPulse(void* solver);  // the pulse's handler (signal context)
    void decisionLimitReached();              // the decision or the propagation limit
    bool limitReachedBeforeSearch();          // a limit of 0: true, with the interrupt raised
    void printProgressRow();
    double progressEstimate() const;          // fraction of the search space covered, 0..1

    // Learnt clause vivification (vivify.cc)
    int trailRecord;                  // trail size when the current clause's probing began
    uint64_t vivify_length_after, vivify_length_before;
    uint64_t s_propagations;          // literals propagated by simplePropagate
    vec<Lit> vivify_learnt;
    vec<CRef> vivify_reasons;
    VivifySchedule vivify_schedule;

    // Distance heuristic (branch.cc)
    vec<int> var_iLevel_tmp;          // distance of each variable from the current conflict
    vec<int> pathCs;                  // per-level counters of the distance walk
    double var_iLevel_inc;            // distance bump unit
    vec<Lit> involved_lits;           // literals touched by the distance walk
    double my_var_decay;              // decay of the bump per distance step
    bool DISTANCE;                    // the distance heap drives decisions

    // Local search and rephasing (rephase.cc)
    int restarts_gap;                 // episodes between two in-search local search calls
    float conflict_ratio;             // trail fraction of the variables allowing such a call
    float percent_ratio;              // trail fraction of max_trail allowing such a call
    int64_t ls_mems_num;              // work budget of call_ls
    int64_t ls_mems_num_top;          // work budget of call_top_trail_local_search
    int state_change_time;            // episodes before rephasing begins
    bool top_trail_improved;          // max_trail grew since the last failed top-trail run
    int switch_heristic_mod;          // episodes between branching mode switches
    int last_switch_starts;           // `starts` at the last switch
    // mode_switch.cc: with mode_switch_effort > 0 the modes switch by propagation work
    int mode_switch_effort = 0;       // propagations of the first phase of each mode (0: by episodes)
    uint64_t mode_switch_props = 0;   // `propagations` at the last switch
    uint64_t mode_switches = 0;       // switches so far in this solve
    void startModeSchedule();
    bool timeToSwitchMode() const;
    void modeSwitched();
    // eager_subsume.cc: the new learnt clause deletes the recent ones it subsumes
    bool eager_subsume = false;
    CRef last_learnt = CRef_Undef;    // fileLearntClause: the clause it stored (two or more literals)
    static constexpr int eager_window = 20;
    vec<CRef> eager_recent;           // the last learnt clauses (emptied by every compaction)
    int eager_next = 0;               // the slot of eager_recent the next clause takes
    vec<uint32_t> eager_mark;         // per literal: the stamp of the clause being compared
    uint32_t eager_stamp = 0;
    uint64_t eager_subsumed = 0;      // learnt clauses deleted
    void eagerSubsume(CRef cr);
    int _opt_info_ratio;              // chance (per mille) of info_based_rephase
    int _opt_confl_trans;             // scale of the conflict counts handed back
    ZERVA::ls_solver zerva;           // the local search engine, a new instance every call
    TrailSearchSchedule trail_search;  // the in-search call from the current trail
    double ls_used_time;              // CPU seconds spent in local search
    int ls_call_num;                  // local search runs so far
    int ls_best_unsat_num;            // fewest falsified clauses of any call_ls run
    bool solved_by_ls;                // a local search run satisfied every clause
    int max_trail;                    // longest trail seen after adding a learnt clause
    int _opt_ls_best;                 // rephasing weight (per mille) of ls_best_soln
    int _opt_ls_med;                  // ... of ls_mediation_soln
    int _opt_top_trl;                 // ... of the top-trail local search
    int _opt_diverse_reverse;         // chance (per mille) of inverting all phases
    bool initial_ls;                  // a solve starts with a local search on the whole formula
                                      // (incremental use turns it off after the first solve)
    bool phases_given = false;        // the caller set phases (library): the first local search
                                      // starts from the saved phases instead of a random point
    std::vector<char> ls_mediation_soln;           // last call_ls assignment (1 true, 0 false)
    std::vector<char> ls_best_soln;                // best call_ls assignment so far
    std::vector<char> top_trail_soln;              // assignment when max_trail last grew
    std::vector<char> top_trail_local_search_soln; // best of the last top-trail run

    // Techniques beside the original search (options in SolverOptions.cc; -classic: all off)
    int ls_first_scale;               // ls_budget.cc: first run's budget per literal, 0 = fixed
    bool reason_bump;                 // reason_bump.cc: bump reason literals in VSIDS mode
    bool target_phases;               // target_phase.cc: decide by target phases in VSIDS mode
    vec<char> target_phase;           // per variable: 0 no target, 1 true, 2 false
    int target_size;                  // trail prefix the target was taken from
    void updateTargetPhase(int conflict_level);     // target_phase.cc, at a conflict
    void resetTargetPhase();                         // target_phase.cc, entering VSIDS mode
    // The sign of the next decision on v: the target when there is one, else the saved phase.
    bool decisionSign(Var v) const {
        return target_phases && VSIDS && target_phase[v] ? target_phase[v] == 2 : polarity[v];
    }
    int64_t firstLocalSearchBudget() const;         // ls_budget.cc
    int ls_first_stall = 0;           // ls_budget.cc: first run's stagnation cutoff per variable
    int64_t firstLocalSearchStall() const;          // ls_budget.cc: in steps, 0 = none
    int vivify_effort = 0;            // vivify.cc: learnt vivification per mille of the search's
                                      // propagations (0: no bound)
    uint64_t vivify_props = 0;        // literals propagated by learnt vivification so far
    uint64_t vivify_prop_limit = UINT64_MAX;  // vivify_props at which the current cycle stops

    // Inprocessing (simp/inprocess.cc): a round of simplification where the search stands at
    // level 0, once it has propagated inprocess_next literals.  The engine alone has no
    // technique; the simplifier overrides inprocess().
    bool inprocessing;                // some inprocessing technique is on
    uint64_t inprocess_interval;      // search propagations before the first round
    uint64_t inprocess_next;          // `propagations` at which the next round is due
    uint64_t inprocess_rounds = 0;    // rounds run
    bool timeToInprocess() const { return inprocessing && propagations >= inprocess_next; }
    virtual bool inprocess() { return true; }  // false: the formula is unsatisfiable
    void bumpReasonLiterals(const vec<Lit>& learnt); // reason_bump.cc, from analyze()
};

// The two bumps of every conflict, inline in the analysis (VSIDS: branch.cc; clause activity:
// reduce.cc).
inline void Solver::varBumpActivity(Var v, double mult) {
    if ((activity_VSIDS[v] += var_inc * mult) > 1e100) {
        for (int i = 0; i < nVars(); i++) activity_VSIDS[i] *= 1e-100;
        var_inc *= 1e-100;
        order_heap_VSIDS.refreshKeys();
    }
    if (order_heap_VSIDS.inHeap(v)) order_heap_VSIDS.decrease(v);
}

inline void Solver::claBumpActivity(Clause& c) {
    if ((c.activity() += cla_inc) > 1e20) {
        for (int i = 0; i < learnts_local.size(); i++) ca[learnts_local[i]].activity() *= 1e-20;
        cla_inc *= 1e-20;
    }
}

// LBD: the number of distinct non-zero decision levels among the literals.
template <class V>
inline int Solver::computeLBD(const V& c) {
    int lbd = 0;
    counter++;
    for (int i = 0; i < c.size(); i++) {
        int l = level(var(c[i]));
        if (l != 0 && seen2[l] != counter) {
            seen2[l] = counter;
            lbd++;
        }
    }
    return lbd;
}

// The LBD when it is below bound, otherwise bound: the count stops as soon as
// it reaches bound.
template <class V>
inline int Solver::computeLBDBelow(const V& c, int bound) {
    int lbd = 0;
    counter++;
    for (int i = 0; i < c.size() && lbd < bound; i++) {
        int l = level(var(c[i]));
        if (l != 0 && seen2[l] != counter) {
            seen2[l] = counter;
            lbd++;
        }
    }
    return lbd;
}

}  // namespace Kelmora

#endif
