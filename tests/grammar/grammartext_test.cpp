// Grammar text: what each construct becomes, the errors of texts that do
// not load, parses with a loaded grammar, and printing tables as text and
// loading them again.
#include "GrammarAction.h"
#include "GrammarText.h"
#include "CodeParser.h"
#include "ParseDiagnostics.h"
#include "Parser.h"

#include "NestedGrammar.h"
#include "TestGrammar.h"
#include "harden_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// Tests grammar text in both directions: CGrammarText turns text into tables, and KvGrammarToText
// turns tables into text that must load again. Dump and Errors flatten tables and load errors into
// strings, which the parameterised suites compare with their rows. ParseWith runs a real parse
// with a loaded grammar. ExpectRoundTrip prints a grammar, loads the print, lets SameTables walk
// both grammars in step and prints once more. A loaded grammar holds its own tables, so pointers
// from GetTop or GetTable are used while that object, or the one it was moved to, is alive.
std::string Utf8(const char16_t* text)
{
    // A null pointer prints as "(null)", so callers can compare names and build messages without
    // testing for null first.
    return KvToUtf8(text ? text : u"(null)");
}

// Gives the short word that the expected strings of kConstructs use for a kind.
const char* KindName(int kind)
{
    // Indexed by the kind's number, so the order of the words matters. The positions 0 and 8 hold
    // "?" because no element kind has these numbers.
    static const char* const kNames[] = {"?",     "TOKEN", "NOCASE", "SEP",  "IDENT", "VALUE", "TABLE",
                                         "EXCEPT", "?",    "PEEK",   "PEEKI", "FLAG", "END"};
    // The range test covers both ends of the 13 entries: 8 gets its "?" from the array, while -1
    // and 13 get it here without an access outside.
    return kind >= 0 && kind <= 12 ? kNames[kind] : "?";
}

// Indexed by the control code, 0 to 6, in the same way as KindName. An element written with @5
// therefore dumps as LOOP and one with @6 as LOOP_END.
const char* FlowName(int flow)
{
    static const char* const kNames[] = {"MUST", "COMMIT", "OPTION", "ALT", "ALT_LAST", "LOOP", "LOOP_END"};
    return flow >= 0 && flow <= 6 ? kNames[flow] : "?";
}

// One table in a line: "NOCASE COMMIT VAR, IDENT MUST any, TABLE ALT VarDecl".
std::string Dump(const PRS_ELEM* table, const CGrammarText& grammar)
{
    std::string out;
    // The walk ends at PRS_END alone, so the table must have one. A table that holds nothing else
    // gives an empty string.
    for (const PRS_ELEM* e = table; e->nKind != PRS_END; ++e)
    {
        if (!out.empty())
            out += ", ";
        out += std::string(KindName(e->nKind)) + " " + FlowName(e->nFlow) + " ";
        // What pData points to depends on the kind, so each group of kinds needs its own branch.
        // Sub-tables show the name in the element. Datums and flags are no texts: the grammar
        // looks their names up by address. Casting them like the literals of the last branch would
        // read unrelated memory as characters.
        if (e->nKind == PRS_TABLE)
            out += Utf8(e->pszName);
        else if (e->nKind == PRS_IDENT || e->nKind == PRS_VALUE)
            out += Utf8(e->pData ? grammar.GetDatumName(e->pData) : u"null");
        else if (e->nKind == PRS_FLAG)
            out += Utf8(grammar.GetFlagName(e->pData));
        else
            out += Utf8(static_cast<const char16_t*>(e->pData));
    }
    return out;
}

// Joins the load errors with " | " in the order in which the grammar holds them; a load without
// errors gives an empty string. Two errors read "1:5: no rule named 'B' | 2:5: unclosed '('".
std::string Errors(const CGrammarText& grammar)
{
    std::string out;
    for (int i = 0; i < grammar.GetErrorCount(); ++i)
    {
        const PRS_TEXT_ERROR& error = grammar.GetError(i);
        // The parentheses are needed because + binds tighter than ?:. Without them the place and
        // the message would belong to the second branch alone.
        out += (out.empty() ? "" : " | ") + std::to_string(error.nLine) + ":" + std::to_string(error.nColumn) + ": " +
               Utf8(error.strMessage);
    }
    return out;
}

// One row of the construct suite: a grammar text, and the elements that one of its tables must
// then hold.
struct ConstructCase
{
    // Turned into the test's name below, so two labels must still differ once their punctuation
    // and spaces have become underscores.
    const char* label;
    const char16_t* text;
    const char16_t* rule;  // the table to look at
    const char* elements;  // its elements, as Dump gives them
};

// Has no state of its own; it exists so that the rows can be bound to TEST_P.
class GrammarTextConstructs : public ::testing::TestWithParam<ConstructCase>
{
};

TEST_P(GrammarTextConstructs, BecomeTheirElements)
{
    const ConstructCase& c = GetParam();
    CGrammarText grammar;
    // An ASSERT, because the table looked up next exists just after a successful load. The errors
    // in the message tell why a row did not load.
    ASSERT_TRUE(grammar.Load(c.text, u"case.kvg")) << Errors(grammar);
    // Looks tables up by rule name, including the names generated for sub-tables, such as R.1.
    // That is how a row can look at a table that its text does not name.
    const PRS_ELEM* table = grammar.GetTable(c.rule);
    // Stops here if the name is unknown, since Dump reads through the pointer at once.
    ASSERT_NE(table, nullptr) << Utf8(c.rule);
    EXPECT_EQ(Dump(table, grammar), c.elements);
}

// The texts are escaped twice: \\n reaches the loader as a backslash and an n, and the table then
// holds a real newline, as the expected string does. Dump separates elements with a comma and a
// space, so in "TOKEN LOOP ,, IDENT LOOP any" the first comma is the literal and the second the
// separator. A row compares one table, so a construct that also generates a table takes two rows,
// one for R and one for R.1.
const ConstructCase kConstructs[] = {
    {"literals", u"R = \"a\" i\"b\" s\"\\n\" ~\"c\" ;", u"R", "TOKEN MUST a, NOCASE MUST b, SEP MUST \n, EXCEPT MUST c"},
    {"escapes", u"R = \"\\\"\\\\\\t\\u0041\" ;", u"R", "TOKEN MUST \"\\\tA"},
    {"names and values", u"R = name name(num) value value(number) ;", u"R",
     "IDENT MUST any, IDENT MUST num, VALUE MUST any, VALUE MUST number"},
    {"a space makes a group of the parenthesis", u"R = name (\"a\" \"b\") ;", u"R",
     "IDENT MUST any, TOKEN MUST a, TOKEN MUST b"},
    {"look-ahead and flag are required", u"R = &\"a\" &i\"b\" ?on \"c\" ;", u"R",
     "PEEK MUST a, PEEKI MUST b, FLAG MUST on, TOKEN MUST c"},
    {"conditional elements", u"R = &\"a\" -> \"a\" ?on -> S ; S = \"s\" ;", u"R",
     "PEEK OPTION a, TOKEN MUST a, FLAG OPTION on, TABLE MUST S"},
    {"commit", u"R = \"a\" ^ \"b\" ;", u"R", "TOKEN COMMIT a, TOKEN MUST b"},
    {"option", u"R = [ \"a\" ] \"b\" ;", u"R", "TOKEN OPTION a, TOKEN MUST b"},
    {"a choice as the rule", u"R = \"a\" | S | \"c\" ; S = \"s\" ;", u"R", "TOKEN ALT a, TABLE ALT S, TOKEN ALT_LAST c"},
    {"a choice inside a sequence", u"R = \"x\" ( \"a\" | \"b\" ) \"y\" ;", u"R",
     "TOKEN MUST x, TOKEN ALT a, TOKEN ALT_LAST b, TOKEN MUST y"},
    {"an alternative of several elements", u"R = \"a\" \"b\" | \"c\" ;", u"R", "TABLE ALT R.1, TOKEN ALT_LAST c"},
    {"its generated table", u"R = \"a\" \"b\" | \"c\" ;", u"R.1", "TOKEN MUST a, TOKEN MUST b"},
    {"a repeated element", u"R = { \"a\" } ;", u"R", "TOKEN LOOP_END a"},
    {"a repeated group", u"R = { \",\" name [ \":\" ] value } ;", u"R",
     "TOKEN LOOP ,, IDENT LOOP any, TOKEN OPTION :, VALUE LOOP_END any"},
    {"a group inside a group", u"R = { \"a\" { \"b\" } \"c\" } ;", u"R", "TOKEN LOOP a, TABLE LOOP R.1, TOKEN LOOP_END c"},
    {"an option of several elements", u"R = [ \"a\" \"b\" ] ;", u"R", "TABLE OPTION R.1"},
    {"sub-tables numbered in the order of the text", u"R = [ \"a\" \"b\" ] [ \"c\" ( \"d\" \"e\" | \"f\" ) ] ;",
     u"R.2", "TOKEN MUST c, TABLE ALT R.3, TOKEN ALT_LAST f"},
    {"a committing alternative becomes a table", u"R = \"a\" ^ | \"b\" ;", u"R", "TABLE ALT R.1, TOKEN ALT_LAST b"},
    {"where its element commits", u"R = \"a\" ^ | \"b\" ;", u"R.1", "TOKEN COMMIT a"},
    {"a committing group", u"R = ( \"a\" \"b\" ) ^ \"c\" ;", u"R", "TABLE COMMIT R.1, TOKEN MUST c"},
    {"a look-ahead as an alternative is a table", u"R = &\"a\" | \"b\" ;", u"R", "TABLE ALT R.1, TOKEN ALT_LAST b"},
    {"a generated name that a rule bears already is passed over", u"R = [ \"a\" \"b\" ] R.1 ; R.1 = \"c\" ;",
     u"R", "TABLE OPTION R.2, TABLE MUST R.1"},
    {"an explicit control code", u"R = \"a\" @5 \"b\" @6 ;", u"R", "TOKEN LOOP a, TOKEN LOOP_END b"},
    {"a rule entered under another name", u"R = S as \"Other\" ; S = \"s\" ;", u"R", "TABLE MUST Other"},
    {"comments and free layout", u"# a comment\nR =\n  \"a\" # more\n  \"b\"\n;", u"R", "TOKEN MUST a, TOKEN MUST b"},
    {"an empty rule", u"R = ;", u"R", ""},
};

// Names each test after its label instead of its index, so that a failure and a test filter show
// which row is meant.
INSTANTIATE_TEST_SUITE_P(Table, GrammarTextConstructs, ::testing::ValuesIn(kConstructs),
                         [](const ::testing::TestParamInfo<ConstructCase>& info) {
                             // GoogleTest takes letters, digits and underscores in such a name, so
                             // other characters become underscores: "look-ahead and flag are
                             // required" gives look_ahead_and_flag_are_required. The cast matters
                             // because isalnum is undefined for negative char values.
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// One row of the error suite: a text that must not load, and the complete list of its errors.
struct ErrorCase
{
    // Names the test, under the same rule of uniqueness as the labels of ConstructCase.
    const char* label;
    const char16_t* text;
    const char* errors; // every error, "LINE:COLUMN: message", in the order of the text
};

class GrammarTextErrors : public ::testing::TestWithParam<ErrorCase>
{
};

// The whole list is compared, so an additional error that follows from the first one fails the row
// just as a lost one does.
TEST_P(GrammarTextErrors, AreEveryOneReportedWhereTheyStand)
{
    const ErrorCase& c = GetParam();
    CGrammarText grammar;
    EXPECT_FALSE(grammar.Load(c.text, u"bad.kvg"));
    EXPECT_EQ(Errors(grammar), c.errors);
    // A failed load leaves no grammar to parse with, not even the rules that were correct.
    EXPECT_EQ(grammar.GetTop(), nullptr);
}

// Lines and columns count from 1: in "Value = Object | Membr ;" the M is the 18th character, hence
// 1:18. An unclosed bracket is placed at the bracket itself, a missing semicolon right behind the
// last element. The row with three errors shows that loading goes on after a bad rule. In the row
// about zeros, \\0 is a backslash and a digit, so the C string does not end there.
const ErrorCase kErrors[] = {
    {"unknown rule", u"Value = Object | Membr ;\nObject = \"{\" \"}\" ;", "1:18: no rule named 'Membr'"},
    {"missing semicolon", u"R = \"a\"\nS = \"b\" ;", "1:8: expected ';' at the end of the rule 'R'"},
    {"unclosed bracket", u"R = ( \"a\" ;", "1:5: unclosed '('"},
    {"unterminated string", u"R = \"abc ;\nS = \"x\" ;", "1:5: unterminated string"},
    {"unknown escape", u"R = \"a\\qb\" ;", "1:7: unknown escape '\\q'"},
    {"every error of the text",
     u"A = B ;\nC = ( \"x\" ;\nD = \"y\" ;\nE = F ;",
     "1:5: no rule named 'B' | 2:5: unclosed '(' | 4:5: no rule named 'F'"},
    {"a rule defined twice", u"R = \"a\" ;\nR = \"b\" ;", "2:1: rule 'R' is defined twice"},
    {"a reserved word", u"name = \"a\" ;", "1:1: 'name' is a word of the format and cannot name a rule"},
    {"an empty alternative", u"R = \"a\" | ;", "1:11: empty alternative"},
    {"an unknown directive", u"%grammar x ;\nR = \"a\" ;", "1:1: unknown directive '%grammar'"},
    {"an unknown datum described", u"R = name ;\n%describe nothing \"x\" ;", "2:11: no datum named 'nothing'"},
    {"no rule at all", u"# nothing here\n", "1:1: the grammar has no rule"},
    {"a character the format does not use", u"R = \"a\" $ ;", "1:9: unexpected character '$'"},
    {"a zero inside a text, which would end it",
     u"R = \"a\\0b\" S as \"x\\0\" ; S = name ;\n%keywords \"k\\0\" ;",
     "1:5: the text of an element cannot hold \\0 | 1:12: the text of an element cannot hold \\0 | "
     "2:11: an entry of a list cannot hold \\0"},
};

// The name is made as for the construct suite, and the same limits on characters apply.
INSTANTIATE_TEST_SUITE_P(Table, GrammarTextErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A file that is no grammar text gives one error without a place, and no
// exception: a directory, a missing file, bytes that are not UTF-8, a zero.
TEST(GrammarText, AFileThatIsNoTextGivesOneError)
{
    const std::string dir = ::testing::TempDir();
    const std::string notText = dir + "/kvgrammar-latin1.kvg";
    const std::string zero = dir + "/kvgrammar-zero.kvg";
    // The byte E9 would begin a sequence of three bytes in UTF-8, but a quote follows it. The
    // temporary stream is closed at the end of the statement, so the file is complete before it is
    // loaded.
    std::ofstream(notText, std::ios::binary) << "R = \"caf\xE9\" ;";
    // The length is given because a string built from the literal alone would end before the zero:
    // nine characters of text and the zero make 10.
    std::ofstream(zero, std::ios::binary) << std::string("R = \"a\" ;\0", 10);
    struct Row
    {
        const char* label;
        std::string path;
        const char* message;
    };
    const Row rows[] = {
        {"a directory", dir, "the file cannot be read"},
        {"a missing file", dir + "/no-such-grammar.kvg", "the file cannot be read"},
        {"Latin-1 bytes", notText, "the file is not UTF-8 text"},
        {"a zero byte", zero, "the file is not UTF-8 text"},
    };
    for (const Row& row : rows)
    {
        CGrammarText grammar;
        const std::u16string path = KvFromUtf8(row.path.c_str());
        EXPECT_FALSE(grammar.LoadFile(path.c_str())) << row.label;
        ASSERT_EQ(grammar.GetErrorCount(), 1) << row.label;
        EXPECT_EQ(grammar.GetError(0).nLine, 0) << row.label;
        EXPECT_EQ(Utf8(grammar.GetError(0).strMessage), row.message) << row.label;
        EXPECT_EQ(grammar.GetTop(), nullptr) << row.label;
    }
    // Removed after the loop, since the rows name both files by path.
    std::remove(notText.c_str());
    std::remove(zero.c_str());
}

// The mark at the start of the file must not become part of the first rule's name, and the two
// bytes of the accented letter must come back as one character of the literal.
TEST(GrammarText, LoadsAFileOfUtf8WithAByteOrderMark)
{
    const std::string path = ::testing::TempDir() + "/kvgrammar-bom.kvg";
    // A hexadecimal escape takes in all the hexadecimal digits that follow. The R after \xBF is
    // none, so the escape ends there; a rule name beginning with A to F would need the literal to
    // be split.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFR = \"caf\xC3\xA9\" ;\n";
    CGrammarText grammar;
    ASSERT_TRUE(grammar.LoadFile(KvFromUtf8(path.c_str()).c_str())) << Errors(grammar);
    EXPECT_EQ(Utf8(static_cast<const char16_t*>(grammar.GetTop()[0].pData)), "caf\xC3\xA9");
    std::remove(path.c_str());
}

// The message, the source line and the caret are compared as one string. Membr stands at column 16
// of its line; the print indents the line by four, so the caret has to stand at column 20.
TEST(GrammarText, FormatsAnErrorWithItsLineAndACaret)
{
    CGrammarText grammar;
    ASSERT_FALSE(grammar.Load(u"Value = Object ;\n  Object = \"{\" Membr \"}\" ;", u"json.kvg"));
    EXPECT_EQ(Utf8(grammar.FormatError(0)),
              "json.kvg:2:16: error: no rule named 'Membr'\n"
              "      Object = \"{\" Membr \"}\" ;\n"
              "                   ^\n");
}

// Both the file name and the text carry a control character here: a newline in the name and an
// escape character in the rule. The undefined rule X makes the load fail, so that there is an
// error to format.
TEST(GrammarText, KeepsControlCharactersOfTheTextOffTheTerminal)
{
    CGrammarText grammar;
    ASSERT_FALSE(grammar.Load(u"R = X\x1B[2J ;", u"a\nb.kvg"));
    const std::string text = Utf8(grammar.FormatError(0));
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix. The newline of the name has to appear as a backslash and an n.
    EXPECT_EQ(text.rfind("a\\nb.kvg:", 0), 0u) << text;
}

// Gives piece written count times in a row; a count of 0 gives an empty text.
std::u16string Repeated(const char16_t* piece, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Each text nests far beyond the stack that a loader recursing without a bound could use. An error
// is expected in place of a crash.
TEST(GrammarText, DeepNestingIsAnErrorNotADeepRecursion)
{
    struct Row
    {
        const char* label;
        std::u16string text;
        const char* message;
    };
    // The messages are looked for as parts of the first error, so a row may give just the words it
    // needs. In the last row 150 brackets and 150 conditions each stay below 200 and reach 300
    // together: the row demands that the two kinds of nesting count towards one limit.
    const Row rows[] = {
        {"brackets", u"R = " + Repeated(u"(", 100000) + u"\"a\"" + Repeated(u")", 100000) + u" ;",
         "brackets nested too deeply (more than 200 levels)"},
        {"unclosed brackets of every kind", u"R = " + Repeated(u"[{(", 100000), "brackets nested too deeply"},
        {"conditional elements, each guarding the next",
         u"R = " + Repeated(u"&\"a\" -> ", 100000) + u"\"a\" ;",
         "conditional elements nested too deeply (more than 200 levels)"},
        {"conditions inside brackets", u"R = " + Repeated(u"( ?f -> ", 150) + u"\"a\"" + Repeated(u")", 150),
         "nested too deeply"},
    };
    for (const Row& row : rows)
    {
        CGrammarText grammar;
        EXPECT_FALSE(grammar.Load(row.text.c_str(), u"deep.kvg")) << row.label;
        // Must hold before GetError(0) is read. More errors may follow, since some rows also leave
        // brackets open.
        ASSERT_GE(grammar.GetErrorCount(), 1) << row.label;
        EXPECT_NE(Utf8(grammar.GetError(0).strMessage).find(row.message), std::string::npos)
            << row.label << ": " << Utf8(grammar.GetError(0).strMessage);
    }
}

// The counterpart of the test above: it keeps the limit from being set lower than its message
// says.
TEST(GrammarText, NestingUpToTheLimitLoads)
{
    CGrammarText grammar;
    // 199 conditions, each guarding the next one, with the last literal as the innermost element.
    const std::u16string conditions = u"R = " + Repeated(u"&\"a\" -> ", 199) + u"\"a\" ;";
    EXPECT_TRUE(grammar.Load(conditions.c_str(), u"deep.kvg")) << Errors(grammar);
    // 200 brackets, each holding a literal before the next bracket. The same object is loaded a
    // second time, so a load must replace what the earlier one left.
    const std::u16string brackets = u"R = " + Repeated(u"(\"a\" ", 200) + Repeated(u")", 200) + u" ;";
    EXPECT_TRUE(grammar.Load(brackets.c_str(), u"deep.kvg")) << Errors(grammar);
}

// The statement grammar of the tests, as text, with the built-in classes.
const char16_t kStatementText[] =
    u"Program = { Statement } ;\n"
    u"Statement = VarDecl | Print ;\n"
    u"VarDecl = i\"VAR\" ^ name(ident) { \",\" name(ident) } \";\" ;\n"
    u"Print = i\"PRINT\" ^ value(integer) \";\" ;\n"
    u"%keywords \"VAR\" \"PRINT\" ;\n"
    u"%tokenizer separators \" \\t\\r\\n\" tokseps \";\" \",\" lines spans ;\n";

// Parses text with what the grammar holds and returns whether it matched. If error is not null, it
// receives the parser's error code whatever the result is.
bool ParseWith(const CGrammarText& grammar, const char16_t* text, int* error = nullptr)
{
    // The tokenizer, the action and the observer are declared before or beside the parser that
    // keeps pointers to them, and all of them live until the function returns. A new set for each
    // call means that nothing carries over between parses.
    CParser tokenizer;
    grammar.Configure(tokenizer);
    CGrammarAction action(&grammar);
    CParseObserver observer; // a committed failure keeps its code
    CCodeParser parser(&tokenizer, nullptr);
    // ParseNamedString below is given no table, so the grammar to parse with reaches the parser
    // here. Configure did the same for the tokenizer's settings.
    grammar.Apply(parser);
    parser.m_pAction = &action;
    parser.m_pObserver = &observer;
    const bool ok = parser.ParseNamedString(text, u"input");
    // Read while the parser still exists; callers interested just in the answer leave the pointer
    // null.
    if (error)
        *error = parser.GetError();
    return ok;
}

// The accepted text writes print in lower case, which the i before "PRINT" allows. The two refused
// texts fail behind the commit, so the code of that very failure must come out: x is no integer
// and is refused by the action, while PRINT in the place of a name is stopped as a word of
// %keywords.
TEST(GrammarText, ParsesWithTheBuiltInClasses)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(kStatementText, u"statement.kvg")) << Errors(grammar);
    EXPECT_EQ(grammar.GetCheck().GetCount(), 0);
    EXPECT_TRUE(ParseWith(grammar, u"VAR a, b;\nprint 42;"));
    int error = 0;
    EXPECT_FALSE(ParseWith(grammar, u"PRINT x;", &error));
    EXPECT_EQ(error, PRS_ERR_REFUSED);
    EXPECT_FALSE(ParseWith(grammar, u"VAR PRINT;", &error));
    EXPECT_EQ(error, PRS_ERR_KEYWORD);
}

// A rule's description is what the diagnostics call its table, and a
// datum's what they call its names or values.
TEST(GrammarText, DescriptionsReachTheDiagnostics)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(u"List = \"(\" { Item } \")\" ;\n"
                             u"Item \"an item\" = \"[\" value(number) \"]\" | Word ;\n"
                             u"Word = name(word) ;\n"
                             u"%describe number \"a number\" ;\n"
                             u"%tokenizer separators \" \" tokseps \"(\" \")\" \"[\" \"]\" ;",
                             u"list.kvg"))
        << Errors(grammar);
    struct Row
    {
        const char16_t* text;
        const char* message;
    };
    // The first text fails inside an item, where the number is described by its datum. The second
    // fails where an item may begin: the message names the description of the rule Item and not
    // the bracket and word that Item consists of, and adds the ')' that could stand there too.
    const Row rows[] = {
        {u"( [ x ] )", "expected a number before 'x'"},
        {u"( 1 )", "expected an item or ')' before '1'"},
    };
    for (const Row& row : rows)
    {
        // Tokenizer, action, parser and diagnostics are made anew for each row, so the message of
        // one parse cannot mix with that of the next. The grammar itself is shared and not
        // changed.
        CParser tokenizer;
        grammar.Configure(tokenizer);
        CGrammarAction action(&grammar);
        CCodeParser parser(&tokenizer, nullptr);
        grammar.Apply(parser);
        parser.m_pAction = &action;
        CParseDiagnostics diagnostics(grammar.GetTop());
        // The descriptions are handed over and the diagnostics attached before the parse; the
        // message is read after it.
        grammar.Describe(diagnostics);
        diagnostics.Attach(parser);
        EXPECT_FALSE(parser.ParseNamedString(row.text, u"input"));
        EXPECT_EQ(Utf8(diagnostics.GetMessage()), row.message) << Utf8(row.text);
    }
}

// The rule gives four elements in a row: the flag at 0, the two values with the datum unit at 1
// and 2, and the name with the datum other at 3. An action can thus tell by comparing addresses
// which datum an element has.
TEST(GrammarText, TheSameDatumNameIsTheSameAddressAndFlagsBind)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(u"R = ?strict -> value(unit) value(unit) name(other) ;", nullptr)) << Errors(grammar);
    const PRS_ELEM* r = grammar.GetTop();
    EXPECT_EQ(r[1].pData, grammar.GetDatum(u"unit"));
    EXPECT_EQ(r[2].pData, grammar.GetDatum(u"unit"));
    EXPECT_NE(r[3].pData, grammar.GetDatum(u"unit"));
    // A built-in class is found by its name although the text does not use it, and its address is
    // that of the library's own object. A name that is neither built in nor in the text gives
    // null.
    EXPECT_EQ(grammar.GetDatum(u"number"), &KvDatumNumber);
    EXPECT_EQ(grammar.GetDatum(u"unused"), nullptr);
    // Before BindFlag the element already points to a bool, and that reads false, so the flag can
    // be tested without being bound.
    EXPECT_FALSE(*static_cast<const bool*>(r[0].pData));
    bool strict = true;
    EXPECT_TRUE(grammar.BindFlag(u"strict", &strict));
    // Binding changes the element inside the existing table, so r, taken earlier, sees the new
    // address. The caller's variable must live as long as the grammar is parsed with.
    EXPECT_EQ(r[0].pData, &strict);
    EXPECT_FALSE(grammar.BindFlag(u"lenient", &strict));
}

// Pointers taken before a move must stay valid, so the tables may not be copied to another place.
// The sub-table pointers inside them depend on this as well.
TEST(GrammarText, MovesWithItsTablesInPlace)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(kStatementText, u"statement.kvg"));
    const PRS_ELEM* top = grammar.GetTop();
    CGrammarText moved(std::move(grammar));
    EXPECT_EQ(moved.GetTop(), top);
    // The object moved from is read on purpose: it must report that it has no grammar, not keep a
    // pointer to tables that now belong to another object.
    EXPECT_EQ(grammar.GetTop(), nullptr);
    // Shows that the keywords and tokenizer settings moved along with the tables.
    EXPECT_TRUE(ParseWith(moved, u"VAR a;"));
}

TEST(GrammarAction, JudgesTheBuiltInClasses)
{
    struct Row
    {
        const PRS_DATUM* datum;
        const char16_t* token;
        bool accepted;
    };
    // Refused rows stand next to accepted ones to mark the edges: an integer needs a digit after
    // its sign, a number has no leading zero and needs digits on both sides of the point and after
    // the e, and a string needs two delimiters, so a single quote mark is not enough.
    const Row rows[] = {
        {&KvDatumAny, u"%$#", true},      {&KvDatumIdent, u"_a1", true},     {&KvDatumIdent, u"1a", false},
        {&KvDatumIdent, u"a-b", false},   {&KvDatumInteger, u"-12", true},  {&KvDatumInteger, u"+", false},
        {&KvDatumInteger, u"1.0", false}, {&KvDatumNumber, u"-0.5e+3", true}, {&KvDatumNumber, u"01", false},
        {&KvDatumNumber, u"1.", false},   {&KvDatumNumber, u".5", false},   {&KvDatumNumber, u"1e", false},
        {&KvDatumString, u"'a b'", true}, {&KvDatumString, u"'", false},    {&KvDatumString, u"ab", false},
    };
    CGrammarAction action;
    for (const Row& row : rows)
        EXPECT_EQ(action.CheckToken(row.token, row.datum), row.accepted)
            << Utf8(row.datum->pszName) << " " << Utf8(row.token);
    // The address of something that is no datum of the library or of a grammar is refused, and so
    // is a null token, even for the class that takes any token.
    static const int other = 0;
    EXPECT_FALSE(action.CheckToken(u"a", &other));
    EXPECT_FALSE(action.CheckToken(nullptr, &KvDatumAny));
    // The new delimiters replace the earlier ones: 'a' was a form the action took before and is
    // refused afterwards. Each of the two characters works as a pair with itself.
    action.SetStringDelimiters(u'"', u'|');
    EXPECT_TRUE(action.CheckToken(u"\"a\"", &KvDatumString));
    EXPECT_TRUE(action.CheckToken(u"|a|", &KvDatumString));
    EXPECT_FALSE(action.CheckToken(u"'a'", &KvDatumString));
}

// Two grammars are the same when their tables, walked from the tops,
// match element for element: kinds, control codes, texts and names the
// same, sub-tables in the same places, one datum and one flag of the one
// for each of the other.
class SameTables
{
public:
    // Walks both grammars with a list of table pairs instead of recursion. Returns false at the
    // first difference and describes it in why; when the grammars are the same, why is left as it
    // was. Neither top may be null.
    bool Compare(const PRS_ELEM* a, const PRS_ELEM* b, std::string& why)
    {
        std::vector<std::pair<const PRS_ELEM*, const PRS_ELEM*>> pending{{a, b}};
        // Remembers which table of b stands for a table of a. It also marks tables as seen, which
        // ends the walk of cyclic grammars: for Nested and Inner below, Nested is already known
        // when Inner enters it, so nothing more is added.
        std::map<const PRS_ELEM*, const PRS_ELEM*> tables{{a, b}};
        while (!pending.empty())
        {
            // Taken as a copy, because pop_back destroys the pair in the list.
            auto [x, y] = pending.back();
            pending.pop_back();
            // Has no bound of its own. The comparison of kinds comes first, so both tables must
            // reach PRS_END at the same index, and neither is read past its end.
            for (int i = 0;; ++i)
            {
                const PRS_ELEM& ex = x[i];
                const PRS_ELEM& ey = y[i];
                const std::string at = "element " + std::to_string(i) + ": ";
                // The control code of PRS_END is left out, since it has no meaning. In this and
                // the other returns the comma operator stores the reason and then gives false.
                if (ex.nKind != ey.nKind || (ex.nKind != PRS_END && ex.nFlow != ey.nFlow))
                    return why = at + "kind or control code differs", false;
                if (ex.nKind == PRS_END)
                    break;
                if (ex.nKind == PRS_TABLE)
                {
                    // Compares characters and not pointers, because the loaded grammar has its own
                    // copies of the names.
                    if (Utf8(ex.pszName) != Utf8(ey.pszName))
                        return why = at + "name " + Utf8(ex.pszName) + " against " + Utf8(ey.pszName), false;
                    const auto* sx = static_cast<const PRS_ELEM*>(ex.pData);
                    const auto* sy = static_cast<const PRS_ELEM*>(ey.pData);
                    auto known = tables.find(sx);
                    if (known == tables.end())
                    {
                        // Entered into the map when it is found, not when it is walked, so a table
                        // reached twice is put on the list once.
                        tables[sx] = sy;
                        pending.push_back({sx, sy});
                    }
                    else if (known->second != sy)
                        return why = at + "enters another table", false;
                }
                else if (ex.nKind == PRS_IDENT || ex.nKind == PRS_VALUE || ex.nKind == PRS_FLAG)
                {
                    // Datums and flags have different addresses in the two grammars, so they are
                    // not compared directly but paired on first sight. Flags have a map of their
                    // own.
                    auto& map = ex.nKind == PRS_FLAG ? m_flags : m_datums;
                    // Must come before the pairing, which would otherwise accept null against a
                    // datum as a new pair. A null datum of a hand-written table therefore has to
                    // come back as null, not as the built-in class for any token.
                    if ((ex.pData == nullptr) != (ey.pData == nullptr))
                        return why = at + "null against a datum", false;
                    // emplace leaves an existing entry alone and returns it. If the first element
                    // pairs datum A with B, a later A has to meet B again.
                    auto [it, fresh] = map.emplace(ex.pData, ey.pData);
                    if (!fresh && it->second != ey.pData)
                        return why = at + "another datum or flag", false;
                }
                else if (Utf8(static_cast<const char16_t*>(ex.pData)) != Utf8(static_cast<const char16_t*>(ey.pData)))
                    return why = at + "text differs", false;
            }
        }
        return true;
    }

private:
    // Filled across the whole walk, so a datum used in two tables is held to the same partner. The
    // tests compare with a new object each time, so the pairs start empty.
    std::map<const void*, const void*> m_datums;
    std::map<const void*, const void*> m_flags;
};

// Prints top without a grammar to take names from, loads the print, and requires equal tables and
// an equal second print. It returns void because ASSERT_TRUE needs that: a failed load leaves just
// this helper, and a caller's loop goes on with its next grammar.
void ExpectRoundTrip(const PRS_ELEM* top, const char* label)
{
    const CString text = KvGrammarToText(top);
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(text, u"printed.kvg")) << label << "\n" << Utf8(text) << Errors(grammar);
    std::string why;
    // The comparison has run by the time the message is built, so why holds the reason of a
    // failure.
    EXPECT_TRUE(SameTables().Compare(top, grammar.GetTop(), why)) << label << ": " << why << "\n" << Utf8(text);
    // Printing the loaded tables gives the same text again.
    EXPECT_EQ(Utf8(KvGrammarToText(grammar.GetTop())), Utf8(text)) << label;
}

TEST(GrammarTextRoundTrip, HandWrittenTablesPrintAndLoadAsTheSame)
{
    ExpectRoundTrip(kvtest::kProgram, "statement grammar");
    ExpectRoundTrip(kvtest::kPrimary, "nested grammar");
}

// Copies of the tables of the guide's examples and of the fuzzers, which no
// header offers: each block names the file it comes from.
// The tables of tests/guide_examples/actions.cpp.
namespace guide_actions
{
// Matches "( a )". These namespaces lie within the unnamed namespace of this source, so the same
// names can be used elsewhere without a clash. A change to an example has to be carried over to
// its copy by hand.
const PRS_ELEM Group[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Top[] = {
    {u"Group", PRS_TABLE, PRS_MUST, Group},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_actions

// The tables of tests/guide_examples/check.cpp.
namespace guide_check
{
// Elements refer to it by address, and its value plays no part in the comparison of tables.
const int kNumber = 1; // the datum that marks a number
const PRS_ELEM MaybeComma[] = {
    {nullptr, PRS_TOKEN, PRS_OPTION, u","},
    {nullptr, PRS_END, 0, nullptr},
};

// The round trip compares elements and does not ask what the checker finds. That is why this table
// belongs here, although its repeated MaybeComma can match without reading a token and its
// look-ahead stands last before PRS_END.
const PRS_ELEM FirstTry[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr}, {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},  {u"MaybeComma", PRS_TABLE, PRS_LOOP_END, MaybeComma},
    {nullptr, PRS_PEEK, PRS_OPTION, u";"},     {nullptr, PRS_END, 0, nullptr},
};

// Matches "x = 1 , 2 , 3 ;". The comma is the head of the repeated group: after each further value
// the walk returns to it, and where no comma follows, it goes on to the semicolon.
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_check

// The tables of tests/guide_examples/choice.cpp.
namespace guide_choice
{
const PRS_ELEM Move[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"move"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_END, 0, nullptr},
};

// Alternatives are tried in order, and PRS_ALT_LAST closes the choice. The two tokens of the third
// one need a table of their own, because an alternative is a single element.
const PRS_ELEM Command[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"stop"},
    {nullptr, PRS_TOKEN, PRS_ALT, u"go"},
    {u"Move", PRS_TABLE, PRS_ALT_LAST, Move},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_choice

// The tables of tests/guide_examples/commit.cpp.
namespace guide_commit
{
const PRS_ELEM LetLoose[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"let"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_END, 0, nullptr},
};

// Differs from LetLoose in one control code, PRS_COMMIT for the first token. The print has to keep
// it, since the tables are otherwise equal.
const PRS_ELEM LetFirm[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"let"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Loose[] = {
    {u"Let", PRS_TABLE, PRS_ALT, LetLoose},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"print"},
    {nullptr, PRS_END, 0, nullptr},
};

// Enters LetFirm under the name "Let", as Loose does with LetLoose. The names do not collide,
// because each top enters one of the two tables.
const PRS_ELEM Firm[] = {
    {u"Let", PRS_TABLE, PRS_ALT, LetFirm},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"print"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_commit

// The tables of tests/guide_examples/diagnose.cpp.
namespace guide_diagnose
{
// A choice may end a sequence: after "item" and a name, either ";" or "." is taken. The commit
// stands on the first token, which tells that an item has begun.
const PRS_ELEM Item[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"item"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_ALT, u";"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"."},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM List[] = {
    {u"Item", PRS_TABLE, PRS_LOOP_END, Item},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_diagnose

// The tables of tests/guide_examples/errors.cpp.
namespace guide_errors
{
const PRS_ELEM Word[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"word"},
    {nullptr, PRS_END, 0, nullptr},
};

// Inner needs the address of Nested before Nested is defined. The extern declaration makes that
// possible for a const array.
extern const PRS_ELEM Nested[];
const PRS_ELEM Inner[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {u"Nested", PRS_TABLE, PRS_MUST, Nested},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

// Nested and Inner enter each other, so printer, loader and comparison all have to cope with a
// cycle. "( word )" goes through Inner to Nested, which takes the word. The bracket read on the
// way keeps the recursion from turning without a token.
const PRS_ELEM Nested[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"word"},
    {u"Inner", PRS_TABLE, PRS_ALT_LAST, Inner},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_errors

// The tables of tests/guide_examples/except.cpp.
namespace guide_except
{
// The middle element takes tokens other than "end" and repeats. In "note a b end" it takes a and b
// and stops at "end", which the next element reads.
const PRS_ELEM Note[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"note"},
    {nullptr, PRS_EXCEPT, PRS_LOOP_END, u"end"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_except

// The tables of tests/guide_examples/expected.cpp.
namespace guide_expected
{
const int kNumber = 1; // the datum that marks a number
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_COMMIT, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_expected

// The tables of tests/guide_examples/first.cpp.
namespace guide_first
{
const int kNumber = 1; // the datum that marks a number
// Matches "var a , b ;": the keyword in any case commits, and the comma and the second name form
// the repeated group.
const PRS_ELEM VarDecl[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"VAR"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Print[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Statement[] = {
    {u"VarDecl", PRS_TABLE, PRS_ALT, VarDecl},
    {u"Print", PRS_TABLE, PRS_ALT_LAST, Print},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_first

// The tables of tests/guide_examples/flag.cpp.
namespace guide_flag
{
// The element holds the address of this variable, so the round trip pairs addresses and does not
// depend on the value.
bool g_bStrict = false;
// When the flag is true, the walk goes on to the semicolon; when it is false, it steps over that
// element. "x ;" is thus the form with the flag set, and "x" the one without.
const PRS_ELEM Statement[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_FLAG, PRS_OPTION, &g_bStrict},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_flag

// The tables of tests/guide_examples/group.cpp.
namespace guide_group
{
// The smallest repeated group, a head and a last member: "a , a , a" goes round it twice.
const PRS_ELEM List[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_TOKEN, PRS_LOOP_END, u"a"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_group

// The tables of tests/guide_examples/lines.cpp.
namespace guide_lines
{
const int kNumber = 0; // the datum of the element that takes a number
const PRS_ELEM Line[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_lines

// The tables of tests/guide_examples/literals.cpp.
namespace guide_literals
{
const PRS_ELEM Begin[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"BEGIN"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_literals

// The tables of tests/guide_examples/names.cpp.
namespace guide_names
{
const int kDigits = 1; // the datum of the value element
const PRS_ELEM Let[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"let"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr}, // a name: no keyword, and CheckToken agrees
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kDigits}, // a value: CheckToken agrees
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_names

// The tables of tests/guide_examples/observer.cpp.
namespace guide_observer
{
const PRS_ELEM Pair[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"pair"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"2"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_observer

// The tables of tests/guide_examples/option.cpp.
namespace guide_option
{
// The optional token may be absent without failing the table, so "exit ;" and "exit now ;" both
// match.
const PRS_ELEM Exit[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"exit"},
    {nullptr, PRS_TOKEN, PRS_OPTION, u"now"},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_option

// The tables of tests/guide_examples/peek.cpp.
namespace guide_peek
{
const PRS_ELEM Arguments[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

// The look-ahead guards the element after it: if "(" comes next, Arguments must match, otherwise
// Arguments is stepped over. "f" and "f ( )" both match.
const PRS_ELEM Call[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"f"},
    {nullptr, PRS_PEEK, PRS_OPTION, u"("},
    {u"Arguments", PRS_TABLE, PRS_MUST, Arguments},
    {nullptr, PRS_END, 0, nullptr},
};

// Here the look-ahead is required, not conditional. It reads nothing, so the element behind it
// still has to read the same "end".
const PRS_ELEM Last[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_PEEK_NOCASE, PRS_MUST, u"end"},
    {nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"end"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_peek

// The tables of tests/guide_examples/position.cpp.
namespace guide_position
{
const PRS_ELEM Pair[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
    {nullptr, PRS_END, 0, nullptr},
};

// Repeating the table ends, because Pair cannot match without reading a name, an equals sign and a
// value.
const PRS_ELEM Pairs[] = {
    {u"Pair", PRS_TABLE, PRS_LOOP_END, Pair},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_position

// The tables of tests/guide_examples/readme.cpp.
namespace guide_readme
{
// Declared ahead so that the top table can stand first, before the tables that it enters.
extern const PRS_ELEM VarDecl[], Print[];
const PRS_ELEM Top[] = {
    {u"VarDecl", PRS_TABLE, PRS_ALT, VarDecl},     // one of two sub-tables
    {u"Print", PRS_TABLE, PRS_ALT_LAST, Print},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM VarDecl[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"VAR"}, // case ignored; commits
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},          // a name, no keyword
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},             // repeated: , name
    {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Print[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},          // CheckToken decides
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_readme

// The tables of tests/guide_examples/repeat.cpp.
namespace guide_repeat
{
const PRS_ELEM Ticks[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"start"},
    {nullptr, PRS_TOKEN, PRS_LOOP_END, u"tick"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"stop"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_repeat

// The tables of tests/guide_examples/separators.cpp.
namespace guide_separators
{
const PRS_ELEM Loose[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"b"},
    {nullptr, PRS_END, 0, nullptr},
};

// Asks for the comma as a separator between the two tokens, where Loose names none. The print has
// to keep it apart from an ordinary token element.
const PRS_ELEM Strict[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
    {nullptr, PRS_SEPARATOR, PRS_MUST, u","},
    {nullptr, PRS_TOKEN, PRS_MUST, u"b"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_separators

// The tables of tests/guide_examples/sequence.cpp.
namespace guide_sequence
{
const PRS_ELEM Assignment[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_TOKEN, PRS_MUST, u"1"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_sequence

// The tables of tests/guide_examples/trace.cpp.
namespace guide_trace
{
const PRS_ELEM Value[] = {
    {nullptr, PRS_TOKEN, PRS_ALT, u"1"},
    {nullptr, PRS_TOKEN, PRS_ALT_LAST, u"2"},
    {nullptr, PRS_END, 0, nullptr},
};

// Enters a table that is a choice from the middle of a sequence; "x = 2" matches by its second
// alternative.
const PRS_ELEM Assignment[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"x"},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {u"Value", PRS_TABLE, PRS_MUST, Value},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_trace

// The tables of tests/guide_examples/utf8.cpp.
namespace guide_utf8
{
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_utf8

// The tables of tests/guide_examples/values.cpp.
namespace guide_values
{
const int kValue = 1; // the datum of the value element
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kValue},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace guide_values

// The tables of fuzz/fuzz_file.cpp.
namespace fuzz_file
{
const int kAcceptAll = 1;
// A single repeated element with a datum: the shortest table with a loop.
const PRS_ELEM kAnyTokens[] = {
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kAcceptAll},
    {nullptr, PRS_END, 0, nullptr},
};
} // namespace fuzz_file

// Every hand-written grammar of the repository, each of its tables as a top.
TEST(GrammarTextRoundTrip, EveryGrammarOfTheRepository)
{
    // The label names the source and table in a failure, since the helper sees just a pointer.
    struct Grammar
    {
        const char* source;
        const PRS_ELEM* top;
    };
    // Tables that others enter are listed as tops too. Printing begins at the top, so Inner as a
    // top gives another text than Inner reached through Nested.
    const Grammar grammars[] = {
        {"tests/support/TestGrammar.h kVarDecl", kvtest::kVarDecl},
        {"tests/support/TestGrammar.h kPrint", kvtest::kPrint},
        {"tests/support/TestGrammar.h kStatement", kvtest::kStatement},
        {"tests/support/TestGrammar.h kProgram", kvtest::kProgram},
        {"tests/support/NestedGrammar.h kParen", kvtest::kParen},
        {"tests/support/NestedGrammar.h kPrimary", kvtest::kPrimary},
        {"tests/harden_support.h kProgram", harden::kProgram},
        {"fuzz/fuzz_file.cpp kAnyTokens", fuzz_file::kAnyTokens},
        {"actions.cpp Group", guide_actions::Group},
        {"actions.cpp Top", guide_actions::Top},
        {"check.cpp MaybeComma", guide_check::MaybeComma},
        {"check.cpp FirstTry", guide_check::FirstTry},
        {"check.cpp Setting", guide_check::Setting},
        {"choice.cpp Move", guide_choice::Move},
        {"choice.cpp Command", guide_choice::Command},
        {"commit.cpp LetLoose", guide_commit::LetLoose},
        {"commit.cpp LetFirm", guide_commit::LetFirm},
        {"commit.cpp Loose", guide_commit::Loose},
        {"commit.cpp Firm", guide_commit::Firm},
        {"diagnose.cpp Item", guide_diagnose::Item},
        {"diagnose.cpp List", guide_diagnose::List},
        {"errors.cpp Word", guide_errors::Word},
        {"errors.cpp Inner", guide_errors::Inner},
        {"errors.cpp Nested", guide_errors::Nested},
        {"except.cpp Note", guide_except::Note},
        {"expected.cpp Setting", guide_expected::Setting},
        {"first.cpp VarDecl", guide_first::VarDecl},
        {"first.cpp Print", guide_first::Print},
        {"first.cpp Statement", guide_first::Statement},
        {"flag.cpp Statement", guide_flag::Statement},
        {"group.cpp List", guide_group::List},
        {"lines.cpp Line", guide_lines::Line},
        {"literals.cpp Begin", guide_literals::Begin},
        {"names.cpp Let", guide_names::Let},
        {"observer.cpp Pair", guide_observer::Pair},
        {"option.cpp Exit", guide_option::Exit},
        {"peek.cpp Arguments", guide_peek::Arguments},
        {"peek.cpp Call", guide_peek::Call},
        {"peek.cpp Last", guide_peek::Last},
        {"position.cpp Pair", guide_position::Pair},
        {"position.cpp Pairs", guide_position::Pairs},
        {"readme.cpp Top", guide_readme::Top},
        {"readme.cpp VarDecl", guide_readme::VarDecl},
        {"readme.cpp Print", guide_readme::Print},
        {"repeat.cpp Ticks", guide_repeat::Ticks},
        {"separators.cpp Loose", guide_separators::Loose},
        {"separators.cpp Strict", guide_separators::Strict},
        {"sequence.cpp Assignment", guide_sequence::Assignment},
        {"trace.cpp Value", guide_trace::Value},
        {"trace.cpp Assignment", guide_trace::Assignment},
        {"utf8.cpp Setting", guide_utf8::Setting},
        {"values.cpp Setting", guide_values::Setting},
    };
    for (const Grammar& grammar : grammars)
        ExpectRoundTrip(grammar.top, grammar.source);
}

// Reads a file below the source directory as bytes and converts it from UTF-8. A file that cannot
// be opened gives an empty text, which holds no rule, so the caller's ASSERT on Load fails.
std::u16string ReadSource(const char* path)
{
    std::ifstream in(std::string(KVPARSER_SOURCE_DIR) + "/" + path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return KvFromUtf8(bytes.c_str());
}

// The grammar texts of the repository: loaded, printed with their names and
// lists, and loaded again, they give the same tables and the same print.
TEST(GrammarTextRoundTrip, EveryGrammarTextOfTheRepository)
{
    for (const char* path : {"tools/statement.kvg", "examples/json/json.kvg"})
    {
        CGrammarText grammar;
        ASSERT_TRUE(grammar.Load(ReadSource(path).c_str(), u"source.kvg")) << path << Errors(grammar);
        EXPECT_EQ(grammar.GetCheck().GetCount(), 0) << path;
        // Passing the grammar along lets the print use its names and lists. ExpectRoundTrip at the
        // end of the loop covers the print without them.
        const CString text = KvGrammarToText(grammar.GetTop(), &grammar);
        CGrammarText again;
        ASSERT_TRUE(again.Load(text, u"again.kvg")) << path << "\n" << Utf8(text) << Errors(again);
        std::string why;
        EXPECT_TRUE(SameTables().Compare(grammar.GetTop(), again.GetTop(), why)) << path << ": " << why;
        // Compare sees the tables reachable from the top; the number of rules is a second check
        // beside that walk.
        EXPECT_EQ(again.GetRuleCount(), grammar.GetRuleCount()) << path;
        EXPECT_EQ(Utf8(KvGrammarToText(again.GetTop(), &again)), Utf8(text)) << path;
        // Without the names the tables still print and load as the same.
        ExpectRoundTrip(grammar.GetTop(), path);
    }
}

// Puts ten kinds with eight codes each, 80 elements, into one table. The combinations need not
// make a sensible grammar, since nothing is parsed here.
TEST(GrammarTextRoundTrip, EveryControlCodeOfEveryKind)
{
    static bool flag = false;
    static const int datum = 0;
    static const PRS_ELEM kSub[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"s"}, {nullptr, PRS_END, 0, nullptr}};
    std::vector<PRS_ELEM> table;
    const int kinds[] = {PRS_TOKEN, PRS_TOKEN_NOCASE, PRS_SEPARATOR, PRS_IDENT, PRS_VALUE,
                         PRS_TABLE, PRS_EXCEPT,       PRS_PEEK,      PRS_PEEK_NOCASE, PRS_FLAG};
    // Runs to 7, one past the last valid code, so an invalid control code has to survive the print
    // and the load as well.
    for (int kind : kinds)
        for (int flow = 0; flow <= 7; ++flow)
        {
            // pData must have the type that belongs to the kind, because the printer reads it
            // accordingly. The literal contains a quote and a newline, so the print has to escape
            // both.
            const void* data = kind == PRS_TABLE ? static_cast<const void*>(kSub)
                               : kind == PRS_FLAG ? static_cast<const void*>(&flag)
                               : kind == PRS_IDENT || kind == PRS_VALUE ? static_cast<const void*>(&datum)
                                                                         : static_cast<const void*>(u"t\"\n");
            table.push_back({kind == PRS_TABLE ? u"Sub" : nullptr, kind, flow, data});
        }
    // Needed before data() is handed on: the printer finds the end of a table by this element.
    table.push_back({nullptr, PRS_END, 0, nullptr});
    ExpectRoundTrip(table.data(), "every kind and code");
}

// A table longer than the checker reads (65536 elements) prints whole when
// it is a table of the loaded grammar passed along, and is cut, visibly,
// when nothing says that it ends.
TEST(GrammarTextRoundTrip, ALongRuleOfALoadedGrammarPrintsWhole)
{
    // Builds 70000 alternatives, "0" to "69999". Each is a single literal, so they all stay in one
    // table and do not become sub-tables.
    std::u16string text = u"R = \"0\"";
    for (int i = 1; i < 70000; ++i)
        text += u" | \"" + KvFromUtf8(std::to_string(i).c_str()) + u"\"";
    text += u" ;";
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(text.c_str(), u"long.kvg")) << Errors(grammar);
    // With the grammar passed along the table is known to end, and the whole of it is printed. The
    // last check prints without the grammar and expects the comment about the cut.
    const CString printed = KvGrammarToText(grammar.GetTop(), &grammar);
    CGrammarText again;
    ASSERT_TRUE(again.Load(printed, u"again.kvg")) << Errors(again);
    std::string why;
    EXPECT_TRUE(SameTables().Compare(grammar.GetTop(), again.GetTop(), why)) << why;
    EXPECT_NE(Utf8(KvGrammarToText(grammar.GetTop())).find("# cut after 65536 elements"), std::string::npos);
}

// Every part of a text that the tables or the lists do not hold prints too:
// the descriptions of rules and of datums, the tokenizer settings, the depth
// limit, and a flag that was bound.
TEST(GrammarTextRoundTrip, ALoadedGrammarPrintsWhatItWasGiven)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(u"Setting \"a setting\" = name(key) \"=\" ?strict -> Value ;\n"
                             u"Value \"a value\" = value(number) | value(string) ;\n"
                             u"%separators \"\\n\" ;\n"
                             u"%tokenizer separators \" \" string \"\" escape \"\" closer \"|\" "
                             u"comment \"/*\" \"*/\" lines ;\n"
                             u"%depth 64 ;\n"
                             u"%describe key \"a key\" ;\n",
                             u"setting.kvg"))
        << Errors(grammar);
    bool strict = true;
    // The flag now points to a variable outside the grammar, so the print must still find the name
    // strict for an address that the loader did not choose.
    ASSERT_TRUE(grammar.BindFlag(u"strict", &strict));
    const std::string text = Utf8(KvGrammarToText(grammar.GetTop(), &grammar));
    CGrammarText again;
    ASSERT_TRUE(again.Load(KvFromUtf8(text.c_str()).c_str(), u"again.kvg")) << text << Errors(again);
    // Equal prints show that the second grammar holds what the first one prints. The checks below
    // look for single parts, because something left out of both prints would go unnoticed here.
    EXPECT_EQ(Utf8(KvGrammarToText(again.GetTop(), &again)), text);
    std::string why;
    EXPECT_TRUE(SameTables().Compare(grammar.GetTop(), again.GetTop(), why)) << why;
    EXPECT_EQ(again.GetDescriptionCount(), grammar.GetDescriptionCount()) << text;
    EXPECT_NE(text.find("Setting \"a setting\" ="), std::string::npos) << text;
    EXPECT_NE(text.find("Value \"a value\" ="), std::string::npos) << text;
    EXPECT_NE(text.find("?strict -> Value"), std::string::npos) << text;
    EXPECT_EQ(again.GetDepth(), 64);
    // A b member tells whether a setting was given, beside the c member with its character. The
    // text asks for lines but not for spans, so bSpans must stay false.
    const CGrammarText::TokenizerSettings& settings = again.GetTokenizer();
    EXPECT_TRUE(settings.bString && settings.cString == 0 && settings.bEscape && settings.cEscape == 0);
    EXPECT_TRUE(settings.bCloser && settings.cCloser == u'|' && settings.bLines && !settings.bSpans);
    // An ASSERT, since the next check reads entry 0 of the matching list of comment ends.
    ASSERT_EQ(settings.aCommentStart.GetSize(), 1);
    EXPECT_EQ(Utf8(settings.aCommentEnd[0]), "*/");
}

// Elements that break a rule of the tables have no form in the text: each
// is a comment line of the print, which still loads.
TEST(GrammarTextRoundTrip, ElementsWithoutAFormPrintAsComments)
{
    // An empty table, but not a null pointer, so that the row with the nameless element lacks its
    // name and nothing else.
    static const PRS_ELEM kSub[] = {{nullptr, PRS_END, 0, nullptr}};
    struct Row
    {
        const char* label;
        PRS_ELEM elem;
    };
    const Row rows[] = {
        {"an invalid kind", {nullptr, 8, PRS_MUST, u"x"}},
        {"a literal without a text", {nullptr, PRS_TOKEN, PRS_MUST, nullptr}},
        {"a sub-table element without a name", {nullptr, PRS_TABLE, PRS_MUST, kSub}},
        {"a sub-table element without a table", {u"Sub", PRS_TABLE, PRS_MUST, nullptr}},
        {"a flag element without a flag", {nullptr, PRS_FLAG, PRS_OPTION, nullptr}},
    };
    for (const Row& row : rows)
    {
        // The valid token behind the broken element gives the rule something to load and shows
        // that printing goes on after the comment.
        const PRS_ELEM table[] = {row.elem, {nullptr, PRS_TOKEN, PRS_MUST, u"a"}, {nullptr, PRS_END, 0, nullptr}};
        const std::string text = Utf8(KvGrammarToText(table));
        // The comment gives the index and the kind as numbers, "# element 0 (kind 8)" for the
        // first row, so a kind without a name can be reported too.
        EXPECT_NE(text.find("# element 0 (kind " + std::to_string(row.elem.nKind) + ") has no form in the text"),
                  std::string::npos)
            << row.label << "\n" << text;
        CGrammarText grammar;
        EXPECT_TRUE(grammar.Load(KvFromUtf8(text.c_str()).c_str(), u"printed.kvg")) << row.label << Errors(grammar);
        // The broken element is gone after loading, so the two tables differ, and ExpectRoundTrip
        // could not be used here.
        EXPECT_EQ(Dump(grammar.GetTop(), grammar), "TOKEN MUST a") << row.label;
    }
}

TEST(GrammarTextRoundTrip, ALoadedGrammarPrintsWithItsNamesAndLists)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(kStatementText, u"statement.kvg"));
    const CString text = KvGrammarToText(grammar.GetTop(), &grammar);
    CGrammarText again;
    ASSERT_TRUE(again.Load(text, u"again.kvg")) << Utf8(text) << Errors(again);
    std::string why;
    EXPECT_TRUE(SameTables().Compare(grammar.GetTop(), again.GetTop(), why)) << why;
    EXPECT_EQ(Utf8(KvGrammarToText(again.GetTop(), &again)), Utf8(text));
    EXPECT_NE(Utf8(text).find("%keywords \"VAR\" \"PRINT\" ;"), std::string::npos) << Utf8(text);
    // A parse shows that the lists arrived in usable form: without the token separators from the
    // text, "a," and "b;" would not be split into a name and a sign.
    EXPECT_TRUE(ParseWith(again, u"VAR a, b; PRINT 1;"));
}
} // namespace
