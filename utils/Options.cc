// Matching, parsing and help output of the command-line options (see Options.h).

#include "utils/Options.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Kelmora {

const char* OptionInfo::typeName() const {
    switch (type) {
    case OptionType::Bool:
        return "<bool>";
    case OptionType::Int:
        return "<int32>";
    case OptionType::Double:
        return "<double>";
    default:
        return "<string>";
    }
}

void setToDefault(const OptionBinding& o) {
    const OptionInfo& i = *o.info;
    switch (i.type) {
    case OptionType::Bool:
        *(bool*)o.value = i.bool_default;
        break;
    case OptionType::Int:
        *(int32_t*)o.value = i.int_default;
        break;
    case OptionType::Double:
        *(double*)o.value = i.double_default;
        break;
    case OptionType::String:
        *(const char**)o.value = i.string_default;
        break;
    }
}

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

// Both help variants end the same way: the help text, indented, then a blank line.
static void printDescription(const OptionInfo& o, bool verbose) {
    if (verbose) {
        fprintf(stderr, "\n        %s\n", o.help);
        fprintf(stderr, "\n");
    }
}

//=================================================================================================
// Parsing.

static bool parseBool(const char* str, const char* name, bool& value) {
    if (!match(str, "-")) return false;
    bool b = !match(str, "no-");
    if (strcmp(str, name) != 0) return false;
    value = b;
    return true;
}

// The message of a bad value, without the "ERROR! " of the command line.
static std::string badValueMessage(const char* span, const char* name, const char* what) {
    std::string m = "value <";
    m += span;
    m += "> ";
    m += what;
    m += " for option \"";
    m += name;
    m += "\".";
    return m;
}

[[noreturn]] static void badValue(const char* span, const char* name, const char* what) {
    fprintf(stderr, "ERROR! %s\n", badValueMessage(span, name, what).c_str());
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
// Returns what is wrong with the value, or null when it is taken.
static const char* intValue(const char* span, IntRange range, int32_t& value) {
    const char* s = span;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') s++;
    int64_t mag = 0;
    const char* digits = s;
    for (; *s >= '0' && *s <= '9'; s++)
        if (mag <= (int64_t)1 << 32) mag = mag * 10 + (*s - '0');
    if (s == digits || *s != '\0') return "is not a whole decimal number";
    int64_t tmp = neg ? -mag : mag;
    if (tmp > range.end) return "is too large";
    if (tmp < range.begin) return "is too small";
    value = (int32_t)tmp;
    return nullptr;
}

// A double value is a decimal number: optional sign, digits with an optional fraction (at
// least one digit in all), an optional exponent.  strtod alone would also take blanks in front,
// hexadecimal, "inf" and "nan", and stop silently at anything it does not understand.
static const char* doubleValue(const char* span, DoubleRange range, double& value) {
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
    if (!well_formed || *s != '\0') return "is not a decimal number";
    // Out of the double range, strtod gives an infinity, which every range check then rejects.
    double tmp = strtod(span, nullptr);
    if (tmp >= range.end && (!range.end_inclusive || tmp != range.end)) return "is too large";
    if (tmp <= range.begin && (!range.begin_inclusive || tmp != range.begin)) return "is too small";
    value = tmp;
    return nullptr;
}

// A boolean given as a value (not on the command line, where it is -name or -no-name).
static const char* boolValue(const char* span, bool& value) {
    static const char* const yes[] = {"1", "true", "yes", "on"};
    static const char* const no[] = {"0", "false", "no", "off"};
    for (const char* y : yes)
        if (strcmp(span, y) == 0) return value = true, nullptr;
    for (const char* n : no)
        if (strcmp(span, n) == 0) return value = false, nullptr;
    return "is not one of 1, 0, true, false, yes, no, on, off";
}

static bool parseInt(const char* str, const char* name, IntRange range, int32_t& value) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    if (const char* what = intValue(span, range, value)) badValue(span, name, what);
    return true;
}

static bool parseDouble(const char* str, const char* name, DoubleRange range, double& value) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    if (const char* what = doubleValue(span, range, value)) badValue(span, name, what);
    return true;
}

bool setOptionValue(const OptionBinding& o, const char* value, std::string& error) {
    const OptionInfo& i = *o.info;
    const char* what = nullptr;
    switch (i.type) {
    case OptionType::Bool:
        what = boolValue(value, *(bool*)o.value);
        break;
    case OptionType::Int:
        what = intValue(value, i.int_range, *(int32_t*)o.value);
        break;
    case OptionType::Double:
        what = doubleValue(value, i.double_range, *(double*)o.value);
        break;
    default:
        what = "cannot be kept (string options are for the command line only)";
        break;
    }
    if (what == nullptr) return true;
    error = badValueMessage(value, i.name, what);
    return false;
}

// A string value points into argv; it is never copied.
static bool parseString(const char* str, const char* name, const char*& value) {
    const char* span = valueOf(str, name);
    if (span == nullptr) return false;
    value = span;
    return true;
}

bool parseOption(const OptionBinding& o, const char* arg) {
    const OptionInfo& i = *o.info;
    switch (i.type) {
    case OptionType::Bool:
        return parseBool(arg, i.name, *(bool*)o.value);
    case OptionType::Int:
        return parseInt(arg, i.name, i.int_range, *(int32_t*)o.value);
    case OptionType::Double:
        return parseDouble(arg, i.name, i.double_range, *(double*)o.value);
    default:
        return parseString(arg, i.name, *(const char**)o.value);
    }
}

//=================================================================================================
// Help lines.

static void helpBool(const OptionInfo& o, bool value) {
    fprintf(stderr, "  -%s, -no-%s", o.name, o.name);
    for (int i = 0, n = 32 - 2 * (int)strlen(o.name); i < n; i++) fprintf(stderr, " ");
    fprintf(stderr, " ");
    fprintf(stderr, "(default: %s)\n", value ? "on" : "off");
}

static void helpInt(const OptionInfo& o, int32_t value) {
    const IntRange& range = o.int_range;
    fprintf(stderr, "  -%-12s = %-8s [", o.name, o.typeName());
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
}

static void helpDouble(const OptionInfo& o, double value) {
    const DoubleRange& range = o.double_range;
    fprintf(stderr, "  -%-12s = %-8s %c%4.2g .. %4.2g%c (default: %g)\n", o.name, o.typeName(),
            range.begin_inclusive ? '[' : '(', range.begin, range.end,
            range.end_inclusive ? ']' : ')', value);
}

static void helpString(const OptionInfo& o) {
    fprintf(stderr, "  -%-10s = %8s\n", o.name, o.typeName());
}

void printOptionHelp(const OptionBinding& o, bool verbose) {
    const OptionInfo& i = *o.info;
    switch (i.type) {
    case OptionType::Bool:
        helpBool(i, *(const bool*)o.value);
        break;
    case OptionType::Int:
        helpInt(i, *(const int32_t*)o.value);
        break;
    case OptionType::Double:
        helpDouble(i, *(const double*)o.value);
        break;
    case OptionType::String:
        helpString(i);
        break;
    }
    printDescription(i, verbose);
}

//=================================================================================================
// Entry points.

// The option whose name is the n bytes at s (for a bool also after "no-"), or null.
static const OptionInfo* optionNamed(const vec<OptionBinding>& options, const char* s, size_t n) {
    for (int k = 0; k < options.size(); k++) {
        const OptionInfo& o = *options[k].info;
        const char* t = s;
        size_t m = n;
        if (o.type == OptionType::Bool && m > 3 && strncmp(t, "no-", 3) == 0) t += 3, m -= 3;
        if (strlen(o.name) == m && strncmp(o.name, t, m) == 0) return &o;
    }
    return nullptr;
}

// An argument no option took, in strict mode.  Two mistakes get a message of their own: an
// option that takes a value given without one (-conf-lim), and an option given with two
// dashes (--conf-lim=5).  Every other argument is an unknown flag.
[[noreturn]] static void unknownFlag(const char* arg, const vec<OptionBinding>& options,
                                     const char* prefix) {
    const char* name = arg + 1;
    const OptionInfo* o = optionNamed(options, name, strlen(name));
    if (o != nullptr && o->type != OptionType::Bool) {
        fprintf(stderr, "ERROR! Option \"%s\" needs a value: -%s=%s. Use '--%shelp' for help.\n",
                o->name, o->name, o->typeName(), prefix);
        exit(1);
    }
    if (name[0] == '-') {
        const char* eq = strchr(name + 1, '=');
        size_t n = eq != nullptr ? (size_t)(eq - (name + 1)) : strlen(name + 1);
        if (optionNamed(options, name + 1, n) != nullptr) {
            fprintf(stderr,
                    "ERROR! Unknown flag \"%s\": options take one dash, as in %s. Use '--%shelp' "
                    "for help.\n",
                    name, name, prefix);
            exit(1);
        }
    }
    fprintf(stderr, "ERROR! Unknown flag \"%s\". Use '--%shelp' for help.\n", name, prefix);
    exit(1);
}

void parseOptions(int& argc, char** argv, const vec<OptionBinding>& options, bool strict,
                  const CommandLineHelp& help) {
    const char* prefix = help.prefix;
    int i, j;
    for (i = j = 1; i < argc; i++) {
        const char* str = argv[i];
        if (match(str, "--") && match(str, prefix) && match(str, "help")) {
            if (*str == '\0')
                printUsageAndExit(argv[0], options, false, help);
            else if (match(str, "-verb"))
                printUsageAndExit(argv[0], options, true, help);
            // Any other --help<suffix> is dropped silently.
            continue;
        }
        bool taken = false;
        for (int k = 0; !taken && k < options.size(); k++) taken = parseOption(options[k], argv[i]);
        if (taken) continue;
        if (strict && argv[i][0] == '-') unknownFlag(argv[i], options, prefix);
        argv[j++] = argv[i];
    }
    argc -= i - j;
}

// Order of the help output: by category, then by type name.
static bool helpBefore(const OptionInfo& x, const OptionInfo& y) {
    int by_category = strcmp(x.category, y.category);
    return by_category < 0 || (by_category == 0 && strcmp(x.typeName(), y.typeName()) < 0);
}

void printUsage(const char* program, const vec<OptionBinding>& options, bool verbose,
                const CommandLineHelp& help) {
    if (help.usage != nullptr) fprintf(stderr, help.usage, program);

    // A stable insertion sort: within a group the options keep their table order.
    vec<const OptionBinding*> sorted;
    for (int k = 0; k < options.size(); k++) {
        sorted.push(&options[k]);
        int at = sorted.size() - 1;
        while (at > 0 && helpBefore(*options[k].info, *sorted[at - 1]->info)) {
            sorted[at] = sorted[at - 1];
            at--;
        }
        sorted[at] = &options[k];
    }

    const OptionInfo* prev = nullptr;
    for (int k = 0; k < sorted.size(); k++) {
        const OptionInfo& o = *sorted[k]->info;
        if (prev == nullptr || strcmp(o.category, prev->category) != 0)
            fprintf(stderr, "\n%s OPTIONS:\n\n", o.category);
        else if (o.type != prev->type)
            fprintf(stderr, "\n");
        printOptionHelp(*sorted[k], verbose);
        prev = &o;
    }

    fprintf(stderr, "\nHELP OPTIONS:\n\n");
    fprintf(stderr, "  --%shelp        Print help message.\n", help.prefix);
    fprintf(stderr, "  --%shelp-verb   Print verbose help message.\n", help.prefix);
    fprintf(stderr, "\n");
}

void printUsageAndExit(const char* program, const vec<OptionBinding>& options, bool verbose,
                       const CommandLineHelp& help) {
    printUsage(program, options, verbose, help);
    exit(0);
}

} // namespace Kelmora
