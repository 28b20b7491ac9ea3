// cnfgen: deterministic generator of small CNF formulas for random testing.
//
// Every family is a pure function of its seed and parameters: the same command line always
// prints the same bytes, so a failing seed found by the differential test can be replayed and
// shrunk later.  The generator uses its own splitmix64 stream (Steele, Lea, Flood OOPSLA'14)
// instead of rand(), whose sequence differs between C libraries.
//
// Families (all write DIMACS to standard output):
//   rand3  SEED N [RATIO]        uniform random 3-SAT, round(RATIO*N) clauses (RATIO 4.26)
//   randk  SEED N [M] [K]        random clauses of mixed length 1..K (K 4, M about 2.5*N)
//   php    SEED N                pigeonhole: N+1 pigeons into N holes (unsatisfiable),
//                                variables renamed and clauses shuffled by the seed
//   parity SEED N [MODE]         MODE unsat|sat: Tseitin parity on a random connected graph
//                                with N vertices and odd|even total charge (Tseitin'68,
//                                Urquhart JACM'87); MODE xor: planted random 3-XOR system over
//                                N variables (satisfiable); MODE xorrand: random right-hand
//                                sides, 1.2*N equations (usually unsatisfiable)
//   odd    SEED                  awkward but legal DIMACS: empty clauses, duplicate literals,
//                                tautologies, unit chains, declared variables that never occur,
//                                clauses split across lines, comments between clauses and after
//                                clause terminators, tabs and CR-LF line ends
//   mix    SEED                  one of the above with parameters drawn from the seed
//
// The odd family stays inside what both common readers accept (a "p cnf" header with the exact
// clause count and a variable bound no smaller than any literal, no '+' signs, no comment inside
// a clause), so that the same file can be fed to every solver of a differential run.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); the modulo bias is irrelevant for n far below 2^64.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    int range(int lo, int hi) { return lo + (int)below((uint64_t)(hi - lo + 1)); }
    double unit() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool coin(double p = 0.5) { return unit() < p; }
};

typedef std::vector<int> Clause;

struct Formula {
    int vars = 0;  // declared variable count (the header), at least the largest index used
    std::vector<Clause> clauses;
    std::vector<std::string> comments;  // leading comment lines
};

[[noreturn]] void usage(const char* msg) {
    if (msg) fprintf(stderr, "cnfgen: %s\n", msg);
    fprintf(stderr,
            "usage: cnfgen FAMILY SEED [params]\n"
            "  rand3  SEED N [RATIO=4.26]\n"
            "  randk  SEED N [M=2.5N] [K=4]\n"
            "  php    SEED N\n"
            "  parity SEED N [unsat|sat|xor|xorrand]\n"
            "  odd    SEED\n"
            "  mix    SEED\n");
    exit(2);
}

long parseLong(const char* s, const char* what) {
    char* end;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (errno || *end || end == s) {
        fprintf(stderr, "cnfgen: bad %s '%s'\n", what, s);
        exit(2);
    }
    return v;
}

uint64_t parseSeed(const char* s) {
    char* end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 0);
    if (errno || *end || end == s) {
        fprintf(stderr, "cnfgen: bad seed '%s'\n", s);
        exit(2);
    }
    return (uint64_t)v;
}

template <class T> void shuffle(std::vector<T>& v, Rng& r) {
    for (size_t i = v.size(); i > 1; i--) std::swap(v[i - 1], v[r.below(i)]);
}

// k distinct variables out of 1..n, each with a random sign.
Clause randomClause(Rng& r, int n, int k) {
    Clause c;
    while ((int)c.size() < k) {
        int v = r.range(1, n);
        bool dup = false;
        for (int l : c) dup |= (std::abs(l) == v);
        if (!dup) c.push_back(r.coin() ? v : -v);
    }
    return c;
}

Formula rand3(Rng& r, int n, double ratio) {
    if (n < 3) usage("rand3 needs N >= 3");
    Formula f;
    f.vars = n;
    long m = std::lround(ratio * n);
    for (long i = 0; i < m; i++) f.clauses.push_back(randomClause(r, n, 3));
    return f;
}

Formula randk(Rng& r, int n, long m, int k) {
    if (k < 1 || n < k) usage("randk needs 1 <= K <= N");
    Formula f;
    f.vars = n;
    for (long i = 0; i < m; i++) {
        // Lengths are skewed towards K: units and binaries are rare enough that a formula is not
        // decided by unit propagation alone, but common enough to exercise those paths.
        int len = k;
        double u = r.unit();
        if (u < 0.03) len = 1;
        else if (u < 0.20) len = std::min(2, k);
        else len = r.range(std::min(3, k), k);
        f.clauses.push_back(randomClause(r, n, len));
    }
    return f;
}

// Renames variables by a random permutation and flips polarities, then shuffles clause order and
// literal order: the structure stays, but no two seeds present it the same way to a solver.
void scramble(Formula& f, Rng& r) {
    std::vector<int> perm(f.vars + 1);
    for (int i = 0; i <= f.vars; i++) perm[i] = i;
    for (int i = f.vars; i > 1; i--) std::swap(perm[i], perm[1 + r.below(i)]);
    std::vector<char> flip(f.vars + 1);
    for (int i = 1; i <= f.vars; i++) flip[i] = r.coin();
    for (Clause& c : f.clauses) {
        for (int& l : c) {
            int v = std::abs(l);
            int nl = (l < 0) != (bool)flip[v] ? -perm[v] : perm[v];
            l = nl;
        }
        shuffle(c, r);
    }
    shuffle(f.clauses, r);
}

Formula php(Rng& r, int n) {
    if (n < 1) usage("php needs N >= 1");
    Formula f;
    int pigeons = n + 1;
    f.vars = pigeons * n;
    auto p = [n](int i, int j) { return i * n + j + 1; };
    for (int i = 0; i < pigeons; i++) {
        Clause c;
        for (int j = 0; j < n; j++) c.push_back(p(i, j));
        f.clauses.push_back(c);
    }
    for (int j = 0; j < n; j++)
        for (int i = 0; i < pigeons; i++)
            for (int k = i + 1; k < pigeons; k++) f.clauses.push_back({-p(i, j), -p(k, j)});
    scramble(f, r);
    return f;
}

// Clauses of x_1 xor ... xor x_k = rhs: every sign pattern with the wrong parity is excluded.
void addXor(Formula& f, const std::vector<int>& xs, bool rhs) {
    int k = (int)xs.size();
    if (k == 0) {
        if (rhs) f.clauses.push_back({});
        return;
    }
    for (unsigned mask = 0; mask < (1u << k); mask++) {
        // The clause with negative literals at the bits of mask forbids the assignment that sets
        // exactly those variables true; forbid it when its parity differs from rhs.
        if ((bool)(__builtin_popcount(mask) & 1) == rhs) continue;
        Clause c;
        for (int i = 0; i < k; i++) c.push_back((mask >> i) & 1 ? -xs[i] : xs[i]);
        f.clauses.push_back(c);
    }
}

Formula tseitin(Rng& r, int n, bool odd) {
    if (n < 2) usage("parity needs N >= 2");
    const int maxDeg = 5;
    std::vector<std::vector<int>> inc(n);  // incident edge variables per vertex
    std::vector<int> deg(n, 0);
    int edges = 0;
    auto addEdge = [&](int a, int b) {
        edges++;
        inc[a].push_back(edges);
        inc[b].push_back(edges);
        deg[a]++, deg[b]++;
    };
    // A random tree keeps the graph connected, so the total charge alone decides satisfiability.
    for (int i = 1; i < n; i++) {
        int j;
        do j = (int)r.below(i);
        while (deg[j] >= maxDeg - 1 && r.coin(0.9));
        addEdge(i, j);
    }
    int extra = n / 2 + (int)r.below(n / 2 + 1);
    for (int t = 0; t < extra * 4 && extra > 0; t++) {
        int a = (int)r.below(n), b = (int)r.below(n);
        if (a == b || deg[a] >= maxDeg || deg[b] >= maxDeg) continue;
        addEdge(a, b);
        extra--;
    }
    std::vector<char> charge(n);
    int total = 0;
    for (int i = 0; i < n; i++) total += (charge[i] = r.coin());
    if ((total & 1) != (int)odd) charge[r.below(n)] ^= 1;
    Formula f;
    f.vars = edges;
    for (int i = 0; i < n; i++) addXor(f, inc[i], charge[i]);
    scramble(f, r);
    return f;
}

Formula xor3(Rng& r, int n, bool planted) {
    if (n < 3) usage("parity xor needs N >= 3");
    std::vector<char> sol(n + 1);
    for (int i = 1; i <= n; i++) sol[i] = r.coin();
    int m = planted ? (int)(0.8 * n) : (int)(1.2 * n);
    Formula f;
    f.vars = n;
    for (int e = 0; e < m; e++) {
        Clause c = randomClause(r, n, 3);
        std::vector<int> xs;
        bool rhs = false;
        for (int l : c) xs.push_back(std::abs(l)), rhs ^= (bool)sol[std::abs(l)];
        if (!planted) rhs = r.coin();
        addXor(f, xs, rhs);
    }
    scramble(f, r);
    return f;
}

// The odd family writes its own text, so it builds the body as a string.
struct OddWriter {
    Rng& r;
    std::string out;
    bool crlf;
    explicit OddWriter(Rng& rng) : r(rng), crlf(rng.coin(0.2)) {}
    void nl() { out += crlf ? "\r\n" : "\n"; }
    void sep() {
        double u = r.unit();
        if (u < 0.80) out += ' ';
        else if (u < 0.88) out += "  ";
        else if (u < 0.94) out += '\t';
        else nl();  // the clause continues on the next line
    }
    void clause(const Clause& c) {
        if (r.coin(0.1)) out += ' ';
        for (int l : c) {
            out += std::to_string(l);
            sep();
        }
        out += '0';
        if (r.coin(0.05)) out += " c trailing comment after a terminator";
        if (r.coin(0.05)) out += "   ";
        nl();
        if (r.coin(0.04)) {
            out += "c comment between clauses";
            nl();
        }
        if (r.coin(0.02)) nl();  // blank line
    }
};

void writeOdd(Rng& r) {
    // The core: a small random formula, sometimes with a planted model so that the odd parts
    // are exercised on satisfiable inputs too.
    int n = r.range(3, 40);
    bool planted = r.coin(0.5);
    std::vector<char> sol(n + 1);
    for (int i = 1; i <= n; i++) sol[i] = r.coin();
    std::vector<Clause> cs;
    int m = (int)(n * (planted ? 4.0 : 4.3));
    for (int i = 0; i < m; i++) {
        Clause c = randomClause(r, n, std::min(n, r.range(2, 4)));
        if (planted) {
            bool sat = false;
            for (int l : c) sat |= (l > 0) == (bool)sol[std::abs(l)];
            if (!sat) c[0] = -c[0];
        }
        cs.push_back(c);
    }
    auto lit = [&](int v) { return planted ? (sol[v] ? v : -v) : (r.coin() ? v : -v); };
    // Unit chain: a unit and a chain of implications from it.
    if (r.coin(0.6)) {
        int len = r.range(1, std::min(n, 8));
        int a = r.range(1, n);
        int cur = lit(a);
        cs.push_back({cur});
        for (int i = 1; i < len; i++) {
            int b = r.range(1, n);
            if (b == a) continue;
            int next = lit(b);
            cs.push_back({-cur, next});
            a = b, cur = next;
        }
    }
    // Duplicate literals and tautologies, in place and as extra clauses.
    int nd = r.range(0, 4);
    for (int i = 0; i < nd && !cs.empty(); i++) {
        Clause& c = cs[r.below(cs.size())];
        c.insert(c.begin() + r.below(c.size() + 1), c[r.below(c.size())]);
    }
    int nt = r.range(0, 3);
    for (int i = 0; i < nt; i++) {
        Clause c = randomClause(r, n, std::min(n, r.range(1, 3)));
        c.push_back(-c[0]);
        shuffle(c, r);
        cs.push_back(c);
    }
    if (r.coin(0.2)) cs.push_back(cs[r.below(cs.size())]);  // a repeated clause
    // An empty clause makes the formula trivially unsatisfiable; keep it rare.
    if (r.coin(0.08)) cs.insert(cs.begin() + r.below(cs.size() + 1), Clause());
    shuffle(cs, r);

    // Spread the n used variables over a larger declared range, leaving gaps that never occur.
    int declared = n + r.range(0, 10);
    std::vector<int> ids;
    for (int v = 1; v <= declared; v++) ids.push_back(v);
    shuffle(ids, r);
    ids.resize(n);
    for (Clause& c : cs)
        for (int& l : c) l = l > 0 ? ids[l - 1] : -ids[-l - 1];

    OddWriter w(r);
    if (r.coin(0.5)) {
        w.out += "c odd formula";
        w.nl();
    }
    if (r.coin(0.3)) w.nl();
    w.out += "p cnf " + std::to_string(declared) + " " + std::to_string(cs.size());
    w.nl();
    if (r.coin(0.3)) {
        w.out += "c comment after the header";
        w.nl();
    }
    for (const Clause& c : cs) w.clause(c);
    if (r.coin(0.3)) {
        w.out += "c final comment";
        w.nl();
    }
    fwrite(w.out.data(), 1, w.out.size(), stdout);
}

void write(const Formula& f, const std::string& family) {
    std::string out = "c cnfgen " + family + "\n";
    out += "p cnf " + std::to_string(f.vars) + " " + std::to_string(f.clauses.size()) + "\n";
    for (const Clause& c : f.clauses) {
        for (int l : c) out += std::to_string(l) + ' ';
        out += "0\n";
    }
    fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) usage(nullptr);
    std::string fam = argv[1];
    uint64_t seed = parseSeed(argv[2]);
    // Mixing the family name into the seed keeps "rand3 5" and "php 5" from sharing a stream.
    uint64_t h = 1469598103934665603ULL;
    for (char ch : fam) h = (h ^ (unsigned char)ch) * 1099511628211ULL;
    Rng r(seed ^ h);
    auto arg = [&](int i, long def) { return argc > i ? parseLong(argv[i], "parameter") : def; };
    std::string desc = fam + " " + argv[2];
    for (int i = 3; i < argc; i++) desc += std::string(" ") + argv[i];

    if (fam == "mix") {
        if (argc != 3) usage("mix takes only a seed");
        double u = r.unit();
        char buf[128];
        if (u < 0.45) {
            int n = r.range(20, 150);
            double ratio = 4.26 + (r.unit() - 0.5) * 0.6;
            snprintf(buf, sizeof buf, "mix %s = rand3 n=%d r=%.3f", argv[2], n, ratio);
            write(rand3(r, n, ratio), buf);
        } else if (u < 0.57) {
            int k = r.range(3, 5), n = r.range(15, 80);
            long m = std::lround(n * (k == 3 ? 3.0 : k == 4 ? 5.5 : 9.0) * (0.8 + 0.4 * r.unit()));
            snprintf(buf, sizeof buf, "mix %s = randk n=%d m=%ld k=%d", argv[2], n, m, k);
            write(randk(r, n, m, k), buf);
        } else if (u < 0.65) {
            int n = r.range(1, 6);
            snprintf(buf, sizeof buf, "mix %s = php n=%d", argv[2], n);
            write(php(r, n), buf);
        } else if (u < 0.80) {
            double v = r.unit();
            if (v < 0.6) {
                int n = r.range(4, 16);
                bool odd = r.coin();
                snprintf(buf, sizeof buf, "mix %s = parity n=%d %s", argv[2], n,
                         odd ? "unsat" : "sat");
                write(tseitin(r, n, odd), buf);
            } else {
                int n = r.range(6, 30);
                bool planted = r.coin();
                snprintf(buf, sizeof buf, "mix %s = parity n=%d %s", argv[2], n,
                         planted ? "xor" : "xorrand");
                write(xor3(r, n, planted), buf);
            }
        } else {
            writeOdd(r);
        }
    } else if (fam == "rand3") {
        if (argc < 4 || argc > 5) usage("rand3 SEED N [RATIO]");
        double ratio = argc > 4 ? atof(argv[4]) : 4.26;
        if (!(ratio > 0)) usage("bad ratio");
        write(rand3(r, (int)arg(3, 0), ratio), desc);
    } else if (fam == "randk") {
        if (argc < 4 || argc > 6) usage("randk SEED N [M] [K]");
        int n = (int)arg(3, 0);
        write(randk(r, n, arg(4, std::lround(2.5 * n)), (int)arg(5, 4)), desc);
    } else if (fam == "php") {
        if (argc != 4) usage("php SEED N");
        write(php(r, (int)arg(3, 0)), desc);
    } else if (fam == "parity") {
        if (argc < 4 || argc > 5) usage("parity SEED N [unsat|sat|xor|xorrand]");
        std::string mode = argc > 4 ? argv[4] : "unsat";
        int n = (int)arg(3, 0);
        if (mode == "unsat" || mode == "sat") write(tseitin(r, n, mode == "unsat"), desc);
        else if (mode == "xor" || mode == "xorrand") write(xor3(r, n, mode == "xor"), desc);
        else usage("parity MODE must be unsat, sat, xor or xorrand");
    } else if (fam == "odd") {
        if (argc != 3) usage("odd takes only a seed");
        writeOdd(r);
    } else {
        usage(("unknown family '" + fam + "'").c_str());
    }
    return ferror(stdout) ? 1 : 0;
}
