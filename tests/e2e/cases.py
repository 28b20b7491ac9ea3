"""The end-to-end cases of run_e2e.py: one dict per run of the orvale binary.

Keys of a case (all but name optional):

  name          unique; -k selects by substring
  input         the formula as inline text, written to {input}
  input_name    the file name of {input} in the case's directory (default input.cnf)
  file          instead of input: a path under the repository (examples/..., tests/e2e/inputs/...)
  gz            compress the input with gzip first (the file is named input.cnf.gz)
  compress      compress the input first: "gzip", "xz", "lzma", "bzip2" or "zstd" (the file
                keeps the name input.cnf: the format is known by its first bytes alone)
  truncate      keep only the first N bytes of the (compressed) input
  stdin         True: feed the input on standard input instead of as a file;
                "hold": standard input stays open and empty until the process ends
  args          the command line after the program name (default ["{input}"], [] with stdin);
                placeholders {input} {result} {proof} {out} {json} {tmp} name files of the case's
                own directory, which is also the working directory
  exit          expected exit code (default 0)
  timeout       seconds (default 60); sigint: send SIGINT this many seconds after the start
  stdout, stderr                lines that must appear
  output                        lines that must appear on stdout or stderr
  stdout_order, stderr_order    lines that must appear in this order (others may stand between)
  no_stdout, no_stderr          lines that must not appear
  stdout_count, stderr_count    {line: number of lines that must match it}
  stdout_file, stderr_file      a file under the repository the stream must equal
                                (placeholders substituted)
  stdout_ends   text the standard output must end with
  result        content of {result}: exact, or with the prefix "re:" a regular expression
  result_absent no result file may be written
  out, out_exact, out_verdict   lines of / exact content of / cadical's exit code on {out}
  proof_ends    bytes (as latin-1 text) that {proof} must end with
  json          {"key.subkey": value}: the JSON summary written to {json} (give -json={json})
                has these entries, and agrees with the text output (run_e2e.py check_json)
  progress      True: the search table has rows at about doubling conflict counts; False: none
  banner, modelcheck, proofcheck   the runner's checks for every case; default True
  proof_on_stdout  standard output is the proof (saved as {proof}, checked by drupcheck); the
                stdout keys and the answer checks then apply to standard error, which must carry
                every text line

A line is matched exactly, or with the prefix "re:" as a regular expression over the whole line;
placeholders in it stand for the literal path. Checks that hold for every case (the banner, the
verdict against the exit code, the model, cadical's verdict, the proof, the result file) are
described in run_e2e.py.
"""

# ---- formulas -------------------------------------------------------------------------------------

# Exactly one model, 1 -2 3, and no unit clause: found by search or by elimination and extension.
SAT3 = "p cnf 3 5\n1 2 0\n-1 -2 0\n2 3 0\n-2 -3 0\n1 3 0\n"
# The same model forced by units alone.
UNITS3 = "p cnf 3 3\n1 0\n-2 0\n3 0\n"
# Inconsistent as soon as it is read.
UNSAT_UNITS = "p cnf 1 2\n1 0\n-1 0\n"
EMPTY_CLAUSE = "p cnf 2 2\n1 2 0\n0\n"
# Every clause over three variables: unsatisfiable, no units.
ALL8 = "p cnf 3 8\n" + "".join(
    "%d %d %d 0\n" % (a * 1, b * 2, c * 3) for a in (1, -1) for b in (1, -1) for c in (1, -1))


def pigeonhole(holes):
    """holes + 1 pigeons, one a hole: unsatisfiable; from 10 holes on it takes CDCL minutes."""
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(holes + 1)]
    clauses += [[-var(p, h), -var(q, h)] for h in range(holes)
                for p in range(holes + 1) for q in range(p + 1, holes + 1)]
    return "p cnf %d %d\n" % ((holes + 1) * holes, len(clauses)) + "".join(
        " ".join(map(str, c)) + " 0\n" for c in clauses)


# A parse error, to tell whether the formula was read at all.
BROKEN = "p cnf 2 1\n1 x 0\n"

QUEENS = "examples/queens8.cnf"    # 64 variables, 736 clauses, satisfiable
PHP = "examples/php6.cnf"          # 42 variables, 133 clauses, unsatisfiable

# ---- expected output lines ------------------------------------------------------------------------

SEP = "c ==============================================================================="
PS_HEAD = "c ============================[ Problem Statistics ]============================="
PS_BLANK = "c |                                                                             |"
DIMACS_HEAD = "c ==============================[ Writing DIMACS ]==============================="
READING_STDIN = "c Reading from standard input... Use '--help' for help."


def nvars_line(n):
    return "c |  Number of variables:  %12d                                         |" % n


def nclauses_line(n):
    return "c |  Number of clauses:    %12d                                         |" % n


TIMES = [r"re:c \|  Parse time:           [ \d]{9}\.\d\d s                                       \|",
         r"re:c \|  Simplification time:  [ \d]{9}\.\d\d s                                       \|"]
NUM = r"[-+\w.]+"   # a rate or percentage; runs that end early print inf or nan
STATS = [
    r"re:c restarts              : \d+",
    r"re:c duplicate learnts_cnf : \d+",
    r"re:c duplicate learnts_min : \d+",
    r"re:c conflicts             : \d+ {3,}\(%s /sec\)" % NUM,
    r"re:c decisions             : \d+ {3,}\( *%s %% random\) \(%s /sec\)" % (NUM, NUM),
    r"re:c propagations          : \d+ {3,}\(%s /sec\)" % NUM,
    r"re:c conflict literals     : \d+ {3,}\( *%s %% deleted\)" % NUM,
    r"re:c backtracks            : \d+ {3,}\(NCB %s%% , CB %s%%\)" % (NUM, NUM),
    r"re:c Memory used           : \d+\.\d\d MB",
    r"re:c CPU time              : \S+ s",
]
NO_STATS = [STATS[0], STATS[-1], PS_HEAD, "re:c \\|  Number of .*"]
NO_VERDICT = ["re:s .*", "re:v .*"]


def too(kind, value, name):
    return 'ERROR! value <%s> is too %s for option "%s".' % (value, kind, name)


def notnum(value, name, what="whole decimal number"):
    return 'ERROR! value <%s> is not a %s for option "%s".' % (value, what, name)


def unknown(flag):
    return "ERROR! Unknown flag \"%s\". Use '--help' for help." % flag


def sat3(**kw):
    """A run on SAT3 whose only model must come out, on stdout and in the result file."""
    case = dict(input=SAT3, args=["{input}", "{result}"], exit=10,
                stdout=["s SATISFIABLE", "v 1 -2 3 0"], result="SAT\n1 -2 3 0\n")
    case.update(kw)
    return case


CASES = []

# ---- help -----------------------------------------------------------------------------------------

# The options in the order the help lists them, by category and within it by type.
HELP_ORDER = [
    ("CORE", ["rnd-init", "reason-bump", "target-phase", "classic", "substitute", "probe",
              "vivify-irred", "elim-rounds", "transred", "eager-subsume",
              "rinc", "gc-frac", "rnd-seed", "rnd-freq", "cla-decay", "var-decay",
              "min-step-size", "step-size-dec", "step-size", "conflict_ratio", "percent_ratio",
              "state_change", "restarts_gap", "diverse_reverse", "top_trl", "branching_change",
              "ls_med", "info_ratio", "confl_trans", "ls_best", "confl-to-chrono", "chrono",
              "rfirst", "phase-saving", "ccmin-mode", "ls-first-scale", "ls-first-stall",
              "ls-mems",
              "vivify-effort", "inprocess-interval", "probe-effort", "vivify-irred-effort",
              "transred-effort", "elim-effort", "mode-switch-effort"]),
    ("DUP-LEARNTS", ["min-dup-app", "dupdb-init", "lbd-limit"]),
    ("MAIN", ["drup", "pre", "quiet", "model", "cpu-lim", "mem-lim", "verb", "wall-lim",
              "conf-lim", "dec-lim", "cube-depth", "cube-free", "dimacs", "drup-file", "json",
              "cube"]),
    ("SIMP", ["rcheck", "elim", "asymm", "elim-gates", "bva", "simp-gc-frac", "grow", "cl-lim",
              "sub-lim", "bva-effort"]),
]
HELP_LINES = []
for category, names in HELP_ORDER:
    HELP_LINES.append("%s OPTIONS:" % category)
    HELP_LINES += [r"re:  -%s[ ,].*" % n.replace("-", r"\-") for n in names]
HELP_LINES += ["HELP OPTIONS:", "  --help        Print help message.",
               "  --help-verb   Print verbose help message."]
OPTION_LINE = r"re:  -[^- ].*"

for flag, golden in (("--help", "help.txt"), ("--help-verb", "help_verb.txt")):
    name = flag.lstrip("-")
    CASES += [
        dict(name=name + "-order", args=[flag], stderr_order=HELP_LINES,
             stderr_count={OPTION_LINE: 74}, no_stdout=NO_VERDICT + [READING_STDIN]),
        dict(name=name + "-exact", args=[flag], stderr_file="tests/e2e/inputs/" + golden),
    ]
CASES += [
    # Text after --help-verb is ignored; the help still ends the program before the input is read.
    dict(name="help-verb-suffix", args=["--help-verbose", "/nonexistent/x.cnf"],
         stderr_file="tests/e2e/inputs/help_verb.txt"),
    # The help shows the values as set so far.
    dict(name="help-after-options", args=["-verb=0", "-no-pre", "--help"],
         stderr_order=HELP_LINES,
         stderr=["  -pre, -no-pre                           (default: off)",
                 "  -verb         = <int32>  [   0 ..    2] (default: 0)"]),
    # Any other text after --help is dropped silently and parsing goes on.
    sat3(name="helpx-dropped", args=["--helpx", "{input}", "{result}"],
         no_stderr=["re:.*ERROR.*", "re:USAGE.*"]),
]

# ---- option errors: message on stderr, exit 1, nothing read ---------------------------------------

OPTION_ERRORS = [
    ("verb-too-large", ["-verb=3"], too("large", "3", "verb")),
    ("verb-too-small", ["-verb=-1"], too("small", "-1", "verb")),
    ("var-decay-one", ["-var-decay=1"], too("large", "1", "var-decay")),
    ("var-decay-zero", ["-var-decay=0"], too("small", "0", "var-decay")),
    ("rinc-one", ["-rinc=1"], too("small", "1", "rinc")),
    ("rnd-freq-above-one", ["-rnd-freq=1.5"], too("large", "1.5", "rnd-freq")),
    ("rnd-freq-negative", ["-rnd-freq=-0.1"], too("small", "-0.1", "rnd-freq")),
    ("cl-lim-minus-two", ["-cl-lim=-2"], too("small", "-2", "cl-lim")),
    ("min-dup-app-one", ["-min-dup-app=1"], too("small", "1", "min-dup-app")),
    ("ccmin-mode-three", ["-ccmin-mode=3"], too("large", "3", "ccmin-mode")),
    ("cpu-lim-negative", ["-cpu-lim=-1"], too("small", "-1", "cpu-lim")),
    ("gc-frac-zero", ["-gc-frac=0"], too("small", "0", "gc-frac")),
    # Values must be whole decimal numbers (or decimal numbers, for doubles) in range.
    ("cpu-lim-letters", ["-cpu-lim=abc"], notnum("abc", "cpu-lim")),
    ("cpu-lim-empty", ["-cpu-lim="], notnum("", "cpu-lim")),
    ("mem-lim-suffix", ["-mem-lim=2G"], notnum("2G", "mem-lim")),
    ("verb-hex", ["-verb=0x2"], notnum("0x2", "verb")),
    ("verb-not-a-number", ["-verb=x"], notnum("x", "verb")),
    ("cpu-lim-past-32-bits", ["-cpu-lim=4294967298"], too("large", "4294967298", "cpu-lim")),
    ("mem-lim-past-64-bits", ["-mem-lim=184467440737095516160"],
     too("large", "184467440737095516160", "mem-lim")),
    ("grow-below-32-bits", ["-grow=-2147483649"], too("small", "-2147483649", "grow")),
    ("rnd-freq-nan", ["-rnd-freq=nan"], notnum("nan", "rnd-freq", "decimal number")),
    ("var-decay-hex", ["-var-decay=0x0.8"], notnum("0x0.8", "var-decay", "decimal number")),
    ("rinc-trailing", ["-rinc=2x"], notnum("2x", "rinc", "decimal number")),
    ("unknown-flag", ["-xyz"], unknown("xyz")),
    ("unknown-after-input", ["{input}", "-xyz"], unknown("xyz")),
    ("pre-with-value", ["-pre=0"], unknown("pre=0")),
    # An option that takes a value, without one; an option with two dashes.
    ("verb-without-value", ["-verb"],
     "ERROR! Option \"verb\" needs a value: -verb=<int32>. Use '--help' for help."),
    ("conf-lim-without-value", ["-conf-lim", "{input}"],
     "ERROR! Option \"conf-lim\" needs a value: -conf-lim=<int32>. Use '--help' for help."),
    ("json-without-value", ["-json", "{input}"],
     "ERROR! Option \"json\" needs a value: -json=<string>. Use '--help' for help."),
    ("no-prefix-on-int", ["-no-verb"], unknown("no-verb")),
    ("lone-dash", ["-"], unknown("")),
    ("double-dash-name", ["--verb=1"],
     "ERROR! Unknown flag \"-verb=1\": options take one dash, as in -verb=1. Use '--help' for "
     "help."),
    ("double-dash-conf-lim", ["--conf-lim=5", "{input}"],
     "ERROR! Unknown flag \"-conf-lim=5\": options take one dash, as in -conf-lim=5. Use "
     "'--help' for help."),
    ("double-dash-unknown", ["--xyz=5"], unknown("-xyz=5")),
    # Output options need a file name, and at most two positional arguments are taken.
    ("json-empty", ["-json=", "{input}"], 'ERROR! Option "json" needs a file name: -json=FILE.'),
    ("dimacs-empty", ["-dimacs=", "{input}"],
     'ERROR! Option "dimacs" needs a file name: -dimacs=FILE.'),
    ("cube-empty", ["-cube=", "{input}"], 'ERROR! Option "cube" needs a file name: -cube=FILE.'),
    ("third-positional", ["{input}", "{result}", "extra"],
     "re:ERROR! Too many arguments: \"extra\" after the input file \".*\" and the result file "
     "\".*\"\\. Use '--help' for help\\."),
    # The first bad argument ends the run: a valid option before it changes nothing.
    ("error-after-valid", ["-verb=0", "-elim", "-rinc=0.5"], too("small", "0.5", "rinc")),
]
for name, args, message in OPTION_ERRORS:
    CASES.append(dict(name="opt-" + name, input=SAT3, args=args, exit=1, stderr=[message],
                      no_stdout=NO_VERDICT + [READING_STDIN, PS_HEAD, "re:.*ERROR.*"]))

# ---- options accepted: the unique model still comes out ------------------------------------------

ACCEPTED = [
    ["-rnd-freq=1"], ["-rnd-freq=0"], ["-cl-lim=-1"], ["-sub-lim=-1"], ["-grow=-2147483648"],
    ["-var-decay=0.5"], ["-rinc=1.01"], ["-no-pre"], ["-pre"], ["-no-pre", "-pre"],
    ["-no-elim"], ["-asymm"], ["-rcheck"], ["-rnd-init"], ["-ccmin-mode=0"], ["-ccmin-mode=1"],
    ["-phase-saving=0"], ["-chrono=-1"], ["-confl-to-chrono=-1"], ["-dupdb-init=1"],
    ["-cpu-lim=2147483647", "-mem-lim=2147483647"], ["-cpu-lim=3600"], ["-drup-file="],
    ["-verb=2"], ["-rfirst=1"], ["-ls_best=0", "-ls_med=0", "-top_trl=0"],
]
for opts in ACCEPTED:
    CASES.append(sat3(name="accept" + "".join(opts), args=opts + ["{input}", "{result}"],
                      no_stderr=["re:.*ERROR.*"]))
CASES += [
    # Options may follow the positional arguments.
    sat3(name="options-after-files", args=["{input}", "{result}", "-verb=0"], no_stdout=NO_STATS),
]

# ---- reading: where the input comes from ---------------------------------------------------------

CASES += [
    dict(name="stdin-plain", input=SAT3, stdin=True, exit=10,
         stdout=[READING_STDIN, "s SATISFIABLE", "v 1 -2 3 0"]),
    dict(name="stdin-gzip", input=SAT3, stdin=True, gz=True, exit=10,
         stdout=[READING_STDIN, "s SATISFIABLE", "v 1 -2 3 0"]),
    dict(name="stdin-empty", args=[], exit=10, stdout=[READING_STDIN, "s SATISFIABLE", "v 0"],
         no_stderr=["re:WARNING.*"]),
    sat3(name="gzip-file", gz=True),
    dict(name="gzip-example", file=QUEENS, gz=True, args=["{input}", "{result}"], exit=10),
    # Every compressed format, from a file and from standard input, reads as the plain text.
    *[case for fmt in ("gzip", "xz", "lzma", "bzip2", "zstd") for case in (
        sat3(name="compressed-%s-file" % fmt, compress=fmt),
        dict(name="compressed-%s-stdin" % fmt, input=SAT3, stdin=True, compress=fmt, exit=10,
             stdout=[READING_STDIN, "s SATISFIABLE", "v 1 -2 3 0"]),
        dict(name="compressed-%s-example" % fmt, file=QUEENS, compress=fmt, args=["{input}", "{result}"],
             exit=10),
        dict(name="compressed-%s-unsat-stdin" % fmt, file=PHP, compress=fmt, stdin=True,
             args=["-drup-file={proof}"], exit=20, stdout=["s UNSATISFIABLE"]),
        dict(name="compressed-%s-truncated" % fmt, file=QUEENS, compress=fmt, truncate=600, exit=1,
             stderr=["c ERROR! Could not read input {input}: unexpected end of file"],
             no_stdout=NO_VERDICT, no_stderr=["re:PARSE ERROR.*"]),
    )],
    dict(name="missing-input", args=["/nonexistent/x.cnf"], exit=1,
         stdout=["c ERROR! Could not open file: /nonexistent/x.cnf"], no_stdout=NO_VERDICT),
    dict(name="truncated-gzip", file=QUEENS, gz=True, truncate=600, args=["{input}"], exit=1,
         stderr=["re:.*{input}.*"], no_stdout=NO_VERDICT,
         no_stderr=["re:PARSE ERROR.*"]),
    dict(name="directory-input", args=["{tmp}"], exit=1, stderr=["re:.*{tmp}.*"],
         no_stdout=NO_VERDICT),
    # An interrupt while reading ends the run at once (its output may be lost in the pipe's
    # buffer); later it stops preprocessing or search, and the answer is unknown.
    dict(name="sigint-while-reading", stdin="hold", sigint=1.0, exit=1, timeout=20,
         banner=False),
    # One comment line names what ended the run.
    dict(name="sigint-during-search", input=pigeonhole(10), sigint=0.5, timeout=30,
         args=["{input}", "{result}"], exit=0, stdout=["c Ended by SIGINT", "s UNKNOWN"],
         result="INDET\n"),
    # The CPU limit raises SIGXCPU, which acts like the interrupt.
    dict(name="cpu-limit", input=pigeonhole(10), args=["-cpu-lim=1", "{input}", "{result}"],
         timeout=30, exit=0, stdout_order=["c Ended by the CPU-time limit (-cpu-lim=1)",
                                           "s UNKNOWN"], result="INDET\n"),
]

# ---- the format ----------------------------------------------------------------------------------

HEADER_VARS = "WARNING! DIMACS header mismatch: wrong number of variables."
HEADER_CLAUSES = "WARNING! DIMACS header mismatch: wrong number of clauses."
# (name, input, exact v line or None, warnings expected)
FORMAT_SAT = [
    ("header-matches", "p cnf 3 2\n1 -2 0\n2 3 0\n", None, []),
    ("no-header", "1 -2 0\n2 3 0\n", None, [HEADER_VARS, HEADER_CLAUSES]),
    # Declared variables that no clause uses are valid: no warning, and the model names them.
    ("header-too-many-vars", "p cnf 5 1\n1 2 0\n", "re:v( -?[1-5]){5} 0", []),
    ("header-vars-in-tautology", "p cnf 3 1\n1 -1 0\n", "re:v( -?[1-3]){3} 0", []),
    ("header-vars-no-clauses", "p cnf 4 0\n", "v -1 -2 -3 -4 0", []),
    ("header-vars-undeclared", "p cnf 2 2\n1 0\n3 0\n", "v 1 -2 3 0", [HEADER_VARS]),
    ("header-blanks", "p cnf \t3\t 2 \t\n1 -2 0\n2 3 0\n", None, []),
    ("header-too-many-clauses", "p cnf 2 3\n1 2 0\n", None, [HEADER_CLAUSES]),
    ("header-after-clauses", "1 2 0\np cnf 2 1\n", None, []),
    ("header-last-counts", "p cnf 9 9\n1 2 0\np cnf 2 1\n", None, []),
    ("clause-over-lines", "p cnf 3 3\n-1 0\n2 0\n1 -2\n3 0\n", "v -1 2 3 0", []),
    ("clauses-share-line", "p cnf 2 2\n1 0 -2 0\n", "v 1 -2 0", []),
    ("plus-sign", "p cnf 2 2\n+1 0\n-2 0\n", "v 1 -2 0", []),
    ("crlf", "c made on a typewriter\r\np cnf 2 2\r\n1 0\r\n-2 0\r\n", "v 1 -2 0", []),
    ("other-blanks", "p cnf 2 2\n\t1\v0\f-2 0\n", "v 1 -2 0", []),
    ("indented-comment", "   c a comment\np cnf 1 1\n1 0\n", "v 1 0", []),
    ("comment-between-clauses", "p cnf 2 2\n1 0\nc -1 0\n2 0\n", "v 1 2 0", []),
    ("gap-variables", "p cnf 5 1\n5 0\n", None, []),
    ("duplicate-literals", "p cnf 2 2\n1 1 1 0\n-2 -2 0\n", "v 1 -2 0", []),
    ("tautology", "p cnf 2 2\n1 -1 0\n-2 0\n", None, []),
    ("empty-input", "", "v 0", []),
    ("header-zero", "p cnf 0 0\n", "v 0", []),
    ("comments-only", "c one\nc two\n", "v 0", []),
]
for name, text, vline, warnings in FORMAT_SAT:
    others = [w for w in (HEADER_VARS, HEADER_CLAUSES) if w not in warnings]
    CASES.append(dict(name="format-" + name, input=text, args=["{input}", "{result}"], exit=10,
                      stdout=["s SATISFIABLE"] + ([vline] if vline else []),
                      stderr=warnings, no_stderr=others + ["re:.*ERROR.*"]))

CASES += [
    dict(name="format-empty-clause", input=EMPTY_CLAUSE, args=["{input}", "{result}"], exit=20,
         stdout=["c Solved by simplification", "s UNSATISFIABLE"], result="UNSAT\n"),
    dict(name="format-only-empty-clause", input="0\n", args=["{input}", "{result}"], exit=20,
         stdout=["s UNSATISFIABLE"], result="UNSAT\n", stderr=[HEADER_CLAUSES],
         no_stderr=[HEADER_VARS]),
    # Clauses after an inconsistency are still read (and ignored).
    dict(name="format-after-conflict", input="p cnf 3 3\n1 0\n-1 0\n2 3 0\n", exit=20,
         stdout=["s UNSATISFIABLE"], no_stderr=["re:WARNING.*"]),
]

# Parse errors: (name, input, the message, stream)
PARSE_ERRORS = [
    ("letter-in-clause", "p cnf 2 1\n1 x 0\n", "x", "stderr"),
    ("c-in-clause", "p cnf 2 1\n1 c 0\n", "c", "stderr"),
    ("percent-line", "p cnf 1 1\n1 0\n%\n0\n", "%", "stderr"),
    ("blank-after-sign", "p cnf 1 1\n- 1 0\n", " ", "stderr"),
    ("double-sign", "p cnf 1 1\n--1 0\n", "-", "stderr"),
    ("control-byte", "p cnf 2 1\n1 \x07 0\n", "\\x07", "stderr"),
]
for name, text, char, stream in PARSE_ERRORS:
    # A run that ends without a verdict leaves INDET in the result file, never a stale answer.
    case = dict(name="parse-" + name, input=text, args=["{input}", "{result}"], exit=3,
                no_stdout=NO_VERDICT, result="INDET\n")
    case[stream] = ["PARSE ERROR! Unexpected char: " + char]
    CASES.append(case)
# The end of the input inside a clause is said so, with the (last) line.
for name, text, line in [("eof-in-clause", "p cnf 2 1\n1 2", 2),
                         ("eof-after-sign", "p cnf 2 1\n1 -", 2),
                         ("eof-after-line-feed", "c x\np cnf 2 1\n1 2\n", 3)]:
    CASES.append(dict(name="parse-" + name, input=text, args=["{input}", "{result}"], exit=3,
                      no_stdout=NO_VERDICT, result="INDET\n", no_stderr=["re:.*Unexpected char.*"],
                      stderr=["PARSE ERROR! Unexpected end of input in line %d: the last clause "
                              "is not ended by 0" % line]))

# Malformed header lines: (name, input, the line as shown, the reason)
HEADER_ERRORS = [
    ("header-not-a-number", "p cnf x 1\n", "p cnf x 1", "expected the variable count"),
    ("header-missing-count", "p cnf 3", "p cnf 3", "expected the clause count"),
    ("header-count-from-next-line", "p cnf 2\n1 0\n", "p cnf 2", "expected the clause count"),
    ("header-extra-token", "p cnf 3 2 0\n1 2 0\n3 0\n", "p cnf 3 2 0",
     "unexpected text after the clause count"),
    ("header-glued", "p cnf3 1\n1 0\n", "p cnf3 1", 'expected a blank after "p cnf"'),
    ("header-negative", "p cnf 3 -1\n1 0\n", "p cnf 3 -1", "the clause count is negative"),
    ("header-format-word", "p dnf 1 1\n1 0\n", "p dnf 1 1", 'expected "p cnf"'),
    ("header-two-blanks", "p  cnf 1 1\n1 0\n", "p  cnf 1 1", 'expected "p cnf"'),
    ("header-cut", "p cn", "p cn", 'expected "p cnf"'),
]
for name, text, shown, reason in HEADER_ERRORS:
    CASES.append(dict(name="parse-" + name, input=text, args=["{input}", "{result}"], exit=3,
                      no_stdout=NO_VERDICT + ["re:PARSE ERROR.*"], result="INDET\n",
                      stderr=['PARSE ERROR! Bad header in line 1: "%s": %s' % (shown, reason)]))

# Numbers that cannot be a variable (above 2^30) are rejected, and the message names them.
for name, text, number in [
        ("var-too-large", "p cnf 1 1\n1073741825 0\n", "1073741825"),
        ("negative-var-too-large", "p cnf 1 1\n-1073741825 0\n", "1073741825"),
        ("var-beyond-32-bits", "p cnf 1 1\n1 99999999999 0\n", "99999999999"),
        ("var-wraps-32-bits", "p cnf 1 1\n4294967297 0\n", "4294967297"),
        ("header-var-too-large", "p cnf 1073741825 1\n1 0\n", "1073741825")]:
    CASES.append(dict(name="parse-" + name, input=text, exit=3, no_stdout=NO_VERDICT,
                      output=[r"re:PARSE ERROR! .*\b%s\b.*" % number]))

# ---- solving and answers ---------------------------------------------------------------------------

# Example runs under option variants: every model is checked, every refutation cross-checked with
# cadical and its proof with drupcheck.
VARIANTS = [[], ["-no-pre"], ["-no-elim"], ["-asymm"], ["-rcheck"], ["-ccmin-mode=0"],
            ["-phase-saving=0"], ["-chrono=-1"], ["-rnd-freq=1"], ["-verb=0"], ["-grow=10"],
            ["-bva"]]
for opts in VARIANTS:
    tag = "".join(opts) or "-default"
    CASES += [
        dict(name="queens8" + tag, file=QUEENS, args=opts + ["{input}", "{result}"], exit=10,
             result=r"re:SAT\n[-\d ]+ 0\n"),
        dict(name="php6" + tag, file=PHP, args=opts + ["-drup-file={proof}", "{input}",
                                                        "{result}"],
             exit=20, result="UNSAT\n", proof_ends="a\x00",
             stdout=["c DRUP proof generation: {proof}"]),
    ]

CASES += [
    sat3(name="sat3-search"),
    sat3(name="sat3-no-pre", args=["-no-pre", "{input}", "{result}"]),
    sat3(name="units3", input=UNITS3),
    dict(name="all8-unsat", input=ALL8, args=["-drup-file={proof}", "{input}", "{result}"],
         exit=20, result="UNSAT\n", proof_ends="a\x00"),
    # Declared variables no clause uses change neither the verdict nor the proof's validity.
    dict(name="all8-unsat-declared-vars", input=ALL8.replace("p cnf 3", "p cnf 12"),
         args=["-drup-file={proof}", "{input}", "{result}"], exit=20, result="UNSAT\n",
         proof_ends="a\x00", no_stderr=["re:WARNING.*"]),
    dict(name="all8-unsat-declared-vars-no-pre", input=ALL8.replace("p cnf 3", "p cnf 12"),
         args=["-no-pre", "-drup-file={proof}", "{input}", "{result}"], exit=20,
         result="UNSAT\n", proof_ends="a\x00", no_stderr=["re:WARNING.*"]),
    # Bounded variable addition: the variables it adds show nowhere.  An at-most-one over 1..6
    # with 4 | 5 | 6, in a formula that declares 9 variables: the model gives 9 values, the
    # three unused ones false (the added variable, true in the model found, would be the 7th),
    # and the summary counts 9.
    dict(name="bva-model-over-declared-vars",
         input="p cnf 9 16\n" + "".join("-%d -%d 0\n" % (a, b) for a in range(1, 7)
                                          for b in range(a + 1, 7)) + "4 5 6 0\n",
         args=["-bva", "-json={json}", "{input}", "{result}"], exit=10,
         stdout=["re:c \\|  Variable addition: .*"],
         result=r"re:SAT\n(-?[1-6] ){6}-7 -8 -9 0\n", json={"input.variables": 9}),
    # -dimacs writes the formula over the input's variables: no variable is added for it.
    dict(name="bva-dimacs-adds-no-variable",
         input="p cnf 6 15\n" + "".join("-%d -%d 0\n" % (a, b) for a in range(1, 7)
                                          for b in range(a + 1, 7)),
         args=["-bva", "-no-elim", "-dimacs={out}", "{input}"], exit=0, no_stdout=NO_VERDICT,
         out=["p cnf 6 15"], out_verdict=10),
    dict(name="all8-unsat-no-pre", input=ALL8,
         args=["-no-pre", "-drup-file={proof}", "{input}", "{result}"],
         exit=20, result="UNSAT\n", proof_ends="a\x00"),
    # Statistics at verbosity 1: problem lines, then the statistics block, then the answer.
    dict(name="verb1-statistics", file=QUEENS, args=["{input}"], exit=10,
         stdout_order=[PS_HEAD, PS_BLANK, nvars_line(64), nclauses_line(736)] + TIMES
         + [PS_BLANK] + STATS + ["s SATISFIABLE", "re:v .*"]),
    dict(name="verb1-unsat-statistics", file=PHP, args=["{input}"], exit=20,
         stdout_order=[PS_HEAD, nvars_line(42), nclauses_line(133)] + STATS
         + ["s UNSATISFIABLE"], no_stdout=["c Solved by simplification"]),
    dict(name="verb0-silent", file=QUEENS, args=["-verb=0", "{input}"], exit=10,
         stdout=["s SATISFIABLE"], no_stdout=NO_STATS),
    # Decided while reading: the result file, then the separator, the message and the statistics.
    dict(name="solved-by-simplification", input=UNSAT_UNITS, args=["{input}", "{result}"],
         exit=20, result="UNSAT\n",
         stdout_order=[PS_HEAD, nvars_line(1), SEP, "c Solved by simplification"] + STATS
         + ["s UNSATISFIABLE"],
         stdout=[r"re:c conflicts             : 0 .*", r"re:c decisions             : 0 .*"]),
    dict(name="solved-by-simplification-verb0", input=UNSAT_UNITS,
         args=["-verb=0", "{input}", "{result}"], exit=20, result="UNSAT\n",
         stdout=["s UNSATISFIABLE"], no_stdout=NO_STATS + ["c Solved by simplification", SEP]),
    dict(name="solved-by-simplification-proof", input=UNSAT_UNITS,
         args=["-drup-file={proof}", "{input}"], exit=20, proof_ends="a\x00",
         stdout=["c DRUP proof generation: {proof}", "c Solved by simplification"]),
    dict(name="empty-clause-proof", input=EMPTY_CLAUSE, args=["-drup-file={proof}", "{input}"],
         exit=20, proof_ends="a\x00", stdout=["c Solved by simplification"]),
    # A proof on standard output has that stream to itself: every text line goes to standard
    # error, and the proof is checked like a proof file.  It ends with the empty clause.
    dict(name="proof-on-stdout", input=UNSAT_UNITS, args=["-drup", "{input}"], exit=20,
         proof_on_stdout=True, stdout=["c DRUP proof generation: stdout", "s UNSATISFIABLE"],
         proof_ends="a\x00"),
    dict(name="proof-on-stdout-empty-name", input=UNSAT_UNITS,
         args=["-drup", "-drup-file=", "{input}"], exit=20, proof_on_stdout=True,
         stdout=["c DRUP proof generation: stdout"], proof_ends="a\x00"),
    dict(name="proof-on-stdout-search", file=PHP, args=["-drup", "{input}", "{result}"], exit=20,
         proof_on_stdout=True, result="UNSAT\n", proof_ends="a\x00",
         stdout=["c DRUP proof generation: stdout", "s UNSATISFIABLE"] + STATS),
    dict(name="proof-on-sat", file=QUEENS, args=["-drup-file={proof}", "{input}", "{result}"],
         exit=10, stdout=["c DRUP proof generation: {proof}"]),
    dict(name="no-proof-by-default", input=UNSAT_UNITS, args=["{input}"], exit=20,
         no_stdout=["re:c DRUP proof generation.*"]),
    # A proof file that cannot be opened stops the run before the input is read.
    dict(name="proof-file-unopenable", input=BROKEN,
         args=["-drup-file=/nonexistent/dir/proof", "{input}"], exit=1,
         stderr=["re:.*/nonexistent/dir/proof.*"], no_stderr=["re:PARSE ERROR.*"],
         no_stdout=NO_VERDICT + ["re:PARSE ERROR.*"]),
    # A result file that cannot be opened is reported, and solving goes on.
    dict(name="result-file-unopenable", input=SAT3, args=["{input}", "/nonexistent/dir/res"],
         exit=10, stdout=["s SATISFIABLE", "v 1 -2 3 0"],
         stderr=["re:.*/nonexistent/dir/res.*"]),
    dict(name="result-unsat", file=PHP, args=["{input}", "{result}"], exit=20, result="UNSAT\n"),
    dict(name="result-empty-formula", input="", args=["{input}", "{result}"], exit=10,
         stdout=["v 0"], result="re:SAT\n ?0\n"),
    dict(name="no-result-file", input=SAT3, args=["{input}"], exit=10, result_absent=True),
]

# ---- local search ----------------------------------------------------------------------------------

CASES += [
    # The first local search run finds the model: no conflict, no heuristic switch, and the model
    # (checked by modelcheck like every satisfiable answer) comes from the local search.
    dict(name="local-search-model", file=QUEENS, args=["{input}", "{result}"], exit=10,
         stdout=["re:c LS_normal res\\(1th\\) = 1 ,unsat= \\d+ -> 0 ,when\\(0c,0r\\),steps= \\d+,"
                 "time= [0-9.]+s", "s SATISFIABLE", "re:c conflicts +: 0 .*"],
         no_stdout=["re:c Swith.*"]),
    # An unsatisfiable formula: the run's best assignment still falsifies a clause.
    dict(name="local-search-no-model", file=PHP, args=["{input}"], exit=20,
         stdout=["re:c LS_normal res\\(1th\\) = 0 ,unsat= \\d+ -> [1-9]\\d* ,when\\(0c,0r\\),.*"]),
]

# ---- writing the simplified formula ----------------------------------------------------------------

CASES += [
    # Elimination shrinks the written formula: 8 queens, 64 variables and 736 clauses in.
    dict(name="dimacs-queens8", file=QUEENS, args=["-dimacs={out}", "{input}", "{result}"],
         exit=0, stdout=[DIMACS_HEAD, "c Wrote 672 clauses with 56 variables."],
         no_stdout=NO_VERDICT, result="INDET\n", out=["p cnf 56 672"], out_verdict=10),
    # An implication chain and a variable whose four clauses resolve away: nothing is left.
    dict(name="dimacs-all-eliminated",
         input="p cnf 6 7\n-1 2 0\n-2 3 0\n-3 4 0\n1 5 6 0\n1 -5 6 0\n1 5 -6 0\n1 -5 -6 0\n",
         args=["-dimacs={out}", "{input}"], exit=0, no_stdout=NO_VERDICT,
         out_exact="p cnf 0 0\n", out_verdict=10),
    dict(name="dimacs-php6", file=PHP, args=["-no-elim", "-dimacs={out}", "{input}"], exit=0,
         no_stdout=NO_VERDICT, out=[r"re:p cnf \d+ \d+"], out_verdict=20),
    # Without preprocessing: satisfied clauses are left out, false literals dropped, variables
    # renumbered from 1 in order of appearance.
    dict(name="dimacs-exact", input="p cnf 4 3\n1 2 0\n-1 3 4 0\n1 0\n",
         args=["-no-pre", "-dimacs={out}", "{input}"], exit=0,
         stdout=[DIMACS_HEAD, "c Wrote 1 clauses with 2 variables."], no_stdout=NO_VERDICT,
         out_exact="p cnf 2 1\n1 2 0\n"),
    dict(name="dimacs-verb0", input=SAT3, args=["-verb=0", "-dimacs={out}", "{input}"], exit=0,
         no_stdout=NO_VERDICT + [DIMACS_HEAD, "re:c Wrote .*"] + NO_STATS, out_verdict=10),
    dict(name="dimacs-unopenable", input=SAT3, args=["-dimacs=/nonexistent/dir/out.cnf", "{input}"],
         exit=1, stderr=["could not open file /nonexistent/dir/out.cnf"], no_stdout=NO_VERDICT),
    # A formula found inconsistent by preprocessing is answered, not written.
    dict(name="dimacs-after-conflict", input=UNSAT_UNITS, args=["-dimacs={out}", "{input}"],
         exit=20, stdout=["s UNSATISFIABLE"]),
]

# ---- limits, progress rows, quiet output, the JSON summary, the version -------------------------

STATS_ZERO = [  # a run without any decision or conflict: every figure over zero reads 0
    r"re:c conflicts             : 0 +\(0 /sec\)",
    r"re:c decisions             : 0 +\(0\.00 % random\) \(0 /sec\)",
    r"re:c conflict literals     : 0 +\(0\.00 % deleted\)",
    r"re:c backtracks            : 0 +\(NCB 0% , CB 0%\)",
]
NAN = [r"re:.*\b(-?nan|inf)\b.*"]
CASES += [
    dict(name="version", args=["--version"], banner=False, exit=0,
         stdout_order=[r"re:orvale \d+\.\d+\.\d+", r"re:commit: \S+",
                       r"re:compiler: (g\+\+|clang) .+", r"re:build type: \S+"],
         no_stdout=NO_VERDICT + ["c This is Orvale."], stdout_count={"re:.+": 4}),
    # -quiet: the s and v lines and nothing else on standard output.
    dict(name="quiet-sat", input=SAT3, args=["-quiet", "{input}", "{result}"], exit=10,
         banner=False, stdout_order=["s SATISFIABLE", "v 1 -2 3 0"],
         stdout_count={"re:.+": 2}, result="SAT\n1 -2 3 0\n"),
    dict(name="quiet-unknown", input=pigeonhole(8), args=["-quiet", "-conf-lim=10", "{input}"],
         exit=0, banner=False, stdout=["s UNKNOWN"], stdout_count={"re:.+": 1}),
    dict(name="quiet-parse-error", input=BROKEN, args=["-quiet", "{input}"], exit=3,
         banner=False, stdout_count={"re:.+": 0}, stderr=["PARSE ERROR! Unexpected char: x"]),
    dict(name="quiet-option-error", input=SAT3, args=["-quiet", "{input}", "-xyz"], exit=1,
         banner=False, stdout_count={"re:.+": 0}, stderr=[unknown("xyz")]),
    dict(name="quiet-missing-input", args=["-quiet", "/nonexistent/x.cnf"], exit=1, banner=False,
         stdout_count={"re:.+": 0}, stderr=["c ERROR! Could not open file: /nonexistent/x.cnf"]),
    # The last of -quiet and -no-quiet counts.
    dict(name="quiet-then-no-quiet", input=SAT3, args=["-quiet", "-no-quiet", "{input}"],
         exit=10, stdout=["s SATISFIABLE", "v 1 -2 3 0"]),
    # With the proof on standard output the answer goes to standard error, alone.
    dict(name="quiet-proof-on-stdout", file=PHP, args=["-quiet", "-drup", "{input}"], exit=20,
         proof_on_stdout=True, banner=False, stdout=["s UNSATISFIABLE"],
         stdout_count={"re:.+": 1}),
    # -no-model: the verdict without v lines; the result file keeps the model.
    dict(name="no-model", file=QUEENS, args=["-no-model", "{input}", "{result}"], exit=10,
         stdout=["s SATISFIABLE"], no_stdout=["re:v.*"], result="re:SAT\n[-\d ]+ 0\n"),
    dict(name="no-model-quiet", input=SAT3, args=["-no-model", "-quiet", "{input}", "{result}"],
         exit=10, banner=False, stdout=["s SATISFIABLE"], stdout_count={"re:.+": 1},
         result="SAT\n1 -2 3 0\n"),
    # Conflict and decision limits end the search exactly there, like the CPU limit.
    dict(name="conf-lim-search", input=pigeonhole(8),
         args=["-conf-lim=100", "-json={json}", "-drup-file={proof}", "{input}", "{result}"],
         exit=0, stdout=["s UNKNOWN", r"re:c conflicts             : 100 .*"], result="INDET\n",
         stdout_order=["c Ended by the conflict limit (-conf-lim=100)", "s UNKNOWN"],
         stdout_count={"re:c Ended by .*": 1},
         json={"ended_by": "conf-lim", "verdict": "UNKNOWN", "statistics.conflicts": 100,
               "reason": None, "proof.complete": False}),
    dict(name="dec-lim-search", input=pigeonhole(8),
         args=["-dec-lim=50", "-json={json}", "{input}", "{result}"], exit=0,
         stdout=["s UNKNOWN", r"re:c decisions             : 50 .*",
                 "c Ended by the decision limit (-dec-lim=50)"], result="INDET\n",
         json={"ended_by": "dec-lim", "statistics.decisions": 50}),
    # A limit of 0, every limit alike, is reached before the local search and the first
    # decision: the formula is read and preprocessed, the search does not start.
    *[dict(name="%s-zero" % lim, input=pigeonhole(6),
           args=["-%s=0" % lim, "-json={json}", "{input}", "{result}"], exit=0,
           stdout=["s UNKNOWN", "c Ended by the %s limit (-%s=0)" % (what, lim)] + STATS_ZERO
           + TIMES, no_stdout=NAN + ["re:c LS_normal.*", "c Out of memory"], result="INDET\n",
           json={"ended_by": lim, "statistics.local_search_runs": 0,
                 "seconds.local_search": None, "seconds.search": None})
      for lim, what in (("conf-lim", "conflict"), ("dec-lim", "decision"), ("cpu-lim", "CPU-time"),
                        ("wall-lim", "wall-clock"), ("mem-lim", "memory"))],
    # What reading and preprocessing decide is still answered under a limit of 0.
    *[dict(name="%s-zero-solved-by-simplification" % lim, input=UNSAT_UNITS,
           args=["-%s=0" % lim, "{input}"], exit=20, stdout=["s UNSATISFIABLE"])
      for lim in ("conf-lim", "cpu-lim", "wall-lim", "mem-lim")],
    # A limit the run does not reach changes nothing.
    dict(name="limits-not-reached", file=PHP,
         args=["-conf-lim=1000000", "-dec-lim=1000000", "-wall-lim=600", "{input}"], exit=20,
         stdout=["s UNSATISFIABLE"]),
    # Solved by simplification and by the local search: no decision, no conflict, no "nan".
    dict(name="no-nan-simplification", input=UNSAT_UNITS, exit=20, stdout=STATS_ZERO,
         no_stdout=NAN),
    dict(name="no-nan-local-search", input=SAT3, exit=10, stdout=STATS_ZERO, no_stdout=NAN),
    dict(name="no-nan-all-eliminated", input="p cnf 2 1\n1 2 0\n", exit=10,
         stdout=["c No iterative elimination performed. (vars=0, c/v ratio=0.0)"],
         no_stdout=NAN),
    # The wall-clock limit: while reading it ends the run like the CPU limit, later the search.
    dict(name="wall-lim-reading", stdin="hold", args=["-wall-lim=1", "-json={json}"],
         exit=1, timeout=20, banner=False,
         json={"ended_by": "wall-lim", "verdict": "UNKNOWN", "input.name": "<stdin>",
               "seconds.parse": None, "input.format": None, "input.variables": None}),
    dict(name="wall-lim-search", input=pigeonhole(10),
         args=["-wall-lim=1", "-json={json}", "{input}", "{result}"], exit=0, timeout=30,
         stdout=["s UNKNOWN", "c Ended by the wall-clock limit (-wall-lim=1)"], result="INDET\n",
         json={"ended_by": "wall-lim"}),
    # Progress rows on a run of a few seconds; none at verbosity 0 or on a short run.  The first
    # row waits for half a second of search, so the run must last well past that on a fast
    # machine too: 150,000 conflicts take about 3 s here (30,000 ended in under 0.5 s), about
    # 30 s in a sanitizer build, and more than 60 s there on a loaded machine: the conflict
    # limit ends the run, the timeout only catches a hang.
    dict(name="progress-rows", input=pigeonhole(10), args=["-conf-lim=150000", "{input}"],
         exit=0, timeout=300, stdout=["s UNKNOWN"], progress=True),
    dict(name="progress-none-verb0", input=pigeonhole(8), args=["-verb=0", "{input}"],
         exit=20, progress=False),
    # The JSON summary, checked against the text of the same run.
    # Solved by the first local search: the search never ran.
    dict(name="json-sat", file=QUEENS, args=["-json={json}", "{input}"], exit=10,
         json={"verdict": "SATISFIABLE", "ended_by": None, "input.format": "plain",
               "input.variables": 64, "proof": None, "statistics.local_search_runs": 1,
               "seconds.search": None, "reason": None}),
    # The variables of the model line: the header's count, or more when the clauses use more.
    dict(name="json-variables-declared", input="p cnf 10 1\n1 2 0\n",
         args=["-json={json}", "{input}"], exit=10, json={"input.variables": 10}),
    dict(name="json-variables-used", input="p cnf 2 1\n1 -5 0\n",
         args=["-json={json}", "{input}"], exit=10, json={"input.variables": 5}),
    dict(name="json-unsat-proof", input=pigeonhole(7),
         args=["-json={json}", "-drup-file={proof}", "{input}"], exit=20,
         json={"verdict": "UNSATISFIABLE", "proof.file": "{proof}", "proof.complete": True}),
    # Solved by preprocessing: neither the local search nor the search ran.
    dict(name="json-solved-by-simplification", input=UNSAT_UNITS,
         args=["-json={json}", "-drup-file={proof}", "{input}"], exit=20,
         json={"seconds.local_search": None, "seconds.search": None, "proof.complete": True}),
    dict(name="json-sigint-proof", input=pigeonhole(10), sigint=0.5, timeout=30,
         args=["-json={json}", "-drup-file={proof}", "{input}"], exit=0, stdout=["s UNKNOWN"],
         json={"ended_by": "SIGINT", "proof.complete": False}),
    dict(name="json-gzip-stdin", file=PHP, gz=True, stdin=True, args=["-json={json}"], exit=20,
         stdout=[READING_STDIN],
         json={"input.name": "<stdin>", "input.format": "gzip", "verdict": "UNSATISFIABLE"}),
    *[dict(name="json-%s-format" % fmt, file=QUEENS, compress=fmt,
           args=["-json={json}", "{input}"],
           exit=10, json={"input.format": fmt, "verdict": "SATISFIABLE"})
      for fmt in ("xz", "lzma", "bzip2", "zstd")],
    # An ERROR verdict says why; the format is known once the first bytes are read.
    dict(name="json-parse-error", input=BROKEN, args=["-json={json}", "{input}"], exit=3,
         no_stdout=NO_VERDICT, json={"verdict": "ERROR", "seconds.parse": None,
                                     "input.variables": None,
                                     "reason": "PARSE ERROR! Unexpected char: x",
                                     "input.format": "plain", "seconds.local_search": None}),
    dict(name="json-header-error", input="p cnf 2\n1 0\n", compress="xz",
         args=["-json={json}", "{input}"], exit=3, no_stdout=NO_VERDICT,
         json={"verdict": "ERROR", "input.format": "xz",
               "reason": 'PARSE ERROR! Bad header in line 1: "p cnf 2": expected the clause '
                         'count'}),
    dict(name="json-truncated-input", file=QUEENS, compress="bzip2", truncate=300,
         args=["-json={json}", "{input}"], exit=1, no_stdout=NO_VERDICT,
         json={"verdict": "ERROR", "input.format": "bzip2",
               "reason": "c ERROR! Could not read input {input}: unexpected end of file"}),
    dict(name="json-missing-input", args=["-json={json}", "/nonexistent/x.cnf"], exit=1,
         no_stdout=NO_VERDICT,
         json={"verdict": "ERROR", "input.format": None,
               "reason": "c ERROR! Could not open file: /nonexistent/x.cnf: No such file or "
                         "directory"}),
    dict(name="json-dimacs-unopenable", input=SAT3,
         args=["-json={json}", "-dimacs=/nonexistent/dir/out.cnf", "{input}"], exit=1,
         json={"verdict": "ERROR", "reason": "could not open file /nonexistent/dir/out.cnf"}),
    dict(name="json-verb0", input=SAT3, args=["-verb=0", "-json={json}", "{input}"], exit=10,
         json={"verdict": "SATISFIABLE"}),
    # Quotes, backslashes, control bytes and bytes that are not UTF-8 in the input's name.
    dict(name="json-odd-name", input=SAT3, input_name='q"b\\s\x01\t\udcff\u00e9.cnf',
         args=["-json={json}", "{input}"], exit=10, json={"verdict": "SATISFIABLE"}),
    # The summary is one more output: never the input, never another output.
    dict(name="json-is-input", input=SAT3, args=["-json={input}", "{input}"], exit=1,
         stderr=['re:ERROR! The JSON file ".*" is the input file ".*"; refusing to overwrite it\.'],
         no_stdout=NO_VERDICT),
    dict(name="json-is-result", input=SAT3, args=["-json={result}", "{input}", "{result}"],
         exit=1, stderr=['re:ERROR! The JSON file ".*" is the result file ".*"; refusing to write '
                         r'both to it\.'], no_stdout=NO_VERDICT, result_absent=True),
    dict(name="json-unopenable", input=SAT3, args=["-json=/nonexistent/dir/s.json", "{input}"],
         exit=1, stderr=["re:ERROR! Could not open JSON file /nonexistent/dir/s.json for "
                         "writing: .*"], no_stdout=NO_VERDICT),
]
