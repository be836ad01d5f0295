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
#include <vector>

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

const PRS_ELEM kManyWordsChoice[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"alpha"},       {nullptr, PRS_TOKEN, PRS_ALT, u"beta"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"gamma"},       {nullptr, PRS_TOKEN, PRS_ALT, u"delta"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"eps"},         {nullptr, PRS_TOKEN, PRS_ALT, u"zeta"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"eta"},         {nullptr, PRS_TOKEN, PRS_ALT, u"theta"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"iota"},        {nullptr, PRS_TOKEN, PRS_ALT, u"kappa"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"lambda"}, {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kManyWords[] = {{u"Choice", PRS_TABLE, PRS_MUST, kManyWordsChoice},
                               {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                               {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kManyWordsTop[] = {{u"Word", PRS_TABLE, PRS_LOOP_END, kManyWords},
                                  {nullptr, PRS_END, 0, nullptr}};

// More literals than the code parser keeps strings for are tried at one
// place, again and again: each is named once, by its own text, however the
// strings that carry them are reused from one literal to the next.
TEST(ParseDiagnostics, ManyLiteralsAtOnePlaceAreEachNamedByTheirOwnText)
{
    const std::string expected =
        "expected 'alpha', 'beta', 'gamma', 'delta', 'eps', 'zeta', 'eta', 'theta', 'iota', "
        "'kappa' or 'lambda' before ";
    struct Row
    {
        const char16_t* text;
        const char* token;
    };
    const Row rows[] = {
        {u"mu ;", "'mu'"},
        {u"alpha ; lambda ; kappa ; nu ;", "'nu'"},
        {u"iota ; beta ; eta ; gamma ; delta ; xi", "'xi'"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(KvToUtf8(row.text));
        Checked s(kManyWordsTop);
        EXPECT_FALSE(s.parser.ParseNamedString(row.text, u"in.kv"));
        EXPECT_EQ(Utf8(s.diagnostics.GetMessage()), expected + row.token);
    }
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

// Any token, then ';': the failure stands at the second token, whatever the
// first one holds.
const PRS_ELEM kValueThenSemicolon[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr},
                                        {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                                        {nullptr, PRS_END, 0, nullptr}};

// A parse of kValueThenSemicolon with the default action object, which
// accepts every token.
struct AnyFirstToken
{
    AnyFirstToken() : diagnostics(kValueThenSemicolon), parser(&tokenizer, kValueThenSemicolon)
    {
        cpfix::SetUpTokenizer(tokenizer);
        parser.m_pAction = &action;
        diagnostics.Attach(parser);
    }
    std::string Fail(const std::u16string& text, const char16_t* name, unsigned flags)
    {
        EXPECT_FALSE(parser.ParseNamedString(text.c_str(), name));
        return Utf8(diagnostics.Format(text.c_str(), flags));
    }

    CParseAction action;
    CParser tokenizer;
    CParseDiagnostics diagnostics;
    CCodeParser parser;
};

// One unit for each byte, as a file read byte by byte gives it (the bytes
// from 0x80 sign-extended).
std::u16string FileUnits(const std::string& bytes)
{
    std::u16string units;
    for (char b : bytes)
        units.push_back(static_cast<char16_t>(static_cast<signed char>(b)));
    return units;
}

// In a text of UTF-8 bytes a column is a character as the excerpt shows
// it: every maximal invalid part is one U+FFFD there and one column, so the
// caret and the column of the message agree.
TEST(ParseDiagnostics, Utf8BytesColumnsCountWhatTheExcerptShows)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message; // the whole of Format with utf8Bytes
        int unitColumn;      // the column with countUnits as well
    };
    const Case cases[] = {
        {"two stray continuation bytes", "\x80\x80 z",
         "in.kv:1:4: error: expected ';' before 'z'\n\uFFFD\uFFFD z\n   ^\n", 4},
        {"a sequence cut short", "\xE2\x82 z",
         "in.kv:1:3: error: expected ';' before 'z'\n\uFFFD z\n  ^\n", 4},
        {"an overlong form is three parts", "\xE0\x80\xAF z",
         "in.kv:1:5: error: expected ';' before 'z'\n\uFFFD\uFFFD\uFFFD z\n    ^\n", 5},
        {"valid characters", "\xC3\xA9\xF0\x9F\x98\x80 z",
         "in.kv:1:4: error: expected ';' before 'z'\n\u00E9\U0001F600 z\n   ^\n", 8},
        {"invalid bytes in the failing token", "a \x80z\xFF",
         "in.kv:1:3: error: expected ';' before '\\x80z\\xFF'\na \uFFFDz\uFFFD\n  ^~~\n", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnyFirstToken s;
        const std::u16string text = FileUnits(c.bytes);
        EXPECT_EQ(s.Fail(text, u"in.kv", CParseDiagnostics::utf8Bytes), c.message);
        int line = 0, column = 0;
        EXPECT_TRUE(s.diagnostics.Locate(
            text.c_str(), CParseDiagnostics::utf8Bytes | CParseDiagnostics::countUnits, line,
            column));
        EXPECT_EQ(column, c.unitColumn);
    }
    // The raw text shows each invalid part as U+FFFD, as the excerpt does.
    AnyFirstToken raw;
    raw.Fail(FileUnits("a \x80z\xFF"), u"in.kv", CParseDiagnostics::utf8Bytes);
    EXPECT_EQ(
        Utf8(raw.diagnostics.GetMessage(CParseDiagnostics::utf8Bytes | CParseDiagnostics::rawText)),
        "expected ';' before '\uFFFDz\uFFFD'");
}

// The lines of a formatted message, without their line feeds.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// No text of the input reaches the message line raw: controls, bidi and
// invisible format characters, lone surrogates are escapes there, one
// U+FFFD each in the excerpt; rawText gives them as they are.
TEST(ParseDiagnostics, HiddenCharactersOfTheInputAreShownAsEscapes)
{
    struct Case
    {
        const char* name;
        std::u16string token;     // the failing token, after "a "
        const char* shown;        // in the message line
        const char* excerptToken; // in the excerpt's line
        const char* caret;        // under it: one mark for each character
    };
    const Case cases[] = {
        {"escape sequence", u"x\x1B[2Jy", "x\\x1B[2Jy", "x\uFFFD[2Jy", "^~~~~~"},
        {"C1 control and DEL", u"x\u009B\x7F", "x\\u009B\\x7F", "x\uFFFD\uFFFD", "^~~"},
        {"bidi override and isolate", u"x\u202Ey\u2066", "x\\u202Ey\\u2066", "x\uFFFDy\uFFFD",
         "^~~~"},
        {"zero-width space and soft hyphen", u"x\u200B\u00AD", "x\\u200B\\u00AD", "x\uFFFD\uFFFD",
         "^~~"},
        {"line separator", u"x\u2028y", "x\\u2028y", "x\uFFFDy", "^~~"},
        {"format character above U+FFFF", u"x\U000E0001y", "x\\U000E0001y", "x\uFFFDy", "^~~"},
        {"lone surrogates", u"x\xD800y\xDC00", "x\\uD800y\\uDC00", "x\uFFFDy\uFFFD", "^~~~"},
        {"letters stay", u"\u00E9t\U0001F600", "\u00E9t\U0001F600", "\u00E9t\U0001F600", "^~~"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnyFirstToken s;
        const std::u16string text = u"a " + c.token;
        const std::vector<std::string> lines = Lines(s.Fail(text, u"in.kv", 0));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], std::string("in.kv:1:3: error: expected ';' before '") + c.shown + "'");
        EXPECT_EQ(lines[1], std::string("a ") + c.excerptToken);
        EXPECT_EQ(lines[2], std::string("  ") + c.caret);
        // The raw text, on request.
        EXPECT_EQ(s.diagnostics.GetMessage(CParseDiagnostics::rawText).str(),
                  u"expected ';' before '" + c.token + u"'");
        CString excerpt = s.diagnostics.GetExcerpt(text.c_str(), CParseDiagnostics::rawText);
        EXPECT_EQ(excerpt.str().substr(0, text.size() + 1), text + u"\n");
    }
}

// A source name is shown as the token is: a line feed in it cannot forge a
// line of its own, nor ESC drive the terminal.
TEST(ParseDiagnostics, SourceNameIsShownWithEscapes)
{
    AnyFirstToken s;
    EXPECT_EQ(s.Fail(u"a b", u"x\n1:1: error: forged\x1B[0m.kv", CParseDiagnostics::noExcerpt),
              "x\\n1:1: error: forged\\x1B[0m.kv:1:3: error: expected ';' before 'b'\n");
    EXPECT_EQ(
        s.diagnostics.Format(u"a b", CParseDiagnostics::noExcerpt | CParseDiagnostics::rawText)
            .str(),
        u"x\n1:1: error: forged\x1B[0m.kv:1:3: error: expected ';' before 'b'\n");
}

// A long token is cut after 40 characters: a pair that the cut reaches is
// shown whole or not at all, never half.
TEST(ParseDiagnostics, CutOfALongTokenKeepsSurrogatePairsWhole)
{
    struct Case
    {
        const char* name;
        std::u16string token;
        std::u16string shown;
    };
    const std::u16string a39(39, u'a');
    const std::u16string a40(40, u'a');
    const Case cases[] = {
        {"pair as the 40th character", a39 + u"\U0001F600b", a39 + u"\U0001F600..."},
        {"pair as the 41st character", a40 + u"\U0001F600", a40 + u"..."},
        {"40 characters are not cut", a39 + u"\U0001F600", a39 + u"\U0001F600"},
        {"escapes count as the character", a39 + u"\x1B" + u"bc", a39 + u"\\x1B..."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnyFirstToken s;
        s.Fail(u"a " + c.token, u"in.kv", 0);
        EXPECT_EQ(s.diagnostics.GetMessage().str(), u"expected ';' before '" + c.shown + u"'");
        EXPECT_EQ(s.diagnostics.GetMessage(CParseDiagnostics::rawText).str().find(u'\xD83D') !=
                      std::u16string::npos,
                  c.shown.find(u'\xD83D') != std::u16string::npos);
    }
    // Of a text of bytes, the decoded characters are counted.
    AnyFirstToken s;
    const std::string bytes = std::string(39, 'a') + "\xF0\x9F\x98\x80\xC3\xA9";
    s.Fail(FileUnits("a " + bytes), u"in.kv", CParseDiagnostics::utf8Bytes);
    EXPECT_EQ(Utf8(s.diagnostics.GetMessage(CParseDiagnostics::utf8Bytes)),
              "expected ';' before '" + std::string(39, 'a') + "\xF0\x9F\x98\x80...'");
}

// What was expected comes from the grammar and the caller: shown with the
// same escapes, in the list and in the message.
TEST(ParseDiagnostics, ExpectedTextsAreShownWithEscapes)
{
    const PRS_ELEM grammar[] = {{nullptr, PRS_TOKEN, PRS_ALT, u"x\x1B"},
                                {nullptr, PRS_VALUE, PRS_ALT_LAST, &cpfix::kNumber},
                                {nullptr, PRS_END, 0, nullptr}};
    CParser tokenizer;
    cpfix::SetUpTokenizer(tokenizer);
    CCodeParser parser(&tokenizer, grammar);
    cpfix::Log log;
    RecAction action(log);
    parser.m_pAction = &action;
    CParseDiagnostics diagnostics(grammar);
    diagnostics.SetDescription(&cpfix::kNumber, u"a number\u202E");
    diagnostics.Attach(parser);
    EXPECT_FALSE(parser.ParseLine(u"y", nullptr));
    ASSERT_EQ(diagnostics.GetExpectedCount(), 2);
    EXPECT_EQ(Utf8(diagnostics.GetExpected(0)), "'x\\x1B'");
    EXPECT_EQ(Utf8(diagnostics.GetExpected(1)), "a number\\u202E");
    EXPECT_EQ(Utf8(diagnostics.GetMessage()), "expected 'x\\x1B' or a number\\u202E before 'y'");
}
} // namespace

// A string or closer text that the input leaves open is named for what it
// is, at its opening delimiter, not shown whole (with the rest of the input)
// as the failing token.
namespace
{
TEST(ParseDiagnostics, AnOpenStringIsNamedAtItsDelimiter)
{
    static const PRS_ELEM kWords[] = {
        {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
        {nullptr, PRS_END, 0, nullptr},
    };
    struct NoQuotes : CParseAction
    {
        bool CheckToken(const char16_t* token, const void*) override { return *token != u'\'' && *token != u'|'; }
    };
    struct Row
    {
        const char16_t* text;
        const char* message;
        int column;
    };
    const Row rows[] = {
        {u"a b 'open\nstill open", "unterminated string", 5},
        {u"a |closer\ntext", "unterminated closer text", 3},
        {u"a 'closed' b", "expected a name before ''closed''", 3},
    };
    for (const Row& row : rows)
    {
        CParser tokenizer(u" \n", u'|');
        NoQuotes action;
        CCodeParser parser(&tokenizer, kWords);
        parser.m_pAction = &action;
        CParseDiagnostics diagnostics(kWords);
        diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseNamedString(row.text, u"in"));
        EXPECT_EQ(KvToUtf8(diagnostics.GetMessage()), row.message) << KvToUtf8(row.text);
        int line = 0, column = 0;
        ASSERT_TRUE(diagnostics.Locate(row.text, 0, line, column));
        EXPECT_EQ(line, 1);
        EXPECT_EQ(column, row.column);
    }
}
} // namespace
