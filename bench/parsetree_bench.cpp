// What a parse tree costs: ParseFile with and without CParseTree on the
// statement file, the tree's bytes a leaf and a node, and PEGTL's
// parse_tree on the same language side by side. Whole-process runs, for
// timing from outside:
//   parsetree_bench --whole MODE FILE
//     parsefile        ParseFile, the plain recogniser
//     parsefile+spans  the same with lines and spans recorded (the tree needs them)
//     tree             ParseFile building the whole tree
//     tree+select      the tree kept as PEGTL's selector below keeps it:
//                      VarDecl and Print nodes, name and number leaves
//     pegtl-tree       tao::pegtl::parse_tree::parse with that selector
//   parsetree_bench --big TOKENS
//     a tree of about TOKENS tokens built from text in memory and released
//     (run under ASan for the leak check); prints what it held.
// Without arguments the Google Benchmark cases below run on a small file.
#include <KvParser.h>

#include "TestGrammar.h"

#include <benchmark/benchmark.h>

#ifdef KVPARSER_HAVE_PEGTL
#include "PegtlStatement.h"
#include <tao/pegtl/contrib/parse_tree.hpp>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
class CBenchAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return kvtest::IsStatementToken(pszToken, pData);
    }
};

std::unique_ptr<CParser> MakeTokenizer()
{
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    return std::make_unique<CParser>(u" \t\r\n", u'\0', u'\'', u'\\', &tokSeps);
}

struct TreeBench
{
    explicit TreeBench(bool bSelect) : tokenizer(MakeTokenizer()), parser(tokenizer.get(), kvtest::kProgram),
                                       tree(*tokenizer, &action)
    {
        parser.SetKeywords(kvtest::kKeywords);
        if (bSelect)
        {
            tree.KeepRule(u"VarDecl");
            tree.KeepRule(u"Print");
            tree.DropKind(PRS_TOKEN);
            tree.DropKind(PRS_TOKEN_NOCASE);
        }
    }
    std::unique_ptr<CParser> tokenizer;
    CBenchAction action;
    CCodeParser parser;
    CParseTree tree;
};

void PrintTreeFigures(const CParseTree& tree, std::int64_t tokens)
{
    std::int64_t leaves = 0, nodes = 0;
    for (int i = 0; i < tree.GetCount(); ++i)
        (tree.IsLeaf(i) ? leaves : nodes) += 1;
    // The leaves read their texts and spans from the tokenizer: the tree
    // holds a record a leaf and a record and a span a node.
    const double held = static_cast<double>(tree.GetMemoryBytes());
    const double records = static_cast<double>(12 * leaves + 32 * nodes);
    std::fprintf(stderr,
                 "tokens %lld, nodes %lld, leaves %lld; held %.1f MiB, of which %.1f MiB are the records "
                 "(12 bytes a leaf, 32 a node)\n",
                 static_cast<long long>(tokens), static_cast<long long>(nodes), static_cast<long long>(leaves),
                 held / 1048576.0, records / 1048576.0);
}

#ifdef KVPARSER_HAVE_PEGTL
// The selector that keeps statements, names and numbers.
namespace pt = tao::pegtl::parse_tree;
template <typename Rule>
using PeerSelector = pt::selector<Rule, pt::store_content::on<::peer::name, ::peer::number>,
                                  pt::remove_content::on<::peer::var_decl, ::peer::print>>;
#endif

int RunWhole(const std::string& mode, const char* file)
{
    const std::u16string widePath = KvFromUtf8(file);
    if (mode == "pegtl-tree")
    {
#ifdef KVPARSER_HAVE_PEGTL
        tao::pegtl::file_input<> in(file);
        const auto root = tao::pegtl::parse_tree::parse<::peer::program, PeerSelector>(in);
        return root ? 0 : 1;
#else
        std::fprintf(stderr, "built without PEGTL\n");
        return 2;
#endif
    }
    const bool bTree = mode == "tree" || mode == "tree+select";
    if (!bTree && mode != "parsefile" && mode != "parsefile+spans")
    {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    TreeBench bench(mode == "tree+select");
    if (bTree)
        bench.parser.m_pAction = &bench.tree;
    else
    {
        bench.parser.m_pAction = &bench.action;
        bench.tokenizer->m_bRecordLines = bench.tokenizer->m_bRecordSpans = mode == "parsefile+spans";
    }
    if (!bench.parser.ParseFile(widePath.c_str()))
    {
        std::fprintf(stderr, "ParseFile failed with code %d\n", bench.parser.GetError());
        return 1;
    }
    if (bTree && std::getenv("PARSETREE_FIGURES"))
        PrintTreeFigures(bench.tree, bench.tokenizer->m_Tokens.GetSize());
    return 0;
}

// Statements of a fixed mix, about 7 tokens each.
std::string StatementText(std::int64_t tokens)
{
    std::string text;
    for (std::int64_t n = 0, i = 0; n < tokens; ++i)
    {
        if (i % 2 == 0)
        {
            text += "VAR a" + std::to_string(i % 1000) + ", b, c;\n";
            n += 7;
        }
        else
        {
            text += "PRINT " + std::to_string(i) + ";\n";
            n += 3;
        }
    }
    return text;
}

int RunBig(std::int64_t tokens)
{
    const std::u16string text = KvFromUtf8(StatementText(tokens).c_str());
    {
        TreeBench bench(false);
        bench.parser.m_pAction = &bench.tree;
        if (!bench.parser.ParseNamedString(text.c_str(), u"big"))
        {
            std::fprintf(stderr, "the parse failed with code %d\n", bench.parser.GetError());
            return 1;
        }
        PrintTreeFigures(bench.tree, bench.tokenizer->m_Tokens.GetSize());
        CParseTree moved(std::move(bench.tree)); // released as a whole, here
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The Google Benchmark cases: a 4 MiB statement file.

const std::filesystem::path& SmallFile()
{
    static const std::filesystem::path path = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "kvparser_parsetree_bench.kv";
        std::ofstream(p, std::ios::binary) << StatementText(1 << 20);
        return p;
    }();
    return path;
}

void BM_ParseFile(benchmark::State& state)
{
    const std::u16string path = KvFromUtf8(SmallFile().string().c_str());
    TreeBench bench(false);
    bench.parser.m_pAction = &bench.action;
    bench.tokenizer->m_bRecordLines = bench.tokenizer->m_bRecordSpans = state.range(0) != 0;
    for (auto _ : state)
        if (!bench.parser.ParseFile(path.c_str()))
            state.SkipWithError("ParseFile failed");
}
BENCHMARK(BM_ParseFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParseFileTree(benchmark::State& state)
{
    const std::u16string path = KvFromUtf8(SmallFile().string().c_str());
    TreeBench bench(state.range(0) != 0);
    bench.parser.m_pAction = &bench.tree;
    for (auto _ : state)
        if (!bench.parser.ParseFile(path.c_str()))
            state.SkipWithError("ParseFile failed");
}
BENCHMARK(BM_ParseFileTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--whole")
        return RunWhole(argv[2], argv[3]);
    if (argc == 3 && std::string(argv[1]) == "--big")
        return RunBig(std::atoll(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    std::filesystem::remove(SmallFile());
    return 0;
}
