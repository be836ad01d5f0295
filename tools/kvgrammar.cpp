// kvgrammar: grammars written as text (docs/grammar.md) on the command line.
//   kvgrammar check FILE.kvg            the errors of the text and the
//                                       checker's findings of its tables
//   kvgrammar cpp FILE.kvg [OPTIONS]    the grammar as C++ tables
//   kvgrammar parse FILE.kvg INPUT...   recognises the inputs
//
// Exit status: 0 the grammar loads without findings (check), the source was
// written (cpp), every input matches (parse); 1 findings, or an input that
// does not match or is not UTF-8; 2 bad usage, a grammar that does not load,
// a file that cannot be read or written.
#include "GrammarCpp.h"
#include "GrammarRun.h"

#include <KvParser.h>

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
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
    "          NAME_Apply(CCodeParser&), NAME_Describe(CParseDiagnostics&), a\n"
    "          table NAME_Rule for every rule, NAME_datum_D for every datum that\n"
    "          is not built in and NAME_flag_F for every flag\n"
    "            --prefix NAME   the prefix of the names (default: grammar)\n"
    "            -o FILE         write the source to FILE\n"
    "            --header FILE   write the header to FILE; the source includes it\n"
    "                            by its file name\n"
    "  parse   checks each INPUT ('-' for standard input) against the grammar,\n"
    "          with the built-in token classes (ident, integer, number, string,\n"
    "          any), and reports the first error of each on standard error\n"
    "            -j, --jobs N         check N inputs at a time (default 1)\n"
    "            --format=text|json   the form of the reports (default text)\n"
    "            --no-excerpt         no source line and caret under a report\n"
    "            --max-depth N        deepest nesting of rules (default: the\n"
    "                                 grammar's %depth, else 1024)\n"
    "\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version of the KvParser library and exit\n";

int Usage(const std::string& message)
{
    std::fprintf(stderr, "kvgrammar: %s\nTry 'kvgrammar --help' for more information.\n", message.c_str());
    return 2;
}

// Writes text to standard output; false, with a message, when it cannot.
bool WriteOut(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    {
        std::fprintf(stderr, "kvgrammar: cannot write to standard output: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
    {
        std::fprintf(stderr, "kvgrammar: cannot write '%s'\n", kvexample::VisibleArgument(path).c_str());
        return false;
    }
    return true;
}

// Loads the grammar and prints its errors; false when it did not load.
bool LoadGrammar(const std::string& path, CGrammarText& grammar)
{
    const std::u16string wide = KvFromUtf8(path.c_str());
    if (grammar.LoadFile(wide.c_str()))
        return true;
    for (int i = 0; i < grammar.GetErrorCount(); ++i)
        std::fputs(KvToUtf8(grammar.FormatError(i)).c_str(), stderr);
    return false;
}

int Check(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage("check takes one grammar file");
    CGrammarText grammar;
    if (!LoadGrammar(args[0], grammar))
        return 2;
    const CGrammarCheck& check = grammar.GetCheck();
    for (int i = 0; i < check.GetCount(); ++i)
        std::fprintf(stderr, "%s: warning: %s\n", kvexample::VisibleArgument(args[0]).c_str(),
                     KvToUtf8(check.Format(i)).c_str());
    return check.GetCount() == 0 ? 0 : 1;
}

std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Cpp(int argc, char** argv)
{
    enum
    {
        optPrefix = 1000,
        optHeader
    };
    static const option kOptions[] = {{"prefix", required_argument, nullptr, optPrefix},
                                      {"header", required_argument, nullptr, optHeader},
                                      {nullptr, 0, nullptr, 0}};
    kvexample::GrammarCppNames names{"grammar", "", ""};
    std::string output, header;
    opterr = 0;
    optind = 1;
    for (int c; (c = getopt_long(argc, argv, "o:", kOptions, nullptr)) != -1;)
    {
        if (c == 'o')
            output = optarg;
        else if (c == optPrefix)
            names.prefix = optarg;
        else if (c == optHeader)
            header = optarg;
        else
            return Usage(kvexample::OptionError(argc, argv, "cpp"));
    }
    if (argc - optind != 1)
        return Usage("cpp takes one grammar file");
    std::string error;
    if (!kvexample::CheckGrammarPrefix(names.prefix, error))
        return Usage(error);
    const std::string path = argv[optind];
    CGrammarText grammar;
    if (!LoadGrammar(path, grammar))
        return 2;
    names.sourceName = FileName(path);
    names.header = header.empty() ? names.prefix + ".h" : FileName(header);
    const std::string source = header.empty() ? kvexample::GrammarCppHeader(grammar, names) + "\n" +
                                                    kvexample::GrammarCppSource(grammar, names)
                                              : kvexample::GrammarCppSource(grammar, names);
    if (!header.empty() && !WriteFile(header, kvexample::GrammarCppHeader(grammar, names)))
        return 2;
    if (header.empty())
    {
        // One file: the declarations first, then the definitions.
        std::string whole = source;
        const std::string include = "#include \"" + names.header + "\"\n";
        const std::size_t at = whole.find(include);
        if (at != std::string::npos)
            whole.erase(at, include.size());
        return output.empty() ? (WriteOut(whole) ? 0 : 2) : (WriteFile(output, whole) ? 0 : 2);
    }
    return output.empty() ? (WriteOut(source) ? 0 : 2) : (WriteFile(output, source) ? 0 : 2);
}

int Parse(int argc, char** argv)
{
    enum
    {
        optFormat = 1000,
        optNoExcerpt,
        optMaxDepth
    };
    static const option kOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                                      {"format", required_argument, nullptr, optFormat},
                                      {"no-excerpt", no_argument, nullptr, optNoExcerpt},
                                      {"max-depth", required_argument, nullptr, optMaxDepth},
                                      {nullptr, 0, nullptr, 0}};
    kvexample::GrammarRunOptions options;
    opterr = 0;
    optind = 1;
    for (int c; (c = getopt_long(argc, argv, "j:", kOptions, nullptr)) != -1;)
    {
        std::string error;
        if (c == 'j' && !kvexample::ParseCount(optarg, 1, 1024, options.nJobs, error))
            return Usage("-j: " + error);
        else if (c == optFormat)
        {
            if (std::strcmp(optarg, "text") == 0)
                options.bJson = false;
            else if (std::strcmp(optarg, "json") == 0)
                options.bJson = true;
            else
                return Usage("--format takes text or json");
        }
        else if (c == optNoExcerpt)
            options.bExcerpt = false;
        else if (c == optMaxDepth && !kvexample::ParseCount(optarg, 1, 100000, options.nMaxDepth, error))
            return Usage("--max-depth: " + error);
        else if (c == '?' || c == ':')
            return Usage(kvexample::OptionError(argc, argv, "parse"));
    }
    if (argc - optind < 2)
        return Usage("parse takes a grammar file and at least one input");
    CGrammarText grammar;
    if (!LoadGrammar(argv[optind], grammar))
        return 2;
    for (int i = optind + 1; i < argc; ++i)
        options.inputs.push_back(argv[i]);
    return kvexample::RunGrammar(grammar, options);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("a command is needed: check, cpp or parse");
    const std::string command = argv[1];
    if (command == "-h" || command == "--help")
        return WriteOut(kUsage) ? 0 : 2;
    if (command == "--version")
        return WriteOut(std::string("kvgrammar (KvParser) ") + KVPARSER_VERSION_STRING + "\n") ? 0 : 2;
    std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "check")
        return Check(rest);
    if (command == "cpp")
        return Cpp(argc - 1, argv + 1);
    if (command == "parse")
        return Parse(argc - 1, argv + 1);
    return Usage("unknown command '" + kvexample::VisibleArgument(command) + "'");
}
