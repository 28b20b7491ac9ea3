// Command-line options: matching and value rules, range errors, strict mode, help lines and
// the help listing.
//
// Options register in one process-wide list that also holds the solver's options and is
// never shrunk, so every option made here lives until the process ends (statics, or leaked
// heap objects) and carries a name no other file uses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "utils/Options.h"

using namespace Kelmora;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StrEq;

namespace {

BoolOption t_bool("TST", "tst-b", "a flag", false);
IntOption t_int("TST", "tst-i", "an int", 5, IntRange(-1, 10));
IntOption t_pos("TST", "tst-pos", "a positive int", 1, IntRange(1, INT32_MAX));
IntOption t_full("TST", "tst-full", "any int", 0);
DoubleOption t_open("TST", "tst-do", "open unit interval", 0.5, DoubleRange(0, false, 1, false));
DoubleOption t_closed("TST", "tst-dc", "closed unit interval", 0.5, DoubleRange(0, true, 1, true));
StringOption t_str("TST", "tst-s", "a string");
// Same name twice: the first registered takes the argument.
IntOption t_dup1("TST", "tst-dup", "first", 0);
IntOption t_dup2("TST", "tst-dup", "second", 0);

// The help flags end the process with code 0, which would pass for success if it happened in
// the middle of an ordinary test.  While a guard is alive, any exit of this process (not of a
// death-test child) turns into a failure.
struct NoExitGuard {
    static pid_t& owner() {
        static pid_t pid = 0;
        return pid;
    }
    static void onExit() {
        if (owner() == getpid()) {
            fprintf(stderr, "FAILED: the process exited inside parseOptions\n");
            _exit(1);
        }
    }
    NoExitGuard() {
        static bool registered = (atexit(onExit), true);
        (void)registered;
        owner() = getpid();
    }
    ~NoExitGuard() { owner() = 0; }
};

void resetValues() {
    t_bool = false;
    t_int = 5;
    t_pos = 1;
    t_full = 0;
    t_open = 0.5;
    t_closed = 0.5;
    t_str = nullptr;
    t_dup1 = 0;
    t_dup2 = 0;
}

// argv as parseOptions sees it; the strings stay put so value pointers can be checked.
struct Args {
    std::vector<std::string> store;
    std::vector<char*> argv;
    int argc;
    explicit Args(std::vector<std::string> a) : store(std::move(a)) {
        store.insert(store.begin(), "prog");
        for (std::string& s : store) argv.push_back(&s[0]);
        argv.push_back(nullptr);
        argc = (int)store.size();
    }
    std::vector<std::string> rest() const {
        return std::vector<std::string>(argv.begin() + 1, argv.begin() + argc);
    }
};

struct ParseCase {
    std::vector<std::string> args;
    bool strict;
    std::vector<std::string> rest; // positional arguments left over
    bool b;
    int i, pos, full, dup1, dup2;
    double dopen, dclosed;
};

TEST(Options, ParseTable) {
    // Defaults in a row: b=0 i=5 pos=1 full=0 dup=0,0 do=0.5 dc=0.5.
    const std::vector<ParseCase> cases = {
        {{"-tst-b"}, true, {}, true, 5, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-b", "-no-tst-b"}, true, {}, false, 5, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-b=0"}, false, {"-tst-b=0"}, false, 5, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-bb", "-no-tst"}, false, {"-tst-bb", "-no-tst"}, false, 5, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i=10"}, true, {}, false, 10, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i=-1"}, true, {}, false, -1, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i=+7"}, true, {}, false, 7, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i=-0"}, true, {}, false, 0, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i=0007"}, true, {}, false, 7, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-i", "-tst-i3"}, false, {"-tst-i", "-tst-i3"}, false, 5, 1, 0, 0, 0, 0.5, 0.5},
        {{"-tst-full=-2147483648"}, true, {}, false, 5, 1, INT32_MIN, 0, 0, 0.5, 0.5},
        {{"-tst-full=2147483647"}, true, {}, false, 5, 1, INT32_MAX, 0, 0, 0.5, 0.5},
        {{"-tst-pos=2147483647"}, true, {}, false, 5, INT32_MAX, 0, 0, 0, 0.5, 0.5},
        {{"-tst-dc=1", "-tst-do=0.999"}, true, {}, false, 5, 1, 0, 0, 0, 0.999, 1.0},
        {{"-tst-dc=0", "-tst-do=1e-9"}, true, {}, false, 5, 1, 0, 0, 0, 1e-9, 0.0},
        {{"-tst-dc=.25", "-tst-do=+5E-1"}, true, {}, false, 5, 1, 0, 0, 0, 0.5, 0.25},
        {{"-tst-dc=1.", "-tst-do=2.5e-01"}, true, {}, false, 5, 1, 0, 0, 0, 0.25, 1.0},
        {{"-tst-dc=-0.0"}, true, {}, false, 5, 1, 0, 0, 0, 0.5, 0.0},
        {{"-tst-dc=1e-400"}, true, {}, false, 5, 1, 0, 0, 0, 0.5, 0.0}, // rounds to 0
        {{"-tst-dup=4"}, true, {}, false, 5, 1, 0, 4, 0, 0.5, 0.5},
        {{"a", "-tst-i=3", "b", "--helpx", "-", "c", "--tst-b"},
         false,
         {"a", "b", "-", "c", "--tst-b"},
         false,
         3,
         1,
         0,
         0,
         0,
         0.5,
         0.5},
        {{"in.cnf", "out.txt", "more"},
         true,
         {"in.cnf", "out.txt", "more"},
         false,
         5,
         1,
         0,
         0,
         0,
         0.5,
         0.5},
    };
    for (const ParseCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        resetValues();
        Args a(c.args);
        NoExitGuard guard;
        parseOptions(a.argc, a.argv.data(), c.strict);
        EXPECT_EQ(a.rest(), c.rest);
        EXPECT_EQ((bool)t_bool, c.b);
        EXPECT_EQ((int)t_int, c.i);
        EXPECT_EQ((int)t_pos, c.pos);
        EXPECT_EQ((int)t_full, c.full);
        EXPECT_EQ((int)t_dup1, c.dup1);
        EXPECT_EQ((int)t_dup2, c.dup2);
        EXPECT_EQ((double)t_open, c.dopen);
        EXPECT_EQ((double)t_closed, c.dclosed);
        EXPECT_EQ((const char*)t_str, nullptr);
    }
}

TEST(Options, StringValuePointsIntoArgv) {
    resetValues();
    Args a({"-tst-s=hello", "-tst-s"});
    char* arg = a.argv[1];
    NoExitGuard guard;
    parseOptions(a.argc, a.argv.data(), false);
    EXPECT_EQ((const char*)t_str, arg + strlen("-tst-s="));
    EXPECT_STREQ(t_str, "hello");
    EXPECT_EQ(a.rest(), std::vector<std::string>({"-tst-s"}));

    Args empty({"-tst-s="});
    parseOptions(empty.argc, empty.argv.data(), true);
    EXPECT_STREQ(t_str, "");
}

TEST(Options, ValueAccessors) {
    resetValues();
    int32_t& ri = t_int;
    ri = 9;
    EXPECT_EQ((int)t_int, 9);
    double& rd = t_open;
    rd = 0.25;
    EXPECT_EQ((double)t_open, 0.25);
    bool& rb = t_bool;
    rb = true;
    EXPECT_TRUE((bool)t_bool);
    const char*& rs = t_str;
    rs = "x";
    EXPECT_STREQ(t_str, "x");
    resetValues();
}

struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
};

TEST(OptionsDeathTest, RejectedArguments) {
    const char* large = "ERROR! value <%s> is too large for option \"%s\".\n";
    const char* small = "ERROR! value <%s> is too small for option \"%s\".\n";
    const char* notint = "ERROR! value <%s> is not a whole decimal number for option \"%s\".\n";
    const char* notnum = "ERROR! value <%s> is not a decimal number for option \"%s\".\n";
    auto msg = [](const char* fmt, const char* v, const char* n) {
        char buf[256];
        snprintf(buf, sizeof(buf), fmt, v, n);
        return std::string(buf);
    };
    const std::vector<ErrorCase> cases = {
        {{"-tst-i=11"}, msg(large, "11", "tst-i")},
        {{"-tst-i=-2"}, msg(small, "-2", "tst-i")},
        {{"-tst-pos=0"}, msg(small, "0", "tst-pos")},
        // Integers: an optional sign and decimal digits, in range, nothing else.
        {{"-tst-pos=abc"}, msg(notint, "abc", "tst-pos")},
        {{"-tst-pos="}, msg(notint, "", "tst-pos")},
        {{"-tst-i=x"}, msg(notint, "x", "tst-i")},
        {{"-tst-i=7abc"}, msg(notint, "7abc", "tst-i")},
        {{"-tst-i=2G"}, msg(notint, "2G", "tst-i")},
        {{"-tst-i=0x2"}, msg(notint, "0x2", "tst-i")},
        {{"-tst-i=1.0"}, msg(notint, "1.0", "tst-i")},
        {{"-tst-i=1e1"}, msg(notint, "1e1", "tst-i")},
        {{"-tst-i= 1"}, msg(notint, " 1", "tst-i")},
        {{"-tst-i=1 "}, msg(notint, "1 ", "tst-i")},
        {{"-tst-i=-"}, msg(notint, "-", "tst-i")},
        {{"-tst-i=--1"}, msg(notint, "--1", "tst-i")},
        {{"-tst-full=2147483648"}, msg(large, "2147483648", "tst-full")},
        {{"-tst-full=4294967297"}, msg(large, "4294967297", "tst-full")},
        {{"-tst-full=-2147483649"}, msg(small, "-2147483649", "tst-full")},
        {{"-tst-full=-4294967296"}, msg(small, "-4294967296", "tst-full")},
        {{"-tst-full=99999999999999999999999"}, msg(large, "99999999999999999999999", "tst-full")},
        {{"-tst-pos=4294967298"}, msg(large, "4294967298", "tst-pos")},
        // Doubles: a well-formed decimal number in range.
        {{"-tst-do=1"}, msg(large, "1", "tst-do")},
        {{"-tst-do=0"}, msg(small, "0", "tst-do")},
        {{"-tst-do=zero"}, msg(notnum, "zero", "tst-do")},
        {{"-tst-do="}, msg(notnum, "", "tst-do")},
        {{"-tst-do=."}, msg(notnum, ".", "tst-do")},
        {{"-tst-do=0.5x"}, msg(notnum, "0.5x", "tst-do")},
        {{"-tst-do=0.5 "}, msg(notnum, "0.5 ", "tst-do")},
        {{"-tst-do= 0.5"}, msg(notnum, " 0.5", "tst-do")},
        {{"-tst-do=1e"}, msg(notnum, "1e", "tst-do")},
        {{"-tst-do=1e+"}, msg(notnum, "1e+", "tst-do")},
        {{"-tst-do=0x0.8"}, msg(notnum, "0x0.8", "tst-do")},
        {{"-tst-do=nan"}, msg(notnum, "nan", "tst-do")},
        {{"-tst-do=inf"}, msg(notnum, "inf", "tst-do")},
        {{"-tst-do=-infinity"}, msg(notnum, "-infinity", "tst-do")},
        {{"-tst-dc=1.0001"}, msg(large, "1.0001", "tst-dc")},
        {{"-tst-dc=-1e-300"}, msg(small, "-1e-300", "tst-dc")},
        {{"-tst-dc=1e999"}, msg(large, "1e999", "tst-dc")},
        {{"-tst-dc=-1e999"}, msg(small, "-1e999", "tst-dc")},
        {{"ok", "-tst-unknown"}, "ERROR! Unknown flag \"tst-unknown\". Use '--help' for help.\n"},
        {{"-"}, "ERROR! Unknown flag \"\". Use '--help' for help.\n"},
        {{"-tst-b=0"}, "ERROR! Unknown flag \"tst-b=0\". Use '--help' for help.\n"},
        {{"-tst-i"}, "ERROR! Unknown flag \"tst-i\". Use '--help' for help.\n"},
        {{"--tst-b"}, "ERROR! Unknown flag \"-tst-b\". Use '--help' for help.\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.args.back());
        Args a(c.args);
        EXPECT_EXIT(parseOptions(a.argc, a.argv.data(), true), ExitedWithCode(1), StrEq(c.message));
    }
    // The first error ends the parse: later arguments are not looked at.
    Args two({"-tst-i=99", "-tst-unknown"});
    EXPECT_EXIT(parseOptions(two.argc, two.argv.data(), true), ExitedWithCode(1),
                StrEq(msg(large, "99", "tst-i")));
}

// Captures what help(verbose) prints.
std::string helpLine(Option& o, bool verbose) {
    ::testing::internal::CaptureStderr();
    o.help(verbose);
    return ::testing::internal::GetCapturedStderr();
}

// Options made at run time are never deleted: the global list keeps pointing at them.
Option& keep(Option* o) { return *o; }

TEST(Options, HelpLines) {
    // Expected texts are written out by hand, column by column.
    struct Case {
        Option& opt;
        const char* line;
    };
    const std::vector<Case> cases = {
        {keep(new BoolOption("TSTH", "h-flag", "d", false)),
         "  -h-flag, -no-h-flag                     (default: off)\n"},
        {keep(new BoolOption("TSTH", "h-sixteen-chars-", "d", true)),
         "  -h-sixteen-chars-, -no-h-sixteen-chars- (default: on)\n"},
        {keep(new IntOption("TSTH", "h-int", "d", 2, IntRange(0, 2))),
         "  -h-int        = <int32>  [   0 ..    2] (default: 2)\n"},
        {keep(new IntOption("TSTH", "h-wide", "d", -7, IntRange(INT32_MIN, INT32_MAX))),
         "  -h-wide       = <int32>  [imin .. imax] (default: -7)\n"},
        {keep(new IntOption("TSTH", "h-long-int-name", "d", 100, IntRange(-1, 123456))),
         "  -h-long-int-name = <int32>  [  -1 .. 123456] (default: 100)\n"},
        {keep(new DoubleOption("TSTH", "h-dbl", "d", 0.4, DoubleRange(0, false, 1, false))),
         "  -h-dbl        = <double> (   0 ..    1) (default: 0.4)\n"},
        {keep(new DoubleOption("TSTH", "h-inf", "d", 91648253,
                               DoubleRange(0, false, HUGE_VAL, false))),
         "  -h-inf        = <double> (   0 ..  inf) (default: 9.16483e+07)\n"},
        {keep(new DoubleOption("TSTH", "h-incl", "d", 0.000001, DoubleRange(0.05, true, 1, true))),
         "  -h-incl       = <double> [0.05 ..    1] (default: 1e-06)\n"},
        {keep(new StringOption("TSTH", "h-str", "d")), "  -h-str      = <string>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt.name);
        EXPECT_EQ(helpLine(c.opt, false), c.line);
        EXPECT_EQ(helpLine(c.opt, true), std::string(c.line) + "\n        d\n\n");
    }
    Option& nl = keep(new IntOption("TSTH", "h-nl", "ends in a line feed\n", 1, IntRange(0, 9)));
    EXPECT_EQ(helpLine(nl, true), "  -h-nl         = <int32>  [   0 ..    9] (default: 1)\n"
                                  "\n        ends in a line feed\n\n\n");
}

// The help order comes from sorting the registration order by category and type with the
// project's (unstable) sort.  For the system's own option list the resulting order is fixed;
// rebuild that list with look-alike categories (same strcmp order, no clash with the real
// ones) and check every group.
TEST(Options, HelpOrderOfTheSystemsOptionList) {
    struct Reg {
        const char* cat;
        const char* type;
        const char* name;
    };
    const char* S = "ORD-SIMP";
    const char* C = "ORD-CORE";
    const char* D = "ORD-DUP-LEARNTS";
    const char* M = "ORD-MAIN";
    const std::vector<Reg> regs = {
        {S, "b", "asymm"},
        {S, "b", "rcheck"},
        {S, "b", "elim"},
        {S, "i", "grow"},
        {S, "i", "cl-lim"},
        {S, "i", "sub-lim"},
        {S, "d", "simp-gc-frac"},
        {C, "d", "step-size"},
        {C, "d", "step-size-dec"},
        {C, "d", "min-step-size"},
        {C, "d", "var-decay"},
        {C, "d", "cla-decay"},
        {C, "d", "rnd-freq"},
        {C, "d", "rnd-seed"},
        {C, "i", "ccmin-mode"},
        {C, "i", "phase-saving"},
        {C, "b", "rnd-init"},
        {C, "i", "rfirst"},
        {C, "d", "rinc"},
        {C, "d", "gc-frac"},
        {C, "i", "chrono"},
        {C, "i", "confl-to-chrono"},
        {D, "i", "lbd-limit"},
        {D, "i", "min-dup-app"},
        {D, "i", "dupdb-init"},
        {C, "i", "ls_best"},
        {C, "i", "ls_med"},
        {C, "i", "top_trl"},
        {C, "i", "diverse_reverse"},
        {C, "d", "conflict_ratio"},
        {C, "d", "percent_ratio"},
        {C, "i", "state_change"},
        {C, "i", "restarts_gap"},
        {C, "i", "branching_change"},
        {C, "i", "info_ratio"},
        {C, "i", "confl_trans"},
        {M, "i", "verb"},
        {M, "b", "pre"},
        {M, "s", "dimacs"},
        {M, "i", "cpu-lim"},
        {M, "i", "mem-lim"},
        {M, "b", "drup"},
        {M, "s", "drup-file"},
    };
    vec<Option*> list;
    for (const Reg& r : regs) {
        Option* o = nullptr;
        switch (r.type[0]) {
        case 'b':
            o = new BoolOption(r.cat, r.name, "", false);
            break;
        case 'i':
            o = new IntOption(r.cat, r.name, "", 0);
            break;
        case 'd':
            o = new DoubleOption(r.cat, r.name, "", 0);
            break;
        default:
            o = new StringOption(r.cat, r.name, "");
            break;
        }
        list.push(o);
    }
    sort(list, OptionLt());
    std::string got;
    for (int i = 0; i < list.size(); i++) {
        if (i > 0 && strcmp(list[i]->category, list[i - 1]->category) != 0)
            got += " | ";
        else if (i > 0 && strcmp(list[i]->type_name, list[i - 1]->type_name) != 0)
            got += "; ";
        else if (i > 0)
            got += ", ";
        got += list[i]->name;
    }
    EXPECT_EQ(got,
              "rnd-init; rinc, gc-frac, rnd-seed, rnd-freq, cla-decay, var-decay, min-step-size, "
              "step-size-dec, step-size, conflict_ratio, percent_ratio; state_change, "
              "restarts_gap, diverse_reverse, top_trl, branching_change, ls_med, info_ratio, "
              "confl_trans, ls_best, confl-to-chrono, chrono, rfirst, phase-saving, ccmin-mode"
              " | min-dup-app, dupdb-init, lbd-limit"
              " | drup, pre; cpu-lim, mem-lim, verb; dimacs, drup-file"
              " | rcheck, elim, asymm; simp-gc-frac; grow, cl-lim, sub-lim");
}

// One option of each type in a category of its own, so its block is fully determined.
BoolOption u_bool("TSTUSAGE", "u-flag", "Flag help.", true);
IntOption u_int("TSTUSAGE", "u-int", "Int help.", 3, IntRange(0, 9));
DoubleOption u_dbl("TSTUSAGE", "u-dbl", "Double help.", 0.5, DoubleRange(0, true, 1, false));
StringOption u_str("TSTUSAGE", "u-str", "String help.");

const char* const kUsageBlock = "\nTSTUSAGE OPTIONS:\n\n"
                                "  -u-flag, -no-u-flag                     (default: on)\n"
                                "\n"
                                "  -u-dbl        = <double> [   0 ..    1) (default: 0.5)\n"
                                "\n"
                                "  -u-int        = <int32>  [   0 ..    9] (default: 3)\n"
                                "\n"
                                "  -u-str      = <string>\n";

const char* const kUsageVerboseBlock = "\nTSTUSAGE OPTIONS:\n\n"
                                       "  -u-flag, -no-u-flag                     (default: on)\n"
                                       "\n        Flag help.\n\n"
                                       "\n"
                                       "  -u-dbl        = <double> [   0 ..    1) (default: 0.5)\n"
                                       "\n        Double help.\n\n"
                                       "\n"
                                       "  -u-int        = <int32>  [   0 ..    9] (default: 3)\n"
                                       "\n        Int help.\n\n"
                                       "\n"
                                       "  -u-str      = <string>\n"
                                       "\n        String help.\n\n";

const char* const kHelpTail = "\nHELP OPTIONS:\n\n"
                              "  --help        Print help message.\n"
                              "  --help-verb   Print verbose help message.\n"
                              "\n";

TEST(OptionsDeathTest, HelpListing) {
    using ::testing::AllOf;
    using ::testing::EndsWith;
    using ::testing::Not;
    using ::testing::StartsWith;
    auto parse = [](std::vector<std::string> args) {
        Args a(std::move(args));
        setUsageHelp("USAGE: %s [options] <input-file>\n");
        parseOptions(a.argc, a.argv.data(), true);
    };
    const std::string usage = "USAGE: prog [options] <input-file>\n";
    EXPECT_EXIT(parse({"x", "--help"}), ExitedWithCode(0),
                AllOf(StartsWith(usage), HasSubstr(kUsageBlock), HasSubstr("\nTST OPTIONS:\n"),
                      Not(HasSubstr("Flag help.")), EndsWith(kHelpTail)));
    for (const char* verbose_flag : {"--help-verb", "--help-verbose"})
        EXPECT_EXIT(parse({verbose_flag}), ExitedWithCode(0),
                    AllOf(StartsWith(usage), HasSubstr(kUsageVerboseBlock), EndsWith(kHelpTail)));

    // With a help prefix the flags and messages carry it; the plain flag is then unknown.
    auto prefixed = [](const char* arg) {
        setHelpPrefixStr("ov-");
        Args a({arg});
        parseOptions(a.argc, a.argv.data(), true);
    };
    EXPECT_EXIT(prefixed("--ov-help"), ExitedWithCode(0),
                AllOf(HasSubstr(kUsageBlock),
                      EndsWith("\nHELP OPTIONS:\n\n"
                               "  --ov-help        Print help message.\n"
                               "  --ov-help-verb   Print verbose help message.\n\n")));
    EXPECT_EXIT(prefixed("--help"), ExitedWithCode(1),
                StrEq("ERROR! Unknown flag \"-help\". Use '--ov-help' for help.\n"));
}

} // namespace
