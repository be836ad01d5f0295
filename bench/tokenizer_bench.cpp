// Speed of the character tokenizer on a program text of the small statement
// language, from a string and from a file, with recording off and on, next to
// two hand-written loops that cut the same tokens: one that keeps each token
// in its own heap string, and a stronger one that reads the whole file and
// keeps a view (pointer and length) of every token into it, allocating
// nothing per token. Also the splitting of one long token full of
// separators.
//
// Arguments of each benchmark: the size of the text in bytes.
//
// For timing whole processes (file read, start-up and exit included) the
// program also runs one cut of a file and exits:
//   tokenizer_bench --write-program FILE BYTES   writes the input
//   tokenizer_bench --cut-file FILE              Parse(CFile&), recording off
//   tokenizer_bench --cut-file-recording FILE    the same with lines and spans
//   tokenizer_bench --cut-file-keep-escapes FILE the same as --cut-file, with
//                                                the escapes kept in strings
//   tokenizer_bench --cut-file-views FILE        the view loop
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

// The stronger baseline: the whole file in one buffer, and a view of every
// token into it (a string's view keeps its escape characters).
struct TokenView
{
    const char* pText;
    std::size_t nLength;
};

void CutViews(const std::string& bytes, std::vector<TokenView>& views)
{
    views.clear();
    const char* text = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t start = 0;
    bool inToken = false;
    const auto keep = [&](std::size_t end)
    {
        if (inToken)
            views.push_back({text + start, end - start});
        inToken = false;
    };
    for (std::size_t i = 0; i < n; ++i)
    {
        const char c = text[i];
        if (c == '\'')
        {
            keep(i);
            const std::size_t open = i;
            for (++i; i < n; ++i)
            {
                if (text[i] == '\\' && i + 1 < n)
                    ++i;
                else if (text[i] == '\'')
                    break;
            }
            views.push_back({text + open, (i < n ? i + 1 : n) - open});
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            keep(i);
        else if (c == ';' || c == ',')
        {
            keep(i);
            views.push_back({text + i, 1});
        }
        else if (!inToken)
        {
            inToken = true;
            start = i;
        }
    }
    keep(n);
}

bool ReadWholeFile(const char* path, std::string& bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::size_t read = std::fread(&bytes[0], 1, bytes.size(), file);
    std::fclose(file);
    return read == bytes.size();
}

void BM_ViewBaseline(benchmark::State& state)
{
    const ProgramFile& file = FileOf(state.range(0));
    const std::u16string widePath = file.Path();
    const std::string path(widePath.begin(), widePath.end());
    std::size_t tokens = 0;
    for (auto _ : state)
    {
        std::string bytes;
        std::vector<TokenView> views;
        if (!ReadWholeFile(path.c_str(), bytes))
        {
            state.SkipWithError("cannot read the program file");
            return;
        }
        CutViews(bytes, views);
        tokens = views.size();
        benchmark::DoNotOptimize(views.data());
    }
    auto p = MakeTokenizer(false);
    p->Parse(WideProgram(state.range(0)).c_str());
    if (static_cast<std::size_t>(p->m_Tokens.GetSize()) != tokens)
        state.SkipWithError("the view loop cuts other tokens than the tokenizer");
    Report(state, static_cast<std::int64_t>(Program(state.range(0)).size()),
           static_cast<std::int64_t>(tokens));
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

// The string of BM_StringRecordOff fed one character at a time through
// ParseCar, as a caller with its own input loop does.
void BM_ParseCar(benchmark::State& state)
{
    const std::u16string& text = WideProgram(state.range(0));
    auto p = MakeTokenizer(false);
    for (auto _ : state)
    {
        p->InitParse();
        for (char16_t c : text)
            p->ParseCar(c);
        p->CloseParse();
        benchmark::DoNotOptimize(p->m_Tokens.GetSize());
    }
    Report(state, static_cast<std::int64_t>(text.size()), p->m_Tokens.GetSize());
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
BENCHMARK(BM_ViewBaseline)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringRecordOff)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringRecordOn)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRecordOff)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileRecordOn)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCar)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParenToken)->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongToken)->Arg(1 << 20)->Arg(1 << 24)->Unit(benchmark::kMillisecond);
// One cut of a file for the whole-process timings; prints the token count.
int CutFile(const std::string& mode, const char* path)
{
    std::size_t tokens = 0;
    if (mode == "--cut-file-views")
    {
        std::string bytes;
        std::vector<TokenView> views;
        if (!ReadWholeFile(path, bytes))
            return 2;
        CutViews(bytes, views);
        tokens = views.size();
    }
    else
    {
        auto p = MakeTokenizer(mode == "--cut-file-recording");
        p->SetKeepEscapes(mode == "--cut-file-keep-escapes");
        CFile file;
        const std::string utf8(path);
        if (!file.Open(std::u16string(utf8.begin(), utf8.end()).c_str(), CFile::modeRead))
            return 2;
        if (!p->Parse(file))
            return 1;
        tokens = static_cast<std::size_t>(p->m_Tokens.GetSize());
    }
    std::printf("%zu tokens\n", tokens);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-program")
    {
        const std::string bytes = MakeProgram(std::atoll(argv[3]));
        std::ofstream out(argv[2], std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return out ? 0 : 2;
    }
    if (argc == 3 && std::string(argv[1]).rfind("--cut-file", 0) == 0)
        return CutFile(argv[1], argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
