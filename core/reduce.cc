/*
 * reduce.cc -- the learnt clause database: tiers, reductions, level-0
 * simplification and compaction of the clause arena.
 *
 * Learnt clauses live in three tiers ranked by LBD (Oh SAT'15, after the
 * "glue" clauses of Audemard & Simon IJCAI'09):
 *
 *   core   (CORE)    LBD <= 2, or learnt often enough: never reduced;
 *   tier 2 (TIER2)   LBD <= 6: kept while it keeps taking part in conflicts,
 *                    demoted to the local tier after 30,000 conflicts unused;
 *   local  (LOCAL)   everything else: halved by activity every 15,000
 *                    conflicts, with one reprieve for clauses whose LBD
 *                    improved recently (the `removable` bit).
 *
 * A clause's tier is its mark; the lists may keep stale entries of clauses
 * that moved or died, and every pass over a list drops them.  Removal never
 * frees memory at once: it adds to the arena's wasted count, and when the
 * wasted fraction passes `garbage_frac` the arena is compacted by copying the
 * live, referenced clauses into a fresh arena and rewriting every reference.
 */
#include "core/Solver.h"
#include "mtl/Sort.h"

using namespace Kelmora;

void Solver::claDecayActivity() { cla_inc *= (1 / clause_decay); }

void Solver::reduceDB() {
    int i, j;
    sort(learnts_local, reduceDB_lt(ca));

    int limit = learnts_local.size() / 2;
    for (i = j = 0; i < learnts_local.size(); i++) {
        Clause& c = ca[learnts_local[i]];
        if (c.mark() != LOCAL) continue;  // stale entry
        if (c.removable() && !locked(c) && i < limit) {
            removeClause(learnts_local[i]);
        } else {
            if (!c.removable()) limit++;
            c.removable(true);
            learnts_local[j++] = learnts_local[i];
        }
    }
    learnts_local.shrink(i - j);
    checkGarbage();
}

void Solver::reduceDB_Tier2() {
    int i, j;
    for (i = j = 0; i < learnts_tier2.size(); i++) {
        Clause& c = ca[learnts_tier2[i]];
        if (c.mark() != TIER2) continue;  // stale entry
        if (!locked(c) && (uint32_t)(c.touched() + 30000) < conflicts) {
            learnts_local.push(learnts_tier2[i]);
            c.mark(LOCAL);
            c.activity() = 0;
            claBumpActivity(c);
        } else {
            learnts_tier2[j++] = learnts_tier2[i];
        }
    }
    learnts_tier2.shrink(i - j);
}

void Solver::removeSatisfied(vec<CRef>& cs) {
    int i, j;
    for (i = j = 0; i < cs.size(); i++) {
        Clause& c = ca[cs[i]];
        if (satisfied(c)) removeClause(cs[i]);
        else cs[j++] = cs[i];
    }
    cs.shrink(i - j);
}

void Solver::safeRemoveSatisfied(vec<CRef>& cs, unsigned valid_mark) {
    int i, j;
    for (i = j = 0; i < cs.size(); i++) {
        Clause& c = ca[cs[i]];
        if (c.mark() != valid_mark) continue;
        if (satisfied(c)) removeClause(cs[i]);
        else cs[j++] = cs[i];
    }
    cs.shrink(i - j);
}

bool Solver::removeSatisfiedAtLevel0() {
    assert(decisionLevel() == 0);
    if (!ok || propagate() != CRef_Undef) return ok = false;
    if (nAssigns() == simpDB_assigns || simpDB_props > 0) return true;

    removeSatisfied(learnts_core);
    safeRemoveSatisfied(learnts_tier2, TIER2);
    safeRemoveSatisfied(learnts_local, LOCAL);
    if (remove_satisfied) removeSatisfied(clauses);
    checkGarbage();
    rebuildOrderHeap();

    simpDB_assigns = nAssigns();
    simpDB_props = clauses_literals + learnts_literals;
    return true;
}

void Solver::checkGarbage() { checkGarbage(garbage_frac); }

void Solver::checkGarbage(double gf) {
    if ((double)ca.wasted() > (double)ca.size() * gf) garbageCollect();
}

void Solver::garbageCollect() {
    ClauseAllocator to(ca.size() > ca.wasted() ? ca.size() - ca.wasted() : 0);
    relocAll(to);
    if (verbosity >= 2)
        printf("c |  Garbage collection:   %12d bytes => %12d bytes             |\n",
               (int)(ca.size() * ClauseAllocator::Unit_Size),
               (int)(to.size() * ClauseAllocator::Unit_Size));
    to.moveTo(ca);
}

void Solver::relocAll(ClauseAllocator& to) {
    // The recent learnt clauses of eager subsumption are not worth relocating.
    eager_recent.clear();
    eager_next = 0;
    last_learnt = CRef_Undef;
    watches.cleanAll();
    watches_bin.cleanAll();
    for (int v = 0; v < nVars(); v++)
        for (int s = 0; s < 2; s++) {
            Lit p = mkLit(v, s);
            vec<Watcher>& ws = watches[p];
            for (int j = 0; j < ws.size(); j++) ca.reloc(ws[j].cref, to);
            vec<Watcher>& ws_bin = watches_bin[p];
            for (int j = 0; j < ws_bin.size(); j++) ca.reloc(ws_bin[j].cref, to);
        }

    for (int i = 0; i < trail.size(); i++) {
        Var v = var(trail[i]);
        CRef r = reason(v);
        if (r != CRef_Undef && (ca[r].reloced() || locked(ca[r]))) ca.reloc(vardata[v].reason, to);
    }

    for (int i = 0; i < learnts_core.size(); i++) ca.reloc(learnts_core[i], to);
    for (int i = 0; i < learnts_tier2.size(); i++) ca.reloc(learnts_tier2[i], to);
    for (int i = 0; i < learnts_local.size(); i++) ca.reloc(learnts_local[i], to);

    int i, j;
    for (i = j = 0; i < clauses.size(); i++)
        if (ca[clauses[i]].mark() != REMOVED) {
            ca.reloc(clauses[i], to);
            clauses[j++] = clauses[i];
        }
    clauses.shrink(i - j);
}

// Stores the clause just learnt (learnt_clause, asserting literal first) and
// asserts it.  The tier follows the LBD, or how often the same literal set
// has been learnt before: m + 1 times (m = min_number_of_learnts_copies)
// makes it core, m times tier 2.
void Solver::fileLearntClause(int lbd, int backtrack_level) {
    if (learnt_clause.size() == 1) {
        uncheckedEnqueue(learnt_clause[0]);
        return;
    }
    CRef cr = ca.alloc(learnt_clause, true);
    Clause& c = ca[cr];
    c.set_lbd(lbd);
    const uint32_t m = min_number_of_learnts_copies;
    uint32_t id = 0;
    if (looksUpDuplicate(learnt_clause.size(), lbd)) {
        // Started by learnFromConflict (duplicates.cc) for this very clause.
        id = (uint32_t)finishDuplicateLookup();
        if (id == m + 1) duplicates_added_conflicts++;
        if (id == m) duplicates_added_tier2++;
    }
    if (lbd <= core_lbd_cut || id == m + 1) {
        learnts_core.push(cr);
        c.mark(CORE);
    } else if (lbd <= 6 || id == m) {
        learnts_tier2.push(cr);
        c.mark(TIER2);
        c.touched() = (uint32_t)conflicts;
    } else {
        learnts_local.push(cr);
        claBumpActivity(c);
    }
    attachClause(cr);
    uncheckedEnqueue(learnt_clause[0], backtrack_level, cr);
    last_learnt = cr;
}

void Solver::reduceTier2() {
    tier2_reduce.ranAt(conflicts);
    reduceDB_Tier2();
    if (invariant_checks) checkInvariants("tier-2 reduction");
}

void Solver::reduceLocal() {
    local_reduce.ranAt(conflicts);
    reduceDB();
    if (invariant_checks) checkInvariants("local reduction");
}
