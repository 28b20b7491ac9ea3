/*
 * DIMACS CNF reader.
 *
 * The reader is lenient about structure and strict about tokens.  Variables are created on
 * demand up to the largest index seen, so the header is optional; it may stand anywhere and
 * more than once (the last one counts).  Clauses may span lines and share lines, because line
 * feeds are whitespace like any other.  A comment is a line whose first non-blank byte is 'c'.
 * Everything that is not an integer where one is expected, a malformed header, or an integer
 * too large for the literal encoding ends the program with exit code 3.
 *
 * The header is one line: "p cnf", then the variable count and the clause count, each a
 * decimal number without sign after at least one blank (space or tab), then nothing but blanks
 * up to the end of the line (a CR before the line feed is part of a CRLF line end).  Anything
 * else on that line -- a missing count, a sign, a third number -- is an error that names the
 * line, because reading on from it would change the formula: a missing clause count would be
 * taken from the next line, an extra 0 would become an empty clause.
 *
 * Declaring more variables than the clauses use is valid: the reader returns the number of
 * variables of the formula, the largest index used or the count the last header declares,
 * whichever is larger, and the caller gives every one of them a value in the model.  The
 * declared variables that no clause uses are not created in the solver: they constrain
 * nothing, and leaving them out keeps the search exactly what it is without them.  Clauses
 * that use more variables than declared, or a clause count other than declared, are only
 * worth a warning.
 *
 * Bounds: a literal is 2 * var + sign in a signed 32-bit word and DIMACS variable n is var
 * n - 1, so the largest acceptable |n| is 2^30; the header's variable count has the same
 * bound and its clause count must fit a signed 32-bit int.
 *
 * Cost: one pass over the bytes, one literal vector reused for every clause.
 *
 * The solver type must offer int nVars(), Var newVar(bool, bool) and bool addClause_(vec<Lit>&);
 * the byte source must offer line() besides the operators of utils/ParseUtils.h.  A clause
 * that makes the solver inconsistent does not stop the reading; the solver is expected to
 * ignore what follows.
 */
#ifndef Kelmora_Dimacs_h
#define Kelmora_Dimacs_h

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/SolverTypes.h"
#include "mtl/Vec.h"
#include "utils/ParseUtils.h"

namespace Kelmora {

static const int64_t dimacs_max_var = 1073741824;    // largest |literal| and header nvars
static const int64_t dimacs_max_clauses = INT32_MAX; // largest header clause count

//=================================================================================================
// DIMACS Parser:

template<class B, class Solver>
static void readClause(B& in, Solver& S, vec<Lit>& lits) {
    lits.clear();
    for (;;) {
        int parsed_lit = parseInt(in, dimacs_max_var);
        if (parsed_lit == 0) break;
        Var v = abs(parsed_lit) - 1;
        while (v >= S.nVars()) S.newVar(true, true);
        lits.push((parsed_lit > 0) ? mkLit(v) : ~mkLit(v));
    }
}

// The header line, as read so far, for the error message: its number and its first bytes,
// with bytes that are not printable shown as \xNN.
class HeaderLine {
    static const int max_text = 64;
    int64_t number;
    char text[max_text * 4 + 1];
    int len = 0;
    int bytes = 0;

public:
    explicit HeaderLine(int64_t line) : number(line) { text[0] = '\0'; }

    // Appends the current byte and moves past it.
    template<class B>
    void take(B& in) {
        int c = *in;
        if (bytes++ < max_text) {
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
                text[len++] = (char)c;
            else
                len += snprintf(text + len, 5, "\\x%02x", c & 0xff);
            text[len] = '\0';
        }
        ++in;
    }

    // The rest of the line goes into the message too, then the program ends.
    template<class B>
    [[noreturn]] __attribute__((noinline, cold)) void reject(B& in, const char* reason) {
        while (*in != EOF && *in != '\n' && bytes <= max_text) take(in);
        reportError("PARSE ERROR! Bad header in line %lld: \"%s%s\": %s\n", (long long)number, text,
                    bytes > max_text ? "..." : "", reason);
        exit(3);
    }
};

static inline bool isHeaderBlank(int c) { return c == ' ' || c == '\t'; }

// Reads a header line from its 'p' to its end (the line feed itself is left in the stream).
template<class B>
static void readHeader(B& in, int& vars, int& clauses) {
    HeaderLine line(in.line());
    for (const char* s = "p cnf"; *s != '\0'; s++) {
        if (*in != *s) line.reject(in, "expected \"p cnf\"");
        line.take(in);
    }
    static const char* const what[2] = {"variable", "clause"};
    static const int64_t bound[2] = {dimacs_max_var, dimacs_max_clauses};
    static const char* const too_large[2] = {"the variable count is larger than 1073741824",
                                             "the clause count is larger than 2147483647"};
    char reason[64];
    int64_t count[2];
    for (int k = 0; k < 2; k++) {
        if (!isHeaderBlank(*in)) {
            int c = *in;
            if (c == '\n' || c == '\r' || c == EOF)
                snprintf(reason, sizeof(reason), "expected the %s count", what[k]);
            else if (k == 0)
                snprintf(reason, sizeof(reason), "expected a blank after \"p cnf\"");
            else
                snprintf(reason, sizeof(reason), "the variable count is not a whole number");
            line.reject(in, reason);
        }
        while (isHeaderBlank(*in)) line.take(in);
        if (*in < '0' || *in > '9') {
            snprintf(reason, sizeof(reason),
                     *in == '-' ? "the %s count is negative" : "expected the %s count", what[k]);
            line.reject(in, reason);
        }
        int64_t v = 0;
        bool large = false;
        for (; *in >= '0' && *in <= '9'; line.take(in)) {
            if (!large) v = v * 10 + (*in - '0');
            large = large || v > bound[k];
        }
        if (large) line.reject(in, too_large[k]);
        count[k] = v;
    }
    while (isHeaderBlank(*in)) line.take(in);
    if (*in == '\r') line.take(in);
    if (*in != '\n' && *in != EOF) line.reject(in, "unexpected text after the clause count");
    vars = (int)count[0];
    clauses = (int)count[1];
}

template<class B, class Solver>
static int parse_DIMACS_main(B& in, Solver& S) {
    vec<Lit> lits;
    int vars = 0;
    int clauses = 0;
    int64_t cnt = 0;
    for (;;) {
        skipWhitespace(in);
        if (*in == EOF)
            break;
        else if (*in == 'p')
            readHeader(in, vars, clauses);
        else if (*in == 'c')
            skipLine(in);
        else {
            cnt++;
            readClause(in, S, lits);
            S.addClause_(lits);
        }
    }
    if (S.nVars() > vars)
        fprintf(stderr, "WARNING! DIMACS header mismatch: wrong number of variables.\n");
    if (cnt != clauses)
        fprintf(stderr, "WARNING! DIMACS header mismatch: wrong number of clauses.\n");
    return S.nVars() > vars ? S.nVars() : vars;
}

// Reads the whole formula from an open stream into S and returns its number of variables (at
// least S.nVars(); more when the header declares variables no clause uses).  input_name only
// labels error messages (the driver passes the file name, or "<stdin>"); the caller opens and
// closes the stream.
template<class Solver>
static int parse_DIMACS(InputStream& input_stream, Solver& S, const char* input_name = "<stdin>") {
    StreamBuffer in(input_stream, input_name);
    return parse_DIMACS_main(in, S);
}

} // namespace Kelmora

#endif
