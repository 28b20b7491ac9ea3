/*
 * cube.cc -- the look-ahead splitter of the cube mode.
 *
 * Cube-and-conquer (Heule, Kullmann, Wieringa & Biere, HVC 2011) splits a hard formula into many
 * sub-problems with a look-ahead procedure and hands each to a CDCL solver.  Look-ahead is good
 * at the top of the tree, where a balanced choice matters most; CDCL is good at the leaves.
 *
 * The splitter walks a binary decision tree over the reduced formula F' on the engine's own
 * trail, one decision level per tree level.  At every node it looks ahead on the free decision
 * variables that occur most often in F' (at most `candidates` of them): each polarity is
 * assigned on a fresh level and propagated, and the number of literals it assigns is its
 * reduction.  The variable with the largest product of its two reductions (Freeman, PhD thesis,
 * 1995: the product favours a balanced split over one lucky side) is the branching variable.
 * On the way:
 *   - a literal whose propagation conflicts is a failed literal; its negation is implied under
 *     the current cube: at the root it is learnt as a unit, below the root it is assigned on the
 *     node's level (and undone with it);
 *   - when both polarities fail, or the implied negation conflicts, the node is refuted.
 * A child whose decision propagates to a conflict is a refuted leaf; it is counted, not written.
 * A node at the depth limit, or with at most `min_free` free variables, is an open leaf: a cube.
 * A node whose assignment is total without a conflict satisfies F'; its assignment, extended to
 * the eliminated variables, is a model of the input.
 *
 * Cover: at every node the two children together are the node, and a failed literal only
 * removes assignments under which F' is false; so the cubes and the refuted leaves together
 * cover every model of F'.  Every model of the input F satisfies F' (the resolvents and
 * strengthened clauses of preprocessing are implied by F, and removed clauses only make F'
 * weaker), so the cubes cover the models of F too: F is unsatisfiable exactly when F is
 * unsatisfiable under every cube.
 *
 * Proof: when one is written, each step of the split is logged as a lemma that reverse unit
 * propagation checks against the preprocessed database: a failed literal f under cube C gives
 * the clause ~C | ~f (the unit ~f at the root), a refuted leaf C & l gives ~C | ~l, and a node
 * C both of whose children are refuted gives ~C.  The refutation of the whole tree therefore
 * ends in the empty clause; the conqueror of the open cubes adds, after the proofs of its
 * cubes, the negation of every proper prefix of the written cubes, longest first, and then the
 * empty clause.
 *
 * Cost: 2 * candidates propagations per node, nothing allocated on the propagation path.
 */
#include "simp/Cube.h"

#include <algorithm>

namespace Kelmora {

namespace {
// Variables looked ahead at each node.
constexpr int candidates = 100;
}  // namespace

CubeSplitter::CubeSplitter(SimpSolver& S_, int max_depth_, int min_free_)
    : S(S_), max_depth(max_depth_), min_free(min_free_) {
    std::vector<int> occ(S.nVars(), 0);
    for (int i = 0; i < S.clauses.size(); i++) {
        const Clause& c = S.ca[S.clauses[i]];
        if (c.mark() == Solver::REMOVED) continue;
        for (int k = 0; k < c.size(); k++) occ[var(c[k])]++;
    }
    for (Var v = 0; v < S.nVars(); v++)
        if (S.decision[v] && !S.isEliminated(v)) ranked.push_back(v);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](Var a, Var b) { return occ[a] > occ[b]; });
}

int CubeSplitter::freeVars() const {
    int n = 0;
    for (Var v : ranked)
        if (S.value(v) == lbool_Undef) n++;
    return n;
}

int CubeSplitter::probe(Lit l) {
    probes++;
    const int before = S.trail.size();
    S.newDecisionLevel();
    S.uncheckedEnqueue(l, S.decisionLevel());
    const bool conflict = S.propagate() != CRef_Undef;
    const int assigned = S.trail.size() - before;
    S.cancelUntil(S.decisionLevel() - 1);
    return conflict ? -1 : assigned;
}

void CubeSplitter::logNegatedCube(const Lit* extra, int n_extra) {
    if (S.drup_file == nullptr) return;
    tmp.clear();
    for (int lev = 0; lev < S.decisionLevel(); lev++) tmp.push(~S.trail[S.trail_lim[lev]]);
    for (int i = 0; i < n_extra; i++) tmp.push(~extra[i]);
    S.binDRUP('a', tmp, S.drup_file);
}

bool CubeSplitter::learnFailed(Lit f) {
    logNegatedCube(&f, 1);
    if (S.decisionLevel() == 0) failed_units++;
    else failed_local++;
    S.uncheckedEnqueue(~f, S.decisionLevel());
    if (S.propagate() == CRef_Undef) return true;
    if (S.decisionLevel() == 0) S.ok = false;
    else logNegatedCube(nullptr, 0);
    return false;
}

bool CubeSplitter::takeModel() {
    S.model.clear();
    S.model.growTo(S.nVars(), lbool_Undef);
    for (Var v = 0; v < S.nVars(); v++) S.model[v] = S.value(v);
    // Total and free of conflicts means every clause of F' is satisfied; checked all the same,
    // with the clauses kept for the eliminated variables, since a model is only ever reported
    // checked.
    S.extendModel();
    return S.modelHolds();
}

CubeSplitter::Node CubeSplitter::split(int depth) {
    nodes++;
    for (;;) {
        if (S.asynch_interrupt) return NodeStopped;
        const int free = freeVars();
        if (free == 0 && takeModel()) return NodeModel;
        if (depth >= max_depth || free <= min_free || free == 0) {
            std::vector<Lit> cube;
            for (int lev = 0; lev < S.decisionLevel(); lev++)
                cube.push_back(S.trail[S.trail_lim[lev]]);
            cubes_.push_back(cube);
            return NodeOpen;
        }
        Var best = Var_Undef;
        uint64_t best_score = 0;
        int looked = 0;
        for (size_t i = 0; i < ranked.size() && looked < candidates; i++) {
            const Var v = ranked[i];
            if (S.value(v) != lbool_Undef) continue;
            looked++;
            const int pos = probe(mkLit(v));
            const int neg = probe(~mkLit(v));
            if (pos < 0 && neg < 0) {
                Lit p = mkLit(v);
                logNegatedCube(&p, 1);
                if (S.decisionLevel() == 0) S.ok = false;
                else logNegatedCube(nullptr, 0);
                return NodeRefuted;
            }
            if (pos < 0 || neg < 0) {
                if (!learnFailed(pos < 0 ? mkLit(v) : ~mkLit(v))) return NodeRefuted;
                continue;
            }
            const uint64_t score = 1024 * (uint64_t)pos * (uint64_t)neg + pos + neg;
            if (best == Var_Undef || score > best_score) {
                best = v;
                best_score = score;
            }
        }
        // A failed literal may have assigned the best one, or all that were looked at.
        if (best == Var_Undef || S.value(best) != lbool_Undef) continue;

        const int level = S.decisionLevel();
        int refuted_children = 0;
        for (int side = 0; side < 2; side++) {
            const Lit l = side == 0 ? mkLit(best) : ~mkLit(best);
            S.newDecisionLevel();
            S.uncheckedEnqueue(l, S.decisionLevel());
            Node r;
            if (S.propagate() != CRef_Undef) {
                S.cancelUntil(level);
                logNegatedCube(&l, 1);
                refuted++;
                r = NodeRefuted;
            } else {
                r = split(depth + 1);
                if (r == NodeModel || r == NodeStopped) return r;
                S.cancelUntil(level);
            }
            if (r == NodeRefuted) refuted_children++;
        }
        if (refuted_children < 2) return NodeOpen;
        if (level == 0) S.ok = false;
        else logNegatedCube(nullptr, 0);
        return NodeRefuted;
    }
}

CubeSplitter::Outcome CubeSplitter::run() {
    if (!S.ok || S.propagate() != CRef_Undef) {
        S.ok = false;
        return Refuted;
    }
    const Node r = split(0);
    S.cancelUntil(0);
    if (r == NodeModel) return Satisfied;
    if (r == NodeStopped) return Interrupted;
    if (r == NodeRefuted) {
        cubes_.clear();
        return Refuted;
    }
    return Split;
}

bool CubeSplitter::writeICNF(FILE* f) const {
    fprintf(f, "p inccnf\n");
    for (int i = 0; i < S.trail.size(); i++)
        fprintf(f, "%s%d 0\n", sign(S.trail[i]) ? "-" : "", var(S.trail[i]) + 1);
    for (int i = 0; i < S.clauses.size(); i++) {
        const Clause& c = S.ca[S.clauses[i]];
        if (c.mark() == Solver::REMOVED || S.satisfied(c)) continue;
        for (int k = 0; k < c.size(); k++)
            if (S.value(c[k]) != lbool_False)
                fprintf(f, "%s%d ", sign(c[k]) ? "-" : "", var(c[k]) + 1);
        fprintf(f, "0\n");
    }
    for (const std::vector<Lit>& cube : cubes_) {
        fprintf(f, "a");
        for (Lit l : cube) fprintf(f, " %s%d", sign(l) ? "-" : "", var(l) + 1);
        fprintf(f, " 0\n");
    }
    return fflush(f) == 0 && !ferror(f);
}

}  // namespace Kelmora
