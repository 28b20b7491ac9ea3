// A JSON object written into a fixed buffer, with no allocation and no locale: the interrupt
// handler that ends a run while the formula is read fills one on its own stack.
//
// Strings are taken as bytes: valid UTF-8 is copied, '"', '\\' and the control bytes are
// escaped, and every byte that is not part of a valid UTF-8 sequence is written as \u00XX (the
// code point of that byte), so that any file name gives valid JSON.  Numbers that are not
// finite are written as null.  When the buffer is too small, ok() turns false and the text
// must not be used.
#ifndef Kelmora_JsonWriter_h
#define Kelmora_JsonWriter_h

#include <cstddef>
#include <cstdint>

namespace Kelmora {

class JsonWriter {
  public:
    JsonWriter(char* buf, size_t cap) : buf(buf), cap(cap) {}

    void beginObject(const char* key = nullptr);  // key: a member of the enclosing object
    void endObject();
    void key(const char* k);
    void string(const char* k, const char* value);  // null value: JSON null
    void number(const char* k, double value, int digits = 6);  // %.*f, trailing zeros dropped
    void integer(const char* k, uint64_t value);
    void integer(const char* k, int64_t value);
    void integer(const char* k, int value) { integer(k, (int64_t)value); }
    void null(const char* k);
    void boolean(const char* k, bool value);

    bool ok() const { return good; }
    const char* text() const { return buf; }
    size_t size() const { return len; }

  private:
    void raw(const char* s, size_t n);
    void raw(const char* s);
    void put(char c) { raw(&c, 1); }
    void quoted(const char* s);
    void member(const char* k);

    char* buf;
    size_t cap;
    size_t len = 0;
    bool good = true;
    bool first = true;  // no member yet in the current object
    int depth = 0;
};

} // namespace Kelmora

#endif
