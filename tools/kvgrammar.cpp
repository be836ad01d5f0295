// kvgrammar: grammars written as text (docs/grammar.md) on the command line.
//   kvgrammar check FILE.kvg            the errors of the text and the
//                                       checker's findings of its tables
//   kvgrammar cpp FILE.kvg [OPTIONS]    the grammar as C++ tables
//   kvgrammar parse FILE.kvg INPUT...   recognises the inputs (--tree: and
//                                       prints their parse trees)
//
// Exit status: 0 the grammar loads without findings (check), the source was
// written (cpp), every input matches (parse); 1 findings, or an input that
// does not match or is not UTF-8; 2 bad usage, a grammar that does not load,
// a file that cannot be read or written.
#include "CommandLineText.h"
#include "GrammarCpp.h"
#include "GrammarRun.h"
#include "RepeatedInput.h"
#include "ToolFrame.h"

#include <KvParser.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using kvexample::COptionReader;
using kvexample::FlagOption;
using kvexample::OptionUse;
using kvexample::OptionValue;
using kvexample::ToolOption;

// The text repeats by hand what the commands below define: the option names of each Options
// method, the limits they leave out, and the default prefix held in CCppCommand::m_names. Nothing
// ties the two together, so an option or a default is changed in both places. main puts this one
// text into the description used for every command.
const char kUsage[] =
    "Usage: kvgrammar check FILE.kvg\n"
    "       kvgrammar cpp FILE.kvg [--prefix NAME] [-o FILE.cpp] [--header FILE.h]\n"
    "       kvgrammar parse [OPTIONS] FILE.kvg INPUT...\n"
    "Loads a grammar written as text (see docs/grammar.md of KvParser).\n"
    "\n"
    "  check   prints the errors of the text and the findings of the grammar\n"
    "          checker; exit 0 when there is neither, 1 for findings, 2 when the\n"
    "          text does not load\n"
    "  cpp     writes the grammar as C++ tables: a source (to standard output\n"
    "          unless -o) and, with --header, a header that declares NAME_Top,\n"
    "          NAME_Keywords, NAME_Separators, NAME_Configure(CParser&),\n"
    "          NAME_Apply(CCodeParser&), NAME_Describe(CParseDiagnostics&),\n"
    "          NAME_Recover(CParseDiagnostics&) (the recovery points of the\n"
    "          %recover lines), a table NAME_Rule for every rule, NAME_datum_D\n"
    "          for every datum that is not built in and NAME_flag_F for every\n"
    "          flag\n"
    "            --prefix NAME   the prefix of the names (default: grammar)\n"
    "            -o, --output FILE  write the source to FILE\n"
    "            --header FILE   write the header to FILE; the source includes it\n"
    "                            by its file name\n"
    "  parse   checks each INPUT ('-' for standard input) against the grammar,\n"
    "          with the built-in token classes (ident, integer, number, string,\n"
    "          any), and reports the errors of each on standard error: the\n"
    "          first, and after it, where the grammar has %recover lines, every\n"
    "          further one that its recovery finds, each with its notes\n"
    "            -j, --jobs N         check N inputs at a time (default 1)\n"
    "            --format=text|json   the form of the reports (default text)\n"
    "            --no-excerpt         no source line and caret under a report\n"
    "            --tree               print the parse tree of every input that\n"
    "                                 matches, as indented text or, with\n"
    "                                 --format=json, as JSON\n"
    "            --max-depth N        deepest nesting of rules (default: the\n"
    "                                 grammar's %depth, else 1024)\n"
    "            --max-errors N       report at most N errors of an input\n"
    "                                 (default 20; 0 for all of them)\n"
    "\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version of the KvParser library and exit\n";

// The frame runs each command as a tool of its own over the arguments after
// the command's name: its options, --help and --version.
class CGrammarCommand : public kvexample::CTool
{
protected:
    // Loads the grammar and prints its errors; false when it did not load.
    static bool LoadGrammar(const std::string& path, CGrammarText& grammar)
    {
        const std::u16string wide = KvFromUtf8(path.c_str());
        if (grammar.LoadFile(wide.c_str()))
            return true;
        // One load can leave several errors, and all of them are printed in the order the grammar
        // holds them. Each goes out exactly as FormatError gives it, with no file name or line end
        // added, unlike the findings that CCheckCommand::Run prints.
        for (int i = 0; i < grammar.GetErrorCount(); ++i)
            std::fputs(KvToUtf8(grammar.FormatError(i)).c_str(), stderr);
        // The callers turn this into exit status 2 and add no message of their own, since the
        // errors are already on standard error.
        return false;
    }
};

// Takes no options of its own. TakeFiles keeps the path and Run loads the grammar from it, so bad
// usage is refused before the file is opened.
class CCheckCommand : public CGrammarCommand
{
public:
    std::vector<ToolOption> Options(COptionReader&) override { return {}; }

    // The result is read off the error text, so error has to be empty on entry: a message left in
    // it would refuse a correct list of one file.
    bool TakeFiles(std::vector<std::string> files, std::string& error) override
    {
        if (files.size() != 1)
            error = "check takes one grammar file";
        else
            m_path = files.front();
        return error.empty();
    }

    // A grammar that does not load ends with 2 before the checker's result is looked at. Findings
    // concern a grammar that did load, so they are warnings and give 1; CCppCommand::Run does not
    // ask for them and writes the tables regardless.
    int Run() override
    {
        CGrammarText grammar;
        if (!LoadGrammar(m_path, grammar))
            return 2;
        const CGrammarCheck& check = grammar.GetCheck();
        for (int i = 0; i < check.GetCount(); ++i)
            std::fprintf(stderr, "%s: warning: %s\n", kvexample::MessageName(m_path).c_str(),
                         KvToUtf8(check.Format(i)).c_str());
        return check.GetCount() == 0 ? 0 : 1;
    }

private:
    std::string m_path;
};

// Cuts after the last slash: "out/g.h" gives "g.h", and "g.h" comes back whole because rfind finds
// nothing.
std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Binary mode keeps each line feed as one byte on every platform, and an existing file is
// replaced.
bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a disk that fills up shows only here. The state is therefore
    // tested after the close, and that one test also covers a file that did not open and a failed
    // insertion.
    out.close();
    if (!out)
        std::fprintf(stderr, "kvgrammar: cannot write '%s'\n", kvexample::MessageName(path).c_str());
    return static_cast<bool>(out);
}

// Collects the names that the generated code uses in m_names: the prefix comes from an option, the
// two file names are filled in by Run just before the text is generated.
class CCppCommand : public CGrammarCommand
{
public:
    std::vector<ToolOption> Options(COptionReader&) override
    {
        // Makes a handler that stores an option's value in the given member. The handler holds a
        // reference, so it may only be used while this command object lives. It accepts any text;
        // the prefix is checked later, in TakeFiles.
        auto value = [](std::string& member) {
            return [&member](const OptionUse& use, std::string&) {
                member = use.value;
                return true;
            };
        };
        return {{"prefix", 0, OptionValue::required, value(m_names.prefix)},
                {"output", 'o', OptionValue::required, value(m_output)},
                {"header", 0, OptionValue::required, value(m_header)}};
    }

    // The prefix is checked here, once the options are in, and the default goes through the same
    // check. A refusal counts only through the message CheckGrammarPrefix leaves in error, because
    // the return value looks at nothing else.
    bool TakeFiles(std::vector<std::string> files, std::string& error) override
    {
        if (files.size() != 1)
            error = "cpp takes one grammar file";
        else if (kvexample::CheckGrammarPrefix(m_names.prefix, error))
            m_path = files.front();
        return error.empty();
    }

    int Run() override
    {
        CGrammarText grammar;
        if (!LoadGrammar(m_path, grammar))
            return 2;
        // Only file names go into the generated text, not directories: with --header gen/g.h the
        // source is told "g.h". The compiler must therefore find the header by that name, wherever
        // the source was written.
        m_names.sourceName = FileName(m_path);
        m_names.header = m_header.empty() ? std::string() : FileName(m_header);
        // Both texts are built before any file is opened. The header text is needed either way, as
        // a file of its own or as the first part of the source.
        const std::string header = kvexample::GrammarCppHeader(grammar, m_names);
        const std::string source = kvexample::GrammarCppSource(grammar, m_names);
        // The header is written first, and a failure here leaves the source unwritten. If the
        // source fails afterwards, the new header stays on disk although the status is 2.
        if (!m_header.empty() && !WriteFile(m_header, header))
            return 2;
        // Without --header the declarations come first in the one file.
        const std::string text = m_header.empty() ? header + "\n" + source : source;
        if (!m_output.empty())
            return WriteFile(m_output, text) ? 0 : 2;
        kvexample::WriteOut(text);
        return 0;
    }

private:
    kvexample::GrammarCppNames m_names{"grammar", "", ""};
    std::string m_path, m_output, m_header;
};

// Only gathers and checks the options; loading aside, the work is done by RunGrammar, whose result
// becomes the exit status.
class CParseCommand : public CGrammarCommand
{
public:
    std::vector<ToolOption> Options(COptionReader&) override
    {
        return {FlagOption("no-excerpt", m_bExcerptOff, true), FlagOption("tree", m_options.bTree, true),
                {"jobs", 'j', OptionValue::required,
                 [this](const OptionUse& use, std::string& error) {
                     return Count(use, 1024, m_options.nJobs, error);
                 }},
                {"max-depth", 0, OptionValue::required,
                 [this](const OptionUse& use, std::string& error) {
                     return Count(use, 100000, m_options.nMaxDepth, error);
                 }},
                {"max-errors", 0, OptionValue::required,
                 [this](const OptionUse& use, std::string& error) {
                     // Does not use Count, because 0 is a valid value here and asks for all
                     // errors. The upper limit of 1000000 keeps the cast to int from losing
                     // anything.
                     long long number = 0;
                     if (!kvexample::ParseWholeNumber(use.value, 1000000, number))
                     {
                         error = "the value of --max-errors must be a whole number from 0 to 1000000";
                         return false;
                     }
                     m_options.nMaxErrors = static_cast<int>(number);
                     return true;
                 }},
                {"format", 0, OptionValue::required, [this](const OptionUse& use, std::string& error) {
                     // Assigned for either value, so a handler call with "text" undoes an earlier
                     // "json". A wrong value also sets the field to false, which does not matter
                     // since the option is then refused.
                     m_options.bJson = use.value == "json";
                     if (use.value != "json" && use.value != "text")
                         error = "the value of --format must be text or json";
                     return error.empty();
                 }}};
    }

    // The first file is the grammar and the rest are inputs in the order given, so "g.kvg a b"
    // checks a and b. Fewer than two names leave nothing to check and are refused.
    bool TakeFiles(std::vector<std::string> files, std::string& error) override
    {
        m_options.bExcerpt = !m_bExcerptOff;
        if (files.size() < 2)
        {
            error = "parse takes a grammar file and at least one input";
            return false;
        }
        m_path = files.front();
        m_options.inputs.assign(files.begin() + 1, files.end());
        return kvexample::RefuseRepeatedInputs(m_options.inputs, error);
    }

    int Run() override
    {
        CGrammarText grammar;
        if (!LoadGrammar(m_path, grammar))
            return 2;
        return kvexample::RunGrammar(grammar, m_options);
    }

private:
    // Reads a number from 1 to high and leaves member, and with it the default, untouched on
    // refusal. With high at 1024, "0" and "1025" are refused and "1024" is stored. The cast is
    // unchecked, so high must fit an int.
    static bool Count(const OptionUse& use, long long high, int& member, std::string& error)
    {
        long long number = 0;
        if (!kvexample::ParseWholeNumber(use.value, high, number) || number < 1)
        {
            error = "the value of " + use.name + " must be a whole number from 1 to " + std::to_string(high);
            return false;
        }
        member = static_cast<int>(number);
        return true;
    }

    kvexample::GrammarRunOptions m_options;
    bool m_bExcerptOff = false;
    std::string m_path;
};

// kvgrammar without a command: --help and --version, or a usage error.
class CNoCommand : public kvexample::CTool
{
public:
    std::vector<ToolOption> Options(COptionReader&) override { return {}; }

    // Refuses every list, even an empty one, so that a run without a known command ends as a usage
    // error. Only the message differs: "kvgrammar" alone asks for a command, "kvgrammar chek"
    // names the unknown one.
    bool TakeFiles(std::vector<std::string> files, std::string& error) override
    {
        error = files.empty() ? "a command is needed: check, cpp or parse"
                              : "unknown command '" + kvexample::MessageName(files.front()) + "'";
        return false;
    }

    // The class has to answer this call, but TakeFiles accepts nothing that could be run.
    int Run() override { return 0; }
};
} // namespace

int main(int argc, char** argv)
{
    const kvexample::ToolDescription description{"kvgrammar", kUsage, OptionValue::none};
    // The command must be the first argument: in "kvgrammar --tree parse g.kvg a" the word looked
    // up is "--tree", which is no command.
    const std::string command = argc > 1 ? argv[1] : "";
    CCheckCommand check;
    CCppCommand cpp;
    CParseCommand parse;
    CNoCommand none;
    // The casts give the branches one common type; pointers to sibling classes do not convert to
    // each other in a conditional expression.
    kvexample::CTool* tool = command == "check" ? static_cast<kvexample::CTool*>(&check)
                             : command == "cpp" ? static_cast<kvexample::CTool*>(&cpp)
                             : command == "parse" ? static_cast<kvexample::CTool*>(&parse)
                                                  : nullptr;
    // The arguments are passed on unshifted here, so that CNoCommand still sees the first word and
    // can name it in its message.
    if (!tool)
        return kvexample::CToolFrame(description).Main(argc, argv, none);
    // Drops the program's name so that the command's name stands in its place: "kvgrammar check
    // g.kvg" arrives as two arguments, "check" and "g.kvg", and only the second is left to read.
    return kvexample::CToolFrame(description).Main(argc - 1, argv + 1, *tool);
}
