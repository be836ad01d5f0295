// The diagnostics of a failed parse: what was expected at the furthest
// token, or where a committed table failed; the message with its source
// line and caret, columns in characters; the caller's own action object and
// observer hear exactly what they hear without it.
#include "ParseDiagnostics.h"

#include "KvArrays.h"
#include "codeparser_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
using cpfix::Log;
using cpfix::RecAction;
using cpfix::RecObserver;

std::string Utf8(const CString& s)
{
    return KvToUtf8(s);
}

// The statement grammar of the code parser tests, through the diagnostics,
// with the caller's action object and observer behind them.
struct Checked
{
    explicit Checked(const PRS_ELEM* grammar = cpfix::kStatement)
        : action(log), observer(log), diagnostics(grammar), parser(&tokenizer, grammar)
    {
        cpfix::SetUpTokenizer(tokenizer);
        parser.SetKeywords(cpfix::kKeywords);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        diagnostics.Attach(parser);
    }

    // Parses text as a named string and returns the formatted message.
    std::string Fail(const char16_t* text, unsigned flags = 0)
    {
        EXPECT_FALSE(parser.ParseNamedString(text, u"in.kv"));
        return Utf8(diagnostics.Format(text, flags));
    }

    Log log;
    RecAction action;
    RecObserver observer;
    CParser tokenizer;
    CParseDiagnostics diagnostics;
    CCodeParser parser;
};

struct MessageCase
{
    const char16_t* text;
    int code;
    const char* message; // the whole of Format
};

TEST(ParseDiagnostics, SaysWhatWasExpectedWhere)
{
    const MessageCase cases[] = {
        // Both alternatives fail at their first literal.
        {u"a ;", 2,
         "in.kv:1:1: error: expected 'VAR' or 'PRINT' before 'a'\n"
         "a ;\n"
         "^\n"},
        // A committed table that fails at a required element: the literals
        // tried at that token, in order.
        {u"VAR a b ;", 2,
         "in.kv:1:7: error: expected ',' or ';' before 'b'\n"
         "VAR a b ;\n"
         "      ^\n"},
        // A refused token: what the element's datum stands for.
        {u"PRINT x ;", 10,
         "in.kv:1:7: error: expected a value before 'x'\n"
         "PRINT x ;\n"
         "      ^\n"},
        {u"VAR a , ;", 10,
         "in.kv:1:9: error: expected a name before ';'\n"
         "VAR a , ;\n"
         "        ^\n"},
        {u"VAR PRINT ;", 9,
         "in.kv:1:5: error: expected a name before 'PRINT'\n"
         "VAR PRINT ;\n"
         "    ^~~~~\n"},
        // The end of the input: the caret just after the last token.
        {u"VAR a ,", 7,
         "in.kv:1:8: error: expected a name at the end of the input\n"
         "VAR a ,\n"
         "       ^\n"},
        {u"VAR a", 7,
         "in.kv:1:6: error: expected ',' or ';' at the end of the input\n"
         "VAR a\n"
         "     ^\n"},
        {u"", 7, "in.kv:1:1: error: expected 'VAR' or 'PRINT' at the end of the input\n\n^\n"},
        // The table matched; the token left over was never tried.
        {u"VAR a ;\n  x", 2,
         "in.kv:2:3: error: unexpected 'x'\n"
         "  x\n"
         "  ^\n"},
    };
    for (const MessageCase& c : cases)
    {
        SCOPED_TRACE(KvToUtf8(c.text));
        Checked s;
        EXPECT_EQ(s.Fail(c.text), c.message);
        EXPECT_EQ(s.diagnostics.GetError(), c.code);
        EXPECT_EQ(s.diagnostics.GetError(), s.parser.GetError());
    }
}

TEST(ParseDiagnostics, PartsOfTheReport)
{
    Checked s;
    s.diagnostics.SetDescription(&cpfix::kNumber, u"a number");
    // The top table is one statement: a second one is left over.
    EXPECT_EQ(s.Fail(u"VAR a ;\nPRINT\tx ;", CParseDiagnostics::noExcerpt),
              "in.kv:2:1: error: unexpected 'PRINT'\n");
    EXPECT_EQ(s.Fail(u"\tPRINT\tx ;"), "in.kv:1:8: error: expected a number before 'x'\n"
                                       "\tPRINT\tx ;\n"
                                       "\t     \t^\n");
    EXPECT_TRUE(s.diagnostics.HasToken());
    EXPECT_FALSE(s.diagnostics.AtEnd());
    EXPECT_EQ(s.diagnostics.GetToken(), u"x");
    EXPECT_EQ(s.diagnostics.GetTokenStart(), 7);
    EXPECT_EQ(s.diagnostics.GetTokenLine(), 0u);
    ASSERT_EQ(s.diagnostics.GetExpectedCount(), 1);
    EXPECT_EQ(s.diagnostics.GetExpected(0), u"a number");
    EXPECT_THROW(s.diagnostics.GetExpected(1), CInvalidArgException);
    EXPECT_EQ(Utf8(s.diagnostics.GetMessage()), "expected a number before 'x'");
    int line = 0, column = 0;
    EXPECT_TRUE(s.diagnostics.Locate(u"\tPRINT\tx ;", 0, line, column));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 8);
    EXPECT_FALSE(s.diagnostics.Locate(nullptr, 0, line, column));
    // Without a text there is no place to show.
    EXPECT_EQ(Utf8(s.diagnostics.Format(nullptr)), "in.kv: error: expected a number before 'x'\n");
}

// Columns count characters: a character above U+FFFF is two UTF-16 units
// but one column (and one blank under it); with countUnits, two.
TEST(ParseDiagnostics, ColumnsCountCharacters)
{
    const char16_t* text = u"VAR b\U0001F600\u00e9 , \u00e9t\u00e9 ;";
    Checked s;
    EXPECT_EQ(s.Fail(text), "in.kv:1:11: error: expected a name before '\u00e9t\u00e9'\n"
                            "VAR b\U0001F600\u00e9 , \u00e9t\u00e9 ;\n"
                            "          ^~~\n");
    int line = 0, column = 0;
    EXPECT_TRUE(s.diagnostics.Locate(text, CParseDiagnostics::countUnits, line, column));
    EXPECT_EQ(column, 12);
}

// A long line is shown around the token, cut with "..." on both sides.
TEST(ParseDiagnostics, LongLineIsCutAroundTheToken)
{
    const std::u16string text =
        u"VAR a" + std::u16string(100, u' ') + u"b" + std::u16string(300, u' ') + u";";
    Checked s;
    EXPECT_EQ(s.Fail(text.c_str()), "in.kv:1:106: error: expected ',' or ';' before 'b'\n..." +
                                        std::string(40, ' ') + "b" + std::string(79, ' ') +
                                        "...\n" + std::string(43, ' ') + "^\n");
}

// A file read by ParseFile holds one character per byte; the message counts
// UTF-8 characters and shows the text decoded.
TEST(ParseDiagnostics, FileOfUtf8Bytes)
{
    const std::string path =
        std::string(KVPARSER_BINARY_DIR) + "/diagnostics_" + std::to_string(::getpid()) + ".kv";
    {
        std::ofstream out(path, std::ios::binary);
        out << "\r\nVAR b\xc3\xa9 , \xc3\xa9t\xc3\xa9 ;\r\n";
    }
    Checked s;
    const std::u16string name = KvFromUtf8(path.c_str());
    EXPECT_FALSE(s.parser.ParseFile(name.c_str()));
    EXPECT_EQ(Utf8(s.diagnostics.FormatFile()),
              path + ":2:10: error: expected a name before '\xc3\xa9t\xc3\xa9'\n"
                     "VAR b\xc3\xa9 , \xc3\xa9t\xc3\xa9 ;\n"
                     "         ^~~\n");
    EXPECT_EQ(Utf8(s.diagnostics.FormatFile(CParseDiagnostics::noExcerpt |
                                            CParseDiagnostics::countUnits)),
              path + ":2:11: error: expected a name before '\xc3\xa9t\xc3\xa9'\n");
    std::remove(path.c_str());
    // A file that is gone: the message alone.
    EXPECT_EQ(Utf8(s.diagnostics.FormatFile()),
              path + ": error: expected a name before '\xc3\xa9t\xc3\xa9'\n");
}

// Long = "x" "y" "z" reads further than Short = "x" "q" fails. When Short is
// committed, its own failure stands; otherwise the furthest token does.
const PRS_ELEM kLong[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"x"},
                          {nullptr, PRS_TOKEN, PRS_MUST, u"y"},
                          {nullptr, PRS_TOKEN, PRS_MUST, u"z"},
                          {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kShortCommitted[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"x"},
                                    {nullptr, PRS_TOKEN, PRS_MUST, u"q"},
                                    {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kShortLoose[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"x"},
                                {nullptr, PRS_TOKEN, PRS_MUST, u"q"},
                                {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kCommittedTop[] = {{u"Long", PRS_TABLE, PRS_ALT, kLong},
                                  {u"Short", PRS_TABLE, PRS_ALT_LAST, kShortCommitted},
                                  {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kLooseTop[] = {{u"Long", PRS_TABLE, PRS_ALT, kLong},
                              {u"Short", PRS_TABLE, PRS_ALT_LAST, kShortLoose},
                              {nullptr, PRS_END, 0, nullptr}};

TEST(ParseDiagnostics, CommittedFailureKeepsItsOwnPosition)
{
    Checked committed(kCommittedTop);
    EXPECT_EQ(committed.Fail(u"x y w", CParseDiagnostics::noExcerpt),
              "in.kv:1:3: error: expected 'q' before 'y'\n");
    Checked loose(kLooseTop);
    EXPECT_EQ(loose.Fail(u"x y w", CParseDiagnostics::noExcerpt),
              "in.kv:1:5: error: expected 'z' before 'w'\n");
}

// The caller's objects hear the same calls, in the same order, with and
// without the diagnostics between them and the code parser.
TEST(ParseDiagnostics, CallerObjectsHearEverything)
{
    for (const char16_t* text : {u"VAR a , b ;", u"VAR a , ;", u"PRINT x ;", u"a ;", u"VAR a"})
    {
        SCOPED_TRACE(KvToUtf8(text));
        Log plainLog;
        RecAction plainAction(plainLog);
        RecObserver plainObserver(plainLog);
        CParser tokenizer;
        cpfix::SetUpTokenizer(tokenizer);
        CCodeParser plain(&tokenizer, cpfix::kStatement);
        plain.SetKeywords(cpfix::kKeywords);
        plain.m_pAction = &plainAction;
        plain.m_pObserver = &plainObserver;
        const bool plainOk = plain.ParseLine(text, nullptr);

        Checked s;
        EXPECT_EQ(s.parser.ParseLine(text, nullptr), plainOk);
        EXPECT_EQ(s.parser.GetError(), plain.GetError());
        EXPECT_EQ(s.log, plainLog);
        EXPECT_EQ(s.observer.m_bMute, plainObserver.m_bMute);
    }
}

// An action object that mutes its observer itself (to make a failure final)
// reaches the code parser through the diagnostics, as it would without them.
class MutingAction : public RecAction
{
public:
    MutingAction(Log& log, CParseObserver& observer) : RecAction(log), m_observer(observer) {}
    CParseAction* NewAction(const char16_t*) override { return this; } // one object for all
    void FailTable(const char16_t* name) override
    {
        RecAction::FailTable(name);
        if (name && std::string(cpfix::Narrow(name)) == "Print")
            m_observer.m_bMute = true;
    }

private:
    CParseObserver& m_observer;
};

TEST(ParseDiagnostics, MuteSetByTheCallersActionTakesEffect)
{
    // Print without its commit: only the action object makes its failure
    // final.
    const PRS_ELEM loosePrint[] = {{nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"PRINT"},
                                   {nullptr, PRS_VALUE, PRS_MUST, &cpfix::kNumber},
                                   {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                                   {nullptr, PRS_END, 0, nullptr}};
    for (bool diagnosed : {false, true})
    {
        Log log;
        RecObserver observer(log);
        MutingAction action(log, observer);
        CParser tokenizer;
        cpfix::SetUpTokenizer(tokenizer);
        // Print is entered before VarDecl here: its failure, made final by
        // the action object, keeps the code 10 of «x» (VarDecl would record 2).
        const PRS_ELEM top[] = {{u"Print", PRS_TABLE, PRS_ALT, loosePrint},
                                {u"VarDecl", PRS_TABLE, PRS_ALT_LAST, cpfix::kVarDecl},
                                {nullptr, PRS_END, 0, nullptr}};
        CCodeParser parser(&tokenizer, top);
        parser.SetKeywords(cpfix::kKeywords);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        CParseDiagnostics diagnostics(top);
        if (diagnosed)
            diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseLine(u"PRINT x ;", nullptr));
        EXPECT_EQ(parser.GetError(), 10);
        EXPECT_TRUE(observer.m_bMute);
        if (diagnosed)
        {
            EXPECT_EQ(Utf8(diagnostics.GetMessage()), "expected a value before 'x'");
        }
    }
}

TEST(ParseDiagnostics, AttachAndDetach)
{
    Checked s;
    EXPECT_EQ(s.parser.m_pObserver, &s.diagnostics);
    s.diagnostics.Attach(s.parser); // a second time changes nothing
    EXPECT_FALSE(s.parser.ParseLine(u"a", nullptr));
    s.diagnostics.Detach();
    EXPECT_EQ(s.parser.m_pAction, &s.action);
    EXPECT_EQ(s.parser.m_pObserver, &s.observer);
    // Without an object of the caller's the diagnostics work alone.
    CParser tokenizer;
    cpfix::SetUpTokenizer(tokenizer);
    CCodeParser parser(&tokenizer, cpfix::kStatement);
    CParseAction accepting;
    parser.m_pAction = &accepting;
    CParseDiagnostics bare; // no grammar: names and values are not told apart
    bare.Attach(parser);
    EXPECT_FALSE(parser.ParseLine(u"PRINT", nullptr));
    EXPECT_EQ(Utf8(bare.Format(u"PRINT")),
              "1:6: error: expected a name or a value at the end of the input\n"
              "PRINT\n"
              "     ^\n");
    CCodeParser empty;
    empty.m_pAction = &accepting;
    bare.Attach(empty);
    EXPECT_FALSE(empty.ParseLine(u"a", nullptr));
    EXPECT_EQ(Utf8(bare.Format(u"a")), "error: no tokenizer or no parse table is set\n");
}
} // namespace
