/*
 * Main.cc -- the program entry: options, limits, signals, reading,
 * preprocessing, solving and the report of the verdict.
 *
 * Output follows the competition conventions: comment lines begin with "c ",
 * the verdict is one "s " line, the model is given in "v " lines of at most
 * 78 characters, and the exit code tells the verdict (10 satisfiable, 20
 * unsatisfiable, 0 unknown).  Errors go to standard error with exit code 1
 * (options, files, interrupts) or 3 (malformed input).
 *
 * Signals: SIGINT, SIGTERM, SIGHUP, SIGXCPU (the CPU limit) and SIGALRM (the
 * wall-clock limit) are one interrupt; the conflict and decision limits raise
 * the same flag from inside the search.  While the formula is read an interrupt ends the process at once,
 * after the interrupt lines (and the statistics at verbosity >= 1) and with
 * "INDET" in the result file.  From then on an interrupt only raises the
 * solver's flag; preprocessing and search poll it and wind down, and the run
 * ends with "s UNKNOWN".  Standard output is line buffered so that every
 * complete line is out before a signal arrives; the reading-time handler
 * formats its lines on the stack and writes them with write(2), so it takes no
 * lock that the interrupted code might hold.  SIGPIPE is ignored: when the
 * reader of standard output goes away, the run still finishes its proof and
 * result file and ends with the exit code of its verdict.
 *
 * Streams: descriptors 0, 1 and 2 that are closed at start are opened on
 * /dev/null, so no output file takes their place.  Standard output as it was at
 * start is kept (utils/OutputFiles), and every output named on the command
 * line is compared with it by device and inode, so /dev/stdout,
 * /proc/self/fd/1 and the file standard output is redirected to are all
 * standard output.  A proof there (-drup, or named so), the formula of -dimacs
 * or the cubes of -cube keep that stream to themselves: every text line then
 * goes to standard error, and any second output on standard output is refused.
 * The result file and the JSON summary there follow the text, at the end.
 * With -quiet only the "s" and "v" lines reach the text stream: descriptor 1
 * is moved to /dev/null and the answer keeps a copy of what it was.  The
 * banner waits until the options are read and these moves are made, so it
 * goes where the text goes.
 *
 * Cube mode: with -cube=FILE the run splits the preprocessed formula instead of solving it
 * (simp/cube.cc) and writes it, with one "a ... 0" line per cube, to FILE in iCNF.  Exit codes
 * keep their meaning: 20 and "s UNSATISFIABLE" when the split refutes every cube, 10 and the
 * model when it comes upon one (FILE is then not written), 0 and "s UNKNOWN" when the cubes are
 * written or the split is interrupted (no file then either).
 *
 * Summary: with -json=FILE every run that got past the options leaves one
 * JSON object in FILE, written whole (a temporary file renamed over it): at
 * the exit through an exit handler that knows the exit code, or from the
 * reading-time interrupt handler.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "core/Dimacs.h"
#include "core/SolverOptions.h"
#include "simp/Cube.h"
#include "simp/SimpSolver.h"
#include "utils/ErrorNote.h"
#include "utils/JsonWriter.h"
#include "utils/OutputFiles.h"
#include "utils/System.h"

using namespace Kelmora;

//=================================================================================================
// Statistics

// a / b, or 0 when b is 0: a figure over an empty denominator reads 0, not "-nan" or "inf".
static double ratioOrZero(double a, double b) { return b == 0 ? 0 : a / b; }

// Formats the statistics block into buf (at most n bytes); returns its length.
static int formatStats(Solver& solver, double cpu_time, double mem_used, char* buf, size_t n) {
    size_t len = 0;
    auto add = [&](const char* fmt, ...) {
        if (len >= n) return;
        va_list ap;
        va_start(ap, fmt);
        int k = vsnprintf(buf + len, n - len, fmt, ap);
        va_end(ap);
        if (k > 0) len += (size_t)k < n - len ? (size_t)k : n - len - 1;
    };
    uint64_t total_bt = solver.non_chrono_backtrack + solver.chrono_backtrack;
    add("c restarts              : %" PRIu64 "\n", solver.starts);
    add("c duplicate learnts_cnf : %" PRIu64 "\n", solver.duplicates_added_conflicts);
    add("c duplicate learnts_min : %" PRIu64 "\n", solver.duplicates_added_minimization);
    add("c conflicts             : %-12" PRIu64 "   (%.0f /sec)\n", solver.conflicts,
        ratioOrZero((double)solver.conflicts, cpu_time));
    add("c decisions             : %-12" PRIu64 "   (%4.2f %% random) (%.0f /sec)\n",
        solver.decisions,
        solver.decisions == 0
            ? 0.0
            : (double)((float)solver.rnd_decisions * 100.0f / (float)solver.decisions),
        ratioOrZero((double)solver.decisions, cpu_time));
    add("c propagations          : %-12" PRIu64 "   (%.0f /sec)\n", solver.propagations,
        ratioOrZero((double)solver.propagations, cpu_time));
    add("c conflict literals     : %-12" PRIu64 "   (%4.2f %% deleted)\n", solver.tot_literals,
        ratioOrZero((double)((solver.max_literals - solver.tot_literals) * 100),
                    (double)solver.max_literals));
    add("c backtracks            : %-12" PRIu64 "   (NCB %0.f%% , CB %0.f%%)\n", total_bt,
        ratioOrZero((double)(solver.non_chrono_backtrack * 100), (double)total_bt),
        ratioOrZero((double)(solver.chrono_backtrack * 100), (double)total_bt));
    if (solver.verbosity >= 2) {
        add("c vivified literals     : %" PRIu64 "\n", solver.vivified_literals);
        add("c local search          : %d runs, %.2f s\n", solver.ls_call_num,
            solver.ls_used_time);
        if (solver.eager_subsume)
            add("c eager subsumption     : %" PRIu64 " learnt clauses deleted\n",
                solver.eager_subsumed);
        const SimpSolver* simp = dynamic_cast<const SimpSolver*>(&solver);
        if (simp != nullptr && simp->use_bva)
            add("c variable addition     : %.2f s, %d variables, %" PRIu64 " clauses fewer\n",
                simp->bva_seconds, simp->bva_vars, simp->bva_removed);
        if (simp != nullptr && simp->inprocess_rounds > 0) {
            add("c inprocessing          : %" PRIu64 " rounds\n", simp->inprocess_rounds);
            if (simp->use_probe)
                add("c   probing             : %.2f s, %" PRIu64 " failed literals, %" PRIu64
                    " hyper-binary resolvents\n",
                    simp->probe_seconds, simp->probe_failed, simp->probe_resolvents);
            if (simp->use_substitute)
                add("c   substitution        : %.2f s, %d variables\n", simp->substitute_seconds,
                    simp->substituted_vars);
            if (simp->use_transred)
                add("c   transitive reduction: %.2f s, %" PRIu64 " binary clauses, %" PRIu64
                    " failed literals\n",
                    simp->transred_seconds, simp->transred_removed, simp->transred_failed);
            if (simp->use_elim_rounds)
                add("c   elimination         : %.2f s, %" PRIu64 " variables\n",
                    simp->elim_seconds, simp->elim_eliminated);
            if (simp->use_vivify_irred)
                add("c   vivification        : %.2f s, %" PRIu64 " literals removed\n",
                    simp->vivify_irred_seconds, simp->vivify_irred_literals);
        }
    }
    if (mem_used != 0) add("c Memory used           : %.2f MB\n", mem_used);
    add("c CPU time              : %g s\n", cpu_time);
    return (int)len;
}

void printStats(Solver& solver) {
    double cpu_time = cpuTime();
    double mem_used = memUsedPeak();
    char buf[2048];
    formatStats(solver, cpu_time, mem_used, buf, sizeof(buf));
    fputs(buf, stdout);
}

//=================================================================================================
// What the run did, for the JSON summary

static Solver* solver;

static const char* version_string = ORVALE_VERSION;

// Filled in as the run goes; read by the exit handler and the reading-time interrupt handler.
static struct {
    const char* input = "<stdin>";
    const InputStream* stream = nullptr;   // the input while it is open: its format
    const char* format = nullptr;          // known once the first bytes are read
    int variables = -1;                    // the model's variables, known once read (-1: not yet)
    const char* volatile verdict = "ERROR";  // until the run has one
    double t_start = 0;                    // CPU seconds at the start of reading
    double t_parsed = -1;                  // ... at its end (-1: not there yet)
    double t_simplified = -1;              // ... at the end of preprocessing
    bool out_of_memory = false;
    bool search_started = false;
    bool cube_split = false;               // the search was the cube split
    const char* proof = nullptr;           // "<stdout>" or the file, when a proof is written
    bool proof_done = false;               // the proof stream was closed
    uint64_t proof_bytes = 0;              // the solver's account of the proof, kept for when
    bool proof_failed = false;             // the solver is gone (out of memory)
} report;

// The first interrupt signal of the run, 0 when none came.
static volatile sig_atomic_t end_signal = 0;

static void noteSignal(int sig) {
    if (end_signal == 0) end_signal = sig;
}

static double cpuTimeSignalSafe() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1000000;
}

static double memPeakSignalSafe();

// A limit of 0 that is not a count of the search (-cpu-lim, -wall-lim, -mem-lim): the run
// stops where -conf-lim=0 stops it, before the local search and the first decision.
static const char* zero_limit = nullptr;

// The limits as given, for the line that names the one that ended the run.
static struct {
    int cpu = INT32_MAX, wall = INT32_MAX, mem = INT32_MAX, conflicts = INT32_MAX,
        decisions = INT32_MAX;
} limits;

// Why a run without a verdict ended: a limit, a signal or the memory; null when none did.
static const char* endedBy() {
    switch (end_signal) {
    case SIGXCPU: return "cpu-lim";
    case SIGALRM: return "wall-lim";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: break;
    }
    const int reached = solver != nullptr ? solver->limit_reached : (int)Solver::NoLimit;
    if (reached == Solver::ConflictLimit)
        return zero_limit != nullptr && limits.conflicts != 0 ? zero_limit : "conf-lim";
    if (reached == Solver::DecisionLimit) return "dec-lim";
    if (report.out_of_memory) return "out-of-memory";
    return nullptr;
}

// The comment line that names what ended a run without a verdict, into buf; empty when
// nothing did (or memory ran out, which has its own line).  Plain formatting only: the
// reading-time interrupt handler uses it.
static void formatEndedBy(char* buf, size_t n) {
    const char* why = endedBy();
    buf[0] = '\0';
    if (why == nullptr || report.out_of_memory) return;
    struct Name {
        const char* key;
        const char* text;
        int value;
    };
    const Name names[] = {{"cpu-lim", "the CPU-time limit", limits.cpu},
                          {"wall-lim", "the wall-clock limit", limits.wall},
                          {"mem-lim", "the memory limit", limits.mem},
                          {"conf-lim", "the conflict limit", limits.conflicts},
                          {"dec-lim", "the decision limit", limits.decisions}};
    for (const Name& l : names)
        if (strcmp(why, l.key) == 0) {
            if (l.value == INT32_MAX) // SIGXCPU or SIGALRM from elsewhere
                snprintf(buf, n, "c Ended by %s\n", l.text);
            else
                snprintf(buf, n, "c Ended by %s (-%s=%d)\n", l.text, l.key, l.value);
            return;
        }
    snprintf(buf, n, "c Ended by %s\n", why);
}

static void printEndedBy() {
    char line[96];
    formatEndedBy(line, sizeof(line));
    fputs(line, stdout);
}

// The JSON object of the run, into w.  Async-signal-safe in the sense of formatStats: plain
// formatting into a caller's buffer and system calls only.
static void buildJson(JsonWriter& w, int exit_code) {
    double total = cpuTimeSignalSafe();
    bool answered = exit_code == 10 || exit_code == 20;
    w.beginObject();
    w.string("version", version_string);
    w.string("commit", ORVALE_COMMIT);
    w.beginObject("input");
    w.string("name", report.input);
    const char* format = report.format;
    if (format == nullptr && report.stream != nullptr &&
        report.stream->format() != InputStream::Format::Unknown)
        format = InputStream::formatName(report.stream->format());
    w.string("format", format);
    if (report.variables >= 0) w.integer("variables", report.variables);
    else w.null("variables");
    w.endObject();
    w.string("verdict", report.verdict);
    const bool error = strcmp(report.verdict, "ERROR") == 0;
    w.string("reason", error ? (notedError() != nullptr ? notedError() : "unknown") : nullptr);
    w.integer("exit_code", exit_code);
    const char* why = answered ? nullptr : endedBy();
    w.string("ended_by", why);
    w.beginObject("seconds");
    if (report.t_parsed >= 0) w.number("parse", report.t_parsed - report.t_start);
    else w.null("parse");
    if (report.t_simplified >= 0) w.number("simplification", report.t_simplified - report.t_parsed);
    else w.null("simplification");
    // A phase that never ran is null: the local search without a run, the search when it was
    // never entered (limits of 0, a formula decided by preprocessing or the local search), and
    // both once the solver is gone (out of memory).
    const bool ls_ran = solver != nullptr && solver->ls_call_num > 0;
    double ls_time = ls_ran ? solver->ls_used_time : 0;
    if (ls_ran)
        w.number("local_search", ls_time);
    else
        w.null("local_search");
    const bool searched =
        report.search_started && solver != nullptr && (report.cube_split || solver->starts > 0);
    if (searched) {
        double search = total - report.t_simplified - ls_time;
        w.number("search", search < 0 ? 0 : search);
    } else {
        w.null("search");
    }
    w.number("total", total);
    w.endObject();
    if (solver == nullptr) {
        w.null("statistics");  // gone with the solver (out of memory)
    } else {
        const Solver& S = *solver;
        w.beginObject("statistics");
        w.integer("restarts", S.starts);
        w.integer("duplicate_learnts_cnf", S.duplicates_added_conflicts);
        w.integer("duplicate_learnts_min", S.duplicates_added_minimization);
        w.integer("conflicts", S.conflicts);
        w.integer("decisions", S.decisions);
        w.integer("random_decisions", S.rnd_decisions);
        w.integer("propagations", S.propagations);
        w.integer("conflict_literals", S.tot_literals);
        w.integer("deleted_conflict_literals", S.max_literals - S.tot_literals);
        w.integer("backtracks", S.non_chrono_backtrack + S.chrono_backtrack);
        w.integer("non_chronological_backtracks", S.non_chrono_backtrack);
        w.integer("chronological_backtracks", S.chrono_backtrack);
        w.integer("vivified_literals", S.vivified_literals);
        w.integer("local_search_runs", S.ls_call_num);
        w.endObject();
    }
    w.number("peak_memory_mb", memPeakSignalSafe(), 0);
    if (report.proof != nullptr) {
        w.beginObject("proof");
        w.string("file", report.proof);
        const uint64_t bytes = solver != nullptr ? solver->drup_bytes : report.proof_bytes;
        const bool failed = solver != nullptr ? solver->drup_write_failed : report.proof_failed;
        w.integer("bytes", bytes);
        // Complete: closed with every byte written, at the run's own end, not cut short by a
        // signal, a limit or the memory.
        w.boolean("complete",
                  report.proof_done && !failed && why == nullptr && !report.out_of_memory);
        w.endObject();
    } else {
        w.null("proof");
    }
    w.endObject();
}

static const char* json_name = nullptr;

// Writes the summary when it is still due; false (reported) when writing it failed.
static bool writeJson(int exit_code) {
    if (!JsonFile::isOpen()) return true;
    char buf[8192];
    JsonWriter w(buf, sizeof(buf));
    buildJson(w, exit_code);
    if (w.ok() && JsonFile::commit(w.text(), w.size())) return true;
    static const char msg[] = "ERROR! Writing the JSON summary failed.\n";
    if (write(2, msg, sizeof(msg) - 1) < 0) {}
    return false;
}

// Exit handler: the summary of every run that ends through exit(), with its exit code.  Runs
// after the other exit handlers (it is registered first); a failed write turns the exit code
// into 1.
static void jsonAtExit(int code, void*) {
    if (!writeJson(code)) {
        fflush(nullptr);
        _exit(1);
    }
}

//=================================================================================================
// Signal handlers

// Peak virtual size in whole megabytes, read with plain system calls.
static double memPeakSignalSafe() {
    char path[64], text[4096];
    snprintf(path, sizeof(path), "/proc/%d/status", (int)getpid());
    int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    const char* p = strstr(text, "VmPeak:");
    if (p == nullptr) return 0;
    return (double)(atol(p + 7) / 1024);
}

static void writeAll(const char* s, size_t n) {
    while (n > 0) {
        ssize_t k = write(1, s, n);
        if (k <= 0) return;
        s += k;
        n -= (size_t)k;
    }
}

// Interrupt while the formula is read: report and end the process at once.
static void SIGINT_exit(int sig) {
    noteSignal(sig);
    report.verdict = "UNKNOWN";
    static const char lines[] = "\nc *** INTERRUPTED ***\n";
    writeAll(lines, sizeof(lines) - 1);
    if (solver->verbosity > 0) {
        char buf[2048];
        struct rusage ru;
        getrusage(RUSAGE_SELF, &ru);
        double cpu = (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1000000;
        int len = formatStats(*solver, cpu, memPeakSignalSafe(), buf, sizeof(buf));
        writeAll(buf, (size_t)len);
        writeAll(lines, sizeof(lines) - 1);
    }
    char why[96];
    formatEndedBy(why, sizeof(why));
    writeAll(why, strlen(why));
    ResultFile::commitIndet();
    writeJson(1);
    _exit(1);
}

// Interrupt after reading: only raise the flag that preprocessing and search poll.
static void SIGINT_interrupt(int sig) {
    noteSignal(sig);
    if (solver != nullptr) solver->interrupt();
}

//=================================================================================================
// Output helpers

// Where the "s" and "v" lines go: standard output, or its original descriptor under -quiet.
static FILE* answer = stdout;

static void printAnswer(const char* line) {
    fputs(line, answer);
    fflush(answer);
}

// The value of variable i (from 0) in the model of a formula of nvars variables.  Variables
// past the solver's, declared by the header but used by no clause, are false.
static lbool modelValue(const vec<lbool>& model, int i) {
    return i < model.size() ? model[i] : lbool_False;
}

// Model lines of at most 78 characters, "v" then " lit" pieces, " 0" at the end.
static void printModel(const vec<lbool>& model, int nvars) {
    char line[96];
    int len = 0;
    line[len++] = 'v';
    for (int i = 0; i < nvars; i++) {
        lbool v = modelValue(model, i);
        if (v == lbool_Undef) continue;
        char piece[16];
        int k = snprintf(piece, sizeof(piece), " %s%d", v == lbool_True ? "" : "-", i + 1);
        if (len + k > 78) {
            line[len++] = '\n';
            fwrite(line, 1, len, answer);
            len = 0;
            line[len++] = 'v';
        }
        memcpy(line + len, piece, k);
        len += k;
    }
    if (len + 2 > 78) {
        line[len++] = '\n';
        fwrite(line, 1, len, answer);
        len = 0;
        line[len++] = 'v';
    }
    memcpy(line + len, " 0\n", 3);
    len += 3;
    fwrite(line, 1, len, answer);
}

static const char* result_name = nullptr;
static bool have_result = false;

static bool resultFailed() {
    fprintf(stderr, "ERROR! Writing the result file %s failed: %s\n", result_name,
            errno == EINTR ? "interrupted while waiting for its reader" : strerror(errno));
    return false;
}

// Puts the result file in place with its whole text; false (reported) when writing failed.
static bool writeResult(const char* text) {
    if (!have_result) return true;
    have_result = false;
    return ResultFile::commit(text, strlen(text)) || resultFailed();
}

// The result file of a satisfiable run: "SAT", then the model on one line, without the "v "
// prefix.  Written in pieces, so that the model of a formula that declares many variables no
// clause uses costs no memory, only its bytes.
static bool writeResultModel(const vec<lbool>& model, int nvars) {
    if (!have_result) return true;
    have_result = false;
    ResultFile::begin();
    char chunk[1 << 16];
    size_t len = 0;
    bool ok = ResultFile::append("SAT\n", 4);
    for (int i = 0; i < nvars && ok; i++) {
        lbool v = modelValue(model, i);
        if (v == lbool_Undef) continue;
        len += (size_t)snprintf(chunk + len, 16, "%s%s%d", (i == 0) ? "" : " ",
                                (v == lbool_True) ? "" : "-", i + 1);
        if (len > sizeof(chunk) - 16) {
            ok = ResultFile::append(chunk, len);
            len = 0;
        }
    }
    ok = ok && ResultFile::append(chunk, len) && ResultFile::append(" 0\n", 3);
    return (ResultFile::end() && ok) || resultFailed();
}

static void resultIndetAtExit() { ResultFile::commitIndet(); }

// The banner waits until the text has its place (placeText), so that it goes where the text
// goes; a run that ends while its options are read (an error, the help) prints it at the exit.
static const char banner[] = "c This is Orvale.\n"
                             "c WARNING: for repeatability, setting FPU to use double precision\n";
static bool banner_printed = false;

static void printBanner() {
    if (banner_printed) return;
    banner_printed = true;
    fputs(banner, stdout);
}

// At an exit while the options are read: the banner, unless the last of -quiet and -no-quiet
// on the command line (read before the options are parsed) is -quiet.
static bool quiet_asked = false;

static void bannerAtExit() {
    if (!quiet_asked) printBanner();
}

// Where the text goes: standard error when an output has standard output to itself, /dev/null
// under -quiet, where the answer keeps a copy of the descriptor it had.  Then the banner.
static void placeText(bool to_stderr, bool quiet) {
    fflush(stdout);
    if (to_stderr) dup2(2, 1);
    if (quiet) {
        int fd = dup(1);
        FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (f != nullptr && null_fd >= 0) { // else stays verbose rather than silent
            answer = f;
            setvbuf(answer, nullptr, _IOLBF, 1 << 16);
            dup2(null_fd, 1);
        }
        if (null_fd >= 0) close(null_fd);
    }
    printBanner();
}

// Command-line mistakes the option parser leaves to the driver: an output option with an empty
// file name, and more than two positional arguments.
static void refuseBadArguments(int argc, char** argv, const SolverOptions& opts) {
    const char* empty = nullptr;
    if (opts.json != nullptr && opts.json[0] == '\0') empty = "json";
    if (opts.dimacs != nullptr && opts.dimacs[0] == '\0') empty = "dimacs";
    if (opts.cube != nullptr && opts.cube[0] == '\0') empty = "cube";
    if (empty != nullptr) {
        fprintf(stderr, "ERROR! Option \"%s\" needs a file name: -%s=FILE.\n", empty, empty);
        exit(1);
    }
    if (argc > 3) {
        fprintf(stderr,
                "ERROR! Too many arguments: \"%s\" after the input file \"%s\" and the result "
                "file \"%s\". Use '--help' for help.\n",
                argv[3], argv[1], argv[2]);
        exit(1);
    }
}

static void printVersion() {
    printf("orvale %s\n", ORVALE_VERSION);
    printf("commit: %s\n", ORVALE_COMMIT);
#if defined(__clang__)
    printf("compiler: clang %s\n", __clang_version__);
#elif defined(__GNUC__)
    printf("compiler: g++ %s\n", __VERSION__);
#else
    printf("compiler: unknown\n");
#endif
    printf("build type: %s\n", ORVALE_BUILD_TYPE);
}

// Flushes and closes the proof stream; false when any write failed.
static bool finishProof(Solver& S, bool unsat) {
    if (S.drup_file == nullptr) return true;
    S.binDRUP_flush(S.drup_file);
    if (unsat && !S.drup_write_failed) {
        fputc('a', S.drup_file);
        fputc(0, S.drup_file);
        S.drup_bytes += 2;
    }
    bool good = !S.drup_write_failed;
    if (fflush(S.drup_file) != 0 || ferror(S.drup_file)) good = false;
    if (fclose(S.drup_file) != 0) good = false;
    S.drup_file = nullptr;
    return good;
}

static const char* proof_name = nullptr;

// The proof, once complete, and the summary's record of it.
static bool closeProof(Solver& S, bool unsat) {
    bool good = finishProof(S, unsat);
    report.proof_done = true;
    return good;
}

static void proofFailed() {
    fprintf(stderr, "ERROR! Writing the proof to %s failed: the proof is incomplete.\n",
            proof_name ? proof_name : "stdout");
}

static void installHandlers(void (*handler)(int)) {
    signal(SIGINT, handler);
    signal(SIGTERM, handler);
    signal(SIGHUP, handler);
    signal(SIGXCPU, handler);
    signal(SIGALRM, handler);
}

// The solver is gone by now (its scope was left by the exception).
static void outOfMemory() {
    solver = nullptr;
    report.out_of_memory = true;
    report.verdict = "UNKNOWN";
    printf("c ===============================================================================\n");
    printf("c Out of memory\n");
    fflush(stdout);
    printAnswer("s UNKNOWN\n");
    exit(0);
}

//=================================================================================================
// Cube mode

// Splits instead of solving, and ends the run: exit 20 with "s UNSATISFIABLE" when the split
// refutes every cube, 10 with "s SATISFIABLE" and the model when it comes upon one, 0 with
// "s UNKNOWN" when it writes the cubes (the only case in which the file is written), 0 with
// "s UNKNOWN" and no file when interrupted, 1 when the file cannot be written.  stdout_fd:
// a descriptor on standard output when the file is standard output, else -1.
static void cubeMode(SimpSolver& S, const char* file, int stdout_fd, int depth, int free,
                     int formula_vars, bool print_model) {
    report.search_started = true;
    report.cube_split = true;
    CubeSplitter splitter(S, depth, free);
    const CubeSplitter::Outcome outcome = splitter.run();
    if (S.verbosity > 0) {
        printf("c ===============================[ Cube split ]==================================\n");
        printf("c cubes written          : %zu\n", outcome == CubeSplitter::Split ? splitter.cubes().size() : (size_t)0);
        printf("c refuted leaves         : %" PRIu64 "\n", splitter.refuted);
        printf("c failed literals        : %" PRIu64 " at the root, %" PRIu64 " below\n",
               splitter.failed_units, splitter.failed_local);
        printf("c tree nodes             : %" PRIu64 " (%" PRIu64 " look-aheads)\n", splitter.nodes,
               splitter.probes);
        printStats(S);
        printf("\n");
    }
    const char* line = "s UNKNOWN\n";
    int code = 0;
    if (outcome == CubeSplitter::Refuted) {
        line = "s UNSATISFIABLE\n";
        report.verdict = "UNSATISFIABLE";
        code = 20;
    } else if (outcome == CubeSplitter::Satisfied) {
        line = "s SATISFIABLE\n";
        report.verdict = "SATISFIABLE";
        code = 10;
    } else {
        report.verdict = "UNKNOWN";
    }
    if (outcome == CubeSplitter::Split) {
        errno = 0;
        bool removable = false;
        FILE* f = openOutputAtEnd(file, stdout_fd, &removable);
        if (f == nullptr && errno == ENOMEM) throw OutOfMemoryException();
        bool written = f != nullptr && splitter.writeICNF(f);
        if (f != nullptr && fclose(f) != 0) written = false;
        if (!written) {
            report.verdict = "ERROR";
            reportError("ERROR! Could not write the cubes to %s: %s\n", file,
                        errno == EINTR ? "interrupted while waiting for its reader"
                                       : strerror(errno != 0 ? errno : EIO));
            if (removable) remove(file);
            exit(1);
        }
        printf("c Wrote %zu cubes to %s\n", splitter.cubes().size(), file);
    } else if (stdout_fd >= 0) {
        close(stdout_fd);
    }
    if (code == 0) printEndedBy();
    fflush(stdout);
    fputs(line, answer);
    if (outcome == CubeSplitter::Satisfied && print_model) printModel(S.model, formula_vars);
    fflush(answer);
    bool proof_ok = closeProof(S, outcome == CubeSplitter::Refuted);
    bool result_ok = outcome == CubeSplitter::Refuted     ? writeResult("UNSAT\n")
                     : outcome == CubeSplitter::Satisfied ? writeResultModel(S.model, formula_vars)
                                                          : writeResult("INDET\n");
    if (!proof_ok) proofFailed();
    if (!proof_ok || !result_ok) exit(1);
    exit(code);
}

// The formula after preprocessing, for -dimacs; a file that cannot be opened or written ends
// the run with exit code 1.  stdout_fd as for cubeMode.
static void writeDimacs(Solver& S, const char* file, int stdout_fd) {
    errno = 0;
    bool removable = false;
    FILE* f = openOutputAtEnd(file, stdout_fd, &removable);
    if (f == nullptr && errno == ENOMEM) throw OutOfMemoryException();
    if (f == nullptr) {
        report.verdict = "ERROR";
        reportError("could not open file %s\n", file);
        exit(1);
    }
    S.toDimacs(f);
    bool failed = ferror(f) != 0;
    if (fclose(f) != 0) failed = true;
    if (failed) {
        report.verdict = "ERROR";
        reportError("could not write file %s\n", file);
        exit(1);
    }
}

//=================================================================================================
// Memory limit

// Grows the stack by what the run can need before an address-space limit is set: once the
// process is at the limit, a stack that has to grow cannot, and that is a segmentation fault,
// not an allocation that fails.
__attribute__((noinline)) static void reserveStack() {
    volatile char area[512 * 1024];
    for (size_t i = 0; i < sizeof(area); i += 4096) area[i] = 0;
}

//=================================================================================================
// Main

int main(int argc, char** argv) {
    openMissingStdDescriptors();
    StandardOutput::capture();
    setOutputStopFlag(&end_signal);
    signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--version") == 0) {
            printVersion();
            return 0;
        }
    try {
        CommandLineHelp help;
        help.usage = "USAGE: %s [options] <input-file> <result-output-file>\n\n"
                     "  where input may be either in plain or gzipped DIMACS.\n";
        setvbuf(stdout, nullptr, _IOLBF, 1 << 16);

#if defined(__x86_64__) || defined(__i386__)
        fpu_control_t oldcw, newcw;
        _FPU_GETCW(oldcw);
        newcw = (oldcw & ~_FPU_EXTENDED) | _FPU_DOUBLE;
        _FPU_SETCW(newcw);
#endif

        SolverOptions opts;
        for (int i = 1; i < argc; i++) {
            if (strcmp(argv[i], "-quiet") == 0) quiet_asked = true;
            if (strcmp(argv[i], "-no-quiet") == 0) quiet_asked = false;
        }
        atexit(bannerAtExit);  // an exit in parseOptions
        parseOptions(argc, argv, solver_option_table, opts, true, help);
        refuseBadArguments(argc, argv, opts);

        const char* input_name = argc > 1 ? argv[1] : nullptr;
        result_name = argc > 2 ? argv[2] : nullptr;
        bool want_proof = opts.drup || strlen(opts.drup_file_name) > 0;
        const char* proof_file = strlen(opts.drup_file_name) > 0 ? opts.drup_file_name : nullptr;
        if (input_name != nullptr) report.input = input_name;
        json_name = opts.json;

        // Never write over the formula or one output over another, and never mix two outputs
        // on standard output: refuse before anything is opened.  Each output of the run is one
        // entry here, compared with standard output as it was at the start.
        OutputList outputs;
        if (want_proof) {
            if (proof_file != nullptr)
                outputs.add("proof", proof_file, OutputList::Stream);
            else
                outputs.addStdout("proof", "<stdout>");
        }
        outputs.add("result", result_name, OutputList::AtEnd);
        outputs.add("DIMACS output", opts.dimacs, OutputList::Stream);
        outputs.add("JSON", json_name, OutputList::AtEnd);
        outputs.add("cube", opts.cube, OutputList::Stream);
        placeText(outputs.stdoutOwner() != nullptr, opts.quiet);
        if (opts.cube && opts.dimacs) {
            fprintf(stderr, "ERROR! -cube and -dimacs cannot be combined.\n");
            exit(1);
        }
        if (!outputs.refuseSharedStdout() || !outputs.refuseCollisions(input_name)) exit(1);
        auto stdoutFd = [&](const char* what) {
            return outputs.onStdout(what) ? StandardOutput::duplicate() : -1;
        };

        // The formula written by -dimacs and the cubes of -cube are over the input's variables:
        // no variable is added to them.
        if (opts.dimacs || opts.cube) opts.bva = false;
        SimpSolver S(opts);
        // The proof's account outlives the solver in the summary: declared after it, this is
        // destroyed first when an exception leaves the scope.
        struct KeepProofAccount {
            const Solver& S;
            ~KeepProofAccount() {
                report.proof_bytes = S.drup_bytes;
                report.proof_failed = S.drup_write_failed;
            }
        } keep_proof_account{S};
        double initial_time = cpuTime();
        report.t_start = initial_time;
        limits.cpu = opts.cpu_lim;
        limits.wall = opts.wall_lim;
        limits.mem = opts.mem_lim;
        limits.conflicts = opts.conf_lim;
        limits.decisions = opts.dec_lim;
        S.conflict_limit = opts.conf_lim == INT32_MAX ? UINT64_MAX : (uint64_t)opts.conf_lim;
        S.decision_limit = opts.dec_lim == INT32_MAX ? UINT64_MAX : (uint64_t)opts.dec_lim;
        // Every limit of 0 means what -conf-lim=0 does: no budget for the search, which stops
        // before the local search and the first decision.  The system's limits are then not
        // set at all (a CPU or wall-clock limit of 0 would strike while the formula is read, an
        // address-space limit of 0 before it).
        zero_limit = opts.cpu_lim == 0    ? "cpu-lim"
                     : opts.wall_lim == 0 ? "wall-lim"
                     : opts.mem_lim == 0  ? "mem-lim"
                                          : nullptr;
        if (zero_limit != nullptr) S.conflict_limit = 0;

        if (!opts.pre) S.eliminate(true);

        S.parsing = true;
        S.drup_file = nullptr;
        S.verbosity = opts.verbosity;

        solver = &S;
        installHandlers(SIGINT_exit);

        if (want_proof) {
            const int fd = stdoutFd("proof");
            if (fd >= 0 || proof_file == nullptr) {
                S.drup_file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
                if (S.drup_file == nullptr) {
                    fprintf(stderr, "ERROR! Could not write the proof to stdout: %s\n",
                            strerror(errno));
                    exit(1);
                }
                report.proof = proof_file != nullptr ? proof_file : "<stdout>";
                proof_name = proof_file;
            } else {
                S.drup_file = fopen(proof_file, "wb");
                if (S.drup_file == nullptr) {
                    fprintf(stderr, "ERROR! Could not open proof file %s for writing: %s\n",
                            proof_file, strerror(errno));
                    exit(1);
                }
                proof_name = proof_file;
                report.proof = proof_file;
            }
            printf("c DRUP proof generation: %s\n", proof_file == nullptr ? "stdout" : proof_file);
        }

        // The summary's exit handler runs after the result file's (registered later).
        if (json_name != nullptr) {
            if (!JsonFile::open(json_name, stdoutFd("JSON"))) {
                fprintf(stderr, "ERROR! Could not open JSON file %s for writing: %s\n", json_name,
                        strerror(errno));
                exit(1);
            }
            on_exit(jsonAtExit, nullptr);
        }

        // From here on every end of the run leaves a complete result file: the verdict, or
        // INDET (an exit without a verdict, an interrupt).
        if (result_name != nullptr) {
            if (ResultFile::open(result_name, stdoutFd("result"))) {
                have_result = true;
                atexit(resultIndetAtExit);
            } else {
                fprintf(stderr, "WARNING! Could not open result file %s for writing: %s\n",
                        result_name, strerror(errno));
            }
        }

        if (opts.cpu_lim != INT32_MAX && opts.cpu_lim != 0) {
            rlimit rl;
            getrlimit(RLIMIT_CPU, &rl);
            if (rl.rlim_max == RLIM_INFINITY || (rlim_t)opts.cpu_lim < rl.rlim_max) {
                rl.rlim_cur = opts.cpu_lim;
                if (setrlimit(RLIMIT_CPU, &rl) == -1)
                    printf("c WARNING! Could not set resource limit: CPU-time.\n");
            }
        }
        if (opts.wall_lim != INT32_MAX && opts.wall_lim != 0) {
            // SIGALRM is one more interrupt.
            itimerval it{};
            it.it_value.tv_sec = opts.wall_lim;
            if (setitimer(ITIMER_REAL, &it, nullptr) == -1)
                printf("c WARNING! Could not set the wall-clock limit.\n");
        }
        if (opts.mem_lim != INT32_MAX && opts.mem_lim != 0) {
            reserveStack();
            rlim_t new_mem_lim = (rlim_t)opts.mem_lim * 1024 * 1024;
            rlimit rl;
            getrlimit(RLIMIT_AS, &rl);
            if (rl.rlim_max == RLIM_INFINITY || new_mem_lim < rl.rlim_max) {
                rl.rlim_cur = new_mem_lim;
                if (setrlimit(RLIMIT_AS, &rl) == -1)
                    printf("c WARNING! Could not set resource limit: Virtual memory.\n");
            }
        }

        if (input_name == nullptr)
            printf("c Reading from standard input... Use '--help' for help.\n");
        InputStream in;
        if (input_name == nullptr)
            in.attach(0);
        else if (!in.open(input_name)) {
            if (errno == ENOMEM) throw OutOfMemoryException();
            noteError("c ERROR! Could not open file: %s: %s", input_name, strerror(errno));
            fprintf(opts.quiet ? stderr : stdout, "c ERROR! Could not open file: %s\n",
                   input_name == nullptr ? "<stdin>" : input_name);
            exit(1);
        }
        // The summary names the input's format once its first bytes are read, also when the
        // reading then fails.
        struct ForgetStream {
            ~ForgetStream() { report.stream = nullptr; }
        } forget_stream;
        report.stream = &in;

        if (S.verbosity > 0) {
            printf("c ============================[ Problem Statistics ]=============================\n");
            printf("c |                                                                             |\n");
        }

        S.beginLoad();
        const int formula_vars = parse_DIMACS(in, S, input_name == nullptr ? "<stdin>" : input_name);
        S.endLoad();
        report.format = InputStream::formatName(in.format());
        report.variables = formula_vars;
        in.close(); // the decoder's memory (an xz dictionary, a zstd window) is not kept

        if (S.verbosity > 0) {
            printf("c |  Number of variables:  %12d                                         |\n",
                   S.nVars());
            printf("c |  Number of clauses:    %12d                                         |\n",
                   S.nClauses());
        }

        double parsed_time = cpuTime();
        report.t_parsed = parsed_time;
        if (S.verbosity > 0)
            printf("c |  Parse time:           %12.2f s                                       |\n",
                   parsed_time - initial_time);

        installHandlers(SIGINT_interrupt);

        S.parsing = false;
        S.eliminate(true);
        double simplified_time = cpuTime();
        report.t_simplified = simplified_time;
        if (S.verbosity > 0) {
            printf("c |  Simplification time:  %12.2f s                                       |\n",
                   simplified_time - parsed_time);
            printf("c |                                                                             |\n");
        }

        if (!S.okay()) {
            bool result_ok = writeResult("UNSAT\n");
            if (S.verbosity > 0) {
                printf("c ===============================================================================\n");
                printf("c Solved by simplification\n");
                printStats(S);
                printf("\n");
            }
            report.verdict = "UNSATISFIABLE";
            printAnswer("s UNSATISFIABLE\n");
            fflush(stdout);
            if (!closeProof(S, true)) {
                proofFailed();
                exit(1);
            }
            exit(result_ok ? 20 : 1);
        }

        if (opts.dimacs) {
            if (S.verbosity > 0)
                printf("c ==============================[ Writing DIMACS ]===============================\n");
            writeDimacs(S, opts.dimacs, stdoutFd("DIMACS output"));
            if (S.verbosity > 0) printStats(S);
            printEndedBy();
            fflush(stdout);
            report.verdict = "UNKNOWN";
            exit(writeResult("INDET\n") ? 0 : 1);
        }

        if (opts.cube)
            cubeMode(S, opts.cube, stdoutFd("cube"), opts.cube_depth, opts.cube_free, formula_vars,
                     opts.print_model);

        vec<Lit> dummy;
        report.search_started = true;
        lbool ret = S.solveLimited(dummy, true, false);
        if (S.verbosity > 0) {
            printStats(S);
            printf("\n");
        }
        if (ret == lbool_Undef && !S.internal_error.empty()) {
            // A fault of the solver itself (a model that failed its check): reported as such,
            // never as an answer.
            fflush(stdout);
            report.verdict = "ERROR";
            reportError("c ERROR! Internal error: %s\n", S.internal_error.c_str());
            closeProof(S, false);
            writeResult("INDET\n");
            exit(1);
        }
        if (ret == lbool_Undef) printEndedBy();

        fflush(stdout);
        report.verdict = ret == lbool_True    ? "SATISFIABLE"
                         : ret == lbool_False ? "UNSATISFIABLE"
                                              : "UNKNOWN";
        fputs(ret == lbool_True    ? "s SATISFIABLE\n"
              : ret == lbool_False ? "s UNSATISFIABLE\n"
                                   : "s UNKNOWN\n",
              answer);
        if (ret == lbool_True && opts.print_model) printModel(S.model, formula_vars);
        fflush(answer);
        fflush(stdout);

        bool proof_ok = closeProof(S, ret == lbool_False);
        bool result_ok = ret == lbool_True    ? writeResultModel(S.model, formula_vars)
                         : ret == lbool_False ? writeResult("UNSAT\n")
                                              : writeResult("INDET\n");

        if (!proof_ok) proofFailed();
        if (!proof_ok || !result_ok) exit(1);
        exit(ret == lbool_True ? 10 : ret == lbool_False ? 20 : 0);
    } catch (OutOfMemoryException&) {
        outOfMemory();
    } catch (std::bad_alloc&) {
        outOfMemory();
    }
}
