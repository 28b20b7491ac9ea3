/*
 * SimpSolver.h -- the preprocessing layer of Orvale.
 *
 * A SimpSolver is the engine (core/Solver.h) plus what it takes to simplify the problem clauses
 * once before the search: for every variable the list of problem clauses it occurs in, a count of
 * occurrences for every literal, a queue of clauses waiting to be used as subsumers and a heap of
 * elimination candidates ordered by cost.  While the simplification mode is on, every clause
 * operation of this class keeps that data current, and three rules hold:
 *
 *   - every live problem clause is listed in occurs[v] for each of its variables v (the lists may
 *     still hold removed clauses until they are cleaned) and n_occ counts the live ones;
 *   - the arena gives every problem clause its abstraction word, which the subsumption test
 *     needs;
 *   - the engine's level-0 simplification leaves problem clauses alone (remove_satisfied is
 *     off), so that none disappears behind the back of the occurrence data.
 *
 * Preprocessing runs once: eliminate() ends with a switch-off step that frees the occurrence
 * data for good, drops the abstraction words and hands a plain engine to the search.  Only the
 * clauses saved by elimination (elimclauses) survive it; solve_() uses them to extend a model of
 * the reduced formula to the eliminated variables.
 *
 * The members are implemented in four files: the frame (SimpSolver.cc), subsumption and
 * asymmetric branching (subsume.cc), variable elimination and model extension (eliminate.cc),
 * bulk loading of the input (load.cc).
 */
#ifndef Kelmora_SimpSolver_h
#define Kelmora_SimpSolver_h

#include <cstdint>
#include <vector>

#include "core/Solver.h"
#include "core/SolverTypes.h"
#include "mtl/Heap.h"
#include "mtl/Queue.h"
#include "mtl/Vec.h"

namespace Kelmora {

class SimpSolver : public Solver {
public:
    // ------------------------------------------------------------------
    // Nested types
    // ------------------------------------------------------------------

    // Order of the elimination heap: cheapest first, the cost of a variable being the product of
    // its positive and negative occurrence counts (the number of resolvents it could produce).
    // Equal costs are left in whatever order the heap keeps them.
    struct ElimLt {
        const vec<int>& n_occ;
        explicit ElimLt(const vec<int>& no) : n_occ(no) {}

        uint64_t cost(Var x) const {
            return (uint64_t)(int64_t)n_occ[toInt(mkLit(x))] *
                   (uint64_t)(int64_t)n_occ[toInt(~mkLit(x))];
        }
        bool operator()(Var x, Var y) const { return cost(x) < cost(y); }
    };

    // An entry of an occurrence list is one word: the clause reference in its low occ_ref_bits
    // bits and, in the bits above, a signature of the clause's other variables (see occKey), or
    // a word that holds at least those bits: strengthening only takes variables away, so a
    // signature taken earlier still covers the clause.  The subsumption scan rejects most
    // candidates by the signature, without loading the clause, and the lists take no more room
    // than plain references.  The width of the reference follows the arena: references below
    // its capacity fit, and the entries are encoded again when it grows past the width or when
    // a compaction moves the clauses.
    typedef uint32_t Occ;

    // Deletion test of the occurrence lists: the clause has been removed.
    struct ClauseDeleted {
        const ClauseAllocator& ca;
        const uint32_t& ref_mask;
        ClauseDeleted(const ClauseAllocator& _ca, const uint32_t& mask) : ca(_ca), ref_mask(mask) {}
        bool operator()(const Occ& o) const { return ca[o & ref_mask].mark() == Clause::REMOVED; }
    };

    // ------------------------------------------------------------------
    // Frame: construction, clause operations, solving, compaction, in SimpSolver.cc
    // ------------------------------------------------------------------
    explicit SimpSolver(const SolverOptions& opts = SolverOptions());
    static size_t bytesPerVariable();  // as Solver::bytesPerVariable, with the simplifier's data
    ~SimpSolver() override;

    Var newVar(bool polarity = true, bool dvar = true);
    bool addClause_(vec<Lit>& ps);
    void attachPending() override;
    void endLoad() override;
    void removeClause(CRef cr);
    void updateElimHeap(Var v);
    // One more live occurrence of p.  Its variable's cost only grows, so it can only sink in the
    // elimination heap, and while the other polarity has no occurrence the cost stays 0, which
    // no other cost is below: the sift would not move it and is skipped.
    void countOccurrence(Lit p) {
        const Var x = var(p);
        n_occ[toInt(p)]++;
        touched[x] = 1;
        n_touched++;
        if (n_occ[toInt(~p)] != 0 && elim_heap.inHeap(x)) elim_heap.increase(x);
    }
    bool strengthenClause(CRef cr, Lit l);
    void removeOccurrence(Var v, CRef cr);

    // Occurrence entries (see Occ).
    CRef occRef(Occ o) const { return o & occ_ref_mask; }
    // The signature of c for its entry in the list of v: the bits of c's variables other than v
    // (v is in every clause of its list, so its bit would tell nothing), in place above the
    // reference; 0 when no bit is left.  A long clause gets the bits of all its variables, from
    // its abstraction word, which covers the same and costs no pass over its literals.
    uint32_t occKey(const Clause& c, Var v) const {
        if (c.size() <= kOccKeyExact) return subsumerKey(c, v);
        uint32_t key = 0;
        for (uint32_t a = c.abstraction(); a != 0; a &= a - 1) key |= occ_sig[__builtin_ctz(a)];
        return key;
    }
    // The signature bits of the subsumer c scanning the list of v: exactly those of its
    // variables other than v, which every entry the scan must not pass over holds.
    uint32_t subsumerKey(const Clause& c, Var v) const {
        uint32_t key = 0;
        for (int i = 0; i < c.size(); i++)
            if (var(c[i]) != v) key |= occ_sig[var(c[i]) & 31];
        return key;
    }
    Occ mkOcc(CRef cr, const Clause& c, Var v) const { return cr | occKey(c, v); }
    // The same for all entries of c in one pass over it: `all` gets the bits of all its
    // variables and `twice` those that two or more of them set, and occKeyIn(all, twice, v) is
    // the signature of c in the list of v, the one bit of v left out unless another shares it.
    void occKeys(const Clause& c, uint32_t& all, uint32_t& twice) const {
        all = twice = 0;
        for (int i = 0; i < c.size(); i++) {
            const uint32_t b = occ_sig[var(c[i]) & 31];
            twice |= all & b;
            all |= b;
        }
    }
    uint32_t occKeyIn(uint32_t all, uint32_t twice, Var v) const {
        return all & ~(occ_sig[v & 31] & ~twice);
    }
    // Before an entry of cr is written: widens the references if cr does not fit.
    void fitOccurrence(CRef cr) {
        if (cr > occ_ref_mask) encodeOccurrences(refBitsFor(ca.capacity()));
    }
    // Bits that hold every reference below n.
    static int refBitsFor(uint32_t n) { return n <= 2 ? 1 : 32 - __builtin_clz(n - 1); }
    // Every entry, stale ones included, encoded again with references of `bits` bits (each must
    // fit) and signatures taken from the clauses as they are now.
    void encodeOccurrences(int bits);
    // The width of the references, and the signature bit of each class of variables (v & 31):
    // the 32 - bits bits above the reference are shared out among the classes in turn.
    void setOccRefBits(int bits) {
        occ_ref_bits = bits;
        occ_ref_mask = bits >= 32 ? ~0u : (1u << bits) - 1;
        for (int j = 0; j < 32; j++) occ_sig[j] = bits >= 32 ? 0 : 1u << (bits + j % (32 - bits));
    }
    static const int kOccKeyExact = 16;  // longest clause whose entries exclude their variable
    void setFrozen(Var v, bool b);
    bool isEliminated(Var v) const { return eliminated[v]; }
    // Subsumption and elimination stop early on an interrupt, and in an inprocessing round once
    // its work budget (simp_step_limit, counted in simp_steps) is spent; preprocessing has none.
    bool simpStopped() { return interruptRequested() || simp_steps >= simp_step_limit; }
    void removeSatisfied();

    // The engine's settings and the simplifier's (see Solver::applyOptions).
    void applyOptions(const SolverOptions& now, const SolverOptions* before = nullptr);
    void applySimpOptions(const SolverOptions& now, const SolverOptions* before);
    lbool solve_(bool do_simp = true, bool turn_off_simp = false);
    lbool solveLimited(const vec<Lit>& assumps, bool do_simp = true, bool turn_off_simp = false);

    // Ends preprocessing for good: frees the occurrence data, turns the engine's satisfied-clause
    // removal back on and compacts the arena without abstraction words.
    void turnOffSimplification();

    void garbageCollect() override;
    void relocAll(ClauseAllocator& to);

    // ------------------------------------------------------------------
    // Subsumption, self-subsuming resolution, asymmetric branching, in subsume.cc
    // ------------------------------------------------------------------
    void gatherTouchedClauses();
    bool backwardSubsumptionCheck(bool verbose = false);
    bool implied(const vec<Lit>& c);
    bool asymm(Var v, CRef cr);
    bool asymmVar(Var v);

    // ------------------------------------------------------------------
    // Bounded variable elimination and model extension, in eliminate.cc
    // ------------------------------------------------------------------
    bool merge(const Clause& _ps, const Clause& _qs, Var v, vec<Lit>& out_clause);
    // gates.cc: a definition of v among its clauses pos (with v) and neg (with ~v), its clauses
    // marked in pos_gate and neg_gate
    bool findDefinition(Var v, const vec<CRef>& pos, const vec<CRef>& neg, vec<char>& pos_gate,
                        vec<char>& neg_gate);
    bool findAndGate(Lit p, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg, vec<char>& Ng);
    bool findIteGate(Lit p, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg, vec<char>& Ng);
    bool findXorGate(Var v, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg, vec<char>& Ng);
    bool eliminateVar(Var v);
    bool eliminate_();
    bool eliminate(bool turn_off_elim = false);
    void extendModel();

    // ------------------------------------------------------------------
    // Bounded variable addition, in bva.cc
    // ------------------------------------------------------------------
    // Reencodes products of clauses through new variables (the first is bva_first_var); runs
    // once before elimination when use_bva is on, never when restorable.  False when the
    // formula became unsatisfiable.
    bool boundedVariableAddition();

    // ------------------------------------------------------------------
    // The check of a model before it leaves the solver, in check_model.cc
    // ------------------------------------------------------------------
    // True when `model` satisfies every irredundant clause, every clause kept for an
    // eliminated variable, every level-0 unit and every assumption; otherwise false, with the
    // first falsified one named in internal_error.
    bool modelHolds();

    // ------------------------------------------------------------------
    // Bringing eliminated variables back (incremental use), in restore.cc
    // ------------------------------------------------------------------
    // Every eliminated variable of `lits`, and every one its saved clauses need in turn, is
    // restored: its clauses are added back and it leaves the model extension.  Level 0 only.
    // False when a restored clause makes the formula unsatisfiable.
    bool restoreEliminated(const vec<Lit>& lits);

    // ------------------------------------------------------------------
    // Inprocessing: the schedule in inprocess.cc, one file per technique
    // ------------------------------------------------------------------
    bool inprocess() override;
    // inprocessing follows the techniques' switches
    void updateInprocessing() {
        inprocessing =
            use_substitute || use_probe || use_vivify_irred || use_elim_rounds || use_transred;
    }
    // substitute.cc: equivalent literals from the binary implication graph, then substituted
    bool equivalentLiterals(vec<Lit>& repr);
    bool substituteEquivalences();
    // probe.cc: failed literals among the roots of the binary implication graph, and
    // hyper-binary resolvents; at most `budget` literals propagated
    bool probeRoots(uint64_t budget);
    // vivify_irredundant.cc: the problem clauses of three or more literals, round-robin; at most
    // `budget` literals propagated
    bool vivifyIrredundant(uint64_t budget);
    // elim_round.cc: subsumption and bounded variable elimination over the problem clauses, in
    // the simplification mode entered again for the round; at most `budget` steps of work
    bool eliminateRound(uint64_t budget);
    // transred.cc: binary clauses implied by the other binary clauses, deleted; failed literals
    // met on the way, learnt as units; at most `budget` implications visited
    bool transitiveReduce(uint64_t budget);

    // ==================================================================
    // Data
    // ==================================================================

    // Parameters
    bool parsing;                 // the formula is being read: addClause_ writes no proof record
    int grow;                     // clauses one elimination may add beyond those it removes
    int clause_lim;               // longest resolvent an elimination may produce; -1 no limit
    int subsumption_lim;          // candidates this long or longer are not tested; -1 none
    double simp_garbage_frac;     // wasted arena fraction that triggers compaction in a pass
    bool use_asymm;               // shrink each candidate's clauses by asymmetric branching
    bool use_rcheck;              // do not add a clause that propagation already implies
    bool use_elim;                // perform variable elimination
    bool use_elim_gates;          // elimination resolves only what a gate definition needs
    bool use_bva;                 // bounded variable addition before elimination
    int bva_effort;               // its budget: literals read per literal of the formula
    bool restorable;              // incremental use: eliminated variables can be brought back
    bool use_substitute;          // inprocessing: equivalent literal substitution
    bool use_probe;               // inprocessing: failed literal probing
    int probe_effort;             // its budget, per mille of the search's propagations
    bool use_vivify_irred;        // inprocessing: vivification of the problem clauses
    int vivify_irred_effort;      // its budget, per mille of the search's propagations
    bool use_elim_rounds;         // inprocessing: subsumption and elimination rounds
    int elim_effort;              // their budget in steps, per mille of the search's propagations
    bool use_transred;            // inprocessing: transitive reduction of binary clauses
    int transred_effort;          // its budget in implications visited, per mille likewise

    // Statistics (not printed)
    int merges;                   // resolvents computed or sized by the bound test
    int asymm_lits;               // literals removed by asymmetric branching
    int eliminated_vars;          // variables eliminated (and not restored)
    int eliminated_by_gate = 0;   // of those, through a gate definition
    int restored_vars;            // variables brought back by restoreEliminated
    int substituted_vars;         // variables substituted by an equivalent literal (of those
                                  // counted in eliminated_vars)
    int elimorder;                // 1 at construction; nothing consults it

    // Preprocessing state
    bool use_simplification;      // the simplification mode: on until the switch-off step
    vec<uint32_t> elimclauses;    // saved clauses for model extension, read backwards
    vec<char> touched;            // per variable: got a new clause since the last gathering
    OccLists<Var, vec<Occ>, ClauseDeleted> occurs;  // per variable: problem clauses containing it
    int occ_ref_bits;             // width of the reference in an occurrence entry
    uint32_t occ_ref_mask;        // its bits
    uint32_t occ_sig[32];         // signature bit of each class of variables, in place
    vec<int> n_occ;               // per literal (toInt): live problem clauses containing it
    vec<char> merge_mark;         // per literal: in the clause the bound test resolves against
    vec<CRef> elim_pos, elim_neg; // eliminateVar: the clauses of the variable, by polarity
    vec<char> elim_pos_gate, elim_neg_gate;  // ... those of its definition (gates.cc)
    vec<int> gate_mark;           // gates.cc: per literal, scratch
    Heap<ElimLt> elim_heap;       // elimination candidates, cheapest first
    Queue<CRef> subsumption_queue;  // clauses waiting to be used as subsumers
    vec<char> frozen;             // per variable: must not be eliminated
    vec<char> eliminated;         // per variable: has been eliminated
    // per variable, when restorable: the clauses it was eliminated with, each ended by lit_Undef
    std::vector<std::vector<Lit>> restore_store;
    uint64_t simp_steps = 0;      // work of subsumption and elimination: entries and literals read
    uint64_t simp_step_limit = UINT64_MAX;  // simp_steps at which an inprocessing round stops
    int subsumption_left = 0;     // entries the queue held when a stop emptied it
    int bwdsub_assigns;           // trail entries already used as unit subsumers
    int n_touched;                // literal occurrences added since the last gathering
    CRef bwdsub_tmpunit;          // one-literal clause through which trail units act as subsumers

    // Inprocessing
    uint64_t inprocess_props_last = 0;  // `propagations` at the end of the previous round
    vec<Lit> substitute_repr;     // substitute.cc: per literal, its representative or lit_Undef
    double substitute_seconds = 0;
    int probe_next = 0;           // probe.cc: the literal (toInt) the next round starts from
    uint64_t probe_count = 0, probe_failed = 0, probe_resolvents = 0;  // probes, units, binaries
    double probe_seconds = 0;
    int vivify_irred_next = 0;    // vivify_irredundant.cc: the index in `clauses` to go on from
    uint64_t vivify_irred_tried = 0, vivify_irred_literals = 0;  // clauses tried, literals gone
    double vivify_irred_seconds = 0;
    uint64_t elim_rounds = 0;     // elim_round.cc: rounds run
    int elim_sub_next = 0;        // the index in `clauses` the next round's subsumption starts at
    uint64_t elim_eliminated = 0; // variables eliminated by the rounds
    double elim_seconds = 0;
    int transred_next = 0;        // transred.cc: the literal (toInt) the next round starts from
    int transred_next_watch = 0;  // ... and the position in its binary watch list
    vec<uint32_t> transred_mark;  // per literal: the stamp of the search that reached it
    uint32_t transred_stamp = 0;
    uint64_t transred_removed = 0, transred_failed = 0;  // clauses deleted, units learnt
    double transred_seconds = 0;

    // Bounded variable addition
    Var bva_first_var = -1;       // the first variable it added (-1: none); the model that
                                  // leaves solve_() stops before it
    int bva_vars = 0;             // variables added
    uint64_t bva_removed = 0;     // clauses fewer
    double bva_seconds = 0;

    // Bulk loading (see Solver::beginLoad)
    vec<int> load_var_log;        // pairs (clause index, nVars then): variables created before it
    int load_vars_logged;         // nVars at the last entry of load_var_log
    int load_heap_vars;           // variables 0 .. load_heap_vars-1 have entered elim_heap

    // Bulk loading, in load.cc
    void attachPendingEach(int from, int to);
    void attachPendingSweep(int from, int to);
};

}  // namespace Kelmora

#endif
