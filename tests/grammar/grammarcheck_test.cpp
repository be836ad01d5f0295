// The grammar checker: one broken table for each kind of finding, reported
// with its table path, element and text; the grammars of the tests and the
// examples pass; deep and cyclic grammars are read without recursion.
#include "GrammarCheck.h"
#include "KvArrays.h"
#include "NamedRow.h"

#ifdef KVPARSER_HAVE_KVCHECK_GRAMMAR
#include "StatementGrammar.h"
#endif
#include "codeparser_fixture.h"
#include "harden_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
std::string Utf8(const CString& s)
{
    return KvToUtf8(s);
}

// Every finding, formatted.
std::vector<std::string> Findings(const PRS_ELEM* top, int maxElements = 65536)
{
    CGrammarCheck check;
    check.m_nMaxElements = maxElements;
    const bool ok = check.Check(top);
    std::vector<std::string> out;
    for (int i = 0; i < check.GetCount(); ++i)
        out.push_back(Utf8(check.Format(i)));
    EXPECT_EQ(ok, out.empty());
    return out;
}

constexpr PRS_ELEM End()
{
    return {nullptr, PRS_END, 0, nullptr};
}
constexpr PRS_ELEM Tok(const char16_t* text, int flow)
{
    return {nullptr, PRS_TOKEN, flow, text};
}
constexpr PRS_ELEM Sub(const char16_t* name, const PRS_ELEM* table, int flow)
{
    return {name, PRS_TABLE, flow, table};
}

const bool kFlag = true;

// Tables that break one rule each.
const PRS_ELEM kFive[] = {Tok(u"a", 0), Tok(u"b", 0), Tok(u"c", 0), Tok(u"d", 0), End()};
const PRS_ELEM kBadKind[] = {{nullptr, 8, PRS_MUST, u"a"}, End()};
const PRS_ELEM kBadFlow[] = {Tok(u"a", 7), End()};
const PRS_ELEM kX[] = {Tok(u"x", PRS_MUST), End()};
const PRS_ELEM kNoName[] = {Sub(nullptr, kX, PRS_MUST), End()};
const PRS_ELEM kNoTable[] = {Tok(u"a", PRS_MUST), Sub(u"Body", nullptr, PRS_MUST), End()};
const PRS_ELEM kNoText[] = {
    Tok(u"a", PRS_MUST), {nullptr, PRS_PEEK_NOCASE, PRS_MUST, nullptr}, Tok(u"b", PRS_MUST), End()};
const PRS_ELEM kNoFlag[] = {{nullptr, PRS_FLAG, PRS_OPTION, nullptr}, Tok(u"x", PRS_MUST), End()};
const PRS_ELEM kPeekLast[] = {Tok(u"a", PRS_MUST), {nullptr, PRS_PEEK, PRS_OPTION, u"b"}, End()};
const PRS_ELEM kFlagRepeated[] = {
    {nullptr, PRS_FLAG, PRS_LOOP_END, &kFlag}, Tok(u"x", PRS_MUST), End()};
const PRS_ELEM kMustInGroup[] = {
    Tok(u"(", PRS_LOOP), {nullptr, PRS_IDENT, PRS_MUST, nullptr}, Tok(u")", PRS_LOOP_END), End()};
const PRS_ELEM kGroupOpen[] = {Tok(u";", PRS_OPTION), Tok(u"(", PRS_LOOP), Tok(u"x", PRS_LOOP),
                               End()};
const PRS_ELEM kChoiceOpen[] = {Tok(u"a", PRS_ALT), Tok(u"b", PRS_ALT), End()};
// Matches without reading when "a" is not there.
const PRS_ELEM kMaybeA[] = {Tok(u"a", PRS_OPTION), End()};
const PRS_ELEM kRepeatMaybe[] = {Sub(u"MaybeA", kMaybeA, PRS_LOOP_END), Tok(u";", PRS_MUST), End()};
const PRS_ELEM kGroupMaybe[] = {Tok(u"x", PRS_MUST),
                                Sub(u"MaybeA", kMaybeA, PRS_LOOP),
                                {nullptr, PRS_IDENT, PRS_OPTION, nullptr},
                                Sub(u"MaybeA", kMaybeA, PRS_LOOP_END),
                                End()};
// Expr := Term ["+" Expr];  Term := Expr | name: Expr enters Term, which
// enters Expr, before a token is read.
extern const PRS_ELEM kTerm[];
const PRS_ELEM kExpr[] = {Sub(u"Term", kTerm, PRS_MUST), Tok(u"+", PRS_OPTION), End()};
const PRS_ELEM kTerm[] = {
    Sub(u"Expr", kExpr, PRS_ALT), {nullptr, PRS_IDENT, PRS_ALT_LAST, nullptr}, End()};
const PRS_ELEM kLeftRecursive[] = {Tok(u"=", PRS_OPTION), Sub(u"Expr", kExpr, PRS_MUST), End()};
// A table that enters itself after an optional element that may read nothing.
extern const PRS_ELEM kSelf[];
const PRS_ELEM kSelf[] = {Tok(u"-", PRS_OPTION), Sub(u"Self", kSelf, PRS_OPTION),
                          Tok(u"x", PRS_MUST), End()};
const PRS_ELEM kEmpty[] = {End()};
const PRS_ELEM kDeadAlt[] = {Tok(u"a", PRS_ALT), Sub(u"Nothing", kEmpty, PRS_ALT),
                             Tok(u"b", PRS_ALT_LAST), End()};

struct BrokenCase : kvtest::NamedRow<BrokenCase>
{
    explicit BrokenCase(const char* what) : rule(what) {}
    BrokenCase& Top(const PRS_ELEM* table) { return Set(top, table); }
    BrokenCase& ExpectCode(int c) { return Set(code, c); }
    // The whole of Format for the one finding.
    BrokenCase& ExpectFinding(const char* text) { return Set(finding, text); }

    const char* rule;
    const PRS_ELEM* top = nullptr;
    int code = 0;
    const char* finding = "";
};

TEST(GrammarCheck, EachBrokenTableGivesItsFinding)
{
    const BrokenCase cases[] = {
        BrokenCase("null top")
            .Top(nullptr)
            .ExpectCode(PRS_CHECK_NULL_TOP)
            .ExpectFinding("(top): the top table is null"),
        BrokenCase("bad kind")
            .Top(kBadKind)
            .ExpectCode(PRS_CHECK_BAD_KIND)
            .ExpectFinding("(top)[0]: invalid kind 8"),
        BrokenCase("bad code")
            .Top(kBadFlow)
            .ExpectCode(PRS_CHECK_BAD_FLOW)
            .ExpectFinding("(top)[0]: invalid control code 7"),
        BrokenCase("nameless sub-table")
            .Top(kNoName)
            .ExpectCode(PRS_CHECK_TABLE_NO_NAME)
            .ExpectFinding("(top)[0]: PRS_TABLE element without a name"),
        BrokenCase("null sub-table")
            .Top(kNoTable)
            .ExpectCode(PRS_CHECK_TABLE_NO_TABLE)
            .ExpectFinding("(top)[1]: PRS_TABLE element \"Body\" without a table (null)"),
        BrokenCase("no text")
            .Top(kNoText)
            .ExpectCode(PRS_CHECK_NO_TEXT)
            .ExpectFinding("(top)[1]: PRS_PEEK_NOCASE element without a text"),
        BrokenCase("no flag")
            .Top(kNoFlag)
            .ExpectCode(PRS_CHECK_FLAG_NO_ADDRESS)
            .ExpectFinding("(top)[0]: PRS_FLAG element without the address of a flag"),
        BrokenCase("look-ahead last")
            .Top(kPeekLast)
            .ExpectCode(PRS_CHECK_PEEK_LAST)
            .ExpectFinding("(top)[1]: PRS_PEEK element last before PRS_END: when it is false the "
                           "walk steps over "
                           "the element after it"),
        BrokenCase("repeated flag")
            .Top(kFlagRepeated)
            .ExpectCode(PRS_CHECK_PEEK_REPEATED)
            .ExpectFinding("(top)[0]: PRS_FLAG element with PRS_LOOP_END: a look-ahead or flag "
                           "element is never "
                           "repeated (when it is true, its control code is not applied)"),
        BrokenCase("required member")
            .Top(kMustInGroup)
            .ExpectCode(PRS_CHECK_REQUIRED_IN_GROUP)
            .ExpectFinding("(top)[1]: PRS_MUST inside the repeated group that begins at element 0: "
                           "members are "
                           "PRS_LOOP or PRS_OPTION, since a failed head passes over them"),
        BrokenCase("open group")
            .Top(kGroupOpen)
            .ExpectCode(PRS_CHECK_GROUP_OPEN)
            .ExpectFinding("(top)[1]: repeated group without its PRS_LOOP_END before PRS_END"),
        BrokenCase("open choice")
            .Top(kChoiceOpen)
            .ExpectCode(PRS_CHECK_CHOICE_OPEN)
            .ExpectFinding("(top)[0]: choice without its PRS_ALT_LAST before PRS_END"),
        BrokenCase("repeated element reads nothing")
            .Top(kRepeatMaybe)
            .ExpectCode(PRS_CHECK_ENDLESS_LOOP)
            .ExpectFinding(
                "(top)[0]: the repeated element (MaybeA) can match without reading a token, so the "
                "walk would repeat it for ever"),
        BrokenCase("repeated group reads nothing")
            .Top(kGroupMaybe)
            .ExpectCode(PRS_CHECK_ENDLESS_LOOP)
            .ExpectFinding("(top)[1]: the repeated group of elements 1 to 3 (MaybeA) can match "
                           "without reading "
                           "a token, so the walk would repeat it for ever"),
        BrokenCase("left recursion")
            .Top(kLeftRecursive)
            .ExpectCode(PRS_CHECK_SELF_REACH)
            .ExpectFinding(
                "Expr[0]: the table reaches itself again without reading a token: Expr -> Term -> "
                "Expr"),
        BrokenCase("self after an option")
            .Top(kSelf)
            .ExpectCode(PRS_CHECK_SELF_REACH)
            .ExpectFinding(
                "(top)[1]: the table reaches itself again without reading a token: (top) -> Self"),
        BrokenCase("dead alternative")
            .Top(kDeadAlt)
            .ExpectCode(PRS_CHECK_DEAD_ALT)
            .ExpectFinding(
                "(top)[2]: alternative that is never tried: the alternative at element 1 (Nothing) "
                "always matches, also without reading a token"),
    };
    for (const BrokenCase& c : cases)
    {
        SCOPED_TRACE(c.rule);
        CGrammarCheck check;
        EXPECT_FALSE(check.Check(c.top));
        ASSERT_EQ(check.GetCount(), 1);
        EXPECT_EQ(check.GetAt(0).nCode, c.code);
        EXPECT_EQ(Utf8(check.Format(0)), c.finding);
    }
}

TEST(GrammarCheck, TableWithoutEndStopsAtTheBound)
{
    // Five elements with PRS_END: a bound of five reads them all.
    EXPECT_TRUE(Findings(kFive, 5).empty());
    EXPECT_EQ(Findings(kFive, 4), std::vector<std::string>{"(top): no PRS_END within 4 elements"});
    const PRS_ELEM top[] = {Tok(u"a", PRS_MUST), Sub(u"Five", kFive, PRS_MUST), End()};
    CGrammarCheck check;
    check.m_nMaxElements = 0; // counts as 1
    EXPECT_FALSE(check.Check(top));
    ASSERT_EQ(check.GetCount(), 1);
    EXPECT_EQ(check.GetAt(0).nCode, PRS_CHECK_NO_END);
    EXPECT_EQ(check.GetAt(0).pTable, top);
    EXPECT_EQ(check.GetCount(), 1);
    EXPECT_THROW(check.GetAt(1), CInvalidArgException);
    EXPECT_THROW(check.Format(-1), CInvalidArgException);
    // A new check replaces the findings.
    check.m_nMaxElements = 65536;
    EXPECT_TRUE(check.Check(top));
    EXPECT_EQ(check.GetCount(), 0);
}

TEST(GrammarCheck, TableReachedTwiceIsReadOnceUnderItsShortestPath)
{
    const PRS_ELEM shared[] = {{nullptr, 0, PRS_MUST, nullptr}, Tok(u"x", PRS_MUST), End()};
    const PRS_ELEM inner[] = {Tok(u"(", PRS_COMMIT), Sub(u"Shared", shared, PRS_MUST), End()};
    const PRS_ELEM outer[] = {Tok(u"[", PRS_COMMIT), Sub(u"Inner", inner, PRS_MUST), End()};
    const PRS_ELEM top[] = {Sub(u"Outer", outer, PRS_ALT), Sub(u"Shared", shared, PRS_ALT_LAST),
                            End()};
    EXPECT_EQ(Findings(top), std::vector<std::string>{"Shared[0]: invalid kind 0"});
    const PRS_ELEM top2[] = {Sub(u"Outer", outer, PRS_MUST), End()};
    EXPECT_EQ(Findings(top2), std::vector<std::string>{"Outer/Inner/Shared[0]: invalid kind 0"});
}

TEST(GrammarCheck, FindingsComeInTableOrderAndAllAreListed)
{
    const PRS_ELEM sub[] = {Tok(nullptr, PRS_MUST), Tok(u"a", 9), End()};
    const PRS_ELEM top[] = {Tok(u"a", PRS_ALT), Sub(u"Sub", sub, PRS_ALT), End()};
    EXPECT_EQ(Findings(top),
              (std::vector<std::string>{"(top)[0]: choice without its PRS_ALT_LAST before PRS_END",
                                        "Sub[0]: PRS_TOKEN element without a text",
                                        "Sub[1]: invalid control code 9"}));
}

// Paths that the walk can take only with one answer of a flag or of the
// action object count.
TEST(GrammarCheck, BothAnswersOfFlagsCount)
{
    // Empty only when the flag is false: still a repetition that can read
    // nothing.
    const PRS_ELEM maybe[] = {{nullptr, PRS_FLAG, PRS_OPTION, &kFlag}, Tok(u"a", PRS_MUST), End()};
    const PRS_ELEM top[] = {Sub(u"Maybe", maybe, PRS_LOOP_END), End()};
    EXPECT_EQ(Findings(top), std::vector<std::string>{
                                 "(top)[0]: the repeated element (Maybe) can match without reading "
                                 "a token, so the walk would repeat it for ever"});
    // A required look-ahead reads nothing but lets only one token through.
    const PRS_ELEM peeked[] = {{nullptr, PRS_PEEK, PRS_MUST, u"a"}, Tok(u"a", PRS_MUST), End()};
    const PRS_ELEM top2[] = {Sub(u"Peeked", peeked, PRS_LOOP_END), End()};
    EXPECT_TRUE(Findings(top2).empty());
}

// Passed over, a look-ahead ends a choice like any element with its code;
// it opens none, since when true it goes on without its code.
TEST(GrammarCheck, LookAheadClosesAChoiceButOpensNone)
{
    const PRS_ELEM closes[] = {
        Tok(u"a", PRS_ALT), {nullptr, PRS_PEEK, PRS_ALT_LAST, u"b"}, Tok(u"b", PRS_MUST), End()};
    EXPECT_TRUE(Findings(closes).empty());
    const PRS_ELEM opensNone[] = {{nullptr, PRS_FLAG, PRS_ALT, &kFlag}, Tok(u"x", PRS_MUST), End()};
    EXPECT_TRUE(Findings(opensNone).empty());
}

TEST(GrammarCheck, DeepAndCyclicGrammarsNeedNoRecursion)
{
    // 100000 tables, each entering the next: checked without a stack that
    // grows with the depth.
    const int depth = 100000;
    std::vector<std::vector<PRS_ELEM>> tables(depth);
    for (std::vector<PRS_ELEM>& table : tables)
        table.reserve(3); // the tables keep their addresses when changed below
    for (int i = depth - 1; i >= 0; --i)
    {
        if (i == depth - 1)
            tables[i] = {Tok(u"x", PRS_MUST), End()};
        else
            tables[i] = {Sub(u"T", tables[i + 1].data(), PRS_MUST), End()};
    }
    EXPECT_TRUE(Findings(tables[0].data()).empty());
    // Closed into a ring, they reach themselves without a token: one finding.
    tables[depth - 1] = {Sub(u"T", tables[0].data(), PRS_MUST), End()};
    CGrammarCheck check;
    EXPECT_FALSE(check.Check(tables[0].data()));
    ASSERT_EQ(check.GetCount(), 1);
    EXPECT_EQ(check.GetAt(0).nCode, PRS_CHECK_SELF_REACH);
    EXPECT_EQ(check.GetAt(0).strTable, u"(top)");
    // Behind a token the same ring is fine.
    tables[depth - 1] = {Tok(u"(", PRS_MUST), Sub(u"T", tables[0].data(), PRS_MUST), End()};
    EXPECT_TRUE(Findings(tables[0].data()).empty());
}

// Groups whose heads can be true or false at every element give the walk
// many ways through one table; past a bound on them, the table is reported
// instead of being followed for ever.
TEST(GrammarCheck, TangledTableIsReportedNotFollowed)
{
    std::vector<PRS_ELEM> table;
    for (int i = 0; i < 400; ++i)
    {
        table.push_back({nullptr, PRS_FLAG, PRS_OPTION, &kFlag});
        table.push_back(Tok(u"a", PRS_LOOP));
    }
    table.push_back(Tok(u";", PRS_MUST));
    table.push_back(End());
    CGrammarCheck check;
    EXPECT_FALSE(check.Check(table.data()));
    bool tangled = false;
    for (int i = 0; i < check.GetCount(); ++i)
        tangled = tangled || check.GetAt(i).nCode == PRS_CHECK_TOO_TANGLED;
    EXPECT_TRUE(tangled);
}

// Tables of random kinds, codes, names and pointers (texts, other tables,
// null), each ending with PRS_END: every one is checked to a list of
// findings, and the check of the same grammar gives the same list.
TEST(GrammarCheck, RandomTablesEndInFindings)
{
    std::mt19937 random(12345);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const bool flag = false;
    for (int round = 0; round < 3000; ++round)
    {
        const int count = 1 + pick(6);
        std::vector<std::vector<PRS_ELEM>> tables(count);
        for (std::vector<PRS_ELEM>& table : tables)
            table.reserve(12);
        for (std::vector<PRS_ELEM>& table : tables)
        {
            const int length = pick(10);
            for (int i = 0; i < length; ++i)
            {
                PRS_ELEM e{pick(4) ? u"T" : nullptr, pick(16) - 1, pick(9) - 1, nullptr};
                if (e.nKind == PRS_END)
                    e.nKind = PRS_TABLE;
                // A pointer of the kind's own type, or null: a table for a
                // sub-table element, a flag for a flag element.
                if (pick(5) > 0)
                    e.pData = e.nKind == PRS_TABLE
                                  ? static_cast<const void*>(tables[pick(count)].data())
                              : e.nKind == PRS_FLAG ? static_cast<const void*>(&flag)
                                                    : static_cast<const void*>(u"a");
                table.push_back(e);
            }
            table.push_back(End());
        }
        CGrammarCheck first;
        CGrammarCheck second;
        first.Check(tables[0].data());
        second.Check(tables[0].data());
        ASSERT_EQ(first.GetCount(), second.GetCount());
        for (int i = 0; i < first.GetCount(); ++i)
            ASSERT_EQ(first.Format(i), second.Format(i));
    }
}

// Every grammar of the tests and examples that keeps the rules.
TEST(GrammarCheck, GrammarsOfTestsAndExamplesPass)
{
    struct Named
    {
        const char* name;
        const PRS_ELEM* top;
    };
    const Named grammars[] = {
        {"code parser tests: statement", cpfix::kStatement},
        {"shared test grammar: program", kvtest::kProgram},
        {"hardening tests: program", harden::kProgram},
#ifdef KVPARSER_HAVE_KVCHECK_GRAMMAR
        {"kvcheck: program", g_StatementProgram},
#endif
    };
    for (const Named& g : grammars)
        EXPECT_EQ(Findings(g.top), std::vector<std::string>{}) << g.name;
}
} // namespace
