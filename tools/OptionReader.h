// The command-line reader of the tools: getopt_long over a table of options,
// each with the function that takes its value. Only the exact spelling of an
// option is accepted (no abbreviations, no clusters of short options), the
// files may stand among the options and are kept in their order, and "--"
// ends the options. getopt_long prints nothing: every fault becomes one of
// the tools' own messages ("unknown option --x", "option --json takes no
// value", "option --text needs a value").
#ifndef KVEXAMPLES_OPTIONREADER_H
#define KVEXAMPLES_OPTIONREADER_H

#include <functional>
#include <string>
#include <vector>

struct option; // <getopt.h>

namespace kvexample
{
enum class OptionValue
{
    none,     // a flag: --name=value is refused
    required, // --name VALUE, --name=VALUE, and for a short one -xVALUE, -x VALUE
    ignored,  // a flag that accepts and drops --name=value
};

// One use of an option: its name as it was written ("--jobs" or "-j") and
// its value (empty for a flag).
struct OptionUse
{
    std::string name;
    std::string value;
};

struct ToolOption
{
    const char* longName; // without the dashes
    char shortName;       // 0 when the option has no short form
    OptionValue value;
    // Takes the option; false with a message in error to refuse it.
    std::function<bool(const OptionUse& use, std::string& error)> apply;
    bool bEndsReading = false; // --help, --version: what follows is not read
};

// A flag that sets member to value.
ToolOption FlagOption(const char* longName, bool& member, bool value);

// Digits only, at most high; false for anything else.
bool ParseWholeNumber(const std::string& text, long long high, long long& value);

class COptionReader
{
public:
    COptionReader(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // Reads every argument: applies the options in their order and collects
    // the others as files. False with a message at the first fault; true
    // (with the files read so far) once an option that ends the reading was
    // applied.
    bool Read(std::vector<ToolOption> options, std::vector<std::string>& files, std::string& error);
    // The argument after the current option's value, for an option with a
    // second value; false with a message when there is none.
    bool TakeArgument(const std::string& name, std::string& value, std::string& error);

private:
    enum Step
    {
        stepNext,
        stepDone,
        stepFailed,
    };

    std::string ShortOptions() const;
    std::vector<struct option> LongOptions() const;
    Step ReadOne(const std::string& shortOptions, const struct option* longOptions,
                 std::vector<std::string>& files, std::string& error);
    Step Apply(int code, const std::string& argument, std::string& error);
    const ToolOption* Find(int code) const;
    const ToolOption* FindWritten(const std::string& name) const;
    bool WrittenExactly(const ToolOption& option, const std::string& argument) const;
    std::string Fault(const std::string& argument) const;

    int m_argc;
    char** m_argv;
    std::vector<ToolOption> m_options;
};
} // namespace kvexample

#endif
