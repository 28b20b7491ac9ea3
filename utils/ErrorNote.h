// The message of the error that ends a run, kept for the run's summary (the "reason" of an
// ERROR verdict in the JSON).  The code that ends the run with an error prints its message
// through reportError(), which also keeps it; the summary is written later by an exit
// handler, which reads it with notedError().
//
// Header-only, with a fixed buffer and plain formatting: keeping a message allocates nothing
// (the run may be out of memory), and the reader's headers, which the fuzz target compiles
// with exit() redirected, need nothing linked beside them.
#ifndef Kelmora_ErrorNote_h
#define Kelmora_ErrorNote_h

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Kelmora {

inline char error_note[512];

// Keeps the message (its last line feed dropped), replacing one kept before.
inline void vnoteError(const char* fmt, va_list ap) {
    vsnprintf(error_note, sizeof(error_note), fmt, ap);
    size_t n = strlen(error_note);
    if (n > 0 && error_note[n - 1] == '\n') error_note[n - 1] = '\0';
}

__attribute__((format(printf, 1, 2))) inline void noteError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vnoteError(fmt, ap);
    va_end(ap);
}

// Prints the message to standard error and keeps it.
__attribute__((format(printf, 1, 2))) inline void reportError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vnoteError(fmt, ap);
    va_end(ap);
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// The kept message, or null when none was kept.
inline const char* notedError() { return error_note[0] != '\0' ? error_note : nullptr; }

} // namespace Kelmora

#endif
