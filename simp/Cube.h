/*
 * Cube.h -- the look-ahead splitter of the cube mode (implemented in cube.cc).
 *
 * After preprocessing, the splitter cuts the search space of the reduced formula F' into cubes
 * (conjunctions of literals) for independent solvers: a binary tree of decisions, each chosen by
 * look-ahead, cut off at a depth or when few free variables are left.  Leaves that unit
 * propagation refutes are dropped; the others are the cubes.  See cube.cc for the procedure and
 * for what goes into the proof.
 */
#ifndef Kelmora_Cube_h
#define Kelmora_Cube_h

#include <cstdint>
#include <cstdio>
#include <vector>

#include "simp/SimpSolver.h"

namespace Kelmora {

class CubeSplitter {
public:
    enum Outcome { Refuted, Satisfied, Split, Interrupted };

    // max_depth: longest cube; min_free: a node with at most this many free variables is a
    // leaf.  The solver must be preprocessed, at level 0 and consistent.
    CubeSplitter(SimpSolver& S, int max_depth, int min_free);

    // Splits.  Refuted: F' is unsatisfiable (the solver is then inconsistent, and the proof
    // ends with what refutes it); Satisfied: S.model holds a model of the input formula;
    // Split: cubes() holds the open leaves; Interrupted: the solver's interrupt flag was raised.
    Outcome run();

    // The cubes, each a sequence of literals, in the order of the tree walk.
    const std::vector<std::vector<Lit>>& cubes() const { return cubes_; }

    // "p inccnf", the clauses of F' (the level-0 units included) in the input's numbering,
    // then one "a ... 0" line per cube.  False when the write failed.
    bool writeICNF(FILE* f) const;

    // What the split did.
    uint64_t nodes = 0;          // nodes of the tree visited
    uint64_t probes = 0;         // literals looked ahead
    uint64_t failed_units = 0;   // failed literals at the root, learnt as units
    uint64_t failed_local = 0;   // failed literals below the root (implied under the cube)
    uint64_t refuted = 0;        // leaves refuted by propagation, not written

private:
    enum Node { NodeRefuted, NodeOpen, NodeModel, NodeStopped };

    Node split(int depth);
    int probe(Lit l);                         // literals assigned by l and propagation; -1 conflict
    bool learnFailed(Lit f);                  // ~f under the current cube; false on a conflict
    void logNegatedCube(const Lit* extra, int n_extra);  // the clause ~(cube & extra)
    bool takeModel();                         // S.model from the assignment, checked
    int freeVars() const;

    SimpSolver& S;
    int max_depth;
    int min_free;
    std::vector<Var> ranked;                  // decision variables, most occurrences first
    std::vector<std::vector<Lit>> cubes_;
    vec<Lit> tmp;
};

}  // namespace Kelmora

#endif
