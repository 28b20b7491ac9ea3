/*
 * Table-driven command-line options.
 *
 * A program declares its options once, as a table of rows: type, help category, name, the
 * field of a plain options struct the option sets, its default, its range and its help text.
 * Everything else comes from that table: the struct's defaults (applyDefaults), the parsing of
 * argv into a struct with its value and range checks (parseOptions), and the --help and
 * --help-verb listings (printed by parseOptions when it meets the help flags).  Nothing here
 * is process-global: any number of option structs can be filled from the same table.
 *
 * Syntax on the command line: -name=value for numbers and strings (without "=" the argument is
 * not recognised at all), -name / -no-name for booleans, --help and --help-verb for the help.
 * Each argument is offered to the rows in table order and the first one that recognises it
 * takes it; whatever no row takes is kept, in order, as a positional argument.
 *
 * The help lists the options by category, then by type name ("<bool>", "<double>", "<int32>",
 * "<string>"), and within such a group in table order.  A row placed anywhere in the table thus
 * shows up after the rows of its group that come before it.
 *
 * Values are checked when parsed; a bad value or (in strict mode) an unknown flag ends the
 * process with exit code 1 and one line on stderr, the help flags end it with code 0.
 */
#ifndef Kelmora_Options_h
#define Kelmora_Options_h

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "mtl/Vec.h"

namespace Kelmora {

//=================================================================================================
// Ranges.

struct IntRange {
    int32_t begin; // inclusive
    int32_t end;   // inclusive
    constexpr IntRange(int32_t b, int32_t e) : begin(b), end(e) {}
};

struct DoubleRange {
    double begin;
    double end;
    bool begin_inclusive;
    bool end_inclusive;
    constexpr DoubleRange(double b, bool binc, double e, bool einc)
        : begin(b), end(e), begin_inclusive(binc), end_inclusive(einc) {}
};

// The unbounded ranges, shown as "imin .. imax" and "-inf .. inf" in the help.
constexpr IntRange anyInt() { return IntRange(INT32_MIN, INT32_MAX); }
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr DoubleRange anyDouble() { return DoubleRange(-kInfinity, false, kInfinity, false); }

//=================================================================================================
// One option, apart from where its value lives.

enum class OptionType { Bool, Int, Double, String };

struct OptionInfo {
    OptionType type;
    const char* category; // heading of the group in the help output
    const char* name;     // the flag without its leading dash
    const char* help;     // help text, may be empty
    // The default of the type's kind; the others are unused.
    bool bool_default;
    int32_t int_default;
    double double_default;
    const char* string_default;
    IntRange int_range;
    DoubleRange double_range;

    // "<bool>", "<int32>", "<double>" or "<string>".
    const char* typeName() const;
};

// An option and the value it reads and writes: a bool, int32_t, double or const char* by the
// option's type.
struct OptionBinding {
    const OptionInfo* info;
    void* value;
};

// Help text of a command line: the usage text printed at the top of the help (a printf format
// with one %s, the program name; none when null) and the text between "--" and "help" in the
// help flags.
struct CommandLineHelp {
    const char* usage = nullptr;
    const char* prefix = "";
};

// Sets the value to the option's default.
void setToDefault(const OptionBinding& o);

// True when arg is this option, and the value has then been taken from it.  A value that is
// malformed or out of range ends the process with exit code 1.
bool parseOption(const OptionBinding& o, const char* arg);

// Sets the option from a value alone ("5", "0.5"; a boolean as 1/0, true/false, yes/no,
// on/off), with the checks and the messages of the command line, for a program that sets
// options without one (the library).  False, with the message in `error`, when the value is
// refused; the option is then unchanged.  String options are refused.
bool setOptionValue(const OptionBinding& o, const char* value, std::string& error);

// The help line of one option, with its current value as the default, to stderr; with verbose
// also the help text.
void printOptionHelp(const OptionBinding& o, bool verbose);

// Consumes the recognised options of argv, keeps the rest (in order) in argv[1..argc-1] and
// reduces argc.  With strict set, an argument beginning with '-' that no option accepts ends
// the program with exit code 1.  The help flags print the help and exit with code 0.
void parseOptions(int& argc, char** argv, const vec<OptionBinding>& options, bool strict,
                  const CommandLineHelp& help);

// Prints the usage text and all options (see the top of this file) to stderr.
void printUsage(const char* program, const vec<OptionBinding>& options, bool verbose,
                const CommandLineHelp& help);

// printUsage, then exit with code 0.
[[noreturn]] void printUsageAndExit(const char* program, const vec<OptionBinding>& options,
                                    bool verbose, const CommandLineHelp& help);

//=================================================================================================
// Rows of a table that sets the fields of a struct T.

template<class T>
struct OptionRow {
    OptionInfo info;
    // The field of the row's type; the others are null.
    bool T::*bool_field;
    int32_t T::*int_field;
    double T::*double_field;
    const char* T::*string_field;

    void* field(T& into) const {
        switch (info.type) {
        case OptionType::Bool:
            return &(into.*bool_field);
        case OptionType::Int:
            return &(into.*int_field);
        case OptionType::Double:
            return &(into.*double_field);
        default:
            return &(into.*string_field);
        }
    }

    static constexpr OptionRow Bool(const char* category, const char* name, bool T::*field,
                                    bool dflt, const char* help) {
        return {
            {OptionType::Bool, category, name, help, dflt, 0, 0, nullptr, anyInt(), anyDouble()},
            field,
            nullptr,
            nullptr,
            nullptr};
    }
    static constexpr OptionRow Int(const char* category, const char* name, int32_t T::*field,
                                   int32_t dflt, IntRange range, const char* help) {
        return {
            {OptionType::Int, category, name, help, false, dflt, 0, nullptr, range, anyDouble()},
            nullptr,
            field,
            nullptr,
            nullptr};
    }
    static constexpr OptionRow Double(const char* category, const char* name, double T::*field,
                                      double dflt, DoubleRange range, const char* help) {
        return {
            {OptionType::Double, category, name, help, false, 0, dflt, nullptr, anyInt(), range},
            nullptr,
            nullptr,
            field,
            nullptr};
    }
    static constexpr OptionRow String(const char* category, const char* name, const char* T::*field,
                                      const char* dflt, const char* help) {
        return {
            {OptionType::String, category, name, help, false, 0, 0, dflt, anyInt(), anyDouble()},
            nullptr,
            nullptr,
            nullptr,
            field};
    }
};

template<class T>
struct OptionTable {
    const OptionRow<T>* rows;
    int size;

    // Every option of the table, bound to its field in `into`, in table order.
    void bind(T& into, vec<OptionBinding>& out) const {
        out.clear();
        for (int i = 0; i < size; i++) out.push(OptionBinding{&rows[i].info, rows[i].field(into)});
    }
    void applyDefaults(T& into) const {
        for (int i = 0; i < size; i++)
            setToDefault(OptionBinding{&rows[i].info, rows[i].field(into)});
    }
    // The row of the option with this name; null when there is none.
    const OptionRow<T>* find(const char* name) const {
        for (int i = 0; i < size; i++)
            if (strcmp(rows[i].info.name, name) == 0) return &rows[i];
        return nullptr;
    }
};

template<class T>
void parseOptions(int& argc, char** argv, const OptionTable<T>& table, T& into, bool strict,
                  const CommandLineHelp& help = CommandLineHelp()) {
    vec<OptionBinding> options;
    table.bind(into, options);
    parseOptions(argc, argv, options, strict, help);
}

} // namespace Kelmora

#endif
