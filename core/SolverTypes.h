/*
 * The vocabulary of the engine: variables, literals, three-valued truth values, clauses, the
 * clause arena and lazily cleaned occurrence lists.
 *
 * Literals.  A literal is one int, 2 * var + sign (sign 1 = negative), so a literal and its
 * complement differ only in bit 0, per-literal tables are plain arrays indexed by the code, and
 * clauses can be stored as arrays of 32-bit words.
 *
 * Truth values.  An lbool is one byte: 0 true, 1 false, and anything with bit 1 set undefined.
 * The encoding is chosen so that the value of a literal is the value of its variable XOR its sign
 * with no branch: assigning p stores sign(p) in the variable's slot, and value(p) = slot ^ sign(p)
 * maps true/false correctly and leaves "undefined" undefined (2 becomes 2 or 3).  Equality is
 * defined to match: all bytes with bit 1 set are equal to each other.  The solver itself keeps
 * one byte per literal (Solver::vals), both of a variable's bytes written by one 16-bit store,
 * so that a lookup in propagation is a single load.
 *
 * Clauses.  A clause is a two-word header, its literals, and zero to two trailing words, laid
 * out inside the arena (mtl/Alloc.h) and named by a 32-bit word index (CRef).  Learnt clauses carry
 * their activity and a conflict stamp; problem clauses carry, while preprocessing wants it, an
 * abstraction word: a 32-bit signature of their variables that rejects most subsumption candidates
 * with one mask test (Een, Biere SAT'05).  The literal block distance of learnt clauses (Audemard,
 * Simon IJCAI'09) lives in the header.  During compaction a clause copied to the new arena leaves
 * a forwarding reference in its first data word, so every holder of a reference can call reloc()
 * in any order and all of them end up pointing at the single copy.
 *
 * Occurrence lists.  Watch lists and preprocessing's occurrence lists are OccLists: deleting a
 * clause only smudges the lists that name it (O(1) per list); the stale entries are removed in one
 * pass when the list is next needed (cleanAll before propagation, lookup in preprocessing).
 */
#ifndef Kelmora_SolverTypes_h
#define Kelmora_SolverTypes_h

#include <cassert>
#include <cstdint>
#include <new>

#include "mtl/Alg.h"
#include "mtl/Alloc.h"
#include "mtl/Vec.h"

namespace Kelmora {

//=================================================================================================
// Variables and literals

typedef int Var;
constexpr Var Var_Undef = -1;

struct Lit {
    int x;

    constexpr bool operator==(Lit p) const { return x == p.x; }
    constexpr bool operator!=(Lit p) const { return x != p.x; }
    // Orders a literal next to its complement.
    constexpr bool operator<(Lit p) const { return x < p.x; }
};

KELMORA_INLINE constexpr Lit mkLit(Var v, bool sign = false) { return Lit{v + v + (int)sign}; }
KELMORA_INLINE constexpr Lit operator~(Lit p) { return Lit{p.x ^ 1}; }
KELMORA_INLINE constexpr Lit operator^(Lit p, bool b) { return Lit{p.x ^ (int)b}; }
KELMORA_INLINE constexpr bool sign(Lit p) { return p.x & 1; }
KELMORA_INLINE constexpr int var(Lit p) { return p.x >> 1; }

// Indices of per-literal and per-variable tables.
KELMORA_INLINE constexpr int toInt(Var v) { return v; }
KELMORA_INLINE constexpr int toInt(Lit p) { return p.x; }
KELMORA_INLINE constexpr Lit toLit(int i) { return Lit{i}; }

// The DIMACS integer of a literal.
inline constexpr int toFormal(Lit p) { return sign(p) ? -(var(p) + 1) : var(p) + 1; }

constexpr Lit lit_Undef = {-2}; // no literal; var(lit_Undef) == -1
constexpr Lit lit_Error = {-1}; // "neither" answer of Clause::subsumes

//=================================================================================================
// Three-valued truth values

class lbool {
public:
    uint8_t value;

    constexpr lbool() : value(0) {}
    explicit constexpr lbool(uint8_t v) : value(v) {}
    // true is stored as 0 and false as 1, so that lbool(!sign(p)) is the byte sign(p).
    explicit constexpr lbool(bool x) : value((uint8_t)!x) {}

    // All bytes with bit 1 set are "undefined" and equal to each other; otherwise bytes compare.
    KELMORA_INLINE bool operator==(lbool b) const {
        return ((b.value & 2) & (value & 2)) | (!(b.value & 2) & (value == b.value));
    }
    KELMORA_INLINE bool operator!=(lbool b) const { return !(*this == b); }
    // Flips true and false; an undefined value stays undefined.
    KELMORA_INLINE lbool operator^(bool b) const { return lbool((uint8_t)(value ^ (uint8_t)b)); }

    // Kleene conjunction and disjunction: false (true) dominates, then undefined.
    lbool operator&&(lbool b) const {
        if (value == 1 || b.value == 1) return lbool((uint8_t)1);
        if ((value & 2) || (b.value & 2)) return lbool((uint8_t)2);
        return lbool((uint8_t)0);
    }
    lbool operator||(lbool b) const {
        if (value == 0 || b.value == 0) return lbool((uint8_t)0);
        if ((value & 2) || (b.value & 2)) return lbool((uint8_t)2);
        return lbool((uint8_t)1);
    }
};

constexpr lbool lbool_True = lbool((uint8_t)0);
constexpr lbool lbool_False = lbool((uint8_t)1);
constexpr lbool lbool_Undef = lbool((uint8_t)2);

KELMORA_INLINE constexpr int toInt(lbool l) { return l.value; }
KELMORA_INLINE constexpr lbool toLbool(int v) { return lbool((uint8_t)v); }

//=================================================================================================
// Clauses

typedef RegionAllocator<uint32_t>::Ref CRef;
constexpr CRef CRef_Undef = UINT32_MAX;

class Clause {
    struct {
        unsigned mark : 2; // a Mark
        unsigned learnt : 1;
        unsigned has_extra : 1; // trailing words follow the literals
        unsigned reloced : 1;   // copied to another arena; data[0] forwards
        unsigned lbd : 26;
        unsigned removable : 1;
        unsigned size : 31;
        unsigned vivified : 1;
    } header;
    union {
        Lit lit;
        float act;
        uint32_t abs;
        uint32_t touched;
        CRef rel;
    } data[0];

    friend class ClauseAllocator;

    template<class V>
    Clause(const V& ps, bool use_extra, bool learnt) {
        header.mark = 0;
        header.learnt = learnt;
        header.has_extra = use_extra;
        header.reloced = 0;
        header.size = ps.size();
        header.lbd = 0;
        header.removable = 1;
        header.vivified = 0;

        for (int i = 0; i < ps.size(); i++) data[i].lit = ps[i];

        if (header.has_extra) {
            if (header.learnt) {
                data[header.size].act = 0;
                data[header.size + 1].touched = 0;
            } else
                calcAbstraction();
        }
    }

public:
    // The meanings of the 2-bit mark().  It tells every holder of a reference whether the clause
    // is dead, and a learnt clause's tier: the tier lists may keep entries of clauses that moved
    // or died, and a pass over a list keeps an entry only when the mark names the list's tier.
    // Subsumption uses the value of TIER2 on problem clauses for its own purpose, QUEUED, and
    // clears it again before it returns.
    enum Mark : unsigned {
        LIVE = 0,     // a problem clause in use
        REMOVED = 1,  // dead, problem or learnt: every list drops it lazily
        LOCAL = 0,    // learnt: the local tier (halved by activity)
        TIER2 = 2,    // learnt: tier 2 (kept while used)
        CORE = 3,     // learnt: the core tier (never reduced)
        QUEUED = 2,   // problem clause, in SimpSolver::gatherTouchedClauses only: queued already
    };

    // A clause only exists inside the arena; a copy would lose its literals.
    Clause(const Clause&) = delete;
    Clause& operator=(const Clause&) = delete;

    void calcAbstraction() {
        assert(header.has_extra);
        uint32_t abstraction = 0;
        for (int i = 0; i < size(); i++) abstraction |= 1u << (var(data[i].lit) & 31);
        data[header.size].abs = abstraction;
    }

    KELMORA_INLINE int size() const { return header.size; }

    // Drops the last i literals; the trailing words move down with the end of the clause.
    void shrink(int i) {
        assert(i <= size());
        if (header.has_extra) {
            data[header.size - i] = data[header.size];
            if (header.learnt) data[header.size - i + 1] = data[header.size + 1];
        }
        header.size -= i;
    }
    void pop() { shrink(1); }

    KELMORA_INLINE bool learnt() const { return header.learnt; }
    KELMORA_INLINE bool has_extra() const { return header.has_extra; }
    KELMORA_INLINE bool reloced() const { return header.reloced; }
    KELMORA_INLINE uint32_t mark() const { return header.mark; }
    KELMORA_INLINE void mark(uint32_t m) { header.mark = m; }
    KELMORA_INLINE int lbd() const { return header.lbd; }
    KELMORA_INLINE void set_lbd(int lbd) { header.lbd = (unsigned)lbd; }
    KELMORA_INLINE bool removable() const { return header.removable; }
    KELMORA_INLINE void removable(bool b) { header.removable = b; }
    KELMORA_INLINE bool vivified() const { return header.vivified; }
    KELMORA_INLINE void setVivified(bool b) { header.vivified = b; }

    KELMORA_INLINE const Lit& last() const { return data[header.size - 1].lit; }

    KELMORA_INLINE Lit& operator[](int i) { return data[i].lit; }
    KELMORA_INLINE Lit operator[](int i) const { return data[i].lit; }
    KELMORA_INLINE operator const Lit*() const { return (const Lit*)data; }
    KELMORA_INLINE operator Lit*() { return (Lit*)data; }

    // Learnt clauses only.
    KELMORA_INLINE float& activity() {
        assert(header.learnt);
        return data[header.size].act;
    }
    KELMORA_INLINE float activity() const {
        assert(header.learnt);
        return data[header.size].act;
    }
    KELMORA_INLINE uint32_t& touched() {
        assert(header.learnt);
        return data[header.size + 1].touched;
    }
    KELMORA_INLINE uint32_t touched() const {
        assert(header.learnt);
        return data[header.size + 1].touched;
    }
    // Problem clauses with the extra word only.
    KELMORA_INLINE uint32_t abstraction() const {
        assert(header.has_extra && !header.learnt);
        return data[header.size].abs;
    }

    KELMORA_INLINE CRef relocation() const {
        assert(header.reloced);
        return data[0].rel;
    }
    void relocate(CRef c) {
        header.reloced = 1;
        data[0].rel = c;
    }

    Lit subsumes(const Clause& other) const;
    void strengthen(Lit p);
};

// Two words: the watched literals c[0] and c[1] are read together with the size, and the less
// the header takes the more often they share its cache line.
static_assert(sizeof(Clause) == 8, "clause header must be two 32-bit words");

// lit_Undef: this clause subsumes other.  A literal l: this clause with l complemented subsumes
// other, so ~l can be removed from other (self-subsuming resolution).  lit_Error: neither.  Only
// the first complemented pair is accepted.
inline Lit Clause::subsumes(const Clause& other) const {
    assert(!header.learnt && !other.header.learnt);
    assert(header.has_extra && other.header.has_extra);
    if (other.header.size < header.size ||
        (data[header.size].abs & ~other.data[other.header.size].abs) != 0)
        return lit_Error;

    Lit ret = lit_Undef;
    const Lit* c = (const Lit*)(*this);
    const Lit* d = (const Lit*)other;

    for (unsigned i = 0; i < header.size; i++) {
        bool found = false;
        for (unsigned j = 0; j < other.header.size; j++) {
            if (c[i] == d[j]) {
                found = true;
                break;
            } else if (ret == lit_Undef && c[i] == ~d[j]) {
                ret = c[i];
                found = true;
                break;
            }
        }
        if (!found) return lit_Error;
    }
    return ret;
}

// Removes p (which must occur) keeping the order of the other literals.
inline void Clause::strengthen(Lit p) {
    remove(*this, p);
    calcAbstraction();
}

//=================================================================================================
// The clause arena

class ClauseAllocator : public RegionAllocator<uint32_t> {
    static uint32_t clauseWord32Size(int size, int extras) {
        return (uint32_t)((sizeof(Clause) + sizeof(uint32_t) * (size + extras)) / sizeof(uint32_t));
    }

public:
    bool extra_clause_field; // new problem clauses get the abstraction word

    explicit ClauseAllocator(uint32_t start_cap)
        : RegionAllocator<uint32_t>(start_cap), extra_clause_field(false) {}
    ClauseAllocator() : extra_clause_field(false) {}

    void moveTo(ClauseAllocator& to) {
        to.extra_clause_field = extra_clause_field;
        RegionAllocator<uint32_t>::moveTo(to);
    }

    // Lits is vec<Lit> or Clause.  ps must not live in this arena: growth may move it.
    template<class Lits>
    CRef alloc(const Lits& ps, bool learnt = false) {
        static_assert(sizeof(Lit) == sizeof(uint32_t), "literals are arena words");
        static_assert(sizeof(float) == sizeof(uint32_t), "activities are arena words");
        int extras = learnt ? 2 : (int)extra_clause_field;
        bool use_extra = learnt || extra_clause_field;
        CRef cid = RegionAllocator<uint32_t>::alloc(clauseWord32Size(ps.size(), extras));
        new (lea(cid)) Clause(ps, use_extra, learnt);
        return cid;
    }

    KELMORA_INLINE Clause& operator[](Ref r) {
        return (Clause&)RegionAllocator<uint32_t>::operator[](r);
    }
    KELMORA_INLINE const Clause& operator[](Ref r) const {
        return (const Clause&)RegionAllocator<uint32_t>::operator[](r);
    }
    KELMORA_INLINE Clause* lea(Ref r) { return (Clause*)RegionAllocator<uint32_t>::lea(r); }
    KELMORA_INLINE const Clause* lea(Ref r) const {
        return (const Clause*)RegionAllocator<uint32_t>::lea(r);
    }
    KELMORA_INLINE Ref ael(const Clause* t) const {
        return RegionAllocator<uint32_t>::ael((const uint32_t*)t);
    }

    void free(CRef cid) {
        Clause& c = operator[](cid);
        int extras = c.learnt() ? 2 : (int)c.has_extra();
        RegionAllocator<uint32_t>::free(clauseWord32Size(c.size(), extras));
    }

    // Copies the clause at cr into to, once; cr is updated to the copy.  The copy gets fresh
    // trailing words for to's setting; a learnt clause keeps its database state.
    void reloc(CRef& cr, ClauseAllocator& to) {
        Clause& c = operator[](cr);
        if (c.reloced()) {
            cr = c.relocation();
            return;
        }

        cr = to.alloc(c, c.learnt());
        c.relocate(cr);

        Clause& nc = to[cr];
        nc.mark(c.mark());
        if (nc.learnt()) {
            nc.touched() = c.touched();
            nc.activity() = c.activity();
            nc.set_lbd(c.lbd());
            nc.removable(c.removable());
            nc.setVivified(c.vivified());
        }
    }
};

//=================================================================================================
// Lazily cleaned occurrence lists

template<class Idx, class Vec, class Deleted>
class OccLists {
public:
    vec<Vec> occs;    // the lists, indexed by toInt(idx)
    vec<char> dirty;  // 1 when the list may hold deleted entries
    vec<Idx> dirties; // smudged since the last cleanAll; may repeat an index
    Deleted deleted;  // deleted(entry): the entry must go

    OccLists(const Deleted& d) : deleted(d) {}

    void init(const Idx& idx) {
        occs.growTo(toInt(idx) + 1);
        dirty.growTo(toInt(idx) + 1, 0);
    }

    // The raw list, stale entries included.
    KELMORA_INLINE Vec& operator[](const Idx& idx) { return occs[toInt(idx)]; }
    KELMORA_INLINE const Vec& operator[](const Idx& idx) const { return occs[toInt(idx)]; }
    // The list without stale entries.
    Vec& lookup(const Idx& idx) {
        if (dirty[toInt(idx)]) clean(idx);
        return occs[toInt(idx)];
    }

    void smudge(const Idx& idx) {
        if (dirty[toInt(idx)] == 0) {
            dirty[toInt(idx)] = 1;
            dirties.push(idx);
        }
    }

    void clean(const Idx& idx) {
        Vec& vs = occs[toInt(idx)];
        int i, j;
        for (i = j = 0; i < vs.size(); i++)
            if (!deleted(vs[i])) vs[j++] = vs[i];
        vs.shrink(i - j);
        dirty[toInt(idx)] = 0;
    }

    void cleanAll() {
        for (int i = 0; i < dirties.size(); i++)
            // An index may have been cleaned (and appear again) since it was smudged.
            if (dirty[toInt(dirties[i])]) clean(dirties[i]);
        dirties.clear();
    }

    void clear(bool free = true) {
        occs.clear(free);
        dirty.clear(free);
        dirties.clear(free);
    }
};

} // namespace Kelmora

#endif
