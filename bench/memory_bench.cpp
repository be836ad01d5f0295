// Peak heap memory of tokenizing 64 MiB of statements, against the size of
// what the tokenizer holds afterwards: the token strings ((length + 1) * 2
// bytes each), the token array's slot array and, with recording on, one line
// and one span per token. held_heap is the heap in use after the parse, the
// token array's blocks and the tokenizer's own buffers included. The program
// replaces the global operator new and delete with counting ones, so every
// allocation of the library (which resolves operator new to this program's)
// is seen; ru_maxrss gives the process's view beside it.
//
// The input is tokenizer_bench's: lines "VAR a , b ;" and "PRINT 42 ;" with
// some '...' strings, separated by blanks, tabs, CR and LF, with ";" and ","
// as token separators.

#include <KvParser.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/resource.h>

#include "StatementText.h" // the same input as tokenizer_bench

namespace
{
std::atomic<std::int64_t> g_nCurrent{0};
std::atomic<std::int64_t> g_nPeak{0};
std::atomic<std::int64_t> g_nAllocations{0};

void* CountedAlloc(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    std::int64_t now = g_nCurrent.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                       static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = g_nPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_nPeak.compare_exchange_weak(peak, now))
    {
    }
    g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void CountedFree(void* p)
{
    if (!p)
        return;
    g_nCurrent.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

void* operator new(std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](std::size_t size)
{
    return CountedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return CountedAlloc(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    CountedFree(p);
}

namespace
{
constexpr std::int64_t kInputBytes = std::int64_t(64) << 20;

const std::u16string& Input()
{
    static const std::u16string text = []
    {
        std::string bytes = MakeProgram(kInputBytes);
        return std::u16string(bytes.begin(), bytes.end());
    }();
    return text;
}

std::int64_t MaxRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

// The slot array as the token array grows it: the capacity in steps of
// 1024, held in a power-of-two number of pointers.
std::int64_t SlotArrayBytes(std::int64_t tokens)
{
    std::int64_t capacity = (tokens + 1023) / 1024 * 1024;
    std::int64_t slots = 1;
    while (slots < capacity)
        slots <<= 1;
    return tokens ? slots * static_cast<std::int64_t>(sizeof(char16_t*)) : 0;
}

struct Held
{
    std::int64_t payload = 0; // what the tokens need: text, zero, slot
    std::int64_t heap = 0;    // the heap in use once the parse is done
    std::int64_t slots = 0;
};

Held HeldBytes(CParser& parser, bool bRecording, std::int64_t heapBase)
{
    Held held;
    const int n = parser.m_Tokens.GetSize();
    for (int i = 0; i < n; ++i)
        held.payload += (static_cast<std::int64_t>(KvLength(parser.m_Tokens[i])) + 1) * 2;
    held.slots = SlotArrayBytes(n);
    held.payload += held.slots;
    if (bRecording)
        held.payload += static_cast<std::int64_t>(n) * (sizeof(std::uint32_t) + sizeof(TokenSpan));
    held.heap = g_nCurrent.load() - heapBase;
    return held;
}

// range(0): recording of lines and spans off (0) or on (1).
void BM_TokenizePeakMemory(benchmark::State& state)
{
    const bool bRecording = state.range(0) != 0;
    const std::u16string& text = Input();
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    Held held;
    std::int64_t peak = 0, tokens = 0, allocations = 0, rssBefore = MaxRssBytes(), rssGrowth = 0;
    for (auto _ : state)
    {
        std::int64_t base = g_nCurrent.load();
        g_nPeak.store(base);
        std::int64_t allocationsBefore = g_nAllocations.load();
        {
            CParser parser(u" \t\r\n", 0, u'\'', u'\\', &tokSeps);
            parser.m_bRecordLines = bRecording;
            parser.m_bRecordSpans = bRecording;
            if (!parser.Parse(text.c_str()))
            {
                state.SkipWithError("the parse was stopped");
                break;
            }
            state.PauseTiming();
            peak = g_nPeak.load() - base;
            held = HeldBytes(parser, bRecording, base);
            tokens = parser.m_Tokens.GetSize();
            allocations = g_nAllocations.load() - allocationsBefore;
            rssGrowth = MaxRssBytes() - rssBefore;
            state.ResumeTiming();
        }
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["input_MiB"] = static_cast<double>(text.size()) / mib;
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["held_MiB"] = static_cast<double>(held.payload) / mib;
    state.counters["held_heap_MiB"] = static_cast<double>(held.heap) / mib;
    state.counters["slots_MiB"] = static_cast<double>(held.slots) / mib;
    state.counters["peak_MiB"] = static_cast<double>(peak) / mib;
    state.counters["peak_per_held"] =
        held.payload ? static_cast<double>(peak) / static_cast<double>(held.payload) : 0;
    state.counters["allocs_per_token"] =
        tokens ? static_cast<double>(allocations) / static_cast<double>(tokens) : 0;
    state.counters["maxrss_growth_MiB"] = static_cast<double>(rssGrowth) / mib;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizePeakMemory)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
