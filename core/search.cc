/*
 * search.cc -- one restart episode of the CDCL loop.
 *
 * The loop propagates; on a conflict it locates the conflict level, learns a
 * first-UIP clause, backtracks (chronologically when the jump would be long,
 * Nadel & Ryvchin SAT'18), files the clause into a tier by its LBD and by how
 * often the same clause was learnt before, and asserts it.  Without a
 * conflict it tests the restart rule, runs the scheduled database reductions
 * and takes a decision.
 *
 * The restart rule of each branching mode is in restart.cc.
 *
 * Local search enters at two points: at the start of an episode, once enough
 * episodes have passed, the saved phases are reset from local search results
 * (rephasing); and after a conflict-free propagation with a long trail, the
 * local search may be started from the current assignment.  Either can find
 * a model, which then ends the episode.
 *
 * The loop also watches the interrupt flag (SIGINT, or SIGXCPU from the CPU
 * limit): it is checked once per conflict and at every restart, and an
 * interrupted episode returns unknown at decision level 0.  The conflict and
 * decision limits and the progress rows cost one compare per conflict and one
 * per decision (progress.cc); a reached limit raises the same flag.
 *
 * Assumptions (incremental use) are the first decisions, one per level in their order, as in
 * Eén & Sörensson (SAT 2003): an assumption already true opens an empty level, and one already
 * false ends the episode with a false verdict and, in `conflict`, the assumptions it follows
 * from.  Chronological backtracking keeps the literals of levels at or below its target, so the
 * levels 1..k stay assumption levels whatever the backtracking did.
 */
#include "core/Solver.h"

using namespace Kelmora;

// The episode, as a sequence of steps; each "is it time for X?" test and
// each step lives in the file of its technique.
lbool Solver::search(int& nof_conflicts) {
    assert(ok);
    bool restart_tested = false;  // the LBD restart rule has seen the latest conflict
    bool trail_search_done = false;  // at most one local search from the trail per episode
    starts++;
    trail_search.freeze--;

    if (timeToRephase() && rephase()) return lbool_True;          // rephase.cc
    if (timeToVivify() && !vivifyStep()) return lbool_False;       // vivify.cc

    for (;;) {
        CRef confl = propagate();

        if (confl != CRef_Undef) {
            // ------------------------------------------------------ conflict
            decayBranchingRates();                                  // branch.cc
            conflicts++;
            nof_conflicts--;
            if (conflicts >= next_conflict_event.load(std::memory_order_relaxed)) conflictEvent();
            ConflictData data = FindConflictLevel(confl);
            if (data.nHighestLevel == 0) return lbool_False;
            if (target_phases && VSIDS) updateTargetPhase(data.nHighestLevel);
            if (data.bOnlyOneLitFromHighest) {
                cancelUntil(data.nHighestLevel - 1);
            } else {
                learnFromConflict(confl, data);
                restart_tested = false;
            }
            if (asynch_interrupt) {
                cancelUntil(0);
                return lbool_Undef;
            }
        } else {
            // --------------------------------------------------- no conflict
            if (!trail_search_done && timeToSearchFromTrail()) {     // rephase.cc
                if (searchFromTrail()) return lbool_True;
                trail_search_done = true;
            }
            if (timeToRestart(nof_conflicts, restart_tested) || asynch_interrupt) {  // restart.cc
                restart();
                return lbool_Undef;
            }
            if (decisionLevel() == 0 && !removeSatisfiedAtLevel0()) return lbool_False;
            if (decisionLevel() == 0 && timeToInprocess() && !inprocess())  // simp/inprocess.cc
                return lbool_False;
            if (timeToReduceTier2()) reduceTier2();                 // reduce.cc
            if (timeToReduceLocal()) reduceLocal();                 // reduce.cc
            if (decisionLevel() < assumptions.size()) {             // incremental use
                const Lit next = nextAssumption();
                if (next == lit_Error) return lbool_False;
                if (next != lit_Undef) {
                    newDecisionLevel();
                    uncheckedEnqueue(next, decisionLevel());
                    continue;
                }
            }
            if (decisions >= decision_limit || propagations >= propagation_limit) {  // progress.cc
                decisionLimitReached();
                cancelUntil(0);
                return lbool_Undef;
            }
            if (!decide()) {
                // The active heap is empty: a model, unless a variable was lost on the way.
                if (everyDecisionVariableAssigned()) return lbool_True;
                return internalError("the decision heap is empty while variables are unassigned");
            }
        }
    }
}

// One conflict that is not resolved by backtracking alone: learn a first-UIP
// clause, backtrack, file the clause into its tier and assert it.
void Solver::learnFromConflict(CRef confl, const ConflictData& data) {
    int backtrack_level;
    int lbd;
    learnt_clause.clear();
    DISTANCE = conflicts <= 50000;
    if (VSIDS && DISTANCE) bumpDistanceScores(confl);
    analyze(confl, learnt_clause, backtrack_level, lbd);
    // A clause that fileLearntClause looks up in the duplicate table: the lookup starts here, so
    // that the backjump runs while its slot is on its way.
    // (lbd is decremented below, before the clause is filed.)
    if (looksUpDuplicate(learnt_clause.size(), lbd - 1)) startDuplicateLookup(learnt_clause);
    backtrackAfterConflict(data, backtrack_level);

    lbd--;
    recordLearntLBD(lbd);                                           // restart.cc
    fileLearntClause(lbd, backtrack_level);                         // reduce.cc
    if (drup_file) binDRUP('a', learnt_clause, drup_file);
    if (eager_subsume && learnt_clause.size() > 1) eagerSubsume(last_learnt);  // eager_subsume.cc
    if (learn_fn && learnt_clause.size() <= learn_max) exportLearnt();

    if (VSIDS) varDecayActivity();
    claDecayActivity();
    rememberLongestTrail();                                         // rephase.cc
}

// Chronologically, one level below the conflict, when the jump would be long.
void Solver::backtrackAfterConflict(const ConflictData& data, int backtrack_level) {
    if ((confl_to_chrono < 0 || (uint64_t)confl_to_chrono <= conflicts) && chrono > -1 &&
        (decisionLevel() - backtrack_level) >= chrono) {
        ++chrono_backtrack;
        cancelUntil(data.nHighestLevel - 1);
    } else {
        ++non_chrono_backtrack;
        cancelUntil(backtrack_level);
    }
}

// The next decision; false when every variable is assigned.
bool Solver::decide() {
    decisions++;
    Lit next = pickBranchLit();
    if (next == lit_Undef) return false;
    newDecisionLevel();
    uncheckedEnqueue(next, decisionLevel());
    return true;
}

Lit Solver::nextAssumption() {
    while (decisionLevel() < assumptions.size()) {
        const Lit p = assumptions[decisionLevel()];
        if (value(p) == lbool_True) {
            newDecisionLevel();
        } else if (value(p) == lbool_False) {
            analyzeFinal(~p, conflict);
            return lit_Error;
        } else {
            return p;
        }
    }
    return lit_Undef;
}

void Solver::exportLearnt() {
    learn_buf.clear();
    for (int i = 0; i < learnt_clause.size(); i++) learn_buf.push_back(externalLit(learnt_clause[i]));
    learn_buf.push_back(0);
    learn_fn(learn_data, learn_buf.data());
}
