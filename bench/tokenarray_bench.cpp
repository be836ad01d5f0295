// Cost of one CTokenArray::Add as the array grows: the time per token at
// 10 million tokens should stay within 1.5 times the time at 100 thousand.
// And the cost of emptying an array that the tokenizer filled, with and
// without tokens of the caller's among the tokenizer's: the same either way,
// and in proportion to the blocks, not tokens times blocks.
//
// What is measured is the array's own work. By default the heap keeps the
// memory that the previous fill released, so that a run does not measure the
// kernel mapping and zeroing fresh pages for 10 million token strings (a cost
// of any container of separately allocated strings). --fresh_heap leaves the
// allocator at its defaults, to see that cost as well.
#include "Parser.h"
#include "TokenArray.h"

#include "StatementText.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
void Fill(CTokenArray& tokens, int count)
{
    for (int i = 0; i < count; ++i)
        tokens.Add(u"token");
}

// Appends range(0) short tokens to an array with a growth step of range(1):
// 1024, as inside the library, and 16, where a growth that copied the slots
// at every step would turn quadratic long before 10 million tokens. Only the
// appending is timed; releasing the tokens is not.
void BM_TokenArrayAdd(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int step = static_cast<int>(state.range(1));
    {
        CTokenArray warmUp(step);
        Fill(warmUp, count);
    }
    for (auto _ : state)
    {
        auto* tokens = new CTokenArray(step);
        Fill(*tokens, count);
        benchmark::DoNotOptimize(tokens->GetSize());
        state.PauseTiming();
        delete tokens;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TokenArrayAdd)
    ->ArgNames({"tokens", "step"})
    ->Args({100000, 1024})
    ->Args({10000000, 1024})
    ->Args({100000, 16})
    ->Args({10000000, 16})
    ->Unit(benchmark::kMillisecond);

// The statements of tokenizer_bench, about range(0) bytes of them, cut by
// the tokenizer (not timed); the caller appends range(1) tokens of its own;
// then the array is emptied as the tokenizer's next parse empties it, and
// only that is timed.
void BM_TokenArrayEmpty(benchmark::State& state)
{
    const std::string bytes = MakeProgram(state.range(0));
    const std::u16string text(bytes.begin(), bytes.end());
    const int callerTokens = static_cast<int>(state.range(1));
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    CParser tokenizer(u" \t\r\n", 0, u'\'', u'\\', &tokSeps);
    CTokenArray& tokens = tokenizer.m_Tokens;
    std::int64_t emptied = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!tokenizer.Parse(text.c_str()))
        {
            state.SkipWithError("the parse was stopped");
            break;
        }
        for (int i = 0; i < callerTokens; ++i)
            tokens.Add(u"caller");
        const int size = tokens.GetSize();
        emptied += size;
        state.ResumeTiming();
        tokens.RemoveAt(0, size);
        benchmark::DoNotOptimize(tokens.GetSize());
    }
    state.counters["tokens"] =
        benchmark::Counter(static_cast<double>(emptied), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(emptied);
}
BENCHMARK(BM_TokenArrayEmpty)
    ->ArgNames({"bytes", "caller_tokens"})
    ->Args({4 << 20, 0})
    ->Args({4 << 20, 1})
    ->Args({64 << 20, 0})
    ->Args({64 << 20, 1})
    ->Args({64 << 20, 1000})
    ->Iterations(3) // the untimed parse takes far longer than the emptying
    ->Unit(benchmark::kMillisecond);

// Removes --fresh_heap from the arguments; true when it was there.
bool TakeFreshHeapFlag(int& argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--fresh_heap") == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}
} // namespace

int main(int argc, char** argv)
{
    if (!TakeFreshHeapFlag(argc, argv))
    {
        // Keep released memory in the heap instead of giving it back to the
        // system, and serve the large slot arrays from the heap as well.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
