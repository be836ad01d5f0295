// Grammar text: what each construct becomes, the errors of texts that do
// not load, parses with a loaded grammar, and printing tables as text and
// loading them again.
#include "GrammarAction.h"
#include "GrammarText.h"
#include "CodeParser.h"
#include "Parser.h"

#include "NestedGrammar.h"
#include "TestGrammar.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const char16_t* text)
{
    return KvToUtf8(text ? text : u"(null)");
}

const char* KindName(int kind)
{
    static const char* const kNames[] = {"?",     "TOKEN", "NOCASE", "SEP",  "IDENT", "VALUE", "TABLE",
                                         "EXCEPT", "?",    "PEEK",   "PEEKI", "FLAG", "END"};
    return kind >= 0 && kind <= 12 ? kNames[kind] : "?";
}

const char* FlowName(int flow)
{
    static const char* const kNames[] = {"MUST", "COMMIT", "OPTION", "ALT", "ALT_LAST", "LOOP", "LOOP_END"};
    return flow >= 0 && flow <= 6 ? kNames[flow] : "?";
}

// One table in a line: "NOCASE COMMIT VAR, IDENT MUST any, TABLE ALT VarDecl".
std::string Dump(const PRS_ELEM* table, const CGrammarText& grammar)
{
    std::string out;
    for (const PRS_ELEM* e = table; e->nKind != PRS_END; ++e)
    {
        if (!out.empty())
            out += ", ";
        out += std::string(KindName(e->nKind)) + " " + FlowName(e->nFlow) + " ";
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

std::string Errors(const CGrammarText& grammar)
{
    std::string out;
    for (int i = 0; i < grammar.GetErrorCount(); ++i)
    {
        const PRS_TEXT_ERROR& error = grammar.GetError(i);
        out += (out.empty() ? "" : " | ") + std::to_string(error.nLine) + ":" + std::to_string(error.nColumn) + ": " +
               Utf8(error.strMessage);
    }
    return out;
}

struct ConstructCase
{
    const char* label;
    const char16_t* text;
    const char16_t* rule;  // the table to look at
    const char* elements;  // its elements, as Dump gives them
};

class GrammarTextConstructs : public ::testing::TestWithParam<ConstructCase>
{
};

TEST_P(GrammarTextConstructs, BecomeTheirElements)
{
    const ConstructCase& c = GetParam();
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(c.text, u"case.kvg")) << Errors(grammar);
    const PRS_ELEM* table = grammar.GetTable(c.rule);
    ASSERT_NE(table, nullptr) << Utf8(c.rule);
    EXPECT_EQ(Dump(table, grammar), c.elements);
}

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
    {"an explicit control code", u"R = \"a\" @5 \"b\" @6 ;", u"R", "TOKEN LOOP a, TOKEN LOOP_END b"},
    {"a rule entered under another name", u"R = S as \"Other\" ; S = \"s\" ;", u"R", "TABLE MUST Other"},
    {"comments and free layout", u"# a comment\nR =\n  \"a\" # more\n  \"b\"\n;", u"R", "TOKEN MUST a, TOKEN MUST b"},
    {"an empty rule", u"R = ;", u"R", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, GrammarTextConstructs, ::testing::ValuesIn(kConstructs),
                         [](const ::testing::TestParamInfo<ConstructCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

struct ErrorCase
{
    const char* label;
    const char16_t* text;
    const char* errors; // every error, "LINE:COLUMN: message", in the order of the text
};

class GrammarTextErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(GrammarTextErrors, AreEveryOneReportedWhereTheyStand)
{
    const ErrorCase& c = GetParam();
    CGrammarText grammar;
    EXPECT_FALSE(grammar.Load(c.text, u"bad.kvg"));
    EXPECT_EQ(Errors(grammar), c.errors);
    EXPECT_EQ(grammar.GetTop(), nullptr);
}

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
};

INSTANTIATE_TEST_SUITE_P(Table, GrammarTextErrors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             std::string name;
                             for (const char* p = info.param.label; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(GrammarText, FormatsAnErrorWithItsLineAndACaret)
{
    CGrammarText grammar;
    ASSERT_FALSE(grammar.Load(u"Value = Object ;\n  Object = \"{\" Membr \"}\" ;", u"json.kvg"));
    EXPECT_EQ(Utf8(grammar.FormatError(0)),
              "json.kvg:2:16: error: no rule named 'Membr'\n"
              "      Object = \"{\" Membr \"}\" ;\n"
              "                   ^\n");
}

TEST(GrammarText, KeepsControlCharactersOfTheTextOffTheTerminal)
{
    CGrammarText grammar;
    ASSERT_FALSE(grammar.Load(u"R = X\x1B[2J ;", u"a\nb.kvg"));
    const std::string text = Utf8(grammar.FormatError(0));
    EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("a\\x0Ab.kvg:", 0), 0u) << text;
}

std::u16string Repeated(const char16_t* piece, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

TEST(GrammarText, DeepNestingIsAnErrorNotADeepRecursion)
{
    struct Row
    {
        const char* label;
        std::u16string text;
        const char* message;
    };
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
        ASSERT_GE(grammar.GetErrorCount(), 1) << row.label;
        EXPECT_NE(Utf8(grammar.GetError(0).strMessage).find(row.message), std::string::npos)
            << row.label << ": " << Utf8(grammar.GetError(0).strMessage);
    }
}

TEST(GrammarText, NestingUpToTheLimitLoads)
{
    CGrammarText grammar;
    const std::u16string conditions = u"R = " + Repeated(u"&\"a\" -> ", 199) + u"\"a\" ;";
    EXPECT_TRUE(grammar.Load(conditions.c_str(), u"deep.kvg")) << Errors(grammar);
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

bool ParseWith(const CGrammarText& grammar, const char16_t* text, int* error = nullptr)
{
    CParser tokenizer;
    grammar.Configure(tokenizer);
    CGrammarAction action(&grammar);
    CParseObserver observer; // a committed failure keeps its code
    CCodeParser parser(&tokenizer, nullptr);
    grammar.Apply(parser);
    parser.m_pAction = &action;
    parser.m_pObserver = &observer;
    const bool ok = parser.ParseNamedString(text, u"input");
    if (error)
        *error = parser.GetError();
    return ok;
}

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

TEST(GrammarText, TheSameDatumNameIsTheSameAddressAndFlagsBind)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(u"R = ?strict -> value(unit) value(unit) name(other) ;", nullptr)) << Errors(grammar);
    const PRS_ELEM* r = grammar.GetTop();
    EXPECT_EQ(r[1].pData, grammar.GetDatum(u"unit"));
    EXPECT_EQ(r[2].pData, grammar.GetDatum(u"unit"));
    EXPECT_NE(r[3].pData, grammar.GetDatum(u"unit"));
    EXPECT_EQ(grammar.GetDatum(u"number"), &KvDatumNumber);
    EXPECT_EQ(grammar.GetDatum(u"unused"), nullptr);
    EXPECT_FALSE(*static_cast<const bool*>(r[0].pData));
    bool strict = true;
    EXPECT_TRUE(grammar.BindFlag(u"strict", &strict));
    EXPECT_EQ(r[0].pData, &strict);
    EXPECT_FALSE(grammar.BindFlag(u"lenient", &strict));
}

TEST(GrammarText, MovesWithItsTablesInPlace)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(kStatementText, u"statement.kvg"));
    const PRS_ELEM* top = grammar.GetTop();
    CGrammarText moved(std::move(grammar));
    EXPECT_EQ(moved.GetTop(), top);
    EXPECT_EQ(grammar.GetTop(), nullptr);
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
    static const int other = 0;
    EXPECT_FALSE(action.CheckToken(u"a", &other));
    EXPECT_FALSE(action.CheckToken(nullptr, &KvDatumAny));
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
    bool Compare(const PRS_ELEM* a, const PRS_ELEM* b, std::string& why)
    {
        std::vector<std::pair<const PRS_ELEM*, const PRS_ELEM*>> pending{{a, b}};
        std::map<const PRS_ELEM*, const PRS_ELEM*> tables{{a, b}};
        while (!pending.empty())
        {
            auto [x, y] = pending.back();
            pending.pop_back();
            for (int i = 0;; ++i)
            {
                const PRS_ELEM& ex = x[i];
                const PRS_ELEM& ey = y[i];
                const std::string at = "element " + std::to_string(i) + ": ";
                if (ex.nKind != ey.nKind || (ex.nKind != PRS_END && ex.nFlow != ey.nFlow))
                    return why = at + "kind or control code differs", false;
                if (ex.nKind == PRS_END)
                    break;
                if (ex.nKind == PRS_TABLE)
                {
                    if (Utf8(ex.pszName) != Utf8(ey.pszName))
                        return why = at + "name " + Utf8(ex.pszName) + " against " + Utf8(ey.pszName), false;
                    const auto* sx = static_cast<const PRS_ELEM*>(ex.pData);
                    const auto* sy = static_cast<const PRS_ELEM*>(ey.pData);
                    auto known = tables.find(sx);
                    if (known == tables.end())
                    {
                        tables[sx] = sy;
                        pending.push_back({sx, sy});
                    }
                    else if (known->second != sy)
                        return why = at + "enters another table", false;
                }
                else if (ex.nKind == PRS_IDENT || ex.nKind == PRS_VALUE || ex.nKind == PRS_FLAG)
                {
                    auto& map = ex.nKind == PRS_FLAG ? m_flags : m_datums;
                    if ((ex.pData == nullptr) != (ey.pData == nullptr))
                        return why = at + "null against a datum", false;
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
    std::map<const void*, const void*> m_datums;
    std::map<const void*, const void*> m_flags;
};

void ExpectRoundTrip(const PRS_ELEM* top, const char* label)
{
    const CString text = KvGrammarToText(top);
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(text, u"printed.kvg")) << label << "\n" << Utf8(text) << Errors(grammar);
    std::string why;
    EXPECT_TRUE(SameTables().Compare(top, grammar.GetTop(), why)) << label << ": " << why << "\n" << Utf8(text);
    // Printing the loaded tables gives the same text again.
    EXPECT_EQ(Utf8(KvGrammarToText(grammar.GetTop())), Utf8(text)) << label;
}

TEST(GrammarTextRoundTrip, HandWrittenTablesPrintAndLoadAsTheSame)
{
    ExpectRoundTrip(kvtest::kProgram, "statement grammar");
    ExpectRoundTrip(kvtest::kPrimary, "nested grammar");
}

TEST(GrammarTextRoundTrip, EveryControlCodeOfEveryKind)
{
    static bool flag = false;
    static const int datum = 0;
    static const PRS_ELEM kSub[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"s"}, {nullptr, PRS_END, 0, nullptr}};
    std::vector<PRS_ELEM> table;
    const int kinds[] = {PRS_TOKEN, PRS_TOKEN_NOCASE, PRS_SEPARATOR, PRS_IDENT, PRS_VALUE,
                         PRS_TABLE, PRS_EXCEPT,       PRS_PEEK,      PRS_PEEK_NOCASE, PRS_FLAG};
    for (int kind : kinds)
        for (int flow = 0; flow <= 7; ++flow)
        {
            const void* data = kind == PRS_TABLE ? static_cast<const void*>(kSub)
                               : kind == PRS_FLAG ? static_cast<const void*>(&flag)
                               : kind == PRS_IDENT || kind == PRS_VALUE ? static_cast<const void*>(&datum)
                                                                         : static_cast<const void*>(u"t\"\n");
            table.push_back({kind == PRS_TABLE ? u"Sub" : nullptr, kind, flow, data});
        }
    table.push_back({nullptr, PRS_END, 0, nullptr});
    ExpectRoundTrip(table.data(), "every kind and code");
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
    EXPECT_TRUE(ParseWith(again, u"VAR a, b; PRINT 1;"));
}
} // namespace
