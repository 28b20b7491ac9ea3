/*
 * DIMACS CNF reader.
 *
 * The reader is lenient about structure and strict about tokens.  Variables are created on
 * demand up to the largest index seen, so the header is optional; it may stand anywhere and
 * more than once (the last one counts), and a disagreement between header and content is only
 * a warning.  Clauses may span lines and share lines, because line feeds are whitespace like
 * any other.  A comment is a line whose first non-blank byte is 'c'.  Everything that is not
 * an integer where one is expected, a header other than exactly "p cnf", or an integer too
 * large for the literal encoding ends the program with exit code 3.
 *
 * Bounds: a literal is 2 * var + sign in a signed 32-bit word and DIMACS variable n is var
 * n - 1, so the largest acceptable |n| is 2^30; the header's variable count has the same
 * bound and its clause count must fit a signed 32-bit int.
 *
 * Cost: one pass over the bytes, one literal vector reused for every clause.
 *
 * The solver type must offer int nVars(), Var newVar(bool, bool) and bool addClause_(vec<Lit>&).
 * A clause that makes the solver inconsistent does not stop the reading; the solver is
 * expected to ignore what follows.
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

template<class B, class Solver>
static void parse_DIMACS_main(B& in, Solver& S) {
    vec<Lit> lits;
    int vars = 0;
    int clauses = 0;
    int64_t cnt = 0;
    for (;;) {
        skipWhitespace(in);
        if (*in == EOF)
            break;
        else if (*in == 'p') {
            if (eagerMatch(in, "p cnf")) {
                vars = parseInt(in, dimacs_max_var);
                clauses = parseInt(in, dimacs_max_clauses);
            } else {
                printf("PARSE ERROR! Unexpected char: %c\n", *in);
                exit(3);
            }
        } else if (*in == 'c')
            skipLine(in);
        else {
            cnt++;
            readClause(in, S, lits);
            S.addClause_(lits);
        }
    }
    if (vars != S.nVars())
        fprintf(stderr, "WARNING! DIMACS header mismatch: wrong number of variables.\n");
    if (cnt != clauses)
        fprintf(stderr, "WARNING! DIMACS header mismatch: wrong number of clauses.\n");
}

// Reads the whole formula from an open stream into S.  input_name only labels error messages
// (the driver passes the file name, or "<stdin>"); the caller opens and closes the stream.
template<class Solver>
static void parse_DIMACS(gzFile input_stream, Solver& S, const char* input_name = "<stdin>") {
    StreamBuffer in(input_stream, input_name);
    parse_DIMACS_main(in, S);
}

} // namespace Kelmora

#endif
