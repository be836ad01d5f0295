// Speed of the code parser on a small statement language, end to end from a
// file (ParseFile) and over tokens already cut (ParseTokenArray), each with and
// without an observer. When PEGTL is there, a PEGTL recogniser of the same
// language over the same file runs beside it as the peer.
//
// The language:
//   Program := Stmt*
//   Stmt    := VarDecl | Print
//   VarDecl := "VAR" ident { "," ident } ";"     (keyword case ignored)
//   Print   := "PRINT" number ";"
// with the keywords VAR and PRINT, blanks, tabs, CR and LF between tokens, and
// ";" and "," cutting tokens apart without blanks around them.

#include <KvParser.h>

#include "NestedGrammar.h"
#include "TestGrammar.h"

#include <benchmark/benchmark.h>

#ifdef KVPARSER_HAVE_PEGTL
#include "PegtlStatement.h"
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{
// ---------------------------------------------------------------------------
// The grammar: the statement grammar of the tests (tests/support).

using kvtest::kKeywords;
using kvtest::kProgram;

class CBenchAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return kvtest::IsStatementToken(pszToken, pData);
    }
};

// The cheapest observer that still does something with every token.
class CCountingObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false;
        m_nTokens = 0;
    }
    void OnToken(const char16_t*) override { ++m_nTokens; }

    std::int64_t m_nTokens = 0;
};

std::unique_ptr<CParser> MakeTokenizer()
{
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    return std::make_unique<CParser>(u" \t\r\n", u'\0', u'\'', u'\\', &tokSeps);
}

// One code parser set up for the grammar, with its tokenizer and callbacks.
struct BenchParser
{
    explicit BenchParser(bool withObserver)
        : tokenizer(MakeTokenizer()), parser(tokenizer.get(), kProgram)
    {
        parser.SetKeywords(kKeywords);
        parser.m_pAction = &action;
        if (withObserver)
            parser.m_pObserver = &observer;
    }

    std::unique_ptr<CParser> tokenizer;
    CBenchAction action;
    CCountingObserver observer;
    CCodeParser parser;
};

// ---------------------------------------------------------------------------
// The input: a file of generated statements, made once per size.

struct Corpus
{
    std::filesystem::path path;
    std::u16string widePath;
    std::int64_t bytes = 0;
    std::int64_t statements = 0;
    std::int64_t tokens = 0;
};

class CorpusFiles
{
public:
    ~CorpusFiles()
    {
        std::error_code ignored;
        for (auto& entry : m_files)
            std::filesystem::remove(entry.second.path, ignored);
        for (auto& path : m_extra)
            std::filesystem::remove(path, ignored);
    }

    const Corpus& Get(std::int64_t targetBytes)
    {
        auto found = m_files.find(targetBytes);
        if (found != m_files.end())
            return found->second;
        Corpus& corpus = m_files[targetBytes];
        corpus.path = TempPath("corpus_" + std::to_string(targetBytes) + ".txt");
        corpus.widePath = KvFromUtf8(corpus.path.string().c_str());
        Generate(targetBytes, corpus);
        return corpus;
    }

    // A further temporary file that is removed at the end.
    std::filesystem::path Extra(const std::string& name)
    {
        m_extra.push_back(TempPath(name));
        return m_extra.back();
    }

    static std::filesystem::path TempPath(const std::string& name)
    {
        return std::filesystem::temp_directory_path() /
               ("kvparser_codeparser_bench_" + std::to_string(getpid()) + "_" + name);
    }

    // Writes a corpus of about targetBytes to corpus.path.
    static void Write(std::int64_t targetBytes, Corpus& corpus) { Generate(targetBytes, corpus); }

private:
    static void Generate(std::int64_t targetBytes, Corpus& corpus)
    {
        std::mt19937 random(20240611u); // fixed: every run parses the same text
        std::string text;
        text.reserve(static_cast<std::size_t>(targetBytes) + 256);
        std::string statement;
        for (;;)
        {
            std::int64_t tokens = AppendStatement(random, statement);
            if (static_cast<std::int64_t>(text.size() + statement.size()) > targetBytes)
                break;
            text += statement;
            statement.clear();
            corpus.statements += 1;
            corpus.tokens += tokens;
        }
        std::ofstream out(corpus.path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + corpus.path.string());
        corpus.bytes = static_cast<std::int64_t>(text.size());
    }

    static int Pick(std::mt19937& random, int count)
    {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    }

    static void AppendName(std::mt19937& random, std::string& out)
    {
        static const char kFirst[] = "abcdefghijklmnopqrstuvwxyz";
        static const char kRest[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
        out += kFirst[Pick(random, 26)];
        for (int n = Pick(random, 8); n > 0; --n)
            out += kRest[Pick(random, 37)];
    }

    // Appends one statement with its trailing white space; returns its token
    // count. Spellings and spacing vary the way hand-written code does.
    static std::int64_t AppendStatement(std::mt19937& random, std::string& out)
    {
        static const char* const kVarSpellings[] = {"VAR", "VAR", "VAR", "var", "Var"};
        static const char* const kPrintSpellings[] = {"PRINT", "PRINT", "PRINT", "print", "Print"};
        static const char* const kCommas[] = {", ", ", ", ",", " , "};
        static const char* const kEnds[] = {";", ";", ";", " ;"};
        static const char* const kGaps[] = {"\n", "\n", "\n", "\n", " ", "\t", "\n\n", "\n  "};
        std::int64_t tokens = 0;
        if (Pick(random, 100) < 60)
        {
            out += kVarSpellings[Pick(random, 5)];
            out += ' ';
            AppendName(random, out);
            tokens += 2;
            for (int n = Pick(random, 5); n > 0; --n)
            {
                out += kCommas[Pick(random, 4)];
                AppendName(random, out);
                tokens += 2;
            }
        }
        else
        {
            out += kPrintSpellings[Pick(random, 5)];
            out += ' ';
            out += std::to_string(random() % 1000000u);
            tokens += 2;
        }
        out += kEnds[Pick(random, 4)];
        out += kGaps[Pick(random, 8)];
        return tokens + 1;
    }

    std::map<std::int64_t, Corpus> m_files;
    std::vector<std::filesystem::path> m_extra;
};

CorpusFiles& Files()
{
    static CorpusFiles files;
    return files;
}

void SetRates(benchmark::State& state, const Corpus& corpus)
{
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
    state.counters["stmts"] = benchmark::Counter(static_cast<double>(corpus.statements),
                                                 benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB"] = benchmark::Counter(static_cast<double>(corpus.bytes) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

std::string FailureText(const char* what, CCodeParser& parser)
{
    return std::string(what) + " failed with code " + std::to_string(parser.GetError()) +
           " at line " + std::to_string(parser.GetPosition().m_nLine);
}

// ---------------------------------------------------------------------------
// The code parser.

// End to end: open, read, tokenize and walk the tables.
void BM_ParseFile(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    BenchParser bench(state.range(1) != 0);
    for (auto _ : state)
    {
        if (!bench.parser.ParseFile(corpus.widePath.c_str()))
        {
            state.SkipWithError(FailureText("ParseFile", bench.parser).c_str());
            break;
        }
    }
    SetRates(state, corpus);
}

// ParseFile with the diagnostics attached (over the caller's observer when
// asked), and the lines and spans that they need recorded: what a caller
// pays who wants messages that say what was expected.
void BM_ParseFileDiagnostics(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    BenchParser bench(state.range(1) != 0);
    bench.tokenizer->m_bRecordLines = 1;
    bench.tokenizer->m_bRecordSpans = 1;
    CParseDiagnostics diagnostics(kProgram);
    diagnostics.Attach(bench.parser);
    for (auto _ : state)
    {
        if (!bench.parser.ParseFile(corpus.widePath.c_str()))
        {
            state.SkipWithError(FailureText("ParseFile", bench.parser).c_str());
            break;
        }
    }
    SetRates(state, corpus);
}

// The walk alone, over the tokens that one ParseFile has cut beforehand.
void BM_ParseTokenArray(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    BenchParser bench(state.range(1) != 0);
    if (!bench.parser.ParseFile(corpus.widePath.c_str()))
    {
        state.SkipWithError(FailureText("ParseFile (set-up)", bench.parser).c_str());
        return;
    }
    for (auto _ : state)
    {
        if (!bench.parser.ParseTokenArray(bench.tokenizer.get(), nullptr))
        {
            state.SkipWithError(FailureText("ParseTokenArray", bench.parser).c_str());
            break;
        }
    }
    SetRates(state, corpus);
}

// The tokenizer alone over the file, opened as ParseFile opens it: shows how
// the end-to-end time splits between cutting and walking.
void BM_Tokenize(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    std::unique_ptr<CParser> tokenizer = MakeTokenizer();
    for (auto _ : state)
    {
        CStdioFile file;
        if (!file.Open(corpus.widePath.c_str(), CFile::modeRead))
        {
            state.SkipWithError("cannot open the input file");
            break;
        }
        if (!tokenizer->Parse(file) || tokenizer->m_Tokens.GetSize() != corpus.tokens)
        {
            state.SkipWithError("the tokenizer did not cut the expected tokens");
            break;
        }
    }
    SetRates(state, corpus);
}

// ParseFile with a trace file open, the numbered lines switched off (trace:0)
// or on (trace:1), for comparison with the plain ParseFile case, which has no
// trace file.
void BM_ParseFileTrace(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    const bool traceOn = state.range(1) != 0;
    std::filesystem::path tracePath = Files().Extra("trace_" + std::to_string(state.range(0)) +
                                                    "_" + std::to_string(state.range(1)) + ".txt");
    std::u16string wideTrace = KvFromUtf8(tracePath.string().c_str());
    BenchParser bench(false);
    bench.parser.SetDebugFile(wideTrace.c_str(), 0);
    bench.parser.SetDebugOn(traceOn);
    for (auto _ : state)
    {
        if (!bench.parser.ParseFile(corpus.widePath.c_str()))
        {
            state.SkipWithError(FailureText("ParseFile", bench.parser).c_str());
            break;
        }
    }
    SetRates(state, corpus);
}

// The stack that one level of nested table runs takes, over the nested
// parentheses of NestedGrammar.h (two runs a parenthesis). The figure differs
// between compilers and builds; the tests check only that the depth limit
// stops a deep nesting on a small stack.

// Notes the frame address of every BeginTable: consecutive runs of a nested
// parse differ by the stack that one level takes.
class CFrameProbe : public CParseAction
{
public:
    __attribute__((noinline)) void BeginTable(const char16_t*) override
    {
        frames.push_back(reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    }
    std::vector<std::uintptr_t> frames;
};

void BM_StackPerLevel(benchmark::State& state)
{
    const int parens = 200;
    const std::u16string text = kvtest::NestedParentheses(parens, u"x");
    CParser tokenizer(u" ");
    CCodeParser parser(&tokenizer, kvtest::kPrimary);
    parser.m_nMaxDepth = 0;
    CFrameProbe probe;
    parser.m_pAction = &probe;
    for (auto _ : state)
    {
        probe.frames.clear();
        if (!parser.ParseLine(text.c_str(), nullptr) ||
            probe.frames.size() < static_cast<std::size_t>(2 * parens + 1))
        {
            state.SkipWithError("the nested text did not parse");
            return;
        }
    }
    // The first 2 * parens + 1 runs nest one inside the other.
    const std::uintptr_t total = probe.frames[0] - probe.frames[2 * parens];
    state.counters["stack_bytes_per_level"] = static_cast<double>(total / (2 * parens));
}
BENCHMARK(BM_StackPerLevel);

constexpr std::int64_t kSmall = 1 << 20;
constexpr std::int64_t kLarge = 64 << 20;

void SizesAndObserver(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bytes", "observer"});
    for (std::int64_t size : {kSmall, kLarge})
        for (int observer : {0, 1})
            b->Args({size, observer});
}

BENCHMARK(BM_ParseFile)->Apply(SizesAndObserver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseFileDiagnostics)
    ->Apply(SizesAndObserver)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ParseTokenArray)
    ->Apply(SizesAndObserver)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Tokenize)
    ->ArgName("bytes")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A full trace of 64 MiB would fill gigabytes: the small file only.
BENCHMARK(BM_ParseFileTrace)
    ->ArgNames({"bytes", "trace"})
    ->Args({kSmall, 0})
    ->Args({kSmall, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------
// The peer: a PEGTL recogniser of the same language.

#ifdef KVPARSER_HAVE_PEGTL

// End to end: tao::pegtl::file_input, which maps the file into memory
// (mmap) on this system, with its default eager line tracking.
void BM_PegtlFile(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    for (auto _ : state)
    {
        tao::pegtl::file_input<> in(corpus.path.string());
        if (!tao::pegtl::parse<peer::program>(in))
        {
            state.SkipWithError("PEGTL rejected the input");
            break;
        }
    }
    SetRates(state, corpus);
}

// The recogniser alone: the file is read into memory once beforehand, then
// tao::pegtl::memory_input with lazy tracking runs over that buffer.
void BM_PegtlMemory(benchmark::State& state)
{
    const Corpus& corpus = Files().Get(state.range(0));
    std::ifstream file(corpus.path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (static_cast<std::int64_t>(text.size()) != corpus.bytes)
    {
        state.SkipWithError("cannot read the input file");
        return;
    }
    for (auto _ : state)
    {
        tao::pegtl::memory_input<tao::pegtl::tracking_mode::lazy> in(text.data(), text.size(),
                                                                     "corpus");
        if (!tao::pegtl::parse<peer::program>(in))
        {
            state.SkipWithError("PEGTL rejected the input");
            break;
        }
    }
    SetRates(state, corpus);
}

BENCHMARK(BM_PegtlFile)
    ->ArgName("bytes")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PegtlMemory)
    ->ArgName("bytes")
    ->Arg(kSmall)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif
} // namespace

// ---------------------------------------------------------------------------
// Whole-process runs, for timing from outside (side by side with PEGTL) and for
// instruction counts (callgrind):
//   codeparser_bench --write-corpus BYTES FILE
//   codeparser_bench --whole MODE FILE [TIMES]
// MODE: parsefile, parsefile+observer, tokenarray, tokenarray+observer (one
// ParseFile, then ParseTokenArray TIMES times), parsefile+diagnostics
// (CParseDiagnostics attached, lines and spans recorded), pegtl.

int WriteCorpus(const char* bytes, const char* file)
{
    Corpus corpus;
    corpus.path = file;
    CorpusFiles::Write(std::stoll(bytes), corpus);
    std::printf("%lld bytes, %lld statements, %lld tokens\n", static_cast<long long>(corpus.bytes),
                static_cast<long long>(corpus.statements), static_cast<long long>(corpus.tokens));
    return 0;
}

int RunWhole(const std::string& mode, const char* file, int times)
{
    const std::u16string widePath = KvFromUtf8(file);
    if (mode == "pegtl")
    {
#ifdef KVPARSER_HAVE_PEGTL
        tao::pegtl::file_input<> in(file);
        return tao::pegtl::parse<peer::program>(in) ? 0 : 1;
#else
        std::fprintf(stderr, "built without PEGTL\n");
        return 2;
#endif
    }
    const bool observe = mode.size() > 9 && mode.compare(mode.size() - 9, 9, "+observer") == 0;
    const bool diagnose = mode == "parsefile+diagnostics";
    const std::string what = observe || diagnose ? mode.substr(0, mode.find('+')) : mode;
    BenchParser bench(observe);
    if (what != "parsefile" && what != "tokenarray")
    {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    CParseDiagnostics diagnostics(kProgram);
    if (diagnose)
    {
        bench.tokenizer->m_bRecordLines = 1;
        bench.tokenizer->m_bRecordSpans = 1;
        diagnostics.Attach(bench.parser);
    }
    if (!bench.parser.ParseFile(widePath.c_str()))
    {
        std::fprintf(stderr, "%s\n", FailureText("ParseFile", bench.parser).c_str());
        return 1;
    }
    if (what == "tokenarray")
        for (int i = 0; i < times; ++i)
            if (!bench.parser.ParseTokenArray(bench.tokenizer.get(), nullptr))
            {
                std::fprintf(stderr, "%s\n", FailureText("ParseTokenArray", bench.parser).c_str());
                return 1;
            }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-corpus")
        return WriteCorpus(argv[2], argv[3]);
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--whole")
        return RunWhole(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A grammar that breaks the rules would measure a fault.
    CGrammarCheck check;
    if (!check.Check(kProgram))
    {
        for (int i = 0; i < check.GetCount(); ++i)
            std::fprintf(stderr, "%s\n", KvToUtf8(check.Format(i)).c_str());
        return 1;
    }
#ifdef KVPARSER_HAVE_PEGTL
    benchmark::AddCustomContext("peer", "PEGTL " TAO_PEGTL_VERSION);
#else
    benchmark::AddCustomContext("peer", "none: PEGTL headers not found, peer benchmarks skipped");
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
