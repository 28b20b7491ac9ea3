/*
 * api_fuzz.cc -- a model-based fuzzer of the library's call sequences.
 *
 * Each seed makes one sequence of calls on one solver object, written against the public
 * headers only: clauses added, assumptions, solves, values, failed assumptions, options set
 * before and between solves, conflict, decision and propagation budgets, interrupts, terminate
 * and learn callbacks, chosen phases, propagation without a search.  The
 * sequence is a function of the seed alone (it never depends on the answers), so the same
 * sequence can be written out and replayed through the Python module (--emit, replayed by
 * tests/lib/replay_fuzz.py).
 *
 * Every answer is checked on its own and against a fresh solve by an independent solver
 * (`cadical`, a process per query) of all clauses added so far plus the assumptions as units:
 *   - 10: the model satisfies every clause added so far and every assumption (which proves
 *     the verdict: no independent solve is needed); ipasir_val is consistent (val(v) and val(-v) name the same true literal, 0
 *     beyond the variables used);
 *   - 20: the verdict agrees; every failed literal is an assumption, and the failed ones are
 *     unsatisfiable with the formula;
 *   - 0: only where the sequence asked for it (a conflict limit, an interrupt, a terminate
 *     callback); orvale_last_error must say why, and no solve may end by an internal error.
 * A clause handed to the learn callback must be implied by the formula (checked for a few).
 *
 * Profiles of sequences: random 3-SAT grown by a few clauses a round across the satisfiability
 * threshold with up to 40 random assumptions a solve (the searches there run for tens of
 * thousands of conflicts over a sequence), small mixed formulas with clauses of 1 to 6
 * literals and variables that appear late, repeated solves with nothing in between, and
 * formulas made unsatisfiable by later clauses.
 *
 * usage: api_fuzz [--seeds FIRST:LAST] [--profile NAME] [--cadical PATH] [--emit DIR]
 *                 [--drupcheck PATH] [--verbose]
 * Exit 0 when every answer of every sequence checks, 1 on the first failure (printed with the
 * seed and the step), 77 when the independent solver is missing.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvale.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------- the sequence

enum class Op { Option, Add, Solve, Limit, Interrupt, Terminate, Propagate, Phase, DecLimit, PropLimit };

struct Step {
    Op op;
    std::vector<int> lits;     // Add: the clause; Solve: the assumptions
    std::string name, value;   // Option
    long long number;          // Limit: conflicts (-1 none); Terminate: polls before it fires
    Step(Op o, std::vector<int> l = {}, std::string n = "", std::string v = "", long long x = 0)
        : op(o), lits(std::move(l)), name(std::move(n)), value(std::move(v)), number(x) {}
};

struct Sequence {
    uint64_t seed;
    std::string profile;
    bool proof = false;        // trace a proof over the sequence
    bool learn = false;        // install a learn callback
    std::vector<Step> steps;
};

// Options set at construction, by profile-independent rotation.
const std::vector<std::vector<std::pair<std::string, std::string>>> kSettings = {
    {},
    {{"pre", "0"}},
    {{"confl-to-chrono", "0"}, {"chrono", "1"}},
    {{"state_change", "1"}, {"restarts_gap", "1"}, {"rfirst", "5"}, {"branching_change", "3"}},
    {{"ls-each-solve", "1"}, {"ls-mems", "200000"}},
    {{"grow", "4"}, {"chrono", "2"}, {"confl-to-chrono", "0"}},
    {{"classic", "1"}},
    {{"elim", "0"}, {"branching_change", "0"}},
    // Inprocessing, every technique on, rounds every 20 propagations with budgets that let
    // them finish: variables are substituted and eliminated between and during solves, and
    // brought back by later clauses and assumptions.
    {{"substitute", "1"}, {"probe", "1"}, {"vivify-irred", "1"}, {"elim-rounds", "1"},
     {"elim-gates", "1"}, {"eager-subsume", "1"}, {"mode-switch-effort", "2000"},
     {"transred", "1"}, {"transred-effort", "1000000"}, {"inprocess-interval", "20"}, {"probe-effort", "1000000"},
     {"vivify-irred-effort", "1000000"}, {"elim-effort", "10000000"}},
};

// Options changed between solves: settings of the search that a caller may change any time.
const std::vector<std::pair<std::string, std::string>> kRuntime = {
    {"chrono", "-1"},         {"chrono", "100"},      {"ccmin-mode", "1"},
    {"ccmin-mode", "2"},      {"phase-saving", "0"},  {"phase-saving", "2"},
    {"branching_change", "2"}, {"branching_change", "500"}, {"ls-each-solve", "1"},
    {"ls-each-solve", "0"},   {"target-phase", "0"},  {"reason-bump", "0"},
};

struct Gen {
    std::mt19937_64 rng;
    explicit Gen(uint64_t seed) : rng(seed * 0x9e3779b97f4a7c15ULL + 12345) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
    int lit(int nvars) { return uniform(1, nvars) * (chance(0.5) ? 1 : -1); }

    std::vector<int> clause(int nvars, int len) {
        std::vector<int> c;
        len = std::min(len, nvars);
        while ((int)c.size() < len) {
            const int l = lit(nvars);
            bool dup = false;
            for (int x : c) dup = dup || std::abs(x) == std::abs(l);
            if (!dup) c.push_back(l);
        }
        return c;
    }
    // Up to `most` assumptions over the first `nvars` variables and a few beyond, with repeats
    // and, now and then, a literal beside its negation.
    std::vector<int> assumptions(int nvars, int most, int beyond) {
        std::vector<int> a;
        const int k = uniform(0, most);
        for (int i = 0; i < k; i++) {
            if (!a.empty() && chance(0.05)) a.push_back(a[uniform(0, (int)a.size() - 1)]);
            else if (!a.empty() && chance(0.03)) a.push_back(-a[uniform(0, (int)a.size() - 1)]);
            else a.push_back(lit(nvars + (beyond > 0 && chance(0.1) ? beyond : 0)));
        }
        return a;
    }
};

void add(Sequence& q, std::vector<int> c) { q.steps.emplace_back(Op::Add, std::move(c)); }
void solve(Sequence& q, std::vector<int> a) { q.steps.emplace_back(Op::Solve, std::move(a)); }

// Random 3-SAT over n variables, a round of clauses then one or two solves, from the ratio
// `from` until it passes `to`: most solves near the threshold (4.26), half of them under a
// few assumptions (long searches), the others under up to `most_assumptions`.
void growing3Sat(Gen& g, Sequence& q, int n, double from, double to, int per_round,
                 int most_assumptions) {
    const int start = (int)(from * n);
    for (int i = 0; i < start; i++) add(q, g.clause(n, 3));
    for (int total = start; total < to * n; total += per_round) {
        for (int i = 0; i < per_round; i++) add(q, g.clause(n, 3));
        solve(q, g.assumptions(n, g.chance(0.5) ? 4 : most_assumptions, 0));
        if (g.chance(0.15)) solve(q, q.steps.back().lits);  // the same call again
        if (g.chance(0.05)) solve(q, {});
    }
}

void mixed(Gen& g, Sequence& q) {
    const int n = g.uniform(8, 60);
    int active = std::max(3, n / 3);  // variables in use; more appear as the sequence goes on
    const int steps = g.uniform(150, 400);
    for (int i = 0; i < steps; i++) {
        if (active < n && g.chance(0.05)) active += g.uniform(1, 5);
        active = std::min(active, n);
        const int r = g.uniform(0, 99);
        if (r < 56) {
            add(q, g.clause(active, g.chance(0.05) ? 1 : g.uniform(2, 6)));
        } else if (r < 84) {
            solve(q, g.assumptions(active, 8, n - active + 3));
        } else if (r < 88) {
            const auto& o = kRuntime[g.uniform(0, (int)kRuntime.size() - 1)];
            q.steps.emplace_back(Op::Option, std::vector<int>{}, o.first, o.second);
        } else if (r < 91) {
            // One of the three budgets for one solve.
            const Op which = std::vector<Op>{Op::Limit, Op::DecLimit, Op::PropLimit}[g.uniform(0, 2)];
            q.steps.emplace_back(which, std::vector<int>{}, "", "", g.uniform(0, which == Op::PropLimit ? 300 : 30));
            solve(q, g.assumptions(active, 5, 0));
            q.steps.emplace_back(which, std::vector<int>{}, "", "", -1);
        } else if (r < 96) {
            if (g.chance(0.5)) q.steps.emplace_back(Op::Propagate, g.assumptions(active, 6, 2));
            else q.steps.emplace_back(Op::Phase, std::vector<int>{g.lit(active)});
        } else if (r < 98) {
            q.steps.emplace_back(Op::Interrupt);
            solve(q, g.assumptions(active, 3, 0));
        } else {
            q.steps.emplace_back(Op::Terminate, std::vector<int>{}, "", "", g.uniform(0, 20));
            solve(q, g.assumptions(active, 5, 0));
        }
    }
    solve(q, {});
}

// Clauses that make the formula unsatisfiable arrive between solves with assumptions.
void madeUnsat(Gen& g, Sequence& q) {
    const int n = g.uniform(5, 30);
    for (int i = 0; i < 2 * n; i++) add(q, g.clause(n, g.uniform(2, 3)));
    for (int round = 0; round < 30; round++) {
        solve(q, g.assumptions(n, 6, 2));
        if (g.chance(0.3)) add(q, {g.lit(n)});
        else add(q, g.clause(n, 2));
        solve(q, {});
        if (g.chance(0.3)) solve(q, g.assumptions(n, 4, 0));
    }
}

// Long refutations, then many easy solves: three pigeonhole formulas of h + 1 pigeons and h
// holes (tens of thousands of conflicts in all), the clauses of each guarded by a selector,
// beside random 3-SAT well below the threshold on other variables.  Solved once under each
// selector, then again and again without them, under a few assumptions, with clauses added
// between the solves: the easy solves end within the first episodes of their search, long
// after the object's first conflicts.
void longThenEasy(Gen& g, Sequence& q, int h) {
    const int copies = 3;
    const int per_copy = 1 + (h + 1) * h;  // the selector, then the pigeon-hole variables
    for (int k = 0; k < copies; k++) {
        const int sel = 1 + k * per_copy;
        auto x = [&](int pigeon, int hole) { return sel + 1 + pigeon * h + hole; };
        for (int p = 0; p <= h; p++) {
            std::vector<int> c = {-sel};
            for (int j = 0; j < h; j++) c.push_back(x(p, j));
            add(q, c);
        }
        for (int j = 0; j < h; j++)
            for (int p = 0; p <= h; p++)
                for (int r = p + 1; r <= h; r++) add(q, {-sel, -x(p, j), -x(r, j)});
    }
    const int base = 1 + copies * per_copy;  // first variable of the random part
    const int n = g.uniform(60, 120);
    auto randomLit = [&]() { return (base + g.uniform(0, n - 1)) * (g.chance(0.5) ? 1 : -1); };
    auto randomClause = [&]() {
        std::vector<int> c;
        while (c.size() < 3) {
            const int l = randomLit();
            bool dup = false;
            for (int y : c) dup = dup || std::abs(y) == std::abs(l);
            if (!dup) c.push_back(l);
        }
        return c;
    };
    for (int i = 0; i < 3 * n; i++) add(q, randomClause());
    for (int k = 0; k < copies; k++) solve(q, {1 + k * per_copy});
    const int rounds = g.uniform(60, 120);
    for (int r = 0; r < rounds; r++) {
        if (g.chance(0.5)) add(q, randomClause());
        std::vector<int> a;
        for (int k = g.uniform(0, 4); k > 0; k--) a.push_back(randomLit());
        if (g.chance(0.1)) a.push_back(1 + g.uniform(0, copies - 1) * per_copy);
        solve(q, a);
        if (g.chance(0.2)) solve(q, a);
    }
}

Sequence makeSequence(uint64_t seed, const std::string& only) {
    Gen g(seed);
    Sequence q;
    q.seed = seed;
    static const char* profiles[] = {"grow3", "mixed", "unsat", "long-then-easy", "mixed",
                                     "grow3-small"};
    const int n_profiles = (int)(sizeof(profiles) / sizeof(profiles[0]));
    q.profile = only.empty() ? profiles[seed % n_profiles] : only;
    for (const auto& o : kSettings[(seed / n_profiles) % kSettings.size()])
        q.steps.emplace_back(Op::Option, std::vector<int>{}, o.first, o.second);
    q.proof = seed % 4 == 3;
    q.learn = seed % 6 == 1;
    if (q.profile == "grow3") growing3Sat(g, q, g.uniform(140, 190), 3.6, 4.9, g.uniform(2, 5), 40);
    else if (q.profile == "grow3-long") growing3Sat(g, q, g.uniform(250, 300), 3.8, 4.8, 20, 40);
    else if (q.profile == "grow3-small") growing3Sat(g, q, g.uniform(30, 80), 3.0, 5.0, g.uniform(3, 8), 15);
    else if (q.profile == "mixed") mixed(g, q);
    else if (q.profile == "unsat") madeUnsat(g, q);
    else if (q.profile == "long-then-easy") longThenEasy(g, q, 8);
    else {
        fprintf(stderr, "api_fuzz: unknown profile %s\n", q.profile.c_str());
        exit(2);
    }
    return q;
}

// The sequence as text, one call a line, for the Python replay.
void emit(const Sequence& q, const std::string& dir) {
    const std::string path = dir + "/seq" + std::to_string(q.seed) + ".txt";
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr) {
        perror(path.c_str());
        exit(2);
    }
    fprintf(f, "seed %llu %s proof=%d learn=%d\n", (unsigned long long)q.seed, q.profile.c_str(),
            q.proof, q.learn);
    for (const Step& s : q.steps) {
        switch (s.op) {
        case Op::Option: fprintf(f, "option %s %s\n", s.name.c_str(), s.value.c_str()); break;
        case Op::Add:
        case Op::Solve:
            fputs(s.op == Op::Add ? "add" : "solve", f);
            for (int l : s.lits) fprintf(f, " %d", l);
            fputs("\n", f);
            break;
        case Op::Limit: fprintf(f, "limit %lld\n", s.number); break;
        case Op::DecLimit: fprintf(f, "declimit %lld\n", s.number); break;
        case Op::PropLimit: fprintf(f, "proplimit %lld\n", s.number); break;
        case Op::Phase: fprintf(f, "phase %d\n", s.lits[0]); break;
        case Op::Propagate:
            fputs("propagate", f);
            for (int l : s.lits) fprintf(f, " %d", l);
            fputs("\n", f);
            break;
        case Op::Interrupt: fputs("interrupt\n", f); break;
        case Op::Terminate: fprintf(f, "terminate %lld\n", s.number); break;
        }
    }
    fclose(f);
}

// ---------------------------------------------------------------- the independent solver

// The clauses of one sequence only grow, so a refutation stays one: a query whose clauses
// include those of a refuted query (a longer prefix of the sequence's clauses) and whose units
// include its units is refuted too, and is answered without a new solve.
struct Oracle {
    std::string cadical;
    std::string dir;
    long long calls = 0;
    std::vector<std::pair<size_t, std::vector<int>>> refuted;  // (clauses, sorted units)

    void forget() { refuted.clear(); }

    // 10 or 20 for the clauses plus each unit.
    int solve(const std::vector<std::vector<int>>& clauses, int nvars, std::vector<int> units) {
        std::sort(units.begin(), units.end());
        units.erase(std::unique(units.begin(), units.end()), units.end());
        for (const auto& r : refuted)
            if (r.first <= clauses.size() &&
                std::includes(units.begin(), units.end(), r.second.begin(), r.second.end()))
                return 20;
        const int rc = run(clauses, nvars, units);
        if (rc == 20 && refuted.size() < 1000) refuted.push_back({clauses.size(), units});
        return rc;
    }

    int run(const std::vector<std::vector<int>>& clauses, int nvars, const std::vector<int>& units) {
        calls++;
        const std::string path = dir + "/q.cnf";
        FILE* f = fopen(path.c_str(), "w");
        if (f == nullptr) {
            perror(path.c_str());
            exit(2);
        }
        int n = nvars;
        for (int u : units) n = std::max(n, std::abs(u));
        fprintf(f, "p cnf %d %zu\n", n, clauses.size() + units.size());
        for (const auto& c : clauses) {
            for (int l : c) fprintf(f, "%d ", l);
            fputs("0\n", f);
        }
        for (int u : units) fprintf(f, "%d 0\n", u);
        fclose(f);
        const char* argv[] = {cadical.c_str(), "-q", "-n", path.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawn(&pid, argv[0], &fa, nullptr, (char**)argv, environ) != 0) {
            perror("posix_spawn");
            exit(2);
        }
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        waitpid(pid, &status, 0);
        const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (rc != 10 && rc != 20) {
            fprintf(stderr, "api_fuzz: %s ended with %d on %s\n", cadical.c_str(), rc, path.c_str());
            exit(2);
        }
        return rc;
    }
};

// ---------------------------------------------------------------- running a sequence

struct Run {
    const Sequence& q;
    Oracle& oracle;
    bool verbose;
    std::string drupcheck;
    std::string dir;
    Run(const Sequence& q_, Oracle& o, bool v, std::string check, std::string d)
        : q(q_), oracle(o), verbose(v), drupcheck(std::move(check)), dir(std::move(d)) {}
    void* s = nullptr;
    std::vector<std::vector<int>> clauses;
    int nvars = 0;        // largest variable used so far
    size_t step = 0;
    int solves = 0, sat = 0, unsat = 0, unknown = 0;
    long long conflicts = 0;
    long long rounds = 0;  // inprocessing rounds
    bool formula_unsat = false;  // the independent solver refuted the clauses alone
    int polls_left = -1;         // terminate callback: polls until it asks to stop
    std::vector<std::vector<int>> learnt;

    [[noreturn]] void failure(const std::string& what) {
        fprintf(stderr, "FAIL seed %llu (%s) step %zu, solve %d: %s\n", (unsigned long long)q.seed,
                q.profile.c_str(), step, solves, what.c_str());
        fprintf(stderr, "  replay: api_fuzz --seeds %llu:%llu --profile %s\n",
                (unsigned long long)q.seed, (unsigned long long)q.seed, q.profile.c_str());
        exit(1);
    }
    std::string lastError() {
        const char* e = orvale_last_error(s);
        return e ? e : "";
    }

    static int terminateCb(void* data) {
        Run* r = static_cast<Run*>(data);
        if (r->polls_left < 0) return 0;
        return r->polls_left-- == 0 ? 1 : 0;
    }
    static void learnCb(void* data, int* clause) {
        Run* r = static_cast<Run*>(data);
        if (r->learnt.size() >= 200) return;
        std::vector<int> c;
        for (int* p = clause; *p != 0; p++) c.push_back(*p);
        r->learnt.push_back(c);
    }

    void checkSat(const std::vector<int>& assumptions) {
        // The value of every variable used, and both signs of each literal.
        std::vector<int> value(nvars + 1, 0);
        for (int v = 1; v <= nvars; v++) {
            const int x = ipasir_val(s, v);
            const int y = ipasir_val(s, -v);
            if (x != v && x != -v && x != 0) failure("val(" + std::to_string(v) + ") = " + std::to_string(x));
            // Both literals of a variable name the same true literal.
            if (y != x) failure("val(-v) and val(v) disagree for v = " + std::to_string(v));
            value[v] = x == 0 ? v : x;  // 0: the value does not matter
        }
        if (orvale_nof_vars(s) != nvars)
            failure("nof_vars is " + std::to_string(orvale_nof_vars(s)) + ", not " + std::to_string(nvars));
        if (ipasir_val(s, nvars + 1) != 0) failure("val of a variable never used is not 0");
        auto holds = [&](int l) { return value[std::abs(l)] == l; };
        for (size_t i = 0; i < clauses.size(); i++) {
            bool ok = false;
            for (int l : clauses[i]) ok = ok || holds(l);
            if (!ok) {
                std::string c;
                for (int l : clauses[i]) c += std::to_string(l) + " ";
                failure("the model falsifies clause #" + std::to_string(i) + ": " + c + "0");
            }
        }
        for (int a : assumptions)
            if (!holds(a)) failure("the model falsifies the assumption " + std::to_string(a));
        // A model that satisfies every clause and assumption proves the verdict; the
        // independent solver could only agree.
    }

    void checkUnsat(const std::vector<int>& assumptions) {
        if (oracle.solve(clauses, nvars, assumptions) != 20)
            failure("answered 20, the independent solver says 10");
        std::set<int> as(assumptions.begin(), assumptions.end());
        std::vector<int> failed;
        for (int a : as)
            if (ipasir_failed(s, a)) failed.push_back(a);
        // No literal outside the assumptions is failed.
        for (int v = 1; v <= nvars; v++)
            for (int l : {v, -v})
                if (!as.count(l) && ipasir_failed(s, l))
                    failure("failed(" + std::to_string(l) + ") for a literal that is not an assumption");
        // The failed ones alone refute the formula (the formula itself when none failed).
        if (failed.size() < as.size() && oracle.solve(clauses, nvars, failed) != 20)
            failure("the failed assumptions are satisfiable with the formula");
        if (failed.empty()) formula_unsat = true;
    }

    // Propagation without a search: a conflict means the assumptions refute the formula; the
    // literals assigned are the assumptions and literals they imply (one checked a time).
    void doPropagate(const Step& st) {
        for (int a : st.lits) ipasir_assume(s, a), nvars = std::max(nvars, std::abs(a));
        const int r = orvale_propagate(s, (int)(step % 3));
        if (r != 10 && r != 20) failure("orvale_propagate returned " + std::to_string(r) + ": " + lastError());
        std::vector<int> lits(orvale_propagated(s, nullptr, 0));
        if ((long)lits.size() != orvale_propagated(s, lits.data(), (long)lits.size()))
            failure("orvale_propagated counts differ");
        if (r == 20) {
            if (oracle.solve(clauses, nvars, st.lits) != 20)
                failure("propagation conflicts, the independent solver says satisfiable");
            return;
        }
        std::set<int> as(st.lits.begin(), st.lits.end()), seen;
        for (int l : lits) {
            if (l == 0 || std::abs(l) > nvars) failure("propagated literal out of range");
            if (seen.count(l) || seen.count(-l)) failure("a variable propagated twice");
            seen.insert(l);
        }
        if (!lits.empty()) {
            const int l = lits[step % lits.size()];
            if (!as.count(l)) {
                std::vector<int> units = st.lits;
                units.push_back(-l);
                if (oracle.solve(clauses, nvars, units) != 20)
                    failure("propagated " + std::to_string(l) + ", which the assumptions do not imply");
            }
        }
    }

    void doSolve(const Step& st) {
        for (int a : st.lits) ipasir_assume(s, a);
        for (int a : st.lits) nvars = std::max(nvars, std::abs(a));
        const int r = ipasir_solve(s);
        solves++;
        if (orvale_statistic(s, "internal_errors") > 0) failure("internal error: " + lastError());
        if (r == 10) {
            sat++;
            if (formula_unsat) failure("answered 10 after the formula was refuted");
            checkSat(st.lits);
        } else if (r == 20) {
            unsat++;
            checkUnsat(st.lits);
        } else if (r == 0) {
            unknown++;
            if (lastError().empty()) failure("answered 0 without an error");
        } else {
            failure("ipasir_solve returned " + std::to_string(r));
        }
        if (verbose)
            fprintf(stderr, "  seed %llu solve %d: %d (%zu clauses, %zu assumptions, %lld conflicts)\n",
                    (unsigned long long)q.seed, solves, r, clauses.size(), st.lits.size(),
                    orvale_statistic(s, "conflicts"));
    }

    void go() {
        oracle.forget();
        s = ipasir_init();
        if (s == nullptr) failure("ipasir_init returned NULL");
        const std::string proof = dir + "/proof.drup";
        if (q.proof && orvale_trace_proof(s, proof.c_str()) != 0) failure("trace_proof: " + lastError());
        if (q.learn) ipasir_set_learn(s, this, 8, learnCb);
        bool limited = false, interrupted = false, terminating = false;
        for (step = 0; step < q.steps.size(); step++) {
            const Step& st = q.steps[step];
            switch (st.op) {
            case Op::Option:
                if (orvale_set_option(s, st.name.c_str(), st.value.c_str()) != 0)
                    failure("option " + st.name + "=" + st.value + ": " + lastError());
                break;
            case Op::Add:
                for (int l : st.lits) ipasir_add(s, l), nvars = std::max(nvars, std::abs(l));
                ipasir_add(s, 0);
                clauses.push_back(st.lits);
                break;
            case Op::Limit:
            case Op::DecLimit:
            case Op::PropLimit:
                (st.op == Op::Limit      ? orvale_set_conflict_limit
                 : st.op == Op::DecLimit ? orvale_set_decision_limit
                                         : orvale_set_propagation_limit)(s, st.number);
                limited = st.number >= 0;
                break;
            case Op::Phase:
                if (orvale_set_phase(s, st.lits[0]) != 0) failure("set_phase: " + lastError());
                nvars = std::max(nvars, std::abs(st.lits[0]));
                break;
            case Op::Propagate:
                doPropagate(st);
                break;
            case Op::Interrupt:
                orvale_interrupt(s);
                interrupted = true;
                break;
            case Op::Terminate:
                polls_left = (int)st.number;
                ipasir_set_terminate(s, this, terminateCb);
                terminating = true;
                break;
            case Op::Solve: {
                const int before = unknown;
                doSolve(st);
                if (unknown > before && !limited && !interrupted && !terminating)
                    failure("answered 0 without a limit: " + lastError());
                if (interrupted) orvale_clear_interrupt(s), interrupted = false;
                if (terminating) ipasir_set_terminate(s, nullptr, nullptr), terminating = false;
                polls_left = -1;
                break;
            }
            }
        }
        // A few learnt clauses: each is implied by the formula.
        for (size_t i = 0; i < learnt.size(); i += std::max<size_t>(1, learnt.size() / 5)) {
            std::vector<int> neg;
            for (int l : learnt[i]) neg.push_back(-l);
            if (oracle.solve(clauses, nvars, neg) != 20) failure("a learnt clause is not implied");
        }
        conflicts = orvale_statistic(s, "conflicts");
        rounds = orvale_statistic(s, "inprocess_rounds");
        ipasir_release(s);
        if (q.proof && formula_unsat && !drupcheck.empty()) checkProof(proof);
    }

    void checkProof(const std::string& proof) {
        const std::string cnf = dir + "/all.cnf";
        FILE* f = fopen(cnf.c_str(), "w");
        fprintf(f, "p cnf %d %zu\n", nvars, clauses.size());
        for (const auto& c : clauses) {
            for (int l : c) fprintf(f, "%d ", l);
            fputs("0\n", f);
        }
        fclose(f);
        const std::string cmd = drupcheck + " " + cnf + " " + proof + " --quiet >/dev/null 2>&1";
        if (system(cmd.c_str()) != 0) failure("drupcheck rejects the proof of the sequence");
    }
};

}  // namespace

int main(int argc, char** argv) {
    uint64_t first = 0, last = 49;
    std::string profile, emit_dir, drupcheck;
    std::string cadical = "/usr/bin/cadical";
    bool verbose = false;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                fprintf(stderr, "api_fuzz: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--seeds") {
            const std::string v = next();
            const size_t colon = v.find(':');
            first = strtoull(v.c_str(), nullptr, 10);
            last = colon == std::string::npos ? first : strtoull(v.c_str() + colon + 1, nullptr, 10);
        } else if (a == "--profile") profile = next();
        else if (a == "--cadical") cadical = next();
        else if (a == "--emit") emit_dir = next();
        else if (a == "--drupcheck") drupcheck = next();
        else if (a == "--verbose") verbose = true;
        else {
            fprintf(stderr, "usage: api_fuzz [--seeds FIRST:LAST] [--profile NAME] [--cadical PATH] "
                            "[--emit DIR] [--drupcheck PATH] [--verbose]\n");
            return 2;
        }
    }
    if (!emit_dir.empty()) {
        for (uint64_t seed = first; seed <= last; seed++) emit(makeSequence(seed, profile), emit_dir);
        return 0;
    }
    if (access(cadical.c_str(), X_OK) != 0) {
        fprintf(stderr, "api_fuzz: no independent solver at %s: skipped\n", cadical.c_str());
        return 77;
    }
    char tmpl[] = "/tmp/api_fuzz-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) {
        perror("mkdtemp");
        return 2;
    }
    Oracle oracle{cadical, dir, 0, {}};
    long long solves = 0, sat = 0, unsat = 0, unknown = 0, conflicts = 0, rounds = 0;
    bool inprocessing = false;  // a sequence with the inprocessing setting was run
    for (uint64_t seed = first; seed <= last; seed++) {
        const Sequence q = makeSequence(seed, profile);
        for (const Step& st : q.steps)
            inprocessing = inprocessing || (st.op == Op::Option && st.name == "inprocess-interval");
        Run run(q, oracle, verbose, drupcheck, dir);
        run.go();
        solves += run.solves, sat += run.sat, unsat += run.unsat, unknown += run.unknown;
        conflicts += run.conflicts;
        rounds += run.rounds;
        if (verbose)
            fprintf(stderr, "seed %llu (%s): %d solves, %lld conflicts\n", (unsigned long long)seed,
                    q.profile.c_str(), run.solves, run.conflicts);
    }
    const std::string cleanup = std::string("rm -rf ") + dir;
    if (system(cleanup.c_str()) != 0) perror("rm");
    printf("api_fuzz: seeds %llu..%llu: %lld solves (%lld SAT, %lld UNSAT, %lld unknown), "
           "%lld conflicts, %lld inprocessing rounds, %lld independent solves, all agree\n",
           (unsigned long long)first, (unsigned long long)last, solves, sat, unsat, unknown,
           conflicts, rounds, oracle.calls);
    // The inprocessing sequences test nothing if no round runs in them.
    if (inprocessing && rounds == 0) {
        fprintf(stderr, "api_fuzz: the inprocessing sequences ran no inprocessing round\n");
        return 1;
    }
    return 0;
}
