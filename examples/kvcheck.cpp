// kvcheck: checks programs of a small statement language against a grammar
// written as KvParser parse tables (StatementGrammar.cpp).
//
// For each file it prints nothing when the program is valid, or one line
// "FILE:LINE:COLUMN: error: MESSAGE" on standard output. Exit status: 0 when
// every file is valid, 1 when any file failed (one that cannot be opened
// included), 2 for bad usage.
#include "CommandLineText.h"
#include "StatementChecker.h"

#include <KvParser.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace
{
const char kUsage[] =
    "Usage: kvcheck [OPTIONS] FILE...\n"
    "Checks each FILE against the grammar of a small statement language:\n"
    "\n"
    "  VAR a , b ;          declares names (each once, before its first use)\n"
    "  PRINT expression ;   an expression of numbers, names, + - * /, unary minus\n"
    "  a = expression ;     and parentheses\n"
    "  # comment            to the end of the line\n"
    "\n"
    "Prints nothing for a valid file, and one line for a file that fails:\n"
    "  FILE:LINE:COLUMN: error: MESSAGE\n"
    "(lines and columns from 1, columns in characters; FILE: error: MESSAGE when\n"
    "there is no position, as for a file that cannot be opened).\n"
    "\n"
    "Options:\n"
    "  --trace FILE       write the code parser's debug trace of the parses to FILE\n"
    "  --max-depth N      deepest nesting of tables a parse may reach (default\n"
    "                     1024; 0 for no limit)\n"
    "  -h, --help         print this help and exit\n"
    "  --                 the arguments that follow are files\n"
    "\n"
    "Exit status: 0 when every file is valid, 1 when any failed (also when one\n"
    "cannot be opened), 2 for bad usage.\n";

// Filled by ReadOptions and read by Run. When bHelp is set, files may still be empty and later
// arguments unread.
struct CheckOptions
{
    bool bHelp = false;
    bool bHaveTrace = false;
    std::string trace;
    // Tells an explicit 0, which means no limit, from an absent option, which leaves the checker's
    // own limit in place.
    bool bHaveDepth = false;
    int nMaxDepth = 0;
    std::vector<std::string> files;
};

// Accepts plain decimal digits from 0 to INT_MAX and leaves value untouched on failure.
bool ParseDepth(const std::string& text, int& value)
{
    // This test comes first because strtoll alone would skip leading blanks, take a sign and stop
    // quietly at a letter, reading "12x" as 12.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover error would
    // make a good number look bad.
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// False with a message for bad usage.
bool ReadOptions(int argc, char** argv, CheckOptions& options, std::string& error)
{
    bool bOnlyFiles = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are shorter than two characters, so both count as file
        // names.
        if (bOnlyFiles || arg.size() < 2 || arg[0] != '-')
        {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--")
        {
            bOnlyFiles = true;
            continue;
        }
        std::string name = arg, value;
        bool bInline = false;
        // Only long options split, and at the first equals sign: "--max-depth=5" gives
        // "--max-depth" and "5", while "--trace=a=b" keeps "a=b" as the value.
        std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            bInline = true;
        }
        if (name == "-h" || name == "--help")
        {
            options.bHelp = true;
            // Returns at once, so a missing file or a bad option after the help option is not
            // reported; a bad option before it still is.
            return true;
        }
        if (name != "--trace" && name != "--max-depth")
        {
            error = "unknown option " + name;
            return false;
        }
        if (!bInline)
        {
            if (i + 1 >= argc)
            {
                error = "option " + name + " needs a value";
                return false;
            }
            // Takes the next argument whatever it looks like, even "--". Advancing i keeps the
            // loop from reading it again as a file. When an option is repeated, the last value
            // wins.
            value = argv[++i];
        }
        if (name == "--trace")
        {
            options.bHaveTrace = true;
            options.trace = value;
        }
        else if (!ParseDepth(value, options.nMaxDepth))
        {
            error = "the value of --max-depth must be a whole number from 0 to " +
                    std::to_string(INT_MAX);
            return false;
        }
        else
            options.bHaveDepth = true;
    }
    if (options.files.empty())
    {
        error = "no file to check";
        return false;
    }
    return true;
}

// The code parser does not report a trace file that it cannot open, so the
// file is tried here first.
bool OpenTrace(CStatementChecker& checker, const std::string& path, std::string& error)
{
    std::u16string widePath;
    if (!kvexample::DecodeUtf8(path, widePath))
    {
        error = "the trace file name '" + path + "' is not valid UTF-8";
        return false;
    }
    CStdioFile probe;
    CFileException reason("", 0);
    if (!probe.Open(widePath.c_str(), CFile::modeWrite | CFile::modeCreate, &reason))
    {
        error = "cannot write the trace file '" + path + "': " + std::strerror(reason.m_lOsError);
        return false;
    }
    // Closed before the name is handed on, so the probe no longer holds the file when the parser's
    // trace uses it.
    probe.Close();
    checker.SetTraceFile(widePath);
    return true;
}

// Returns the exit status. Usage and trace problems go to standard error and end the run before
// any file is checked; diagnostics about files go to standard output.
int Run(int argc, char** argv)
{
    CheckOptions options;
    std::string error;
    if (!ReadOptions(argc, argv, options, error))
    {
        std::fprintf(stderr, "kvcheck: %s\nTry 'kvcheck --help'.\n", error.c_str());
        return 2;
    }
    if (options.bHelp)
    {
        std::fputs(kUsage, stdout);
        return 0;
    }

    // One checker serves every file, so the depth limit and trace file set here apply to the whole
    // run.
    CStatementChecker checker;
    if (options.bHaveDepth)
        checker.SetMaxDepth(options.nMaxDepth);
    if (options.bHaveTrace && !OpenTrace(checker, options.trace, error))
    {
        std::fprintf(stderr, "kvcheck: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    for (const std::string& file : options.files)
    {
        std::string diagnostic;
        if (checker.CheckFile(file, diagnostic))
            continue;
        std::printf("%s\n", diagnostic.c_str());
        // The loop goes on after a failure, and a later valid file does not set the status back to
        // 0.
        status = 1;
    }
    return status;
}
} // namespace

// An exception that escapes Run ends with status 2, so the remaining files are not checked, though
// lines already printed for earlier files stand.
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
