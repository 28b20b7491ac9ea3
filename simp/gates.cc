/*
 * gates.cc -- gate definitions for variable elimination.
 *
 * Formulas that encode circuits define most of their variables as gates of a few others: the
 * output of an AND gate, v = a & b & c, comes with the clauses (~v | a), (~v | b), (~v | c) and
 * (v | ~a | ~b | ~c).  When the clauses G of v hold such a definition, eliminating v needs only
 * the resolvents of G with the other clauses of v (Eén & Biere, SAT 2005): the resolvents of two
 * clauses of G are tautologies, and those of two clauses outside G follow from the others.  So a
 * gate output can be eliminated within the bound long after the plain count has ruled it out.
 *
 * Definitions recognised, each on the clauses as they are (v's literal may be either sign):
 *   - AND (and OR, its dual; an equivalence v == a is the AND of one input): a clause
 *     (v | ~a1 | ... | ~ak) and the binary clauses (~v | ai) of each of its other literals;
 *   - if-then-else, v == (c ? t : e): the four clauses (~v | ~c | t), (v | ~c | ~t),
 *     (~v | c | e), (v | c | ~e);
 *   - XOR of two or three inputs, v == a ^ b (^ c): all 2^k clauses over the k + 1 variables whose
 *     number of negative literals has the parity of the constraint.
 * Each of these defines v completely: every assignment of the inputs leaves exactly one clause of
 * G that forces v, which is what makes the restricted elimination sound, and also what keeps the
 * model extension right: the saved clauses of one sign of v and the default unit of the other
 * give v the value its definition demands, and every clause outside G is then satisfied through
 * its resolvents with G.
 *
 * The search is bounded: if-then-else and XOR look only at clauses of three or four literals,
 * and not at all when v has more than `gate_occ_lim` occurrences.
 */
#include <cassert>

#include "simp/SimpSolver.h"

using namespace Kelmora;

namespace {

const int gate_occ_lim = 64;

}  // namespace

// p's AND gate: the clause (p | l1 | ... | lk) of P whose every ~li has its binary clause
// (~p | ~li) in N.
bool SimpSolver::findAndGate(Lit p, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg,
                             vec<char>& Ng) {
    gate_mark.growTo(2 * nVars(), 0);
    int* const mark = gate_mark;
    int binaries = 0;
    for (int j = 0; j < N.size(); j++) {
        const Clause& c = ca[N[j]];
        if (c.size() != 2) continue;
        const Lit x = c[0] == ~p ? c[1] : c[0];
        if (mark[toInt(x)] == 0) mark[toInt(x)] = j + 1, binaries++;
    }
    bool found = false;
    if (binaries > 0)
        for (int i = 0; i < P.size() && !found; i++) {
            const Clause& c = ca[P[i]];
            if (c.size() - 1 > binaries) continue;
            bool all = true;
            for (int k = 0; k < c.size() && all; k++)
                if (c[k] != p) all = mark[toInt(~c[k])] != 0;
            if (!all) continue;
            found = true;
            Pg[i] = 1;
            for (int k = 0; k < c.size(); k++)
                if (c[k] != p) Ng[mark[toInt(~c[k])] - 1] = 1;
        }
    for (int j = 0; j < N.size(); j++) {
        const Clause& c = ca[N[j]];
        if (c.size() != 2) continue;
        mark[toInt(c[0] == ~p ? c[1] : c[0])] = 0;
    }
    return found;
}

namespace {

// The index in cs of a clause of three literals equal to {a, b, c} as a set, or -1.
int findTernary(const ClauseAllocator& ca, const vec<CRef>& cs, Lit a, Lit b, Lit c) {
    for (int i = 0; i < cs.size(); i++) {
        const Clause& k = ca[cs[i]];
        if (k.size() != 3) continue;
        int hits = 0;
        for (int t = 0; t < 3; t++) hits += k[t] == a || k[t] == b || k[t] == c;
        if (hits == 3) return i;
    }
    return -1;
}

// The two literals of a clause of three other than p.
void othersOf(const Clause& c, Lit p, Lit& x, Lit& y) {
    Lit o[3];
    int k = 0;
    for (int t = 0; t < 3; t++)
        if (c[t] != p) o[k++] = c[t];
    x = o[0], y = o[1];
}

}  // namespace

// v == (x ? e : t) with p = v: (~p | x | t), (~p | ~x | e) in N, (p | x | ~t), (p | ~x | ~e) in P.
bool SimpSolver::findIteGate(Lit p, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg,
                             vec<char>& Ng) {
    for (int i = 0; i < N.size(); i++) {
        const Clause& A = ca[N[i]];
        if (A.size() != 3) continue;
        Lit a1, a2;
        othersOf(A, ~p, a1, a2);
        for (int j = i + 1; j < N.size(); j++) {
            const Clause& B = ca[N[j]];
            if (B.size() != 3) continue;
            Lit b1, b2;
            othersOf(B, ~p, b1, b2);
            // The condition: a literal of A whose complement is in B.
            for (int s = 0; s < 2; s++) {
                const Lit x = s == 0 ? a1 : a2;
                const Lit t = s == 0 ? a2 : a1;
                Lit e;
                if (b1 == ~x) e = b2;
                else if (b2 == ~x) e = b1;
                else continue;
                if (var(t) == var(e) || var(t) == var(x) || var(e) == var(x)) continue;
                const int c = findTernary(ca, P, p, x, ~t);
                if (c < 0) continue;
                const int d = findTernary(ca, P, p, ~x, ~e);
                if (d < 0) continue;
                Ng[i] = Ng[j] = 1;
                Pg[c] = Pg[d] = 1;
                return true;
            }
        }
    }
    return false;
}

// An XOR of v and two or three other variables: every clause over those variables with the
// parity of negative literals of a clause of P, in P and N together.
bool SimpSolver::findXorGate(Var v, const vec<CRef>& P, const vec<CRef>& N, vec<char>& Pg,
                             vec<char>& Ng) {
    for (int i = 0; i < P.size(); i++) {
        const Clause& c = ca[P[i]];
        const int s = c.size();
        if (s < 3 || s > 4) continue;
        Var vs[4];
        int parity = 0;
        for (int k = 0; k < s; k++) vs[k] = var(c[k]), parity ^= sign(c[k]);
        // Every sign pattern over vs (bit k: the literal of vs[k] is negative) with that parity,
        // once, and where it was found.
        int where[16];
        for (int m = 0; m < 16; m++) where[m] = -1;
        int found = 0;
        for (int side = 0; side < 2; side++) {
            const vec<CRef>& cs = side == 0 ? P : N;
            for (int j = 0; j < cs.size(); j++) {
                const Clause& d = ca[cs[j]];
                if (d.size() != s) continue;
                int pattern = 0, par = 0;
                bool same = true;
                for (int k = 0; k < s && same; k++) {
                    int pos = -1;
                    for (int t = 0; t < s; t++)
                        if (var(d[k]) == vs[t]) pos = t;
                    if (pos < 0) same = false;
                    else pattern |= (int)sign(d[k]) << pos, par ^= sign(d[k]);
                }
                if (!same || par != parity || where[pattern] >= 0) continue;
                where[pattern] = side == 0 ? j : -2 - j;
                found++;
            }
        }
        if (found != 1 << (s - 1)) continue;
        for (int m = 0; m < 16; m++) {
            if (where[m] >= 0) Pg[where[m]] = 1;
            else if (where[m] <= -2) Ng[-2 - where[m]] = 1;
        }
        (void)v;
        return true;
    }
    return false;
}

bool SimpSolver::findDefinition(Var v, const vec<CRef>& pos, const vec<CRef>& neg,
                                vec<char>& pos_gate, vec<char>& neg_gate) {
    pos_gate.clear();
    pos_gate.growTo(pos.size(), 0);
    neg_gate.clear();
    neg_gate.growTo(neg.size(), 0);
    const Lit p = mkLit(v);
    if (findAndGate(p, pos, neg, pos_gate, neg_gate)) return true;
    if (findAndGate(~p, neg, pos, neg_gate, pos_gate)) return true;
    if (pos.size() + neg.size() > gate_occ_lim) return false;
    if (findIteGate(p, pos, neg, pos_gate, neg_gate)) return true;
    if (findXorGate(v, pos, neg, pos_gate, neg_gate)) return true;
    return false;
}
