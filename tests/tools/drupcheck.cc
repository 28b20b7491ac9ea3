// drupcheck: forward checker for binary DRUP refutations.
//
// A DRUP proof (Heule, Hunt, Wetzler FMCAD'13) is a sequence of clause additions and deletions.
// Every added clause (lemma) must follow from the current clause database by reverse unit
// propagation (RUP, Goldberg and Novikov DATE'03; Van Gelder ISAIM'08): assigning the negation of
// all its literals and propagating units must end in a conflict.  The proof refutes the formula
// once the database is inconsistent under unit propagation alone, which the empty clause record
// states explicitly.
//
// Binary record format: one byte 'a' (add) or 'd' (delete), the literals as variable-length
// codes u = 2*|lit| + (lit < 0), seven bits per byte with the least significant group first and
// bit 7 set on every byte but the last, then a 0 byte.
//
// The checker works forward, lemma by lemma, like the search that produced the proof: it keeps the
// level-0 assignment (the units implied by the database) between records and only propagates what
// a new clause adds; a RUP check assigns the negated lemma on top of it, propagates with two
// watched literals per clause (Moskewicz et al. DAC'01) plus a blocking literal per watch, and
// undoes its own assignments afterwards.  Binary clauses are kept in the watch lists themselves.
// Each check replays the whole trail that led the solver to its conflict, so checking costs a
// small multiple of the solver's own propagation work (the solver keeps most of its trail from
// one conflict to the next, the checker starts each lemma from level 0).
//
// usage: drupcheck FORMULA.cnf[.gz] PROOF [--strict] [--quiet] [--rup-only] [--collect-at WORDS]
// Prints "s VERIFIED" or "s NOT VERIFIED" and, unless --quiet, statistics as comment lines;
// the reason of a rejection (record number, byte offset, the lemma) goes to standard error.
//
// Semantics chosen where DRUP leaves room:
//  - Clauses are sets: duplicate literals are dropped when a clause is read; a tautology is kept
//    only so that its deletion finds it, it never propagates.
//  - A deletion removes one copy of a clause with the same literal set, in any order.  A deletion
//    of a clause that is not in the database is reported and ignored.  A deletion of a clause
//    that is the reason of a level-0 assignment ("unit deletion") is ignored as well, as
//    DRAT checkers commonly do by default: keeping a clause can only make more lemmas RUP, and every kept
//    clause is implied by the formula, so ignoring a deletion never makes an invalid refutation
//    pass; it saves recomputing the level-0 assignment.  Level-0 assignments are therefore never
//    withdrawn, which lets clauses satisfied at level 0 stay out of the watch lists.
//  - Checking ends as soon as level-0 propagation conflicts (after the formula, after a lemma, or
//    at the empty clause).  By default the rest of the file is not read.  With --strict the rest
//    is still parsed, must be well-formed, and an empty clause record must occur somewhere: a
//    solver that claims a refutation is expected to end its proof with it.
//
// RAT lemmas (DRAT: Wetzler, Heule & Hunt, SAT 2014).  A lemma that is not RUP is accepted when it
// is a resolution asymmetric tautology on its first literal p: every resolvent of it with a
// clause of the database that holds ~p is a tautology or RUP.  Such lemmas introduce new
// variables (bounded variable addition writes its clauses so, the new literal first).  To find
// the clauses with ~p, the checker keeps occurrence lists of the literals of every variable the
// formula does not use (complete from the start, since no clause held them before the proof), and
// builds the list of a formula literal from the arena the first time a RAT check needs it.  A
// proof whose lemmas are all RUP is checked exactly as by a RUP-only checker: the RAT test only
// runs where the RUP test has already failed, and it never changes the database.  --rup-only
// switches it off (every lemma must be RUP).
//
// Deleted long clauses leave their watches behind; propagation drops a watch when it meets the
// deleted clause, and the clause arena is compacted once more than half of it is garbage.
//
// Exit codes: 0 verified; 1 not verified (a lemma that is neither RUP nor RAT, a malformed or truncated record,
// no refutation at the end); 2 usage error or unreadable or malformed formula.

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void formulaError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "drupcheck: ");
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(2);
}

// ---- formula reader --------------------------------------------------------------------------

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads the whole (possibly gzipped) DIMACS file and hands every clause, as DIMACS integers, to
// add.  Lenient like the solver's reader: comments anywhere, header optional; '%' lines and a
// clause cut off by the end of file are errors.
template <class F> void readFormula(const char* path, F add) {
    gzFile f = gzopen(path, "rb");
    if (!f) formulaError("cannot open '%s': %s", path, strerror(errno));
    gzbuffer(f, 1 << 20);
    std::string d;
    char buf[1 << 16];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) d.append(buf, n);
    if (n < 0) formulaError("read error in '%s' (corrupt gzip data?)", path);
    gzclose(f);

    std::vector<int> cl;
    size_t i = 0, e = d.size();
    int line = 1;
    bool inClause = false;
    while (true) {
        while (i < e && isSpace(d[i])) line += d[i++] == '\n';
        if (i >= e) break;
        char c = d[i];
        if (c == 'c') {
            while (i < e && d[i] != '\n') i++;
            continue;
        }
        if (c == 'p') {
            if (inClause) formulaError("%s:%d: header inside a clause", path, line);
            int v, m, used = 0;
            std::string rest = d.substr(i, std::min<size_t>(200, e - i));
            if (sscanf(rest.c_str(), "p cnf %d %d%n", &v, &m, &used) != 2 || v < 0 || m < 0)
                formulaError("%s:%d: malformed header", path, line);
            i += used;
            continue;
        }
        if (c == '%') formulaError("%s:%d: '%%' line is not DIMACS", path, line);
        bool neg = false;
        if (c == '-' || c == '+') neg = c == '-', i++;
        if (i >= e || d[i] < '0' || d[i] > '9')
            formulaError("%s:%d: unexpected character '%c'", path, line,
                         i < e && isprint((unsigned char)d[i]) ? d[i] : '?');
        long long v = 0;
        while (i < e && d[i] >= '0' && d[i] <= '9') {
            v = v * 10 + (d[i++] - '0');
            if (v > (INT_MAX >> 1)) formulaError("%s:%d: literal out of range", path, line);
        }
        inClause = true;
        if (v == 0) {
            add(cl);
            cl.clear();
            inClause = false;
        } else {
            cl.push_back(neg ? -(int)v : (int)v);
        }
    }
    if (inClause) formulaError("%s: last clause is not terminated by 0", path);
}

// ---- proof reader ----------------------------------------------------------------------------

struct ProofReader {
    FILE* f;
    std::vector<unsigned char> buf;
    size_t pos = 0, len = 0;
    uint64_t base = 0;  // file offset of buf[0]
    explicit ProofReader(FILE* file) : f(file), buf(1 << 22) {}
    uint64_t offset() const { return base + pos; }
    // Next byte, or -1 at the end of the file.
    int get() {
        if (pos == len) {
            base += len;
            pos = 0;
            len = fread(buf.data(), 1, buf.size(), f);
            if (len == 0) return -1;
        }
        return buf[pos++];
    }
};

// ---- checker ---------------------------------------------------------------------------------

typedef uint32_t Lit;  // 2*var + sign, the code of the proof format
typedef uint32_t CRef;
const CRef NO_REASON = 0xFFFFFFFFu;
const CRef BIN = 0x80000000u;  // watch tag: binary clause, blocker is the other literal

struct Watch {
    CRef cref;    // arena offset, BIN set for binary clauses
    Lit blocker;  // a literal of the clause; when true the clause need not be visited
};

// Clause header in the arena: size, flags, then the literals.
enum : uint32_t { F_DELETED = 1, F_WATCHED = 2 };
const uint32_t HDR = 2;

struct HashSlot {
    uint64_t h;
    CRef cref;  // EMPTY, TOMB or a clause
};
const CRef EMPTY = 0xFFFFFFFFu, TOMB = 0xFFFFFFFEu;

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

class Checker {
  public:
    // Statistics.
    uint64_t nAdded = 0, nDeleted = 0, nIgnoredUnitDel = 0, nMissingDel = 0, nProps = 0;
    uint64_t nGC = 0, nRat = 0;
    bool ratAllowed = true;  // --rup-only clears it
    bool inconsistent = false;  // level-0 propagation has conflicted
    size_t collectAt = 1u << 22;  // smallest arena (words) worth compacting

    void ensureVar(uint32_t v) {
        if (v < nVars) return;
        uint32_t nv = std::max<uint32_t>(v + 1, nVars + nVars / 2 + 16);
        vals.resize(2 * (size_t)nv, 0);
        watches.resize(2 * (size_t)nv);
        reason.resize(nv, NO_REASON);
        mark.resize(2 * (size_t)nv, 0);
        occs.resize(2 * (size_t)nv);
        indexed.resize(2 * (size_t)nv, 0);
        for (size_t l = 2 * (size_t)std::max(nVars, indexFrom); l < 2 * (size_t)nv; l++)
            indexed[l] = 1;
        nVars = nv;
    }

    // From now on the literals of variable v and above have complete occurrence lists: no
    // clause holds them yet (called once the formula is read, with its largest variable + 1).
    void indexVariablesFrom(uint32_t v) {
        indexFrom = v;
        for (size_t l = 2 * (size_t)v; l < 2 * (size_t)nVars; l++) indexed[l] = 1;
    }

    // Normalises lits in place (duplicates removed); returns whether it is a tautology.
    bool normalise(std::vector<Lit>& lits) {
        size_t j = 0;
        bool taut = false;
        for (Lit l : lits) {
            if (mark[l]) continue;
            if (mark[l ^ 1]) taut = true;
            mark[l] = 1;
            lits[j++] = l;
        }
        lits.resize(j);
        for (Lit l : lits) mark[l] = 0;
        return taut;
    }

    // Order-independent fingerprint of a literal set.
    static uint64_t fingerprint(const std::vector<Lit>& lits) {
        uint64_t s = 0, x = 0;
        for (Lit l : lits) {
            uint64_t m = mix64(l + 0x9e3779b97f4a7c15ULL);
            s += m;
            x ^= m * 0x2545F4914F6CDD1DULL;
        }
        return mix64(s ^ (x << 1) ^ lits.size());
    }

    // Adds a normalised clause to the database (formula clause or checked lemma) and propagates
    // any unit it yields at level 0.
    void add(const std::vector<Lit>& lits, bool taut) {
        size_t sz = lits.size();
        if (mem.size() + sz + HDR >= (size_t)BIN) {
            fprintf(stderr, "drupcheck: clause arena exceeds 2^31 words\n");
            exit(2);
        }
        CRef cr = (CRef)mem.size();
        mem.push_back((uint32_t)sz);
        mem.push_back(0);
        mem.insert(mem.end(), lits.begin(), lits.end());
        liveWords += sz + HDR;
        hashInsert(fingerprint(lits), cr);
        for (Lit l : lits)
            if (indexed[l]) occs[l].push_back(cr);
        if (inconsistent || taut) return;
        Lit* c = &mem[cr + HDR];
        // Move the non-false literals to the front; a true one makes the clause satisfied for
        // good, because level-0 assignments are never withdrawn.
        size_t nonFalse = 0;
        for (size_t k = 0; k < sz; k++) {
            int8_t v = vals[c[k]];
            if (v > 0) return;
            if (v == 0) std::swap(c[nonFalse++], c[k]);
        }
        if (nonFalse == 0) {
            inconsistent = true;
            return;
        }
        if (nonFalse == 1) {
            assign(c[0], cr);
            if (propagate()) inconsistent = true;
            return;
        }
        attach(cr);
    }

    // RUP check of a normalised, non-tautological lemma against the current database.
    bool rup(const std::vector<Lit>& lits) {
        if (inconsistent) return true;
        size_t t0 = trail.size();
        for (Lit l : lits)
            if (vals[l] > 0) return true;  // implied by a level-0 unit
        for (Lit l : lits)
            if (vals[l] == 0) assign(l ^ 1, NO_REASON);
        bool confl = propagate();
        for (size_t k = t0; k < trail.size(); k++) {
            Lit l = trail[k];
            vals[l] = vals[l ^ 1] = 0;
        }
        trail.resize(t0);
        qhead = t0;
        return confl;
    }

    // RAT check of a normalised, non-tautological lemma that is not RUP, on its first literal:
    // every resolvent with a live clause holding the negated literal must be a tautology or RUP.
    bool rat(const std::vector<Lit>& lits) {
        if (!ratAllowed || lits.empty()) return false;
        const Lit p = lits[0];
        const Lit np = p ^ 1;
        if (!indexed[np]) {
            for (size_t cr = 0; cr < mem.size(); cr += HDR + mem[cr]) {
                if (mem[cr + 1] & F_DELETED) continue;
                for (uint32_t k = 0; k < mem[cr]; k++)
                    if (mem[cr + HDR + k] == np) {
                        occs[np].push_back((CRef)cr);
                        break;
                    }
            }
            indexed[np] = 1;
        }
        std::vector<CRef>& os = occs[np];
        size_t j = 0;
        for (size_t i = 0; i < os.size(); i++)
            if (!(mem[os[i] + 1] & F_DELETED)) os[j++] = os[i];
        os.resize(j);
        std::vector<Lit> resolvent;
        for (size_t i = 0; i < os.size(); i++) {
            const CRef cr = os[i];
            resolvent.assign(lits.begin() + 1, lits.end());
            for (uint32_t k = 0; k < mem[cr]; k++)
                if (mem[cr + HDR + k] != np) resolvent.push_back(mem[cr + HDR + k]);
            if (normalise(resolvent)) continue;  // a tautology
            if (!rup(resolvent)) return false;
        }
        nRat++;
        return true;
    }

    // Deletes one copy of the clause; unit (reason) deletions are ignored, see the header.
    void remove(const std::vector<Lit>& lits, uint64_t recNo, uint64_t off) {
        uint64_t h = fingerprint(lits);
        size_t mask = table.size() - 1;
        size_t victimSlot = SIZE_MAX;
        bool sawReason = false;
        for (Lit l : lits) mark[l] = 1;
        for (size_t i = h & mask; table[i].cref != EMPTY; i = (i + 1) & mask) {
            const HashSlot& s = table[i];
            if (s.cref == TOMB || s.h != h || mem[s.cref] != lits.size()) continue;
            const Lit* c = &mem[s.cref + HDR];
            bool same = true;
            for (size_t k = 0; k < lits.size() && same; k++) same = mark[c[k]];
            if (!same) continue;
            if (isReason(s.cref)) {
                sawReason = true;
                continue;
            }
            victimSlot = i;
            break;
        }
        for (Lit l : lits) mark[l] = 0;
        if (victimSlot == SIZE_MAX) {
            if (sawReason) {
                nIgnoredUnitDel++;
            } else {
                if (nMissingDel++ < 5)
                    fprintf(stderr,
                            "drupcheck: warning: record %llu (byte %llu) deletes a clause that "
                            "is not in the database: %s (ignored)\n",
                            (unsigned long long)recNo, (unsigned long long)off,
                            text(lits).c_str());
            }
            return;
        }
        CRef cr = table[victimSlot].cref;
        table[victimSlot].cref = TOMB;
        tableUsed--;
        tableTombs++;
        nDeleted++;
        uint32_t& flags = mem[cr + 1];
        flags |= F_DELETED;
        if ((flags & F_WATCHED) && mem[cr] == 2) {
            detachBinary(mem[cr + HDR], cr);
            detachBinary(mem[cr + HDR + 1], cr);
        }
        liveWords -= mem[cr] + HDR;
        if (mem.size() > collectAt && liveWords < mem.size() / 2) collect();
    }

    std::string text(const std::vector<Lit>& lits) const {
        std::string s;
        for (Lit l : lits) s += (l & 1 ? "-" : "") + std::to_string(l >> 1) + " ";
        return s + "0";
    }

    Checker() {
        table.assign(1 << 16, HashSlot{0, EMPTY});
        ensureVar(1);
    }

  private:
    uint32_t nVars = 0;
    std::vector<int8_t> vals;    // per literal: 1 true, -1 false, 0 unassigned
    std::vector<CRef> reason;    // per variable, the clause that implied it (NO_REASON else)
    std::vector<Lit> trail;      // assigned literals, level 0 first
    size_t qhead = 0;            // next trail literal to propagate
    std::vector<std::vector<Watch>> watches;  // per literal: clauses to visit when it is false
    std::vector<uint32_t> mem;   // clause arena
    size_t liveWords = 0;        // arena words of clauses not deleted
    std::vector<HashSlot> table; // fingerprint -> clause, open addressing, linear probing
    size_t tableUsed = 0, tableTombs = 0;
    std::vector<char> mark;      // per literal scratch marks, all 0 between calls
    std::vector<std::vector<CRef>> occs;  // per literal, when indexed: the clauses holding it
                                          // (deleted ones are dropped when a RAT check reads it)
    std::vector<char> indexed;   // per literal: occs is complete
    uint32_t indexFrom = UINT32_MAX;  // variables from here on are indexed when they appear

    void assign(Lit l, CRef why) {
        vals[l] = 1;
        vals[l ^ 1] = -1;
        reason[l >> 1] = why;
        trail.push_back(l);
    }

    void attach(CRef cr) {
        Lit* c = &mem[cr + HDR];
        mem[cr + 1] |= F_WATCHED;
        if (mem[cr] == 2) {
            watches[c[0]].push_back({cr | BIN, c[1]});
            watches[c[1]].push_back({cr | BIN, c[0]});
        } else {
            watches[c[0]].push_back({cr, c[1]});
            watches[c[1]].push_back({cr, c[0]});
        }
    }

    void detachBinary(Lit l, CRef cr) {
        std::vector<Watch>& ws = watches[l];
        for (size_t i = 0; i < ws.size(); i++)
            if (ws[i].cref == (cr | BIN)) {
                ws[i] = ws.back();
                ws.pop_back();
                return;
            }
        assert_fail("binary watch missing");
    }

    [[noreturn]] static void assert_fail(const char* what) {
        fprintf(stderr, "drupcheck: internal error: %s\n", what);
        abort();
    }

    bool isReason(CRef cr) const {
        const Lit* c = &mem[cr + HDR];
        for (uint32_t k = 0; k < mem[cr]; k++)
            if (vals[c[k]] > 0 && reason[c[k] >> 1] == cr) return true;
        return false;
    }

    // Unit propagation from qhead; true on conflict.  Binary clauses live in the watch lists
    // themselves (the blocker is the other literal), so they propagate without an arena access.
    // (Propagating all binary implications first was tried and was slower on the benchmark
    // proofs.)  Watch lists are compacted in place: the watches of deleted long clauses are
    // dropped, moved watches leave.
    bool propagate() {
        int8_t* val = vals.data();
        uint32_t* arena = mem.data();
        bool confl = false;
        uint64_t props = 0;
        while (qhead < trail.size() && !confl) {
            Lit fl = trail[qhead++] ^ 1;  // the literal that became false
            props++;
            std::vector<Watch>& ws = watches[fl];
            Watch* i = ws.data();
            Watch* j = i;
            Watch* end = i + ws.size();
            while (i != end) {
                Watch w = *i++;
                if (val[w.blocker] > 0) {
                    *j++ = w;
                    continue;
                }
                if (w.cref & BIN) {
                    *j++ = w;
                    if (val[w.blocker] == 0) {
                        assign(w.blocker, w.cref & ~BIN);
                    } else {
                        confl = true;
                        while (i != end) *j++ = *i++;
                    }
                    continue;
                }
                uint32_t* hdr = arena + w.cref;
                if (hdr[1] & F_DELETED) continue;  // drop the stale watch
                Lit* c = hdr + HDR;
                if (c[0] == fl) std::swap(c[0], c[1]);
                Lit first = c[0];
                if (first != w.blocker && val[first] > 0) {
                    *j++ = {w.cref, first};
                    continue;
                }
                uint32_t sz = hdr[0];
                bool moved = false;
                for (uint32_t k = 2; k < sz; k++)
                    if (val[c[k]] >= 0) {
                        c[1] = c[k];
                        c[k] = fl;
                        watches[c[1]].push_back({w.cref, first});
                        moved = true;
                        break;
                    }
                if (moved) continue;
                *j++ = {w.cref, first};
                if (val[first] == 0) {
                    assign(first, w.cref);
                } else {
                    confl = true;
                    while (i != end) *j++ = *i++;
                }
            }
            ws.resize(j - ws.data());
        }
        nProps += props;
        return confl;
    }

    void hashInsert(uint64_t h, CRef cr) {
        if ((tableUsed + tableTombs + 1) * 10 > table.size() * 6) rehash();
        size_t mask = table.size() - 1;
        size_t i = h & mask;
        while (table[i].cref != EMPTY && table[i].cref != TOMB) i = (i + 1) & mask;
        if (table[i].cref == TOMB) tableTombs--;
        table[i] = {h, cr};
        tableUsed++;
    }

    void rehash() {
        size_t cap = table.size();
        while ((tableUsed + 1) * 4 > cap) cap *= 2;
        while (cap > (1u << 16) && (tableUsed + 1) * 16 < cap) cap /= 2;
        std::vector<HashSlot> old;
        old.swap(table);
        table.assign(cap, HashSlot{0, EMPTY});
        size_t mask = cap - 1;
        for (const HashSlot& s : old) {
            if (s.cref == EMPTY || s.cref == TOMB) continue;
            size_t i = s.h & mask;
            while (table[i].cref != EMPTY) i = (i + 1) & mask;
            table[i] = s;
        }
        tableTombs = 0;
    }

    // Compacts the arena.  Runs between records, when only level-0 assignments exist and they are
    // fully propagated; clauses satisfied at level 0 leave the watch lists for good.
    void collect() {
        nGC++;
        std::vector<uint32_t> fresh;
        fresh.reserve(liveWords + liveWords / 2);
        for (size_t cr = 0; cr < mem.size();) {
            uint32_t sz = mem[cr], flags = mem[cr + 1];
            size_t next = cr + HDR + sz;
            if (!(flags & F_DELETED)) {
                uint32_t nc = (uint32_t)fresh.size();
                fresh.insert(fresh.end(), mem.begin() + cr, mem.begin() + next);
                mem[cr + 1] = nc;  // forwarding address; the flags now live in fresh
            } else {
                mem[cr + 1] = NO_REASON;
            }
            cr = next;
        }
        for (Lit l : trail) {
            CRef& r = reason[l >> 1];
            if (r != NO_REASON) r = mem[r + 1];
        }
        for (HashSlot& s : table)
            if (s.cref != EMPTY && s.cref != TOMB) s.cref = mem[s.cref + 1];
        for (std::vector<CRef>& os : occs) {
            size_t j = 0;
            for (CRef cr : os)
                if (mem[cr + 1] != NO_REASON) os[j++] = mem[cr + 1];
            os.resize(j);
        }
        mem.swap(fresh);
        liveWords = mem.size();
        for (auto& ws : watches) ws.clear();
        for (size_t cr = 0; cr < mem.size(); cr += HDR + mem[cr]) {
            uint32_t& flags = mem[cr + 1];
            if (!(flags & F_WATCHED)) continue;
            flags &= ~F_WATCHED;
            const Lit* c = &mem[cr + HDR];
            bool sat = false;
            for (uint32_t k = 0; k < mem[cr] && !sat; k++) sat = vals[c[k]] > 0;
            if (!sat) attach((CRef)cr);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const char* formulaPath = nullptr;
    const char* proofPath = nullptr;
    bool strict = false, quiet = false, rupOnly = false;
    size_t collectAt = 1u << 22;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--strict") strict = true;
        else if (a == "--collect-at" && i + 1 < argc) collectAt = strtoull(argv[++i], nullptr, 10);
        else if (a == "-q" || a == "--quiet") quiet = true;
        else if (a == "--rup-only") rupOnly = true;
        else if (a.size() > 1 && a[0] == '-') formulaPath = proofPath = nullptr, i = argc;
        else if (!formulaPath) formulaPath = argv[i];
        else if (!proofPath) proofPath = argv[i];
        else formulaPath = nullptr, i = argc;
    }
    if (!formulaPath || !proofPath) {
        fprintf(stderr,
                "usage: drupcheck FORMULA.cnf[.gz] PROOF.bin [--strict] [--quiet] [--rup-only] "
                "[--collect-at WORDS]\n"
                "  --strict      after the refutation, parse the rest of the proof and require\n"
                "                an empty clause record\n"
                "  --rup-only    every lemma must be RUP (no RAT lemma on its first literal)\n"
                "  --collect-at  compact the clause arena once it has this many words (4194304)\n"
                "                and more than half of it is deleted (small values test the\n"
                "                compaction)\n"
                "exit 0 verified, 1 not verified, 2 usage or formula error\n");
        return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    auto seconds = [&]() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };

    Checker ck;
    ck.collectAt = collectAt;
    ck.ratAllowed = !rupOnly;
    std::vector<Lit> lits;
    uint64_t nFormula = 0;
    uint32_t formulaVars = 0;
    readFormula(formulaPath, [&](const std::vector<int>& cl) {
        lits.clear();
        for (int l : cl) {
            uint32_t v = (uint32_t)std::abs(l);
            ck.ensureVar(v);
            formulaVars = std::max(formulaVars, v);
            lits.push_back(2 * v + (l < 0));
        }
        bool taut = ck.normalise(lits);
        ck.add(lits, taut);
        nFormula++;
    });
    ck.indexVariablesFrom(formulaVars + 1);
    double parseTime = seconds();
    bool formulaInconsistent = ck.inconsistent;

    FILE* pf = fopen(proofPath, "rb");
    if (!pf) {
        fprintf(stderr, "drupcheck: cannot open proof '%s': %s\n", proofPath, strerror(errno));
        return 2;
    }
    ProofReader in(pf);
    const uint64_t varLimit = 2ull * formulaVars + 1000000;
    uint64_t recNo = 0;
    bool sawEmpty = false;
    uint64_t refutedAt = 0;  // record number at which level-0 propagation conflicted
    auto reject = [&](uint64_t off, const char* fmt, const std::string& what) {
        printf("s NOT VERIFIED\n");
        fprintf(stderr, "drupcheck: record %llu (byte offset %llu): ", (unsigned long long)recNo,
                (unsigned long long)off);
        fprintf(stderr, fmt, what.c_str());
        fputc('\n', stderr);
        exit(1);
    };
    bool checking = !ck.inconsistent;
    while (true) {
        if (!checking && !strict) break;
        uint64_t off = in.offset();
        int op = in.get();
        if (op < 0) break;
        recNo++;
        if (op != 'a' && op != 'd') {
            char b[8];
            snprintf(b, sizeof b, "0x%02x", op);
            reject(off, "bad operation byte %s (expected 'a' or 'd')", b);
        }
        lits.clear();
        while (true) {
            uint64_t u = 0;
            int shift = 0, byte;
            uint64_t litOff = in.offset();
            do {
                byte = in.get();
                if (byte < 0)
                    reject(in.offset(), "%s",
                           "truncated record: end of file inside a " +
                               std::string(shift ? "literal code" : "record"));
                if (shift > 28) reject(litOff, "%s", "literal code longer than 5 bytes");
                u |= (uint64_t)(byte & 0x7f) << shift;
                shift += 7;
            } while (byte & 0x80);
            if (u == 0) break;
            if (u == 1 || u > 0xFFFFFFFFull) {
                char b[32];
                snprintf(b, sizeof b, "%llu", (unsigned long long)u);
                reject(litOff, "invalid literal code %s", b);
            }
            // Proofs may introduce variables, but a wild code from a corrupted file must not
            // make the checker allocate gigabytes.
            if ((u >> 1) > varLimit) {
                char b[96];
                snprintf(b, sizeof b, "%llu (the formula has %u)", (unsigned long long)(u >> 1),
                         formulaVars);
                reject(litOff, "implausibly large variable %s", b);
            }
            ck.ensureVar((uint32_t)(u >> 1));
            lits.push_back((Lit)u);
        }
        if (op == 'a' && lits.empty()) sawEmpty = true;
        if (!checking) continue;  // strict tail: syntax only
        bool taut = ck.normalise(lits);
        if (op == 'a') {
            if (!taut && !ck.rup(lits) && !ck.rat(lits))
                reject(off,
                       lits.empty() ? "%s"
                       : rupOnly    ? "lemma is not RUP: %s"
                                    : "lemma is not RUP: %s (nor RAT on its first literal)",
                       lits.empty() ? std::string("empty clause is not RUP: unit propagation "
                                                  "of the database does not conflict")
                                    : ck.text(lits));
            ck.nAdded++;
            if (!lits.empty()) ck.add(lits, taut);
            else ck.inconsistent = true;
        } else {
            ck.remove(lits, recNo, off);
        }
        if (ck.inconsistent) {
            checking = false;
            refutedAt = recNo;
        }
    }
    fclose(pf);

    if (!ck.inconsistent) {
        printf("s NOT VERIFIED\n");
        fprintf(stderr,
                "drupcheck: end of proof after %llu records without a refutation "
                "(no empty clause, and unit propagation does not conflict)\n",
                (unsigned long long)recNo);
        return 1;
    }
    if (strict && !sawEmpty) {
        printf("s NOT VERIFIED\n");
        fprintf(stderr, "drupcheck: --strict: the proof contains no empty clause record\n");
        return 1;
    }
    if (!quiet) {
        double t = seconds();
        printf("c formula: %llu clauses, parsed in %.2f s\n", (unsigned long long)nFormula,
               parseTime);
        if (formulaInconsistent)
            printf("c the formula itself is refuted by unit propagation\n");
        else
            printf("c refutation complete at record %llu%s\n", (unsigned long long)refutedAt,
                   strict ? "" : " (rest of the proof not read)");
        printf("c proof: %llu records, %llu bytes read, %llu lemmas checked, %llu deletions\n",
               (unsigned long long)recNo, (unsigned long long)in.offset(),
               (unsigned long long)ck.nAdded, (unsigned long long)ck.nDeleted);
        printf("c RAT lemmas (not RUP): %llu\n", (unsigned long long)ck.nRat);
        printf("c ignored deletions: %llu of reason (unit) clauses, %llu of absent clauses\n",
               (unsigned long long)ck.nIgnoredUnitDel, (unsigned long long)ck.nMissingDel);
        printf("c propagations: %llu, arena collections: %llu, time: %.2f s (%.1f MB/s)\n",
               (unsigned long long)ck.nProps, (unsigned long long)ck.nGC, t,
               t > parseTime ? in.offset() / 1e6 / (t - parseTime) : 0.0);
    }
    printf("s VERIFIED\n");
    return 0;
}
