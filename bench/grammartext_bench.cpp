// Grammars written as text: what a load costs per rule, and that tables
// loaded from text parse exactly as fast as the hand-written tables they
// print from.
//
//   BM_LoadRules/N          loads a text of N rules (statement rules that
//                           refer to one another, with choices, repeated
//                           groups, options and commits); the counter
//                           per_rule is the time of one rule
//   BM_ParseHandWritten/S   ParseTokenArray over S bytes of statements cut
//                           beforehand, with the statement grammar of the
//                           tests (tests/support/TestGrammar.h)
//   BM_ParseLoaded/S        the same with the tables of that grammar printed
//                           as text and loaded again
//
// Both parses use one action class, told only which datum stands for a
// number, so that the walk over the tables is all that differs.

#include <KvParser.h>

#include "TestGrammar.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace
{
// ---------------------------------------------------------------------------
// Loading.

std::string Number(long n)
{
    return std::to_string(n);
}

// count rules; rule i names rules after it, so that every name resolves,
// and uses each construct the loader lowers.
std::u16string RuleText(long count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
    {
        const std::string next = i + 1 < count ? "R" + Number(i + 1) : "\"end\"";
        const std::string after = i + 2 < count ? "R" + Number(i + 2) : "\"stop\"";
        text += "R" + Number(i) + " = i\"KEY" + Number(i) + "\" ^ name(ident) { \",\" name(ident) [ \":\" ] } \";\"\n";
        text += "    | \"(\" ( " + next + " | value(number) ) \")\" | [ " + after + " ] value(string) ;\n";
    }
    text += "%keywords \"KEY0\" ;\n";
    return KvFromUtf8(text.c_str());
}

void BM_LoadRules(benchmark::State& state)
{
    const long count = static_cast<long>(state.range(0));
    const std::u16string text = RuleText(count);
    for (auto _ : state)
    {
        CGrammarText grammar;
        if (!grammar.Load(text.c_str(), u"bench.kvg"))
        {
            state.SkipWithError("the grammar does not load");
            break;
        }
        benchmark::DoNotOptimize(grammar.GetTop());
    }
    state.counters["per_rule"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

// ---------------------------------------------------------------------------
// Parsing.

class CStatementAction : public CParseAction
{
public:
    explicit CStatementAction(const void* pNumber) : m_pNumber(pNumber) {}
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return pData == m_pNumber ? kvtest::IsNumber(pszToken) : kvtest::IsName(pszToken);
    }

private:
    const void* m_pNumber;
};

// About size bytes of "VAR a , b ;" and "PRINT 42 ;" lines.
std::u16string Statements(std::int64_t size)
{
    std::uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed](unsigned range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((seed >> 33) % range);
    };
    std::string text;
    while (static_cast<std::int64_t>(text.size()) < size)
    {
        if (next(2) == 0)
            text += "PRINT " + Number(next(100000)) + " ;\n";
        else
        {
            text += "VAR n" + Number(next(1000));
            for (unsigned i = next(4); i > 0; --i)
                text += " , m" + Number(next(1000));
            text += " ;\n";
        }
    }
    return KvFromUtf8(text.c_str());
}

// The statement grammar as text, loaded; aborts the benchmark when the
// loaded tables are not the hand-written ones.
struct LoadedStatements
{
    CGrammarText grammar;
    bool bSame = false;

    LoadedStatements()
    {
        const CString text = KvGrammarToText(kvtest::kProgram);
        bSame = grammar.Load(text, u"statement.kvg") && CString(KvGrammarToText(grammar.GetTop())) == text;
    }
};

struct ParseBench
{
    CParser tokenizer{u" \t\r\n"};
    CStatementAction action;
    CCodeParser parser;

    ParseBench(const PRS_ELEM* top, const void* pNumber, std::int64_t size) : action(pNumber), parser(nullptr, top)
    {
        tokenizer.Parse(Statements(size).c_str());
        parser.SetKeywords(kvtest::kKeywords);
        parser.m_pAction = &action;
    }
};

void RunParse(benchmark::State& state, const PRS_ELEM* top, const void* pNumber)
{
    ParseBench bench(top, pNumber, state.range(0));
    for (auto _ : state)
        if (!bench.parser.ParseTokenArray(&bench.tokenizer, nullptr))
        {
            state.SkipWithError("the statements do not parse");
            break;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.counters["tokens"] = static_cast<double>(bench.tokenizer.m_Tokens.GetSize());
}

void BM_ParseHandWritten(benchmark::State& state)
{
    RunParse(state, kvtest::kProgram, &kvtest::kNumber);
}

void BM_ParseLoaded(benchmark::State& state)
{
    static const LoadedStatements loaded;
    if (!loaded.bSame)
    {
        state.SkipWithError("the loaded tables differ from the hand-written ones");
        return;
    }
    // The printer names the one datum of the grammar d1.
    RunParse(state, loaded.grammar.GetTop(), loaded.grammar.GetDatum(u"d1"));
}
} // namespace

BENCHMARK(BM_LoadRules)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHandWritten)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLoaded)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
