// modelcheck: independent check of a SAT solver's answer against the original formula.
//
// The checker trusts nothing of the solver: it reads the DIMACS file itself (plain, or compressed
// with gzip, xz, lzma, bzip2 or zstd, decoded here with the libraries' own streaming calls over
// the whole file; the format is told by the first bytes; bytes after the last stream that do
// not start another stream are an error here, since a checker's input should be clean),
// reads the solver's standard output as text, and checks
//   - the output format: exactly one "s" line, "v" lines only after "s SATISFIABLE", each at most
//     --max-v-width characters (78 by default, 0 switches the check off), the terminating 0
//     exactly once and at the very end, no literal twice, no variable with both signs, no
//     variable beyond the formula's range;
//   - completeness: every variable 1..maxvar has a value, unless --allow-partial; maxvar is the
//     largest variable in a clause or the header's variable count, whichever is larger, since
//     a declared variable that no clause uses is a variable of the formula all the same;
//   - truth: every clause has a true literal.  The first clause that does not is named with its
//     index (from 1), its line in the formula file and its literals.
// With --result FILE it also checks the result file ("SAT" and one model line, "UNSAT", or
// "INDET") and that it agrees with the standard output, model included.
//
// Prints the verdict it read ("SAT", "UNSAT" or "UNKNOWN") on standard output, diagnostics on
// standard error.  Exit codes: 0 answer well-formed (and, for SAT, the model satisfies the
// formula); 1 the answer is wrong or malformed; 2 usage error or unreadable/malformed formula.

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* prog = "modelcheck";

[[noreturn]] void die(int code, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fprintf(stderr, "%s: ", prog);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    exit(code);
}

// Formula errors are the test's fault, not the solver's: exit 2.
#define FORMULA_ERROR(...) die(2, __VA_ARGS__)
// Everything the solver got wrong: exit 1.
#define ANSWER_ERROR(...) die(1, __VA_ARGS__)

std::string readRaw(const char* path) {
    std::string data;
    FILE* f = fopen(path, "rb");
    if (!f) FORMULA_ERROR("cannot open '%s': %s", path, strerror(errno));
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    if (ferror(f)) FORMULA_ERROR("read error in '%s': %s", path, strerror(errno));
    fclose(f);
    return data;
}

bool startsWith(const std::string& d, size_t at, const char* magic, size_t len) {
    return d.size() - at >= len && memcmp(d.data() + at, magic, len) == 0;
}

// xz streams (concatenated, padding between) or one .lzma stream; the whole input must decode.
std::string unxz(const std::string& in, const char* path) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_auto_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK)
        FORMULA_ERROR("cannot set up the xz decoder");
    std::string out;
    char buf[1 << 16];
    s.next_in = (const uint8_t*)in.data();
    s.avail_in = in.size();
    lzma_ret r;
    do {
        s.next_out = (uint8_t*)buf;
        s.avail_out = sizeof buf;
        r = lzma_code(&s, LZMA_FINISH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (r == LZMA_OK);
    lzma_end(&s);
    if (r != LZMA_STREAM_END) FORMULA_ERROR("corrupt or truncated xz/lzma data in '%s'", path);
    return out;
}

// bzip2 streams one after another.
std::string unbzip2(const std::string& in, const char* path) {
    std::string out;
    char buf[1 << 16];
    size_t at = 0;
    while (at < in.size()) {
        if (!startsWith(in, at, "BZh", 3)) FORMULA_ERROR("bytes after the bzip2 data in '%s'", path);
        bz_stream s;
        memset(&s, 0, sizeof s);
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) FORMULA_ERROR("cannot set up bzip2");
        s.next_in = (char*)in.data() + at;
        s.avail_in = (unsigned)(in.size() - at);
        int r;
        do {
            s.next_out = buf;
            s.avail_out = sizeof buf;
            r = BZ2_bzDecompress(&s);
            out.append(buf, sizeof buf - s.avail_out);
        } while (r == BZ_OK && (s.avail_in > 0 || s.avail_out == 0));
        at = in.size() - s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (r != BZ_STREAM_END) FORMULA_ERROR("corrupt or truncated bzip2 data in '%s'", path);
    }
    return out;
}

// zstd frames (and skippable frames) one after another, all of them complete.
std::string unzstd(const std::string& in, const char* path) {
    ZSTD_DStream* z = ZSTD_createDStream();
    ZSTD_DCtx_setParameter(z, ZSTD_d_windowLogMax, 31);
    std::string out;
    char buf[1 << 16];
    ZSTD_inBuffer zin = {in.data(), in.size(), 0};
    size_t r = 0;
    while (zin.pos < zin.size || r != 0) {
        ZSTD_outBuffer zout = {buf, sizeof buf, 0};
        size_t before = zin.pos;
        r = ZSTD_decompressStream(z, &zout, &zin);
        if (ZSTD_isError(r))
            FORMULA_ERROR("corrupt zstd data in '%s': %s", path, ZSTD_getErrorName(r));
        out.append(buf, zout.pos);
        if (zin.pos == before && zout.pos == 0 && zin.pos == zin.size)
            FORMULA_ERROR("truncated zstd data in '%s'", path);
    }
    ZSTD_freeDStream(z);
    return out;
}

// A file as text: decompressed (when `decompress` and its first bytes say so) or as it is.
std::string readAll(const char* path, bool decompress) {
    if (!decompress) return readRaw(path);
    std::string raw = readRaw(path);
    if (startsWith(raw, 0, "\x1f\x8b", 2)) {
        gzFile f = gzopen(path, "rb");
        if (!f) FORMULA_ERROR("cannot open '%s': %s", path, strerror(errno));
        std::string data;
        char buf[1 << 16];
        int n;
        while ((n = gzread(f, buf, sizeof buf)) > 0) data.append(buf, n);
        if (n < 0) FORMULA_ERROR("read error in '%s' (corrupt gzip data?)", path);
        gzclose(f);
        return data;
    }
    // xz; or .lzma as the common tools write it (properties 0x5d: lc=3, lp=0, pb=2).
    if (startsWith(raw, 0, "\xfd" "7zXZ\0", 6) || (raw.size() >= 13 && raw[0] == '\x5d'))
        return unxz(raw, path);
    if (startsWith(raw, 0, "BZh", 3)) return unbzip2(raw, path);
    if (startsWith(raw, 0, "\x28\xb5\x2f\xfd", 4)) return unzstd(raw, path);
    return raw;
}

struct Formula {
    std::vector<int> lits;      // all clauses, each followed by 0
    std::vector<size_t> start;  // offset of each clause in lits
    std::vector<int> line;      // line of the first literal (or terminator) of each clause
    int maxVar = 0;             // largest variable in a clause
    int headerVars = -1;        // from "p cnf", -1 without header
};

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A lenient reader: comments anywhere (also inside a clause), header optional and anywhere
// between clauses, clauses spanning lines.  A '%' line (the SATLIB trailer) is rejected because
// it is not DIMACS and solvers disagree about it; so is a clause cut off by the end of file.
Formula parseFormula(const char* path) {
    std::string d = readAll(path, true);
    Formula f;
    size_t i = 0, n = d.size();
    int lineNo = 1;
    bool inClause = false;
    auto skipLine = [&]() {
        while (i < n && d[i] != '\n') i++;
    };
    while (true) {
        while (i < n && isSpace(d[i])) {
            if (d[i] == '\n') lineNo++;
            i++;
        }
        if (i >= n) break;
        char c = d[i];
        if (c == 'c') {
            skipLine();
            continue;
        }
        if (c == 'p') {
            if (inClause) FORMULA_ERROR("%s:%d: header inside a clause", path, lineNo);
            int v, m, used = 0;
            std::string rest = d.substr(i, std::min<size_t>(200, n - i));
            if (sscanf(rest.c_str(), "p cnf %d %d%n", &v, &m, &used) != 2 || v < 0 || m < 0)
                FORMULA_ERROR("%s:%d: malformed header", path, lineNo);
            f.headerVars = v;
            i += used;
            continue;
        }
        if (c == '%') FORMULA_ERROR("%s:%d: '%%' line is not DIMACS", path, lineNo);
        if (c != '-' && c != '+' && (c < '0' || c > '9'))
            FORMULA_ERROR("%s:%d: unexpected character '%c' (0x%02x)", path, lineNo,
                          isprint((unsigned char)c) ? c : '?', (unsigned char)c);
        bool neg = false;
        if (c == '-' || c == '+') neg = (c == '-'), i++;
        if (i >= n || d[i] < '0' || d[i] > '9')
            FORMULA_ERROR("%s:%d: sign without digits", path, lineNo);
        long long v = 0;
        while (i < n && d[i] >= '0' && d[i] <= '9') {
            v = v * 10 + (d[i++] - '0');
            if (v > INT_MAX) FORMULA_ERROR("%s:%d: literal out of range", path, lineNo);
        }
        if (i < n && !isSpace(d[i]) && d[i] != 'c')
            FORMULA_ERROR("%s:%d: garbage after a number", path, lineNo);
        if (!inClause) {
            f.start.push_back(f.lits.size());
            f.line.push_back(lineNo);
            inClause = true;
        }
        if (v == 0) {
            f.lits.push_back(0);
            inClause = false;
        } else {
            f.lits.push_back(neg ? -(int)v : (int)v);
            if (v > f.maxVar) f.maxVar = (int)v;
        }
    }
    if (inClause)
        FORMULA_ERROR("%s: clause %zu (line %d) is not terminated by 0 at end of file", path,
                      f.start.size(), f.line.back());
    return f;
}

std::vector<std::string> splitLines(const std::string& d) {
    std::vector<std::string> out;
    size_t b = 0;
    while (b < d.size()) {
        size_t e = d.find('\n', b);
        if (e == std::string::npos) e = d.size();
        std::string l = d.substr(b, e - b);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
        b = e + 1;
    }
    return out;
}

// The model as read: val[v] is +1, -1, or 0 (no value).
struct Model {
    std::vector<signed char> val;
    bool terminated = false;
};

// Adds the literal tokens of one line to m.  what/lineNo name the place for messages.
void parseModelTokens(const std::string& text, int limitVar, Model& m, const char* what,
                      int lineNo) {
    size_t i = 0, n = text.size();
    while (true) {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
        if (i >= n) break;
        size_t b = i;
        if (text[i] == '-') i++;
        size_t digits = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') i++;
        if (i == digits || (i < n && text[i] != ' ' && text[i] != '\t')) {
            size_t e = text.find_first_of(" \t", b);
            ANSWER_ERROR("%s line %d: bad token '%s'", what, lineNo,
                         text.substr(b, e == std::string::npos ? e : e - b).c_str());
        }
        std::string tok = text.substr(b, i - b);
        if (m.terminated)
            ANSWER_ERROR("%s line %d: literal '%s' after the terminating 0", what, lineNo,
                         tok.c_str());
        errno = 0;
        long long lit = strtoll(tok.c_str(), nullptr, 10);
        if (lit == 0) {
            m.terminated = true;
            continue;
        }
        long long var = lit < 0 ? -lit : lit;
        if (errno || var > limitVar)
            ANSWER_ERROR("%s line %d: literal %s names a variable beyond the formula's %d", what,
                         lineNo, tok.c_str(), limitVar);
        signed char s = lit > 0 ? 1 : -1;
        if (m.val[var] == s)
            ANSWER_ERROR("%s line %d: literal %lld appears twice", what, lineNo, lit);
        if (m.val[var] == -s)
            ANSWER_ERROR("%s line %d: variable %lld has both signs", what, lineNo, var);
        m.val[var] = s;
    }
}

std::string clauseText(const Formula& f, size_t k) {
    std::string s;
    for (size_t j = f.start[k]; f.lits[j]; j++) s += std::to_string(f.lits[j]) + " ";
    return s + "0";
}

void checkModel(const Formula& f, const Model& m, bool allowPartial, const char* where) {
    if (!allowPartial) {
        int missing = 0, first = 0;
        int nvars = std::max(f.maxVar, f.headerVars);
        for (int v = nvars; v >= 1; v--)
            if (!m.val[v]) missing++, first = v;
        if (missing)
            ANSWER_ERROR("%s: variable %d has no value (%d of the formula's %d variables "
                         "missing; --allow-partial accepts this)",
                         where, first, missing, nvars);
    }
    for (size_t k = 0; k < f.start.size(); k++) {
        bool sat = false;
        for (size_t j = f.start[k]; f.lits[j] && !sat; j++) {
            int l = f.lits[j];
            sat = m.val[l < 0 ? -l : l] == (l < 0 ? -1 : 1);
        }
        if (!sat)
            ANSWER_ERROR("%s: clause %zu (line %d) is not satisfied: %s", where, k + 1, f.line[k],
                         clauseText(f, k).c_str());
    }
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: modelcheck FORMULA SOLVER_STDOUT [--result RESULT_FILE]\n"
            "                  [--max-v-width N (78; 0 = no limit)] [--allow-partial]\n"
            "prints SAT, UNSAT or UNKNOWN; exit 0 ok, 1 wrong or malformed answer, 2 usage or\n"
            "formula error\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const char* formulaPath = nullptr;
    const char* outPath = nullptr;
    const char* resultPath = nullptr;
    long maxWidth = 78;
    bool allowPartial = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--result" && i + 1 < argc) resultPath = argv[++i];
        else if (a == "--max-v-width" && i + 1 < argc) {
            char* end;
            maxWidth = strtol(argv[++i], &end, 10);
            if (*end || maxWidth < 0) usage();
        } else if (a == "--allow-partial") allowPartial = true;
        else if (a == "-h" || a == "--help") usage();
        else if (a.size() > 1 && a[0] == '-') usage();
        else if (!formulaPath) formulaPath = argv[i];
        else if (!outPath) outPath = argv[i];
        else usage();
    }
    if (!formulaPath || !outPath) usage();

    Formula f = parseFormula(formulaPath);
    int limitVar = std::max(f.maxVar, f.headerVars);

    std::vector<std::string> lines = splitLines(readAll(outPath, false));
    std::string verdict;  // SAT, UNSAT, UNKNOWN
    int sLine = 0;
    Model m;
    m.val.assign(limitVar + 1, 0);
    for (size_t k = 0; k < lines.size(); k++) {
        const std::string& l = lines[k];
        int no = (int)k + 1;
        if (l.empty() || l[0] == 'c') continue;
        if (l[0] == 's' && (l.size() == 1 || l[1] == ' ')) {
            if (sLine) ANSWER_ERROR("output line %d: second s line (first on line %d)", no, sLine);
            sLine = no;
            if (l == "s SATISFIABLE") verdict = "SAT";
            else if (l == "s UNSATISFIABLE") verdict = "UNSAT";
            else if (l == "s UNKNOWN") verdict = "UNKNOWN";
            else ANSWER_ERROR("output line %d: unknown verdict '%s'", no, l.c_str());
            continue;
        }
        if (l[0] == 'v' && (l.size() == 1 || l[1] == ' ')) {
            if (!sLine) ANSWER_ERROR("output line %d: v line before the s line", no);
            if (verdict != "SAT")
                ANSWER_ERROR("output line %d: v line after 's %s'", no,
                             verdict == "UNSAT" ? "UNSATISFIABLE" : "UNKNOWN");
            if (maxWidth && (long)l.size() > maxWidth)
                ANSWER_ERROR("output line %d: v line is %zu characters wide (limit %ld)", no,
                             l.size(), maxWidth);
            parseModelTokens(l.substr(1), limitVar, m, "output", no);
            continue;
        }
        ANSWER_ERROR("output line %d: unexpected line '%.60s'", no, l.c_str());
    }
    if (!sLine) ANSWER_ERROR("no s line in '%s'", outPath);
    printf("%s\n", verdict.c_str());
    fflush(stdout);

    if (verdict == "SAT") {
        if (!m.terminated) ANSWER_ERROR("model is not terminated by 0");
        checkModel(f, m, allowPartial, "model");
    }

    if (resultPath) {
        std::string raw = readAll(resultPath, false);
        std::vector<std::string> rl = splitLines(raw);
        if (raw.empty()) ANSWER_ERROR("result file '%s' is empty", resultPath);
        if (raw.back() != '\n') ANSWER_ERROR("result file does not end with a line feed");
        std::string want = verdict == "UNKNOWN" ? "INDET" : verdict;
        if (rl[0] != "SAT" && rl[0] != "UNSAT" && rl[0] != "INDET")
            ANSWER_ERROR("result file: first line '%.40s' is not SAT, UNSAT or INDET",
                         rl[0].c_str());
        if (rl[0] != want)
            ANSWER_ERROR("result file says %s but standard output says %s", rl[0].c_str(),
                         verdict.c_str());
        size_t wantLines = verdict == "SAT" ? 2 : 1;
        if (rl.size() != wantLines)
            ANSWER_ERROR("result file has %zu lines, expected %zu", rl.size(), wantLines);
        if (verdict == "SAT") {
            Model r;
            r.val.assign(limitVar + 1, 0);
            parseModelTokens(rl[1], limitVar, r, "result file", 2);
            if (!r.terminated) ANSWER_ERROR("result file: model is not terminated by 0");
            if (rl[1].size() < 2 || rl[1].compare(rl[1].size() - 2, 2, " 0") != 0)
                ANSWER_ERROR("result file: model line does not end with \" 0\"");
            for (int v = 1; v <= limitVar; v++)
                if (r.val[v] != m.val[v])
                    ANSWER_ERROR("result file and standard output differ at variable %d "
                                 "(%d vs %d)",
                                 v, r.val[v], m.val[v]);
            checkModel(f, r, allowPartial, "result file model");
        }
    }
    return 0;
}
