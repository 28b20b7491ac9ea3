/*
 * invariants.cc -- a consistency check of the engine's data.
 *
 * brokenInvariant() reads the whole state and names the first invariant it
 * finds broken, or returns an empty string:
 *
 *   trail    every trail literal is true and on the trail once, every assigned
 *            variable is on it, levels lie in 0 .. decisionLevel(), the first
 *            literal of each level is its decision (no reason, that level);
 *   reasons  a reason clause is alive and holds the implied literal (first,
 *            when it is longer than two), every other literal is false at a
 *            level no higher than the implied one;
 *   seen     the analysis marks are 0 for every variable not fixed at level 0;
 *   heaps    each decision heap is ordered, its position table agrees with
 *            it, and the active heap holds every unassigned decision variable;
 *   tiers    a list entry whose mark names the list is a learnt clause (or,
 *            in `clauses`, a problem clause) of two or more literals;
 *   watches  (the full check only) every watcher of a live clause sits in the
 *            list of one of the clause's two first literals' complements, in
 *            the list family of its size, with a blocker from the clause; every
 *            live listed clause is watched exactly twice, and every watched
 *            clause is listed under its mark.
 *
 * The check is compiled into every build, but the search calls it only when
 * ORVALE_CHECK_INVARIANTS is defined (the sanitizer configuration): at every
 * restart and after every reduction, with the watch scan, the one step that
 * costs time proportional to the whole formula, only every
 * `invariant_full_every` calls.  It reads and never writes the engine's data,
 * so the search is the same with and without it.  A broken invariant ends the
 * process with a message naming it.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

std::string format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

std::string Solver::brokenInvariant(bool with_watches) const {
    const int n = nVars();

    // ---- trail, levels and reasons
    if (qhead > trail.size())
        return format("trail: qhead %d beyond the trail (%d)", qhead, trail.size());
    for (int k = 0; k < trail_lim.size(); k++) {
        if (trail_lim[k] > trail.size() || (k > 0 && trail_lim[k] < trail_lim[k - 1]))
            return format("trail: level %d starts at %d, out of order", k + 1, trail_lim[k]);
    }
    std::vector<char> on_trail(n, 0);
    for (int i = 0; i < trail.size(); i++) {
        const Lit p = trail[i];
        const Var v = var(p);
        if (v < 0 || v >= n) return format("trail: position %d holds no variable", i);
        if (on_trail[v]) return format("trail: variable %d is on the trail twice", v + 1);
        on_trail[v] = 1;
        if (value(p) != lbool_True)
            return format("trail: literal %d at position %d is not true", toFormal(p), i);
        if (level(v) < 0 || level(v) > decisionLevel())
            return format("level: variable %d has level %d at decision level %d", v + 1, level(v),
                          decisionLevel());
    }
    for (Var v = 0; v < n; v++)
        if (value(v) != lbool_Undef && !on_trail[v])
            return format("trail: variable %d is assigned but not on the trail", v + 1);
    for (int k = 0; k < trail_lim.size(); k++) {
        if (trail_lim[k] == trail.size()) return format("trail: level %d has no decision", k + 1);
        const Var d = var(trail[trail_lim[k]]);
        if (reason(d) != CRef_Undef || level(d) != k + 1)
            return format("trail: the first literal of level %d is not its decision", k + 1);
    }
    for (int i = 0; i < trail.size(); i++) {
        const Lit p = trail[i];
        const Var v = var(p);
        const CRef r = reason(v);
        if (r == CRef_Undef) continue;
        if (r >= ca.size())
            return format("reason: variable %d has a reason outside the arena", v + 1);
        const Clause& c = ca[r];
        if (c.mark() == REMOVED) return format("reason: variable %d has a removed reason", v + 1);
        int at = -1;
        for (int k = 0; k < c.size(); k++)
            if (c[k] == p) at = k;
        if (at < 0) return format("reason: the reason of variable %d lacks its literal", v + 1);
        if (level(v) == 0) continue; // level-0 facts: the clause may have been simplified since
        if (c.size() > 2 && at != 0)
            return format("reason: literal %d is not first in its reason", toFormal(p));
        for (int k = 0; k < c.size(); k++) {
            if (k == at) continue;
            if (value(c[k]) != lbool_False || level(var(c[k])) > level(v))
                return format("reason: literal %d of the reason of %d is not false below it",
                              toFormal(c[k]), toFormal(p));
        }
    }

    // ---- analysis marks
    for (Var v = 0; v < n; v++)
        if (seen[v] && !(value(v) != lbool_Undef && level(v) == 0))
            return format("seen: variable %d is marked between operations", v + 1);

    // ---- decision heaps
    const KeyedHeap* heaps[3] = {&order_heap_CHB, &order_heap_VSIDS, &order_heap_distance};
    const char* heap_names[3] = {"CHB", "VSIDS", "distance"};
    for (int h = 0; h < 3; h++) {
        const KeyedHeap& H = *heaps[h];
        if (H.keys.size() != H.heap.size())
            return format("heap: %s heap has %d keys for %d members", heap_names[h], H.keys.size(),
                          H.heap.size());
        for (int i = 0; i < H.heap.size(); i++) {
            const int x = H.heap[i];
            if (x < 0 || x >= n)
                return format("heap: %s heap position %d holds no variable", heap_names[h], i);
            if (H.indices[x] != i)
                return format("heap: %s heap position table disagrees at variable %d",
                              heap_names[h], x + 1);
            if (i > 0 && H.lt(x, H.heap[(i - 1) >> 1]))
                return format("heap: %s heap out of order at position %d", heap_names[h], i);
            // Compared bitwise: the copy must be the very double the sifts would have read.
            if (memcmp(&H.keys[i], &H.score[x], sizeof(double)) != 0)
                return format("heap: %s heap holds a stale key for variable %d", heap_names[h],
                              x + 1);
        }
        int members = 0;
        for (int x = 0; x < H.indices.size(); x++) members += H.indices[x] >= 0;
        if (members != H.heap.size())
            return format("heap: %s heap position table lists %d members, the heap has %d",
                          heap_names[h], members, H.heap.size());
    }
    const KeyedHeap& active =
        DISTANCE ? order_heap_distance : (VSIDS ? order_heap_VSIDS : order_heap_CHB);
    for (Var v = 0; v < n; v++)
        if (decision[v] && value(v) == lbool_Undef && !active.inHeap(v))
            return format("heap: unassigned decision variable %d is missing from the active heap",
                          v + 1);

    // ---- tier lists against clause marks
    struct Tier {
        const vec<CRef>* list;
        unsigned mark;
        bool learnt;
        const char* name;
    };
    const Tier tiers[4] = {{&clauses, Clause::LIVE, false, "problem"},
                           {&learnts_core, CORE, true, "core"},
                           {&learnts_tier2, TIER2, true, "tier-2"},
                           {&learnts_local, LOCAL, true, "local"}};
    std::vector<char> listed(with_watches ? ca.size() : 0, 0);
    for (const Tier& t : tiers) {
        for (int i = 0; i < t.list->size(); i++) {
            const CRef cr = (*t.list)[i];
            if (cr >= ca.size())
                return format("tiers: a %s list entry lies outside the arena", t.name);
            const Clause& c = ca[cr];
            if (c.reloced())
                return format("tiers: a %s list entry was moved to another arena", t.name);
            if (!t.learnt && c.mark() != Clause::LIVE && c.mark() != REMOVED)
                return format("tiers: the problem list holds a clause with the tier mark %u",
                              c.mark());
            if (c.mark() != t.mark) continue; // stale: the clause moved or died
            if (c.learnt() != t.learnt)
                return format("tiers: the %s list holds a %s clause", t.name,
                              c.learnt() ? "learnt" : "problem");
            if (c.size() < 2)
                return format("tiers: a %s clause has %d literal(s)", t.name, c.size());
            if (with_watches) listed[cr] = 1;
        }
    }
    if (!with_watches) return "";

    // ---- watch lists against clauses
    std::vector<uint8_t> watched(ca.size(), 0);
    for (Var v = 0; v < n; v++)
        for (int s = 0; s < 2; s++) {
            const Lit p = mkLit(v, s);
            for (int bin = 0; bin < 2; bin++) {
                const vec<Watcher>& ws = bin ? watches_bin[p] : watches[p];
                for (int i = 0; i < ws.size(); i++) {
                    const CRef cr = ws[i].cref;
                    if (cr >= ca.size())
                        return format("watches: a watcher of %d lies outside the arena",
                                      toFormal(p));
                    const Clause& c = ca[cr];
                    if (c.mark() == REMOVED) continue; // stale until the list is next cleaned
                    if ((c.size() == 2) != (bin == 1))
                        return format("watches: a clause of %d literals watched in the %s lists",
                                      c.size(), bin ? "binary" : "long");
                    if (c[0] != ~p && c[1] != ~p)
                        return format("watches: the watcher in the list of %d names a clause that "
                                      "does not watch %d",
                                      toFormal(p), toFormal(~p));
                    bool blocker_in = false;
                    for (int k = 0; k < c.size(); k++) blocker_in |= c[k] == ws[i].blocker;
                    if (!blocker_in || (bin && ws[i].blocker != (c[0] == ~p ? c[1] : c[0])))
                        return format("watches: a watcher of %d has a blocker outside its clause",
                                      toFormal(p));
                    if (!listed[cr])
                        return format(
                            "watches: a watched %s clause is not listed under its mark %u",
                            c.learnt() ? "learnt" : "problem", c.mark());
                    if (watched[cr] < 255) watched[cr]++;
                }
            }
        }
    for (const Tier& t : tiers)
        for (int i = 0; i < t.list->size(); i++) {
            const CRef cr = (*t.list)[i];
            if (ca[cr].mark() != t.mark) continue;
            if (watched[cr] != 2)
                return format("watches: a listed %s clause has %d watchers instead of 2", t.name,
                              watched[cr]);
        }
    return "";
}

void Solver::checkInvariants(const char* where) {
    const bool full = invariant_checks_run++ % invariant_full_every == 0;
    const std::string broken = brokenInvariant(full);
    if (broken.empty()) return;
    fflush(stdout);
    fprintf(stderr, "c invariant broken at %s (conflict %llu): %s\n", where,
            (unsigned long long)conflicts, broken.c_str());
    abort();
}
