// Matching, parsing and help output of the command-line options (see Options.h).

#include "utils/Options.h"

#include <cstdio>
#include <cstdlib>

namespace Kelmora {

// Never destroyed: options of other translation units may outlive any static destructor
// order we could rely on, and the list must stay valid until the process is gone.
vec<Option*>& Option::getOptionList() {
    static vec<Option*>* options = new vec<Option*>();
    return *options;
}

const char*& Option::getUsageString() {
    static const char* usage_str = nullptr;
    return usage_str;
}

const char*& Option::getHelpPrefixString() {
    static const char* help_prefix_str = "";
    return help_prefix_str;
}

int& Option::addedOptionsMark() {
    static int mark = -1;
    return mark;
}

void markAddedOptions() { Option::addedOptionsMark() = Option::getOptionList().size(); }

void setUsageHelp(const char* str) { Option::getUsageString() = str; }
void setHelpPrefixStr(const char* str) { Option::getHelpPrefixString() = str; }

// If str starts with prefix, advance str past it and say so; otherwise leave str alone.
static bool match(const char*& str, const char* prefix) {
    size_t n = strlen(prefix);
    if (strncmp(str, prefix, n) != 0) return false;
    str += n;
    return true;
}

// Numeric and string options all have the form -name=value: returns the value text, or null
// when str is not this option.
static const char* valueOf(const char* str, const char* name) {
    if (!match(str, "-") || !match(str, name) || !match(str, "=")) return nullptr;
    return str;
}

void Option::printDescription(bool verbose) const {
    if (verbose) {
        fprintf(stderr, "\n        %s\n", description);
        fprintf(stderr, "\n");
    }
}

//=================================================================================================
// Parsing.

bool BoolOption::parse(const char* str) {
    if (!match(str, "-")) return false;
    bool b = !match(str, "no-");
    if (strcmp(str, name) != 0) return false;
    value = b;
    return true;
}

[[noreturn]] static void badValue(const char* span, const char* name, const char* what) {
    fprintf(stderr, "ERROR! value <%s> %s for option \"%s\".\n", span, what, name);
    exit(1);
}

// The digits of a decimal number: true when at least one was there.
static bool skipDigits(const char*& s) {
    const char* start = s;
    while (*s >= '0' && *s <= '9') s++;
    return s != start;
}

// An integer value is an optional sign and decimal digits, nothing else: no blanks, no other
// base, no suffix.  It is accumulated in 64 bits and stops growing once it has left the 32-bit
// range, so a value past that range is too large or too small rather than wrapped around.
bool IntOption::parse(const char* str) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    const char* s = span;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    int64_t mag = 0;
    const char* digits = s;
    for (; *s >= '0' && *s <= '9'; s++)
        if (mag <= (int64_t)1 << 32) mag = mag * 10 + (*s - '0');
    if (s == digits || *s != '\0') badValue(span, name, "is not a whole decimal number");
    int64_t tmp = neg ? -mag : mag;
    if (tmp > range.end) badValue(span, name, "is too large");
    if (tmp < range.begin) badValue(span, name, "is too small");
    value = (int32_t)tmp;
    return true;
}

// A double value is a decimal number: optional sign, digits with an optional fraction (at
// least one digit in all), an optional exponent.  strtod alone would also take blanks in front,
// hexadecimal, "inf" and "nan", and stop silently at anything it does not understand.
bool DoubleOption::parse(const char* str) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    const char* s = span;
    if (*s == '-' || *s == '+') s++;
    bool whole = skipDigits(s);
    bool fraction = *s == '.' && (s++, skipDigits(s));
    bool well_formed = whole || fraction;
    if (well_formed && (*s == 'e' || *s == 'E')) {
        s++;
        if (*s == '-' || *s == '+') s++;
        well_formed = skipDigits(s);
    }
    if (!well_formed || *s != '\0') badValue(span, name, "is not a decimal number");
    // Out of the double range, strtod gives an infinity, which every range check then rejects.
    double tmp = strtod(span, nullptr);
    if (tmp >= range.end && (!range.end_inclusive || tmp != range.end))
        badValue(span, name, "is too large");
    if (tmp <= range.begin && (!range.begin_inclusive || tmp != range.begin))
        badValue(span, name, "is too small");
    value = tmp;
    return true;
}

bool StringOption::parse(const char* str) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    value = span;
    return true;
}

//=================================================================================================
// Help lines.

void BoolOption::help(bool verbose) {
    fprintf(stderr, "  -%s, -no-%s", name, name);
    for (int i = 0, n = 32 - 2 * (int)strlen(name); i < n; i++) fprintf(stderr, " ");
    fprintf(stderr, " ");
    fprintf(stderr, "(default: %s)\n", value ? "on" : "off");
    printDescription(verbose);
}

void IntOption::help(bool verbose) {
    fprintf(stderr, "  -%-12s = %-8s [", name, type_name);
    if (range.begin == INT32_MIN)
        fprintf(stderr, "imin");
    else
        fprintf(stderr, "%4d", range.begin);
    fprintf(stderr, " .. ");
    if (range.end == INT32_MAX)
        fprintf(stderr, "imax");
    else
        fprintf(stderr, "%4d", range.end);
    fprintf(stderr, "] (default: %d)\n", value);
    printDescription(verbose);
}

void DoubleOption::help(bool verbose) {
    fprintf(stderr, "  -%-12s = %-8s %c%4.2g .. %4.2g%c (default: %g)\n", name, type_name,
            range.begin_inclusive ? '[' : '(', range.begin, range.end,
            range.end_inclusive ? ']' : ')', value);
    printDescription(verbose);
}

void StringOption::help(bool verbose) {
    fprintf(stderr, "  -%-10s = %8s\n", name, type_name);
    printDescription(verbose);
}

//=================================================================================================
// Entry points.

void parseOptions(int& argc, char** argv, bool strict) {
    vec<Option*>& options = Option::getOptionList();
    const char* prefix = Option::getHelpPrefixString();
    int i, j;
    for (i = j = 1; i < argc; i++) {
        const char* str = argv[i];
        if (match(str, "--") && match(str, prefix) && match(str, "help")) {
            if (*str == '\0')
                printUsageAndExit(argc, argv);
            else if (match(str, "-verb"))
                printUsageAndExit(argc, argv, true);
            // Any other --help<suffix> is dropped silently.
            continue;
        }
        bool taken = false;
        for (int k = 0; !taken && k < options.size(); k++) taken = options[k]->parse(argv[i]);
        if (taken) continue;
        if (strict && argv[i][0] == '-') {
            fprintf(stderr, "ERROR! Unknown flag \"%s\". Use '--%shelp' for help.\n", argv[i] + 1,
                    prefix);
            exit(1);
        }
        argv[j++] = argv[i];
    }
    argc -= i - j;
}

void printUsageAndExit(int argc, char** argv, bool verbose) {
    const char* usage = Option::getUsageString();
    if (usage != nullptr) fprintf(stderr, usage, argv[0]);

    // The options registered before the mark are sorted as they always were (the sort is not
    // stable, so its order is fixed by that set); each later one follows, in registration
    // order, after the last of them that does not sort after it: the end of its group.
    vec<Option*>& all = Option::getOptionList();
    int mark = Option::addedOptionsMark();
    if (mark < 0 || mark > all.size()) mark = all.size();
    vec<Option*> options;
    for (int i = 0; i < mark; i++) options.push(all[i]);
    sort(options, OptionLt());
    for (int k = mark; k < all.size(); k++) {
        int at = options.size();
        while (at > 0 && OptionLt()(all[k], options[at - 1])) at--;
        options.push(nullptr);
        for (int i = options.size() - 1; i > at; i--) options[i] = options[i - 1];
        options[at] = all[k];
    }

    const char* prev_cat = nullptr;
    const char* prev_type = nullptr;
    for (int i = 0; i < options.size(); i++) {
        const char* cat = options[i]->category;
        const char* type = options[i]->type_name;
        if (prev_cat == nullptr || strcmp(cat, prev_cat) != 0)
            fprintf(stderr, "\n%s OPTIONS:\n\n", cat);
        else if (strcmp(type, prev_type) != 0)
            fprintf(stderr, "\n");
        options[i]->help(verbose);
        prev_cat = cat;
        prev_type = type;
    }

    const char* prefix = Option::getHelpPrefixString();
    fprintf(stderr, "\nHELP OPTIONS:\n\n");
    fprintf(stderr, "  --%shelp        Print help message.\n", prefix);
    fprintf(stderr, "  --%shelp-verb   Print verbose help message.\n", prefix);
    fprintf(stderr, "\n");
    exit(0);
}

} // namespace Kelmora
