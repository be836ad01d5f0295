// Recovery: the walk goes on after an error at a recovery point, and a parse
// reports every error of its text, the first of them word for word as the
// parse without recovery reports its failure.
#include "ParseDiagnostics.h"

#include "codeparser_fixture.h"
#include "support/NamedRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const CString& s)
{
    return KvToUtf8(s);
}

// Program   := Statement*
// Statement := VarDecl | Print | Block
// VarDecl   := "VAR" ^ name { "," name } ";"
// Print     := "PRINT" ^ Sum ";"
// Block     := "{" ^ Statement* "}"
// Sum       := Value { "+" Value }
// Value     := Group | number | name
// Group     := "(" ^ Sum ")"
extern const PRS_ELEM kStatement[];
extern const PRS_ELEM kSum[];
const PRS_ELEM kGroup[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"("},
                           {u"Sum", PRS_TABLE, PRS_MUST, kSum},
                           {nullptr, PRS_TOKEN, PRS_MUST, u")"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kValue[] = {{u"Group", PRS_TABLE, PRS_ALT, kGroup},
                           {nullptr, PRS_VALUE, PRS_ALT, &kvtest::kNumber},
                           {nullptr, PRS_IDENT, PRS_ALT_LAST, nullptr},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kSum[] = {{u"Value", PRS_TABLE, PRS_MUST, kValue},
                         {nullptr, PRS_TOKEN, PRS_LOOP, u"+"},
                         {u"Value", PRS_TABLE, PRS_LOOP_END, kValue},
                         {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kVarDecl[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"VAR"}, {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},     {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},     {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kPrint[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"PRINT"},
                           {u"Sum", PRS_TABLE, PRS_MUST, kSum},
                           {nullptr, PRS_TOKEN, PRS_MUST, u";"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kBlock[] = {{nullptr, PRS_TOKEN, PRS_COMMIT, u"{"},
                           {u"Statement", PRS_TABLE, PRS_LOOP_END, kStatement},
                           {nullptr, PRS_TOKEN, PRS_MUST, u"}"},
                           {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kStatement[] = {{u"VarDecl", PRS_TABLE, PRS_ALT, kVarDecl},
                               {u"Print", PRS_TABLE, PRS_ALT, kPrint},
                               {u"Block", PRS_TABLE, PRS_ALT_LAST, kBlock},
                               {nullptr, PRS_END, 0, nullptr}};
const PRS_ELEM kProgram[] = {{u"Statement", PRS_TABLE, PRS_LOOP_END, kStatement},
                             {nullptr, PRS_END, 0, nullptr}};

const char16_t* const kKeywords[] = {u"VAR", u"PRINT", nullptr};
const char16_t* const kSync[] = {u";", nullptr};
const char16_t* const kLimit[] = {u"}", nullptr};

// Names begin with a letter, numbers are digits; every token it judges is
// kept, so that a test sees what the action object heard.
class StatementAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        checked.push_back(token);
        return kvtest::IsStatementToken(token, data);
    }
    std::vector<std::u16string> checked;
};

// The tokens the caller's observer heard.
class HeardObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false;
        tokens.clear();
    }
    void OnToken(const char16_t* token) override { tokens.push_back(token); }
    void OnParseEnd(bool bOk) override { endResults.push_back(bOk); }
    std::vector<std::u16string> tokens;
    std::vector<bool> endResults; // what each OnParseEnd heard
};

struct Checked
{
    explicit Checked(bool bRecover, const PRS_ELEM* statement = kStatement)
        : diagnostics(kProgram), parser(&tokenizer, kProgram)
    {
        tokenizer.SetSeps(u" \t\r\n");
        for (const char16_t* sep : {u";", u",", u"(", u")", u"{", u"}", u"+"})
            tokenizer.AddTokSep(sep);
        parser.SetKeywords(kKeywords);
        parser.m_pAction = &action;
        parser.m_pObserver = &observer;
        if (bRecover)
            diagnostics.SetRecovery(statement, kSync, kLimit);
        diagnostics.Attach(parser);
    }
    bool Parse(const char16_t* text) { return parser.ParseNamedString(text, u"in.kv"); }
    std::string Format(const char16_t* text, unsigned flags = CParseDiagnostics::noExcerpt)
    {
        return Utf8(diagnostics.Format(text, flags));
    }
    // Line (from 1) of each error.
    std::vector<int> Lines(const char16_t* text) const
    {
        std::vector<int> lines;
        for (int i = 0; i < diagnostics.GetCount(); ++i)
        {
            int line = 0, column = 0;
            EXPECT_TRUE(diagnostics.GetAt(i).Locate(text, 0, line, column));
            lines.push_back(line);
        }
        return lines;
    }

    CParser tokenizer;
    CParseDiagnostics diagnostics;
    StatementAction action;
    HeardObserver observer;
    CCodeParser parser;
};

TEST(Recovery, EveryErrorOfAFileInTheOrderOfTheText)
{
    const char16_t* text = u"VAR a ;\n"
                           u"VAR b c ;\n"
                           u"PRINT 1 ;\n"
                           u"PRINT 1 + ;\n"
                           u"PRINT x 2 ;\n"
                           u"VAR d ;\n";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    ASSERT_EQ(c.diagnostics.GetCount(), 3);
    EXPECT_EQ(c.Lines(text), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(c.Format(text), "in.kv:2:7: error: expected ',' or ';' before 'c'\n"
                              "in.kv:4:11: error: expected '(', a value or a name before ';'\n"
                              "in.kv:5:9: error: expected '+' or ';' before '2'\n");
    for (int i = 1; i < c.diagnostics.GetCount(); ++i)
        EXPECT_GT(c.diagnostics.GetAt(i).GetOffset(), c.diagnostics.GetAt(i - 1).GetOffset());
    EXPECT_EQ(Utf8(c.diagnostics.GetAt(1).GetToken()), ";");
    EXPECT_EQ(c.diagnostics.GetAt(2).GetExpectedCount(), 2);
    // The first error's code stands in the code parser and the diagnostics.
    EXPECT_EQ(c.parser.GetError(), c.diagnostics.GetAt(0).GetError());
    EXPECT_EQ(c.diagnostics.GetError(), c.diagnostics.GetAt(0).GetError());
    // The walk went on to the end: the last statement was judged.
    EXPECT_EQ(c.action.checked.back(), u"d");
}

// The first error is the failure of the parse without recovery, word for
// word, with its code, excerpt and notes.
class FirstErrorCase : public kvtest::NamedRow<FirstErrorCase>
{
public:
    explicit FirstErrorCase(const char* name) : name(name) {}
    FirstErrorCase& Input(const char16_t* value) { return Set(text, value); }
    FirstErrorCase& Errors(int value) { return Set(errors, value); }

    const char* name;
    const char16_t* text = u"";
    int errors = 1; // with recovery
};

TEST(Recovery, TheFirstErrorIsTheFailureWithoutRecovery)
{
    const FirstErrorCase cases[] = {
        FirstErrorCase("a committed statement").Input(u"VAR a b ;\nPRINT 1 ;"),
        FirstErrorCase("a keyword as a name").Input(u"VAR PRINT ;\nVAR x y ;").Errors(2),
        FirstErrorCase("a misspelled keyword: the repetition stops")
            .Input(u"PRNT 1 ;\nVAR x ;\nPRINT ( ;")
            .Errors(2),
        FirstErrorCase("a misspelled keyword in a block")
            .Input(u"{ VAR a ;\n PRNT 1 ; }\nPRINT 2 ;"),
        FirstErrorCase("an unclosed block").Input(u"{ VAR a ;\n PRINT 1 ;"),
        FirstErrorCase("inside a group").Input(u"PRINT ( 1 + ) ;\nPRINT ) ;").Errors(2),
        FirstErrorCase("at the end of the input").Input(u"VAR a ;\nPRINT 1 +"),
        // A limit token where a statement may begin ends the statements; at the
        // top it is left over, and the parse ends there.
        FirstErrorCase("a stray closer").Input(u"PRINT 1 ; } VAR b c ;"),
        FirstErrorCase("a number where a statement begins").Input(u"12 ;\n34 ;").Errors(2),
    };
    for (const FirstErrorCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        Checked plain(false);
        Checked recovering(true);
        EXPECT_FALSE(plain.Parse(row.text));
        EXPECT_FALSE(recovering.Parse(row.text));
        ASSERT_EQ(plain.diagnostics.GetCount(), 1);
        EXPECT_EQ(recovering.diagnostics.GetCount(), row.errors);
        const std::string expected = Utf8(plain.diagnostics.Format(row.text));
        EXPECT_EQ(Utf8(recovering.diagnostics.GetAt(0).Format(row.text)), expected);
        EXPECT_EQ(Utf8(plain.diagnostics.GetAt(0).Format(row.text)), expected);
        EXPECT_EQ(Utf8(recovering.diagnostics.GetMessage()), Utf8(plain.diagnostics.GetMessage()));
        EXPECT_EQ(recovering.parser.GetError(), plain.parser.GetError());
        EXPECT_EQ(recovering.diagnostics.GetError(), plain.diagnostics.GetError());
        EXPECT_EQ(recovering.diagnostics.GetNoteCount(), plain.diagnostics.GetNoteCount());
    }
}

// A sync token inside a pair opened in the skip does not end it; without
// the pairs it does, and the rest of the group makes errors of its own.
TEST(Recovery, TheSkipKeepsToTheNestingWhereItBegan)
{
    const char16_t* text = u"PRINT ( 1 ; 2 ) ;\nVAR x y ;";
    Checked nested(true);
    EXPECT_FALSE(nested.Parse(text));
    EXPECT_EQ(nested.Lines(text), (std::vector<int>{1, 2}));
    EXPECT_EQ(nested.Format(text), "in.kv:1:11: error: expected '+' or ')' before ';'\n"
                                   "in.kv:2:7: error: expected ',' or ';' before 'y'\n");

    Checked flat(true);
    flat.diagnostics.ClearPairs();
    EXPECT_FALSE(flat.Parse(text));
    EXPECT_EQ(flat.Format(text), "in.kv:1:11: error: expected '+' or ')' before ';'\n"
                                 "in.kv:1:13: error: expected 'VAR', 'PRINT' or '{' before '2'\n"
                                 "in.kv:2:7: error: expected ',' or ';' before 'y'\n");
}

// Where a skip ends, by the nesting of the pairs: a row names its recovery
// points and the lines of the errors it expects.
struct SkipPoint
{
    const PRS_ELEM* table;
    std::vector<const char16_t*> sync;  // without the null at the end
    std::vector<const char16_t*> limit; // likewise
};

class SkipCase : public kvtest::NamedRow<SkipCase>
{
public:
    explicit SkipCase(const char* name) : name(name) {}
    SkipCase& Input(const char16_t* value) { return Set(text, value); }
    SkipCase& Points(std::vector<SkipPoint> value) { return Set(points, std::move(value)); }
    SkipCase& Lines(std::vector<int> value) { return Set(lines, std::move(value)); }

    const char* name;
    const char16_t* text = u"";
    std::vector<SkipPoint> points;
    std::vector<int> lines; // of the errors, in order
};

TEST(Recovery, WhereTheSkipEnds)
{
    const SkipCase cases[] = {
        // A limit token nested in a pair that the skip opened does not end
        // it: the statement would end there and the rest fail again.
        SkipCase("a limit token inside a pair opened in the skip")
            .Input(u"PRINT 1 2 ( 3 , 4 ) ;\nVAR a ;\nVAR b c ;")
            .Points({{kStatement, {u";"}, {u",", u"}"}}})
            .Lines({1, 3}),
        SkipCase("a limit token at the nesting where the skip began")
            .Input(u"{ VAR a b }\nVAR c d ;")
            .Points({{kStatement, {u";"}, {u"}"}}})
            .Lines({1, 2}),
        // The '(' that a group begins with is its own: its ')' is the sync
        // token at the nesting where the skip began, not the enclosing one.
        SkipCase("the closer of the opener the run began with")
            .Input(u"PRINT ( 1 2 ) + 3 ;\nVAR a b ;\nVAR c ;")
            .Points({{kStatement, {u";"}, {}}, {kGroup, {u")"}, {}}})
            .Lines({1, 2}),
        SkipCase("the own closer after a nested pair")
            .Input(u"PRINT ( 1 2 ( 3 ) ) + 3 ;\nVAR a b ;\nVAR c ;")
            .Points({{kStatement, {u";"}, {}}, {kGroup, {u")"}, {}}})
            .Lines({1, 2}),
        // An opener that a run nested in the point's run begins with is no
        // opener of the point's own.
        SkipCase("a group at the start of a statement is no own opener")
            .Input(u"{ PRINT 1 ; ( VAR x ;\n}\nVAR a b ;")
            .Points({{kStatement, {u";"}, {u"}"}}})
            .Lines({1, 3}),
        // After a skip that took the rest of the input, the runs around it
        // fail at the end only because of it.
        SkipCase("a skip that takes the rest of the input")
            .Input(u"{ VAR a ;\n VAR b c\n PRINT 1")
            .Points({{kStatement, {u";"}, {}}})
            .Lines({2}),
        SkipCase("a skip to the end in a group")
            .Input(u"VAR a ;\nPRINT ( 1 2 + 3")
            .Points({{kStatement, {u";"}, {}}, {kGroup, {u")"}, {}}})
            .Lines({2}),
        // A '(' left open, with the ';' of the lines after it inside it, is
        // given up at the failure, though a stray ')' closes it later.
        SkipCase("a '(' left open and a stray ')' lines later")
            .Input(u"PRINT ( 1 + 2 ;\nVAR a ;\nPRINT 3 ) ;\nVAR b c ;")
            .Points({{kStatement, {u";"}, {}}})
            .Lines({1, 3, 4}),
        SkipCase("a ';' inside parentheses, closed on")
            .Input(u"PRINT ( 1 ; 2 ) ;\nVAR x y ;")
            .Points({{kStatement, {u";"}, {}}})
            .Lines({1, 2}),
    };
    for (const SkipCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        Checked c(false);
        std::vector<std::vector<const char16_t*>> lists;
        for (const SkipPoint& point : row.points)
        {
            lists.push_back(point.sync);
            lists.back().push_back(nullptr);
            lists.push_back(point.limit);
            lists.back().push_back(nullptr);
            c.diagnostics.SetRecovery(point.table, lists[lists.size() - 2].data(),
                                      lists.back().data());
        }
        EXPECT_FALSE(c.Parse(row.text));
        EXPECT_EQ(c.Lines(row.text), row.lines) << c.Format(row.text);
        // The first error stays the failure of the parse without recovery.
        Checked plain(false);
        EXPECT_FALSE(plain.Parse(row.text));
        ASSERT_GE(c.diagnostics.GetCount(), 1);
        EXPECT_EQ(Utf8(c.diagnostics.GetAt(0).Format(row.text)),
                  Utf8(plain.diagnostics.Format(row.text)));
    }
}

// A '(' left open, where the failure stands inside it, would make the skip
// swallow the rest of the input: the skip ends at the first ';' after the
// failure instead, outside a block and inside one.
TEST(Recovery, AnUnclosedGroupDoesNotSwallowTheRest)
{
    const char16_t* text = u"PRINT ( 1 + 2 ;\nVAR x y ;\n{ PRINT ( 3 ;\n VAR z z ; }\nVAR w w ;";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    EXPECT_EQ(c.Lines(text), (std::vector<int>{1, 2, 3, 4, 5}));
}

// The skip stops before a limit token, which the block then takes; a limit
// token that closes a pair opened in the skip is skipped with it.
TEST(Recovery, ALimitTokenEndsTheSkip)
{
    const char16_t* text = u"{ VAR x y }\nPRINT 1 ;\n{ PRINT { 2 } ; }\nPRINT z z ;";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    EXPECT_EQ(c.Format(text), "in.kv:1:9: error: expected ',' or ';' before 'y'\n"
                              "in.kv:3:9: error: expected '(', a value or a name before '{'\n"
                              "in.kv:4:9: error: expected '+' or ';' before 'z'\n");
    // The statements between were walked: 1 was judged after the first skip.
    EXPECT_NE(std::find(c.action.checked.begin(), c.action.checked.end(), u"1"),
              c.action.checked.end());
}

// The keywords that begin a statement, given as limit tokens too, keep a
// statement after a missing ';' from being skipped with the one before it.
TEST(Recovery, KeywordsAsLimitTokensKeepTheNextStatement)
{
    const char16_t* text = u"VAR a\nPRINT 1 + ;\nVAR b c ;";
    Checked plain(true);
    EXPECT_FALSE(plain.Parse(text));
    EXPECT_EQ(plain.Lines(text), (std::vector<int>{2, 3}));

    Checked keywords(true);
    const char16_t* const limit[] = {u"}", u"VAR", u"PRINT", nullptr};
    keywords.diagnostics.SetRecovery(kStatement, kSync, limit);
    EXPECT_FALSE(keywords.Parse(text));
    EXPECT_EQ(keywords.Lines(text), (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(Utf8(keywords.diagnostics.GetAt(0).GetToken()), "PRINT");
    EXPECT_EQ(Utf8(keywords.diagnostics.GetAt(1).GetToken()), ";");
}

// A repetition of statements that ends at a limit token or at the end of the
// input ends as the grammar means it: no error there.
TEST(Recovery, TheNaturalEndOfARepetitionIsNoError)
{
    for (const char16_t* text : {u"VAR a ;\n{ PRINT 1 ; { } }\nPRINT 2 ;", u"", u"{ }"})
    {
        Checked c(true);
        EXPECT_TRUE(c.Parse(text)) << Utf8(CString(text));
        EXPECT_EQ(c.diagnostics.GetCount(), 0);
    }
}

TEST(Recovery, AnErrorAtTheEndOfTheInput)
{
    const char16_t* text = u"VAR a b ;\nPRINT 1 +";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    ASSERT_EQ(c.diagnostics.GetCount(), 2);
    EXPECT_TRUE(c.diagnostics.GetAt(1).AtEnd());
    EXPECT_EQ(c.diagnostics.GetAt(1).GetOffset(), KvLength(text));
    EXPECT_EQ(c.Format(text),
              "in.kv:1:7: error: expected ',' or ';' before 'b'\n"
              "in.kv:2:10: error: expected '(', a value or a name at the end of the input\n");
    // A skip that finds no sync token ends at the end of the input, and
    // the statements end there without a further error.
    const char16_t* unsynced = u"VAR a b c\nPRINT 1";
    Checked c2(true);
    EXPECT_FALSE(c2.Parse(unsynced));
    EXPECT_EQ(c2.diagnostics.GetCount(), 1);
    EXPECT_EQ(Utf8(c2.diagnostics.GetAt(0).GetToken()), "b");
}

// At m_nMaxErrors errors the parse ends as it does without recovery; with 1
// it is the parse without recovery.
TEST(Recovery, TheErrorLimitEndsTheParse)
{
    const char16_t* text = u"VAR a b ;\nVAR c d ;\nVAR e f ;\nVAR g h ;\nVAR i j ;";
    Checked limited(true);
    limited.diagnostics.m_nMaxErrors = 3;
    EXPECT_FALSE(limited.Parse(text));
    EXPECT_EQ(limited.Lines(text), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(limited.action.checked.back(), u"e"); // nothing after the third error

    Checked all(true);
    EXPECT_FALSE(all.Parse(text));
    EXPECT_EQ(all.diagnostics.GetCount(), 5);

    Checked one(true);
    one.diagnostics.m_nMaxErrors = 1;
    Checked plain(false);
    EXPECT_FALSE(one.Parse(text));
    EXPECT_FALSE(plain.Parse(text));
    EXPECT_EQ(one.diagnostics.GetCount(), 1);
    EXPECT_EQ(one.Format(text, 0), plain.Format(text, 0));
    EXPECT_EQ(one.action.checked, plain.action.checked);
}

// The action object hears nothing of a skip; the observer hears the tokens
// read, the skipped ones too; a committed failure's mute is cleared for the
// walk that goes on.
TEST(Recovery, WhatTheCallersObjectsHear)
{
    const char16_t* text = u"VAR a b c ;\nVAR d ;";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    EXPECT_EQ(c.action.checked, (std::vector<std::u16string>{u"a", u"d"}));
    EXPECT_NE(std::find(c.observer.tokens.begin(), c.observer.tokens.end(), u"c"),
              c.observer.tokens.end());
    EXPECT_EQ(c.observer.tokens.back(), u";");
    EXPECT_FALSE(c.observer.m_bMute);
    // The walk went on to the end, yet the parse failed: the observer hears
    // the driver's result, once.
    EXPECT_EQ(c.observer.endResults, std::vector<bool>{false});
    EXPECT_TRUE(c.Parse(u"VAR a ;"));
    EXPECT_EQ(c.observer.endResults, (std::vector<bool>{false, true}));
}

TEST(Recovery, CountsAndMisuse)
{
    Checked c(true);
    EXPECT_TRUE(c.Parse(u"VAR a ;"));
    EXPECT_EQ(c.diagnostics.GetCount(), 0);
    EXPECT_THROW(c.diagnostics.GetAt(0), CInvalidArgException);
    EXPECT_THROW(c.diagnostics.SetRecovery(nullptr, kSync, kLimit), CInvalidArgException);

    // Without recovery a failed parse has one error, as Format shows it.
    Checked plain(false);
    EXPECT_FALSE(plain.Parse(u"VAR a b ; VAR c d ;"));
    EXPECT_EQ(plain.diagnostics.GetCount(), 1);
    EXPECT_THROW(plain.diagnostics.GetAt(1), CInvalidArgException);
    EXPECT_THROW(plain.diagnostics.GetAt(-1), CInvalidArgException);
    EXPECT_EQ(Utf8(plain.diagnostics.GetAt(0).GetMessage()), Utf8(plain.diagnostics.GetMessage()));

    // ClearRecovery and Detach take the recovery back from the code parser.
    c.diagnostics.ClearRecovery();
    EXPECT_EQ(c.parser.GetRecovery(), nullptr);
    EXPECT_FALSE(c.Parse(u"VAR a b ; VAR c d ;"));
    EXPECT_EQ(c.diagnostics.GetCount(), 1);
    c.diagnostics.SetRecovery(kStatement, kSync, kLimit);
    EXPECT_NE(c.parser.GetRecovery(), nullptr);
    c.diagnostics.Detach();
    EXPECT_EQ(c.parser.GetRecovery(), nullptr);
}

// An error recorded is a value of its own: it outlives the next parse.
TEST(Recovery, AnErrorKeepsWhatItShows)
{
    const char16_t* text = u"VAR a b ;\nVAR c d ;";
    Checked c(true);
    EXPECT_FALSE(c.Parse(text));
    const CParseError second = c.diagnostics.GetAt(1);
    EXPECT_TRUE(c.Parse(u"VAR z ;"));
    EXPECT_EQ(Utf8(second.Format(text)), "in.kv:2:7: error: expected ',' or ';' before 'd'\n"
                                         "VAR c d ;\n"
                                         "      ^\n");
    EXPECT_EQ(Utf8(second.GetToken()), "d");
    EXPECT_EQ(second.GetTokenLine(), 1u);
}
// A parse tree around the action object holds the statements that matched;
// the tokens skipped belong to no node (the statement recovered from left
// an empty node: its run ended at PRS_END, passed over after the committed
// failure in it, and EndTable accepted it).
TEST(Recovery, AParseTreeLeavesTheSkippedTokensOut)
{
    const char16_t* text = u"VAR a ;\nVAR b c ;\nPRINT 1 ;";
    Checked c(true);
    CParseTree tree(c.tokenizer, &c.action);
    c.parser.m_pAction = &tree;
    c.diagnostics.Attach(c.parser);
    EXPECT_FALSE(c.Parse(text));
    EXPECT_EQ(c.diagnostics.GetCount(), 1);
    for (int token = 0; token < c.tokenizer.m_Tokens.GetSize(); ++token)
        EXPECT_EQ(c.parser.IsSkipped(token), token >= 3 && token <= 6) << token;
    std::vector<std::pair<int, int>> statements;
    for (int node = tree.Find(u"Statement"); node >= 0; node = tree.Find(u"Statement", node))
        statements.emplace_back(tree.GetFirstToken(node), tree.GetLastToken(node));
    EXPECT_EQ(statements, (std::vector<std::pair<int, int>>{{0, 2}, {-1, -1}, {7, 9}}));
    for (int i = 0; i < tree.GetCount(); ++i)
        EXPECT_NE(tree.GetKind(i), PRS_EXCEPT) << i;
}

// ---------------------------------------------------------------------------
// %recover in the grammar text

// The statement language that kvcheck checks, with recovery at statements.
std::u16string StatementGrammar(const char16_t* recover)
{
    std::ifstream in(KVPARSER_SOURCE_DIR "/tools/statement.kvg", std::ios::binary);
    // Without kvcheck's own %recover lines: the test gives its own.
    std::string bytes, line;
    while (std::getline(in, line))
        if (line.rfind("%recover", 0) != 0)
            bytes += line + "\n";
    return KvFromUtf8(bytes.c_str()) + std::u16string(recover);
}

// The datums of statement.kvg: the names are names, the numeral digits.
class StatementKvgAction : public CParseAction
{
public:
    explicit StatementKvgAction(const CGrammarText& grammar) : m_grammar(grammar) {}
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        const char16_t* name = m_grammar.GetDatumName(data);
        if (name && std::u16string(name) == u"numeral")
            return kvtest::IsNumber(token);
        return kvtest::IsName(token);
    }

private:
    const CGrammarText& m_grammar;
};

TEST(RecoveryText, RecoverInTheGrammarTextSetsTheRecoveryPoints)
{
    CGrammarText grammar;
    ASSERT_TRUE(
        grammar.Load(StatementGrammar(u"%recover Statement \";\" ;\n").c_str(), u"statement.kvg"));
    EXPECT_EQ(grammar.GetCheck().GetCount(), 0);
    ASSERT_EQ(grammar.GetRecoveryCount(), 1);
    const char16_t* rule = nullptr;
    const PRS_ELEM* table = nullptr;
    const char16_t* const* sync = nullptr;
    const char16_t* const* limit = nullptr;
    ASSERT_TRUE(grammar.GetRecovery(0, rule, table, sync, limit));
    EXPECT_EQ(std::u16string(rule), u"Statement");
    EXPECT_EQ(table, grammar.GetTable(u"Statement"));
    EXPECT_EQ(std::u16string(sync[0]), u";");
    EXPECT_EQ(sync[1], nullptr);
    EXPECT_EQ(limit[0], nullptr);
    EXPECT_FALSE(grammar.GetRecovery(1, rule, table, sync, limit));

    CParser tokenizer;
    grammar.Configure(tokenizer);
    CCodeParser parser(&tokenizer);
    grammar.Apply(parser);
    StatementKvgAction action(grammar);
    parser.m_pAction = &action;
    CParseDiagnostics diagnostics(grammar.GetTop());
    grammar.Describe(diagnostics);
    grammar.ApplyRecovery(diagnostics);
    diagnostics.Attach(parser);
    // PRNT begins an assignment, which commits at its name.
    const char16_t* text = u"VAR a, b;\n"
                           u"PRNT a;\n"
                           u"a = (b + ;\n"
                           u"PRINT a * 2;\n"
                           u"VAR 7;\n";
    EXPECT_FALSE(parser.ParseNamedString(text, u"in.st"));
    EXPECT_EQ(Utf8(diagnostics.Format(text, CParseDiagnostics::noExcerpt)),
              "in.st:2:6: error: expected '=' before 'a'\n"
              "in.st:3:10: error: expected '(', '-', a number or a name before ';'\n"
              "in.st:5:5: error: expected a new name before '7'\n");
}

// Literals only: every token a datum would judge is taken.
class LiteralAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t*) override { return this; }
    bool CheckToken(const char16_t*, const void*) override { return true; }
};

// A recovery point that fails in a committed run, where an alternative
// before it failed at the same token: the first error is the committed
// failure as the parse without recovery reports it, without what the
// alternative wanted.
TEST(RecoveryText, AFailureInACommittedRunAfterAnAlternative)
{
    const char16_t* grammarText = u"Top = { Item } ;\n"
                                  u"Item = Empty | Full ;\n"
                                  u"Empty = \"(\" \")\" ;\n"
                                  u"Full = \"(\" ^ Inner \")\" ;\n"
                                  u"Inner = \"x\" \";\" ;\n"
                                  u"%tokenizer separators \" \\n\" tokseps \"(\" \")\" \";\" ;\n";
    const char16_t* text = u"( y ; )\n( x ; )\n( z ; )";
    std::string reports[2];
    for (int recover = 0; recover < 2; ++recover)
    {
        CGrammarText grammar;
        const std::u16string source =
            grammarText + std::u16string(recover ? u"%recover Inner \";\" ;\n" : u"");
        ASSERT_TRUE(grammar.Load(source.c_str(), u"g.kvg"));
        CParser tokenizer;
        grammar.Configure(tokenizer);
        CCodeParser parser(&tokenizer);
        grammar.Apply(parser);
        LiteralAction action;
        parser.m_pAction = &action;
        CParseDiagnostics diagnostics(grammar.GetTop());
        grammar.ApplyRecovery(diagnostics);
        diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseNamedString(text, u"in.txt"));
        reports[recover] = Utf8(diagnostics.Format(text, CParseDiagnostics::noExcerpt));
    }
    EXPECT_EQ(reports[0], "in.txt:1:3: error: expected 'x' before 'y'\n");
    EXPECT_EQ(reports[1], "in.txt:1:3: error: expected 'x' before 'y'\n"
                          "in.txt:3:3: error: expected 'x' before 'z'\n");
}

TEST(RecoveryText, ErrorsOfTheDirective)
{
    struct Case
    {
        const char* name;
        const char16_t* line;
        const char* error; // FormatError's first line
    };
    const Case cases[] = {
        {"an unknown rule", u"%recover Statment \";\" ;",
         "g.kvg:2:10: error: no rule named 'Statment' in %recover"},
        {"no sync token", u"%recover A ;",
         "g.kvg:2:12: error: expected the sync tokens of %recover as strings"},
        {"only limit tokens", u"%recover A limit \"}\" ;",
         "g.kvg:2:12: error: expected the sync tokens of %recover as strings"},
        {"limit without tokens", u"%recover A \";\" limit ;",
         "g.kvg:2:22: error: expected the limit tokens of %recover as strings"},
        {"no rule", u"%recover \";\" ;",
         "g.kvg:2:10: error: expected the name of a rule after %recover"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGrammarText grammar;
        const std::u16string text = u"A = \"x\" \";\" ;\n" + std::u16string(c.line) + u"\n";
        EXPECT_FALSE(grammar.Load(text.c_str(), u"g.kvg"));
        ASSERT_GE(grammar.GetErrorCount(), 1);
        const std::string formatted = Utf8(grammar.FormatError(0));
        EXPECT_EQ(formatted.substr(0, formatted.find('\n')), c.error);
    }
}

// A recovery point that can match without reading a token never fails into
// a skip: the checker says so, as it does for an empty sync list.
TEST(RecoveryText, ARecoveryPointThatMatchesNothingIsAFinding)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(u"Top = { A } B ;\nA = \"x\" \";\" ;\nB = [ \"y\" ] ;\n"
                             u"%recover A \";\" limit \"}\" \")\" ;\n%recover B \";\" ;\n",
                             u"g.kvg"));
    ASSERT_EQ(grammar.GetCheck().GetCount(), 1);
    EXPECT_EQ(grammar.GetCheck().GetAt(0).nCode, PRS_CHECK_RECOVERY);
    EXPECT_EQ(Utf8(grammar.GetCheck().Format(0)),
              "B: the recovery point can match without reading a token, so its failure never "
              "comes to a skip");

    CGrammarCheck check;
    EXPECT_TRUE(check.Check(grammar.GetTop()));
    EXPECT_TRUE(check.CheckRecovery(grammar.GetTable(u"A"), kSync));
    const char16_t* const none[] = {nullptr};
    EXPECT_FALSE(check.CheckRecovery(grammar.GetTable(u"A"), none));
    EXPECT_FALSE(check.CheckRecovery(grammar.GetTable(u"A"), nullptr));
    ASSERT_EQ(check.GetCount(), 2);
    EXPECT_EQ(Utf8(check.Format(1)), "A: the recovery point has no sync token");

    // The lines print with the grammar and load again the same.
    const CString printed = KvGrammarToText(grammar.GetTop(), &grammar);
    EXPECT_NE(Utf8(printed).find("%recover A \";\" limit \"}\" \")\" ;\n%recover B \";\" ;\n"),
              std::string::npos)
        << Utf8(printed);
    CGrammarText again;
    ASSERT_TRUE(again.Load(printed, u"printed.kvg"));
    EXPECT_EQ(again.GetRecoveryCount(), 2);
}
} // namespace
