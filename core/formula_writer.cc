/*
 * formula_writer.cc -- writing the current problem as DIMACS CNF.
 *
 * After preprocessing the engine's problem clauses are an equisatisfiable, usually much smaller
 * formula; writing it out lets other tools (or a later run) start from there.  What is written is
 * the formula modulo the level-0 assignment: a clause satisfied at level 0 is left out, a literal
 * false at level 0 is left out of its clause, and the units themselves are not written, because
 * their whole effect is already in what remains.  Learnt clauses are implied and are not written.
 *
 * Variables are renumbered densely in the order of their first appearance in the written clauses,
 * so variables removed by elimination or fixed at level 0 leave no gaps; the header counts exactly
 * the variables and clauses that follow.  An inconsistent engine writes the smallest
 * unsatisfiable formula, x and not x.
 *
 * Cost: two passes over the problem clauses.  A write that fails (full disk, closed pipe) is an
 * error exit, never a quietly truncated file.
 */
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/Solver.h"

namespace Kelmora {

// The output number (from 0) of variable x; the next free number on first use.
static Var mapVar(Var x, vec<Var>& map, Var& max) {
    if (map.size() <= x || map[x] == -1) {
        map.growTo(x + 1, -1);
        map[x] = max++;
    }
    return map[x];
}

void Solver::toDimacs(FILE* f, Clause& c, vec<Var>& map, Var& max) {
    if (satisfied(c)) return;
    for (int i = 0; i < c.size(); i++)
        if (value(c[i]) != lbool_False)
            fprintf(f, "%s%d ", sign(c[i]) ? "-" : "", mapVar(var(c[i]), map, max) + 1);
    fprintf(f, "0\n");
}

void Solver::toDimacs(const char* file) {
    errno = 0;
    FILE* f = fopen(file, "w");
    if (f == nullptr && errno == ENOMEM) throw OutOfMemoryException();
    if (f == nullptr) {
        fprintf(stderr, "could not open file %s\n", file);
        exit(1);
    }
    toDimacs(f);
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0) failed = true;
    if (failed) {
        fprintf(stderr, "could not write file %s\n", file);
        exit(1);
    }
}

void Solver::toDimacs(FILE* f) {
    if (!ok) {
        fprintf(f, "p cnf 1 2\n1 0\n-1 0\n");
        return;
    }

    vec<Var> map;
    Var max = 0;

    int cnt = 0;
    for (int i = 0; i < clauses.size(); i++)
        if (!satisfied(ca[clauses[i]])) cnt++;

    for (int i = 0; i < clauses.size(); i++) {
        Clause& c = ca[clauses[i]];
        if (satisfied(c)) continue;
        for (int j = 0; j < c.size(); j++)
            if (value(c[j]) != lbool_False) mapVar(var(c[j]), map, max);
    }

    cnt += assumptions.size();

    fprintf(f, "p cnf %d %d\n", max, cnt);

    for (int i = 0; i < assumptions.size(); i++) {
        assert(value(assumptions[i]) != lbool_False);
        fprintf(f, "%s%d 0\n", sign(assumptions[i]) ? "-" : "",
                mapVar(var(assumptions[i]), map, max) + 1);
    }

    for (int i = 0; i < clauses.size(); i++) toDimacs(f, ca[clauses[i]], map, max);

    // Only a formula that reached the file is reported; the opener reports a failed write.
    if (fflush(f) != 0 || ferror(f)) return;
    if (verbosity > 0) printf("c Wrote %d clauses with %d variables.\n", cnt, max);
}

}  // namespace Kelmora
