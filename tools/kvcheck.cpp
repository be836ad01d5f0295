// kvcheck: checks programs of a small statement language against a grammar
// written as KvParser parse tables (StatementGrammar.cpp), the way a
// compiler checks its sources: nothing for a valid input, one diagnostic on
// standard error for a failing one, and an exit status for the whole run.
#include "CheckRun.h"
#include "CommandLineText.h"
#include "OptionReader.h"
#include "RepeatedInput.h"
#include "ToolFrame.h"
#include "TracePath.h"

#include <KvParser.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using kvexample::COptionReader;
using kvexample::FlagOption;
using kvexample::OptionUse;
using kvexample::OptionValue;
using kvexample::ToolOption;

// Printed through WriteOut rather than as a format, so a percent sign needs no doubling. The
// limits and defaults are written out by hand, while the setters below build their messages from
// kMaxDepthLimit, kMaxJobs and kMaxErrorsLimit: a limit that changes must be changed here too.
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
    "for a valid file; a failing one gets a line on standard error for each\n"
    "error, and for a failure of the grammar its source line and a caret under\n"
    "the token, then its notes:\n"
    "  FILE:LINE:COLUMN: error: MESSAGE\n"
    "  FILE:LINE:COLUMN: note: MESSAGE\n"
    "After an error the check goes on, so that every error of a file is\n"
    "reported in one run: the rest of the statement is passed over, up to and\n"
    "including its ';' (one inside parentheses does not count), or up to a VAR\n"
    "that begins the next statement when this one lacks its ';'.\n"
    "Lines and columns count from 1; columns count UTF-16 characters (one for\n"
    "most characters, two for one above U+FFFF), or bytes with --bytes. FILE is\n"
    "<stdin> for '-'. An input that cannot be read has no line and column.\n"
    "Each file or stream is given once: a FILE that names one given before\n"
    "(the same file under another name, or '-' and /dev/stdin) is refused.\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT    text (the default) or json: one JSON object a line per\n"
    "                     diagnostic, with file, line, column, byteOffset, code\n"
    "                     (the library's error code, null when the input is not\n"
    "                     text or cannot be read) and message, then reason (the\n"
    "                     refusal in a few words, such as \"undeclared name\")\n"
    "                     and notes (each with line, column, byteOffset and\n"
    "                     message) where there are any, without the excerpt; on\n"
    "                     standard error, as the text form\n"
    "  --max-errors N     report at most N errors of a file (default 20; 0 for\n"
    "                     all of them); the check of the file ends at the last\n"
    "  --first-error      report the first error of a file only, and check no\n"
    "                     further after it\n"
    "  -j N, --jobs=N     check N files at a time, each on its own thread (1 to\n"
    "                     1024, default 1); the output is the same as with -j 1\n"
    "  --no-excerpt       leave out the source line and the caret\n"
    "  --color=WHEN       'error:', 'note:' and the caret in colour: auto (the\n"
    "                     default: when standard error is a terminal, NO_COLOR\n"
    "                     is unset or empty and TERM is not dumb), always or\n"
    "                     never\n"
    "  --bytes            read one character per byte (bytes 0x80-0xFF are\n"
    "                     U+FF80-U+FFFF), as CParser::Parse(CFile&) reads a\n"
    "                     binary file; unlike CCodeParser::ParseFile, which reads\n"
    "                     in text mode, CR LF stays two characters, 0x1A does not\n"
    "                     end the input, and a zero byte is an error\n"
    "  --max-depth N      deepest nesting of tables a parse may reach, 1 to 100000\n"
    "                     (default 1024); 0 for the largest, 100000\n"
    "  --max-size SIZE    refuse an input larger than SIZE bytes (with K, M or G\n"
    "                     for KiB, MiB, GiB; default 1G), which also bounds an\n"
    "                     endless input such as /dev/zero\n"
    "  --trace FILE       write the code parser's debug trace of the parses to\n"
    "                     FILE; refused when FILE is an input, exists and is not\n"
    "                     a trace that kvcheck wrote, or is a FIFO, a socket or a\n"
    "                     device other than /dev/null and /dev/full. Files are\n"
    "                     then checked one at a time.\n"
    "  --version          print the version of the KvParser library and exit\n"
    "  -h, --help         print this help and exit\n"
    "  --                 the arguments that follow are files\n"
    "\n"
    "On a terminal, a run that lasts longer than a second shows on standard\n"
    "error the files it is checking. Checking an input takes memory in\n"
    "proportion to its size; measured at the peak, per byte of input: 7.7 bytes\n"
    "for a commented program, 11.3 for one of short statements without\n"
    "comments, and 28.2 for one made only of one-character tokens (x+x+...).\n"
    "With -j N, the inputs checked at once add up.\n"
    "\n"
    "Exit status: 0 when every file is valid, 1 when any file failed the check\n"
    "(invalid UTF-8 or a zero byte included), 2 for bad usage, an input that\n"
    "cannot be read, or a trace or output that cannot be written; the worst of\n"
    "them.\n";

// Collects the command line into one CheckOptions and then starts the checks with it. The frame
// calls Options first, the setters serve the reading of the line, TakeFiles settles what depends
// on several options at once, and Run comes last. With --help or --version the frame returns
// before TakeFiles, so neither needs a file. The option entries hold this and references to
// members, so the object must stay in place until the reading is done. A setter returns false with
// a message for a value it refuses.
class CCheckTool : public kvexample::CTool
{
public:
    std::vector<ToolOption> Options(COptionReader& reader) override;
    bool TakeFiles(std::vector<std::string> files, std::string& error) override;
    int Run() override;

private:
    bool SetTrace(const OptionUse& use, std::string& error);
    bool SetMaxDepth(const OptionUse& use, std::string& error);
    bool SetMaxSize(const OptionUse& use, std::string& error);
    bool SetJobs(const OptionUse& use, std::string& error);
    bool SetFormat(const OptionUse& use, std::string& error);
    bool SetColor(const OptionUse& use, std::string& error);
    bool SetMaxErrors(const OptionUse& use, std::string& error);

    CheckOptions m_options;
    // Kept apart from m_options because the flag says the opposite of bExcerpt; TakeFiles turns it
    // round.
    bool m_bExcerptOff = false;
    // Only the wish: whether colour is used also depends on the format, which TakeFiles looks at.
    ColorChoice m_color = ColorChoice::automatic;
};

std::vector<ToolOption> CCheckTool::Options(COptionReader&)
{
    // Plain flags write straight to their members; the rest go through a setter that can refuse
    // the value. The second field is the short name: only jobs has one, and 0 means none.
    return {
        FlagOption("bytes", m_options.bBytes, true),
        FlagOption("no-excerpt", m_bExcerptOff, true),
        FlagOption("first-error", m_options.bFirstError, true),
        {"max-errors", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetMaxErrors(use, error); }},
        {"trace", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetTrace(use, error); }},
        {"max-depth", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetMaxDepth(use, error); }},
        {"max-size", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetMaxSize(use, error); }},
        {"jobs", 'j', OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetJobs(use, error); }},
        {"format", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetFormat(use, error); }},
        {"color", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetColor(use, error); }},
    };
}

// Only records the path, which can be judged once every input is known; Run does that. The flag is
// separate from the path, so that an empty path still counts as a trace and fails when it is
// opened, instead of being taken for no trace.
bool CCheckTool::SetTrace(const OptionUse& use, std::string&)
{
    m_options.trace = use.value;
    m_options.bHaveTrace = true;
    return true;
}

bool CCheckTool::SetMaxDepth(const OptionUse& use, std::string& error)
{
    long long number = 0;
    if (!kvexample::ParseWholeNumber(use.value, kMaxDepthLimit, number))
    {
        error = "the value of --max-depth must be a whole number from 0 to " +
                std::to_string(kMaxDepthLimit);
        return false;
    }
    // 0 asks for the deepest nesting on offer. The checker would read a 0 as no limit at all, so
    // it is replaced here: with kMaxDepthLimit at 100000, as the help says, 0 gives 100000 and 50
    // stays 50.
    m_options.nMaxDepth = number == 0 ? kMaxDepthLimit : static_cast<int>(number);
    return true;
}

bool CCheckTool::SetMaxSize(const OptionUse& use, std::string& error)
{
    if (kvexample::ParseSize(use.value, m_options.nMaxBytes))
        return true;
    error = "the value of --max-size must be a size from 1 byte to 1T, such as 512M";
    return false;
}

bool CCheckTool::SetJobs(const OptionUse& use, std::string& error)
{
    long long number = 0;
    // ParseWholeNumber lets 0 through, which --max-depth and --max-errors need, so the lower bound
    // is tested here: -j 0 is read as a number and then refused.
    if (!kvexample::ParseWholeNumber(use.value, kMaxJobs, number) || number < 1)
    {
        // The option has two spellings, so the message takes the name from use, where the other
        // setters write theirs out.
        error = "the value of " + use.name + " must be a whole number from 1 to " +
                std::to_string(kMaxJobs);
        return false;
    }
    m_options.nJobs = static_cast<int>(number);
    return true;
}

bool CCheckTool::SetFormat(const OptionUse& use, std::string& error)
{
    if (use.value == "text")
        m_options.format = DiagnosticFormat::text;
    else if (use.value == "json")
        m_options.format = DiagnosticFormat::json;
    else
        error = "the value of --format must be text or json";
    // Only the last branch sets a message, so an empty error means success. The caller must
    // therefore hand in an empty string, or a good value would count as refused; SetColor relies
    // on the same.
    return error.empty();
}

bool CCheckTool::SetMaxErrors(const OptionUse& use, std::string& error)
{
    long long number = 0;
    if (!kvexample::ParseWholeNumber(use.value, kMaxErrorsLimit, number))
    {
        error = "the value of --max-errors must be a whole number from 0 to " +
                std::to_string(kMaxErrorsLimit);
        return false;
    }
    // 0 is kept as it is, unlike in SetMaxDepth: for the checker it means every error, while 1
    // makes it check without recovery.
    m_options.nMaxErrors = static_cast<int>(number);
    return true;
}

bool CCheckTool::SetColor(const OptionUse& use, std::string& error)
{
    if (use.value == "auto")
        m_color = ColorChoice::automatic;
    else if (use.value == "always")
        m_color = ColorChoice::always;
    else if (use.value == "never")
        m_color = ColorChoice::never;
    else
        error = "the value of --color must be auto, always or never";
    return error.empty();
}

bool CCheckTool::TakeFiles(std::vector<std::string> files, std::string& error)
{
    m_options.files = std::move(files);
    m_options.bExcerpt = !m_bExcerptOff;
    // Settled here because --format and --color may come in either order. JSON stays without
    // colour even under --color=always: the format is tested first, and UseColor is then not asked
    // at all.
    m_options.bColor = m_options.format == DiagnosticFormat::text && UseColor(m_color);
    if (m_options.files.empty())
    {
        error = "no file to check";
        return false;
    }
    // Catches a literal '-' given twice, as in "kvcheck - -", with a message of its own; other
    // names for the same input are left to RefuseRepeatedInputs.
    if (std::count(m_options.files.begin(), m_options.files.end(), "-") > 1)
    {
        error = "'-' (standard input) can be given only once";
        return false;
    }
    return kvexample::RefuseRepeatedInputs(m_options.files, error);
}

int CCheckTool::Run()
{
    std::string error;
    // Done here rather than in TakeFiles because it may create the file, and bad usage has ended
    // the run by now. It must come before the checks: the code parser empties the trace when it
    // opens it, so an input named as the trace would be lost.
    if (m_options.bHaveTrace && !PrepareTracePath(m_options.trace, m_options.files, error))
    {
        std::fprintf(stderr, "kvcheck: %s\n", error.c_str());
        return 2;
    }
    return RunChecks(m_options);
}
} // namespace

int main(int argc, char** argv)
{
    CCheckTool tool;
    // The frame is a temporary that lives until Main returns, and the tool, passed by reference,
    // outlives it. The status from Run is not final: Main turns it into 2 when the output cannot
    // be written.
    return kvexample::CToolFrame({"kvcheck", kUsage, kvexample::OptionValue::ignored})
        .Main(argc, argv, tool);
}
