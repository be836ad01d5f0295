// Many parses with every feature on at once (comments, token separators,
// strings, closer text, recording, an observer, action objects that
// allocate one object per table run, the trace, the stop record, all four
// drivers, and re-configuration between parses), plus the paths where
// memory is easy to lose: exceptions out of callbacks, long tokens, a
// tokenizer that outlives its code parser, token separators removed between
// parses. Run under AddressSanitizer, LeakSanitizer reports whatever one of
// them leaks; in a plain build the heap in use must not grow from round to
// round.
#include "GrammarCheck.h"
#include "harden_support.h"

#include <gtest/gtest.h>

#include <KvParser.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/Sanitized.h"

namespace
{
using namespace harden;

// A value: a number, a string or closer text.
const int kValue = 0;

const PRS_ELEM kShow[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, &kValue},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM kStmt[] = {
    {u"Decl", PRS_TABLE, PRS_ALT, cpfix::kVarDecl}, // the usual declaration
    {u"Show", PRS_TABLE, PRS_ALT_LAST, kShow},
    {nullptr, PRS_END, 0, nullptr},
};
const PRS_ELEM kStmts[] = {
    {u"Stmt", PRS_TABLE, PRS_LOOP_END, kStmt},
    {nullptr, PRS_END, 0, nullptr},
};
const char16_t* const kLineEnds[] = {u"\n", nullptr};

// Every table run gets an object of its own, made on the heap; the root owns
// them and lets them go after each parse.
class AllocatingAction : public CParseAction
{
public:
    explicit AllocatingAction(AllocatingAction* root = nullptr) : m_pRoot(root ? root : this) {}

    CParseAction* NewAction(const char16_t* pszTableName) override
    {
        if (!pszTableName)
            return this;
        m_pRoot->m_aRuns.push_back(std::make_unique<AllocatingAction>(m_pRoot));
        m_pRoot->m_aRuns.back()->m_strTable = pszTableName;
        return m_pRoot->m_aRuns.back().get();
    }
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        if (pData != &kValue)
            return IsName(pszToken);
        return IsNumber(pszToken) || pszToken[0] == u'\'' || pszToken[0] == u'"';
    }
    void Release() { m_aRuns.clear(); }
    std::size_t Runs() const { return m_aRuns.size(); }

private:
    AllocatingAction* m_pRoot;
    CString m_strTable;
    std::vector<std::unique_ptr<AllocatingAction>> m_aRuns;
};

class KeepingObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false;
        m_aTokens.clear();
        m_aErrors.clear();
    }
    void OnParseEnd(bool) override { ++m_nEnds; }
    void OnToken(const char16_t* pszToken) override { m_aTokens.emplace_back(pszToken); }
    void OnError(int nCode, int) override { m_aErrors.push_back(nCode); }

    int m_nEnds = 0;
    std::vector<CString> m_aTokens;
    std::vector<int> m_aErrors;
};

std::atomic<int> g_nStopReports{0};

void CountStopReport(const char16_t*, int line, const char16_t*)
{
    if (line == 130)
        g_nStopReports.fetch_add(1);
}

class ProgramErrorCounter
{
public:
    ProgramErrorCounter() : m_previous(SetProgramErrorHandler(&CountStopReport)) {}
    ~ProgramErrorCounter() { SetProgramErrorHandler(m_previous); }

private:
    ProgramErrorHandler m_previous;
};

// The text of one round: statements with a comment, strings, closer text
// and names; "stophere" is the token the stop record looks for.
std::string RoundText(int round)
{
    std::string n = std::to_string(round);
    return "VAR a" + n + " , b" + n +
           ",stophere;\n"
           "// a comment with 'quotes' and \"closer\" and ; , VAR\n"
           "PRINT " +
           n +
           ";\n"
           "PRINT 'it\\'s " +
           n +
           "' ;\n"
           "PRINT \"x ; y\";\n"
           "var " +
           std::string(300, 'z') + ";VAR c,d;\n";
}

void Configure(CParser& tokenizer, int round)
{
    // Re-configured every round: what the last round set is replaced.
    tokenizer.SetSeps(round % 2 ? u" \t" : u" \t\r");
    tokenizer.RemoveTokSep();
    CStringArray seps;
    seps.Add(u",");
    seps.Add(u"\n");
    tokenizer.SetTokSeps(&seps);
    tokenizer.AddTokSep(u";");
    tokenizer.AddTokSep(u"//");
    tokenizer.SetSortTokSeps(round % 3 != 0);
    tokenizer.SetCloser(u'"');
    tokenizer.SetStrDelimiter(u'\'');
    tokenizer.SetSpecial(u'\\');
    tokenizer.m_bRecordLines = 1;
    tokenizer.m_bRecordSpans = 1;
}

std::unique_ptr<CParser> NewTokenizer()
{
    auto tokenizer = std::make_unique<CParser>();
    tokenizer->AddComm(u"//", nullptr);
    return tokenizer;
}

std::size_t HeapInUse()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
    // Large blocks are mapped on their own and counted apart.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

// One round: the four drivers over the same statements, each one checked,
// and a failing parse.
void RunRound(int round, CParser& tokenizer, CParser& cutBefore, CCodeParser& parser,
              AllocatingAction& action, KeepingObserver& observer, const TempFile& source,
              const TempFile& trace)
{
    SCOPED_TRACE("round " + std::to_string(round));
    Configure(tokenizer, round);
    Configure(cutBefore, round + 1);
    std::string text = RoundText(round);
    std::u16string wide(text.begin(), text.end());
    std::string crlf;
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    source.Write(crlf);
    if (round % 4 == 0)
        parser.SetDebugFile(trace.Wide(), round); // reopens, and empties the file
    parser.SetDebugOn(round % 8 == 0);
    parser.SetDebugMessage(round % 5 == 0 ? u"round" : nullptr);

    // The observer hears every read, the ones that failed alternatives make
    // again included; each driver must read the same.
    int stops = g_nStopReports.load();
    EXPECT_TRUE(parser.ParseLine(wide.c_str(), &action));
    const std::size_t reads = observer.m_aTokens.size();
    EXPECT_GE(reads, 24u); // the tokens that count, without comment and line ends
    EXPECT_GT(action.Runs(), 0u);
    action.Release();

    EXPECT_TRUE(parser.ParseNamedString(wide.c_str(), u"memory"));
    EXPECT_EQ(std::u16string(parser.GetPosition().GetSourceName()), u"memory");
    action.Release();

    EXPECT_TRUE(parser.ParseFile(source.Wide()));
    EXPECT_EQ(observer.m_aTokens.size(), reads);
    action.Release();

    ASSERT_TRUE(cutBefore.Parse(wide.c_str()));
    EXPECT_TRUE(parser.ParseTokenArray(&cutBefore, nullptr));
    EXPECT_EQ(observer.m_aTokens.size(), reads);
    action.Release();
    parser.SetParser(&tokenizer); // ParseTokenArray made cutBefore the tokenizer

    EXPECT_EQ(g_nStopReports.load() - stops, 4);

    // A committed statement that fails: the code that caused it stands.
    EXPECT_FALSE(parser.ParseLine(u"VAR ;", nullptr));
    EXPECT_EQ(parser.GetError(), PRS_ERR_REFUSED);
    action.Release();
}

TEST(Memory, ManyParsesWithEveryFeatureOnKeepTheirResultsAndTheHeapSteady)
{
    ProgramErrorCounter counter;
    TempFile source("source.txt");
    TempFile trace("trace.txt");
    AllocatingAction action;
    KeepingObserver observer;
    PRS_STOP stop{PRS_STOP_TEXT, 0, CString(u"stophere")};
    std::unique_ptr<CParser> tokenizer = NewTokenizer();
    std::unique_ptr<CParser> cutBefore = NewTokenizer();
    CCodeParser parser(tokenizer.get(), kStmts);
    parser.SetKeywords(kKeywords);
    parser.SetSeparators(kLineEnds);
    parser.m_pAction = &action;
    parser.m_pObserver = &observer;
    parser.m_pStopAt = &stop;

    const int kRounds = 240;
    [[maybe_unused]] std::size_t heapAfterWarmUp = 0; // unread in a sanitized build
    for (int round = 0; round < kRounds; ++round)
    {
        // Every tenth round starts over with new tokenizers, so that their
        // destruction is part of the run too. The last ones stay until the
        // heap is measured.
        if (round % 10 == 9 && round < kRounds - 20)
        {
            tokenizer = NewTokenizer();
            cutBefore = NewTokenizer();
            parser.SetParser(tokenizer.get());
        }
        RunRound(round, *tokenizer, *cutBefore, parser, action, observer, source, trace);
        if (round == 40)
            heapAfterWarmUp = HeapInUse();
    }
    EXPECT_EQ(observer.m_nEnds, kRounds * 5);
#ifndef KVPARSER_TEST_SANITIZED
    // Everything a round allocates is released by the next one.
    if (heapAfterWarmUp != 0)
    {
        EXPECT_LE(HeapInUse(), heapAfterWarmUp + 4096);
    }
#endif
}

// The address space of the process, which every mapping counts in.
std::size_t MappedBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// An array filled by parses of every size and emptied in every way, and one
// used as a queue, hold the same heap round after round.
TEST(Memory, TokenArrayFilledAndEmptiedManyTimesHoldsASteadyHeap)
{
    CParser tokenizer(u" ");
    tokenizer.AddTokSep(u";");
    CTokenArray& tokens = tokenizer.m_Tokens;
    std::vector<std::u16string> texts;
    for (int size : {1, 300, 20000, 150000})
    {
        std::u16string text;
        for (int i = 0; i < size; ++i)
            text += u"tok" + std::u16string(static_cast<std::size_t>(i % 9), u'x') + u"; ";
        texts.push_back(text);
    }
    texts.push_back(std::u16string(3 << 20, u'L')); // longer than any block

    CTokenArray queue;
    const int kCycle = 3 * static_cast<int>(texts.size());
    const int kRounds = 10 * kCycle;
    std::size_t heapAfterWarmUp = 0;
    std::size_t mappedAfterWarmUp = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        ASSERT_TRUE(tokenizer.Parse(texts[static_cast<std::size_t>(round) % texts.size()].c_str()));
        ASSERT_GT(tokens.GetSize(), 0);
        // The caller edits the tokenizer's tokens before the array is emptied.
        tokens.SetAt(0, u"replaced");
        tokens.Add(u"added");
        tokens.RemoveAt(tokens.GetSize() / 2, 1);
        switch (round % 3)
        {
        case 0:
            tokens.RemoveAt(0, tokens.GetSize());
            break;
        case 1:
            tokens.RemoveAt(1, tokens.GetSize());
            tokens.RemoveAt(0, 1);
            break;
        default:
            break; // the next parse empties it
        }
        if (round % kCycle == 4 && round / kCycle == 4)
            tokens.RemoveAll(); // gives back the slot array and every block, once
        for (int i = 0; i < 1000; ++i)
        {
            queue.Add(u"queued");
            if (queue.GetSize() > 50)
                queue.RemoveAt(0, 1);
        }
        // Compared at the same step of the cycle of texts and ways of
        // emptying, after the one RemoveAll (whose refill may settle
        // elsewhere).
        if (round % kCycle != kCycle - 1 || round < 5 * kCycle)
            continue;
        if (heapAfterWarmUp == 0)
            heapAfterWarmUp = HeapInUse();
#ifndef KVPARSER_TEST_SANITIZED
        EXPECT_LE(HeapInUse(), heapAfterWarmUp + 4096) << "round " << round;
#endif
        // Large blocks are mapped on their own, outside the heap's figures.
        // (A sanitizer holds freed memory back in its quarantine, which every
        // parse now feeds, since each gives the array's memory back.)
        if (mappedAfterWarmUp == 0)
            mappedAfterWarmUp = MappedBytes();
#ifndef KVPARSER_TEST_SANITIZED
        EXPECT_LE(MappedBytes(), mappedAfterWarmUp + (1 << 20)) << "round " << round;
#endif
    }
}

// The tokenizer fills the array a character at a time while the caller takes
// the tokens from the front, keeping a few as look-ahead, as a reader that
// works as it goes does. Whatever the look-ahead, the memory held stays that
// of the few tokens held, however many pass through.
TEST(Memory, TokenArrayUsedAsAQueueHoldsASteadyHeapAndAddressSpace)
{
    struct Case
    {
        const char* name;
        int held; // tokens the caller keeps after each removal
    };
    const Case cases[] = {
        {"drained after every token", 0},
        {"one look-ahead token", 1},
        {"forty held", 40},
    };
    const int kTokens = 600000;
    const int kWarmUp = 50000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tokenizer(u" ");
        CTokenArray& tokens = tokenizer.m_Tokens;
        tokenizer.InitParse();
        int removed = 0; // the number of the token at the front
        std::size_t heapAfterWarmUp = 0;
        std::size_t mappedAfterWarmUp = 0;
        for (int i = 0; i < kTokens; ++i)
        {
            const std::string text = "w" + std::to_string(i % 100000) + " ";
            for (char ch : text)
                ASSERT_TRUE(tokenizer.ParseCar(static_cast<char16_t>(ch)));
            const int surplus = tokens.GetSize() - c.held;
            if (surplus <= 0)
                continue;
            // The front tokens come in order, whole.
            const std::string front = "w" + std::to_string(removed % 100000);
            ASSERT_EQ(std::u16string(tokens[0]), std::u16string(front.begin(), front.end()));
            ASSERT_EQ(tokens.RemoveAt(0, surplus), c.held);
            removed += surplus;
            if (i == kWarmUp)
            {
                heapAfterWarmUp = HeapInUse();
                mappedAfterWarmUp = MappedBytes();
            }
        }
        EXPECT_EQ(removed, kTokens - c.held);
#ifndef KVPARSER_TEST_SANITIZED
        EXPECT_LE(HeapInUse(), heapAfterWarmUp + (256 << 10));
        EXPECT_LE(MappedBytes(), mappedAfterWarmUp + (1 << 20));
#else
        (void)heapAfterWarmUp;
        (void)mappedAfterWarmUp;
#endif
    }
}

// ---------------------------------------------------------------------------
// Exceptions that callbacks throw pass through the library.

class ThrowingAction : public StatementAction
{
public:
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        if (m_nThrowAt > 0 && --m_nThrowAt == 0)
            throw std::runtime_error("refused by the host");
        return StatementAction::CheckToken(pszToken, pData);
    }
    int m_nThrowAt = 0;
};

class ThrowingObserver : public CParseObserver
{
public:
    void OnParseBegin() override { m_bMute = false; }
    void OnToken(const char16_t*) override
    {
        if (m_nThrowAt > 0 && --m_nThrowAt == 0)
            throw std::runtime_error("observer gave up");
    }
    int m_nThrowAt = 0;
};

std::size_t OpenFileDescriptors()
{
    std::size_t count = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(Memory, ExceptionsFromCallbacksCloseTheFileAndLeaveTheObjectsUsable)
{
    TempFile source("throwing.txt");
    std::u16string text = Statements("e", "", 50);
    source.Write(std::string(text.begin(), text.end()));
    CStringArray seps = StatementTokSeps();
    CParser tokenizer(u" \t\r\n", 0, u'\'', u'\\', &seps);
    ThrowingAction action;
    ThrowingObserver observer;
    std::atomic<bool> hostBreak{false};
    std::size_t fdsBefore = OpenFileDescriptors();
    {
        CCodeParser parser(&tokenizer, kProgram);
        parser.SetKeywords(kKeywords);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        parser.m_AsyncState.SetBreakFlag(&hostBreak);

        action.m_nThrowAt = 30;
        EXPECT_THROW(parser.ParseFile(source.Wide()), std::runtime_error);
        EXPECT_EQ(OpenFileDescriptors(), fdsBefore);
        observer.m_nThrowAt = 40;
        EXPECT_THROW(parser.ParseLine(text.c_str(), nullptr), std::runtime_error);

        // The same objects parse again as if nothing had happened.
        EXPECT_TRUE(parser.ParseFile(source.Wide()));
        EXPECT_TRUE(parser.ParseLine(text.c_str(), nullptr));
        EXPECT_EQ(OpenFileDescriptors(), fdsBefore);
    }
    // Thrown out of or not, the drivers let go of the tokenizer: the host
    // flag is not read once its code parser is gone.
    hostBreak.store(true);
    EXPECT_TRUE(tokenizer.Parse(u"a b"));
}

TEST(Memory, TokenizerOutlivesItsCodeParser)
{
    CStringArray seps = StatementTokSeps();
    CParser tokenizer(u" \t\r\n", 0, u'\'', u'\\', &seps);
    StatementAction action;
    {
        auto parser = std::make_unique<CCodeParser>(&tokenizer, kProgram);
        parser->m_pAction = &action;
        EXPECT_TRUE(parser->ParseLine(u"VAR a , b ; PRINT 1 ;", nullptr));
    }
    // The code parser's flag is gone; the tokenizer reads its own.
    EXPECT_TRUE(tokenizer.Parse(u"VAR c ;"));
    EXPECT_EQ(tokenizer.m_Tokens.GetSize(), 3);
}

// ---------------------------------------------------------------------------
// Long text: the token buffer grows, long pieces before a separator go to
// the heap, and the trace cuts a token that does not fit its buffer.

TEST(Memory, LongTokensPiecesAndTracedTokensStayInBounds)
{
    CParser tokenizer(u" ");
    tokenizer.AddTokSep(u";");
    std::u16string longToken(5000, u'a');
    std::u16string before(300, u'b');
    std::u16string after(250, u'c');
    std::u16string many;
    for (int i = 0; i < 1000; ++i)
        many += u"x;";
    std::u16string text = longToken + u" " + before + u";" + after + u" " + many;
    ASSERT_TRUE(tokenizer.Parse(text.c_str()));
    ASSERT_EQ(tokenizer.m_Tokens.GetSize(), 1 + 3 + 2000);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[0]), longToken);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[1]), before);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[2]), u";");
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[3]), after);

    // A token of 60000 tabs is traced as "<TAB>" each, cut at the limit of
    // 131072 characters.
    const PRS_ELEM kOneValue[] = {
        {nullptr, PRS_VALUE, PRS_MUST, nullptr},
        {nullptr, PRS_END, 0, nullptr},
    };
    CParser plain(u" ");
    CParseAction action;
    TempFile trace("long-trace.txt");
    CCodeParser parser(&plain, kOneValue);
    parser.m_pAction = &action;
    parser.SetDebugFile(trace.Wide(), 0);
    parser.SetDebugOn(true);
    std::u16string tabs(60000, u'\t');
    EXPECT_TRUE(parser.ParseLine(tabs.c_str(), nullptr));
    std::string content = trace.Read();
    std::size_t read = content.find("read \"<TAB>");
    ASSERT_NE(read, std::string::npos);
    std::size_t lineEnd = content.find("\r\n", read);
    ASSERT_NE(lineEnd, std::string::npos);
    std::size_t markers = 0;
    for (std::size_t at = content.find("<TAB>", read); at < lineEnd;
         at = content.find("<TAB>", at + 5))
        ++markers;
    EXPECT_EQ(markers, 131072u / 5);
}

TEST(Memory, RemovedTokenSeparatorsAreAnsweredFromTheLastInitParse)
{
    CParser tokenizer(u" ");
    tokenizer.AddTokSep(u"==");
    tokenizer.AddTokSep(u"=");
    tokenizer.InitParse();
    tokenizer.RemoveTokSep();
    // The list is empty now, but the tables of the last InitParse answer.
    EXPECT_TRUE(tokenizer.IsTokSep(u"=="));
    EXPECT_TRUE(tokenizer.IsTokSep(u"="));
    tokenizer.AddTokSep(u"<");
    EXPECT_FALSE(tokenizer.IsTokSep(u"<"));
    ASSERT_TRUE(tokenizer.Parse(u"a==b<c"));
    EXPECT_FALSE(tokenizer.IsTokSep(u"=="));
    EXPECT_TRUE(tokenizer.IsTokSep(u"<"));
    ASSERT_EQ(tokenizer.m_Tokens.GetSize(), 3);
    EXPECT_EQ(std::u16string(tokenizer.m_Tokens[0]), u"a==b");
}
TEST(MemoryTest, GrammarPassesTheGrammarCheck)
{
    CGrammarCheck check;
    EXPECT_TRUE(check.Check(kStmts));
}

} // namespace
