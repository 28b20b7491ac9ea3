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
 * /dev/null, so no output file takes their place.  A proof on standard output
 * (-drup) keeps that stream to itself; every text line then goes to standard
 * error.  With -quiet only the "s" and "v" lines reach standard output: the
 * text stream is moved to /dev/null and the answer keeps a copy of the
 * original descriptor.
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
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

#include "core/Dimacs.h"
#include "core/SolverOptions.h"
#include "simp/Cube.h"
#include "simp/SimpSolver.h"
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
    const char* format = nullptr;          // known once the formula is read
    int variables = -1;                    // the model's variables, known then too (-1: not yet)
    const char* volatile verdict = "ERROR";  // until the run has one
    double t_start = 0;                    // CPU seconds at the start of reading
    double t_parsed = -1;                  // ... at its end (-1: not there yet)
    double t_simplified = -1;              // ... at the end of preprocessing
    bool out_of_memory = false;
    bool search_started = false;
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
    if (solver != nullptr && solver->limit_reached == Solver::ConflictLimit) return "conf-lim";
    if (solver != nullptr && solver->limit_reached == Solver::DecisionLimit) return "dec-lim";
    if (report.out_of_memory) return "out-of-memory";
    return nullptr;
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
    w.string("format", report.format);
    if (report.variables >= 0) w.integer("variables", report.variables);
    else w.null("variables");
    w.endObject();
    w.string("verdict", report.verdict);
    w.integer("exit_code", exit_code);
    const char* why = answered ? nullptr : endedBy();
    w.string("ended_by", why);
    w.beginObject("seconds");
    if (report.t_parsed >= 0) w.number("parse", report.t_parsed - report.t_start);
    else w.null("parse");
    if (report.t_simplified >= 0) w.number("simplification", report.t_simplified - report.t_parsed);
    else w.null("simplification");
    double ls_time = solver != nullptr ? solver->ls_used_time : 0;
    if (solver != nullptr) w.number("local_search", ls_time);
    else w.null("local_search");  // gone with the solver (out of memory)
    if (report.search_started) {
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
        w.boolean("complete", report.proof_done && !failed);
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

// The single model line of the result file, without the "v " prefix.
static void appendModelLine(std::string& res, const vec<lbool>& model, int nvars) {
    char piece[16];
    for (int i = 0; i < nvars; i++) {
        lbool v = modelValue(model, i);
        if (v != lbool_Undef) {
            snprintf(piece, sizeof(piece), "%s%s%d", (i == 0) ? "" : " ",
                     (v == lbool_True) ? "" : "-", i + 1);
            res += piece;
        }
    }
    res += " 0\n";
}

static const char* result_name = nullptr;
static bool have_result = false;

// Puts the result file in place with its whole text; false (reported) when writing failed.
static bool writeResult(const std::string& text) {
    if (!have_result) return true;
    have_result = false;
    if (ResultFile::commit(text.data(), text.size())) return true;
    fprintf(stderr, "ERROR! Writing the result file %s failed: %s\n", result_name,
            strerror(errno));
    return false;
}

static void resultIndetAtExit() { ResultFile::commitIndet(); }

// Where the proof goes, read from the command line before the options are parsed, so that the
// banner already goes to the stream it belongs to: standard output when -drup is on (the last
// of -drup and -no-drup counts) and the last -drup-file names no file.
static bool proofOnStdout(int argc, char** argv) {
    bool on = false;
    const char* file = "";
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-drup") == 0)
            on = true;
        else if (strcmp(argv[i], "-no-drup") == 0)
            on = false;
        else if (strncmp(argv[i], "-drup-file=", 11) == 0)
            file = argv[i] + 11;
    }
    return on && *file == '\0';
}

// The last of -flag and -no-flag on the command line, read before the options are parsed.
static bool flagGiven(int argc, char** argv, const char* flag, bool dflt) {
    bool on = dflt;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') continue;
        if (strcmp(argv[i] + 1, flag) == 0) on = true;
        else if (strncmp(argv[i] + 1, "no-", 3) == 0 && strcmp(argv[i] + 4, flag) == 0) on = false;
    }
    return on;
}

// -quiet: the text stream goes to /dev/null; the answer keeps what descriptor 1 was (standard
// output, or standard error when the proof has standard output).
static void goQuiet() {
    fflush(stdout);
    int fd = dup(1);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    int null_fd = open("/dev/null", O_WRONLY);
    if (f == nullptr || null_fd < 0) return;  // stays verbose rather than silent
    answer = f;
    setvbuf(answer, nullptr, _IOLBF, 1 << 16);
    dup2(null_fd, 1);
    close(null_fd);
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

// The original standard output, kept for the proof while descriptor 1 writes to standard error.
static int proof_fd = -1;

static void textToStderr() {
    if (proof_fd >= 0) return;
    fflush(stdout);
    proof_fd = dup(1);
    dup2(2, 1);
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
// "s UNKNOWN" and no file when interrupted, 1 when the file cannot be written.
static void cubeMode(SimpSolver& S, const char* file, int depth, int free, int formula_vars,
                     bool print_model) {
    report.search_started = true;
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
    std::string text;
    const char* line = "s UNKNOWN\n";
    int code = 0;
    if (outcome == CubeSplitter::Refuted) {
        text = "UNSAT\n";
        line = "s UNSATISFIABLE\n";
        report.verdict = "UNSATISFIABLE";
        code = 20;
    } else if (outcome == CubeSplitter::Satisfied) {
        text = "SAT\n";
        appendModelLine(text, S.model, formula_vars);
        line = "s SATISFIABLE\n";
        report.verdict = "SATISFIABLE";
        code = 10;
    } else {
        text = "INDET\n";
        report.verdict = "UNKNOWN";
    }
    if (outcome == CubeSplitter::Split) {
        errno = 0;
        FILE* f = fopen(file, "w");
        if (f == nullptr && errno == ENOMEM) throw OutOfMemoryException();
        bool written = f != nullptr && splitter.writeICNF(f);
        if (f != nullptr && fclose(f) != 0) written = false;
        if (!written) {
            fprintf(stderr, "ERROR! Could not write the cubes to %s: %s\n", file,
                    strerror(errno != 0 ? errno : EIO));
            if (f != nullptr) remove(file);
            report.verdict = "ERROR";
            exit(1);
        }
        printf("c Wrote %zu cubes to %s\n", splitter.cubes().size(), file);
    }
    fflush(stdout);
    fputs(line, answer);
    if (outcome == CubeSplitter::Satisfied && print_model) printModel(S.model, formula_vars);
    fflush(answer);
    bool proof_ok = closeProof(S, outcome == CubeSplitter::Refuted);
    bool result_ok = writeResult(text);
    if (!proof_ok) proofFailed();
    if (!proof_ok || !result_ok) exit(1);
    exit(code);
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
    signal(SIGPIPE, SIG_IGN);
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--version") == 0) {
            printVersion();
            return 0;
        }
    if (proofOnStdout(argc, argv)) textToStderr();
    if (flagGiven(argc, argv, "quiet", false)) goQuiet();
    try {
        CommandLineHelp help;
        help.usage = "USAGE: %s [options] <input-file> <result-output-file>\n\n"
                     "  where input may be either in plain or gzipped DIMACS.\n";
        setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
        printf("c This is Orvale.\n");

#if defined(__x86_64__) || defined(__i386__)
        fpu_control_t oldcw, newcw;
        _FPU_GETCW(oldcw);
        newcw = (oldcw & ~_FPU_EXTENDED) | _FPU_DOUBLE;
        _FPU_SETCW(newcw);
#endif
        printf("c WARNING: for repeatability, setting FPU to use double precision\n");

        SolverOptions opts;
        parseOptions(argc, argv, solver_option_table, opts, true, help);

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
        S.conflict_limit = opts.conf_lim == INT32_MAX ? UINT64_MAX : (uint64_t)opts.conf_lim;
        S.decision_limit = opts.dec_lim == INT32_MAX ? UINT64_MAX : (uint64_t)opts.dec_lim;

        if (!opts.pre) S.eliminate(true);

        S.parsing = true;
        S.drup_file = nullptr;
        S.verbosity = opts.verbosity;

        solver = &S;
        installHandlers(SIGINT_exit);

        const char* input_name = argc > 1 ? argv[1] : nullptr;
        result_name = argc > 2 ? argv[2] : nullptr;
        bool want_proof = opts.drup || strlen(opts.drup_file_name) > 0;
        const char* proof_file = strlen(opts.drup_file_name) > 0 ? opts.drup_file_name : nullptr;
        if (want_proof && proof_file == nullptr) textToStderr();
        if (input_name != nullptr) report.input = input_name;
        json_name = strlen(opts.json) > 0 ? opts.json : nullptr;

        // Never write over the formula or one output over another: refuse before anything is
        // opened.  Each output of the run is one entry here.
        OutputList outputs;
        if (want_proof) {
            if (proof_file != nullptr)
                outputs.add("proof", proof_file);
            else
                outputs.addDescriptor("proof", "<stdout>", proof_fd);
        }
        outputs.add("result", result_name);
        outputs.add("DIMACS output", opts.dimacs);
        outputs.add("JSON", json_name);
        outputs.add("cube", opts.cube);
        if (opts.cube && opts.dimacs) {
            fprintf(stderr, "ERROR! -cube and -dimacs cannot be combined.\n");
            exit(1);
        }
        if (!outputs.refuseCollisions(input_name)) exit(1);

        if (want_proof) {
            if (proof_file != nullptr) {
                S.drup_file = fopen(proof_file, "wb");
                if (S.drup_file == nullptr) {
                    fprintf(stderr, "ERROR! Could not open proof file %s for writing: %s\n",
                            proof_file, strerror(errno));
                    exit(1);
                }
                proof_name = proof_file;
                report.proof = proof_file;
            } else {
                S.drup_file = fdopen(proof_fd, "wb");
                if (S.drup_file == nullptr) {
                    fprintf(stderr, "ERROR! Could not write the proof to stdout: %s\n",
                            strerror(errno));
                    exit(1);
                }
                report.proof = "<stdout>";
            }
            printf("c DRUP proof generation: %s\n", proof_file == nullptr ? "stdout" : proof_file);
        }

        // The summary's exit handler runs after the result file's (registered later).
        if (json_name != nullptr) {
            if (!JsonFile::open(json_name)) {
                fprintf(stderr, "ERROR! Could not open JSON file %s for writing: %s\n", json_name,
                        strerror(errno));
                exit(1);
            }
            on_exit(jsonAtExit, nullptr);
        }

        // From here on every end of the run leaves a complete result file: the verdict, or
        // INDET (an exit without a verdict, an interrupt).
        if (result_name != nullptr) {
            if (ResultFile::open(result_name)) {
                have_result = true;
                atexit(resultIndetAtExit);
            } else {
                fprintf(stderr, "WARNING! Could not open result file %s for writing: %s\n",
                        result_name, strerror(errno));
            }
        }

        if (opts.cpu_lim != INT32_MAX) {
            rlimit rl;
            getrlimit(RLIMIT_CPU, &rl);
            if (rl.rlim_max == RLIM_INFINITY || (rlim_t)opts.cpu_lim < rl.rlim_max) {
                rl.rlim_cur = opts.cpu_lim;
                if (setrlimit(RLIMIT_CPU, &rl) == -1)
                    printf("c WARNING! Could not set resource limit: CPU-time.\n");
            }
        }
        if (opts.wall_lim != INT32_MAX) {
            // SIGALRM is one more interrupt; a limit of 0 strikes at once.
            itimerval it{};
            it.it_value.tv_sec = opts.wall_lim;
            if (opts.wall_lim == 0) it.it_value.tv_usec = 1;
            if (setitimer(ITIMER_REAL, &it, nullptr) == -1)
                printf("c WARNING! Could not set the wall-clock limit.\n");
        }
        if (opts.mem_lim != INT32_MAX) {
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
            fprintf(opts.quiet ? stderr : stdout, "c ERROR! Could not open file: %s\n",
                   input_name == nullptr ? "<stdin>" : input_name);
            exit(1);
        }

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
            S.toDimacs(opts.dimacs);
            if (S.verbosity > 0) printStats(S);
            fflush(stdout);
            report.verdict = "UNKNOWN";
            exit(writeResult("INDET\n") ? 0 : 1);
        }

        if (opts.cube)
            cubeMode(S, opts.cube, opts.cube_depth, opts.cube_free, formula_vars, opts.print_model);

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
            fprintf(stderr, "c ERROR! Internal error: %s\n", S.internal_error.c_str());
            report.verdict = "ERROR";
            closeProof(S, false);
            writeResult("INDET\n");
            exit(1);
        }
        // The result text is made before the verdict is printed: running out of memory while
        // making it must not follow an "s SATISFIABLE" with "s UNKNOWN".
        std::string text;
        if (ret == lbool_True) {
            text = "SAT\n";
            appendModelLine(text, S.model, formula_vars);
        } else {
            text = ret == lbool_False ? "UNSAT\n" : "INDET\n";
        }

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
        bool result_ok = writeResult(text);

        if (!proof_ok) proofFailed();
        if (!proof_ok || !result_ok) exit(1);
        exit(ret == lbool_True ? 10 : ret == lbool_False ? 20 : 0);
    } catch (OutOfMemoryException&) {
        outOfMemory();
    } catch (std::bad_alloc&) {
        outOfMemory();
    }
}
