// The four parse drivers of CCodeParser: error codes with the position they
// leave, files in text mode, the break flag (also from another thread) and the
// tokenizer's connection to the code parser's flag.
#include "GrammarCheck.h"
#include "NamedRow.h"
#include "NestedGrammar.h"
#include "TokenDump.h"
#include "codeparser_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
using cpfix::Log;
using cpfix::RecAction;
using cpfix::RecObserver;

// Statements until the end: {Statement}.
const PRS_ELEM kProgram[] = {
    {u"Statement", PRS_TABLE, PRS_LOOP_END, cpfix::kStatement},
    {nullptr, PRS_END, 0, nullptr},
};

std::string TempPath(const std::string& name)
{
    return std::string(KVPARSER_BINARY_DIR) + "/codeparser_driver_" + std::to_string(::getpid()) +
           "_" + name;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class DriverTest : public ::testing::Test
{
protected:
    DriverTest() : action(log), observer(log)
    {
        cpfix::SetUpTokenizer(tok);
        cp.SetParser(&tok);
        cp.SetParseTable(cpfix::kStatement);
        cp.SetKeywords(cpfix::kKeywords);
        cp.m_pAction = &action;
        cp.m_pObserver = &observer;
    }
    ~DriverTest() override
    {
        for (const std::string& path : files)
            std::remove(path.c_str());
    }
    std::u16string File(const std::string& name, const std::string& bytes)
    {
        files.push_back(TempPath(name));
        WriteFile(files.back(), bytes);
        return cpfix::Wide(files.back());
    }
    Log Observed() const
    {
        Log out;
        for (const std::string& line : log)
            if (line.rfind("O.", 0) == 0 && line.rfind("O.OnPosition", 0) != 0)
                out.push_back(line);
        return out;
    }

    Log log;
    CParser tok;
    CCodeParser cp;
    RecAction action;
    RecObserver observer;
    std::vector<std::string> files;
};

TEST_F(DriverTest, MissingTokenizerOrTableGivesCode1AfterTheBeginning)
{
    const std::u16string file = File("setup.txt", "PRINT 1 ;");
    struct SetupCase : kvtest::NamedRow<SetupCase>
    {
        using Driver = std::function<bool(CCodeParser&, CParser*)>;

        explicit SetupCase(const char* what) : name(what) {}
        SetupCase& WithTokenizer(bool v) { return Set(tokenizer, v); }
        SetupCase& WithTable(bool v) { return Set(table, v); }
        // Calls the driver on the code parser, with the fixture's tokenizer.
        SetupCase& Run(Driver f) { return Set(run, std::move(f)); }

        const char* name;
        bool tokenizer = false;
        bool table = false;
        Driver run;
    };
    const SetupCase cases[] = {
        SetupCase("ParseLine, no tokenizer")
            .WithTokenizer(false)
            .WithTable(true)
            .Run([](CCodeParser& c, CParser*) { return c.ParseLine(u"PRINT 1 ;", nullptr); }),
        SetupCase("ParseLine, no table")
            .WithTokenizer(true)
            .WithTable(false)
            .Run([](CCodeParser& c, CParser*) { return c.ParseLine(u"PRINT 1 ;", nullptr); }),
        SetupCase("ParseNamedString, no tokenizer")
            .WithTokenizer(false)
            .WithTable(true)
            .Run([](CCodeParser& c, CParser*) { return c.ParseNamedString(u"PRINT 1 ;", u"n"); }),
        SetupCase("ParseNamedString, no table")
            .WithTokenizer(true)
            .WithTable(false)
            .Run([](CCodeParser& c, CParser*) { return c.ParseNamedString(u"PRINT 1 ;", u"n"); }),
        SetupCase("ParseFile, no tokenizer")
            .WithTokenizer(false)
            .WithTable(true)
            .Run([&](CCodeParser& c, CParser*) { return c.ParseFile(file.c_str()); }),
        SetupCase("ParseFile, no table")
            .WithTokenizer(true)
            .WithTable(false)
            .Run([&](CCodeParser& c, CParser*) { return c.ParseFile(file.c_str()); }),
        SetupCase("ParseFile without a name, no tokenizer")
            .WithTokenizer(false)
            .WithTable(true)
            .Run([](CCodeParser& c, CParser*) { return c.ParseFile(nullptr); }),
        SetupCase("ParseTokenArray, no tokenizer")
            .WithTokenizer(true)
            .WithTable(true)
            .Run([](CCodeParser& c, CParser*) { return c.ParseTokenArray(nullptr, nullptr); }),
        SetupCase("ParseTokenArray, no table")
            .WithTokenizer(true)
            .WithTable(false)
            .Run([](CCodeParser& c, CParser* p) { return c.ParseTokenArray(p, nullptr); }),
    };
    for (const SetupCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        log.clear();
        CCodeParser fresh(c.tokenizer ? &tok : nullptr, c.table ? cpfix::kStatement : nullptr);
        fresh.m_pAction = &action;
        fresh.m_pObserver = &observer;
        EXPECT_FALSE(c.run(fresh, &tok));
        EXPECT_EQ(fresh.GetError(), 1);
        EXPECT_EQ(log, (Log{"O.OnParseBegin", "O.OnError(1)"}));
    }
}

TEST_F(DriverTest, TokenLeftOverGivesCode2AtItsPosition)
{
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;\nextra", nullptr));
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_EQ(cp.GetPosition().m_nLine, 1u);
    EXPECT_EQ(cp.GetPosition().m_nStart, 10);
    EXPECT_EQ(cp.GetPosition().m_nEnd, 14);
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
    EXPECT_EQ(log[log.size() - 2], "O.OnError(2)");
}

TEST_F(DriverTest, SeparatorTokensAfterTheMatchAreNoLeftover)
{
    const char16_t* const commas[] = {u",", nullptr};
    cp.SetSeparators(commas);
    EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ; , ,", nullptr));
    cp.EnableSeparators(true);
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ; ,", nullptr));
    EXPECT_EQ(cp.GetError(), 2);
}

TEST_F(DriverTest, NamedStringWithoutNameGivesCode3AndTouchesNothingElse)
{
    ASSERT_FALSE(cp.ParseNamedString(u"a ;", u"first")); // fails without a commit
    const CSourceRef before = cp.GetPosition();
    log.clear();
    EXPECT_FALSE(cp.ParseNamedString(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 3);
    EXPECT_EQ(log, (Log{"O.OnError(3)"}));
    EXPECT_EQ(std::u16string(cp.GetPosition().GetSourceName()), u"first");
    EXPECT_EQ(cp.GetPosition().m_nStart, before.m_nStart);
    EXPECT_EQ(cp.GetPosition().m_nEnd, before.m_nEnd);
}

TEST_F(DriverTest, FileWithoutNameOrThatCannotBeOpened)
{
    EXPECT_FALSE(cp.ParseFile(nullptr));
    EXPECT_EQ(cp.GetError(), 3);
    EXPECT_EQ(log, (Log{"O.OnParseBegin", "O.OnError(3)"}));

    log.clear();
    const std::u16string missing = cpfix::Wide(TempPath("missing.txt"));
    EXPECT_FALSE(cp.ParseFile(missing.c_str()));
    EXPECT_EQ(cp.GetError(), 4);
    EXPECT_EQ(std::u16string(cp.GetPosition().GetSourceName()), missing);
    EXPECT_EQ(log, (Log{"O.OnParseBegin", "O.OnError(4)"}));
}

TEST_F(DriverTest, FileIsReadInTextMode)
{
    // Without CR among the separator characters a CR would be cut into a
    // token of its own; text mode delivers CR LF as LF. Reading ends at
    // Ctrl-Z, so the unfinished statement after it is never seen.
    tok.SetSeps(u" \t\n");
    cp.SetParseTable(kProgram);
    const std::u16string good = File("good.txt", "VAR a , b ;\r\nPRINT 12 ;\r\n\x1A PRINT");
    EXPECT_TRUE(cp.ParseFile(good.c_str()));
    EXPECT_EQ(std::u16string(cp.GetPosition().GetSourceName()), good);
    EXPECT_EQ(cp.GetPosition().m_pContext, nullptr);
    EXPECT_EQ(observer.m_Position.GetSourceName(), good);

    const std::u16string bad = File("bad.txt", "VAR a ;\r\nPRINT x ;\r\n");
    EXPECT_FALSE(cp.ParseFile(bad.c_str()));
    EXPECT_EQ(cp.GetError(), 10);
    EXPECT_EQ(cp.GetPosition().m_nLine, 1u);
    EXPECT_EQ(cp.GetPosition().m_nStart, 14); // byte offsets after CR LF became LF
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
}

// ParseFile reads its file in larger pieces than Parse(CFile&) does; the
// tokens, lines and spans must not show it. CR LF pairs every few bytes (so
// that some straddle every kind of block edge), tokens longer than the
// pieces, and a Ctrl-Z after a few hundred kilobytes.
TEST_F(DriverTest, FileGivesTheTokensOfParseOverTheSameFile)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
    {
        bytes += "VAR a" + std::to_string(i) + " , b ;";
        if (i % 97 == 0)
            bytes += " VAR " + std::string(5000 + i % 13, 'x') + " ;";
        bytes += std::string(i % 7, ' ');
        bytes += i % 3 == 0 ? "\r\n" : "\n";
    }
    bytes += "PRINT 1 ;\x1A VAR never ;";
    cp.SetParseTable(kProgram);
    const std::u16string file = File("blocks.txt", bytes);
    EXPECT_TRUE(cp.ParseFile(file.c_str()));

    CParser reference;
    cpfix::SetUpTokenizer(reference);
    CStdioFile opened;
    ASSERT_TRUE(opened.Open(file.c_str(), 0));
    EXPECT_TRUE(reference.Parse(opened));
    EXPECT_EQ(kvtest::TokensOf(tok), kvtest::TokensOf(reference));
    EXPECT_EQ(kvtest::LinesOf(tok), kvtest::LinesOf(reference));
    EXPECT_EQ(kvtest::SpansOf(tok), kvtest::SpansOf(reference));
    EXPECT_EQ(kvtest::TokensOf(tok).back(), u";");
}

TEST_F(DriverTest, ConstructorWithFileNameParsesAtOnce)
{
    const std::u16string bad = File("ctor.txt", "PRINT x ;");
    CCodeParser direct(&tok, cpfix::kStatement, bad.c_str());
    // No action object was set yet: the top run finds none.
    EXPECT_EQ(direct.GetError(), 5);
    EXPECT_EQ(std::u16string(direct.GetPosition().GetSourceName()), bad);

    CCodeParser noTokenizer(nullptr, cpfix::kStatement, bad.c_str());
    EXPECT_EQ(noTokenizer.GetError(), 1);
}

TEST_F(DriverTest, TextWithoutTokens)
{
    // ParseLine does not run the table over nothing.
    for (const char16_t* text : {u"", static_cast<const char16_t*>(nullptr), u"  \n\t "})
    {
        ASSERT_FALSE(cp.ParseLine(u"a ;", nullptr));
        log.clear();
        EXPECT_TRUE(cp.ParseLine(text, nullptr));
        EXPECT_EQ(log, (Log{"O.OnParseBegin"}));
        EXPECT_EQ(cp.GetError(), 2);
    }
    // The other two run it, and the statement grammar needs a token.
    log.clear();
    EXPECT_FALSE(cp.ParseNamedString(u" ", u"blank"));
    EXPECT_EQ(cp.GetError(), 7);
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
    const std::u16string empty = File("empty.txt", "");
    EXPECT_FALSE(cp.ParseFile(empty.c_str()));
    EXPECT_EQ(cp.GetError(), 7);
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
}

TEST_F(DriverTest, TokenArrayBecomesTheTokenizer)
{
    CParser other;
    cpfix::SetUpTokenizer(other);
    int context = 0;
    log.clear();
    EXPECT_TRUE(cp.ParseTokenArray(&other, &context)); // no token: the table is not run
    EXPECT_EQ(log, (Log{"O.OnParseBegin"}));

    ASSERT_TRUE(other.Parse(u"PRINT 1 ;"));
    EXPECT_TRUE(cp.ParseTokenArray(&other, &context));
    EXPECT_EQ(cp.GetPosition().m_pContext, &context);
    // The break flag ends a parse over a token array too.
    cp.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(cp.ParseTokenArray(&other, &context));
    EXPECT_EQ(cp.GetError(), 11);
    cp.m_AsyncState.SetBreak(false);
    EXPECT_EQ(observer.m_Position.m_pContext, &context);
    EXPECT_EQ(cp.GetPosition().GetSourceName(), nullptr);

    EXPECT_TRUE(cp.ParseLine(u"VAR a ;", &context));
    EXPECT_EQ(other.m_Tokens.GetSize(), 3);
    EXPECT_EQ(tok.m_Tokens.GetSize(), 0);
}

TEST_F(DriverTest, SuccessKeepsTheCodeOfAnEarlierFailure)
{
    cp.SetParseTable(cpfix::kPrint);
    EXPECT_FALSE(cp.ParseLine(u"PRINT x ;", nullptr));
    EXPECT_EQ(cp.GetError(), 10);
    EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 10);
}

// ---------------------------------------------------------------------------
// The break flag

// Sets the code parser's break flag from CheckToken, in the middle of the walk.
class BreakingAction : public CParseAction
{
public:
    bool CheckToken(const char16_t*, const void*) override
    {
        m_pCodeParser->m_AsyncState.SetBreak(true);
        return true;
    }
};

TEST_F(DriverTest, BreakBeforeTheFirstTokenIsNoSuccess)
{
    cp.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 11);
    EXPECT_EQ(tok.m_Tokens.GetSize(), 0);
    EXPECT_EQ(Observed(), (Log{"O.OnParseBegin", "O.OnError(11)"}));

    // The other drivers run the table over nothing; the walk sees the flag
    // at its first sub-table and stops, and the driver reports the stop
    // after the end, once, as it reports the tokenizer's before the walk.
    log.clear();
    EXPECT_FALSE(cp.ParseNamedString(u"PRINT 1 ;", u"n"));
    EXPECT_EQ(cp.GetError(), 11);
    EXPECT_EQ(Observed(), (Log{"O.OnParseBegin", "O.OnError(11)", "O.OnParseEnd(false)",
                               "O.OnError(11)"}));
    const std::u16string file = File("break.txt", "PRINT 1 ;");
    EXPECT_FALSE(cp.ParseFile(file.c_str()));
    EXPECT_EQ(cp.GetError(), 11);
}

// Clears the break flag when the top table starts, as a host might.
class ClearingAction : public CParseAction
{
public:
    explicit ClearingAction(CCodeParser& parser) : m_parser(parser) {}
    CParseAction* NewAction(const char16_t*) override
    {
        m_parser.m_AsyncState.SetBreak(false);
        return this;
    }

private:
    CCodeParser& m_parser;
};

TEST_F(DriverTest, InputCutShortIsNoSuccessEvenWhenTheFlagIsClearedAgain)
{
    // The tokenizer stops before the first character; the table (which
    // matches nothing as well as "a") then runs with the flag clear again.
    static const PRS_ELEM optional[] = {
        {nullptr, PRS_TOKEN, PRS_OPTION, u"a"},
        {nullptr, PRS_END, 0, nullptr},
    };
    ClearingAction clearing(cp);
    cp.m_pAction = &clearing;
    cp.SetParseTable(optional);
    cp.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(cp.ParseNamedString(u"a", u"n"));
    EXPECT_EQ(cp.GetError(), 11);
    EXPECT_FALSE(cp.m_AsyncState.Break());

    cp.m_AsyncState.SetBreak(true);
    const std::u16string file = File("cut.txt", "a");
    EXPECT_FALSE(cp.ParseFile(file.c_str()));
    EXPECT_EQ(cp.GetError(), 11);

    // Not stopped: the same table matches.
    EXPECT_TRUE(cp.ParseNamedString(u"a", u"n"));
}

TEST_F(DriverTest, BreakDuringTheWalkTurnsAMatchIntoCode11)
{
    BreakingAction breaking;
    cp.m_pAction = &breaking;
    log.clear();
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 11);
    // The observer hears the table's result before the break check.
    EXPECT_EQ(Observed().back(), "O.OnError(11)");
    EXPECT_EQ(Observed()[Observed().size() - 2], "O.OnParseEnd(true)");
}

TEST_F(DriverTest, BreakIsRecordedWhileTheObserverIsMuted)
{
    RecObserver keeps(log, false);
    cp.m_pObserver = &keeps;
    ASSERT_FALSE(cp.ParseLine(u"PRINT x ;", nullptr)); // committed failure: muted from now on
    ASSERT_TRUE(keeps.m_bMute);
    ASSERT_EQ(cp.GetError(), 10);

    cp.m_AsyncState.SetBreak(true);
    log.clear();
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 11);
    EXPECT_EQ(log, (Log{"O.OnParseBegin"})); // still hears no error
    cp.m_AsyncState.SetBreak(false);

    // Muted again with code 10; a break during the walk still says so.
    keeps.m_bMute = false;
    ASSERT_FALSE(cp.ParseLine(u"PRINT x ;", nullptr));
    ASSERT_TRUE(keeps.m_bMute);
    ASSERT_EQ(cp.GetError(), 10);
    BreakingAction breaking;
    cp.m_pAction = &breaking;
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 11);
}

// Sets the code parser's break flag as the top table begins, before any
// element is examined.
class BreakAtTheTopAction : public CParseAction
{
public:
    void BeginTable(const char16_t* pszTableName) override
    {
        if (!pszTableName)
            m_pCodeParser->m_AsyncState.SetBreak(true);
    }
};

// The walk reads the flag only at a sub-table or a repetition; the driver's
// own check after the run covers the grammars that have neither.
TEST(CodeParserBreak, TokenArrayWithTheFlagSetAfterTheRunIsCode11ForEveryGrammar)
{
    struct Case
    {
        const char* name;
        const PRS_ELEM* table;
        const char16_t* text;
        bool flagBeforeTheParse; // else the action sets it as the top table begins
    };
    static const PRS_ELEM kOneToken[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"a"},
                                         {nullptr, PRS_END, 0, nullptr}};
    const Case cases[] = {
        {"one literal", kOneToken, u"a", true},
        {"one literal, set during the walk", kOneToken, u"a", false},
        {"flat table with a value", cpfix::kPrint, u"PRINT 1 ;", true},
        {"flat table with a value, set during the walk", cpfix::kPrint, u"PRINT 1 ;", false},
        {"repetition not taken", cpfix::kVarDecl, u"VAR a ;", true},
        {"repetition not taken, set during the walk", cpfix::kVarDecl, u"VAR a ;", false},
        {"repetition taken", cpfix::kVarDecl, u"VAR a , b ;", true},
        {"sub-tables", cpfix::kStatement, u"PRINT 1 ;", false},
        {"repeated sub-table", kProgram, u"PRINT 1 ; VAR a ;", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tok;
        cpfix::SetUpTokenizer(tok);
        ASSERT_TRUE(tok.Parse(c.text));
        CCodeParser cp(nullptr, c.table);
        cp.SetKeywords(cpfix::kKeywords);
        BreakAtTheTopAction breaking;
        CParseAction plain;
        Log log;
        RecObserver observer(log);
        cp.m_pObserver = &observer;

        // Without the flag, the tokens match.
        cp.m_pAction = &plain;
        ASSERT_TRUE(cp.ParseTokenArray(&tok, nullptr));

        cp.m_pAction = c.flagBeforeTheParse ? &plain : &breaking;
        if (c.flagBeforeTheParse)
            cp.m_AsyncState.SetBreak(true);
        log.clear();
        EXPECT_FALSE(cp.ParseTokenArray(&tok, nullptr));
        EXPECT_EQ(cp.GetError(), 11);
        // Told once, after the observer heard the table's result.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.back(), "O.OnError(11)");
        EXPECT_EQ(log[log.size() - 2].rfind("O.OnParseEnd(", 0), 0u) << log[log.size() - 2];
        EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnError(11)"), 1);
        EXPECT_TRUE(cp.m_AsyncState.Break());
    }

    // No token: no table is run, and the result stays true.
    CParser empty;
    CCodeParser cp(nullptr, cpfix::kPrint);
    CParseAction plain;
    cp.m_pAction = &plain;
    cp.m_AsyncState.SetBreak(true);
    EXPECT_TRUE(cp.ParseTokenArray(&empty, nullptr));
}

// Signals the start of the parse and holds its end until the flag is set, so
// the break always falls inside the parse.
class HandshakeObserver : public CParseObserver
{
public:
    void OnParseBegin() override { begun.store(true); }
    void OnParseEnd(bool) override
    {
        while (!set.load())
            std::this_thread::yield();
    }
    std::atomic<bool> begun{false};
    std::atomic<bool> set{false};
};

TEST(CodeParserBreak, FlagSetFromAnotherThreadStopsTheParse)
{
    std::u16string text;
    const int words = 1000000;
    text.reserve(words * 2);
    for (int i = 0; i < words; ++i)
        text += u"a ";
    const PRS_ELEM values[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr},
                               {nullptr, PRS_END, 0, nullptr}};
    CParser tok(u" ");
    CCodeParser cp(&tok, values);
    CParseAction action;
    HandshakeObserver observer;
    cp.m_pAction = &action;
    cp.m_pObserver = &observer;

    std::thread breaker(
        [&]
        {
            while (!observer.begun.load())
                std::this_thread::yield();
            cp.m_AsyncState.SetBreak(true);
            observer.set.store(true);
        });
    const bool ok = cp.ParseLine(text.c_str(), nullptr);
    breaker.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(cp.GetError(), 11);
    EXPECT_LE(tok.m_Tokens.GetSize(), words);
    RecordProperty("tokens_cut_before_the_break", tok.m_Tokens.GetSize());
}

// Two grammars whose walk does not end by itself, each stopped by a host
// thread: the walk reads the break flag, so the parse ends with code 11.

// Tells the host thread when the walk has begun (its first table run).
class WalkStartAction : public CParseAction
{
public:
    void BeginTable(const char16_t*) override { begun.store(true); }
    std::atomic<bool> begun{false};
};

// The host's watchdog: sets the code parser's flag once the walk has begun.
void StopWhenTheWalkHasBegun(CCodeParser& cp, WalkStartAction& action)
{
    while (!action.begun.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cp.m_AsyncState.SetBreak(true);
}

struct EndlessWalk
{
    const char* name;
    const PRS_ELEM* table;
    std::u16string text;
};

// Repeated sub-table whose only element is optional: matches without reading.
const PRS_ELEM kOptionalX[] = {{nullptr, PRS_TOKEN, PRS_OPTION, u"x"},
                               {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kRepeatedOptional[] = {{u"Opt", PRS_TABLE, PRS_LOOP_END, kOptionalX},
                                      {nullptr, PRS_END, 0, nullptr}};

// Expr = "(" Expr ")" "x" | "(" Expr ")" "y" | "a": both alternatives walk the
// whole nesting before they fail, so each level doubles the work.
extern const PRS_ELEM kExpr[];
const PRS_ELEM kParenX[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"("},
                            {u"Expr", PRS_TABLE, PRS_MUST, kExpr},
                            {nullptr, PRS_TOKEN, PRS_MUST, u")"},
                            {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
                            {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kParenY[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"("},
                            {u"Expr", PRS_TABLE, PRS_MUST, kExpr},
                            {nullptr, PRS_TOKEN, PRS_MUST, u")"},
                            {nullptr, PRS_TOKEN, PRS_MUST, u"y"},
                            {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kExpr[] = {{u"ParenX", PRS_TABLE, PRS_ALT, kParenX},
                          {u"ParenY", PRS_TABLE, PRS_ALT, kParenY},
                          {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"a"},
                          {nullptr, PRS_END, 0, nullptr}};

TEST(CodeParserThreadBreak, HostThreadStopsAWalkThatWouldNotEnd)
{
    const EndlessWalk cases[] = {
        {"repeated sub-table that reads nothing", kRepeatedOptional, u"a"},
        {"alternatives sharing a nested prefix", kExpr, kvtest::NestedParentheses(150, u"a")},
    };
    for (const EndlessWalk& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tok(u" ");
        CCodeParser cp(&tok, c.table);
        WalkStartAction action;
        cp.m_pAction = &action;
        std::thread host([&] { StopWhenTheWalkHasBegun(cp, action); });
        const bool ok = cp.ParseLine(c.text.c_str(), nullptr);
        host.join();
        EXPECT_FALSE(ok);
        EXPECT_EQ(cp.GetError(), 11);

        // The same over the tokens already cut, with an observer.
        cp.m_AsyncState.SetBreak(false);
        action.begun.store(false);
        CParseObserver observer;
        cp.m_pObserver = &observer;
        std::thread host2([&] { StopWhenTheWalkHasBegun(cp, action); });
        const bool ok2 = cp.ParseTokenArray(&tok, nullptr);
        host2.join();
        EXPECT_FALSE(ok2);
        EXPECT_EQ(cp.GetError(), 11);
    }
}

// A break that the walk itself sees reaches the observer once, as the
// driver's code 11 after OnParseEnd, from every driver.
TEST(CodeParserBreak, WalkStoppedByTheFlagReportsOnceAfterTheEnd)
{
    class BreakingAction : public CParseAction
    {
    public:
        void BeginTable(const char16_t* pszTableName) override
        {
            if (pszTableName && std::u16string(pszTableName) == u"Opt")
                m_pCodeParser->m_AsyncState.SetBreak(true);
        }
    };
    for (bool overTokens : {false, true})
    {
        SCOPED_TRACE(overTokens ? "ParseTokenArray" : "ParseLine");
        CParser tok(u" ");
        CCodeParser cp(&tok, kRepeatedOptional);
        BreakingAction action;
        cpfix::Log log;
        cpfix::RecObserver observer(log);
        cp.m_pAction = &action;
        cp.m_pObserver = &observer;
        if (overTokens)
        {
            ASSERT_TRUE(tok.Parse(u"a"));
        }
        const bool ok = overTokens ? cp.ParseTokenArray(&tok, nullptr) : cp.ParseLine(u"a", nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(cp.GetError(), 11);
        const cpfix::Log tail(log.end() - 2, log.end());
        EXPECT_EQ(tail, (cpfix::Log{"O.OnParseEnd(false)", "O.OnError(11)"}));
        EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnError(11)"), 1);
    }
}

// The walk keeps why it stopped: a host that clears the flag again before the
// driver's own check does not turn the stopped walk into a match.
TEST(CodeParserBreak, WalkStoppedByTheFlagStaysStoppedWhenTheFlagIsClearedAgain)
{
    // Sets the flag inside the repeated sub-table, so that the walk stops at
    // the repetition, and clears it as the top run fails.
    class SetThenClearAction : public CParseAction
    {
    public:
        void BeginTable(const char16_t* pszTableName) override
        {
            if (pszTableName)
                m_pCodeParser->m_AsyncState.SetBreak(true);
        }
        void FailTable(const char16_t* pszTableName) override
        {
            if (!pszTableName)
                m_pCodeParser->m_AsyncState.SetBreak(false);
        }
    };
    for (bool overTokens : {false, true})
    {
        SCOPED_TRACE(overTokens ? "ParseTokenArray" : "ParseLine");
        CParser tok(u" ");
        CCodeParser cp(&tok, kRepeatedOptional);
        SetThenClearAction action;
        cpfix::Log log;
        cpfix::RecObserver observer(log);
        cp.m_pAction = &action;
        cp.m_pObserver = &observer;
        if (overTokens)
        {
            ASSERT_TRUE(tok.Parse(u"a"));
        }
        const bool ok =
            overTokens ? cp.ParseTokenArray(&tok, nullptr) : cp.ParseLine(u"a", nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(cp.GetError(), 11);
        EXPECT_FALSE(cp.m_AsyncState.Break());
        EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnError(11)"), 1);
    }
}

// ---------------------------------------------------------------------------
// The tokenizer's connection

// An action object whose CheckToken throws: a driver left by an exception.
class ThrowingAction : public CParseAction
{
public:
    bool CheckToken(const char16_t*, const void*) override { throw std::runtime_error("no"); }
};

TEST_F(DriverTest, TokenizerGetsItsOwnFlagBackOnEveryWayOut)
{
    auto expectDisconnected = [&]
    {
        cp.m_AsyncState.SetBreak(true);
        EXPECT_FALSE(tok.m_AsyncState.Break());
        cp.m_AsyncState.SetBreak(false);
    };
    EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    expectDisconnected();
    EXPECT_TRUE(cp.ParseNamedString(u"PRINT 1 ;", u"n"));
    expectDisconnected();
    const std::u16string file = File("link.txt", "PRINT 1 ;");
    EXPECT_TRUE(cp.ParseFile(file.c_str()));
    expectDisconnected();

    ThrowingAction throwing;
    cp.m_pAction = &throwing;
    EXPECT_THROW(cp.ParseLine(u"PRINT 1 ;", nullptr), std::runtime_error);
    expectDisconnected();
}

TEST_F(DriverTest, HostFlagOfTheTokenizerWorksBeforeAndAfterEveryDriver)
{
    std::atomic<bool> host{false};
    tok.m_AsyncState.SetBreakFlag(&host);
    auto expectHostFlag = [&]
    {
        host = true;
        EXPECT_FALSE(tok.Parse(u"a b")) << "the host's flag stops the tokenizer";
        host = false;
        EXPECT_TRUE(tok.Parse(u"a b"));
        cp.m_AsyncState.SetBreak(true);
        EXPECT_TRUE(tok.Parse(u"a b")) << "the code parser's flag is no longer read";
        cp.m_AsyncState.SetBreak(false);
    };
    expectHostFlag();
    EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    expectHostFlag();
    EXPECT_TRUE(cp.ParseNamedString(u"PRINT 1 ;", u"n"));
    expectHostFlag();
    const std::u16string file = File("host.txt", "PRINT 1 ;");
    EXPECT_TRUE(cp.ParseFile(file.c_str()));
    expectHostFlag();
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ; PRINT", nullptr));
    expectHostFlag();

    // While a driver runs, the tokenizer reads the code parser's flag.
    cp.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 11);
    cp.m_AsyncState.SetBreak(false);
    expectHostFlag();

    ThrowingAction throwing;
    cp.m_pAction = &throwing;
    EXPECT_THROW(cp.ParseLine(u"PRINT 1 ;", nullptr), std::runtime_error);
    expectHostFlag();
}

TEST(CodeParserLink, TokenizerOutlivesItsCodeParser)
{
    CParser tok(u" ");
    CParseAction action;
    {
        auto cp = std::make_unique<CCodeParser>(&tok, cpfix::kPrint);
        cp->m_pAction = &action;
        EXPECT_TRUE(cp->ParseLine(u"PRINT 1 ;", nullptr));
    }
    // Reads its own flag again, not the freed one of the code parser.
    EXPECT_TRUE(tok.Parse(u"a b"));
    EXPECT_EQ(tok.m_Tokens.GetSize(), 2);
}
// The checker passes the program and the grammar that is only slow, and
// finds the repetition that would never end by itself.
TEST(CodeParserThreadBreak, GrammarCheckFindsTheWalkThatWouldNotEnd)
{
    CGrammarCheck check;
    EXPECT_TRUE(check.Check(kProgram));
    EXPECT_TRUE(check.Check(kExpr));
    EXPECT_FALSE(check.Check(kRepeatedOptional));
    ASSERT_EQ(check.GetCount(), 1);
    EXPECT_EQ(check.GetAt(0).nCode, PRS_CHECK_ENDLESS_LOOP);
}

} // namespace
