#include "OptionReader.h"

#include <cstdlib>

#include <getopt.h>

namespace kvexample
{
namespace
{
// getopt_long returns this plus the index of the option for a long one,
// and the character itself for a short one.
constexpr int kLongCode = 256;

int HasArgument(OptionValue value)
{
    switch (value)
    {
    case OptionValue::required:
        return required_argument;
    case OptionValue::ignored:
        return optional_argument;
    case OptionValue::none:
        break;
    }
    return no_argument;
}
} // namespace

bool ParseWholeNumber(const std::string& text, long long high, long long& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value <= high;
}

ToolOption FlagOption(const char* longName, bool& member, bool value)
{
    return ToolOption{longName, 0, OptionValue::none,
                      [&member, value](const OptionUse&, std::string&)
                      {
                          member = value;
                          return true;
                      }};
}

bool COptionReader::Read(std::vector<ToolOption> options, std::vector<std::string>& files,
                         std::string& error)
{
    m_options = std::move(options);
    const std::string shortOptions = ShortOptions();
    const std::vector<struct option> longOptions = LongOptions();
    opterr = 0;
    optind = 0; // starts getopt afresh
    Step step;
    do
        step = ReadOne(shortOptions, longOptions.data(), files, error);
    while (step == stepNext);
    return step == stepDone;
}

// '-' first: the files come back in their place among the options (code 1),
// whatever POSIXLY_CORRECT says, so that the options are applied in the
// order they were written.
std::string COptionReader::ShortOptions() const
{
    std::string shortOptions = "-";
    for (const ToolOption& option : m_options)
        if (option.shortName)
        {
            shortOptions += option.shortName;
            if (option.value == OptionValue::required)
                shortOptions += ':';
        }
    return shortOptions;
}

std::vector<struct option> COptionReader::LongOptions() const
{
    std::vector<struct option> longOptions;
    for (std::size_t i = 0; i < m_options.size(); ++i)
        longOptions.push_back({m_options[i].longName, HasArgument(m_options[i].value), nullptr,
                               kLongCode + static_cast<int>(i)});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    return longOptions;
}

COptionReader::Step COptionReader::ReadOne(const std::string& shortOptions,
                                           const struct option* longOptions,
                                           std::vector<std::string>& files, std::string& error)
{
    // No cluster of short options is ever left half read (see
    // WrittenExactly), so getopt_long reads the argument at optind.
    const int at = optind > 0 ? optind : 1;
    const int code = getopt_long(m_argc, m_argv, shortOptions.c_str(), longOptions, nullptr);
    if (code == -1)
    {
        // The end, or "--": what follows are files.
        for (int i = optind; i < m_argc; ++i)
            files.push_back(m_argv[i]);
        return stepDone;
    }
    if (code == 1)
    {
        files.push_back(optarg);
        return stepNext;
    }
    return Apply(code, m_argv[at], error);
}

// Applies the option that getopt_long found in argument, or reports the
// fault of the argument ('?', which no option is).
COptionReader::Step COptionReader::Apply(int code, const std::string& argument, std::string& error)
{
    const ToolOption* option = Find(code);
    if (!option || !WrittenExactly(*option, argument))
    {
        error = Fault(argument);
        return stepFailed;
    }
    OptionUse use{code >= kLongCode ? std::string("--") + option->longName
                                    : std::string("-") + option->shortName,
                  optarg ? optarg : ""};
    if (!option->apply(use, error))
        return stepFailed;
    return option->bEndsReading ? stepDone : stepNext;
}

bool COptionReader::TakeArgument(const std::string& name, std::string& value, std::string& error)
{
    if (optind >= m_argc)
    {
        error = "option " + name + " needs a value";
        return false;
    }
    value = m_argv[optind++];
    return true;
}

const ToolOption* COptionReader::Find(int code) const
{
    if (code >= kLongCode)
        return &m_options[static_cast<std::size_t>(code - kLongCode)];
    for (const ToolOption& option : m_options)
        if (option.shortName == code)
            return &option;
    return nullptr;
}

// The option as written in argument, "--name" (before any '=') or "-x",
// or null.
const ToolOption* COptionReader::FindWritten(const std::string& name) const
{
    for (const ToolOption& option : m_options)
        if (name == std::string("--") + option.longName ||
            (option.shortName && name == std::string("-") + option.shortName))
            return &option;
    return nullptr;
}

// getopt_long also takes an unambiguous abbreviation (--tex for --text) and
// a cluster of short options (-hj); neither was ever part of the tools'
// command line.
bool COptionReader::WrittenExactly(const ToolOption& option, const std::string& argument) const
{
    if (argument.compare(0, 2, "--") == 0)
        return argument.substr(2, argument.find('=') - 2) == option.longName;
    const std::string shortName = std::string("-") + option.shortName;
    if (option.value == OptionValue::required)
        return argument.compare(0, 2, shortName) == 0; // -j3 as well as -j 3
    return argument == shortName;
}

std::string COptionReader::Fault(const std::string& argument) const
{
    std::string name = argument;
    std::size_t equals = argument.find('=');
    const bool bInline = argument.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (bInline)
        name = argument.substr(0, equals);
    const ToolOption* option = FindWritten(name);
    if (!option)
        return "unknown option " + name;
    if (bInline && option->value == OptionValue::none)
        return "option " + name + " takes no value";
    return "option " + name + " needs a value";
}
} // namespace kvexample
