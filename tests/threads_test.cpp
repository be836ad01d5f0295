// Parses in several threads at once, each thread with its own tokenizer and
// code parser, while the host thread stops some of them through their break
// flags (a host flag or SetBreak), watches their progress counters, and
// while several code parsers write their traces at the same time.
#include "harden_support.h"

#include <gtest/gtest.h>

#include <KvParser.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Reaches the private trace writer of the code parser: parses traced at once
// copy its result at once, so a buffer shared between threads would show in
// their traces only as a rare race.
// The library names this friend in its namespace.
namespace kvparser
{
struct KvParserTestAccess
{
    static const char16_t* DebugToken(CCodeParser& parser, const char16_t* text)
    {
        return parser.DebugToken(text);
    }
};
} // namespace kvparser
using kvparser::KvParserTestAccess;

namespace
{
using namespace harden;

// Waits until flag is set; false after a minute, so that a lost wake-up
// fails the test instead of hanging it.
bool WaitFor(const std::atomic<bool>& flag)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!flag.load())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A file whose third read waits until the host thread has set the break
// flag: the parse that reads it is stopped at a known point.
class GatedFile : public CFile
{
public:
    GatedFile(std::string bytes, std::atomic<bool>& atGate, std::atomic<bool>& released)
        : m_bytes(std::move(bytes)), m_atGate(atGate), m_released(released)
    {
    }
    unsigned Read(void* buffer, unsigned count) override
    {
        if (++m_nReads == 3)
        {
            m_atGate.store(true);
            m_bReleased = WaitFor(m_released);
        }
        std::size_t take = std::min<std::size_t>(count, m_bytes.size() - m_nPos);
        std::memcpy(buffer, m_bytes.data() + m_nPos, take);
        m_nPos += take;
        return static_cast<unsigned>(take);
    }

    bool m_bReleased = false;

private:
    std::string m_bytes;
    std::size_t m_nPos = 0;
    int m_nReads = 0;
    std::atomic<bool>& m_atGate;
    std::atomic<bool>& m_released;
};

TEST(ThreadBreak, HostFlagStopsTheTokenizerAtTheNextRead)
{
    // 100 tokens of four bytes: each read of 100 bytes holds 25 of them.
    std::string bytes;
    for (int i = 0; i < 100; ++i)
        bytes += "w" + std::to_string(10 + i % 90) + " ";
    std::atomic<bool> hostBreak{false};
    std::atomic<bool> atGate{false};
    std::atomic<bool> released{false};
    CParser tokenizer(u" ");
    tokenizer.m_AsyncState.SetBreakFlag(&hostBreak);
    GatedFile file(bytes, atGate, released);

    bool ok = true;
    std::thread parse([&] { ok = tokenizer.Parse(file); });
    ASSERT_TRUE(WaitFor(atGate));
    hostBreak.store(true);
    released.store(true);
    parse.join();

    EXPECT_TRUE(file.m_bReleased);
    EXPECT_FALSE(ok);
    // The two reads before the stop, and nothing of the third.
    EXPECT_EQ(tokenizer.m_Tokens.GetSize(), 50);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[49]), u"w59");
}

// Tells the host that the parse has begun and, when asked to, holds the
// result back until the host has stopped the parse, so that the stop always
// lands inside it.
class GateObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false;
        m_started.store(true);
    }
    void OnParseEnd(bool) override
    {
        if (m_bHoldEnd)
            m_bReleased = WaitFor(m_stopped);
    }

    bool m_bHoldEnd = false;
    bool m_bReleased = true;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_stopped{false};
};

// Reports every finished statement through the code parser's progress
// counter, which the host reads from its thread.
class ProgressAction : public StatementAction
{
public:
    bool EndTable(const char16_t* pszTableName) override
    {
        bool ok = StatementAction::EndTable(pszTableName);
        m_pCodeParser->m_AsyncState.SetProgress(static_cast<std::uint32_t>(m_nStatements));
        return ok;
    }
};

enum class Stop
{
    None,
    HostFlag, // the code parser uses a flag of the host, which the host sets
    SetBreak, // the host calls SetBreak on the code parser's state
};

struct Worker
{
    explicit Worker(Stop how)
        : seps(StatementTokSeps()), tokenizer(u" \t\r\n", 0, u'\'', u'\\', &seps),
          parser(&tokenizer, kProgram), stop(how)
    {
        parser.SetKeywords(kKeywords);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        parser.m_AsyncState.SetProgressData(&progress);
        observer.m_bHoldEnd = how != Stop::None;
    }

    CStringArray seps;
    CParser tokenizer;
    CCodeParser parser;
    ProgressAction action;
    GateObserver observer;
    Stop stop;
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> done{false};
    bool ok = false;
    int error = 0;
};

TEST(ThreadBreak, HostStopsSomeParsesInOtherThreadsAndWatchesTheirProgress)
{
    const int kStatements = 20000;
    const std::u16string text = Statements("n", "", kStatements);
    const Stop plan[] = {Stop::HostFlag, Stop::HostFlag, Stop::SetBreak,
                         Stop::SetBreak, Stop::None,     Stop::None};
    std::atomic<bool> hostBreak{false}; // shared by both HostFlag workers
    std::vector<std::unique_ptr<Worker>> workers;
    for (Stop how : plan)
    {
        workers.push_back(std::make_unique<Worker>(how));
        if (how == Stop::HostFlag)
            workers.back()->parser.m_AsyncState.SetBreakFlag(&hostBreak);
    }

    std::vector<std::thread> threads;
    for (auto& w : workers)
        threads.emplace_back(
            [&text, p = w.get()]
            {
                p->ok = p->parser.ParseNamedString(text.c_str(), u"statements");
                p->error = p->parser.GetError();
                p->done.store(true);
            });

    for (auto& w : workers)
        ASSERT_TRUE(WaitFor(w->observer.m_started));
    hostBreak.store(true);
    for (auto& w : workers)
        if (w->stop == Stop::SetBreak)
            w->parser.m_AsyncState.SetBreak(true);
    for (auto& w : workers)
        if (w->stop != Stop::None)
            w->observer.m_stopped.store(true);

    // The counters only grow while the parses run.
    std::vector<std::uint32_t> seen(workers.size(), 0);
    bool bGrowing = true;
    for (bool running = true; running;)
    {
        running = false;
        for (std::size_t i = 0; i < workers.size(); ++i)
        {
            std::uint32_t now = workers[i]->progress.load();
            bGrowing = bGrowing && now >= seen[i];
            seen[i] = now;
            running = running || !workers[i]->done.load();
        }
        std::this_thread::yield();
    }
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE(bGrowing);
    for (std::size_t i = 0; i < workers.size(); ++i)
    {
        Worker& w = *workers[i];
        SCOPED_TRACE("worker " + std::to_string(i));
        EXPECT_TRUE(w.observer.m_bReleased);
        if (w.stop == Stop::None)
        {
            EXPECT_TRUE(w.ok);
            EXPECT_EQ(w.progress.load(), static_cast<std::uint32_t>(kStatements));
            EXPECT_EQ(w.tokenizer.m_Tokens.GetSize(), kStatements / 2 * 5 + kStatements / 2 * 3);
        }
        else
        {
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.error, PRS_ERR_BREAK);
            EXPECT_LE(w.progress.load(), static_cast<std::uint32_t>(kStatements));
        }
    }
    // The drivers let go of the tokenizers: with the host flag still set, a
    // tokenizer on its own parses again.
    EXPECT_TRUE(hostBreak.load());
    EXPECT_TRUE(workers[0]->tokenizer.Parse(u"a b"));
    EXPECT_EQ(workers[0]->tokenizer.m_Tokens.GetSize(), 2);
}

// A host thread sets and clears the break through the tokenizer's state and
// through the code parser's at random moments while the parsing thread runs
// many parses, whose drivers re-point the tokenizer's state at every start
// and end. Every access to the states is race-free (ThreadSanitizer), and
// every parse ends either in a match or, stopped, with code 11.
TEST(ThreadBreak, HostSetsTheBreakThroughEitherStateWhileDriversRepointThem)
{
    const std::u16string text = Statements("r", "", 40);
    Worker w(Stop::None);
    std::atomic<bool> finished{false};
    int nMatched = 0, nStopped = 0, nOther = 0;

    std::thread parse(
        [&]
        {
            for (int i = 0; i < 400; ++i)
            {
                bool ok = w.parser.ParseNamedString(text.c_str(), u"statements");
                int code = w.parser.GetError();
                if (ok)
                    ++nMatched;
                else if (code == PRS_ERR_BREAK)
                    ++nStopped;
                else
                    ++nOther;
                // Clear whichever flag the host left set, for the next parse.
                w.parser.m_AsyncState.SetBreak(false);
                w.tokenizer.m_AsyncState.SetBreak(false);
            }
            finished.store(true);
        });

    std::mt19937 random(20261223);
    while (!finished.load())
    {
        CAsyncState& state =
            random() % 2 ? w.tokenizer.m_AsyncState : w.parser.m_AsyncState;
        state.SetBreak(random() % 4 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
    }
    parse.join();

    EXPECT_EQ(nOther, 0);
    EXPECT_EQ(nMatched + nStopped, 400);
}

// ---------------------------------------------------------------------------
// Traces written at the same time.

struct TraceCheck
{
    int blocks = 0;
    std::string problem; // empty when the file is well-formed
};

// A trace is a sequence of blocks: a numbered line 0 at level 0 with the
// driver and the source, numbered lines counting up from there with as many
// tabs as their level, then an empty line and the result. Every line ends in
// CR LF. Every token that a line shows as read must be one of tokenOk's.
template <typename TokenOk>
TraceCheck CheckTraceFile(const std::string& content, const std::string& head, TokenOk tokenOk)
{
    static const std::regex kNumbered(R"(^ *([0-9]+) +(-?[0-9]+) (\t*)([^\t].*)$)");
    static const std::regex kRead(R"re(read "([^"]*)")re");
    TraceCheck check;
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = content.find('\n', start)) != std::string::npos; start = at + 1)
    {
        if (at == start || content[at - 1] != '\r')
            return {check.blocks,
                    "a line feed without a carriage return at byte " + std::to_string(at)};
        lines.push_back(content.substr(start, at - 1 - start));
    }
    if (start != content.size())
        return {check.blocks, "text after the last line end"};
    int expected = -1; // -1: a block starts
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        std::string where = "line " + std::to_string(i + 1) + ": ";
        if (line.empty())
        {
            if (expected <= 0 || i + 1 >= lines.size() || lines[i + 1] != "PARSE SUCCESS")
                return {check.blocks, where + "no result line after the block"};
            ++i;
            ++check.blocks;
            expected = -1;
            continue;
        }
        std::smatch m;
        if (!std::regex_match(line, m, kNumbered))
            return {check.blocks, where + "not a numbered line: " + line};
        int number = std::stoi(m[1].str());
        int level = std::stoi(m[2].str());
        if (level < 0 || m[3].length() != level)
            return {check.blocks, where + "indentation differs from the level"};
        if (expected < 0 && (number != 0 || level != 0 || m[4].str() != head))
            return {check.blocks, where + "a block must start with: " + head};
        if (expected >= 0 && number != expected)
            return {check.blocks, where + "counter " + std::to_string(number) + ", expected " +
                                      std::to_string(expected)};
        expected = number + 1;
        std::smatch read;
        if (std::regex_search(line, read, kRead) && !tokenOk(read[1].str()))
            return {check.blocks, where + "a token of another source: " + read[1].str()};
    }
    if (expected != -1)
        return {check.blocks, "the last block has no result line"};
    return check;
}

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(ThreadTrace, CodeParsersTracingAtOnceEachWriteTheirOwnWellFormedFile)
{
    // Each parse traces far more than the file's 64 KiB write buffer.
    const int kThreads = 4;
    const int kParses = 3;
    const int kStatements = 600;
    std::vector<std::unique_ptr<TempFile>> files;
    for (int i = 0; i < kThreads; ++i)
        files.push_back(std::make_unique<TempFile>("trace" + std::to_string(i) + ".txt"));
    std::vector<int> succeeded(kThreads, 0);

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i]
            {
                const std::string id = std::to_string(i);
                const std::u16string text = Statements("t" + id + "x", "9" + id, kStatements);
                const std::u16string source = KvFromUtf8(("source-" + id).c_str());
                CStringArray seps = StatementTokSeps();
                CParser tokenizer(u" \t\r\n", 0, u'\'', u'\\', &seps);
                StatementAction action;
                CCodeParser parser(&tokenizer, kProgram);
                parser.SetKeywords(kKeywords);
                parser.m_pAction = &action;
                parser.SetDebugFile(files[i]->Wide(), 0);
                parser.SetDebugOn(true);
                for (int n = 0; n < kParses; ++n)
                    succeeded[i] += parser.ParseNamedString(text.c_str(), source.c_str()) ? 1 : 0;
            });
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < kThreads; ++i)
    {
        SCOPED_TRACE("thread " + std::to_string(i));
        EXPECT_EQ(succeeded[i], kParses);
        const std::string id = std::to_string(i);
        std::string content = files[i]->Read();
        EXPECT_GT(content.size(), 3u * 65536u);
        TraceCheck check = CheckTraceFile(content, "ParseNamedString: source-" + id,
                                          [&](const std::string& token)
                                          {
                                              return token == "VAR" || token == "PRINT" ||
                                                     token == "," || token == ";" ||
                                                     StartsWith(token, "t" + id + "x") ||
                                                     StartsWith(token, "9" + id);
                                          });
        EXPECT_EQ(check.problem, "");
        EXPECT_EQ(check.blocks, kParses);
    }
}

TEST(ThreadTrace, DebugTokenGivesEachThreadItsOwnBuffer)
{
    const int kThreads = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(
            [&, i]
            {
                CCodeParser parser;
                // Distinct texts with a tab, which the buffer turns into "<TAB>".
                std::u16string text = KvFromUtf8(("thread" + std::to_string(i) + "\tend").c_str());
                std::u16string expected =
                    KvFromUtf8(("thread" + std::to_string(i) + "<TAB>end").c_str());
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int n = 0; n < 2000; ++n)
                {
                    const char16_t* result = KvParserTestAccess::DebugToken(parser, text.c_str());
                    std::this_thread::yield();
                    if (expected != result)
                        ++mismatches[i];
                }
            });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(mismatches[i], 0) << "thread " << i;
}
} // namespace
