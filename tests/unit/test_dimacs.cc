// DIMACS reader: accepted inputs (plain and gzip, through a recording fake solver), the
// parse errors with their exact messages, streams and exit codes, and the detection of read
// errors and damaged gzip streams.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/Dimacs.h"

using namespace Kelmora;
using ::testing::HasSubstr;
using ::testing::StrEq;

namespace {

// Records what the reader hands over; clauses are kept in DIMACS notation.
struct FakeSolver {
    int vars = 0; // may be preset: variables that exist before reading
    // Stays false once any newVar call passes a false polarity or a false dvar, so one check after
    // the read covers every variable created.
    bool flags_ok = true;
    std::string clauses;

    int nVars() const { return vars; }
    // Returns the count before the increment, so new indexes continue without a gap: with 3 preset
    // variables the next one is index 3, which prints as literal 4.
    Var newVar(bool polarity, bool dvar) {
        flags_ok = flags_ok && polarity && dvar;
        return vars++;
    }
    // Index 0 is written as 1, or -1 when negated, and each clause ends with "0" and a line feed,
    // so an empty clause leaves just "0". Nothing is sorted, merged or dropped, which lets the
    // tests see duplicates, tautologies and literal order exactly as the reader passed them.
    bool addClause_(vec<Lit>& ps) {
        for (int i = 0; i < ps.size(); i++)
            clauses += std::to_string(sign(ps[i]) ? -(var(ps[i]) + 1) : var(ps[i]) + 1) + " ";
        clauses += "0\n";
        return true;
    }
};

// Unique per test run, yet the same in a death-test child that re-executes the binary for one
// test (the "threadsafe" style; it inherits the environment): expected messages name these
// paths, so they are numbered per test.
std::string tempPath(const char* tag) {
    // The first call in a run stores its process id in the environment. A re-executed child finds
    // the variable set and keeps the parent's value instead of its own id, so both build the same
    // path.
    static const char* const kEnv = "ORVALE_DIMACS_TEST_RUN";
    if (getenv(kEnv) == nullptr) setenv(kEnv, std::to_string(getpid()).c_str(), 1);
    // The number depends on how often this test has asked before. A child that repeats the test
    // from its start therefore gets the same numbers, provided the calls come in the same order.
    // Calls are only valid while a test is running, because the test name is read from
    // current_test_info().
    static std::map<std::string, int> counters;
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // TableOfInputs/gzip becomes TableOfInputs_gzip; a slash left in would make the path point
    // into a directory that nobody creates.
    for (char& ch : test)
        if (ch == '/') ch = '_'; // parameterised tests are named Name/0
    int n = counters[test]++;
    return ::testing::TempDir() + "orvale_dimacs_" + getenv(kEnv) + "_" + test + "_" +
           std::to_string(n) + "_" + tag;
}

// The ASSERT macros return from this helper only. The calling test is marked as failed but carries
// on with whatever was written.
void writeFile(const std::string& path, const std::string& content, bool gzip) {
    if (gzip) {
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        // gzwrite also returns 0 on an error, so a zero-length write could not be told from a
        // failed one.
        if (!content.empty()) {
            ASSERT_EQ(gzwrite(out, content.data(), (unsigned)content.size()), (int)content.size());
        }
        // gzclose flushes the pending data and writes the gzip trailer, so the file is complete
        // only once this has succeeded.
        ASSERT_EQ(gzclose(out), Z_OK);
    } else {
        // Binary mode and an explicit length keep carriage returns and zero bytes in the content
        // as they are.
        FILE* out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(content.data(), 1, content.size(), out);
        fclose(out);
    }
}

// The reader's result: the formula's number of variables (-1 when the file cannot be opened).
int parseFile(const std::string& path, FakeSolver& S) {
    InputStream in;
    bool opened = in.open(path.c_str());
    // EXPECT records the failure without leaving the function, hence the separate return. The exit
    // tests wrap this whole function, so they pass no matter which of the two calls ends the
    // process.
    EXPECT_TRUE(opened) << path;
    if (!opened) return -1;
    return parse_DIMACS(in, S, path.c_str());
}

// Writes text to a fresh file (gzipped or not), reads it and removes the file: what the reader
// handed over and what it wrote to standard error.
struct Parsed {
    int vars;
    std::string clauses;
    std::string err;
};
Parsed parseText(const std::string& text, bool gzip, const char* tag) {
    std::string path = tempPath(tag);
    writeFile(path, text, gzip);
    FakeSolver S;
    ::testing::internal::CaptureStderr();
    parseFile(path, S);
    Parsed r{S.vars, S.clauses, ::testing::internal::GetCapturedStderr()};
    unlink(path.c_str());
    return r;
}

const char* const kVarWarn = "WARNING! DIMACS header mismatch: wrong number of variables.\n";
const char* const kClsWarn = "WARNING! DIMACS header mismatch: wrong number of clauses.\n";

// preset_vars goes into the solver before the read, and expect_vars is its count afterwards.
// expect_stderr is compared as a whole, so an empty string demands that nothing is printed.
struct AcceptCase {
    const char* what;
    std::string input;
    int preset_vars;
    int expect_vars;
    const char* expect_clauses;
    std::string expect_stderr;
    // A real result is never negative, so -1 is free to act as the marker. Being last with a
    // default, the field can be left out of rows where both counts agree.
    int expect_formula_vars = -1; // what the reader returns; -1: the same as expect_vars
};

std::vector<AcceptCase> acceptCases() {
    // The variable warning comes before the clause warning. Input without a header is expected to
    // behave like one declaring zero of each: three variables and two clauses draw both warnings,
    // while empty input draws none.
    const std::string both = std::string(kVarWarn) + kClsWarn;
    // The expected result is the larger of the last header's variable count and the solver's own
    // count: 5 declared with 3 preset gives 5, 2 declared with 4 preset gives 4. Only the second
    // kind warns. The largest-literal row presets 1073741823 variables so that a single newVar
    // call reaches the limit.
    return {
        {"header first", "p cnf 3 2\n1 -2 0\n2 3 0\n", 0, 3, "1 -2 0\n2 3 0\n", ""},
        {"no header", "1 -2 0\n2 3 0\n", 0, 3, "1 -2 0\n2 3 0\n", both},
        // Declared variables that no clause uses count as the formula's, without a warning,
        // but are not created in the solver.
        {"header overstates vars", "p cnf 5 1\n1 2 0\n", 0, 2, "1 2 0\n", "", 5},
        {"declared var only in a tautology", "p cnf 3 1\n1 -1 0\n", 0, 1, "1 -1 0\n", "", 3},
        {"header after clauses overstates", "1 0\np cnf 4 1\n", 0, 1, "1 0\n", "", 4},
        {"no clauses, only declared vars", "p cnf 6 0\n", 0, 0, "", "", 6},
        {"preset vars below the header", "p cnf 5 1\n1 0\n", 3, 3, "1 0\n", "", 5},
        {"clauses use more than declared", "p cnf 2 1\n1 3 0\n", 0, 3, "1 3 0\n", kVarWarn},
        {"preset vars beyond the header", "p cnf 2 1\n1 2 0\n", 4, 4, "1 2 0\n", kVarWarn},
        {"header overstates clauses", "p cnf 2 3\n1 2 0\n", 0, 2, "1 2 0\n", kClsWarn},
        {"header after clauses", "1 2 0\np cnf 2 1\n", 0, 2, "1 2 0\n", ""},
        {"last header counts", "p cnf 9 9\n1 2 0\np cnf 2 1\n", 0, 2, "1 2 0\n", "", 2},
        {"last header declares more", "p cnf 2 1\n1 2 0\np cnf 9 1\n", 0, 2, "1 2 0\n", "", 9},
        {"header blanks and tabs", "p cnf\t 3 \t2 \t\n1 -2 0\n3 0\n", 0, 3, "1 -2 0\n3 0\n", ""},
        {"header indented", "  \tp cnf 1 1\n1 0\n", 0, 1, "1 0\n", ""},
        {"header leading zeros", "p cnf 003 01\n1 2 3 0\n", 0, 3, "1 2 3 0\n", ""},
        {"header ends the input", "1 0\np cnf 1 1", 0, 1, "1 0\n", ""},
        {"header ends the input after CR", "1 0\np cnf 1 1 \r", 0, 1, "1 0\n", ""},
        {"header zero counts", "p cnf 0 0\n", 0, 0, "", ""},
        {"clause across lines", "p cnf 3 1\n1 -2\n3 0\n", 0, 3, "1 -2 3 0\n", ""},
        {"clauses sharing a line", "p cnf 3 2\n1 2 0 -3 0\n", 0, 3, "1 2 0\n-3 0\n", ""},
        {"plus sign", "p cnf 2 1\n+1 -2 0\n", 0, 2, "1 -2 0\n", ""},
        {"empty input", "", 0, 0, "", ""},
        {"only blanks", " \n\t\n", 0, 0, "", ""},
        {"comments", "c x\np cnf 2 1\nc y 1 2\n   c indented\n1 2 0\nc", 0, 2, "1 2 0\n", ""},
        {"gap below largest var", "p cnf 5 1\n5 -3 0\n", 0, 5, "5 -3 0\n", ""},
        {"empty clause", "p cnf 0 1\n0\n", 0, 0, "0\n", ""},
        {"duplicate literals kept", "p cnf 1 1\n1 1 -1 0\n", 0, 1, "1 1 -1 0\n", ""},
        {"crlf and odd blanks", "p cnf 2 1\r\n1\t\v\f-2 0\r\n", 0, 2, "1 -2 0\n", ""},
        {"no final line feed", "p cnf 1 1\n-1 0", 0, 1, "-1 0\n", ""},
        {"leading zeros", "p cnf 7 1\n007 -0002 0\n", 0, 7, "7 -2 0\n", ""},
        {"minus zero ends clause", "p cnf 1 1\n1 -0\n", 0, 1, "1 0\n", ""},
        {"largest literal", "p cnf 1073741824 1\n1073741824 -1073741824 0\n", 1073741823,
         1073741824, "1073741824 -1073741824 0\n", ""},
        {"largest header", "p cnf 1073741824 2147483647\n", 0, 0, "", kClsWarn, 1073741824},
    };
}

class DimacsAccept : public ::testing::TestWithParam<bool> {};

TEST_P(DimacsAccept, TableOfInputs) {
    const bool gzip = GetParam();
    for (const AcceptCase& c : acceptCases()) {
        SCOPED_TRACE(c.what);
        std::string path = tempPath(gzip ? "ok.cnf.gz" : "ok.cnf");
        writeFile(path, c.input, gzip);
        FakeSolver S;
        S.vars = c.preset_vars;
        ::testing::internal::CaptureStderr();
        int formula_vars = parseFile(path, S);
        // Ends the capture before the checks run; the framework allows only one capture of
        // standard error at a time.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(S.vars, c.expect_vars);
        // For "header overstates vars" the solver must hold 2 variables while the reader returns
        // 5.
        EXPECT_EQ(formula_vars, c.expect_formula_vars < 0 ? c.expect_vars : c.expect_formula_vars);
        EXPECT_EQ(S.clauses, c.expect_clauses);
        EXPECT_EQ(err, c.expect_stderr);
        EXPECT_TRUE(S.flags_ok);
        // Reached even after a failed check, since EXPECT does not leave the loop.
        unlink(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndGzip, DimacsAccept, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             // The suffix becomes part of the test name, where only letters,
                             // digits and underscores are allowed.
                             return p.param ? "gzip" : "plain";
                         });

// A formula larger than one read block: clauses straddle the block boundary and the
// variables must come out exactly as written.
TEST(Dimacs, InputLongerThanOneBlock) {
    std::string text = "p cnf 1000 200000\n";
    std::string expect;
    for (int i = 0; i < 200000; i++) {
        std::string cl = std::to_string(i % 1000 + 1) + " -" + std::to_string((i * 7) % 1000 + 1) +
                         " " + std::to_string((i * 13) % 1000 + 1) + " 0\n";
        text += cl;
        expect += cl;
    }
    ASSERT_GT(text.size(), 2u * 1048576);
    for (bool gzip : {false, true}) {
        Parsed r = parseText(text, gzip, "big.cnf");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.vars, 1000);
        EXPECT_TRUE(r.clauses == expect) << "gzip=" << gzip;
    }
}

// Every alignment of a literal (and of the blanks before it) against the end of the first
// read block: the reader must join what one block ends and the next begins, whether the cut
// falls before, inside or right after the number.
TEST(Dimacs, LiteralAtEveryOffsetOfTheBlockEnd) {
    const size_t block = 1048576;
    // Short and long literals: up to seven digits are read at once, longer ones digit by digit.
    for (const int lit : {7, 1234567, 12345678}) {
        const std::string clause = std::to_string(lit) + " -7 0\n";
        const std::string header = "p cnf " + std::to_string(lit) + " 1\n";
        for (const std::string blanks : {"", "     "}) {
            for (size_t shift = 0; shift <= 12; shift++) {
                // The literal's first digit (after the blanks) sits shift bytes before the end.
                const size_t start = block - shift - blanks.size();
                std::string text = header + "c" + std::string(start - header.size() - 2, 'x') + "\n";
                ASSERT_EQ(text.size(), start);
                text += blanks + clause;
                Parsed r = parseText(text, false, "edge.cnf");
                const std::string where = "literal " + std::to_string(lit) + " shift " +
                                          std::to_string(shift) + " blanks " + std::to_string(blanks.size());
                EXPECT_EQ(r.err, "") << where;
                EXPECT_EQ(r.vars, lit) << where;
                EXPECT_EQ(r.clauses, clause) << where;
            }
        }
    }
}

// Literals of every length from one to ten digits, positive and negative, each followed by
// every kind of blank, come out exactly as written.
TEST(Dimacs, LiteralsOfEveryLength) {
    const std::vector<std::string> digits = {"1", "23", "456", "7890", "10101", "987654", "1000001",
                                             "20000000", "300000003", "1073741824"};
    const std::vector<std::string> seps = {" ", "\t", "\r\n", "\n", "  \t "};
    std::string text = "p cnf 1073741824 " + std::to_string(digits.size()) + "\n";
    std::string expect;
    for (size_t i = 0; i < digits.size(); i++) {
        const std::string& sep = seps[i % seps.size()];
        text += digits[i] + sep + "-" + digits[i] + sep + "0" + sep;
        expect += digits[i] + " -" + digits[i] + " 0\n";
    }
    Parsed r = parseText(text, false, "lengths.cnf");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.vars, 1073741824);
    EXPECT_EQ(r.clauses, expect);
}

struct RejectCase {
    const char* what;
    std::string input;
    std::string message; // the whole of standard error
};

void expectParseErrors(const std::vector<RejectCase>& cases) {
    for (const RejectCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = tempPath("err.cnf");
        writeFile(path, c.input, false);
        FakeSolver S;
        // The read happens in a child process, so S in the parent stays untouched. StrEq matches
        // the entire standard error literally, so a further line fails the case and characters
        // special to regular expressions need no escaping.
        EXPECT_EXIT(parseFile(path, S), ::testing::ExitedWithCode(3), StrEq(c.message));
        unlink(path.c_str());
    }
}

TEST(DimacsDeathTest, ParseErrors) {
    const std::string p = "PARSE ERROR! Unexpected char: ";
    const std::string big = "PARSE ERROR! Number too large: ";
    const std::string digits100(100, '9');
    const std::string eof = "PARSE ERROR! Unexpected end of input in line ";
    std::string many; // more than one read block of clauses before the error
    for (int i = 0; i < 200000; i++) many += std::to_string(i % 1000 + 1) + " -1001 0\n";
    expectParseErrors({
        {"blank after minus", "p cnf 1 1\n- 1 0\n", p + " \n"},
        {"eof inside clause", "p cnf 2 1\n1 2", eof + "2: the last clause is not ended by 0\n"},
        {"eof after the last line feed", "p cnf 2 1\n1 2\n",
         eof + "2: the last clause is not ended by 0\n"},
        {"eof after a sign", "1 -", eof + "1: the last clause is not ended by 0\n"},
        {"eof past the first block", many + "1 2",
         eof + "200001: the last clause is not ended by 0\n"},
        // Bytes that are not printable ASCII are shown escaped.
        {"control byte", std::string("1 \x01 0\n"), p + "\\x01\n"},
        {"NUL byte", std::string("1 \0 0\n", 6), p + "\\x00\n"},
        {"byte above ASCII", "1 \xfe 0\n", p + "\\xfe\n"},
        {"comment inside clause", "p cnf 2 1\n1 c 2 0\n", p + "c\n"},
        {"percent line", "p cnf 1 1\n1 0\n%\n0\n", p + "%\n"},
        {"sign without digits", "1 -\n", p + "\\x0a\n"},
        {"literal past limit", "1073741825 0\n", big + "1073741825\n"},
        {"negative literal past limit", "1 -1073741825 0\n", big + "-1073741825\n"},
        {"literal past 32 bits", "99999999999 0\n", big + "99999999999\n"},
        {"literal past 64 bits", digits100 + " 0\n", big + digits100.substr(0, 40) + "...\n"},
        {"limit reached after zeros", "0000000000001073741825 0\n", big + "1073741825\n"},
    });
}

// A header line is "p cnf", two unsigned counts after blanks, then only blanks.  Reading on
// from anything else would change the formula (a count taken from the next line, a third
// number read as an empty clause), so every other form is an error naming the line.
TEST(DimacsDeathTest, MalformedHeaders) {
    const std::string h = "PARSE ERROR! Bad header in line ";
    std::string many; // more than one read block of clauses before the header
    for (int i = 0; i < 200000; i++) many += std::to_string(i % 1000 + 1) + " -1001 0\n";
    // The quoted line is cut after 64 characters: "p cnf 1 1 " takes 10, which leaves 54 of the
    // x's. Quotes, backslashes and unprintable bytes appear as \x and two hex digits. The last
    // input needs its explicit length of 15, because a plain C string would end at the zero byte.
    expectParseErrors({
        {"clause count missing", "p cnf 2\n1 0\n", h + "1: \"p cnf 2\": expected the clause count\n"},
        {"both counts missing", "p cnf\n1 0\n", h + "1: \"p cnf\": expected the variable count\n"},
        {"eof inside header", "p cnf 2", h + "1: \"p cnf 2\": expected the clause count\n"},
        {"header cut short", "p cn", h + "1: \"p cn\": expected \"p cnf\"\n"},
        {"extra zero", "p cnf 3 2 0\n1 2 0\n3 0\n",
         h + "1: \"p cnf 3 2 0\": unexpected text after the clause count\n"},
        {"comment after the counts", "p cnf 1 1 c note\n1 0\n",
         h + "1: \"p cnf 1 1 c note\": unexpected text after the clause count\n"},
        {"no blank after cnf", "p cnf3 1\n1 0\n",
         h + "1: \"p cnf3 1\": expected a blank after \"p cnf\"\n"},
        {"two blanks in header", "p  cnf 1 1\n1 0\n", h + "1: \"p  cnf 1 1\": expected \"p cnf\"\n"},
        {"other format word", "p dnf 1 1\n", h + "1: \"p dnf 1 1\": expected \"p cnf\"\n"},
        {"negative variable count", "p cnf -3 2\n1 0\n",
         h + "1: \"p cnf -3 2\": the variable count is negative\n"},
        {"negative clause count", "p cnf 3 -2\n1 0\n",
         h + "1: \"p cnf 3 -2\": the clause count is negative\n"},
        {"plus sign", "p cnf +3 2\n", h + "1: \"p cnf +3 2\": expected the variable count\n"},
        {"not a whole number", "p cnf 3.5 2\n",
         h + "1: \"p cnf 3.5 2\": the variable count is not a whole number\n"},
        {"CR inside the line", "p cnf 3\r2\n",
         h + "1: \"p cnf 3\\x0d2\": expected the clause count\n"},
        {"two CRs", "p cnf 3 2\r\r\n",
         h + "1: \"p cnf 3 2\\x0d\\x0d\": unexpected text after the clause count\n"},
        {"form feed is no blank here", "p cnf\f3 2\n",
         h + "1: \"p cnf\\x0c3 2\": expected a blank after \"p cnf\"\n"},
        {"vars past limit", "p cnf 1073741825 1\n",
         h + "1: \"p cnf 1073741825 1\": the variable count is larger than 1073741824\n"},
        {"clauses past int", "p cnf 1 2147483648\n",
         h + "1: \"p cnf 1 2147483648\": the clause count is larger than 2147483647\n"},
        {"count past 64 bits", "p cnf 1 " + std::string(30, '9') + "\n",
         h + "1: \"p cnf 1 " + std::string(30, '9') + "\": the clause count is larger than 2147483647\n"},
        {"line number after comments", "c a\n\n  \nc b\np cnf 2\n",
         h + "5: \"p cnf 2\": expected the clause count\n"},
        {"second header", "p cnf 1 1\n1 0\np cnf 1\n",
         h + "3: \"p cnf 1\": expected the clause count\n"},
        {"line number past the first block", many + "p cnf 1001\n",
         h + std::to_string(200001) + ": \"p cnf 1001\": expected the clause count\n"},
        {"long line cut", "p cnf 1 1 " + std::string(100, 'x') + "\n",
         h + "1: \"p cnf 1 1 " + std::string(54, 'x') + "...\": unexpected text after the "
         "clause count\n"},
        {"bytes shown escaped", std::string("p cnf 1 1 \"\\\x00\xff\n", 15),
         h + "1: \"p cnf 1 1 \\x22\\x5c\\x00\\xff\": unexpected text after the clause count\n"},
    });
}

// Damaged or truncated compressed input must not pass for a shorter formula.
TEST(DimacsDeathTest, DamagedGzipIsAReadError) {
    std::string text = "p cnf 100 20000\n";
    for (int i = 0; i < 20000; i++)
        text += std::to_string(i % 100 + 1) + " " + std::to_string(-((i * 31) % 100 + 1)) + " 0\n";
    std::string good = tempPath("good.cnf.gz");
    writeFile(good, text, true);
    struct stat st;
    ASSERT_EQ(stat(good.c_str(), &st), 0);
    FILE* f = fopen(good.c_str(), "rb");
    std::string bytes(st.st_size, '\0');
    ASSERT_EQ(fread(&bytes[0], 1, bytes.size(), f), bytes.size());
    fclose(f);

    // XOR with a nonzero value changes each of the 64 bytes. Starting in the middle leaves the
    // gzip header intact, so the input is still recognised as compressed. A file of at least 128
    // bytes keeps the index in range.
    std::string corrupt = bytes;
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; i++) corrupt[i] ^= 0x5a;
    struct Variant {
        const char* what;
        std::string bytes;
        const char* reason; // null: whatever zlib names, as long as the input is named
    };
    // The last 8 bytes of a gzip file hold the checksum and the length. Without them all clauses
    // can still be unpacked, but their completeness cannot be confirmed, so that variant has to
    // fail too.
    const std::vector<Variant> variants = {
        {"cut in the middle", bytes.substr(0, bytes.size() / 2), "unexpected end of file"},
        {"trailer missing", bytes.substr(0, bytes.size() - 8), "unexpected end of file"},
        {"bytes flipped", corrupt, nullptr},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        std::string path = tempPath("bad.cnf.gz");
        // The bytes are already compressed or damaged, so they are written unchanged.
        writeFile(path, v.bytes, false);
        const std::string head = "c ERROR! Could not read input " + path + ": ";
        FakeSolver S;
        // Exit code 1 separates a read error from a parse error, which exits with 3. A cut may
        // fall inside a clause, and the read error must still be the one reported.
        if (v.reason != nullptr)
            EXPECT_EXIT(parseFile(path, S), ::testing::ExitedWithCode(1),
                        StrEq(head + v.reason + "\n"));
        else
            EXPECT_EXIT(parseFile(path, S), ::testing::ExitedWithCode(1),
                        ::testing::StartsWith(head));
        unlink(path.c_str());
    }
    unlink(good.c_str());
}

TEST(DimacsDeathTest, DirectoryIsAReadError) {
    std::string dir = tempPath("dir");
    // A re-executed child arrives here after the parent has made the directory under the same
    // name, so EEXIST is fine.
    ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
    FakeSolver S;
    // On Linux a directory can be opened for reading and only the read itself fails, so a
    // successful open does not prove that the input is readable.
    EXPECT_EXIT(parseFile(dir, S), ::testing::ExitedWithCode(1),
                StrEq("c ERROR! Could not read input " + dir + ": Is a directory\n"));
    rmdir(dir.c_str());
}

} // namespace
