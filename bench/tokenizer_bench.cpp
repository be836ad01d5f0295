// Speed of the character tokenizer on a program text of the small statement
// language, from a string and from a file, with recording off and on, next to
// a plain hand-written loop that cuts the same tokens; and the splitting of
// one long token full of separators.
//
// Arguments of each benchmark: the size of the text in bytes.
#include "Parser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "StatementText.h"

namespace
{
constexpr std::int64_t kSmall = 1 << 20;
constexpr std::int64_t kLarge = 64 << 20;

const std::string& Program(std::int64_t size)
{
    static std::map<std::int64_t, std::string> programs;
    auto it = programs.find(size);
    if (it == programs.end())
        it = programs.emplace(size, MakeProgram(size)).first;
    return it->second;
}

const std::u16string& WideProgram(std::int64_t size)
{
    static std::map<std::int64_t, std::u16string> programs;
    auto it = programs.find(size);
    if (it == programs.end())
    {
        const std::string& bytes = Program(size);
        it = programs.emplace(size, std::u16string(bytes.begin(), bytes.end())).first;
    }
    return it->second;
}

// The program written to a temporary file, removed at exit.
class ProgramFile
{
public:
    explicit ProgramFile(std::int64_t size)
    {
        char name[] = "/tmp/kvparser_tokenizer_benchXXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        m_path = name;
        const std::string& bytes = Program(size);
        std::ofstream out(m_path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~ProgramFile() { std::remove(m_path.c_str()); }
    std::u16string Path() const { return std::u16string(m_path.begin(), m_path.end()); }

private:
    std::string m_path;
};

const ProgramFile& FileOf(std::int64_t size)
{
    static std::map<std::int64_t, std::unique_ptr<ProgramFile>> files;
    auto& file = files[size];
    if (!file)
        file = std::make_unique<ProgramFile>(size);
    return *file;
}

std::unique_ptr<CParser> MakeTokenizer(bool record)
{
    CStringArray tokSeps;
    tokSeps.Add(u";");
    tokSeps.Add(u",");
    auto p = std::make_unique<CParser>(u" \t\r\n", 0, u'\'', u'\\', &tokSeps);
    p->m_bRecordLines = record ? 1 : 0;
    p->m_bRecordSpans = record ? 1 : 0;
    return p;
}

// The baseline: one plain pass over the bytes that cuts the same tokens
// (strings with their escapes, ";" and "," as pieces of their own) and keeps
// each one in its own heap string.
class BaselineTokens
{
public:
    ~BaselineTokens() { Clear(); }
    void Clear()
    {
        for (char16_t* token : m_tokens)
            delete[] token;
        m_tokens.clear();
    }
    void Cut(const std::string& bytes)
    {
        Clear();
        std::u16string token;
        const std::size_t n = bytes.size();
        for (std::size_t i = 0; i < n; ++i)
        {
            const char16_t c = static_cast<char16_t>(static_cast<signed char>(bytes[i]));
            if (c == u'\'')
            {
                Keep(token);
                token += c;
                for (++i; i < n; ++i)
                {
                    char16_t d = static_cast<char16_t>(static_cast<signed char>(bytes[i]));
                    if (d == u'\\' && i + 1 < n)
                        d = static_cast<char16_t>(static_cast<signed char>(bytes[++i]));
                    else if (d == u'\'')
                    {
                        token += d;
                        break;
                    }
                    token += d;
                }
                Keep(token);
            }
            else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n')
                Keep(token);
            else if (c == u';' || c == u',')
            {
                Keep(token);
                token += c;
                Keep(token);
            }
            else
                token += c;
        }
        Keep(token);
    }
    std::size_t Size() const { return m_tokens.size(); }
    const char16_t* operator[](std::size_t i) const { return m_tokens[i]; }

private:
    void Keep(std::u16string& token)
    {
        if (token.empty())
            return;
        auto* copy = new char16_t[token.size() + 1];
        std::memcpy(copy, token.c_str(), (token.size() + 1) * sizeof(char16_t));
        m_tokens.push_back(copy);
        token.clear();
    }
    std::vector<char16_t*> m_tokens;
};

// The baseline must cut what the tokenizer cuts, or the comparison means
// nothing.
void CheckSameTokens(const CParser& p, const BaselineTokens& baseline, benchmark::State& state)
{
    bool same = static_cast<std::size_t>(p.m_Tokens.GetSize()) == baseline.Size();
    for (std::size_t i = 0; same && i < baseline.Size(); ++i)
        same = std::u16string(p.m_Tokens[static_cast<int>(i)]) == baseline[i];
    if (!same)
        state.SkipWithError("the baseline cuts other tokens than the tokenizer");
}

void Report(benchmark::State& state, std::int64_t bytes, std::int64_t tokens)
{
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens) * state.iterations(),
                                                  benchmark::Counter::kIsRate);
    state.counters["ns/token"] =
        benchmark::Counter(static_cast<double>(tokens) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Baseline(benchmark::State& state)
{
    const std::string& bytes = Program(state.range(0));
    BaselineTokens baseline;
    for (auto _ : state)
    {
        baseline.Cut(bytes);
        benchmark::DoNotOptimize(baseline.Size());
    }
    auto p = MakeTokenizer(false);
    p->Parse(WideProgram(state.range(0)).c_str());
    CheckSameTokens(*p, baseline, state);
    Report(state, static_cast<std::int64_t>(bytes.size()),
           static_cast<std::int64_t>(baseline.Size()));
}

void BM_String(benchmark::State& state, bool record)
{
    const std::u16string& text = WideProgram(state.range(0));
    auto p = MakeTokenizer(record);
    for (auto _ : state)
    {
        p->Parse(text.c_str());
        benchmark::DoNotOptimize(p->m_Tokens.GetSize());
    }
    Report(state, static_cast<std::int64_t>(text.size()), p->m_Tokens.GetSize());
}

void BM_File(benchmark::State& state, bool record)
{
    const ProgramFile& file = FileOf(state.range(0));
    auto p = MakeTokenizer(record);
    for (auto _ : state)
    {
        CFile f;
        if (!f.Open(file.Path().c_str(), CFile::modeRead))
        {
            state.SkipWithError("cannot open the program file");
            return;
        }
        p->Parse(f);
        benchmark::DoNotOptimize(p->m_Tokens.GetSize());
    }
    BaselineTokens baseline;
    baseline.Cut(Program(state.range(0)));
    CheckSameTokens(*p, baseline, state);
    Report(state, static_cast<std::int64_t>(Program(state.range(0)).size()), p->m_Tokens.GetSize());
}

void BM_StringRecordOff(benchmark::State& state)
{
    BM_String(state, false);
}
void BM_StringRecordOn(benchmark::State& state)
{
    BM_String(state, true);
}
void BM_FileRecordOff(benchmark::State& state)
{
    BM_File(state, false);
}
void BM_FileRecordOn(benchmark::State& state)
{
    BM_File(state, true);
}

// One token of "(" and ")" with both as token separators: every character
// is a cut, and the splitting stays linear.
void BM_ParenToken(benchmark::State& state)
{
    std::u16string text;
    std::uint64_t seed = 12345;
    for (std::int64_t i = 0; i < state.range(0); ++i)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        text += (seed >> 40) & 1 ? u'(' : u')';
    }
    CStringArray tokSeps;
    tokSeps.Add(u"(");
    tokSeps.Add(u")");
    CParser p(nullptr, 0, u'\'', u'\\', &tokSeps);
    for (auto _ : state)
    {
        p.Parse(text.c_str());
        benchmark::DoNotOptimize(p.m_Tokens.GetSize());
    }
    if (p.m_Tokens.GetSize() != state.range(0))
        state.SkipWithError("the token was not cut at every character");
    Report(state, state.range(0), p.m_Tokens.GetSize());
}

// One plain token as long as the whole input: the token buffer's growth
// keeps the cost per character flat from 1 MiB to 16 MiB.
void BM_LongToken(benchmark::State& state)
{
    const std::u16string text(static_cast<std::size_t>(state.range(0)), u'x');
    CParser p(u" ");
    for (auto _ : state)
    {
        p.Parse(text.c_str());
        benchmark::DoNotOptimize(p.m_Tokens.GetSize());
    }
    if (p.m_Tokens.GetSize() != 1)
        state.SkipWithError("the input was not one token");
    Report(state, state.range(0), p.m_Tokens.GetSize());
}

BENCHMARK(BM_Baseline)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringRecordOff)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringRecordOn)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRecordOff)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRecordOn)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParenToken)->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongToken)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
