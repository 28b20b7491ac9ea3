/*
 * Buffered byte source over InputStream and the token functions of the DIMACS reader.
 *
 * InputStream reads plain input and every compressed format it recognises alike, so one reader
 * serves all of them.  Calling into a decoder per byte would dominate the reading time of large
 * formulas, so StreamBuffer pulls 1 MiB blocks with InputStream::read and hands out bytes from
 * its own array: the per-byte work is an index comparison and an increment, and the refill sits
 * on a cold, out-of-line path.  The array is on the heap: a megabyte of stack could not be had
 * under a small address-space limit and would end the process with a segmentation fault, while
 * a failed allocation is an ordinary OutOfMemoryException.  A refill counts the line feeds of
 * the block it drops, so that an error message can name the line it stands in.
 *
 * End of input and failure must not look alike.  A read error (e.g. EISDIR for a directory) or
 * a damaged or truncated compressed stream would otherwise end the formula early and silently,
 * and the solver would answer for a different formula.  So a failed read prints an error naming
 * the input and ends the program with exit code 1.  A decoder running out of memory is not a
 * read error but the process running out of memory: InputStream raises OutOfMemoryException
 * like every other allocation.
 *
 * Integers are accumulated in 64 bits against a caller-supplied bound on the magnitude and
 * the reading stops as soon as the bound is passed, so no value ever wraps around; a number
 * beyond the bound is a parse error (exit code 3) that names the number.
 *
 * The token functions are templates over the byte source: anything with operator* (current
 * byte 0..255 or EOF) and operator++ (advance) will do.
 */
#ifndef Kelmora_ParseUtils_h
#define Kelmora_ParseUtils_h

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mtl/XAlloc.h"
#include "utils/ErrorNote.h"
#include "utils/InputStream.h"

namespace Kelmora {

//-------------------------------------------------------------------------------------------------
// A simple buffered character stream class:

static const int buffer_size = 1048576;

class StreamBuffer {
    InputStream& in;      // owned by the caller
    unsigned char* buf;   // the current block of input, buffer_size bytes
    int pos;              // index of the current byte in buf
    int size;             // valid bytes in buf (0 at the end of input)
    int64_t lines_before; // line feeds in the blocks before the current one
    int last_byte;        // the last byte of the blocks before the current one (EOF: none)
    const char* name;     // the input's name, for error messages

    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    void assureLookahead() {
        if (pos >= size) refill();
    }

    __attribute__((noinline)) void refill() {
        lines_before += countLineFeeds(size);
        if (size > 0) last_byte = buf[size - 1];
        pos = 0;
        long r = in.read(buf, buffer_size);
        size = r < 0 ? 0 : (int)r;
        memset(buf + size, 0, 8);
        if (r < 0) readError();
    }

    int64_t countLineFeeds(int end) const {
        int64_t n = 0;
        for (int i = 0; i < end; i++) n += buf[i] == '\n';
        return n;
    }

    __attribute__((noinline, cold)) void readError() {
        const char* msg = in.error();
        reportError("c ERROR! Could not read input %s: %s\n", name,
                    msg != nullptr ? msg : "read error");
        exit(1);
    }

public:
    explicit StreamBuffer(InputStream& i, const char* input_name = "<stdin>")
        : in(i), buf(nullptr), pos(0), size(0), lines_before(0), last_byte(EOF), name(input_name) {
        // + the stop byte after the block and the rest of a word read at its last byte
        buf = (unsigned char*)malloc(buffer_size + 8);
        if (buf == nullptr) throw OutOfMemoryException();
        try {
            assureLookahead();
        } catch (...) {
            free(buf);
            throw;
        }
    }
    ~StreamBuffer() { free(buf); }

    int operator*() const { return (pos >= size) ? EOF : buf[pos]; }
    void operator++() {
        pos++;
        assureLookahead();
    }
    int position() const { return pos; }

    // The common case of parseInt without a test per byte for the end of the block: the zero
    // byte after the block stops the scans like any other byte that is neither blank nor digit.
    // Succeeds, and consumes the blanks and the number, only when an integer of at most
    // max_magnitude ends inside the block; otherwise nothing is consumed and parseInt's byte by
    // byte reading takes over, errors, block boundaries and all.
    bool parseIntInBlock(int64_t max_magnitude, int& out) {
        const unsigned char* p = buf + pos;
        while (*p == ' ' || (unsigned)(*p - 9) <= 4) p++;
        bool neg = false;
        if (*p == '-') {
            neg = true;
            p++;
        } else if (*p == '+')
            p++;
        if ((unsigned)(*p - '0') > 9) return false;
        int64_t val = 0;
        // Up to seven digits at once from one 8-byte word (first byte lowest): a byte is a digit
        // when its xor with '0' is below 10, i.e. when adding 0x76 leaves its top bit clear.  A
        // carry out of a byte happens only for a non-digit, so the lowest flagged byte is the
        // first non-digit.  The digits, moved to the top of the word behind zero digits, are then
        // combined in pairs, fours and eights (Lemire, "Number parsing at a gigabyte per second",
        // Software: Practice and Experience 2021).
        uint64_t x;
        memcpy(&x, p, 8);
        const uint64_t d = x ^ 0x3030303030303030ull;
        const uint64_t flags = ((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull;
        if (flags != 0) {
            const int len = __builtin_ctzll(flags) >> 3;
            uint64_t v = d << (64 - 8 * len);
            v = (v * 2561) >> 8 & 0x00FF00FF00FF00FFull;
            v = (v * 6553601) >> 16 & 0x0000FFFF0000FFFFull;
            v = (v * 42949672960001ull) >> 32;
            val = (int64_t)v;
            if (val > max_magnitude) return false;
            p += len;
        } else {
            do {
                val = val * 10 + (*p - '0');
                if (val > max_magnitude) return false;
                p++;
            } while ((unsigned)(*p - '0') <= 9);
        }
        if (p >= buf + size) return false;  // the number may go on in the next block
        pos = (int)(p - buf);
        out = neg ? (int)-val : (int)val;
        return true;
    }
    // The number (from 1) of the line the current byte stands in; at the end of the input, the
    // number of the last line.
    int64_t line() const {
        if (pos < size) return lines_before + countLineFeeds(pos) + 1;
        return lines_before + (last_byte == '\n' && lines_before > 0 ? 0 : 1);
    }
};

//-------------------------------------------------------------------------------------------------
// Generic parse functions parametrized over the byte source.

template<class B>
static bool isEof(B& in) {
    return *in == EOF;
}

template<class B>
static void skipWhitespace(B& in) {
    for (;;) {
        int c = *in;
        if (c != ' ' && (c < 9 || c > 13)) return;
        ++in;
    }
}

template<class B>
static void skipLine(B& in) {
    for (;;) {
        int c = *in;
        if (c == EOF) return;
        ++in;
        if (c == '\n') return;
    }
}

// Consumes str byte by byte; stops at (and leaves the stream on) the first byte that differs.
template<class B>
static bool eagerMatch(B& in, const char* str) {
    for (; *str != '\0'; ++str, ++in)
        if (*str != *in) return false;
    return true;
}

// Error paths, kept out of line so the digit loop stays small.  A byte that is not printable
// ASCII is shown as \xNN; the end of the input inside a clause is said so, with the line.
template<class B>
[[noreturn]] __attribute__((noinline, cold)) static void unexpectedChar(B& in, int c) {
    if (c == EOF) {
        reportError("PARSE ERROR! Unexpected end of input in line %lld: the last clause is not "
                    "ended by 0\n",
                    (long long)in.line());
    } else if (c >= 0x20 && c < 0x7f) {
        reportError("PARSE ERROR! Unexpected char: %c\n", c);
    } else {
        reportError("PARSE ERROR! Unexpected char: \\x%02x\n", c & 0xff);
    }
    exit(3);
}

// Reports a number whose magnitude passed the bound.  `val` holds the digits read so far
// (including the current one, on which the stream still stands); the rest of the digit
// string is consumed and printed too, up to a bounded length.
template<class B>
[[noreturn]] __attribute__((noinline, cold)) static void numberTooLarge(B& in, bool neg,
                                                                        int64_t val) {
    static const int max_digits = 40;
    char text[max_digits + 8];
    int len = snprintf(text, sizeof(text), "%s%lld", neg ? "-" : "", (long long)val);
    bool cut = false;
    for (++in; *in >= '0' && *in <= '9'; ++in) {
        if (len < max_digits)
            text[len++] = (char)*in;
        else
            cut = true;
    }
    text[len] = '\0';
    reportError("PARSE ERROR! Number too large: %s%s\n", text, cut ? "..." : "");
    exit(3);
}

// One signed decimal integer, after optional whitespace; its magnitude must not exceed
// max_magnitude (at most 2147483647).
template<class B>
static int parseInt(B& in, int64_t max_magnitude = INT32_MAX) {
    bool neg = false;
    skipWhitespace(in);
    int c = *in;
    if (c == '-') {
        neg = true;
        ++in;
    } else if (c == '+') {
        ++in;
    }
    c = *in;
    if (c < '0' || c > '9') unexpectedChar(in, c);
    int64_t val = 0;
    do {
        val = val * 10 + (c - '0');
        if (val > max_magnitude) numberTooLarge(in, neg, val);
        ++in;
        c = *in;
    } while (c >= '0' && c <= '9');
    return neg ? (int)-val : (int)val;
}

// The same on the buffered source, through its in-block fast path first.
static inline int parseInt(StreamBuffer& in, int64_t max_magnitude = INT32_MAX) {
    int v;
    if (in.parseIntInBlock(max_magnitude, v)) return v;
    return parseInt<StreamBuffer>(in, max_magnitude);
}

} // namespace Kelmora

#endif
