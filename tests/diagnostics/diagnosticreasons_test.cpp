// The caller's reasons in the message, refusals by EndTable blamed where they
// stand, the notes of a report (the opening token to match, a keyword one
// edit away), and diagnostics that keep working when the code parser's
// objects are set anew after Attach.
#include "ParseDiagnostics.h"

#include "codeparser_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using cpfix::Log;
using cpfix::RecAction;
using cpfix::RecObserver;

std::string Utf8(const CString& s)
{
    return KvToUtf8(s);
}

// The datum of a token of any text but ";".
const int kAny = 0;

// Number := any token; its EndTable judges it (digits only).
const PRS_ELEM kNumberTable[] = {{nullptr, PRS_VALUE, PRS_MUST, &kAny},
                                 {nullptr, PRS_END, 0, nullptr}};
// Word := any token.
const PRS_ELEM kWordTable[] = {{nullptr, PRS_VALUE, PRS_MUST, &kAny},
                               {nullptr, PRS_END, 0, nullptr}};
// Print := "PRINT" Number ";" (committed by PRINT)
const PRS_ELEM kPrintNumber[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"PRINT"},
                                 {u"Number", PRS_TABLE, PRS_MUST, kNumberTable},
                                 {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                                 {nullptr, PRS_END, 0, nullptr}};
// Show := "SHOW" (Number | Word) ";"
const PRS_ELEM kShow[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"SHOW"},
                          {u"Number", PRS_TABLE, PRS_ALT, kNumberTable},
                          {u"Word", PRS_TABLE, PRS_ALT_LAST, kWordTable},
                          {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                          {nullptr, PRS_END, 0, nullptr}};
// Let := "LET" name ";" with a number of its own: "LET" value ";"
const PRS_ELEM kLet[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"LET"},
                         {nullptr, PRS_VALUE, PRS_MUST, &kvtest::kNumber},
                         {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                         {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kStatement[] = {{u"Print", PRS_TABLE, PRS_ALT, kPrintNumber},
                               {u"Show", PRS_TABLE, PRS_ALT, kShow},
                               {u"Let", PRS_TABLE, PRS_ALT_LAST, kLet},
                               {nullptr, PRS_END, 0, nullptr}};
// Program := Statement*
const PRS_ELEM kProgram[] = {{u"Statement", PRS_TABLE, PRS_LOOP_END, kStatement},
                             {nullptr, PRS_END, 0, nullptr}};

// One object for every run. CheckToken takes digits for kNumber (and says
// why it refuses a number with other characters in it) and any token but
// ";" for kAny; EndTable of Number refuses a token that is not all digits,
// with the reason set in endReason (none when empty).
class ReasoningAction : public CParseAction
{
public:
    explicit ReasoningAction(CParseDiagnostics& diagnostics) : m_diagnostics(diagnostics) {}

    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        m_last = token;
        if (data == &kAny)
        {
            if (reasonOnAccept)
                m_diagnostics.SetReason(u"given, then accepted");
            return m_last != u";";
        }
        if (kvtest::IsNumber(token))
            return true;
        if (*token >= u'0' && *token <= u'9')
            m_diagnostics.SetReason(u"malformed number");
        return false;
    }
    bool EndTable(const char16_t* name) override
    {
        if (!name || std::u16string(name) != u"Number" || kvtest::IsNumber(m_last.c_str()))
            return true;
        if (!endReason.empty())
            m_diagnostics.SetReason(endReason.c_str());
        return false;
    }

    std::u16string endReason;
    bool reasonOnAccept = false;

private:
    CParseDiagnostics& m_diagnostics;
    std::u16string m_last;
};

struct Reasoned
{
    explicit Reasoned(const PRS_ELEM* grammar = kProgram)
        : diagnostics(grammar), action(diagnostics), parser(&tokenizer, grammar)
    {
        cpfix::SetUpTokenizer(tokenizer);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        diagnostics.Attach(parser);
    }
    std::string Fail(const char16_t* text, unsigned flags = CParseDiagnostics::noExcerpt)
    {
        EXPECT_FALSE(parser.ParseNamedString(text, u"in.kv"));
        return Utf8(diagnostics.Format(text, flags));
    }

    CParser tokenizer;
    CParseDiagnostics diagnostics;
    ReasoningAction action;
    Log log;
    RecObserver observer{log};
    CCodeParser parser;
};

std::vector<std::string> Expected(const CParseDiagnostics& d)
{
    std::vector<std::string> list;
    for (int i = 0; i < d.GetExpectedCount(); ++i)
        list.push_back(Utf8(d.GetExpected(i)));
    return list;
}

TEST(DiagnosticReasons, TheCallersWordsThenTheToken)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        const char16_t* endReason; // EndTable's reason for Number
        const char* message;       // Format without the excerpt
        int code;                  // of the diagnostics
        const char* reason;
    };
    const Case cases[] = {
        {"CheckToken refuses with a reason", u"LET 65x ;", u"",
         "in.kv:1:5: error: malformed number '65x'\n", 10, "malformed number"},
        {"CheckToken refuses without one", u"LET x ;", u"",
         "in.kv:1:5: error: expected a value before 'x'\n", 10, ""},
        // EndTable of Number refuses: the token it took is blamed, and the
        // code parser recorded no code for it.
        {"EndTable refuses with a reason", u"PRINT 1 ;\nPRINT 65x ;", u"not a number",
         "in.kv:2:7: error: not a number '65x'\n", 0, "not a number"},
        {"EndTable refuses without one", u"PRINT 1 ;\nPRINT 65x ;", u"",
         "in.kv:2:7: error: the action object refused Number at '65x'\n", 0, ""},
        // Word takes the token that Number refused: the refusal is
        // overcome, and the failure after it stands.
        {"a refusal overcome by the next alternative", u"SHOW abc x", u"not a number",
         "in.kv:1:10: error: expected ';' before 'x'\n", 2, ""},
        // The walk read further after the refusal: the furthest token stands.
        {"a refusal passed by the walk", u"SHOW 65x ; LET 1 2", u"not a number",
         "in.kv:1:18: error: expected ';' before '2'\n", 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reasoned r;
        r.action.endReason = c.endReason;
        EXPECT_EQ(r.Fail(c.text), c.message);
        EXPECT_EQ(r.diagnostics.GetError(), c.code);
        EXPECT_EQ(Utf8(r.diagnostics.GetReason()), c.reason);
    }
}

// The reason replaces "expected ...", but what was expected is still there.
TEST(DiagnosticReasons, ExpectedSetStaysWithAReason)
{
    Reasoned r;
    r.diagnostics.SetDescription(&kvtest::kNumber, u"a number");
    EXPECT_EQ(r.Fail(u"LET 65x ;", 0), "in.kv:1:5: error: malformed number '65x'\n"
                                       "LET 65x ;\n"
                                       "    ^~~\n");
    EXPECT_EQ(Expected(r.diagnostics), std::vector<std::string>{"a number"});
    EXPECT_EQ(Utf8(r.diagnostics.GetToken()), "65x");
}

// A reason counts only for the refusal it was given in.
TEST(DiagnosticReasons, AReasonOutsideARefusalIsDropped)
{
    Reasoned r;
    r.diagnostics.SetReason(u"between parses"); // no call is being judged
    r.action.reasonOnAccept = true;             // given, and then the token accepted
    EXPECT_EQ(r.Fail(u"SHOW abc x"), "in.kv:1:10: error: expected ';' before 'x'\n");
    EXPECT_TRUE(r.diagnostics.GetReason().IsEmpty());
    // The next parse starts without the reason of the last one.
    r.action.reasonOnAccept = false;
    EXPECT_EQ(r.Fail(u"LET 65x ;"), "in.kv:1:5: error: malformed number '65x'\n");
    EXPECT_EQ(r.Fail(u"LET x ;"), "in.kv:1:5: error: expected a value before 'x'\n");
}

// A reason is the caller's text: shown with the escapes of every text of
// the input.
TEST(DiagnosticReasons, HiddenCharactersOfAReasonAreEscaped)
{
    Reasoned r;
    r.action.endReason = u"bad\x1B[2J";
    EXPECT_EQ(r.Fail(u"PRINT 6x ;"), "in.kv:1:7: error: bad\\x1B[2J '6x'\n");
}

// The parse itself, and what the caller's objects hear, stay as they are
// without the diagnostics, refusals and reasons included.
TEST(DiagnosticReasons, ParseIsTheSameWithAndWithoutTheDiagnostics)
{
    for (const char16_t* text : {u"PRINT 65x ;", u"SHOW abc x", u"LET 65x ;", u"PRINT 1 ; SHOW a ;"})
    {
        SCOPED_TRACE(KvToUtf8(text));
        CParseDiagnostics unused(kProgram);
        ReasoningAction plainAction(unused);
        Log plainLog;
        RecObserver plainObserver(plainLog);
        CParser tokenizer;
        cpfix::SetUpTokenizer(tokenizer);
        CCodeParser plain(&tokenizer, kProgram);
        plain.m_pAction = &plainAction;
        plain.m_pObserver = &plainObserver;
        const bool plainOk = plain.ParseNamedString(text, u"in.kv");

        Reasoned r;
        EXPECT_EQ(r.parser.ParseNamedString(text, u"in.kv"), plainOk);
        EXPECT_EQ(r.parser.GetError(), plain.GetError());
        EXPECT_EQ(r.log, plainLog);
    }
}

// ---------------------------------------------------------------------------
// Notes

// Block := "{" { Item } "}"; Item := name ";" | Block; Group := "(" name
// { "," name } ")"; the top table is an Item.
extern const PRS_ELEM kItem[];
const PRS_ELEM kBlock[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"{"},
                           {u"Item", PRS_TABLE, PRS_LOOP_END, kItem},
                           {nullptr, PRS_TOKEN, PRS_MUST, u"}"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kGroup[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"("},
                           {nullptr, PRS_IDENT, PRS_MUST, nullptr},
                           {nullptr, PRS_TOKEN, PRS_LOOP, u","},
                           {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
                           {nullptr, PRS_TOKEN, PRS_MUST, u")"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kItem[] = {{u"Block", PRS_TABLE, PRS_ALT, kBlock},
                          {u"Group", PRS_TABLE, PRS_ALT, kGroup},
                          {nullptr, PRS_IDENT, PRS_ALT_LAST, nullptr},
                          {nullptr, PRS_TOKEN, PRS_OPTION, u";"},
                          {nullptr, PRS_END, 0, nullptr}};

// Names begin with a letter; numbers are digits.
class NameAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* token, const void* data) override
    {
        return data ? kvtest::IsNumber(token) : kvtest::IsName(token);
    }
};

struct Nested
{
    explicit Nested(const PRS_ELEM* grammar = kItem) : diagnostics(grammar), parser(&tokenizer, grammar)
    {
        cpfix::SetUpTokenizer(tokenizer);
        tokenizer.AddTokSep(u"(");
        tokenizer.AddTokSep(u")");
        tokenizer.AddTokSep(u"{");
        tokenizer.AddTokSep(u"}");
        parser.m_pAction = &action;
        diagnostics.Attach(parser);
    }
    std::string Fail(const char16_t* text, unsigned flags = 0)
    {
        EXPECT_FALSE(parser.ParseNamedString(text, u"in.kv"));
        return Utf8(diagnostics.Format(text, flags));
    }

    CParser tokenizer;
    CParseDiagnostics diagnostics;
    NameAction action;
    CCodeParser parser;
};

TEST(DiagnosticNotes, OpeningTokenToMatch)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        const char* report;
    };
    const Case cases[] = {
        {"a block left open at the end of the input", u"{ a ;\n  b ;",
         "in.kv:2:6: error: expected '{', '(', a name or '}' at the end of the input\n"
         "  b ;\n"
         "     ^\n"
         "in.kv:1:1: note: to match this '{'\n"
         "{ a ;\n"
         "^\n"},
        {"the innermost one", u"{ a { b",
         "in.kv:1:8: error: expected ';', '{', '(', a name or '}' at the end of the input\n"
         "{ a { b\n"
         "       ^\n"
         "in.kv:1:5: note: to match this '{'\n"
         "{ a { b\n"
         "    ^\n"},
        {"a closing token where a name must stand", u"{ ( a , ) }",
         "in.kv:1:9: error: expected a name before ')'\n"
         "{ ( a , ) }\n"
         "        ^\n"
         "in.kv:1:3: note: to match this '('\n"
         "{ ( a , ) }\n"
         "  ^\n"},
        // Neither at the end nor at a closing token: no note.
        {"another token", u"{ ( a b ) }",
         "in.kv:1:7: error: expected ',' or ')' before 'b'\n"
         "{ ( a b ) }\n"
         "      ^\n"},
        // The block was closed: the failure stands outside it.
        {"after the closing token", u"{ a } }",
         "in.kv:1:7: error: expected ';' before '}'\n"
         "{ a } }\n"
         "      ^\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Nested n;
        EXPECT_EQ(n.Fail(c.text), c.report);
    }
}

TEST(DiagnosticNotes, PartsOfANote)
{
    Nested n;
    EXPECT_EQ(n.Fail(u"{ a\n  ( b", CParseDiagnostics::noExcerpt),
              "in.kv:2:6: error: expected ',' or ')' at the end of the input\n"
              "in.kv:2:3: note: to match this '('\n");
    ASSERT_EQ(n.diagnostics.GetNoteCount(), 1);
    EXPECT_EQ(Utf8(n.diagnostics.GetNote(0)), "to match this '('");
    EXPECT_EQ(n.diagnostics.GetNoteOffset(0), 6);
    EXPECT_EQ(Utf8(n.diagnostics.GetNoteExcerpt(0, u"{ a\n  ( b")), "  ( b\n  ^\n");
    EXPECT_TRUE(n.diagnostics.GetNoteExcerpt(0, nullptr).IsEmpty());
    EXPECT_THROW(n.diagnostics.GetNote(1), CInvalidArgException);
    EXPECT_THROW(n.diagnostics.GetNoteOffset(-1), CInvalidArgException);
    // A parse that matches has no note.
    EXPECT_TRUE(n.parser.ParseNamedString(u"{ a ( b ) }", u"in.kv"));
    EXPECT_EQ(n.diagnostics.GetNoteCount(), 0);
}

TEST(DiagnosticNotes, PairsAreConfigurable)
{
    Nested none;
    none.diagnostics.ClearPairs();
    EXPECT_EQ(none.Fail(u"{ a", CParseDiagnostics::noExcerpt),
              "in.kv:1:4: error: expected ';', '{', '(', a name or '}' at the end of the input\n");
    // A pair of words.
    const PRS_ELEM words[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"begin"},
                              {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
                              {nullptr, PRS_TOKEN, PRS_MUST, u"end"},
                              {nullptr, PRS_END, 0, nullptr}};
    Nested n(words);
    n.diagnostics.ClearPairs();
    n.diagnostics.AddPair(u"begin", u"end");
    EXPECT_EQ(n.Fail(u"x begin a b", CParseDiagnostics::noExcerpt),
              "in.kv:1:1: error: expected 'begin' before 'x'\n");
    EXPECT_EQ(n.Fail(u"begin a b", CParseDiagnostics::noExcerpt),
              "in.kv:1:10: error: expected a name or 'end' at the end of the input\n"
              "in.kv:1:1: note: to match this 'begin'\n");
    EXPECT_THROW(n.diagnostics.AddPair(u"", u"end"), CInvalidArgException);
    EXPECT_THROW(n.diagnostics.AddPair(u"begin", nullptr), CInvalidArgException);
}

// Value := "[" { Value } "]" | number, the top table also a sub-table: the
// description of the number is found at the end of the input in either.
const int kNumberDatum = 0;
extern const PRS_ELEM kValue[];
const PRS_ELEM kArray[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"["},
                           {u"Value", PRS_TABLE, PRS_LOOP_END, kValue},
                           {nullptr, PRS_TOKEN, PRS_MUST, u"]"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kValue[] = {{u"Array", PRS_TABLE, PRS_ALT, kArray},
                           {nullptr, PRS_VALUE, PRS_ALT_LAST, &kNumberDatum},
                           {nullptr, PRS_END, 0, nullptr}};

TEST(DiagnosticNotes, DescriptionSurvivesATopTableThatIsAlsoASubTable)
{
    CParser tokenizer;
    cpfix::SetUpTokenizer(tokenizer);
    tokenizer.AddTokSep(u"[");
    tokenizer.AddTokSep(u"]");
    CCodeParser parser(&tokenizer, kValue);
    NameAction action;
    parser.m_pAction = &action;
    CParseDiagnostics diagnostics(kValue);
    diagnostics.SetDescription(&kNumberDatum, u"a number");
    diagnostics.Attach(parser);
    for (const char16_t* text : {u"[", u"[ 1 [ 2"})
    {
        SCOPED_TRACE(KvToUtf8(text));
        EXPECT_FALSE(parser.ParseNamedString(text, u"in.json"));
        EXPECT_EQ(Utf8(diagnostics.GetMessage()),
                  "expected '[', a number or ']' at the end of the input");
    }
}

// Directive := name { argument } ( ";" | Section ); Section := "{"
// { Directive } "}"; the top table is one directive.
const int kDirectiveName = 0;
const int kArgument = 0;
extern const PRS_ELEM kDirective[];
const PRS_ELEM kSection[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"{"},
                             {u"Directive", PRS_TABLE, PRS_LOOP_END, kDirective},
                             {nullptr, PRS_TOKEN, PRS_MUST, u"}"},
                             {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kDirective[] = {{nullptr, PRS_IDENT, PRS_MUST, &kDirectiveName},
                               {nullptr, PRS_VALUE, PRS_LOOP_END, &kArgument},
                               {nullptr, PRS_TOKEN, PRS_ALT, u";"},
                               {u"Section", PRS_TABLE, PRS_ALT_LAST, kSection},
                               {nullptr, PRS_END, 0, nullptr}};

// Names and arguments are words and numbers.
class WordAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* token, const void*) override
    {
        return kvtest::IsName(token) || kvtest::IsNumber(token);
    }
};

// At the end of the input, only what can follow the last token read: a
// directive begins with its name, and an argument follows one.
TEST(DiagnosticNotes, AtTheEndOnlyWhatCanFollow)
{
    struct Case
    {
        const char16_t* text;
        const char* message;
    };
    const Case cases[] = {
        {u"http {", "expected a directive or '}' at the end of the input"},
        {u"http { listen", "expected an argument, ';' or '{' at the end of the input"},
        {u"http { listen 80", "expected an argument, ';' or '{' at the end of the input"},
        {u"http { listen 80 ;", "expected a directive or '}' at the end of the input"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(KvToUtf8(c.text));
        CParser tokenizer;
        cpfix::SetUpTokenizer(tokenizer);
        tokenizer.AddTokSep(u"{");
        tokenizer.AddTokSep(u"}");
        CCodeParser parser(&tokenizer, kDirective);
        WordAction action;
        parser.m_pAction = &action;
        CParseDiagnostics diagnostics(kDirective);
        diagnostics.SetDescription(&kDirectiveName, u"a directive");
        diagnostics.SetDescription(&kArgument, u"an argument");
        diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseNamedString(c.text, u"in.conf"));
        EXPECT_EQ(Utf8(diagnostics.GetMessage()), c.message);
        ASSERT_EQ(diagnostics.GetNoteCount(), 1);
        EXPECT_EQ(Utf8(diagnostics.GetNote(0)), "to match this '{'");
    }
}

TEST(DiagnosticNotes, DidYouMeanAKeywordOneEditAway)
{
    struct Case
    {
        const char* name;
        const char16_t* text;
        const char* report;
    };
    const Case cases[] = {
        {"a letter left out", u"PRNT 1 ;",
         "in.kv:1:1: error: expected 'VAR' or 'PRINT' before 'PRNT'\n"
         "in.kv:1:1: note: did you mean 'PRINT'?\n"},
        {"a letter replaced", u"VAT a ;",
         "in.kv:1:1: error: expected 'VAR' or 'PRINT' before 'VAT'\n"
         "in.kv:1:1: note: did you mean 'VAR'?\n"},
        {"two letters swapped", u"PIRNT 1 ;",
         "in.kv:1:1: error: expected 'VAR' or 'PRINT' before 'PIRNT'\n"
         "in.kv:1:1: note: did you mean 'PRINT'?\n"},
        {"a letter too many", u"VAR a ;\nPRINTT 1 ;",
         "in.kv:2:1: error: unexpected 'PRINTT'\n"},
        {"two edits away", u"PRN 1 ;", "in.kv:1:1: error: expected 'VAR' or 'PRINT' before 'PRN'\n"},
        {"only a keyword expected", u"VAR a b ;",
         "in.kv:1:7: error: expected ',' or ';' before 'b'\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tokenizer;
        cpfix::SetUpTokenizer(tokenizer);
        CCodeParser parser(&tokenizer, kvtest::kStatement);
        parser.SetKeywords(kvtest::kKeywords);
        CParseAction action;
        parser.m_pAction = &action;
        CParseDiagnostics diagnostics(kvtest::kStatement);
        diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseNamedString(c.text, u"in.kv"));
        EXPECT_EQ(Utf8(diagnostics.Format(c.text, CParseDiagnostics::noExcerpt)), c.report);
    }
}

// ---------------------------------------------------------------------------
// Attach

// The statement grammar through the diagnostics, its objects set as each
// case asks.
struct Late
{
    Late() : diagnostics(kvtest::kStatement), parser(&tokenizer, kvtest::kStatement)
    {
        tokenizer.SetSeps(u" \t\r\n"); // no lines and spans recorded
        tokenizer.AddTokSep(u";");
        tokenizer.AddTokSep(u",");
        parser.SetKeywords(kvtest::kKeywords);
    }

    CParser tokenizer;
    CParseDiagnostics diagnostics;
    Log log;
    RecAction action{log};
    RecObserver observer{log};
    CCodeParser parser;
};

TEST(DiagnosticAttach, TurnsOnLinesAndSpans)
{
    Late s;
    s.parser.m_pAction = &s.action;
    s.diagnostics.Attach(s.parser);
    EXPECT_EQ(s.tokenizer.m_bRecordLines, 1);
    EXPECT_EQ(s.tokenizer.m_bRecordSpans, 1);
    EXPECT_FALSE(s.parser.ParseNamedString(u"VAR a ;\n  VAR b c ;", u"in.kv"));
    EXPECT_EQ(Utf8(s.diagnostics.Format(u"VAR a ;\n  VAR b c ;", CParseDiagnostics::noExcerpt)),
              "in.kv:2:3: error: unexpected 'VAR'\n");
}

// Tokens that were cut without lines and spans keep them unknown: the
// message says no place rather than 1:1.
TEST(DiagnosticAttach, TokensWithoutPositionsGiveNoPlace)
{
    Late s;
    ASSERT_TRUE(s.tokenizer.Parse(u"VAR a b ;"));
    s.parser.m_pAction = &s.action;
    s.diagnostics.Attach(s.parser);
    EXPECT_EQ(s.tokenizer.m_bRecordSpans, 0); // switching on now would break the next read
    EXPECT_FALSE(s.parser.ParseTokenArray(&s.tokenizer, nullptr));
    EXPECT_EQ(Utf8(s.diagnostics.Format(u"VAR a b ;")),
              "error: the tokens were cut without lines and spans: the place of the failure is "
              "not known (error 2)\n");
    EXPECT_EQ(s.diagnostics.GetNoteCount(), 0);
    EXPECT_EQ(s.diagnostics.GetOffset(), -1);
    int line = 0, column = 0;
    EXPECT_FALSE(s.diagnostics.Locate(u"VAR a b ;", 0, line, column));
}

TEST(DiagnosticAttach, ObjectsSetAnewAfterAttach)
{
    const char16_t* text = u"VAR a b ;";
    const char* message = "in.kv:1:7: error: expected ',' or ';' before 'b'\n";
    struct Case
    {
        const char* name;
        bool newAction;
        bool newObserver;
    };
    for (const Case& c : {Case{"action object", true, false}, Case{"observer", false, true}})
    {
        SCOPED_TRACE(c.name);
        Late s;
        CParseAction first;
        RecObserver firstObserver(s.log);
        s.parser.m_pAction = &first;
        s.parser.m_pObserver = &firstObserver;
        s.diagnostics.Attach(s.parser);
        if (c.newAction)
            s.parser.m_pAction = &s.action;
        if (c.newObserver)
            s.parser.m_pObserver = &s.observer;
        cpfix::Reports reports;
        for (int parse = 0; parse < 2; ++parse)
        {
            s.log.clear();
            EXPECT_FALSE(s.parser.ParseNamedString(text, u"in.kv"));
            EXPECT_EQ(Utf8(s.diagnostics.Format(text, CParseDiagnostics::noExcerpt)), message);
            EXPECT_EQ(s.parser.m_pObserver, &s.diagnostics);
            // The new object hears the walk.
            const std::string heard =
                c.newAction ? "VarDecl.CheckToken(a,null)" : "O.OnToken(b)";
            EXPECT_NE(std::find(s.log.begin(), s.log.end(), heard), s.log.end());
        }
        EXPECT_TRUE(reports.All().empty());
        s.diagnostics.Detach();
        EXPECT_EQ(s.parser.m_pObserver, c.newObserver ? &s.observer : &firstObserver);
    }
}

// Both objects set anew: the diagnostics heard nothing, and say so.
TEST(DiagnosticAttach, BothObjectsSetAnewIsReported)
{
    Late s;
    CParseAction first;
    s.parser.m_pAction = &first;
    s.diagnostics.Attach(s.parser);
    s.parser.m_pAction = &s.action;
    s.parser.m_pObserver = &s.observer;
    EXPECT_FALSE(s.parser.ParseNamedString(u"VAR a b ;", u"in.kv"));
    cpfix::Reports reports;
    s.diagnostics.GetMessage();
    ASSERT_EQ(reports.All().size(), 1u);
    EXPECT_EQ(reports.All()[0].source, u".\\ParseDiagnostics");
    EXPECT_FALSE(reports.All()[0].nullText);
    // Attached again, it works.
    s.diagnostics.Attach(s.parser);
    EXPECT_FALSE(s.parser.ParseNamedString(u"VAR a b ;", u"in.kv"));
    EXPECT_EQ(Utf8(s.diagnostics.GetMessage()), "expected ',' or ';' before 'b'");
    EXPECT_EQ(reports.All().size(), 1u);
}

// A refused top table leaves the code parser without an action object: the
// next parse fails with code 5 as it does without the diagnostics.
TEST(DiagnosticAttach, NullActionObjectStaysNull)
{
    Late s;
    s.action.m_refuseTop = true;
    s.parser.m_pAction = &s.action;
    s.diagnostics.Attach(s.parser);
    EXPECT_FALSE(s.parser.ParseLine(u"VAR a ;", nullptr));
    EXPECT_EQ(s.parser.GetError(), PRS_ERR_NO_ACTION);
    EXPECT_EQ(s.parser.m_pAction, nullptr);
    EXPECT_FALSE(s.parser.ParseLine(u"VAR a ;", nullptr));
    EXPECT_EQ(s.parser.GetError(), PRS_ERR_NO_TABLE);
}
} // namespace
