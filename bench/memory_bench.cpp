// Peak memory of tokenizing 64 MiB of statements, against the size of what
// the tokenizer holds afterwards: the token strings ((length + 1) * 2 bytes
// each), the token array's slot array and, with recording on, one line and
// one span per token. The token array maps its large blocks and slot arrays
// on their own, outside the heap, so the figures are the process's resident
// memory: rss_held is what the parse added to it, rss_peak its highest point
// during the parse (the kernel's high-water mark, reset before each parse),
// both over the resident memory before it. The program also replaces the
// global operator new and delete with counting ones, so every heap
// allocation of the library is seen: heap_peak and allocs_per_token.
//
// To compare the token array's own mapping of its large pieces with the
// plain heap, build a second time with -DKVPARSER_TOKEN_MEMORY_ON_HEAP in
// CMAKE_CXX_FLAGS and run both programs in turn; with
// -DKVPARSER_TOKEN_MEMORY_HUGE_PAGE_ADVICE the mapped pieces are advised for
// transparent huge pages, to compare with the kernel's own policy.
//
// BM_QueuePeakMemory feeds the same input a character at a time to a
// tokenizer whose caller removes the tokens as they come, keeping a few.
//
// The input is tokenizer_bench's: lines "VAR a , b ;" and "PRINT 42 ;" with
// some '...' strings, separated by blanks, tabs, CR and LF, with ";" and ","
// as token separators.

#include <KvParser.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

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

// A "Vm...:  N kB" line of /proc/self/status, in bytes.
std::int64_t StatusBytes(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    std::int64_t kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kib = std::atoll(line + length + 1);
    std::fclose(status);
    return kib * 1024;
}

// Starts a new high-water mark of resident memory.
void ResetPeakRss()
{
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", clear);
        std::fclose(clear);
    }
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
    std::int64_t slots = 0;
};

Held HeldBytes(CParser& parser, bool bRecording)
{
    Held held;
    const int n = parser.m_Tokens.GetSize();
    for (int i = 0; i < n; ++i)
        held.payload += (static_cast<std::int64_t>(KvLength(parser.m_Tokens[i])) + 1) * 2;
    held.slots = SlotArrayBytes(n);
    held.payload += held.slots;
    if (bRecording)
        held.payload += static_cast<std::int64_t>(n) * (sizeof(std::uint32_t) + sizeof(TokenSpan));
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
    std::int64_t heapPeak = 0, tokens = 0, allocations = 0, rssHeld = 0, rssPeak = 0;
    for (auto _ : state)
    {
        std::int64_t base = g_nCurrent.load();
        g_nPeak.store(base);
        std::int64_t allocationsBefore = g_nAllocations.load();
        state.PauseTiming();
        malloc_trim(0); // what an earlier parse freed goes back to the system
        ResetPeakRss();
        const std::int64_t rssBefore = StatusBytes("VmRSS");
        state.ResumeTiming();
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
            heapPeak = g_nPeak.load() - base;
            held = HeldBytes(parser, bRecording);
            tokens = parser.m_Tokens.GetSize();
            allocations = g_nAllocations.load() - allocationsBefore;
            rssHeld = StatusBytes("VmRSS") - rssBefore;
            rssPeak = StatusBytes("VmHWM") - rssBefore;
            state.ResumeTiming();
        }
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["input_MiB"] = static_cast<double>(text.size()) / mib;
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["held_MiB"] = static_cast<double>(held.payload) / mib;
    state.counters["slots_MiB"] = static_cast<double>(held.slots) / mib;
    state.counters["rss_held_MiB"] = static_cast<double>(rssHeld) / mib;
    state.counters["rss_peak_MiB"] = static_cast<double>(rssPeak) / mib;
    state.counters["peak_per_held"] =
        held.payload ? static_cast<double>(rssPeak) / static_cast<double>(held.payload) : 0;
    state.counters["peak_B_per_token"] =
        tokens ? static_cast<double>(rssPeak) / static_cast<double>(tokens) : 0;
    state.counters["heap_peak_MiB"] = static_cast<double>(heapPeak) / mib;
    state.counters["allocs_per_token"] =
        tokens ? static_cast<double>(allocations) / static_cast<double>(tokens) : 0;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_TokenizePeakMemory)
    ->ArgName("recording")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same input fed to the tokenizer a character at a time while the caller
// takes the tokens from the front as they come, keeping range(0) of them (a
// look-ahead): what the array holds is those few tokens, so the figures
// should not grow with the input. rss_peak is the process's highest resident
// memory during the run over the one before it; heap_peak the highest heap.
void BM_QueuePeakMemory(benchmark::State& state)
{
    const int held = static_cast<int>(state.range(0));
    const std::u16string& text = Input();
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    std::int64_t heapPeak = 0, passed = 0, rssPeak = 0;
    for (auto _ : state)
    {
        std::int64_t base = g_nCurrent.load();
        g_nPeak.store(base);
        state.PauseTiming();
        malloc_trim(0);
        ResetPeakRss();
        const std::int64_t rssBefore = StatusBytes("VmRSS");
        state.ResumeTiming();
        CParser parser(u" \t\r\n", 0, u'\'', u'\\', &tokSeps);
        CTokenArray& tokens = parser.m_Tokens;
        parser.InitParse();
        passed = 0;
        for (char16_t c : text)
        {
            if (!parser.ParseCar(c))
                break;
            const int surplus = tokens.GetSize() - held;
            if (surplus > 0)
            {
                tokens.RemoveAt(0, surplus);
                passed += surplus;
            }
        }
        parser.CloseParse();
        state.PauseTiming();
        heapPeak = g_nPeak.load() - base;
        rssPeak = StatusBytes("VmHWM") - rssBefore;
        state.ResumeTiming();
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["tokens_passed"] = static_cast<double>(passed);
    state.counters["rss_peak_MiB"] = static_cast<double>(rssPeak) / mib;
    state.counters["heap_peak_MiB"] = static_cast<double>(heapPeak) / mib;
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_QueuePeakMemory)
    ->ArgName("held")
    ->Arg(0)
    ->Arg(1)
    ->Arg(40)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
