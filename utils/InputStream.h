/*
 * A byte source that reads a file or a descriptor and decompresses it when it is compressed.
 *
 * The format is chosen by the first bytes of the stream (its magic number), never by the
 * file's name, so a file and standard input are read alike:
 *
 *   gzip   1f 8b                    (zlib, inflate)
 *   xz     fd 37 7a 58 5a 00        (liblzma, stream decoder)
 *   lzma   a legacy .lzma header    (liblzma, alone decoder): properties byte below 225, a
 *                                   dictionary size of 2^n or 2^n + 2^(n-1), and an
 *                                   uncompressed size that is unknown or below 256 GiB
 *   bzip2  "BZh"                    (libbz2)
 *   zstd   28 b5 2f fd, or a skippable frame 5? 2a 4d 18   (libzstd)
 *   plain  anything else, handed over unchanged
 *
 * Concatenation and trailing bytes follow one rule for every format: after a complete stream,
 * NUL bytes are padding and are skipped; then the input either ends, or goes on with another
 * stream of the same format (its magic number), which must be complete and sound in turn.  Any
 * other bytes after a complete stream -- text, a stream of another format, a second .lzma
 * stream (a legacy .lzma file has no magic number and holds one stream) -- are an error that
 * names their offset in the input, never ignored: the formula would be only part of the input.
 * A stream that ends before its end marker, or whose data or check is damaged, is an error
 * too: read() returns -1 and error() says why (the blocks handed out before stay handed out;
 * the bytes the failing call decoded are dropped).  A decoder's failure to get memory raises
 * OutOfMemoryException, like every other allocation of the program.
 *
 * read() hands out decoded bytes block by block; the format is dispatched once per call (a
 * switch, no virtual call), so the per-byte work stays in the caller's own buffer.  Plain
 * input is read straight into the caller's buffer.
 */
#ifndef Kelmora_InputStream_h
#define Kelmora_InputStream_h

#include <cstddef>

namespace Kelmora {

class InputStream {
public:
    enum class Format { Unknown, Plain, Gzip, Xz, Lzma, Bzip2, Zstd };

    InputStream();
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Opens a file for reading; false (errno set) when it cannot be opened.  Reading errors,
    // e.g. a directory, show only on the first read().
    bool open(const char* path);
    // Reads from an open descriptor, which stays open (and is never closed here).
    void attach(int fd);

    // Frees the decoder and the buffer and closes the file opened by open(); read() then
    // returns -1.  The destructor does the same.
    void close();

    // Up to n decoded bytes into out: the count (> 0), 0 at the end of the input, or -1 on a
    // read error or damaged stream (error() names it; every later call returns -1 too).
    long read(unsigned char* out, size_t n);
    const char* error() const { return err; }

    // The format of the input, known after the first read() (Unknown before).
    Format format() const { return fmt; }
    static const char* formatName(Format f);

    // The format a stream beginning with these bytes has.  At least 13 bytes are needed to
    // recognise a legacy .lzma header; fewer bytes are enough for every other format.
    static Format sniff(const unsigned char* p, size_t n);

private:
    struct Decoder;

    int fd;
    bool owns_fd;
    unsigned char* in_buf; // compressed bytes (or the first plain bytes)
    size_t in_pos, in_len; // unread bytes are in_buf[in_pos, in_len)
    bool in_eof;           // the descriptor has nothing more
    bool finished;         // the last stream has ended, and only padding came after it
    unsigned long long consumed; // bytes of the input before in_buf[0]
    Format fmt;
    Decoder* dec;
    const char* err;       // non-null once failed
    char err_text[160];

    bool start();
    bool fill();                   // reads more compressed bytes after the unread ones
    bool ensure(size_t k);         // at least k unread bytes, unless the input ends first
    bool fail(const char* msg);    // records the error, always false
    bool failErrno();
    bool nextStream();             // after a stream's end: another one follows?
    bool trailing();               // fails on the bytes at in_pos after a stream

    long readPlain(unsigned char* out, size_t n);
    long readCompressed(unsigned char* out, size_t n);
};

} // namespace Kelmora

#endif
