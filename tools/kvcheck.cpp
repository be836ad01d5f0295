// kvcheck: checks programs of a small statement language against a grammar
// written as KvParser parse tables (StatementGrammar.cpp), the way a
// compiler checks its sources: nothing for a valid input, one diagnostic on
// standard error for a failing one, and an exit status for the whole run.
#include "CheckRun.h"
#include "CommandLineText.h"
#include "TracePath.h"

#include <KvParser.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace
{
const char kUsage[] =
    "Usage: kvcheck [OPTIONS] FILE...\n"
    "Checks each FILE ('-' for standard input) against the grammar of a small\n"
    "statement language:\n"
    "\n"
    "  VAR a , b ;          declares names (each once, before its first use)\n"
    "  PRINT expression ;   an expression of numbers, names, + - * /, unary minus\n"
    "  a = expression ;     and parentheses\n"
    "  # comment            to the end of the line\n"
    "\n"
    "Files are read as UTF-8 (a byte-order mark is dropped). Nothing is printed\n"
    "for a valid file; a failing one gets one line on standard error, and for a\n"
    "failure of the grammar its source line and a caret under the token:\n"
    "  FILE:LINE:COLUMN: error: MESSAGE\n"
    "Lines and columns count from 1; columns count UTF-16 characters (one for\n"
    "most characters, two for one above U+FFFF), or bytes with --bytes. FILE is\n"
    "<stdin> for '-'. An input that cannot be read has no line and column.\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT    text (the default) or json: one JSON object a line per\n"
    "                     diagnostic, with file, line, column, byteOffset, code\n"
    "                     (the library's error code, null when the input is not\n"
    "                     text or cannot be read) and message, without the\n"
    "                     excerpt; on standard error, as the text form\n"
    "  -j N, --jobs=N     check N files at a time, each on its own thread (1 to\n"
    "                     1024, default 1); the output is the same as with -j 1\n"
    "  --no-excerpt       leave out the source line and the caret\n"
    "  --bytes            read one character per byte, as the library reads a\n"
    "                     file (bytes 0x80-0xFF are U+FF80-U+FFFF)\n"
    "  --max-depth N      deepest nesting of tables a parse may reach, 1 to 100000\n"
    "                     (default 1024); 0 for the largest, 100000\n"
    "  --max-size SIZE    refuse an input larger than SIZE bytes (with K, M or G\n"
    "                     for KiB, MiB, GiB; default 1G), which also bounds an\n"
    "                     endless input such as /dev/zero\n"
    "  --trace FILE       write the code parser's debug trace of the parses to\n"
    "                     FILE; refused when FILE is an input, or exists and is\n"
    "                     not a trace that kvcheck wrote. Files are then checked\n"
    "                     one at a time.\n"
    "  --version          print the version of the KvParser library and exit\n"
    "  -h, --help         print this help and exit\n"
    "  --                 the arguments that follow are files\n"
    "\n"
    "On a terminal, a run that lasts longer than a second shows its progress\n"
    "on standard error. Checking an input takes about 8 bytes of memory per byte\n"
    "of a typical program, and up to 28 for one made only of one-character\n"
    "tokens.\n"
    "\n"
    "Exit status: 0 when every file is valid, 1 when any file failed the check\n"
    "(invalid UTF-8 or a zero byte included), 2 for bad usage, an input that\n"
    "cannot be read, or a trace that cannot be written; the worst of them.\n";

bool ParseWholeNumber(const std::string& text, long long high, long long& value)
{
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value <= high;
}

// Reads the value of an option given as "--name=value", "--name value", or
// for -j also "-jN" and "-j N".
class CArguments
{
public:
    CArguments(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    bool Read(CheckOptions& options, std::string& error);

private:
    bool Value(const std::string& name, const std::string* pInline, std::string& value,
               std::string& error);

    int m_argc;
    char** m_argv;
    int m_next = 1;
};

bool CArguments::Value(const std::string& name, const std::string* pInline, std::string& value,
                       std::string& error)
{
    if (pInline)
    {
        value = *pInline;
        return true;
    }
    if (m_next >= m_argc)
    {
        error = "option " + name + " needs a value";
        return false;
    }
    value = m_argv[m_next++];
    return true;
}

bool CArguments::Read(CheckOptions& options, std::string& error)
{
    bool bOnlyFiles = false;
    while (m_next < m_argc)
    {
        std::string arg = m_argv[m_next++];
        if (bOnlyFiles || arg == "-" || arg.empty() || arg[0] != '-')
        {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            bOnlyFiles = true;
            continue;
        }
        std::string name = arg, inlineValue;
        bool bInline = false;
        std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            name = arg.substr(0, equals);
            inlineValue = arg.substr(equals + 1);
            bInline = true;
        }
        else if (arg.compare(0, 2, "-j") == 0 && arg.size() > 2)
        {
            name = "-j";
            inlineValue = arg.substr(2);
            bInline = true;
        }
        const std::string* pInline = bInline ? &inlineValue : nullptr;
        auto flag = [&](bool& member)
        {
            if (bInline)
            {
                error = "option " + name + " takes no value";
                return false;
            }
            member = true;
            return true;
        };
        std::string value;
        long long number = 0;
        if (name == "-h" || name == "--help")
        {
            options.bHelp = true;
            return true;
        }
        if (name == "--version")
        {
            if (!flag(options.bVersion))
                return false;
            return true;
        }
        if (name == "--bytes")
        {
            if (!flag(options.bBytes))
                return false;
        }
        else if (name == "--no-excerpt")
        {
            bool bNoExcerpt = false;
            if (!flag(bNoExcerpt))
                return false;
            options.bExcerpt = false;
        }
        else if (name == "--trace")
        {
            if (!Value(name, pInline, options.trace, error))
                return false;
            options.bHaveTrace = true;
        }
        else if (name == "--max-depth")
        {
            if (!Value(name, pInline, value, error))
                return false;
            if (!ParseWholeNumber(value, kMaxDepthLimit, number))
            {
                error = "the value of --max-depth must be a whole number from 0 to " +
                        std::to_string(kMaxDepthLimit);
                return false;
            }
            options.nMaxDepth = number == 0 ? kMaxDepthLimit : static_cast<int>(number);
        }
        else if (name == "--max-size")
        {
            if (!Value(name, pInline, value, error))
                return false;
            if (!kvexample::ParseSize(value, options.nMaxBytes))
            {
                error = "the value of --max-size must be a size from 1 byte to 1T, such as 512M";
                return false;
            }
        }
        else if (name == "-j" || name == "--jobs")
        {
            if (!Value(name, pInline, value, error))
                return false;
            if (!ParseWholeNumber(value, kMaxJobs, number) || number < 1)
            {
                error = "the value of " + name + " must be a whole number from 1 to " +
                        std::to_string(kMaxJobs);
                return false;
            }
            options.nJobs = static_cast<int>(number);
        }
        else if (name == "--format")
        {
            if (!Value(name, pInline, value, error))
                return false;
            if (value == "text")
                options.format = DiagnosticFormat::text;
            else if (value == "json")
                options.format = DiagnosticFormat::json;
            else
            {
                error = "the value of --format must be text or json";
                return false;
            }
        }
        else
        {
            error = "unknown option " + name;
            return false;
        }
    }
    if (options.files.empty())
    {
        error = "no file to check";
        return false;
    }
    int stdinCount = 0;
    for (const std::string& file : options.files)
        stdinCount += file == "-";
    if (stdinCount > 1)
    {
        error = "'-' (standard input) can be given only once";
        return false;
    }
    return true;
}

int Run(int argc, char** argv)
{
    CheckOptions options;
    std::string error;
    CArguments arguments(argc, argv);
    if (!arguments.Read(options, error))
    {
        std::fprintf(stderr, "kvcheck: %s\nTry 'kvcheck --help'.\n", error.c_str());
        return 2;
    }
    if (options.bHelp)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.bVersion)
    {
        std::printf("kvcheck (KvParser %s)\n", KVPARSER_VERSION_STRING);
        return 0;
    }
    if (options.bHaveTrace && !PrepareTracePath(options.trace, options.files, error))
    {
        std::fprintf(stderr, "kvcheck: %s\n", error.c_str());
        return 2;
    }
    return RunChecks(options);
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(argc, argv);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "kvcheck: %s\n", e.what());
        return 2;
    }
}
