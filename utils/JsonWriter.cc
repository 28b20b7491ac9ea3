// JSON into a fixed buffer (see JsonWriter.h).
#include "utils/JsonWriter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Kelmora {

// Other methods append only through here. The extra 1 in the test keeps room for the NUL: with cap
// 8 and len 5, two bytes fit and three do not. After the first append that does not fit, later
// ones are dropped too, even short ones, so no text follows a gap.
void JsonWriter::raw(const char* s, size_t n) {
    if (!good) return;
    if (len + n + 1 > cap) {
        good = false;
        return;
    }
    memcpy(buf + len, s, n);
    len += n;
    buf[len] = '\0';
}

void JsonWriter::raw(const char* s) { raw(s, strlen(s)); }

// The length of the valid UTF-8 sequence at s (1..4), or 0 when the bytes there are not one:
// no overlong forms, no surrogates, nothing above U+10FFFF.
static int utf8Length(const unsigned char* s) {
    unsigned c = s[0];
    if (c < 0x80) return 1;
    int n;
    unsigned min, cp;
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = c & 0x07;
    else return 0;
    for (int i = 1; i < n; i++) {
        // The string's NUL is not a continuation byte, so a sequence cut short by the end returns
        // 0 before anything beyond it is read.
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // The minimum for each length catches overlong forms: C1 81 decodes to 0x41, below 0x80, and
    // is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

void JsonWriter::quoted(const char* str) {
    const unsigned char* s = (const unsigned char*)str;
    put('"');
    while (*s != '\0') {
        unsigned c = *s;
        char esc[8];
        if (c == '"' || c == '\\') {
            esc[0] = '\\', esc[1] = (char)c;
            raw(esc, 2);
            s++;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            esc[0] = '\\', esc[1] = c == '\n' ? 'n' : c == '\t' ? 't' : 'r';
            raw(esc, 2);
            s++;
        } else if (c < 0x20 || c == 0x7F) {
            snprintf(esc, sizeof(esc), "\\u%04x", c);
            raw(esc);
            s++;
        } else {
            int n = utf8Length(s);
            if (n == 0) {
                snprintf(esc, sizeof(esc), "\\u%04x", c);
                raw(esc);
                s++;
            } else {
                raw((const char*)s, (size_t)n);
                s += n;
            }
        }
    }
    put('"');
}

void JsonWriter::member(const char* k) {
    // The outermost object has no enclosing one, so it gets no comma, indentation or key.
    if (depth == 0) return;
    if (!first) put(',');
    first = false;
    put('\n');
    for (int i = 0; i < depth; i++) raw("  ");
    if (k != nullptr) {
        quoted(k);
        raw(": ");
    }
}

void JsonWriter::beginObject(const char* k) {
    member(k);
    put('{');
    depth++;
    first = true;
}

void JsonWriter::endObject() {
    depth--;
    // An object without members closes on the same line, as {}.
    if (!first) {
        put('\n');
        for (int i = 0; i < depth; i++) raw("  ");
    }
    put('}');
    // The object just closed is itself a member of the enclosing one, so one flag serves all
    // nesting levels.
    first = false;
    if (depth == 0) put('\n');
}

void JsonWriter::key(const char* k) { member(k); }

void JsonWriter::string(const char* k, const char* value) {
    member(k);
    if (value == nullptr) raw("null");
    else quoted(value);
}

void JsonWriter::number(const char* k, double value, int digits) {
    member(k);
    if (!std::isfinite(value)) {
        raw("null");
        return;
    }
    char num[64];
    int n = snprintf(num, sizeof(num), "%.*f", digits, value);
    // A result that does not fit num is cut off by snprintf, so null replaces it: 1e300 with 6
    // digits needs 308 characters.
    if (n <= 0 || n >= (int)sizeof(num)) {
        raw("null");
        return;
    }
    // Without a point the zeros are significant: 100 with 0 digits must stay 100, while 2.500000
    // becomes 2.5.
    if (strchr(num, '.') != nullptr) {
        while (n > 1 && num[n - 1] == '0') num[--n] = '\0';
        if (num[n - 1] == '.') num[--n] = '\0';
    }
    // A tiny negative such as -0.0000001 prints as -0.000000 and is trimmed to -0.
    if (strcmp(num, "-0") == 0) strcpy(num, "0");
    raw(num);
}

void JsonWriter::integer(const char* k, uint64_t value) {
    member(k);
    char num[32];
    snprintf(num, sizeof(num), "%" PRIu64, value);
    raw(num);
}

void JsonWriter::integer(const char* k, int64_t value) {
    member(k);
    char num[32];
    snprintf(num, sizeof(num), "%" PRId64, value);
    raw(num);
}

void JsonWriter::null(const char* k) {
    member(k);
    raw("null");
}

void JsonWriter::boolean(const char* k, bool value) {
    member(k);
    raw(value ? "true" : "false");
}

} // namespace Kelmora
