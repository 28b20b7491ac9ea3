// The JSON writer of the run summary: escaping of arbitrary bytes, numbers, nesting, and a
// buffer that is too small.
#include <gtest/gtest.h>

#include <string>

#include "utils/JsonWriter.h"

using namespace Kelmora;

namespace {

// Writes one member "k" and cuts its value out of the finished document, quotes included. The
// input passes through c_str(), so it ends at its first NUL byte.
std::string quotedValue(const std::string& in) {
    char buf[512];
    JsonWriter w(buf, sizeof(buf));
    w.beginObject();
    w.string("k", in.c_str());
    w.endObject();
    EXPECT_TRUE(w.ok());
    std::string text = w.text();
    size_t at = text.find("\"k\": ");
    EXPECT_NE(at, std::string::npos);
    // The search for the last newline starts at size - 2 to skip the one ending the document, and
    // so finds the one before the closing brace. For the input x the text has 15 bytes: the key is
    // at 4, the value starts at 9 and that newline is at 12, which leaves the 3 bytes of "x" with
    // its quotes.
    return text.substr(at + 5, text.rfind('\n', text.size() - 2) - at - 5);
}

} // namespace

TEST(JsonWriter, EscapesStringsByteForByte) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain.cnf", "\"plain.cnf\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate,
        // a code point past U+10FFFF and 0xff; each byte stands for itself.
        {"\x80", "\"\\u0080\""},
        {"\xc3", "\"\\u00c3\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""},
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"x\xffy", "\"x\\u00ffy\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quotedValue(c.in), c.out) << "input: " << c.in;
}

TEST(JsonWriter, NumbersNullsAndNesting) {
    char buf[512];
    JsonWriter w(buf, sizeof(buf));
    w.beginObject();
    w.number("half", 0.5);
    w.number("whole", 3.0);
    // Rounds to zero, and must come out as 0 without a minus sign.
    w.number("neg0", -0.0000001);
    // JSON has no literal for infinity, so null is expected.
    w.number("inf", 1.0 / 0.0);
    // The largest uint64_t; a detour through double would lose its low digits.
    w.integer("big", (uint64_t)18446744073709551615ull);
    w.integer("neg", (int64_t)-7);
    // A null pointer gives null, unlike the empty string, which gives a pair of quotes.
    w.string("none", nullptr);
    w.beginObject("inner");
    w.boolean("t", true);
    w.endObject();
    w.beginObject("empty");
    w.endObject();
    w.endObject();
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(std::string(w.text()),
              "{\n  \"half\": 0.5,\n  \"whole\": 3,\n  \"neg0\": 0,\n  \"inf\": null,\n"
              "  \"big\": 18446744073709551615,\n  \"neg\": -7,\n  \"none\": null,\n"
              "  \"inner\": {\n    \"t\": true\n  },\n  \"empty\": {}\n}\n");
    // The size leaves out the terminating NUL.
    EXPECT_EQ(w.size(), std::string(w.text()).size());
}

TEST(JsonWriter, TooSmallABufferIsReported) {
    // Every capacity is below the length of the full document; at 20 the space runs out inside the
    // value, which starts after 12 bytes.
    for (size_t cap : {1, 2, 10, 20}) {
        char buf[64];
        JsonWriter w(buf, cap);
        w.beginObject();
        w.string("name", "a rather long value that does not fit");
        w.endObject();
        EXPECT_FALSE(w.ok()) << cap;
        // Even after an overflow the size stays below the capacity, which leaves a byte for a
        // terminator.
        EXPECT_LT(w.size(), cap);
    }
}
