/*
 * c_api_test.c -- the library through its C headers only (include/ipasir.h, include/orvale.h).
 *
 * usage: c_api_test [DRUPCHECK TMPDIR]   (with both, the proof case is checked by drupcheck)
 * Prints one line per failed check and "N passed, N failed" at the end; exit 1 on any failure.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ipasir.h"
#include "orvale.h"

static int passed, failed;

#define CHECK(cond)                                                              \
    do {                                                                         \
        if (cond) passed++;                                                      \
        else {                                                                   \
            failed++;                                                            \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                        \
    } while (0)

static void clause(void* s, const int* lits) {
    while (*lits) ipasir_add(s, *lits++);
    ipasir_add(s, 0);
}

/* The formula's clauses as a flat 0-separated list, for checking models. */
typedef struct {
    int lits[4096];
    int n;
} Formula;

static void fclause(void* s, Formula* f, const int* lits) {
    clause(s, lits);
    while (*lits) f->lits[f->n++] = *lits++;
    f->lits[f->n++] = 0;
}

static int model_satisfies(void* s, const Formula* f) {
    int i = 0;
    while (i < f->n) {
        int sat = 0;
        for (; f->lits[i]; i++)
            if (ipasir_val(s, f->lits[i]) == f->lits[i]) sat = 1;
        i++;
        if (!sat) return 0;
    }
    return 1;
}

/* Pigeonhole: n pigeons, n-1 holes; variable p(i,j) = i*(n-1)+j+1. */
static void pigeonhole(void* s, int n) {
    int i, j, a, b;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n - 1; j++) ipasir_add(s, i * (n - 1) + j + 1);
        ipasir_add(s, 0);
    }
    for (j = 0; j < n - 1; j++)
        for (a = 0; a < n; a++)
            for (b = a + 1; b < n; b++) {
                ipasir_add(s, -(a * (n - 1) + j + 1));
                ipasir_add(s, -(b * (n - 1) + j + 1));
                ipasir_add(s, 0);
            }
}

static void test_basic_incremental(void) {
    void* s = ipasir_init();
    Formula f = {{0}, 0};
    static const int c1[] = {1, 2, 0}, c2[] = {-1, 2, 0}, c3[] = {-2, 3, 0}, c4[] = {-3, -1, 0};
    CHECK(ipasir_signature() != NULL && strncmp(ipasir_signature(), "orvale", 6) == 0);
    fclause(s, &f, c1);
    fclause(s, &f, c2);
    CHECK(ipasir_solve(s) == 10);
    CHECK(model_satisfies(s, &f));
    CHECK(ipasir_val(s, 2) == 2 && ipasir_val(s, -2) == 2);

    /* Assumptions hold for one solve only. */
    ipasir_assume(s, -2);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, -2) == 1);
    CHECK(ipasir_solve(s) == 10);

    /* Clauses after a solve; failed assumptions are only those the proof needs. */
    fclause(s, &f, c3);
    fclause(s, &f, c4);
    ipasir_assume(s, 4);
    ipasir_assume(s, 1);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, 1) == 1);
    CHECK(ipasir_failed(s, 4) == 0);
    ipasir_assume(s, -1);
    CHECK(ipasir_solve(s) == 10);
    CHECK(model_satisfies(s, &f));
    CHECK(ipasir_val(s, 1) == -1 && ipasir_val(s, 3) == 3);
    CHECK(orvale_nof_vars(s) == 4 && orvale_nof_clauses(s) == 4);

    ipasir_release(s);

    /* A failed assumption belongs to its solve: once the formula itself is refuted by a later
       clause, no assumption is failed. */
    s = ipasir_init();
    static const int d1[] = {-10, 0}, d2[] = {7, 0}, d3[] = {-7, 0};
    clause(s, d1);
    clause(s, d2);
    ipasir_assume(s, 10);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, 10) == 1);
    clause(s, d3);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, 10) == 0);
    ipasir_release(s);

    s = ipasir_init();
    fclause(s, &f, c1);
    /* An empty clause: unsatisfiable for good, with no failed assumption. */
    ipasir_add(s, 0);
    ipasir_assume(s, 3);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, 3) == 0);
    CHECK(ipasir_solve(s) == 20);
    ipasir_release(s);
}

/* Misuse is answered, not undefined: a table of cases, each on a fresh object holding (1 2). */
typedef struct {
    const char* name;
    void (*misuse)(void* s);
    int solve_result;    /* the solve right after the misuse */
    int then_result;     /* a second solve: the object stays usable */
    int error_expected;  /* orvale_last_error after the first solve */
} MisuseCase;

static void m_assume_zero(void* s) { ipasir_assume(s, 0); }
static void m_assume_huge(void* s) { ipasir_assume(s, ORVALE_MAX_VAR + 1); }
static void m_add_huge(void* s) {
    ipasir_add(s, -1);
    ipasir_add(s, -(ORVALE_MAX_VAR + 1));
    ipasir_add(s, 0);
}
static void m_open_clause(void* s) { ipasir_add(s, -1); }
static void m_none(void* s) { (void)s; }

static void test_misuse_table(void) {
    static const MisuseCase cases[] = {
        {"assume 0", m_assume_zero, 0, 10, 1},
        {"assume out of range", m_assume_huge, 0, 10, 1},
        {"clause with a literal out of range (dropped whole)", m_add_huge, 0, 10, 1},
        {"solve with an open clause", m_open_clause, 0, 0, 1},
        {"no misuse", m_none, 10, 10, 0},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const MisuseCase* c = &cases[i];
        void* s = ipasir_init();
        static const int base[] = {1, 2, 0};
        int r1, r2, f0 = failed;
        clause(s, base);
        /* Queries outside their state give 0. */
        CHECK(ipasir_val(s, 1) == 0);
        CHECK(ipasir_failed(s, 1) == 0);
        c->misuse(s);
        r1 = ipasir_solve(s);
        CHECK(r1 == c->solve_result);
        CHECK((orvale_last_error(s) != NULL) == c->error_expected);
        r2 = ipasir_solve(s);
        CHECK(r2 == c->then_result);
        if (r2 == 10) {
            /* The refused clause (-1 -HUGE) was not added as (-1). */
            ipasir_assume(s, 1);
            CHECK(ipasir_solve(s) == 10);
            CHECK(ipasir_val(s, 0) == 0 && ipasir_val(s, 3) == 0 && ipasir_val(s, 1) == 1);
        }
        if (failed != f0) fprintf(stderr, "  in misuse case: %s\n", c->name);
        ipasir_release(s);
    }
}

static void test_options(void) {
    void* s = ipasir_init();
    static const int c[] = {1, -2, 0};
    CHECK(orvale_set_option(s, "no-such-option", "1") != 0 && orvale_last_error(s) != NULL);
    CHECK(orvale_set_option(s, "elim", "maybe") != 0);
    CHECK(orvale_set_option(s, "chrono", "x12") != 0);
    CHECK(orvale_set_option(s, "ccmin-mode", "3") != 0);
    CHECK(orvale_set_option(s, "elim", "off") == 0);
    CHECK(orvale_set_option(s, "chrono", "-1") == 0);
    /* The program's own settings are not a solver object's; the values are read as on the
       command line, with its messages. */
    CHECK(orvale_set_option(s, "cpu-lim", "5") != 0 && strstr(orvale_last_error(s), "program"));
    CHECK(orvale_set_option(s, "json", "x.json") != 0);
    CHECK(orvale_set_option(s, "chrono", " 5") != 0 && orvale_set_option(s, "chrono", "5 ") != 0);
    CHECK(strcmp(orvale_last_error(s), "value <5 > is not a whole decimal number for option \"chrono\".") == 0);
    CHECK(orvale_set_option(s, "chrono", "3000000000") != 0 && strstr(orvale_last_error(s), "too large"));
    CHECK(orvale_set_option(s, "ls-mems", "100000") == 0);
    CHECK(orvale_set_option(s, "classic", "1") == 0 && orvale_set_option(s, "classic", "no") == 0);
    CHECK(orvale_set_option(s, "ls-each-solve", "yes") == 0);
    clause(s, c);
    CHECK(orvale_set_option(s, "pre", "0") != 0); /* too late */
    CHECK(orvale_set_option(s, "phase-saving", "1") == 0);
    CHECK(ipasir_solve(s) == 10);
    CHECK(orvale_statistic(s, "no-such-counter") == -1);
    CHECK(orvale_statistic(s, "conflicts") >= 0);
    CHECK(orvale_statistic(s, "internal_errors") == 0);
    ipasir_release(s);
}

static int terminate_calls;
static int terminate_after_500(void* data) {
    (void)data;
    return ++terminate_calls > 500;
}

static int learnt_count, learnt_too_long, learnt_bad_data;
static void on_learn(void* data, int* c) {
    int n = 0;
    if (data != &learnt_count) learnt_bad_data++;
    while (c[n]) n++;
    if (n > 14) learnt_too_long++;
    learnt_count++;
}

static void test_callbacks_and_limits(void) {
    void* s = ipasir_init();
    pigeonhole(s, 10);
    ipasir_set_terminate(s, NULL, terminate_after_500);
    ipasir_set_learn(s, &learnt_count, 14, on_learn);
    CHECK(ipasir_solve(s) == 0);
    CHECK(terminate_calls == 501);
    /* Its learnt clauses have 9 literals and more: some are handed over, not all. */
    CHECK(learnt_count > 0 && learnt_too_long == 0 && learnt_bad_data == 0);
    CHECK(learnt_count < orvale_statistic(s, "conflicts"));
    CHECK(ipasir_val(s, 1) == 0); /* state INPUT after an interrupted solve */

    ipasir_set_terminate(s, NULL, NULL);
    ipasir_set_learn(s, NULL, 0, NULL);
    CHECK(orvale_set_conflict_limit(s, 50) == 0);
    long long before = orvale_statistic(s, "conflicts");
    CHECK(ipasir_solve(s) == 0);
    long long used = orvale_statistic(s, "conflicts") - before;
    CHECK(used >= 50 && used <= 52);

    /* An interrupt lasts until cleared. */
    orvale_set_conflict_limit(s, -1);
    orvale_interrupt(s);
    CHECK(ipasir_solve(s) == 0);
    CHECK(ipasir_solve(s) == 0);
    orvale_clear_interrupt(s);
    ipasir_release(s);

    /* A small pigeonhole is refuted once nothing stops the search. */
    s = ipasir_init();
    pigeonhole(s, 6);
    orvale_interrupt(s);
    orvale_clear_interrupt(s);
    CHECK(ipasir_solve(s) == 20);
    ipasir_release(s);
}

/* Variables eliminated at the first solve come back when named again. */
static void test_restore(void) {
    void* s = ipasir_init();
    Formula f = {{0}, 0};
    /* A chain of equivalences x1 = x2 = ... = x12, plus (x12 or x13): preprocessing eliminates
       most of the chain. */
    int i;
    for (i = 1; i < 12; i++) {
        int a[] = {-i, i + 1, 0}, b[] = {i, -(i + 1), 0};
        fclause(s, &f, a);
        fclause(s, &f, b);
    }
    static const int last[] = {12, 13, 0};
    fclause(s, &f, last);
    CHECK(ipasir_solve(s) == 10);
    CHECK(model_satisfies(s, &f));
    CHECK(orvale_statistic(s, "eliminated") > 0);
    /* x6 true forces the whole chain true. */
    static const int u6[] = {6, 0};
    fclause(s, &f, u6);
    CHECK(ipasir_solve(s) == 10);
    CHECK(model_satisfies(s, &f));
    CHECK(ipasir_val(s, 1) == 1 && ipasir_val(s, 11) == 11);
    CHECK(orvale_statistic(s, "restored") > 0);
    /* Assuming an eliminated-then-restored chain end false contradicts it. */
    ipasir_assume(s, -3);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, -3) == 1);
    ipasir_release(s);
}

/* Calls that go wrong for the caller: each leaves the object usable and says what happened. */
static void test_misuse_paths(void) {
    /* A solve that returns 0 for a clause left open drops its assumptions too. */
    void* s = ipasir_init();
    static const int c1[] = {1, 0};
    clause(s, c1);
    ipasir_assume(s, -1);
    ipasir_add(s, 2);
    CHECK(ipasir_solve(s) == 0 && orvale_last_error(s) != NULL);
    ipasir_add(s, 0);
    CHECK(ipasir_solve(s) == 10);
    /* The next successful call clears the last error. */
    CHECK(orvale_set_option(s, "chrono", "x") != 0 && orvale_last_error(s) != NULL);
    CHECK(orvale_set_option(s, "chrono", "5") == 0 && orvale_last_error(s) == NULL);
    CHECK(orvale_set_option(s, "chrono", "x") != 0);
    ipasir_add(s, 3);
    ipasir_add(s, 0);
    CHECK(orvale_last_error(s) == NULL);
    ipasir_release(s);

    /* A proof that cannot be written fails the solve, however small the proof. */
    s = ipasir_init();
    CHECK(orvale_trace_proof(s, "/dev/full") == 0);
    pigeonhole(s, 5);
    CHECK(ipasir_solve(s) == 0);
    CHECK(orvale_last_error(s) != NULL && strstr(orvale_last_error(s), "/dev/full") != NULL);
    CHECK(ipasir_solve(s) == 0); /* and every later one: the proof has a gap */
    ipasir_release(s);

    /* A variable index the process cannot hold is refused before anything is allocated,
       naming the call; the object stays usable.  In a child, under an address-space limit
       (which the sanitizers' shadow memory does not fit). */
#if defined(__SANITIZE_ADDRESS__)
    return;
#endif
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl = {(rlim_t)1 << 30, (rlim_t)1 << 30};
        int bad = setrlimit(RLIMIT_AS, &rl) != 0;
        void* t = ipasir_init();
        clause(t, c1);
        ipasir_assume(t, ORVALE_MAX_VAR);
        bad |= ipasir_solve(t) != 0;
        const char* e = orvale_last_error(t);
        bad |= e == NULL || strstr(e, "ipasir_assume(536870911)") == NULL;
        bad |= orvale_nof_vars(t) != 1;
        bad |= ipasir_solve(t) != 10;
        ipasir_add(t, -ORVALE_MAX_VAR);
        ipasir_add(t, 0);
        bad |= ipasir_solve(t) != 0 || strstr(orvale_last_error(t), "ipasir_add(-536870911)") == NULL;
        bad |= ipasir_solve(t) != 10 || orvale_nof_clauses(t) != 1; /* the refused clause is not one */
        ipasir_release(t);
        _exit(bad);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

/* The terminate callback is honoured during preprocessing and the first local search too: a
   callback that asks to stop at once ends a solve of a large formula in a small part of the
   time its preprocessing takes (CPU time, so that a loaded machine cannot upset it). */
static int stop_at_once(void* data) {
    (void)data;
    return 1;
}

static void random3sat(void* s, int n, int m, unsigned seed) {
    int i, k;
    for (i = 0; i < m; i++) {
        for (k = 0; k < 3; k++) {
            seed = seed * 1103515245u + 12345u;
            int v = (int)((seed >> 8) % (unsigned)n) + 1;
            ipasir_add(s, (seed >> 30) & 1 ? v : -v);
        }
        ipasir_add(s, 0);
    }
}

static void test_terminate_before_the_search(void) {
    void* full = ipasir_init();
    void* stopped = ipasir_init();
    random3sat(full, 60000, 252000, 7);
    random3sat(stopped, 60000, 252000, 7);
    orvale_set_conflict_limit(full, 0); /* preprocessing and the first local search, no search */
    clock_t t0 = clock();
    CHECK(ipasir_solve(full) == 0);
    const double whole = (double)(clock() - t0) / CLOCKS_PER_SEC;
    ipasir_set_terminate(stopped, NULL, stop_at_once);
    t0 = clock();
    CHECK(ipasir_solve(stopped) == 0);
    const double cut = (double)(clock() - t0) / CLOCKS_PER_SEC;
    CHECK(cut < 0.25 * whole);
    if (!(cut < 0.25 * whole)) fprintf(stderr, "  stopped after %.3f s of %.3f s\n", cut, whole);
    ipasir_release(full);
    ipasir_release(stopped);
}

/* Budgets of decisions and propagations, propagation without a search, chosen phases. */
static void test_budgets_propagation_phases(void) {
    void* s = ipasir_init();
    pigeonhole(s, 10);
    CHECK(orvale_set_decision_limit(s, 40) == 0);
    long long d0 = orvale_statistic(s, "decisions");
    CHECK(ipasir_solve(s) == 0 && orvale_last_error(s) != NULL);
    CHECK(orvale_statistic(s, "decisions") - d0 <= 41);
    orvale_set_decision_limit(s, -1);
    CHECK(orvale_set_propagation_limit(s, 5000) == 0);
    long long p0 = orvale_statistic(s, "propagations");
    CHECK(ipasir_solve(s) == 0);
    long long p = orvale_statistic(s, "propagations") - p0;
    CHECK(p >= 5000 && p < 6000);
    ipasir_release(s);

    /* (-1 2) (-2 3) (-3 -4): 1 implies 2, 3 and -4, and 1 with 4 conflicts. */
    s = ipasir_init();
    static const int i1[] = {-1, 2, 0}, i2[] = {-2, 3, 0}, i3[] = {-3, -4, 0};
    clause(s, i1);
    clause(s, i2);
    clause(s, i3);
    int lits[8] = {0};
    ipasir_assume(s, 1);
    CHECK(orvale_propagate(s, 0) == 10);
    CHECK(orvale_propagated(s, NULL, 0) == 4);
    CHECK(orvale_propagated(s, lits, 8) == 4);
    CHECK(lits[0] == 1 && lits[1] == 2 && lits[2] == 3 && lits[3] == -4);
    ipasir_assume(s, 4);
    ipasir_assume(s, 1);
    CHECK(orvale_propagate(s, 0) == 20);
    CHECK(orvale_propagated(s, NULL, 0) >= 2);
    CHECK(orvale_propagate(s, 0) == 10 && orvale_propagated(s, NULL, 0) == 0); /* dropped */
    CHECK(orvale_propagate(s, 3) == 0);
    CHECK(ipasir_solve(s) == 10); /* nothing learnt, nothing fixed */
    ipasir_assume(s, -3);
    ipasir_assume(s, 4);
    CHECK(ipasir_solve(s) == 10 && ipasir_val(s, 1) == -1);
    ipasir_release(s);

    /* Phases: what no clause decides keeps the chosen value. */
    s = ipasir_init();
    static const int wide[] = {1, 2, 3, 4, 5, 6, 0};
    clause(s, wide);
    int v;
    for (v = 1; v <= 5; v++) CHECK(orvale_set_phase(s, -v) == 0);
    CHECK(orvale_set_phase(s, 6) == 0);
    CHECK(orvale_set_phase(s, 0) != 0);
    CHECK(ipasir_solve(s) == 10);
    for (v = 1; v <= 5; v++) CHECK(ipasir_val(s, v) == -v);
    CHECK(ipasir_val(s, 6) == 6);
    ipasir_release(s);
}

/* orvale_refuted: 0 until the formula itself is refuted (by unit propagation as a clause is
   added, or by a solve without assumptions), then 1 for good; not by a refutation under
   assumptions.  orvale_model: the model of a satisfiable answer in one call, nothing in any
   other state. */
static void test_refuted_and_model(void) {
    void* s = ipasir_init();
    static const int c12[] = {1, 2, 0}, n1[] = {-1, 0}, n2[] = {-2, 0}, c34[] = {3, -4, 0};
    int lits[8] = {0};
    CHECK(orvale_refuted(s) == 0);
    clause(s, c12);
    clause(s, c34);
    CHECK(ipasir_solve(s) == 10);
    CHECK(orvale_model(s, NULL, 0) == 4);
    CHECK(orvale_model(s, lits, 8) == 4);
    int v, agree = 1;
    for (v = 1; v <= 4; v++) agree &= lits[v - 1] == (ipasir_val(s, v) ? ipasir_val(s, v) : v);
    CHECK(agree && (lits[0] > 0 || lits[1] > 0) && (lits[2] > 0 || lits[3] < 0));
    lits[1] = 99;
    CHECK(orvale_model(s, lits, 1) == 4 && lits[1] == 99); /* no more than size */
    clause(s, n1);
    CHECK(orvale_model(s, lits, 8) == 0);                    /* not after a clause */
    CHECK(orvale_refuted(s) == 0);
    ipasir_assume(s, -2);
    CHECK(ipasir_solve(s) == 20 && orvale_refuted(s) == 0);  /* only under the assumption */
    CHECK(orvale_model(s, lits, 8) == 0);
    clause(s, n2);                                           /* 2 is implied: refuted now */
    CHECK(orvale_refuted(s) == 1);
    CHECK(ipasir_solve(s) == 20 && orvale_refuted(s) == 1);
    ipasir_release(s);

    s = ipasir_init();
    pigeonhole(s, 5);
    CHECK(orvale_refuted(s) == 0);                           /* not by propagation */
    CHECK(ipasir_solve(s) == 20 && orvale_refuted(s) == 1);
    ipasir_release(s);
}

/* Objects side by side do not disturb each other. */
static void test_two_objects(void) {
    void* a = ipasir_init();
    void* b = ipasir_init();
    static const int ca[] = {1, 0}, cb[] = {-1, 0};
    clause(a, ca);
    clause(b, cb);
    CHECK(ipasir_solve(a) == 10 && ipasir_solve(b) == 10);
    CHECK(ipasir_val(a, 1) == 1 && ipasir_val(b, 1) == -1);
    pigeonhole(a, 7);
    CHECK(ipasir_solve(a) == 20 && ipasir_solve(b) == 10);
    ipasir_release(a);
    ipasir_release(b);
}

/* Pigeonhole with the variable p(i,j) named base - (i*(n-1)+j): large, far apart from 1, and
   first used in decreasing order. */
static int sparse_name(int base, int n, int i, int j) { return base - (i * (n - 1) + j); }
static void sparse_pigeonhole(void* s, int base, int n, FILE* f) {
    int i, j, a, b;
    for (i = 0; i < n; i++) {
        for (j = 0; j < n - 1; j++) {
            ipasir_add(s, sparse_name(base, n, i, j));
            if (f) fprintf(f, "%d ", sparse_name(base, n, i, j));
        }
        ipasir_add(s, 0);
        if (f) fprintf(f, "0\n");
    }
    for (j = 0; j < n - 1; j++)
        for (a = 0; a < n; a++)
            for (b = a + 1; b < n; b++) {
                ipasir_add(s, -sparse_name(base, n, a, j));
                ipasir_add(s, -sparse_name(base, n, b, j));
                ipasir_add(s, 0);
                if (f) fprintf(f, "%d %d 0\n", -sparse_name(base, n, a, j), -sparse_name(base, n, b, j));
            }
}

static int sparse_base, sparse_n, sparse_bad_literals, sparse_learnts;
static void on_sparse_learn(void* data, int* c) {
    (void)data;
    for (; *c; c++) {
        int v = abs(*c), k = sparse_base - v;
        if (k < 0 || k >= sparse_n * (sparse_n - 1)) sparse_bad_literals++;
    }
    sparse_learnts++;
}

/* Variables are the caller's numbers, however large and in whatever order they come: the
   model, the failed assumptions and the learnt clauses handed out use them, and a variable
   never used has no value. */
static void test_sparse_variables(void) {
    void* s = ipasir_init();
    static const int c1[] = {-5, 1000000, 0}, c2[] = {5, 0}, c3[] = {-77, -1000000, 3, 0};
    clause(s, c1);
    clause(s, c2);
    clause(s, c3);
    CHECK(ipasir_solve(s) == 10);
    CHECK(ipasir_val(s, 5) == 5 && ipasir_val(s, 1000000) == 1000000);
    CHECK(ipasir_val(s, -1000000) == 1000000);
    CHECK(ipasir_val(s, 77) == -77 || ipasir_val(s, 3) == 3);
    CHECK(ipasir_val(s, 4) == 0 && ipasir_val(s, 999999) == 0 && ipasir_val(s, 1000001) == 0);
    CHECK(orvale_nof_vars(s) == 1000000);
    /* The model in one call: the caller's numbers, and a variable never used is open (true). */
    {
        static int model[1000000];
        CHECK(orvale_model(s, model, 1000000) == 1000000);
        CHECK(model[4] == 5 && model[999999] == 1000000);
        CHECK(model[76] == ipasir_val(s, 77) && model[2] == ipasir_val(s, 3));
        CHECK(model[0] == 1 && model[3] == 4 && model[999998] == 999999);
    }
    ipasir_assume(s, 77);
    ipasir_assume(s, -3);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_failed(s, 77) == 1 && ipasir_failed(s, -3) == 1);
    CHECK(ipasir_failed(s, 76) == 0 && ipasir_failed(s, 4) == 0);
    /* Propagation hands back the caller's literals: 77 implies 3 (1000000 holds without
       assumptions, as 5 does). */
    {
        int lits[8] = {0};
        ipasir_assume(s, 77);
        CHECK(orvale_propagate(s, 0) == 10);
        CHECK(orvale_propagated(s, lits, 8) == 2);
        CHECK(lits[0] == 77 && lits[1] == 3);
    }
    ipasir_release(s);

    /* A phase set on a variable first named by it: the model keeps it where nothing decides. */
    s = ipasir_init();
    static const int c4[] = {12345, 54321, 0};
    CHECK(orvale_set_phase(s, -4000000) == 0 && orvale_set_phase(s, 54321) == 0);
    CHECK(orvale_set_phase(s, -12345) == 0);
    clause(s, c4);
    static const int c5[] = {4000000, 12345, 54321, 0};
    clause(s, c5);
    CHECK(ipasir_solve(s) == 10);
    CHECK(ipasir_val(s, 54321) == 54321 && ipasir_val(s, 12345) == -12345);
    CHECK(ipasir_val(s, 4000000) == -4000000);
    CHECK(orvale_nof_vars(s) == 4000000);
    ipasir_release(s);

    /* Learnt clauses in the caller's names. */
    s = ipasir_init();
    sparse_base = 900000;
    sparse_n = 8;
    sparse_pigeonhole(s, sparse_base, sparse_n, NULL);
    ipasir_set_learn(s, NULL, 100, on_sparse_learn);
    CHECK(orvale_set_conflict_limit(s, 300) == 0);
    CHECK(ipasir_solve(s) == 0);
    CHECK(sparse_learnts > 0 && sparse_bad_literals == 0);
    ipasir_release(s);
}

/* A variable index used alone costs the engine nothing below it: with a 2 GB address space,
   a one-clause formula under the assumption of variable 20,000,000 is solved.  Run in a child
   process, which alone gets the limit.  (A build with address sanitizing reserves far more
   address space than that for its own bookkeeping: the case is left out there.) */
static void test_large_index_under_memory_limit(void) {
#ifndef ORVALE_TEST_NO_AS_LIMIT
    int status = 0;
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit rl;
        void* s;
        static const int c[] = {1, -2, 0};
        rl.rlim_cur = rl.rlim_max = (rlim_t)2 << 30;
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        s = ipasir_init();
        if (!s) _exit(4);
        clause(s, c);
        ipasir_assume(s, 20000000);
        if (ipasir_solve(s) != 10) _exit(5);
        if (ipasir_val(s, 20000000) != 20000000) _exit(6);
        if (ipasir_val(s, 1) != 1 && ipasir_val(s, -2) != 2) _exit(7);
        if (ipasir_val(s, 19999999) != 0) _exit(8);
        ipasir_assume(s, -20000000);
        ipasir_assume(s, -1);
        ipasir_assume(s, 2);
        if (ipasir_solve(s) != 20) _exit(9);
        ipasir_release(s);
        _exit(0);
    }
    CHECK(pid > 0);
    if (pid > 0) {
        CHECK(waitpid(pid, &status, 0) == pid);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fprintf(stderr, "large index under a 2 GB limit: status %d\n", status);
    }
#endif
}

static void test_proof(const char* drupcheck, const char* tmpdir) {
    char proof[1024], cnf[1024], cmd[4096];
    void* s = ipasir_init();
    int n = 7, i, j, a, b, nclauses = 0;
    FILE* f;
    snprintf(proof, sizeof proof, "%s/c_api.drup", tmpdir);
    snprintf(cnf, sizeof cnf, "%s/c_api.cnf", tmpdir);
    CHECK(orvale_trace_proof(s, "/nonexistent-dir/x.drup") != 0);
    CHECK(orvale_trace_proof(s, proof) == 0);
    /* The pigeonhole formula, given in two halves with a satisfiable solve in between, and a
       solve under assumptions on the way. */
    f = fopen(cnf, "w");
    fprintf(f, "p cnf %d %d\n", n * (n - 1), n + (n - 1) * n * (n - 1) / 2);
    for (i = 0; i < n; i++) {
        for (j = 0; j < n - 1; j++) {
            ipasir_add(s, i * (n - 1) + j + 1);
            fprintf(f, "%d ", i * (n - 1) + j + 1);
        }
        ipasir_add(s, 0);
        fprintf(f, "0\n");
        nclauses++;
    }
    CHECK(ipasir_solve(s) == 10);
    for (j = 0; j < n - 1; j++)
        for (a = 0; a < n; a++)
            for (b = a + 1; b < n; b++) {
                ipasir_add(s, -(a * (n - 1) + j + 1));
                ipasir_add(s, -(b * (n - 1) + j + 1));
                ipasir_add(s, 0);
                fprintf(f, "%d %d 0\n", -(a * (n - 1) + j + 1), -(b * (n - 1) + j + 1));
                nclauses++;
            }
    fclose(f);
    ipasir_assume(s, 1);
    ipasir_assume(s, n);
    CHECK(ipasir_solve(s) == 20);
    CHECK(ipasir_solve(s) == 20);
    ipasir_release(s);
    snprintf(cmd, sizeof cmd, "'%s' '%s' '%s' --quiet --strict | grep -qx 's VERIFIED'", drupcheck,
             cnf, proof);
    CHECK(system(cmd) == 0);

    /* With large variable names in decreasing order the proof is in the caller's names. */
    s = ipasir_init();
    CHECK(orvale_trace_proof(s, proof) == 0);
    f = fopen(cnf, "w");
    fprintf(f, "p cnf %d %d\n", 500000, n + (n - 1) * n * (n - 1) / 2);
    sparse_pigeonhole(s, 500000, n, f);
    fclose(f);
    CHECK(ipasir_solve(s) == 20);
    ipasir_release(s);
    CHECK(system(cmd) == 0);
}

int main(int argc, char** argv) {
    test_basic_incremental();
    test_misuse_table();
    test_options();
    test_callbacks_and_limits();
    test_restore();
    test_misuse_paths();
    test_budgets_propagation_phases();
    test_refuted_and_model();
    test_terminate_before_the_search();
    test_two_objects();
    test_sparse_variables();
    test_large_index_under_memory_limit();
    if (argc >= 3) test_proof(argv[1], argv[2]);
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
