// The two writers.  Binary DRUP: the byte encoding of records, when the buffer is handed to the
// stream, records longer than the buffer, and the sticky write-error flag; expected bytes come
// from a separate reference encoder written here, not from the writer.  DIMACS: what the
// level-0 assignment removes, the renumbering, and the open and write errors.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/Solver.h"

using namespace Kelmora;

namespace {

using Bytes = std::vector<unsigned char>;

Lit dimacsLit(int n) { return mkLit(std::abs(n) - 1, n < 0); }

// Reference encoding of one record.
Bytes record(unsigned char op, const std::vector<int>& lits) {
    Bytes out{op};
    for (int n : lits) {
        uint32_t u = 2u * (uint32_t)std::abs(n) + (n < 0 ? 1u : 0u);
        while (u >= 0x80) {
            out.push_back((unsigned char)(0x80 | (u & 0x7f)));
            u >>= 7;
        }
        out.push_back((unsigned char)u);
    }
    out.push_back(0);
    return out;
}

Bytes fileBytes(FILE* f) {
    fflush(f);
    struct stat st;
    fstat(fileno(f), &st);
    Bytes out((size_t)st.st_size);
    rewind(f);
    if (!out.empty()) {
        EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
    }
    fseek(f, 0, SEEK_END);
    return out;
}

long fileSize(FILE* f) {
    fflush(f);
    struct stat st;
    fstat(fileno(f), &st);
    return (long)st.st_size;
}

class ProofTest : public ::testing::Test {
protected:
    Solver S;
    FILE* f = nullptr;

    void SetUp() override {
        f = tmpfile();
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override {
        if (f) fclose(f);
    }
    void add(unsigned char op, const std::vector<int>& lits) { add(S, op, lits); }
    void add(Solver& s, unsigned char op, const std::vector<int>& lits) {
        vec<Lit> c;
        for (int n : lits) c.push(dimacsLit(n));
        s.binDRUP(op, c, f);
    }
    static Bytes buffered(const Solver& s) { return Bytes(s.drup_buf, s.drup_buf + s.buf_len); }
    Bytes buffered() const { return buffered(S); }
};

struct EncodingCase {
    const char* name;
    unsigned char op;
    std::vector<int> lits;
    Bytes bytes;
};

TEST_F(ProofTest, RecordEncoding) {
    const EncodingCase cases[] = {
        {"add 1 -2", 'a', {1, -2}, {0x61, 0x02, 0x05, 0x00}},
        {"delete 64: code 128 needs two bytes", 'd', {64}, {0x64, 0x80, 0x01, 0x00}},
        {"empty clause", 'a', {}, {0x61, 0x00}},
        {"code 127 is one byte", 'a', {-63}, {0x61, 0x7f, 0x00}},
        {"code 2^14-1 is two bytes", 'a', {-8191}, {0x61, 0xff, 0x7f, 0x00}},
        {"code 2^14 is three bytes", 'a', {8192}, {0x61, 0x80, 0x80, 0x01, 0x00}},
        {"code 2^21 is four bytes", 'a', {1 << 20}, {0x61, 0x80, 0x80, 0x80, 0x01, 0x00}},
        {"code 2^28 is five bytes", 'd', {1 << 27}, {0x64, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00}},
        {"largest variable", 'a', {-(1 << 30)}, {0x61, 0x81, 0x80, 0x80, 0x80, 0x08, 0x00}},
        {"clause order is kept", 'a', {3, -1, 2}, {0x61, 0x06, 0x03, 0x04, 0x00}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        S.buf_ptr = S.drup_buf;
        S.buf_len = 0;
        add(tc.op, tc.lits);
        EXPECT_EQ(buffered(), tc.bytes);
        EXPECT_EQ(buffered(), record(tc.op, tc.lits));  // the reference encoder agrees
        EXPECT_EQ(S.buf_ptr, S.drup_buf + S.buf_len);
    }
    EXPECT_EQ(fileSize(f), 0);  // nothing reached the stream
}

TEST_F(ProofTest, StrengthenLeavesOutOneLiteral) {
    vec<Lit> lits;
    for (int n : {1, -2, 3}) lits.push(dimacsLit(n));
    CRef cr = S.ca.alloc(lits, false);
    S.binDRUP_strengthen(S.ca[cr], dimacsLit(-2), f);
    EXPECT_EQ(buffered(), record('a', {1, 3}));
    // A literal that is not in the clause leaves it whole.
    S.buf_ptr = S.drup_buf;
    S.buf_len = 0;
    S.binDRUP_strengthen(S.ca[cr], dimacsLit(2), f);
    EXPECT_EQ(buffered(), record('a', {1, -2, 3}));
}

// The buffer belongs to the object and comes with its first record: a flush before any record
// neither allocates nor writes, and records of two objects never mix, in their buffers or in
// what each hands to its stream.
TEST_F(ProofTest, EachObjectHasItsOwnBufferFromItsFirstRecord) {
    EXPECT_EQ(S.drup_buf, nullptr);
    S.binDRUP_flush(f);
    EXPECT_EQ(S.drup_buf, nullptr);
    EXPECT_EQ(S.buf_len, 0);
    EXPECT_EQ(fileSize(f), 0);

    Solver T;
    FILE* g = tmpfile();
    ASSERT_NE(g, nullptr);
    add('a', {1, -2});
    ASSERT_NE(S.drup_buf, nullptr);
    EXPECT_EQ(T.drup_buf, nullptr);  // S's record allocated nothing for T
    {
        vec<Lit> c;
        c.push(dimacsLit(3));
        T.binDRUP('d', c, g);
    }
    add('a', {4});
    ASSERT_NE(T.drup_buf, nullptr);
    EXPECT_NE(T.drup_buf, S.drup_buf);
    EXPECT_EQ(T.buf_ptr, T.drup_buf + T.buf_len);
    Bytes expect_s = record('a', {1, -2}), expect_t = record('d', {3});
    const Bytes r = record('a', {4});
    expect_s.insert(expect_s.end(), r.begin(), r.end());
    EXPECT_EQ(buffered(S), expect_s);
    EXPECT_EQ(buffered(T), expect_t);
    S.binDRUP_flush(f);
    T.binDRUP_flush(g);
    EXPECT_EQ(fileBytes(f), expect_s);
    EXPECT_EQ(fileBytes(g), expect_t);
    fclose(g);

    // The first record may also be a strengthening or a piecewise one.
    for (int how = 0; how < 2; how++) {
        Solver U;
        vec<Lit> lits;
        for (int n : {1, -2, 3}) lits.push(dimacsLit(n));
        CRef cr = U.ca.alloc(lits, false);
        if (how == 0)
            U.binDRUP_strengthen(U.ca[cr], dimacsLit(3), f);
        else
            U.binDRUP_long('a', (const Lit*)U.ca[cr], 3, dimacsLit(3), f);
        EXPECT_EQ(buffered(U), record('a', {1, -2})) << (how == 0 ? "strengthen" : "long");
    }
}

// Records of 16 bytes each (14 one-byte literals): 65536 of them make exactly 1 MiB.
TEST_F(ProofTest, FlushOnlyAfterARecordPassesOneMebibyte) {
    const std::vector<int> lits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    Bytes expect;
    for (int i = 0; i < 65536; i++) {
        add('a', lits);
        Bytes r = record('a', lits);
        expect.insert(expect.end(), r.begin(), r.end());
    }
    ASSERT_EQ(expect.size(), 1048576u);
    EXPECT_EQ(S.buf_len, 1048576);  // exactly the limit: kept
    EXPECT_EQ(fileSize(f), 0);

    add('d', {-5});
    Bytes r = record('d', {-5});
    expect.insert(expect.end(), r.begin(), r.end());
    EXPECT_EQ(S.buf_len, 0);  // one byte past it: everything written in one go
    EXPECT_EQ(S.buf_ptr, S.drup_buf);
    EXPECT_EQ(fileBytes(f), expect);
    EXPECT_FALSE(S.drup_write_failed);

    // An explicit flush writes what is buffered and nothing twice.
    add('a', {7});
    S.binDRUP_flush(f);
    r = record('a', {7});
    expect.insert(expect.end(), r.begin(), r.end());
    EXPECT_EQ(fileBytes(f), expect);
    S.binDRUP_flush(f);
    EXPECT_EQ(fileBytes(f), expect);
}

// 419431 literals of five-byte codes cannot fit even an empty 2 MiB buffer.
TEST_F(ProofTest, RecordsLongerThanTheBuffer) {
    const int n = 419431;
    std::vector<int> big;
    for (int i = 0; i < n; i++) big.push_back((i % 2 ? -1 : 1) * ((1 << 27) + i));
    vec<Lit> lits;
    for (int x : big) lits.push(dimacsLit(x));
    CRef cr = S.ca.alloc(lits, false);

    Bytes expect;
    auto append = [&](const Bytes& r) { expect.insert(expect.end(), r.begin(), r.end()); };

    add('a', {1, -2});  // something already buffered in front
    append(record('a', {1, -2}));
    S.binDRUP('d', lits, f);
    append(record('d', big));
    S.binDRUP_strengthen(S.ca[cr], dimacsLit(big[1]), f);
    std::vector<int> without = big;
    without.erase(without.begin() + 1);
    append(record('a', without));
    add('a', {3});  // and the writer still works normally afterwards
    append(record('a', {3}));
    S.binDRUP_long('d', (const Lit*)S.ca[cr], 3, lit_Undef, f);
    append(record('d', {big[0], big[1], big[2]}));
    S.binDRUP_flush(f);

    EXPECT_EQ(fileBytes(f), expect);
    EXPECT_FALSE(S.drup_write_failed);
}

TEST_F(ProofTest, WriteErrorIsStickyAndStopsWriting) {
    FILE* full = fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
    const std::vector<int> lits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    vec<Lit> c;
    for (int x : lits) c.push(dimacsLit(x));
    // Enough records to pass the flush limit: the automatic flush hits the full device.
    for (int i = 0; i <= 65536; i++) S.binDRUP('a', c, full);
    EXPECT_TRUE(S.drup_write_failed);
    EXPECT_EQ(S.buf_len, 0);  // the buffer is recycled, not overrun
    fclose(full);

    // Once failed, nothing more is written, even to a healthy stream.
    add('a', {1, -2});
    S.binDRUP_flush(f);
    EXPECT_EQ(fileSize(f), 0);
    EXPECT_TRUE(S.drup_write_failed);
    EXPECT_EQ(S.buf_len, 0);
}

TEST_F(ProofTest, SmallFlushToFullDeviceIsDetected) {
    FILE* full = fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
    setvbuf(full, nullptr, _IONBF, 0);  // every fwrite reaches the device
    add('a', {1, -2});
    S.binDRUP_flush(full);
    EXPECT_TRUE(S.drup_write_failed);
    fclose(full);
}

//=================================================================================================
// DIMACS writer

class DimacsWriterTest : public ::testing::Test {
protected:
    Solver S;

    void clause(std::initializer_list<int> lits) {
        vec<Lit> ps;
        for (int n : lits) {
            while (S.nVars() < std::abs(n)) S.newVar();
            ps.push(dimacsLit(n));
        }
        S.addClause_(ps);
    }
    std::string written() {
        FILE* f = tmpfile();
        EXPECT_NE(f, nullptr);
        S.toDimacs(f);
        Bytes b = fileBytes(f);
        fclose(f);
        return std::string(b.begin(), b.end());
    }
};

TEST_F(DimacsWriterTest, InconsistentSolverWritesTheSmallestContradiction) {
    clause({1, 2});
    clause({1});
    clause({-1});
    ASSERT_FALSE(S.okay());
    EXPECT_EQ(written(), "p cnf 1 2\n1 0\n-1 0\n");
}

TEST_F(DimacsWriterTest, LevelZeroAssignmentIsFactoredOut) {
    clause({1, 2});
    clause({-1, 3, 4});
    clause({1});  // afterwards, so that both clauses above are stored
    ASSERT_EQ(S.nClauses(), 2);
    // 1 2 is satisfied and left out, -1 is dropped, 3 and 4 become 1 and 2.
    EXPECT_EQ(written(), "p cnf 2 1\n1 2 0\n");
}

TEST_F(DimacsWriterTest, VariablesAreNumberedByFirstAppearance) {
    clause({5, -3});  // stored sorted by code: -3 5
    clause({3, 7});
    clause({-7, 9, -5});
    EXPECT_EQ(written(), "p cnf 4 3\n-1 2 0\n1 3 0\n-2 -3 4 0\n");
    clause({});  // now inconsistent
    EXPECT_EQ(written(), "p cnf 1 2\n1 0\n-1 0\n");
}

TEST_F(DimacsWriterTest, NoClausesGiveAnEmptyFormula) { EXPECT_EQ(written(), "p cnf 0 0\n"); }

TEST_F(DimacsWriterTest, NamedFileAndTheVerboseLine) {
    clause({1, 2});
    clause({-2, 3});
    S.verbosity = 1;
    std::string path = ::testing::TempDir() + "orvale_writer_test.cnf";
    {
        std::ofstream old(path);
        old << "old content that must be truncated away, longer than the new one\n";
    }
    ::testing::internal::CaptureStdout();
    S.toDimacs(path.c_str());
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "c Wrote 2 clauses with 3 variables.\n");
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "p cnf 3 2\n1 2 0\n-2 3 0\n");
    std::remove(path.c_str());
}

TEST_F(DimacsWriterTest, OpenAndWriteErrorsExitWithCodeOne) {
    clause({1, 2});
    EXPECT_EXIT(S.toDimacs("/nonexistent-dir/out.cnf"), ::testing::ExitedWithCode(1),
                "could not open file /nonexistent-dir/out.cnf");
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EXIT(S.toDimacs("/dev/full"), ::testing::ExitedWithCode(1),
                    "could not write file /dev/full");
    }
}

}  // namespace
