// Command-line options: matching and value rules, range errors, strict mode, help lines, the
// help listing, and the program's option table with the solver fields its rows set.
//
// The framework tests use a table of their own over a small struct, so that their values and
// help lines are fully known; the last tests look at the program's table itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/SolverOptions.h"
#include "simp/SimpSolver.h"
#include "utils/Options.h"

using namespace Kelmora;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StrEq;

namespace {

// Target struct for the framework tests, with one field for each row of test_rows. The two dup
// fields belong to rows that share a name, so a parse shows which row took the argument. The
// struct has no initialisers, so its values must come from applyDefaults before anything reads
// them.
struct TestOptions {
    bool b;
    int32_t i, pos, full, dup1, dup2;
    double dopen, dclosed;
    const char* str;
};

using TRow = OptionRow<TestOptions>;
// Each row holds a pointer to member and a default but no value, which is why the table can be
// constexpr and serve many structs. The ranges are chosen so that both sides of an edge can be
// tried: tst-i takes -1 and 10 but rejects -2 and 11, and tst-do leaves out the 0 and 1 that
// tst-dc accepts.
constexpr TRow test_rows[] = {
    TRow::Bool("TST", "tst-b", &TestOptions::b, false, "a flag"),
    TRow::Int("TST", "tst-i", &TestOptions::i, 5, IntRange(-1, 10), "an int"),
    TRow::Int("TST", "tst-pos", &TestOptions::pos, 1, IntRange(1, INT32_MAX), "a positive int"),
    TRow::Int("TST", "tst-full", &TestOptions::full, 0, anyInt(), "any int"),
    TRow::Double("TST", "tst-do", &TestOptions::dopen, 0.5, DoubleRange(0, false, 1, false),
                 "open unit interval"),
    TRow::Double("TST", "tst-dc", &TestOptions::dclosed, 0.5, DoubleRange(0, true, 1, true),
                 "closed unit interval"),
    TRow::String("TST", "tst-s", &TestOptions::str, nullptr, "a string"),
    // Same name twice: the first row takes the argument.
    TRow::Int("TST", "tst-dup", &TestOptions::dup1, 0, anyInt(), "first"),
    TRow::Int("TST", "tst-dup", &TestOptions::dup2, 0, anyInt(), "second"),
};
// The row count is computed from the array, so a row added above is picked up without a second
// edit.
const OptionTable<TestOptions> test_table = {test_rows,
                                             (int)(sizeof(test_rows) / sizeof(test_rows[0]))};

// The struct at the table's defaults, with every byte set first so that a row that forgot its
// field would show.
TestOptions defaults() {
    TestOptions t;
    // An int32_t field that no row wrote would read 0x5a5a5a5a, that is 1515870810, which no test
    // expects. Filling the bytes this way is allowed because the struct holds plain scalars and a
    // pointer.
    memset(&t, 0x5a, sizeof(t));
    test_table.applyDefaults(t);
    return t;
}

// The help flags end the process with code 0, which would pass for success if it happened in
// the middle of an ordinary test.  While a guard is alive, any exit of this process (not of a
// death-test child) turns into a failure.
struct NoExitGuard {
    // Process id of the process that has a live guard, or 0 when there is none. The constructor,
    // the destructor and the exit handler share this one value.
    static pid_t& owner() {
        static pid_t pid = 0;
        return pid;
    }
    // Runs at every normal exit once it is registered. A forked death-test child inherits both the
    // handler and the stored id, but its own getpid() differs, so it keeps the exit code the test
    // waits for. In the guarded process the handler calls _exit, because calling exit again from
    // inside an exit handler is undefined.
    static void onExit() {
        if (owner() == getpid()) {
            fprintf(stderr, "FAILED: the process exited inside parseOptions\n");
            _exit(1);
        }
    }
    NoExitGuard() {
        // The static initialiser runs once, so the handler is registered a single time however
        // many guards the tests create. The comma expression drops the result of atexit and leaves
        // true.
        static bool registered = (atexit(onExit), true);
        (void)registered;
        // Guards do not nest. The destructor stores 0 and not the earlier value, so an inner guard
        // that ends would leave an outer one without effect. Keep one guard alive at a time.
        owner() = getpid();
    }
    ~NoExitGuard() { owner() = 0; }
};

// argv as parseOptions sees it; the strings stay put so value pointers can be checked.
struct Args {
    // The pointers in argv refer to the characters held in store, so store must not grow or be
    // reassigned after construction. A copied Args would still point into the strings of the
    // object it was copied from.
    std::vector<std::string> store;
    std::vector<char*> argv;
    // Passed to parseOptions, which lowers it as it takes arguments out; rest() relies on the
    // updated value.
    int argc;
    explicit Args(std::vector<std::string> a) : store(std::move(a)) {
        // The program name has to go in before any pointer is taken. Inserting at the front moves
        // every string, and a short string usually keeps its characters inside the object, so
        // earlier pointers would dangle.
        store.insert(store.begin(), "prog");
        for (std::string& s : store) argv.push_back(&s[0]);
        // Ends the array with a null pointer, as the argv given to main does. It is not counted in
        // argc, which is taken from store.
        argv.push_back(nullptr);
        argc = (int)store.size();
    }
    // Returns what the parse left behind, in order and without the program name. After parsing "a
    // -tst-i=3 b", argc is 3 and the result is "a", "b".
    std::vector<std::string> rest() const {
        return std::vector<std::string>(argv.begin() + 1, argv.begin() + argc);
    }
};

// Each case gives the expected value of every numeric and boolean field and not just of the one
// being set, so an option that disturbed a neighbour would show. The cases are filled by position,
// and dopen comes before dclosed even where the arguments name -tst-dc first.
struct ParseCase {
    std::vector<std::string> args;
    bool strict;
    std::vector<std::string> rest; // positional arguments left over
    bool b;
    int i, pos, full, dup1, dup2;
    double dopen, dclosed;
};

// Covers input that must not end the process. Cases with unmatched dashed arguments run with
// strict off, where such arguments stay among the positional ones; with strict on they would be
// errors. The mixed case also expects "--helpx" to be neither a help request nor a leftover, while
// "--tst-b" is kept.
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
    // Each case gets a new struct and a new argv, because parsing changes both and a value carried
    // over would hide an option that was not read.
    for (const ParseCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        TestOptions t = defaults();
        Args a(c.args);
        NoExitGuard guard;
        parseOptions(a.argc, a.argv.data(), test_table, t, c.strict);
        EXPECT_EQ(a.rest(), c.rest);
        EXPECT_EQ(t.b, c.b);
        EXPECT_EQ(t.i, c.i);
        EXPECT_EQ(t.pos, c.pos);
        EXPECT_EQ(t.full, c.full);
        EXPECT_EQ(t.dup1, c.dup1);
        EXPECT_EQ(t.dup2, c.dup2);
        // The comparison is exact on purpose. Values such as 0.999 and 1e-9 have no exact binary
        // form, so the parser must round to the same double as the compiler does for the literal.
        // The sign of zero is not checked: -0.0 compares equal to 0.0.
        EXPECT_EQ(t.dopen, c.dopen);
        EXPECT_EQ(t.dclosed, c.dclosed);
        // No case passes -tst-s, so the null default has to survive each parse.
        EXPECT_EQ(t.str, nullptr);
    }
}

// A string option stores a pointer into the argument and makes no copy, so the argv strings must
// live as long as the struct is read. The bare "-tst-s" has no value to give; with strict off it
// stays among the leftovers and does not reset the field.
TEST(Options, StringValuePointsIntoArgv) {
    TestOptions t = defaults();
    Args a({"-tst-s=hello", "-tst-s"});
    // Taken before the parse, since the parse may move the entries of argv. The characters
    // themselves stay where they are.
    char* arg = a.argv[1];
    NoExitGuard guard;
    parseOptions(a.argc, a.argv.data(), test_table, t, false);
    // EXPECT_EQ on char pointers compares addresses, which is the point here; the next check
    // compares the text. The value starts 7 characters into the argument, right after the equals
    // sign.
    EXPECT_EQ(t.str, arg + strlen("-tst-s="));
    EXPECT_STREQ(t.str, "hello");
    EXPECT_EQ(a.rest(), std::vector<std::string>({"-tst-s"}));

    // Uses strict mode, so an argument that was not taken would end the process and set off the
    // guard instead of passing as a leftover.
    Args empty({"-tst-s="});
    parseOptions(empty.argc, empty.argv.data(), test_table, t, true);
    EXPECT_STREQ(t.str, "");
}

// Checks each default after the byte fill in defaults(), then parses into a second struct. Neither
// the first struct nor a newly defaulted one may change, which would happen if the parse wrote
// into the rows.
TEST(Options, DefaultsAndIndependentStructs) {
    TestOptions t = defaults();
    EXPECT_FALSE(t.b);
    EXPECT_EQ(t.i, 5);
    EXPECT_EQ(t.pos, 1);
    EXPECT_EQ(t.full, 0);
    EXPECT_EQ(t.dup1, 0);
    EXPECT_EQ(t.dup2, 0);
    EXPECT_EQ(t.dopen, 0.5);
    EXPECT_EQ(t.dclosed, 0.5);
    EXPECT_EQ(t.str, nullptr);

    // Parsing into one struct leaves another alone: the table holds no values.
    TestOptions u = defaults();
    Args a({"-tst-b", "-tst-i=9", "-tst-do=0.25", "-tst-s=x"});
    NoExitGuard guard;
    parseOptions(a.argc, a.argv.data(), test_table, u, true);
    EXPECT_TRUE(u.b);
    EXPECT_EQ(u.i, 9);
    EXPECT_EQ(u.dopen, 0.25);
    EXPECT_STREQ(u.str, "x");
    EXPECT_FALSE(t.b);
    EXPECT_EQ(t.i, 5);
    EXPECT_EQ(t.dopen, 0.5);
    EXPECT_EQ(t.str, nullptr);
    // A new struct made after the parse shows that the table's own defaults were not altered
    // either.
    EXPECT_FALSE(defaults().b);
}

// The message is the complete expected error output, including the final line feed.
struct ErrorCase {
    std::vector<std::string> args;
    std::string message;
};

// Every rejected argument must end the process with code 1 and print exactly one message.
// EXPECT_EXIT runs the parse in a child process, and StrEq compares all of its error output, so
// any extra line printed there breaks these cases.
TEST(OptionsDeathTest, RejectedArguments) {
    const char* large = "ERROR! value <%s> is too large for option \"%s\".\n";
    const char* small = "ERROR! value <%s> is too small for option \"%s\".\n";
    const char* notint = "ERROR! value <%s> is not a whole decimal number for option \"%s\".\n";
    const char* notnum = "ERROR! value <%s> is not a decimal number for option \"%s\".\n";
    // Fills in the value first and the option name second, in the order the formats use them.
    // snprintf cuts the text at 255 characters, so a much longer value in a new case would need a
    // larger buffer.
    auto msg = [](const char* fmt, const char* v, const char* n) {
        char buf[256];
        snprintf(buf, sizeof(buf), fmt, v, n);
        return std::string(buf);
    };
    // Form is judged before range: 1e1 for tst-i is reported as not whole, though it equals 10.
    // Several integers would look valid if cut to 32 bits: 4294967297 becomes 1, 4294967298
    // becomes 2 and -4294967296 becomes 0. They must be rejected by their full value, as must the
    // 23-digit number that does not fit 64 bits. Likewise 1e999 is a well-formed number that is
    // too large, whereas "inf" is not a number here.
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
        // An option that takes a value, given without one, and an option with two dashes, are
        // named as such.
        {{"-tst-i"}, "ERROR! Option \"tst-i\" needs a value: -tst-i=<int32>. Use '--help' for "
                     "help.\n"},
        {{"-tst-s"}, "ERROR! Option \"tst-s\" needs a value: -tst-s=<string>. Use '--help' for "
                     "help.\n"},
        {{"--tst-b"}, "ERROR! Unknown flag \"-tst-b\": options take one dash, as in -tst-b. Use "
                      "'--help' for help.\n"},
        {{"--no-tst-b"}, "ERROR! Unknown flag \"-no-tst-b\": options take one dash, as in "
                         "-no-tst-b. Use '--help' for help.\n"},
        {{"--tst-i=3"}, "ERROR! Unknown flag \"-tst-i=3\": options take one dash, as in -tst-i=3. "
                        "Use '--help' for help.\n"},
        {{"--tst-unknown=3"}, "ERROR! Unknown flag \"-tst-unknown=3\". Use '--help' for help.\n"},
        {{"-no-tst-i"}, "ERROR! Unknown flag \"no-tst-i\". Use '--help' for help.\n"},
    };
    for (const ErrorCase& c : cases) {
        // The last argument is the faulty one in each case, so it makes the label; the case with
        // "ok" in front depends on this order.
        SCOPED_TRACE(c.args.back());
        Args a(c.args);
        TestOptions t = defaults();
        // The parse happens in the child, so a and t in this process keep the state they had
        // before it.
        EXPECT_EXIT(parseOptions(a.argc, a.argv.data(), test_table, t, true), ExitedWithCode(1),
                    StrEq(c.message));
    }
    // The first error ends the parse: later arguments are not looked at.
    Args two({"-tst-i=99", "-tst-unknown"});
    // Both arguments are wrong, and the exact match on the first message shows that nothing was
    // printed about the second.
    TestOptions t = defaults();
    EXPECT_EXIT(parseOptions(two.argc, two.argv.data(), test_table, t, true), ExitedWithCode(1),
                StrEq(msg(large, "99", "tst-i")));
}

// One field of each option type.
struct OneOfEach {
    bool b;
    int32_t i;
    double d;
    const char* s;
};
using HRow = OptionRow<OneOfEach>;

// Captures what printOptionHelp prints for a row bound to its default.
std::string helpLine(const HRow& row, bool verbose) {
    // The binding made below holds a pointer into v and another into the row, so both must outlive
    // it. That is why the caller's row is taken by reference.
    OneOfEach v{};
    OptionBinding o{&row.info, row.field(v)};
    // The help line prints the bound value and not the row's default, so the default has to be
    // written into v first.
    setToDefault(o);
    ::testing::internal::CaptureStderr();
    printOptionHelp(o, verbose);
    return ::testing::internal::GetCapturedStderr();
}

// Fixes the layout of a help line for each type, in short and verbose form. Verbose output is the
// same line followed by a blank line, the description indented by eight spaces and another blank
// line.
TEST(Options, HelpLines) {
    // Expected texts are written out by hand, column by column.
    struct Case {
        HRow row;
        const char* line;
    };
    // Names are padded to 12 columns, or 10 for strings, and range ends to 4. Longer text is not
    // cut but pushes the rest to the right, as with h-long-int-name and 123456. The int32 limits
    // print as imin and imax. Doubles keep six significant digits, so 91648253 shows as
    // 9.16483e+07. The default of h-incl lies below its range and still prints, so printing does
    // not check ranges.
    const std::vector<Case> cases = {
        {HRow::Bool("TSTH", "h-flag", &OneOfEach::b, false, "d"),
         "  -h-flag, -no-h-flag                     (default: off)\n"},
        {HRow::Bool("TSTH", "h-sixteen-chars-", &OneOfEach::b, true, "d"),
         "  -h-sixteen-chars-, -no-h-sixteen-chars- (default: on)\n"},
        {HRow::Int("TSTH", "h-int", &OneOfEach::i, 2, IntRange(0, 2), "d"),
         "  -h-int        = <int32>  [   0 ..    2] (default: 2)\n"},
        {HRow::Int("TSTH", "h-wide", &OneOfEach::i, -7, IntRange(INT32_MIN, INT32_MAX), "d"),
         "  -h-wide       = <int32>  [imin .. imax] (default: -7)\n"},
        {HRow::Int("TSTH", "h-long-int-name", &OneOfEach::i, 100, IntRange(-1, 123456), "d"),
         "  -h-long-int-name = <int32>  [  -1 .. 123456] (default: 100)\n"},
        {HRow::Double("TSTH", "h-dbl", &OneOfEach::d, 0.4, DoubleRange(0, false, 1, false), "d"),
         "  -h-dbl        = <double> (   0 ..    1) (default: 0.4)\n"},
        {HRow::Double("TSTH", "h-inf", &OneOfEach::d, 91648253,
                      DoubleRange(0, false, HUGE_VAL, false), "d"),
         "  -h-inf        = <double> (   0 ..  inf) (default: 9.16483e+07)\n"},
        {HRow::Double("TSTH", "h-any", &OneOfEach::d, -1.5, anyDouble(), "d"),
         "  -h-any        = <double> (-inf ..  inf) (default: -1.5)\n"},
        {HRow::Double("TSTH", "h-incl", &OneOfEach::d, 0.000001, DoubleRange(0.05, true, 1, true),
                      "d"),
         "  -h-incl       = <double> [0.05 ..    1] (default: 1e-06)\n"},
        {HRow::String("TSTH", "h-str", &OneOfEach::s, nullptr, "d"), "  -h-str      = <string>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.info.name);
        EXPECT_EQ(helpLine(c.row, false), c.line);
        EXPECT_EQ(helpLine(c.row, true), std::string(c.line) + "\n        d\n\n");
    }
    // A line feed at the end of the description is kept and the usual two are added after it,
    // which gives three in a row.
    HRow nl = HRow::Int("TSTH", "h-nl", &OneOfEach::i, 1, IntRange(0, 9), "ends in a line feed\n");
    EXPECT_EQ(helpLine(nl, true), "  -h-nl         = <int32>  [   0 ..    9] (default: 1)\n"
                                  "\n        ends in a line feed\n\n\n");

    // The line shows the value as it is, not the row's default.
    OneOfEach v{};
    // Index 2 is the h-int row, so a case inserted before it would change which line is tested.
    // The value is assigned after the binding is made, which shows that printing reads the field
    // through the pointer and did not take a copy.
    OptionBinding o{&cases[2].row.info, cases[2].row.field(v)};
    v.i = 1;
    ::testing::internal::CaptureStderr();
    printOptionHelp(o, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "  -h-int        = <int32>  [   0 ..    2] (default: 1)\n");
}

// The help listing reduced to its option names: " | " between categories, "; " between type
// groups, ", " within a group.
std::string helpNames(const vec<OptionBinding>& options) {
    ::testing::internal::CaptureStderr();
    // The default help settings print no usage line, so the captured text starts with the first
    // category heading.
    printUsage("prog", options, false, CommandLineHelp());
    std::string text = ::testing::internal::GetCapturedStderr();
    std::string got, sep;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // The list of help flags closes the output and is not part of the option order. A category
        // whose name starts with HELP would stop the scan too early.
        if (line.compare(0, 4, "HELP") == 0) break;
        if (line.empty()) {
            // A blank line marks a new type group, unless a heading has already set the separator.
            // Between categories the text is blank line, heading, blank line: sep becomes "; ",
            // then " | ", and the second blank leaves it alone.
            if (sep.empty()) sep = "; ";
        } else if (line.find(" OPTIONS:") != std::string::npos) {
            // For the first category there is nothing to separate from, so sep stays empty.
            sep = got.empty() ? "" : " | ";
        } else {
            // The name starts after the first dash and ends at a comma, space or equals sign. For
            // "  -x2, -no-x2" b is 3 and e is 5, which gives "x2"; the negated form after the
            // comma is ignored.
            size_t b = line.find('-') + 1;
            size_t e = line.find_first_of(", =", b);
            // An empty sep means that the previous line was also an option, so the two share a
            // group and get a comma. Clearing sep afterwards restores that state for the next
            // line.
            got += (got.empty() ? "" : sep.empty() ? ", " : sep) + line.substr(b, e - b);
            sep.clear();
        }
    }
    return got;
}

// The rows are shuffled on purpose. ORD-B comes first in the table but second in the listing, the
// types follow in the order bool, double, int, string, and only rows equal in both keep their
// table order, as a1, a3, a6 do.
TEST(Options, HelpOrderIsCategoryThenTypeThenTable) {
    using V = OneOfEach;
    using R = OptionRow<V>;
    // Many rows share one field of V. That does no harm here because helpNames keeps the names and
    // drops the values.
    const R rows[] = {
        R::Int("ORD-B", "x1", &V::i, 0, anyInt(), ""),
        R::Bool("ORD-A", "a1", &V::b, false, ""),
        R::Bool("ORD-B", "x2", &V::b, false, ""),
        R::Int("ORD-A", "a2", &V::i, 0, anyInt(), ""),
        R::Bool("ORD-A", "a3", &V::b, false, ""),
        R::Int("ORD-B", "x3", &V::i, 0, anyInt(), ""),
        R::Double("ORD-A", "a4", &V::d, 0, anyDouble(), ""),
        R::String("ORD-A", "a5", &V::s, nullptr, ""),
        R::Bool("ORD-A", "a6", &V::b, false, ""),
        R::Double("ORD-A", "a7", &V::d, 0, anyDouble(), ""),
    };
    V v{};
    vec<OptionBinding> options;
    // The 10 is the number of rows above and must be changed along with them.
    OptionTable<V>{rows, 10}.bind(v, options);
    EXPECT_EQ(helpNames(options), "a1, a3, a6; a4, a7; a2; a5 | x2; x1, x3");
}

using UsageValues = OneOfEach;
// One option of each type in a category of its own, so its block is fully determined.
using URow = OptionRow<UsageValues>;
// The int row stands before the double row here, while the expected blocks list the double first,
// so the listing test also covers the sorting by type.
constexpr URow usage_rows[] = {
    URow::Bool("TSTUSAGE", "u-flag", &UsageValues::b, true, "Flag help."),
    URow::Int("TSTUSAGE", "u-int", &UsageValues::i, 3, IntRange(0, 9), "Int help."),
    URow::Double("TSTUSAGE", "u-dbl", &UsageValues::d, 0.5, DoubleRange(0, true, 1, false),
                 "Double help."),
    URow::String("TSTUSAGE", "u-str", &UsageValues::s, nullptr, "String help."),
};
// The count is written by hand and must match usage_rows.
const OptionTable<UsageValues> usage_table = {usage_rows, 4};

// Each option is alone in its type group, so a blank line separates every pair of lines even in
// the short form.
const char* const kUsageBlock = "\nTSTUSAGE OPTIONS:\n\n"
                                "  -u-flag, -no-u-flag                     (default: on)\n"
                                "\n"
                                "  -u-dbl        = <double> [   0 ..    1) (default: 0.5)\n"
                                "\n"
                                "  -u-int        = <int32>  [   0 ..    9] (default: 3)\n"
                                "\n"
                                "  -u-str      = <string>\n";

// After each description comes the blank line that ends the entry and then the one that separates
// type groups, so two blank lines stand between options.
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

// Only two help flags are listed, although the parser also accepts --help-verbose as another
// spelling of --help-verb.
const char* const kHelpTail = "\nHELP OPTIONS:\n\n"
                              "  --help        Print help message.\n"
                              "  --help-verb   Print verbose help message.\n"
                              "\n";

// A help request prints to the error stream and ends with code 0, so each call needs its own child
// process. The expected texts are complete, apart from the case that looks at changed values.
TEST(OptionsDeathTest, HelpListing) {
    using ::testing::EndsWith;
    // Builds everything inside the statement that the child runs. The struct v starts
    // uninitialised, so applyDefaults must come before the parse, or the listing would print
    // undefined values.
    auto parse = [](std::vector<std::string> args) {
        Args a(std::move(args));
        CommandLineHelp help;
        // The %s receives argv[0], which Args sets to "prog".
        help.usage = "USAGE: %s [options] <input-file>\n";
        UsageValues v;
        usage_table.applyDefaults(v);
        parseOptions(a.argc, a.argv.data(), usage_table, v, true, help);
    };
    const std::string usage = "USAGE: prog [options] <input-file>\n";
    // The positional "x" in front shows that the help flag is found at a later place too.
    EXPECT_EXIT(parse({"x", "--help"}), ExitedWithCode(0), StrEq(usage + kUsageBlock + kHelpTail));
    for (const char* verbose_flag : {"--help-verb", "--help-verbose"})
        EXPECT_EXIT(parse({verbose_flag}), ExitedWithCode(0),
                    StrEq(usage + kUsageVerboseBlock + kHelpTail));
    // The help shows the values parsed before it.
    EXPECT_EXIT(parse({"-no-u-flag", "-u-int=7", "--help"}), ExitedWithCode(0),
                HasSubstr("  -u-flag, -no-u-flag                     (default: off)\n"
                          "\n"
                          "  -u-dbl        = <double> [   0 ..    1) (default: 0.5)\n"
                          "\n"
                          "  -u-int        = <int32>  [   0 ..    9] (default: 7)\n"));

    // With a help prefix the flags and messages carry it; the plain flag is then unknown.
    auto prefixed = [](const char* arg) {
        CommandLineHelp help;
        // The prefix goes between the two dashes and the word help, in the flags, in the closing
        // list and in the hint of the error message. No usage text is set here, so the output
        // begins with the category block.
        help.prefix = "ov-";
        Args a({arg});
        UsageValues v;
        usage_table.applyDefaults(v);
        parseOptions(a.argc, a.argv.data(), usage_table, v, true, help);
    };
    EXPECT_EXIT(prefixed("--ov-help"), ExitedWithCode(0),
                StrEq(std::string(kUsageBlock) +
                      "\nHELP OPTIONS:\n\n"
                      "  --ov-help        Print help message.\n"
                      "  --ov-help-verb   Print verbose help message.\n\n"));
    // The message names the flag without its first dash, hence "-help". It has no hint about using
    // one dash, since the table has no option called help.
    EXPECT_EXIT(prefixed("--help"), ExitedWithCode(1),
                StrEq("ERROR! Unknown flag \"-help\". Use '--ov-help' for help.\n"));
}

//=================================================================================================
// The program's table.

TEST(SolverOptionTable, RowsAreWellFormed) {
    // Checks the real table for rules the parser depends on: names are unique, because the first
    // match takes the argument, and no two rows write the same field. Each default must lie inside
    // its range and equal the value that a default-constructed SolverOptions already holds.
    const OptionTable<SolverOptions>& t = solver_option_table;
    SolverOptions o;
    vec<OptionBinding> options;
    t.bind(o, options);
    // The loop below pairs row k with options[k], so a different count must stop the test here.
    ASSERT_EQ(options.size(), t.size);
    std::set<std::string> names;
    std::set<const void*> fields;
    for (int k = 0; k < t.size; k++) {
        const OptionInfo& r = t.rows[k].info;
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(names.insert(r.name).second) << "two rows with one name";
        EXPECT_TRUE(fields.insert(options[k].value).second) << "two rows set one field";
        EXPECT_GT(strlen(r.name), 0u);
        EXPECT_GT(strlen(r.category), 0u);
        if (r.type == OptionType::Int) {
            // Both ends of an integer range are allowed values, so a default may sit on either of
            // them.
            EXPECT_LE(r.int_range.begin, r.int_default);
            EXPECT_LE(r.int_default, r.int_range.end);
            EXPECT_EQ(*(const int32_t*)options[k].value, r.int_default);
        } else if (r.type == OptionType::Double) {
            const DoubleRange& d = r.double_range;
            // A default equal to the lower end is accepted when that end is inclusive; for an open
            // end it must be strictly greater. The upper end is treated the same way below.
            EXPECT_TRUE(d.begin < r.double_default ||
                        (d.begin_inclusive && d.begin == r.double_default));
            EXPECT_TRUE(r.double_default < d.end || (d.end_inclusive && d.end == r.double_default));
            EXPECT_EQ(*(const double*)options[k].value, r.double_default);
        } else if (r.type == OptionType::Bool) {
            EXPECT_EQ(*(const bool*)options[k].value, r.bool_default);
        } else {
            // This compares the pointers and not the text, so it holds when both are null or both
            // refer to the same string.
            EXPECT_EQ(*(const char* const*)options[k].value, r.string_default);
        }
    }
}

// Builds a string from neighbouring table rows with the separators that helpNames uses, then
// compares it with the real listing. A row added in the wrong category, type group or position
// makes the two differ.
TEST(SolverOptionTable, TableIsInHelpOrder) {
    // The table is written in the order the help lists it, so that reading it shows the help.
    SolverOptions o;
    vec<OptionBinding> options;
    solver_option_table.bind(o, options);
    std::string in_table;
    for (int k = 0; k < options.size(); k++) {
        const OptionInfo& r = *options[k].info;
        if (k > 0) {
            const OptionInfo& p = *options[k - 1].info;
            // A change of category is tested first, because it outranks a change of type, just as
            // a heading overrides the blank line in helpNames.
            in_table += strcmp(r.category, p.category) != 0 ? " | "
                        : r.type != p.type                  ? "; "
                                                            : ", ";
        }
        in_table += r.name;
    }
    EXPECT_EQ(helpNames(options), in_table);
}

// Every option the solver objects read, the field it ends up in, and a value other than the
// default that the field holds exactly.
struct EngineCase {
    // Ties an option's name to a getter for the solver field it ends in. The value is ignored for
    // boolean options, whose argument is built from the default instead. Every getter returns a
    // double, which holds booleans and 32-bit integers exactly, so one comparison serves all
    // types.
    const char* name;
    const char* value;
    std::function<double(const SimpSolver&)> field;
    double expected;
};

// Follows each option from the command line through SolverOptions into a solver, by construction
// and by applyOptions on a live object. It also checks that no other listed field moves along with
// it.
TEST(SolverOptionTable, EveryEngineOptionReachesItsField) {
    // The fractional values are sums of powers of two, such as 0.625 = 1/2 + 1/8 and 0.03125 =
    // 1/32. They survive a trip through single precision unchanged, so exact comparison works for
    // float fields as well.
    const std::vector<EngineCase> cases = {
        {"rnd-init", "", [](const SimpSolver& s) { return (double)s.rnd_init_act; }, 1},
        {"rinc", "3.5", [](const SimpSolver& s) { return s.restart_inc; }, 3.5},
        {"gc-frac", "0.75", [](const SimpSolver& s) { return s.garbage_frac; }, 0.75},
        {"rnd-seed", "17", [](const SimpSolver& s) { return s.random_seed; }, 17},
        {"rnd-freq", "0.125", [](const SimpSolver& s) { return s.random_var_freq; }, 0.125},
        {"cla-decay", "0.5", [](const SimpSolver& s) { return s.clause_decay; }, 0.5},
        {"var-decay", "0.625", [](const SimpSolver& s) { return s.var_decay; }, 0.625},
        {"min-step-size", "0.03125", [](const SimpSolver& s) { return s.min_step_size; }, 0.03125},
        {"step-size-dec", "0.0625", [](const SimpSolver& s) { return s.step_size_dec; }, 0.0625},
        {"step-size", "0.25", [](const SimpSolver& s) { return s.step_size; }, 0.25},
        {"conflict_ratio", "0.75", [](const SimpSolver& s) { return (double)s.conflict_ratio; },
         0.75},
        {"percent_ratio", "0.5", [](const SimpSolver& s) { return (double)s.percent_ratio; }, 0.5},
        {"state_change", "7", [](const SimpSolver& s) { return (double)s.state_change_time; }, 7},
        {"restarts_gap", "8", [](const SimpSolver& s) { return (double)s.restarts_gap; }, 8},
        {"diverse_reverse", "9", [](const SimpSolver& s) { return (double)s._opt_diverse_reverse; },
         9},
        {"top_trl", "10", [](const SimpSolver& s) { return (double)s._opt_top_trl; }, 10},
        {"branching_change", "11",
         [](const SimpSolver& s) { return (double)s.switch_heristic_mod; }, 11},
        {"ls_med", "12", [](const SimpSolver& s) { return (double)s._opt_ls_med; }, 12},
        {"info_ratio", "13", [](const SimpSolver& s) { return (double)s._opt_info_ratio; }, 13},
        {"confl_trans", "14", [](const SimpSolver& s) { return (double)s._opt_confl_trans; }, 14},
        {"ls_best", "15", [](const SimpSolver& s) { return (double)s._opt_ls_best; }, 15},
        {"confl-to-chrono", "-1", [](const SimpSolver& s) { return (double)s.confl_to_chrono; },
         -1},
        {"chrono", "16", [](const SimpSolver& s) { return (double)s.chrono; }, 16},
        {"rfirst", "17", [](const SimpSolver& s) { return (double)s.restart_first; }, 17},
        {"phase-saving", "1", [](const SimpSolver& s) { return (double)s.phase_saving; }, 1},
        {"ccmin-mode", "0", [](const SimpSolver& s) { return (double)s.ccmin_mode; }, 0},
        {"reason-bump", "", [](const SimpSolver& s) { return (double)s.reason_bump; }, 0},
        {"target-phase", "", [](const SimpSolver& s) { return (double)s.target_phases; }, 0},
        {"ls-first-scale", "20", [](const SimpSolver& s) { return (double)s.ls_first_scale; }, 20},
        {"ls-first-stall", "22", [](const SimpSolver& s) { return (double)s.ls_first_stall; }, 22},
        {"ls-mems", "21", [](const SimpSolver& s) { return (double)s.ls_mems_num; }, 21},
        {"vivify-effort", "150", [](const SimpSolver& s) { return (double)s.vivify_effort; }, 150},
        {"substitute", "", [](const SimpSolver& s) { return (double)s.use_substitute; }, 1},
        {"probe", "", [](const SimpSolver& s) { return (double)s.use_probe; }, 1},
        {"vivify-irred", "", [](const SimpSolver& s) { return (double)s.use_vivify_irred; }, 1},
        {"elim-rounds", "", [](const SimpSolver& s) { return (double)s.use_elim_rounds; }, 1},
        {"inprocess-interval", "12345",
         [](const SimpSolver& s) { return (double)s.inprocess_interval; }, 12345},
        {"probe-effort", "7", [](const SimpSolver& s) { return (double)s.probe_effort; }, 7},
        {"vivify-irred-effort", "8",
         [](const SimpSolver& s) { return (double)s.vivify_irred_effort; }, 8},
        {"elim-effort", "9", [](const SimpSolver& s) { return (double)s.elim_effort; }, 9},
        {"transred", "", [](const SimpSolver& s) { return (double)s.use_transred; }, 1},
        {"transred-effort", "11", [](const SimpSolver& s) { return (double)s.transred_effort; },
         11},
        {"eager-subsume", "", [](const SimpSolver& s) { return (double)s.eager_subsume; }, 1},
        {"mode-switch-effort", "1234",
         [](const SimpSolver& s) { return (double)s.mode_switch_effort; }, 1234},
        {"elim-gates", "", [](const SimpSolver& s) { return (double)s.use_elim_gates; }, 1},
        {"bva", "", [](const SimpSolver& s) { return (double)s.use_bva; }, 1},
        {"bva-effort", "22", [](const SimpSolver& s) { return (double)s.bva_effort; }, 22},
        {"min-dup-app", "3",
         [](const SimpSolver& s) { return (double)s.min_number_of_learnts_copies; }, 3},
        {"dupdb-init", "18", [](const SimpSolver& s) { return (double)s.dupl_db_init_size; }, 18},
        {"lbd-limit", "19", [](const SimpSolver& s) { return (double)s.max_lbd_dup; }, 19},
        {"rcheck", "", [](const SimpSolver& s) { return (double)s.use_rcheck; }, 1},
        {"elim", "", [](const SimpSolver& s) { return (double)s.use_elim; }, 0},
        {"asymm", "", [](const SimpSolver& s) { return (double)s.use_asymm; }, 1},
        {"simp-gc-frac", "0.25", [](const SimpSolver& s) { return s.simp_garbage_frac; }, 0.25},
        {"grow", "-3", [](const SimpSolver& s) { return (double)s.grow; }, -3},
        {"cl-lim", "-1", [](const SimpSolver& s) { return (double)s.clause_lim; }, -1},
        {"sub-lim", "20", [](const SimpSolver& s) { return (double)s.subsumption_lim; }, 20},
    };
    // Every row the solver objects read has a case: the categories of the engine and the
    // simplifier.
    std::set<std::string> covered;
    // Collects the names so that the loop below can find table rows without a case. A new option
    // outside the MAIN category fails the test until it gets an entry in cases or is named here
    // like classic.
    for (const EngineCase& c : cases) covered.insert(c.name);
    covered.insert("classic"); // no field of its own: see ClassicSwitchesOffEveryTechnique
    for (int k = 0; k < solver_option_table.size; k++) {
        const OptionInfo& r = solver_option_table.rows[k].info;
        if (strcmp(r.category, "MAIN") != 0) {
            EXPECT_EQ(covered.count(r.name), 1u) << r.name << " has no case here";
        }
    }

    const SolverOptions defaults;
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const OptionRow<SolverOptions>* row = solver_option_table.find(c.name);
        // Stops the test when a case names an option the table lacks, because row is dereferenced
        // right after.
        ASSERT_NE(row, nullptr);
        // A boolean case sets the opposite of its default.
        std::string arg = row->info.type == OptionType::Bool
                              ? std::string(row->info.bool_default ? "-no-" : "-") + c.name
                              : std::string("-") + c.name + "=" + c.value;
        Args a({arg});
        SolverOptions o;
        NoExitGuard guard;
        parseOptions(a.argc, a.argv.data(), solver_option_table, o, true);
        SimpSolver chosen(o);
        // Made after the other one, a solver with default options still has the default.
        SimpSolver plain;
        EXPECT_EQ(c.field(chosen), c.expected);
        double dflt = row->info.type == OptionType::Bool  ? (double)row->info.bool_default
                      : row->info.type == OptionType::Int ? (double)row->info.int_default
                                                          : row->info.double_default;
        // Rounds the default the way the field does. A value such as 0.4 differs between float and
        // double, so the unrounded default would not compare equal to the stored one.
        if (c.name == std::string("conflict_ratio") || c.name == std::string("percent_ratio"))
            dflt = (double)(float)dflt; // the engine keeps these two in single precision
        EXPECT_EQ(c.field(plain), dflt);
        // Checks the case itself: if a default is later changed to the value tried here, the case
        // could no longer tell a working option from an ignored one, and needs another value.
        EXPECT_NE(c.expected, dflt);

        // A live object given the same change (the library's way of setting an option) takes
        // this setting and only this one: every other case keeps its default.
        SimpSolver live;
        // The second argument gives the options before the change, so that o differs from it in
        // just the one setting under test.
        live.applyOptions(o, &defaults);
        EXPECT_EQ(c.field(live), c.expected);
        for (const EngineCase& other : cases) {
            // Comparing the pointers is enough to skip the case itself, since both sides then
            // refer to the same stored name.
            if (other.name == c.name) continue;
            // A new solver is built for every pair of cases, so the running time of this test
            // grows with the square of the number of options.
            SimpSolver fresh;
            EXPECT_EQ(other.field(live), other.field(fresh)) << other.name << " moved too";
        }
    }
}

} // namespace

// -classic restores the original search whatever else the command line says: every technique
// beside it is off in the engine, before or after the technique's own option, and the options
// of the original search keep their values.
TEST(SolverOptionTable, ClassicSwitchesOffEveryTechnique) {
    // Every technique switched on, -classic first and last.
    std::vector<std::string> on_args = {"-reason-bump", "-target-phase", "-ls-first-scale=5000"};
    on_args.push_back("-vivify-effort=100");
    on_args.push_back("-ls-first-stall=30");
    on_args.push_back("-substitute");
    on_args.push_back("-probe");
    on_args.push_back("-vivify-irred");
    on_args.push_back("-elim-rounds");
    on_args.push_back("-elim-gates");
    on_args.push_back("-mode-switch-effort=1000");
    on_args.push_back("-eager-subsume");
    on_args.push_back("-transred");
    on_args.push_back("-bva");
    on_args.push_back("-rfirst=50");
    // The same arguments are tried with -classic in front and at the end, to show that its
    // position does not matter. The first line receives the others by insertion, the second gets
    // the flag appended.
    std::vector<std::vector<std::string>> lines = {{"-classic"}, on_args};
    lines[0].insert(lines[0].end(), on_args.begin(), on_args.end());
    lines[1].push_back("-classic");
    for (const std::vector<std::string>& line : lines) {
        SCOPED_TRACE(line.front());
        Args a(line);
        SolverOptions o;
        NoExitGuard guard;
        parseOptions(a.argc, a.argv.data(), solver_option_table, o, true);
        // The options themselves are kept as given (the help shows them so) ...
        EXPECT_TRUE(o.classic);
        EXPECT_TRUE(o.reason_bump);
        // ... and the engine gets them all switched off.
        SimpSolver s(o);
        EXPECT_FALSE(s.reason_bump);
        EXPECT_FALSE(s.target_phases);
        EXPECT_EQ(s.ls_first_scale, 0);
        EXPECT_EQ(s.ls_first_stall, 0);
        EXPECT_EQ(s.vivify_effort, 0);
        // No argument above names inprocessing directly; the solver sets it on its own from the
        // given options, and it must follow the techniques: off here, on in the second solver
        // below.
        EXPECT_FALSE(s.inprocessing);
        EXPECT_FALSE(s.use_substitute);
        EXPECT_FALSE(s.use_probe);
        EXPECT_FALSE(s.use_vivify_irred);
        EXPECT_FALSE(s.use_elim_rounds);
        EXPECT_FALSE(s.use_elim_gates);
        EXPECT_EQ(s.mode_switch_effort, 0);
        EXPECT_FALSE(s.eager_subsume);
        EXPECT_FALSE(s.use_transred);
        EXPECT_FALSE(s.use_bva);
        // The restart setting belongs to the original search, so the given 50 must come through
        // even with -classic.
        EXPECT_EQ(s.restart_first, 50);
        // Without -classic the same line turns each of them on.
        Args b(std::vector<std::string>(line.begin(), line.end()));
        // Parses the same line again, then clears the flag by hand, so p differs from o in nothing
        // but classic. This shows that the zeros seen above came from -classic and not from
        // arguments that had no effect. The line needs a second Args because the first parse has
        // already changed the argc and argv of a.
        SolverOptions p;
        parseOptions(b.argc, b.argv.data(), solver_option_table, p, true);
        p.classic = false;
        SimpSolver t(p);
        EXPECT_TRUE(t.reason_bump);
        EXPECT_TRUE(t.target_phases);
        EXPECT_EQ(t.ls_first_scale, 5000);
        EXPECT_EQ(t.ls_first_stall, 30);
        EXPECT_EQ(t.vivify_effort, 100);
        EXPECT_TRUE(t.inprocessing);
        EXPECT_TRUE(t.use_substitute);
        EXPECT_TRUE(t.use_probe);
        EXPECT_TRUE(t.use_vivify_irred);
        EXPECT_TRUE(t.use_elim_rounds);
        EXPECT_TRUE(t.use_elim_gates);
        EXPECT_EQ(t.mode_switch_effort, 1000);
        EXPECT_TRUE(t.eager_subsume);
        EXPECT_TRUE(t.use_transred);
        EXPECT_TRUE(t.use_bva);
    }
    // Whatever the defaults of the techniques, forSearch() under classic equals the options
    // with every technique switched off, and without classic it changes nothing.
    SolverOptions on;
    // Sets values that differ from the switched-off state directly in the struct, without the
    // parser, so the checks below do not depend on the table's defaults.
    on.reason_bump = on.target_phase = true;
    on.ls_first_scale = 7;
    on.ls_first_stall = 5;
    on.vivify_effort = 9;
    on.substitute = true;
    on.probe = true;
    on.vivify_irred = true;
    on.elim_rounds = true;
    on.elim_gates = true;
    on.mode_switch_effort = 11;
    on.eager_subsume = true;
    on.bva = true;
    SolverOptions off = on;
    // Works on a copy; on keeps its values for the comparison with forSearch().
    off.switchOffTechniques();
    EXPECT_FALSE(off.reason_bump || off.target_phase || off.ls_first_scale != 0);
    EXPECT_EQ(off.vivify_effort, 0);
    EXPECT_EQ(off.ls_first_stall, 0);
    EXPECT_FALSE(off.substitute);
    EXPECT_FALSE(off.probe);
    EXPECT_FALSE(off.vivify_irred);
    EXPECT_FALSE(off.elim_rounds);
    EXPECT_FALSE(off.elim_gates);
    EXPECT_EQ(off.mode_switch_effort, 0);
    EXPECT_FALSE(off.eager_subsume);
    EXPECT_FALSE(off.bva);
    // With classic still false, forSearch() must hand the techniques on unchanged; reason_bump is
    // the one sampled here.
    EXPECT_TRUE(on.forSearch().reason_bump);
    on.classic = true;
    // Compared field by field with off, which ties forSearch() to switchOffTechniques(): a
    // technique added to one path but not to the other shows up once it is set in on and compared
    // here.
    const SolverOptions r = on.forSearch();
    EXPECT_EQ(r.reason_bump, off.reason_bump);
    EXPECT_EQ(r.target_phase, off.target_phase);
    EXPECT_EQ(r.ls_first_scale, off.ls_first_scale);
    EXPECT_EQ(r.ls_first_stall, off.ls_first_stall);
    EXPECT_EQ(r.vivify_effort, off.vivify_effort);
    EXPECT_EQ(r.substitute, off.substitute);
    EXPECT_EQ(r.probe, off.probe);
    EXPECT_EQ(r.vivify_irred, off.vivify_irred);
    EXPECT_EQ(r.elim_rounds, off.elim_rounds);
    EXPECT_EQ(r.elim_gates, off.elim_gates);
    EXPECT_EQ(r.mode_switch_effort, off.mode_switch_effort);
    EXPECT_EQ(r.eager_subsume, off.eager_subsume);
    EXPECT_EQ(r.bva, off.bva);
}
