// InputStream: the format is told by the first bytes alone, every format reads back the exact
// text whatever the caller's block size, streams of one format concatenate, NUL padding after
// a stream is skipped, any other bytes after a stream are a read error that names their
// offset, and a stream cut anywhere or damaged is a read error, never an early end.

#include <gtest/gtest.h>
#include <bzlib.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "utils/InputStream.h"

using namespace Kelmora;
using Format = InputStream::Format;

namespace {

// ---- encoders, straight from the libraries ----------------------------------------------------

std::string gzipOf(const std::string& text) {
    z_stream zs;
    memset(&zs, 0, sizeof(zs));
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, text.size()), '\0');
    zs.next_in = (Bytef*)text.data();
    zs.avail_in = (uInt)text.size();
    zs.next_out = (Bytef*)&out[0];
    zs.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string xzOf(const std::string& text) {
    std::string out(lzma_stream_buffer_bound(text.size()), '\0');
    size_t pos = 0;
    // Preset 1: fast to make, and the decoder does the same work for every preset.
    EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, (const uint8_t*)text.data(),
                                      text.size(), (uint8_t*)&out[0], &pos, out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

std::string lzmaOf(const std::string& text) {
    lzma_options_lzma opt;
    EXPECT_FALSE(lzma_lzma_preset(&opt, 1));
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_encoder(&s, &opt), LZMA_OK);
    std::string out(text.size() + text.size() / 2 + 4096, '\0');
    s.next_in = (const uint8_t*)text.data();
    s.avail_in = text.size();
    s.next_out = (uint8_t*)&out[0];
    s.avail_out = out.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

std::string bzip2Of(const std::string& text) {
    unsigned len = (unsigned)(text.size() + text.size() / 100 + 1024);
    std::string out(len, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &len, (char*)text.data(), (unsigned)text.size(),
                                       9, 0, 0),
              BZ_OK);
    out.resize(len);
    return out;
}

std::string zstdOf(const std::string& text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    size_t n = ZSTD_compress(&out[0], out.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

struct Codec {
    const char* name;
    Format format;
    std::string (*encode)(const std::string&);
    bool concatenates; // a .lzma file holds one stream
};

const Codec codecs[] = {
    {"gzip", Format::Gzip, gzipOf, true},   {"xz", Format::Xz, xzOf, true},
    {"lzma", Format::Lzma, lzmaOf, false},  {"bzip2", Format::Bzip2, bzip2Of, true},
    {"zstd", Format::Zstd, zstdOf, true},
};

// ---- reading ------------------------------------------------------------------------------------

// A DIMACS-like text of about `bytes` bytes, varied enough to give the decoders real work.
std::string sampleText(size_t bytes, unsigned seed) {
    std::string text = "p cnf 5000 0\n";
    uint32_t x = seed * 2654435761u + 1;
    while (text.size() < bytes) {
        for (int k = 0; k < 3; k++) {
            x = x * 1664525u + 1013904223u;
            int v = (int)(x >> 8) % 5000 + 1;
            text += std::to_string((x & 1) ? v : -v) + " ";
        }
        text += "0\n";
    }
    return text;
}

struct Outcome {
    std::string text;  // the bytes read before the end or the error
    bool failed;       // read() returned -1
    std::string error; // error() then
    Format format;
};

// Reads the bytes through a memfd (a regular file without a path) in blocks of `block`.
Outcome readAll(const std::string& bytes, size_t block) {
    int fd = memfd_create("input_stream_test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Outcome out{"", false, "", Format::Unknown};
    {
        InputStream in;
        in.attach(fd);
        std::vector<unsigned char> buf(block);
        for (;;) {
            long n = in.read(buf.data(), block);
            if (n < 0) {
                out.failed = true;
                out.error = in.error() != nullptr ? in.error() : "";
                EXPECT_EQ(in.read(buf.data(), block), -1) << "an error must stay";
                break;
            }
            if (n == 0) break;
            EXPECT_LE((size_t)n, block);
            out.text.append((const char*)buf.data(), (size_t)n);
        }
        out.format = in.format();
    }
    close(fd);
    return out;
}

// ---- sniffing -------------------------------------------------------------------------------------

TEST(InputStreamSniff, FirstBytesTellTheFormat) {
    const std::string ff8(8, '\xff');
    struct Case {
        const char* what;
        std::string bytes;
        Format want;
    } cases[] = {
        {"gzip magic", std::string("\x1f\x8b\x08\0", 4), Format::Gzip},
        {"xz magic", std::string("\xfd" "7zXZ\0\0\0", 8), Format::Xz},
        {"bzip2 magic", "BZh91AY&SY", Format::Bzip2},
        {"zstd frame", std::string("\x28\xb5\x2f\xfd\x20\x00", 6), Format::Zstd},
        {"zstd skippable frame", std::string("\x5a\x2a\x4d\x18\0\0\0\0", 8), Format::Zstd},
        {"lzma, unknown size", std::string("\x5d\x00\x00\x80\x00", 5) + ff8, Format::Lzma},
        {"lzma, 3 * 2^20 dictionary, known size",
         std::string("\x5d\x00\x00\x30\x00\x10\x00\x00\x00\x00\x00\x00\x00", 13), Format::Lzma},
        // Near misses are plain text, for the parser to judge.
        {"empty", "", Format::Plain},
        {"one gzip byte", "\x1f", Format::Plain},
        {"xz magic without its NUL", "\xfd" "7zXZ!", Format::Plain},
        {"BZ only", "BZ", Format::Plain},
        {"zstd magic cut", "\x28\xb5\x2f", Format::Plain},
        {"lzma header cut at 12 bytes", std::string("\x5d\x00\x00\x80\x00", 5) + ff8.substr(1),
         Format::Plain},
        {"lzma, dictionary not 2^n or 2^n + 2^(n-1)",
         std::string("\x5d\x01\x02\x03\x04", 5) + ff8, Format::Plain},
        {"lzma, properties byte 225", std::string("\xe1\x00\x00\x80\x00", 5) + ff8,
         Format::Plain},
        {"lzma, size of 2^40", std::string("\x5d\x00\x00\x80\x00\0\0\0\0\0\x01\0\0", 13),
         Format::Plain},
        {"header line", "p cnf 3 2\n1 -2 0\n2 3 0\n", Format::Plain},
        {"comment line", "c a comment line\n", Format::Plain},
        {"clause first", "1 -2 0\n2 3 0\n", Format::Plain},
        {"blanks first", "   \t\np cnf 1 1\n", Format::Plain},
        {"CRLF text", "c x\r\np cnf 1 1\r\n1 0\r\n", Format::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputStream::sniff((const unsigned char*)c.bytes.data(), c.bytes.size()),
                  c.want)
            << c.what;
}

// Sniffing only reads: plain input comes out byte for byte, also when it looks almost like a
// compressed stream and when it is shorter than the bytes the sniffing asks for.
TEST(InputStreamRead, PlainInputIsHandedOverUnchanged) {
    for (const std::string& text : {std::string(""), std::string("1 0\n"),
                                    std::string("BZ\n"), std::string("\x1f\n1 0\n"),
                                    sampleText(3 << 20, 1)}) {
        for (size_t block : {(size_t)1, (size_t)5, (size_t)1 << 20}) {
            if (block == 1 && text.size() > 100000) continue;
            Outcome got = readAll(text, block);
            EXPECT_FALSE(got.failed) << got.error;
            EXPECT_EQ(got.format, Format::Plain);
            EXPECT_TRUE(got.text == text) << "size " << text.size() << ", block " << block;
        }
    }
}

// Plain text on a pipe whose writer has not finished is handed over as soon as its first bytes
// show it is no compressed stream, without waiting for the bytes sniffing may need.
TEST(InputStreamRead, ShortPlainInputOnAnOpenPipeIsNotHeldBack) {
    for (const char* text : {"p cnf 1 1\n", "1 0\n", "c\n"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text, strlen(text)), (ssize_t)strlen(text));
        InputStream in;
        in.attach(fds[0]);
        unsigned char buf[64];
        alarm(20); // a stream that waited would block here for good: end the test instead
        long n = in.read(buf, sizeof(buf));
        alarm(0);
        EXPECT_EQ(n, (long)strlen(text)) << text;
        EXPECT_EQ(in.format(), Format::Plain);
        close(fds[1]);
        EXPECT_EQ(in.read(buf, sizeof(buf)), 0);
        close(fds[0]);
    }
}

// ---- every format -------------------------------------------------------------------------------

class InputStreamFormat : public ::testing::TestWithParam<Codec> {};

// Over 1 MiB of compressed input (so the compressed bytes take several refills) read in
// blocks of every size that matters: one byte, odd sizes, the reader's own 1 MiB.
TEST_P(InputStreamFormat, ReadsBackTheTextInAnyBlockSize) {
    const Codec& c = GetParam();
    std::string text = sampleText(5 << 20, 2);
    std::string packed = c.encode(text);
    ASSERT_GT(packed.size(), (size_t)1 << 20) << "the compressed input must span refills";
    for (size_t block : {(size_t)1, (size_t)4093, (size_t)1 << 20}) {
        std::string input = block == 1 ? c.encode(text.substr(0, 50000)) : packed;
        const std::string& want = block == 1 ? text.substr(0, 50000) : text;
        Outcome got = readAll(input, block);
        EXPECT_FALSE(got.failed) << got.error;
        EXPECT_EQ(got.format, c.format);
        EXPECT_TRUE(got.text == want) << "block " << block << ": " << got.text.size()
                                      << " bytes of " << want.size();
    }
}

// The rule after a complete stream: NUL bytes are padding; then the input ends, or the same
// format's magic starts another stream, which must be sound; anything else is an error that
// names the offset of its first byte.
TEST_P(InputStreamFormat, StreamsConcatenateAndOtherBytesAfterThemAreAnError) {
    const Codec& c = GetParam();
    std::string a = sampleText(200000, 3), b = sampleText(100000, 4);
    const std::string packed = c.encode(a);
    const std::string at = "unexpected data after the end of the " +
                           std::string(InputStream::formatName(c.format)) +
                           " stream, at byte offset ";
    Outcome padded = readAll(packed + std::string(4096, '\0'), 4096);
    EXPECT_FALSE(padded.failed) << padded.error;
    EXPECT_TRUE(padded.text == a);
    // Text after the stream, after padding, and a stream of another format.
    const std::string other = c.format == Format::Gzip ? xzOf(b) : gzipOf(b);
    for (const std::string& tail :
         {std::string("garbage after the stream\n"), std::string(7, '\0') + "1 0\n", other}) {
        Outcome got = readAll(packed + tail, 4096);
        EXPECT_TRUE(got.failed) << "trailing bytes were ignored";
        size_t nuls = tail[0] == '\0' ? 7 : 0;
        EXPECT_EQ(got.error, at + std::to_string(packed.size() + nuls));
    }
    // Past a refill of the compressed input: the offset counts from the start of the input.
    std::string big = sampleText(5 << 20, 8);
    std::string big_packed = c.encode(big);
    ASSERT_GT(big_packed.size(), (size_t)1 << 20);
    Outcome late = readAll(big_packed + "x", 1 << 20);
    EXPECT_TRUE(late.failed);
    EXPECT_EQ(late.error, at + std::to_string(big_packed.size()));
    Outcome second = readAll(packed + c.encode(b), 4096);
    if (!c.concatenates) { // a .lzma file holds one stream
        EXPECT_TRUE(second.failed);
        EXPECT_EQ(second.error, at + std::to_string(packed.size()));
        return;
    }
    EXPECT_FALSE(second.failed) << second.error;
    EXPECT_TRUE(second.text == a + b);
    Outcome after_padding = readAll(packed + std::string(8, '\0') + c.encode(b), 4096);
    EXPECT_FALSE(after_padding.failed) << after_padding.error;
    EXPECT_TRUE(after_padding.text == a + b);
    std::string head = c.encode(b).substr(0, 8); // the magic and a little more
    Outcome broken = readAll(packed + head, 4096);
    EXPECT_TRUE(broken.failed) << "a second stream cut after its header went unnoticed";
}

// A stream cut at any point is an error, never a shorter text.
TEST_P(InputStreamFormat, ACutStreamIsAnErrorWhereverItIsCut) {
    const Codec& c = GetParam();
    std::string text = sampleText(300000, 5);
    std::string packed = c.encode(text);
    std::vector<size_t> cuts = {packed.size() - 1, packed.size() - 4, packed.size() / 2, 20};
    // Right after the magic number (shorter input does not have the format's magic at all,
    // and is plain text for the parser to reject); a .lzma header needs 13 bytes to be seen.
    if (c.format != Format::Lzma) cuts.push_back(c.format == Format::Xz ? 6 : 4);
    for (size_t cut : cuts) {
        Outcome got = readAll(packed.substr(0, cut), 65536);
        EXPECT_TRUE(got.failed) << "cut at " << cut << " of " << packed.size();
        EXPECT_EQ(got.error, "unexpected end of file") << "cut at " << cut;
        EXPECT_TRUE(text.compare(0, got.text.size(), got.text) == 0) << "cut at " << cut;
    }
}

// Flipped bytes in the body are caught (by the decoder or the stream's check), except in a
// .lzma file, which has no check: there the damage must at least not pass silently as the
// text.
TEST_P(InputStreamFormat, DamagedDataIsAnError) {
    const Codec& c = GetParam();
    std::string text = sampleText(300000, 6);
    std::string packed = c.encode(text);
    for (size_t at : {packed.size() / 3, packed.size() / 2, packed.size() - 40}) {
        std::string bad = packed;
        for (size_t i = at; i < at + 8; i++) bad[i] ^= 0x5a;
        Outcome got = readAll(bad, 1 << 20);
        if (c.format == Format::Lzma)
            EXPECT_TRUE(got.failed || got.text != text) << "damage at " << at;
        else
            EXPECT_TRUE(got.failed) << "damage at " << at;
        if (got.failed) {
            EXPECT_FALSE(got.error.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, InputStreamFormat, ::testing::ValuesIn(codecs),
                         [](const ::testing::TestParamInfo<Codec>& p) {
                             return std::string(p.param.name);
                         });

// ---- files --------------------------------------------------------------------------------------

TEST(InputStreamFile, OpenAndReadErrorsAreReported) {
    InputStream missing;
    errno = 0;
    EXPECT_FALSE(missing.open("/nonexistent/dir/x.cnf"));
    EXPECT_EQ(errno, ENOENT);

    std::string dir = ::testing::TempDir() + "orvale_input_stream_dir_" + std::to_string(getpid());
    ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
    InputStream d;
    ASSERT_TRUE(d.open(dir.c_str())); // a directory opens, and fails on reading
    unsigned char buf[64];
    EXPECT_EQ(d.read(buf, sizeof(buf)), -1);
    ASSERT_NE(d.error(), nullptr);
    EXPECT_STREQ(d.error(), strerror(EISDIR));
    rmdir(dir.c_str());

    // After close() nothing more is read, and the descriptor is given back.
    std::string path = dir + ".cnf";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("1 0\n", f);
    fclose(f);
    InputStream p;
    ASSERT_TRUE(p.open(path.c_str()));
    EXPECT_EQ(p.read(buf, 2), 2);
    p.close();
    EXPECT_EQ(p.read(buf, 2), -1);
    unlink(path.c_str());
}

} // namespace
