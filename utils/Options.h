/*
 * Self-registering command-line options.
 *
 * An option is a typed global (or a local of main) that announces itself to one process-wide
 * list when it is constructed.  The solver files declare their tuning knobs next to the code
 * that uses them, and the driver never needs to know about them: parseOptions() offers every
 * argument to every registered option, in registration order, and the first one that
 * recognises the argument takes it.  Whatever no option takes is kept, in order, as a
 * positional argument.
 *
 * Registration happens during static initialisation for the solver files, so the list and the
 * two help strings are function-local statics: they exist as soon as the first option asks
 * for them, whatever the order in which translation units are initialised.  The list stores
 * raw pointers and is never shrunk, so every option must outlive the last call of
 * parseOptions() or printUsageAndExit() (globals and locals of a main that never returns do).
 *
 * Values are read by the solver constructors, hence options must be parsed before a solver is
 * created.  Syntax: -name=value for numbers and strings (without "=" the argument is not
 * recognised at all), -name / -no-name for booleans, --help and --help-verb for the help.
 */
#ifndef Kelmora_Options_h
#define Kelmora_Options_h

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mtl/Sort.h"
#include "mtl/Vec.h"

namespace Kelmora {

//=================================================================================================
// Top-level entry points.

// Consumes the recognised options of argv, keeps the rest (in order) in argv[1..argc-1] and
// reduces argc.  With strict set, an argument beginning with '-' that no option accepts ends
// the program with exit code 1.  The help flags print the help and exit with code 0.
void parseOptions(int& argc, char** argv, bool strict = false);

// Prints the usage text and all options, sorted by category and type, to stderr; exits 0.
void printUsageAndExit(int argc, char** argv, bool verbose = false);

// Options registered from now on are added to the help at the end of their group, in the order
// they are registered, and leave the order of the options before them as it was.
void markAddedOptions();

// Usage text printed at the top of the help; a printf format with one %s (program name).
void setUsageHelp(const char* str);

// Text between "--" and "help" in the help flags (empty by default).
void setHelpPrefixStr(const char* str);

//=================================================================================================
// Option base class.

class Option {
public:
    const char* name;        // the flag without its leading dash
    const char* description; // help text, may be empty
    const char* category;    // heading of the group in the help output
    const char* type_name;   // "<bool>", "<int32>", "<double>" or "<string>"

    // Registration goes through accessors rather than plain statics so that options
    // constructed during static initialisation of any translation unit find them ready.
    static vec<Option*>& getOptionList();
    static const char*& getUsageString();
    static const char*& getHelpPrefixString();
    static int& addedOptionsMark();  // see markAddedOptions(); -1 when not set

    virtual ~Option() {}
    // True when str is this option; the value has then been taken from it.
    virtual bool parse(const char* str) = 0;
    // One help line to stderr; with verbose also the description.
    virtual void help(bool verbose = false) = 0;

protected:
    Option(const char* name_, const char* desc_, const char* cate_, const char* type_)
        : name(name_), description(desc_), category(cate_), type_name(type_) {
        getOptionList().push(this);
    }

    // Both help variants end the same way: the description, indented, then a blank line.
    void printDescription(bool verbose) const;
};

// Order of the help output: by category, then by type name.  The name is deliberately not a
// key, so within a group the order is whatever the sort leaves.
struct OptionLt {
    bool operator()(const Option* x, const Option* y) const {
        int test1 = strcmp(x->category, y->category);
        return test1 < 0 || (test1 == 0 && strcmp(x->type_name, y->type_name) < 0);
    }
};

//=================================================================================================
// Range types.

struct IntRange {
    int32_t begin; // inclusive
    int32_t end;   // inclusive
    IntRange(int32_t b, int32_t e) : begin(b), end(e) {}
};

struct DoubleRange {
    double begin;
    double end;
    bool begin_inclusive;
    bool end_inclusive;
    DoubleRange(double b, bool binc, double e, bool einc)
        : begin(b), end(e), begin_inclusive(binc), end_inclusive(einc) {}
};

//=================================================================================================
// Option types.

class BoolOption : public Option {
public:
    bool value;

    BoolOption(const char* c, const char* n, const char* d, bool v)
        : Option(n, d, c, "<bool>"), value(v) {}

    operator bool() const { return value; }
    operator bool&() { return value; }
    BoolOption& operator=(bool b) {
        value = b;
        return *this;
    }

    bool parse(const char* str) override;
    void help(bool verbose = false) override;
};

class IntOption : public Option {
public:
    IntRange range;
    int32_t value;

    IntOption(const char* c, const char* n, const char* d, int32_t def = int32_t(),
              IntRange r = IntRange(INT32_MIN, INT32_MAX))
        : Option(n, d, c, "<int32>"), range(r), value(def) {}

    operator int32_t() const { return value; }
    operator int32_t&() { return value; }
    IntOption& operator=(int32_t x) {
        value = x;
        return *this;
    }

    bool parse(const char* str) override;
    void help(bool verbose = false) override;
};

class DoubleOption : public Option {
public:
    DoubleRange range;
    double value;

    DoubleOption(const char* c, const char* n, const char* d, double def = double(),
                 DoubleRange r = DoubleRange(-HUGE_VAL, false, HUGE_VAL, false))
        : Option(n, d, c, "<double>"), range(r), value(def) {}

    operator double() const { return value; }
    operator double&() { return value; }
    DoubleOption& operator=(double x) {
        value = x;
        return *this;
    }

    bool parse(const char* str) override;
    void help(bool verbose = false) override;
};

class StringOption : public Option {
public:
    const char* value; // points into argv after parsing; never copied

    StringOption(const char* c, const char* n, const char* d, const char* def = nullptr)
        : Option(n, d, c, "<string>"), value(def) {}

    operator const char*() const { return value; }
    operator const char*&() { return value; }
    StringOption& operator=(const char* x) {
        value = x;
        return *this;
    }

    bool parse(const char* str) override;
    void help(bool verbose = false) override;
};

} // namespace Kelmora

#endif
