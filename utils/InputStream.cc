#include "utils/InputStream.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "mtl/XAlloc.h"

namespace Kelmora {

namespace {

const size_t in_buf_size = 1 << 20;
const char* const truncated_msg = "unexpected end of file";

const unsigned char xz_magic[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};
const unsigned char zstd_magic[4] = {0x28, 0xb5, 0x2f, 0xfd};

bool isGzip(const unsigned char* p, size_t n) { return n >= 2 && p[0] == 0x1f && p[1] == 0x8b; }
bool isXz(const unsigned char* p, size_t n) { return n >= 6 && memcmp(p, xz_magic, 6) == 0; }
bool isBzip2(const unsigned char* p, size_t n) {
    return n >= 3 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h';
}
// A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F, little endian).
bool isZstd(const unsigned char* p, size_t n) {
    if (n < 4) return false;
    if (memcmp(p, zstd_magic, 4) == 0) return true;
    return (p[0] & 0xf0) == 0x50 && p[1] == 0x2a && p[2] == 0x4d && p[3] == 0x18;
}
// The legacy .lzma header: properties, a 32-bit dictionary size and a 64-bit uncompressed
// size, both little endian.  Held to the same bounds as liblzma's automatic detection, so
// that text is not mistaken for it.
bool isLzma(const unsigned char* p, size_t n) {
    if (n < 13 || p[0] >= 9 * 5 * 5) return false;
    uint32_t dict = (uint32_t)p[1] | (uint32_t)p[2] << 8 | (uint32_t)p[3] << 16 |
                    (uint32_t)p[4] << 24;
    if (dict != UINT32_MAX) {
        uint32_t d = dict - 1;
        d |= d >> 2;
        d |= d >> 3;
        d |= d >> 4;
        d |= d >> 8;
        d |= d >> 16;
        if (++d != dict) return false; // not 2^n or 2^n + 2^(n-1)
    }
    uint64_t size = 0;
    for (int i = 0; i < 8; i++) size |= (uint64_t)p[5 + i] << (8 * i);
    return size == UINT64_MAX || size < ((uint64_t)1 << 38);
}

// Could these first n bytes (fewer than sniffing may need) still grow into a compressed
// stream's header?  When not, the input is plain and is handed over at once: a line typed on a
// terminal or written to a pipe is read without waiting for more bytes.
bool mayBeCompressed(const unsigned char* p, size_t n) {
    auto prefixOf = [&](const unsigned char* magic, size_t len) {
        return n < len && memcmp(p, magic, n) == 0;
    };
    static const unsigned char gzip_magic[2] = {0x1f, 0x8b};
    static const unsigned char bzip2_magic[3] = {'B', 'Z', 'h'};
    static const unsigned char skippable[4] = {0x50, 0x2a, 0x4d, 0x18};
    if (n == 0 || prefixOf(gzip_magic, 2) || prefixOf(xz_magic, 6) || prefixOf(bzip2_magic, 3) ||
        prefixOf(zstd_magic, 4))
        return true;
    if (n < 4 && (p[0] & 0xf0) == 0x50 && memcmp(p + 1, skippable + 1, n - 1) == 0) return true;
    if (n >= 13 || p[0] >= 9 * 5 * 5) return false;
    // A .lzma header: the dictionary size bytes seen so far must begin one of the sizes
    // allowed, 2^k, 2^k + 2^(k-1) or UINT32_MAX (little endian); the size field that follows
    // can still be anything.
    size_t known = n < 5 ? n - 1 : 4;
    for (int k = 0; k <= 32; k++) {
        for (int three = 0; three <= 1; three++) {
            if (three && (k == 0 || k == 32)) continue;
            uint64_t d = k == 32 ? UINT32_MAX
                                 : ((uint64_t)1 << k) + (three ? (uint64_t)1 << (k - 1) : 0);
            if (d > UINT32_MAX) continue;
            bool match = true;
            for (size_t i = 0; i < known && match; i++)
                match = p[1 + i] == (unsigned char)(d >> (8 * i));
            if (match) return true;
        }
    }
    return false;
}

} // namespace

//-------------------------------------------------------------------------------------------------
// The decoders' state; only the one of the input's format is set up.

struct InputStream::Decoder {
    z_stream zs;
    lzma_stream xz;
    bz_stream bz;
    ZSTD_DStream* zstd;
    bool zs_on, xz_on, bz_on;

    Decoder() : xz(LZMA_STREAM_INIT), zstd(nullptr), zs_on(false), xz_on(false), bz_on(false) {
        memset(&zs, 0, sizeof(zs));
        memset(&bz, 0, sizeof(bz));
    }
    ~Decoder() {
        if (zs_on) inflateEnd(&zs);
        if (xz_on) lzma_end(&xz);
        if (bz_on) BZ2_bzDecompressEnd(&bz);
        if (zstd != nullptr) ZSTD_freeDStream(zstd);
    }
};

InputStream::InputStream()
    : fd(-1), owns_fd(false), in_buf(nullptr), in_pos(0), in_len(0), in_eof(false), finished(false),
      consumed(0), fmt(Format::Unknown), dec(nullptr), err(nullptr) {
    err_text[0] = '\0';
}

InputStream::~InputStream() { close(); }

void InputStream::close() {
    delete dec;
    dec = nullptr;
    free(in_buf);
    in_buf = nullptr;
    if (owns_fd && fd >= 0) ::close(fd);
    fd = -1;
    owns_fd = false;
    if (err == nullptr) fail("the input is closed");
}

bool InputStream::open(const char* path) {
    int f;
    do f = ::open(path, O_RDONLY | O_CLOEXEC);
    while (f < 0 && errno == EINTR);
    if (f < 0) return false;
    fd = f;
    owns_fd = true;
    return true;
}

void InputStream::attach(int descriptor) {
    fd = descriptor;
    owns_fd = false;
}

const char* InputStream::formatName(Format f) {
    switch (f) {
    case Format::Plain: return "plain";
    case Format::Gzip: return "gzip";
    case Format::Xz: return "xz";
    case Format::Lzma: return "lzma";
    case Format::Bzip2: return "bzip2";
    case Format::Zstd: return "zstd";
    default: return "unknown";
    }
}

InputStream::Format InputStream::sniff(const unsigned char* p, size_t n) {
    if (isGzip(p, n)) return Format::Gzip;
    if (isXz(p, n)) return Format::Xz;
    if (isBzip2(p, n)) return Format::Bzip2;
    if (isZstd(p, n)) return Format::Zstd;
    if (isLzma(p, n)) return Format::Lzma;
    return Format::Plain;
}

bool InputStream::fail(const char* msg) {
    snprintf(err_text, sizeof(err_text), "%s", msg);
    err = err_text;
    return false;
}

bool InputStream::failErrno() { return fail(strerror(errno)); }

bool InputStream::fill() {
    if (in_pos > 0) { // keep the unread bytes, at the front
        memmove(in_buf, in_buf + in_pos, in_len - in_pos);
        consumed += in_pos;
        in_len -= in_pos;
        in_pos = 0;
    }
    while (in_len < in_buf_size) {
        ssize_t r = ::read(fd, in_buf + in_len, in_buf_size - in_len);
        if (r < 0) {
            if (errno == EINTR) continue;
            return failErrno();
        }
        if (r == 0) in_eof = true;
        in_len += (size_t)r;
        return true;
    }
    return true;
}

bool InputStream::ensure(size_t k) {
    while (in_len - in_pos < k && !in_eof)
        if (!fill()) return false;
    return true;
}

// Sniffs the format and sets up its decoder.
bool InputStream::start() {
    in_buf = (unsigned char*)malloc(in_buf_size);
    if (in_buf == nullptr) throw OutOfMemoryException();
    do
        if (!fill()) return false;
    while (in_len < 13 && !in_eof && mayBeCompressed(in_buf, in_len));
    fmt = sniff(in_buf, in_len);
    if (fmt == Format::Plain) return true;
    dec = new Decoder;
    switch (fmt) {
    case Format::Gzip: {
        int r = inflateInit2(&dec->zs, 16 + MAX_WBITS);
        if (r == Z_MEM_ERROR) throw OutOfMemoryException();
        if (r != Z_OK) return fail("cannot set up the gzip decoder");
        dec->zs_on = true;
        break;
    }
    case Format::Xz:
    case Format::Lzma: {
        lzma_ret r = fmt == Format::Xz ? lzma_stream_decoder(&dec->xz, UINT64_MAX, 0)
                                       : lzma_alone_decoder(&dec->xz, UINT64_MAX);
        if (r == LZMA_MEM_ERROR) throw OutOfMemoryException();
        if (r != LZMA_OK) return fail("cannot set up the xz decoder");
        dec->xz_on = true;
        break;
    }
    case Format::Bzip2: {
        int r = BZ2_bzDecompressInit(&dec->bz, 0, 0);
        if (r == BZ_MEM_ERROR) throw OutOfMemoryException();
        if (r != BZ_OK) return fail("cannot set up the bzip2 decoder");
        dec->bz_on = true;
        break;
    }
    case Format::Zstd:
    {
        dec->zstd = ZSTD_createDStream();
        if (dec->zstd == nullptr) throw OutOfMemoryException();
        // Frames made with long windows (zstd --long) are read too, like xz streams with a
        // large dictionary: the window is the memory the frame asks for.
        ZSTD_bounds b = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
        if (!ZSTD_isError(b.error)) ZSTD_DCtx_setParameter(dec->zstd, ZSTD_d_windowLogMax, b.upperBound);
        break;
    }
    default: break;
    }
    return true;
}

long InputStream::read(unsigned char* out, size_t n) {
    if (err != nullptr) return -1;
    if (fmt == Format::Unknown && !start()) return -1;
    if (n == 0) return 0;
    return fmt == Format::Plain ? readPlain(out, n) : readCompressed(out, n);
}

long InputStream::readPlain(unsigned char* out, size_t n) {
    if (in_pos < in_len) { // the bytes read for sniffing come first
        size_t k = in_len - in_pos < n ? in_len - in_pos : n;
        memcpy(out, in_buf + in_pos, k);
        in_pos += k;
        return (long)k;
    }
    for (;;) {
        ssize_t r = ::read(fd, out, n);
        if (r >= 0) return (long)r;
        if (errno != EINTR) {
            failErrno();
            return -1;
        }
    }
}

// After a stream's end: true when another stream of the same format follows (its decoder is
// reset), false when the input ends here, after NUL padding at most, or on an error.
bool InputStream::nextStream() {
    for (;;) { // padding
        if (!ensure(1)) return false;
        if (in_pos == in_len) return false; // the end of the input
        if (in_buf[in_pos] != 0) break;
        in_pos++;
    }
    switch (fmt) {
    case Format::Gzip:
        if (!ensure(2)) return false;
        if (!isGzip(in_buf + in_pos, in_len - in_pos)) return trailing();
        if (inflateReset(&dec->zs) != Z_OK) return fail("cannot reset the gzip decoder");
        return true;
    case Format::Xz: {
        if (!ensure(6)) return false;
        if (!isXz(in_buf + in_pos, in_len - in_pos)) return trailing();
        lzma_ret r = lzma_stream_decoder(&dec->xz, UINT64_MAX, 0);
        if (r == LZMA_MEM_ERROR) throw OutOfMemoryException();
        if (r != LZMA_OK) return fail("cannot reset the xz decoder");
        return true;
    }
    case Format::Bzip2: {
        if (!ensure(3)) return false;
        if (!isBzip2(in_buf + in_pos, in_len - in_pos)) return trailing();
        BZ2_bzDecompressEnd(&dec->bz);
        dec->bz_on = false;
        memset(&dec->bz, 0, sizeof(dec->bz));
        int r = BZ2_bzDecompressInit(&dec->bz, 0, 0);
        if (r == BZ_MEM_ERROR) throw OutOfMemoryException();
        if (r != BZ_OK) return fail("cannot reset the bzip2 decoder");
        dec->bz_on = true;
        return true;
    }
    case Format::Zstd:
        // The decoder starts a new frame by itself after a finished one.
        if (!ensure(4)) return false;
        return isZstd(in_buf + in_pos, in_len - in_pos) || trailing();
    default: // a .lzma file holds one stream
        return trailing();
    }
}

bool InputStream::trailing() {
    char msg[128];
    snprintf(msg, sizeof(msg),
             "unexpected data after the end of the %s stream, at byte offset %llu", formatName(fmt),
             consumed + (unsigned long long)in_pos);
    return fail(msg);
}

long InputStream::readCompressed(unsigned char* out, size_t n) {
    size_t produced = 0;
    while (produced == 0 && !finished) {
        if (in_pos == in_len && !in_eof && !fill()) break;
        const unsigned char* in = in_buf + in_pos;
        size_t avail = in_len - in_pos;
        unsigned char* o = out + produced;
        size_t room = n - produced;
        size_t used = 0, made = 0;
        bool end = false;
        // Decoders take at most 4 GiB a call in some formats; blocks here are far smaller.
        switch (fmt) {
        case Format::Gzip: {
            z_stream& zs = dec->zs;
            zs.next_in = (Bytef*)in;
            zs.avail_in = (uInt)avail;
            zs.next_out = o;
            zs.avail_out = (uInt)room;
            int r = inflate(&zs, Z_NO_FLUSH);
            used = avail - zs.avail_in;
            made = room - zs.avail_out;
            if (r == Z_STREAM_END)
                end = true;
            else if (r == Z_MEM_ERROR)
                throw OutOfMemoryException();
            else if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_STREAM_ERROR)
                fail(zs.msg != nullptr ? zs.msg : "compressed data is corrupt");
            break;
        }
        case Format::Xz:
        case Format::Lzma: {
            lzma_stream& xz = dec->xz;
            xz.next_in = in;
            xz.avail_in = avail;
            xz.next_out = o;
            xz.avail_out = room;
            lzma_ret r = lzma_code(&xz, in_eof ? LZMA_FINISH : LZMA_RUN);
            used = avail - xz.avail_in;
            made = room - xz.avail_out;
            switch (r) {
            case LZMA_OK: break;
            case LZMA_STREAM_END: end = true; break;
            case LZMA_MEM_ERROR:
            case LZMA_MEMLIMIT_ERROR: throw OutOfMemoryException();
            case LZMA_FORMAT_ERROR: fail("file format not recognized"); break;
            case LZMA_OPTIONS_ERROR: fail("unsupported compression options"); break;
            case LZMA_DATA_ERROR: fail("compressed data is corrupt"); break;
            case LZMA_BUF_ERROR: fail(truncated_msg); break;
            default: fail("xz decoder error"); break;
            }
            break;
        }
        case Format::Bzip2: {
            bz_stream& bz = dec->bz;
            bz.next_in = (char*)in;
            bz.avail_in = (unsigned)avail;
            bz.next_out = (char*)o;
            bz.avail_out = (unsigned)room;
            int r = BZ2_bzDecompress(&bz);
            used = avail - bz.avail_in;
            made = room - bz.avail_out;
            switch (r) {
            case BZ_OK: break;
            case BZ_STREAM_END: end = true; break;
            case BZ_MEM_ERROR: throw OutOfMemoryException();
            case BZ_DATA_ERROR_MAGIC: fail("bad bzip2 header"); break;
            case BZ_DATA_ERROR: fail("compressed data is corrupt"); break;
            default: fail("bzip2 decoder error"); break;
            }
            break;
        }
        case Format::Zstd: {
            ZSTD_inBuffer zin = {in, avail, 0};
            ZSTD_outBuffer zout = {o, room, 0};
            size_t r = ZSTD_decompressStream(dec->zstd, &zout, &zin);
            used = zin.pos;
            made = zout.pos;
            if (ZSTD_isError(r)) {
                if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation)
                    throw OutOfMemoryException();
                fail(ZSTD_getErrorName(r));
            } else if (r == 0) {
                end = true;
            }
            break;
        }
        default: fail("no decoder"); break;
        }
        in_pos += used;
        produced += made;
        if (err != nullptr) break;
        if (end) {
            if (!nextStream()) finished = err == nullptr;
            if (err != nullptr) break;
        } else if (used == 0 && made == 0 && in_pos == in_len && in_eof) {
            fail(truncated_msg); // the input ended inside a stream
            break;
        }
    }
    // The bytes decoded in a call that found a fault are dropped: a damaged stream often
    // decodes to garbage just before the decoder notices, and the reader should see the
    // read error rather than that garbage.
    return err != nullptr ? -1 : (long)produced;
}

} // namespace Kelmora
