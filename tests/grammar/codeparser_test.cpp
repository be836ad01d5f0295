// The table interpreter, the token reader and the error codes of CCodeParser:
// the statement grammar end to end, every kind and control code, the commit
// mechanism, table faults and the stop-at-token test.
#include "GrammarCheck.h"
#include "NamedRow.h"
#include "codeparser_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The library names this friend in its namespace.
namespace kvparser
{
// Only for what no result, code, position or callback shows: where a read
// that found nothing leaves the index, and the state of a new object that
// every parse sets afresh before reading it.
struct KvParserTestAccess
{
    // Runs one table directly, without the entry points that cut the text and judge left-over
    // tokens. The index goes in and out by reference: it names the token to start at, and
    // afterwards shows where the walk stopped, which a test can compare.
    static bool ParseTab(CCodeParser& cp, const PRS_ELEM* table, int& index, const char16_t* name)
    {
        return cp.ParseTab(table, index, name);
    }
    // Collects eight fields as one list, so that a single comparison with eight zeros covers them.
    // Vectors of different length never compare equal, so a field added here needs one more zero
    // in NewObjectStartsCleared.
    static std::vector<long long> ResetByEveryParse(const CCodeParser& cp)
    {
        return {cp.m_nDebugLevel, cp.m_nDebugLine, cp.m_nDebugMode, cp.m_bDebugOff,
                cp.m_bAbort,      cp.m_nDepth,     static_cast<long long>(cp.m_eWalkStop),
                cp.m_DebugFile.IsOpen()};
    }
};
} // namespace kvparser
using kvparser::KvParserTestAccess;

namespace
{
using cpfix::Log;
using cpfix::RecAction;
using cpfix::RecObserver;
using A = KvParserTestAccess;

// Closes a table. The parser is handed a bare pointer to the first element and no length, so this
// element is the sole mark of where the table stops.
constexpr PRS_ELEM End()
{
    return {nullptr, PRS_END, 0, nullptr};
}
// A literal element that compares case-sensitively. The four fields are name, kind, control code
// and data; what the data pointer means depends on the kind: here the text, elsewhere a sub-table,
// the address of a flag or the datum passed to CheckToken.
constexpr PRS_ELEM Tok(const char16_t* text, int flow)
{
    return {nullptr, PRS_TOKEN, flow, text};
}

// Returns a copy of the log without the lines that start with the prefix, the others in their old
// order. "O." drops what the observer heard, "O.OnPosition" just the positions. An empty prefix
// would drop the whole log.
Log Without(const Log& log, const std::string& prefix)
{
    Log out;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) != 0)
            out.push_back(line);
    return out;
}

// Named pieces of an expected call log (R is the root action object, each
// sub-table's object is labelled with its name, O is the observer).
Log operator+(Log a, const Log& b)
{
    // The left operand is a copy, so appending to it leaves the caller's piece unchanged. The
    // order of the operands is the order of the calls, which lets an expected log be written as a
    // sum that reads like the walk.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::string Flag(bool value)
{
    return value ? "true" : "false";
}
// The top run has no table name, hence the nulls. The observer hears of the parse before the
// action object is asked for anything. Use this just for parses with an observer; without one the
// first line is missing.
Log TopRunBegins()
{
    return {"O.OnParseBegin", "R.NewAction(null)", "R.BeginTable(null)"};
}
// Entering a sub-table takes two calls on two objects: R is asked for an object, then that object
// is told to begin. Enters("Print") gives "R.NewAction(Print)" and "Print.BeginTable(Print)". A
// refused run stops after the first of them, so this piece does not fit it.
Log Enters(const std::string& table)
{
    return {"R.NewAction(" + table + ")", table + ".BeginTable(" + table + ")"};
}
// A token read on line 0 with its span, "start-end".
Log Reads(const std::string& token, const std::string& span)
{
    // The token and its position are reported as a pair, token first. A token that was given back
    // and read again is heard again, so the same pair may appear twice: in "VAR a , b ;" the last
    // token is read once by the head "," and once by the element ";".
    return {"O.OnToken(" + token + ")", "O.OnPosition(0:" + span + ")"};
}
Log Literal(const std::string& table, const std::string& text, bool matched, int flow)
{
    // The text is that of the table element, not of the token read, and the control code is
    // written as its number. For the head of the repetition, Literal("VarDecl", ",", true,
    // PRS_LOOP) gives "VarDecl.OnLiteral(,,true,5)".
    return {table + ".OnLiteral(" + text + "," + Flag(matched) + "," + std::to_string(flow) + ")"};
}
Log Checks(const std::string& table, const std::string& token, const std::string& datum)
{
    // The datum is written as a label: "null" for an element without data, "number" for the one
    // that carries cpfix::kNumber. The answer of CheckToken is not logged; it shows in what
    // follows, such as Error(10) after a refusal.
    return {table + ".CheckToken(" + token + "," + datum + ")"};
}
Log Error(int code)
{
    return {"O.OnError(" + std::to_string(code) + ")"};
}
// The sub-table run ends (EndTable, or FailTable) and R hears the result.
Log Leaves(const std::string& table, bool ok)
{
    // The run's own object hears the end first and the enclosing object second. This covers runs
    // where both agree. A run whose EndTable refuses has an EndTable line and still a false
    // OnSubTable, so RefusedEndOfCommittedRunMutesWithoutFailTable looks for its lines one by one.
    return {table + (ok ? ".EndTable(" : ".FailTable(") + table + ")",
            "R.OnSubTable(" + table + "," + Flag(ok) + ")"};
}
Log TopRunEnds(bool ok)
{
    // One flag serves both lines, so this fits when the walk and the whole parse have the same
    // result. With a token left over, or after an abort, EndTable may be followed by
    // OnParseEnd(false); tests of those cases write the two lines out.
    return {ok ? "R.EndTable(null)" : "R.FailTable(null)", "O.OnParseEnd(" + Flag(ok) + ")"};
}

// A code parser over the usual tokenizer, with the statement grammar, the
// keywords and the recording action object; the observer is optional.
class CodeParserTest : public ::testing::Test
{
protected:
    // The action object and the observer write to the same log, so the order of calls between the
    // two can be checked as well as the order within each. The observer is built here but is not
    // attached until Observe() is called.
    CodeParserTest() : action(log), observer(log)
    {
        cpfix::SetUpTokenizer(tok);
        cp.SetParser(&tok);
        cp.SetParseTable(cpfix::kStatement);
        cp.SetKeywords(cpfix::kKeywords);
        cp.m_pAction = &action;
    }

    bool Parse(const char16_t* text)
    {
        // Each parse is judged on its own calls, so the log starts empty. Iterators into the log
        // from an earlier parse are no longer valid after this.
        log.clear();
        // Set again before each parse because a refused top run leaves the parser's action pointer
        // null, and the next parse would then fail with code 5.
        cp.m_pAction = &action;
        return cp.ParseLine(text, nullptr);
    }
    // The table stays set after the call, so a later Parse() in the same test uses it too. Pass
    // one that lives at least as long as the parses that follow.
    bool ParseWith(const PRS_ELEM* table, const char16_t* text)
    {
        cp.SetParseTable(table);
        return Parse(text);
    }
    void Observe() { cp.m_pObserver = &observer; }
    // Walks table as a sub-table with another after it, and tells whether the
    // walk still enters that other one: an abort would keep it out.
    bool EntersASubTableAfter(const PRS_ELEM* table, const char16_t* text)
    {
        // Both elements are optional, so an ordinary failure of the first does not keep the walk
        // from the second; just an abort does. With kStatement, "VAR a , ;" mutes and Probe is
        // still entered, while "PRINT x ;" aborts and Probe is absent from the log. The caller
        // must have attached the observer, since without one no failure aborts.
        const PRS_ELEM outer[] = {{u"Tried", PRS_TABLE, PRS_OPTION, table},
                                  {u"Probe", PRS_TABLE, PRS_OPTION, cpfix::kPrint},
                                  {nullptr, PRS_END, 0, nullptr}};
        ParseWith(outer, text);
        // The table above is local to this method, so the parser must not keep pointing at it
        // after the return.
        cp.SetParseTable(cpfix::kStatement);
        return std::find(log.begin(), log.end(), "R.NewAction(Probe)") != log.end();
    }

    // The log comes first because members are built in the order they are declared, and the action
    // object and the observer receive it in their constructors. Moving it below them would hand
    // them an object not yet built.
    Log log;
    CParser tok;
    CCodeParser cp;
    RecAction action;
    RecObserver observer;
};

// ---------------------------------------------------------------------------
// The statement grammar

struct ExampleCase : kvtest::NamedRow<ExampleCase>
{
    // One input with or without an observer. A row that leaves out an expectation expects false
    // and code 0, so a successful row must say so.
    explicit ExampleCase(const char16_t* text) : input(text) {}
    ExampleCase& Observed(bool v) { return Set(observer, v); }
    ExampleCase& ExpectOk(bool v) { return Set(ok, v); }
    ExampleCase& ExpectCode(int v) { return Set(code, v); }

    const char16_t* input;
    bool observer = false;
    bool ok = false;
    int code = 0;
};

TEST(CodeParserExample, EveryInputGivesItsResultAndCode)
{
    // The code is the last one recorded, not a sign of failure: "PRINT 42 ;" succeeds with 2, left
    // by VAR meeting PRINT. The observer matters for "VAR a , ;": with it the committed failure
    // mutes and 10 stands; without it Print is tried next and its mismatch puts 2 in place of the
    // 10. "PRINT x ;" has no alternative after it, so 10 stands both ways.
    const ExampleCase cases[] = {
        ExampleCase(u"VAR a ;").Observed(true).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"VAR a ;").Observed(false).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"var a , b , c ;").Observed(true).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"var a , b , c ;").Observed(false).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"PRINT 42 ;").Observed(true).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"PRINT 42 ;").Observed(false).ExpectOk(true).ExpectCode(2),
        ExampleCase(u"VAR a , ;").Observed(true).ExpectOk(false).ExpectCode(10),
        ExampleCase(u"VAR a , ;").Observed(false).ExpectOk(false).ExpectCode(2),
        ExampleCase(u"VAR PRINT ;").Observed(true).ExpectOk(false).ExpectCode(9),
        ExampleCase(u"VAR PRINT ;").Observed(false).ExpectOk(false).ExpectCode(2),
        ExampleCase(u"a ;").Observed(true).ExpectOk(false).ExpectCode(2),
        ExampleCase(u"a ;").Observed(false).ExpectOk(false).ExpectCode(2),
        ExampleCase(u"PRINT x ;").Observed(true).ExpectOk(false).ExpectCode(10),
        ExampleCase(u"PRINT x ;").Observed(false).ExpectOk(false).ExpectCode(10),
    };
    for (const ExampleCase& c : cases)
    {
        SCOPED_TRACE(cpfix::Narrow(c.input) +
                     (c.observer ? " with observer" : " without observer"));
        // All objects are new for each row, so that a muted observer, a recorded code or an old
        // token array cannot affect the next row.
        Log log;
        CParser tok;
        cpfix::SetUpTokenizer(tok);
        CCodeParser cp(&tok, cpfix::kStatement);
        cp.SetKeywords(cpfix::kKeywords);
        RecAction action(log);
        RecObserver observer(log);
        cp.m_pAction = &action;
        if (c.observer)
            cp.m_pObserver = &observer;
        EXPECT_EQ(cp.ParseLine(c.input, nullptr), c.ok);
        EXPECT_EQ(cp.GetError(), c.code);
    }
}

TEST_F(CodeParserTest, DeclarationWithTwoNamesCallsInOrder)
{
    Observe();
    EXPECT_TRUE(Parse(u"VAR a , b ;"));
    const Log expected = TopRunBegins() + Enters("VarDecl") + Reads("VAR", "0-3") +
                         Literal("VarDecl", "VAR", true, PRS_COMMIT) + Reads("a", "4-5") +
                         Checks("VarDecl", "a", "null") + Reads(",", "6-7") +
                         Literal("VarDecl", ",", true, PRS_LOOP) + Reads("b", "8-9") +
                         Checks("VarDecl", "b", "null") +
                         // The head of the next iteration meets ";": code 2, and the group ends.
                         Reads(";", "10-11") + Error(2) + Literal("VarDecl", ",", false, PRS_LOOP) +
                         Reads(";", "10-11") + Literal("VarDecl", ";", true, PRS_MUST) +
                         Leaves("VarDecl", true) + TopRunEnds(true);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(cp.GetError(), 2);
    // The VarDecl run had an object of its own; after the parse the parser points at the root
    // object again.
    EXPECT_EQ(cp.m_pAction, &action);

    // The walk stops behind the fifth token: a sixth is the one left over.
    EXPECT_FALSE(Parse(u"VAR a , b ; c"));
    // Code 2 alone would not tell this failure from the successful parse above, which also ends
    // with 2. The position does: the last token read is the "c" at offset 12, behind the complete
    // declaration.
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_EQ(cp.GetPosition().m_nStart, 12);
}

TEST_F(CodeParserTest, CommittedFailureInRepetitionMutesWithoutAbort)
{
    Observe();
    EXPECT_FALSE(Parse(u"VAR a , ;"));
    const Log expected = TopRunBegins() + Enters("VarDecl") + Reads("VAR", "0-3") +
                         Literal("VarDecl", "VAR", true, PRS_COMMIT) + Reads("a", "4-5") +
                         Checks("VarDecl", "a", "null") + Reads(",", "6-7") +
                         Literal("VarDecl", ",", true, PRS_LOOP) + Reads(";", "8-9") +
                         Checks("VarDecl", ";", "null") + Error(10) + Leaves("VarDecl", false) +
                         // Muted from here on, but not aborted: Print is still
                         // entered, and reads and fails unheard.
                         Enters("Print") + Literal("Print", "PRINT", false, PRS_COMMIT) +
                         Leaves("Print", false) + TopRunEnds(false);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(cp.GetError(), 10);
    EXPECT_TRUE(observer.m_bMute);
}

TEST_F(CodeParserTest, CommittedFailureAtRequiredElementAborts)
{
    Observe();
    EXPECT_FALSE(Parse(u"PRINT x ;"));
    const Log expected =
        TopRunBegins() + Enters("VarDecl") + Reads("PRINT", "0-5") + Error(2) +
        Literal("VarDecl", "VAR", false, PRS_COMMIT) + Leaves("VarDecl", false) + Enters("Print") +
        Reads("PRINT", "0-5") + Literal("Print", "PRINT", true, PRS_COMMIT) + Reads("x", "6-7") +
        Checks("Print", "x", "number") + Error(10) + Leaves("Print", false) + TopRunEnds(false);
    // The first alternative fails before its commit element has matched, so the choice goes on to
    // Print. There PRINT matches and commits, and the refused "x" can no longer be recovered from:
    // one Error(10) is heard and then just the ends of the two runs.
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(observer.m_bMute);
    EXPECT_EQ(cp.GetError(), 10);
    // Aborted: the same failure keeps the walk out of any later sub-table.
    EXPECT_FALSE(EntersASubTableAfter(cpfix::kStatement, u"PRINT x ;"));
    EXPECT_TRUE(EntersASubTableAfter(cpfix::kStatement, u"VAR a , ;"));
}

// ---------------------------------------------------------------------------
// Kinds and control codes, judged by result and code

bool g_flag = false;

const PRS_ELEM kTokA[] = {Tok(u"a", PRS_MUST), End()};
const PRS_ELEM kNoCaseVar[] = {{nullptr, PRS_TOKEN_NOCASE, PRS_MUST, u"var"}, End()};
const PRS_ELEM kAThenB[] = {Tok(u"a", PRS_MUST), Tok(u"b", PRS_MUST), End()};
// When "a" is missing its token is given back and "b" gets to read it. The mismatch still records
// code 2, so the input "b" succeeds with 2 while "a b" succeeds with 0.
const PRS_ELEM kOptionalA[] = {Tok(u"a", PRS_OPTION), Tok(u"b", PRS_MUST), End()};
// Elements with PRS_ALT up to and including the one with PRS_ALT_LAST form one choice. A match
// passes over the rest of it: for "a ;" the walk goes from "a" straight to ";". If the last one
// fails too, the table fails, as for "d ;".
const PRS_ELEM kChoice[] = {Tok(u"a", PRS_ALT), Tok(u"b", PRS_ALT), Tok(u"c", PRS_ALT_LAST),
                            Tok(u";", PRS_MUST), End()};
// PRS_LOOP_END on an element outside a group repeats that element alone, zero or more times. The
// repetition ends with the first failure, whose token goes back to ";", so success here carries
// code 2.
const PRS_ELEM kRepeatA[] = {Tok(u"a", PRS_LOOP_END), Tok(u";", PRS_MUST), End()};
// PRS_LOOP opens a group whose first element is the head, and PRS_LOOP_END closes it. Only the
// head may fail quietly: ";" at "(" ends the repetition, but after a matched "(" the remaining
// members are needed, so "( a ;" fails at ")" with code 2.
const PRS_ELEM kGroup[] = {Tok(u"(", PRS_LOOP),
                           {nullptr, PRS_IDENT, PRS_LOOP, nullptr},
                           Tok(u")", PRS_LOOP_END),
                           Tok(u";", PRS_MUST),
                           End()};
// A required member inside a group: when the head fails it is passed over
// and judged by the head's false result.
const PRS_ELEM kGroupWithMust[] = {
    Tok(u"(", PRS_LOOP), {nullptr, PRS_IDENT, PRS_MUST, nullptr}, Tok(u")", PRS_LOOP_END), End()};
const PRS_ELEM kOptionalIdent[] = {{nullptr, PRS_IDENT, PRS_OPTION, nullptr}, End()};
// For "x" the value element reads the token, CheckToken refuses it with code 10, and the token
// goes back to be matched by the literal. The parse succeeds and the 10 remains.
const PRS_ELEM kOptionalNumber[] = {
    {nullptr, PRS_VALUE, PRS_OPTION, &cpfix::kNumber}, Tok(u"x", PRS_MUST), End()};
// PRS_EXCEPT consumes one token that differs from its text. Its failure records no code: "; ;"
// fails at the first element and the code stays 0.
const PRS_ELEM kExcept[] = {{nullptr, PRS_EXCEPT, PRS_MUST, u";"}, Tok(u";", PRS_MUST), End()};
// An optional look-ahead decides about the element after it. For "x y" it holds and both literals
// are walked; for "y" it does not, the literal "x" is stepped over and "y" matches. The look-ahead
// itself consumes nothing, so the literal behind it must still read the token.
const PRS_ELEM kPeek[] = {
    {nullptr, PRS_PEEK, PRS_OPTION, u"x"}, Tok(u"x", PRS_MUST), Tok(u"y", PRS_MUST), End()};
const PRS_ELEM kPeekNoCase[] = {
    {nullptr, PRS_PEEK_NOCASE, PRS_OPTION, u"x"}, Tok(u"X", PRS_MUST), Tok(u"y", PRS_MUST), End()};
// With PRS_MUST a look-ahead that does not hold fails the table rather than stepping over one
// element. No code is recorded, so "y" fails with 0.
const PRS_ELEM kPeekRequired[] = {{nullptr, PRS_PEEK, PRS_MUST, u"x"}, Tok(u"x", PRS_MUST), End()};
// The flag is true, so PRS_ALT is not consulted: applied, it would pass over
// the token element.
const bool kTrueFlag = true;
const PRS_ELEM kFlagTrueAlt[] = {
    {nullptr, PRS_FLAG, PRS_ALT, &kTrueFlag}, Tok(u"x", PRS_MUST), End()};
// The element holds the address of the flag, not its value, so the table can be constant while the
// rows set the flag before their parse. False steps over "x" just as a false look-ahead does.
const PRS_ELEM kFlagOptional[] = {
    {nullptr, PRS_FLAG, PRS_OPTION, &g_flag}, Tok(u"x", PRS_MUST), Tok(u"y", PRS_MUST), End()};
// Differs from kTokenComma below in the kind of the middle element alone. With "," set as a
// separator, this kind reads the comma, while the literal there is never shown it: the comma is
// passed over, the literal meets "b" and fails with code 2.
const PRS_ELEM kSeparatorKind[] = {
    Tok(u"a", PRS_MUST), {nullptr, PRS_SEPARATOR, PRS_MUST, u","}, Tok(u"b", PRS_MUST), End()};
const PRS_ELEM kTokenComma[] = {Tok(u"a", PRS_MUST), Tok(u",", PRS_MUST), Tok(u"b", PRS_MUST),
                                End()};
const PRS_ELEM kPeekPastSeparator[] = {
    Tok(u"a", PRS_MUST), {nullptr, PRS_PEEK, PRS_MUST, u"b"}, Tok(u"b", PRS_MUST), End()};
// With no element to examine the walk keeps its initial true. Together with an empty input this is
// a parse that reads nothing and succeeds.
const PRS_ELEM kEmptyTable[] = {End()};

struct KindCase : kvtest::NamedRow<KindCase>
{
    using Setup = std::function<void(CCodeParser&)>;

    // The name is only for the failure trace. Rows that leave out ExpectOk or ExpectCode expect
    // false and 0.
    explicit KindCase(const char* what) : name(what) {}
    KindCase& Table(const PRS_ELEM* t) { return Set(table, t); }
    KindCase& Input(const char16_t* text) { return Set(input, text); }
    // Runs on the code parser before the parse.
    KindCase& SetUp(Setup f) { return Set(setup, std::move(f)); }
    KindCase& ExpectOk(bool v) { return Set(ok, v); }
    KindCase& ExpectCode(int v) { return Set(code, v); }

    const char* name;
    const PRS_ELEM* table = nullptr;
    const char16_t* input = nullptr;
    bool ok = false;
    int code = 0;
    Setup setup;
};

// The list is passed as a bare pointer, so the null entry marks its end and must stay last.
const char16_t* const kCommaList[] = {u",", nullptr};

TEST(CodeParserKinds, ResultAndCodeOfEachConstruction)
{
    // Code 0 means that nothing was recorded, not that the parse succeeded, and a success may keep
    // the code of a failed try. "choice, last" on "c ;" meets two mismatches before "c" matches:
    // true with 2. "except, same token" is the opposite: false with 0.
    const KindCase cases[] = {
        KindCase("token matches").Table(kTokA).Input(u"a").ExpectOk(true).ExpectCode(0),
        KindCase("token is case-sensitive").Table(kTokA).Input(u"A").ExpectOk(false).ExpectCode(2),
        KindCase("no-case token").Table(kNoCaseVar).Input(u"VaR").ExpectOk(true).ExpectCode(0),
        KindCase("no token left").Table(kAThenB).Input(u"a").ExpectOk(false).ExpectCode(7),
        KindCase("token left over").Table(kTokA).Input(u"a b").ExpectOk(false).ExpectCode(2),
        KindCase("optional element missing")
            .Table(kOptionalA)
            .Input(u"b")
            .ExpectOk(true)
            .ExpectCode(2),
        KindCase("optional element there")
            .Table(kOptionalA)
            .Input(u"a b")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("choice, first").Table(kChoice).Input(u"a ;").ExpectOk(true).ExpectCode(0),
        KindCase("choice, last").Table(kChoice).Input(u"c ;").ExpectOk(true).ExpectCode(2),
        KindCase("choice, none").Table(kChoice).Input(u"d ;").ExpectOk(false).ExpectCode(2),
        KindCase("repeated element, none").Table(kRepeatA).Input(u";").ExpectOk(true).ExpectCode(2),
        KindCase("repeated element, three")
            .Table(kRepeatA)
            .Input(u"a a a ;")
            .ExpectOk(true)
            .ExpectCode(2),
        KindCase("group, two iterations")
            .Table(kGroup)
            .Input(u"( a ) ( b ) ;")
            .ExpectOk(true)
            .ExpectCode(2),
        KindCase("group, none").Table(kGroup).Input(u";").ExpectOk(true).ExpectCode(2),
        KindCase("group, end missing").Table(kGroup).Input(u"( a ;").ExpectOk(false).ExpectCode(2),
        KindCase("group, member refused")
            .Table(kGroup)
            .Input(u"( ; ) ;")
            .ExpectOk(false)
            .ExpectCode(10),
        KindCase("group with required member, head fails")
            .Table(kGroupWithMust)
            .Input(u"x")
            .ExpectOk(false)
            .ExpectCode(2),
        // ... also when the head ends the repetition after an iteration.
        KindCase("group with required member, iteration")
            .Table(kGroupWithMust)
            .Input(u"( a )")
            .ExpectOk(false)
            .ExpectCode(7),
        KindCase("keyword fails the table at once")
            .Table(kOptionalIdent)
            .Input(u"VAR")
            .ExpectOk(false)
            .ExpectCode(9),
        KindCase("keyword test is case-sensitive")
            .Table(kOptionalIdent)
            .Input(u"var")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("refused value gives the token back")
            .Table(kOptionalNumber)
            .Input(u"x")
            .ExpectOk(true)
            .ExpectCode(10),
        KindCase("except, other token").Table(kExcept).Input(u"x ;").ExpectOk(true).ExpectCode(0),
        KindCase("except, same token").Table(kExcept).Input(u"; ;").ExpectOk(false).ExpectCode(0),
        KindCase("peek true walks the next element")
            .Table(kPeek)
            .Input(u"x y")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("peek false steps over the next element")
            .Table(kPeek)
            .Input(u"y")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("peek ignoring case")
            .Table(kPeekNoCase)
            .Input(u"X y")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("required look-ahead holds")
            .Table(kPeekRequired)
            .Input(u"x")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("required look-ahead fails")
            .Table(kPeekRequired)
            .Input(u"y")
            .ExpectOk(false)
            .ExpectCode(0),
        KindCase("true flag is not judged by its code")
            .Table(kFlagTrueAlt)
            .Input(u"x")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("false flag steps over")
            .Table(kFlagOptional)
            .Input(u"y")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser&) { g_flag = false; }),
        KindCase("true flag walks on")
            .Table(kFlagOptional)
            .Input(u"x y")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser&) { g_flag = true; }),
        KindCase("first element PRS_END")
            .Table(kEmptyTable)
            .Input(u"")
            .ExpectOk(true)
            .ExpectCode(0),
        KindCase("separator token passed over")
            .Table(kAThenB)
            .Input(u"a , b")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser& cp) { cp.SetSeparators(kCommaList); }),
        KindCase("separator kind reads it")
            .Table(kSeparatorKind)
            .Input(u"a , b")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser& cp) { cp.SetSeparators(kCommaList); }),
        KindCase("token kind passes it over")
            .Table(kTokenComma)
            .Input(u"a , b")
            .ExpectOk(false)
            .ExpectCode(2)
            .SetUp([](CCodeParser& cp) { cp.SetSeparators(kCommaList); }),
        KindCase("peek passes it over")
            .Table(kPeekPastSeparator)
            .Input(u"a , b")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser& cp) { cp.SetSeparators(kCommaList); }),
        KindCase("separators enabled")
            .Table(kAThenB)
            .Input(u"a , b")
            .ExpectOk(false)
            .ExpectCode(2)
            .SetUp(
                [](CCodeParser& cp)
                {
                    cp.SetSeparators(kCommaList);
                    // Now the comma is an ordinary token. It reaches the literal "b" and gives
                    // code 2, where the same table and input succeed while separators are passed
                    // over.
                    cp.EnableSeparators(true);
                }),
        KindCase("upper case: token text in lower case never matches")
            .Table(kTokA)
            .Input(u"a")
            .ExpectOk(false)
            .ExpectCode(2)
            .SetUp([](CCodeParser& cp) { cp.m_bUpperCase = true; }),
        KindCase("upper case: no-case token matches")
            .Table(kNoCaseVar)
            .Input(u"Var")
            .ExpectOk(true)
            .ExpectCode(0)
            .SetUp([](CCodeParser& cp) { cp.m_bUpperCase = true; }),
    };
    for (const KindCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Log log;
        CParser tok;
        cpfix::SetUpTokenizer(tok);
        CCodeParser cp(&tok, c.table);
        cp.SetKeywords(cpfix::kKeywords);
        RecAction action(log);
        cp.m_pAction = &action;
        // Runs after the parser is built, so a row can change its settings, and before the parse,
        // which reads them. The two rows that use g_flag both set it, because it is shared and
        // would otherwise depend on the order of the rows.
        if (c.setup)
            c.setup(cp);
        // A named string runs the table over no token as well.
        EXPECT_EQ(cp.ParseNamedString(c.input, u"case"), c.ok);
        EXPECT_EQ(cp.GetError(), c.code);
    }
}

TEST_F(CodeParserTest, ChoicePassesOverTheRestWithoutCalls)
{
    // The literals "b" and "c" make no call at all after "a" has matched: elements passed over are
    // not reported as failed. When "c" is the one that matches, the two before it were examined
    // and are heard as false.
    EXPECT_TRUE(ParseWith(kChoice, u"a ;"));
    EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.OnLiteral(a,true,3)",
                        "R.OnLiteral(;,true,0)", "R.EndTable(null)"}));
    EXPECT_TRUE(ParseWith(kChoice, u"c ;"));
    EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.OnLiteral(a,false,3)",
                        "R.OnLiteral(b,false,3)", "R.OnLiteral(c,true,4)", "R.OnLiteral(;,true,0)",
                        "R.EndTable(null)"}));
}

// The action object hears each literal element's own text, whatever the
// token read: another spelling, another token, or none at all; the token
// string of the run then still reads the next token whole.
TEST_F(CodeParserTest, LiteralsTellTheElementTextWhateverWasRead)
{
    const PRS_ELEM table[] = {{nullptr, PRS_TOKEN_NOCASE, PRS_OPTION, u"var"},
                              Tok(u"xy", PRS_OPTION),
                              {nullptr, PRS_IDENT, PRS_OPTION, nullptr},
                              Tok(u";", PRS_MUST),
                              End()};
    struct Case
    {
        const char16_t* input;
        Log expected;
    };
    // Tokens are compared whole, so "variable" does not match "var" and goes on to the identifier.
    // In "var xy ;" both literals match, the identifier is offered ";" and refuses it, and the
    // last literal still gets it. In "Var" no token is left for the identifier, so CheckToken is
    // not called there.
    const Case cases[] = {
        {u"VAR name ;",
         {"R.OnLiteral(var,true,2)", "R.OnLiteral(xy,false,2)", "R.CheckToken(name,null)",
          "R.OnLiteral(;,true,0)", "R.EndTable(null)"}},
        {u"var xy ;",
         {"R.OnLiteral(var,true,2)", "R.OnLiteral(xy,true,2)", "R.CheckToken(;,null)",
          "R.OnLiteral(;,true,0)", "R.EndTable(null)"}},
        {u"Var",
         {"R.OnLiteral(var,true,2)", "R.OnLiteral(xy,false,2)", "R.OnLiteral(;,false,0)",
          "R.FailTable(null)"}},
        {u"variable ;",
         {"R.OnLiteral(var,false,2)", "R.OnLiteral(xy,false,2)", "R.CheckToken(variable,null)",
          "R.OnLiteral(;,true,0)", "R.EndTable(null)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(cpfix::Narrow(c.input));
        ParseWith(table, c.input);
        // The opening calls are the same for all rows, so they are removed to keep the rows down
        // to what differs.
        EXPECT_EQ(Without(Without(log, "R.NewAction"), "R.BeginTable"), c.expected);
    }
}

TEST_F(CodeParserTest, RepeatedElementIsExaminedOnceMoreThanItMatches)
{
    // Three matches take four examinations: the fourth reads ";", reports false with code 2 and
    // gives the token back to the last element.
    EXPECT_TRUE(ParseWith(kRepeatA, u"a a a ;"));
    EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.OnLiteral(a,true,6)",
                        "R.OnLiteral(a,true,6)", "R.OnLiteral(a,true,6)", "R.OnLiteral(a,false,6)",
                        "R.OnLiteral(;,true,0)", "R.EndTable(null)"}));
    EXPECT_EQ(cp.GetError(), 2);
}

TEST_F(CodeParserTest, LookAheadConsumesNothingAndIsHeardByTheObserver)
{
    Observe();
    EXPECT_TRUE(ParseWith(kPeek, u"y"));
    // The peek read "y"; the element after it was stepped over unexamined.
    EXPECT_EQ(
        Without(log, "O.OnPosition"),
        (Log{"O.OnParseBegin", "R.NewAction(null)", "R.BeginTable(null)", "O.OnToken(y)",
             "O.OnToken(y)", "R.OnLiteral(y,true,0)", "R.EndTable(null)", "O.OnParseEnd(true)"}));

    // Nothing but the peek reads "y": it is still there, left over.
    const PRS_ELEM peekOnly[] = {
        {nullptr, PRS_PEEK, PRS_OPTION, u"y"}, Tok(u"z", PRS_OPTION), End()};
    // The look-ahead holds, so "z" is examined; it is optional, refuses "y" and gives it back. The
    // walk comes out true, and only the token left over makes the parse fail.
    EXPECT_FALSE(ParseWith(peekOnly, u"y"));
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnToken(y)"), 3); // peek, z, left over
}

TEST_F(CodeParserTest, FlagIsReadEachTimeTheElementIsReached)
{
    // The same table is parsed twice with just the variable changed between. While it is false,
    // the literal is stepped over and "x" is left over; once it is true, the literal matches. A
    // value copied when the table was set would fail the second parse.
    bool flag = false;
    const PRS_ELEM table[] = {{nullptr, PRS_FLAG, PRS_OPTION, &flag}, Tok(u"x", PRS_MUST), End()};
    EXPECT_FALSE(ParseWith(table, u"x"));
    flag = true;
    EXPECT_TRUE(ParseWith(table, u"x"));
}

TEST_F(CodeParserTest, FailedReadAtTheEndLeavesTheIndexBehindSeparators)
{
    const char16_t* const commas[] = {u",", nullptr};
    cp.SetSeparators(commas);
    const PRS_ELEM table[] = {Tok(u"b", PRS_OPTION), End()};
    // The walk is started directly below, so the text has to be cut into tokens first; ParseLine
    // would do this itself. The one token is the separator.
    ASSERT_TRUE(tok.Parse(u","));
    // Traced: the read starts at 0, passes over "," and finds nothing at 1. That records code 7;
    // the element is optional, so the walk is still true, and the index is not put back to 0.
    int index = 0;
    // Every later read passes over the same separators, so where this one
    // leaves the index shows in no result.
    EXPECT_TRUE(A::ParseTab(cp, table, index, nullptr));
    EXPECT_EQ(index, 1); // no token: the read stays behind the separator
    EXPECT_EQ(cp.GetError(), 7);

    // A mismatch gives the token back: it is left over.
    Observe();
    EXPECT_FALSE(ParseWith(table, u", a"));
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnToken(a)"), 2);
}

TEST_F(CodeParserTest, UpperCaseReachesTheObserverAndTheAction)
{
    Observe();
    // Upper-casing applies to what is handed to the callbacks, not to the tokenizer's array, as
    // the last check shows. Code that looks a token up in the array therefore sees another
    // spelling than CheckToken did.
    cp.m_bUpperCase = true;
    const PRS_ELEM table[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr}, End()};
    EXPECT_TRUE(ParseWith(table, u"abc"));
    EXPECT_EQ(Without(log, "O.OnPosition"),
              (Log{"O.OnParseBegin", "R.NewAction(null)", "R.BeginTable(null)", "O.OnToken(ABC)",
                   "R.CheckToken(ABC,null)", "R.EndTable(null)", "O.OnParseEnd(true)"}));
    EXPECT_EQ(std::u16string(tok.m_Tokens[0]), u"abc"); // the token array stays as cut
}

// ---------------------------------------------------------------------------
// Commit, mute and abort

TEST_F(CodeParserTest, CommittedFailureIsFinalAlthoughLaterElementsMatch)
{
    // The committed declaration fails at its required ";" (no token left);
    // the choice is passed over and the repeated value consumes both tokens.
    const PRS_ELEM table[] = {{u"VarDecl", PRS_TABLE, PRS_ALT, cpfix::kVarDecl},
                              {u"Print", PRS_TABLE, PRS_ALT_LAST, cpfix::kPrint},
                              {nullptr, PRS_VALUE, PRS_LOOP_END, nullptr},
                              End()};
    Observe();
    EXPECT_FALSE(ParseWith(table, u"VAR a"));
    EXPECT_EQ(cp.GetError(), 7);
    EXPECT_EQ(log.back(), "O.OnParseEnd(false)");
    // Aborted, the choice enters no Print; the walk itself comes out true,
    // with both tokens taken by the value: the driver is what keeps the
    // failure final.
    EXPECT_EQ(Without(log, "O."),
              (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.NewAction(VarDecl)",
                   "VarDecl.BeginTable(VarDecl)", "VarDecl.OnLiteral(VAR,true,1)",
                   "VarDecl.CheckToken(a,null)", "VarDecl.OnLiteral(,,false,5)",
                   "VarDecl.OnLiteral(;,false,0)", "VarDecl.FailTable(VarDecl)",
                   "R.OnSubTable(VarDecl,false)", "R.CheckToken(VAR,null)", "R.CheckToken(a,null)",
                   "R.EndTable(null)"}));

    // Without an observer nothing is muted and the grammar simply fails,
    // Print tried in turn.
    cp.m_pObserver = nullptr;
    EXPECT_FALSE(ParseWith(table, u"VAR a"));
    // VarDecl's code 7 is replaced: with nothing muted, Print is tried, its PRINT meets VAR, and
    // that mismatch records 2.
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_NE(std::find(log.begin(), log.end(), "R.NewAction(Print)"), log.end());
}

TEST_F(CodeParserTest, AbortEntersNoFurtherSubTable)
{
    // The third element lies outside the choice and is optional. A failed choice alone would not
    // prove the abort, since an enclosing walk may end there; the absence of this second Print
    // from the log shows that no sub-table is entered, in the choice or behind it.
    const PRS_ELEM table[] = {{u"VarDecl", PRS_TABLE, PRS_ALT, cpfix::kVarDecl},
                              {u"Print", PRS_TABLE, PRS_ALT_LAST, cpfix::kPrint},
                              {u"Print", PRS_TABLE, PRS_OPTION, cpfix::kPrint},
                              End()};
    Observe();
    EXPECT_FALSE(ParseWith(table, u"VAR ;"));
    EXPECT_EQ(cp.GetError(), 10);
    EXPECT_EQ(Without(log, "O."),
              (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.NewAction(VarDecl)",
                   "VarDecl.BeginTable(VarDecl)", "VarDecl.OnLiteral(VAR,true,1)",
                   "VarDecl.CheckToken(;,null)", "VarDecl.FailTable(VarDecl)",
                   "R.OnSubTable(VarDecl,false)", "R.EndTable(null)"}));
}

TEST_F(CodeParserTest, RefusedEndOfCommittedRunMutesWithoutFailTable)
{
    Observe();
    // The declaration matches completely and just its EndTable returns false. The table itself did
    // not fail, which is why neither FailTable nor a new code follows, but the run had committed,
    // so the refusal mutes the observer.
    action.m_refuseEnd = {"VarDecl"};
    EXPECT_FALSE(Parse(u"VAR a ;"));
    // Marks the refusal, so that the checks below look at the calls after it alone. The iterator
    // holds as long as no further parse clears the log.
    const auto end = std::find(log.begin(), log.end(), "VarDecl.EndTable(VarDecl)");
    ASSERT_NE(end, log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "VarDecl.FailTable(VarDecl)"), log.end());
    EXPECT_EQ(std::count_if(end, log.end(),
                            [](const std::string& s) { return s.rfind("O.OnError", 0) == 0; }),
              0);
    EXPECT_TRUE(observer.m_bMute);
    EXPECT_EQ(cp.GetError(), 2); // from the head "," that met ";"
    // Not aborted: the choice still tries Print.
    EXPECT_NE(std::find(end, log.end(), "R.NewAction(Print)"), log.end());
}

TEST_F(CodeParserTest, PassedOverCommitElementCommitsTheRun)
{
    // For "a x" the literal "a" matches and the choice passes over "b" and "c". "b" is never
    // examined, yet its PRS_COMMIT counts, so the mismatch at ";" is a committed failure: muted
    // and aborted, with code 2.
    const PRS_ELEM table[] = {Tok(u"a", PRS_ALT), Tok(u"b", PRS_COMMIT), Tok(u"c", PRS_ALT_LAST),
                              Tok(u";", PRS_MUST), End()};
    Observe();
    EXPECT_FALSE(ParseWith(table, u"a x"));
    EXPECT_TRUE(observer.m_bMute);
    EXPECT_EQ(cp.GetError(), 2);
    // Committed, the failure aborts: no later sub-table is entered.
    EXPECT_FALSE(EntersASubTableAfter(table, u"a x"));
}

TEST_F(CodeParserTest, CommitInSubTableDoesNotCommitTheEnclosingRun)
{
    // Each run has its own commit state. Sub matches "a" and commits itself, then ends; "z" then
    // meets "q" in the enclosing run, which has not committed, so the failure is an ordinary one
    // and leaves the observer unmuted.
    const PRS_ELEM sub[] = {Tok(u"a", PRS_COMMIT), End()};
    const PRS_ELEM table[] = {{u"Sub", PRS_TABLE, PRS_OPTION, sub}, Tok(u"z", PRS_MUST), End()};
    Observe();
    EXPECT_FALSE(ParseWith(table, u"a q"));
    EXPECT_FALSE(observer.m_bMute);
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_TRUE(EntersASubTableAfter(table, u"a q"));
}

TEST_F(CodeParserTest, MuteOutlastsTheParseUnlessTheObserverClearsIt)
{
    // The second argument makes this recorder leave the mute as it is when a parse begins, unlike
    // the fixture's observer. The second parse would record 2 for "a ;", but since it starts muted
    // the 10 of the first parse is still there.
    RecObserver keeps(log, false);
    cp.m_pObserver = &keeps;
    EXPECT_FALSE(Parse(u"PRINT x ;"));
    EXPECT_TRUE(keeps.m_bMute);
    EXPECT_FALSE(Parse(u"a ;"));
    EXPECT_EQ(cp.GetError(), 10); // nothing is recorded while muted
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnToken(a)"), 0);
}

// ---------------------------------------------------------------------------
// Table faults and refusals

TEST_F(CodeParserTest, TableFaultsAreReportedAndTheWalkGoesOn)
{
    // Each row owns its table as a vector, so a faulty table can be written in place next to what
    // it must lead to. The parser only gets a pointer to the elements, so the rows have to stay
    // alive and unchanged throughout the loop.
    struct FaultCase : kvtest::NamedRow<FaultCase>
    {
        explicit FaultCase(const char* what) : name(what) {}
        FaultCase& Table(std::vector<PRS_ELEM> t) { return Set(table, std::move(t)); }
        FaultCase& Input(const char16_t* text) { return Set(input, text); }
        FaultCase& ExpectOk(bool v) { return Set(ok, v); }
        FaultCase& ExpectCode(int v) { return Set(code, v); }
        // The source lines of the ProgramError reports, in order.
        FaultCase& ExpectReportLines(std::vector<int> l) { return Set(lines, std::move(l)); }

        const char* name;
        std::vector<PRS_ELEM> table;
        const char16_t* input = nullptr;
        bool ok = false;
        int code = 0;
        std::vector<int> lines;
    };
    // A fault is reported and does not by itself fail the parse. In the third row "a" meets "b"
    // and has an unknown control code; the walk goes on, "b" matches, and the result is true with
    // the 2 of that mismatch. A missing sub-table is different: it counts as a failed element,
    // with code 5 and no report.
    const std::vector<FaultCase> cases = {
        FaultCase("invalid kind first: the initial true stands")
            .Table({{nullptr, 8, PRS_MUST, nullptr}, Tok(u"a", PRS_MUST), End()})
            .Input(u"a")
            .ExpectOk(true)
            .ExpectCode(0)
            .ExpectReportLines({832}),
        FaultCase("invalid kind after a failure")
            .Table({Tok(u"a", PRS_OPTION), {nullptr, 13, PRS_MUST, nullptr}, End()})
            .Input(u"b")
            .ExpectOk(false)
            .ExpectCode(2)
            .ExpectReportLines({832}),
        FaultCase("invalid control code goes on")
            .Table({Tok(u"a", 7), Tok(u"b", PRS_MUST), End()})
            .Input(u"b")
            .ExpectOk(true)
            .ExpectCode(2)
            .ExpectReportLines({976}),
        FaultCase("sub-table without a name")
            .Table({{nullptr, PRS_TABLE, PRS_MUST, kTokA}, End()})
            .Input(u"a")
            .ExpectOk(true)
            .ExpectCode(0)
            .ExpectReportLines({791}),
        FaultCase("sub-table without a table")
            .Table({{u"Missing", PRS_TABLE, PRS_MUST, nullptr}, End()})
            .Input(u"a")
            .ExpectOk(false)
            .ExpectCode(5)
            .ExpectReportLines({}),
    };
    for (const FaultCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CCodeParser fresh(&tok, c.table.data());
        fresh.m_pAction = &action;
        log.clear();
        // Built before the parse and within the loop, so it holds the reports of this row alone.
        cpfix::Reports reports;
        EXPECT_EQ(fresh.ParseLine(c.input, nullptr), c.ok);
        EXPECT_EQ(fresh.GetError(), c.code);
        EXPECT_EQ(reports.Lines(), c.lines);
        for (const cpfix::Report& r : reports.All())
        {
            EXPECT_EQ(r.source, u".\\CodeParser");
            EXPECT_TRUE(r.nullText);
        }
        // Without a table no run is started: the object is neither asked for NewAction nor told to
        // begin, and hears only the false outcome.
        if (c.code == 5)
        {
            EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)",
                                "R.OnSubTable(Missing,false)", "R.FailTable(null)"}));
        }
        if (c.lines == std::vector<int>{791})
        {
            // Entered under a null name: R itself runs it.
            EXPECT_NE(std::find(log.begin(), log.end(), "R.OnSubTable(null,true)"), log.end());
            EXPECT_EQ(log.back(), "R.EndTable(null)");
        }
    }
}

TEST_F(CodeParserTest, LookAheadJustBeforeTheEndEndsTheTable)
{
    // A look-ahead that does not hold steps over the next element, which here is the end mark. The
    // walk has to stop there all the same, or it would read elements beyond the table.
    const PRS_ELEM table[] = {{nullptr, PRS_PEEK, PRS_OPTION, u"x"}, End()};
    // The walk ends through EndTable, and "y" is left over.
    EXPECT_FALSE(ParseWith(table, u"y"));
    EXPECT_EQ(cp.GetError(), 2);
    EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.EndTable(null)"}));
}

TEST_F(CodeParserTest, RefusedSubTableRunGivesCode6AndTheEnclosingObjectHearsIt)
{
    // The refusal shows as NewAction followed directly by a false OnSubTable, with no BeginTable
    // between. It counts as a failed alternative, so Print is tried and matches "PRINT 1 ;"
    // without recording anything, and the 6 stands after a successful parse.
    action.m_refuse = {"VarDecl"};
    EXPECT_TRUE(Parse(u"PRINT 1 ;"));
    EXPECT_EQ(cp.GetError(), 6);
    EXPECT_EQ(log[2], "R.NewAction(VarDecl)");
    EXPECT_EQ(log[3], "R.OnSubTable(VarDecl,false)");
    EXPECT_EQ(cp.m_pAction, &action);
}

TEST_F(CodeParserTest, RefusedTopRunLeavesNoActionObject)
{
    action.m_refuseTop = true;
    // Set by hand, with ParseLine called directly, because the fixture's Parse() would put the
    // action object back before the second parse and hide the null pointer that this test is
    // about. The codes tell the two apart: 6 for the refusal, 5 for having no object.
    cp.m_pAction = &action;
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 6);
    EXPECT_EQ(cp.m_pAction, nullptr);
    EXPECT_FALSE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(cp.GetError(), 5);
}

TEST_F(CodeParserTest, ExceptionFromTheActionPassesOut)
{
    // Throws when the "a" behind VAR is checked, that is, from within a sub-table run. The
    // exception must reach the caller unchanged, and the observer is then not told that the parse
    // ended; an observer that opens something in OnParseBegin cannot count on OnParseEnd to close
    // it.
    class Throwing : public CParseAction
    {
    public:
        bool CheckToken(const char16_t*, const void*) override
        {
            throw std::runtime_error("refused");
        }
    } throwing;
    Observe();
    cp.m_pAction = &throwing;
    log.clear();
    EXPECT_THROW(cp.ParseLine(u"VAR a ;", nullptr), std::runtime_error);
    EXPECT_EQ(std::find(log.begin(), log.end(), "O.OnParseEnd(false)"), log.end());
}

// ---------------------------------------------------------------------------
// Token reader and error recording

TEST_F(CodeParserTest, TokenReaderPassesOverSeparatorTokens)
{
    const char16_t* const commas[] = {u",", nullptr};
    cp.SetSeparators(commas);
    const PRS_ELEM values[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr}, End()};
    Observe();
    // The separator is passed over unheard, and the read after "b" finds
    // nothing.
    EXPECT_TRUE(ParseWith(values, u"a , b"));
    EXPECT_EQ(Without(log, "O.OnPosition"),
              (Log{"O.OnParseBegin", "R.NewAction(null)", "R.BeginTable(null)", "O.OnToken(a)",
                   "R.CheckToken(a,null)", "O.OnToken(b)", "R.CheckToken(b,null)", "O.OnError(7)",
                   "R.EndTable(null)", "O.OnParseEnd(true)"}));
    // A trailing separator does not count as a token left over: after "a" only "," remains, and
    // the parse still succeeds.
    EXPECT_TRUE(ParseWith(values, u"a ,"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnToken(,)"), 0);

    // A separator element reads it.
    EXPECT_TRUE(ParseWith(kSeparatorKind, u"a , b"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnToken(,)"), 1);

    // Enabled, separators reach every element.
    cp.EnableSeparators(true);
    // The comma is now offered to the value element, which refuses it. That ends the repetition
    // with "," and "b" left over, so the parse fails.
    EXPECT_FALSE(ParseWith(values, u"a , b"));
    EXPECT_NE(std::find(log.begin(), log.end(), "R.CheckToken(,,null)"), log.end());
    cp.EnableSeparators(false);
    EXPECT_TRUE(ParseWith(values, u"a , b"));
}

TEST_F(CodeParserTest, UpperCasedTokenNeverMatchesLowerCaseSeparator)
{
    // The comparison with the list uses the upper-cased token: "X" is not "x", so the token is not
    // passed over and reaches the value element. With upper-casing on, a separator that contains
    // letters has to be listed in upper case to take effect.
    const char16_t* const list[] = {u"x", nullptr};
    cp.SetSeparators(list);
    cp.m_bUpperCase = true;
    const PRS_ELEM value[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr}, End()};
    EXPECT_TRUE(ParseWith(value, u"x"));
    EXPECT_EQ(log, (Log{"R.NewAction(null)", "R.BeginTable(null)", "R.CheckToken(X,null)",
                        "R.EndTable(null)"}));
}

TEST_F(CodeParserTest, PositionFollowsEveryTokenRead)
{
    const PRS_ELEM values[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr}, End()};
    cp.SetParseTable(values);
    Observe();
    EXPECT_TRUE(Parse(u"ab\n cd"));
    EXPECT_NE(std::find(log.begin(), log.end(), "O.OnPosition(1:4-5)"), log.end());
    EXPECT_EQ(cp.GetPosition().m_nLine, 1u);
    EXPECT_EQ(cp.GetPosition().m_nStart, 4);
    EXPECT_EQ(cp.GetPosition().m_nEnd, 5);

    // A tokenizer that records neither lines nor spans gives zeros.
    CParser plain(u" \t\r\n");
    ASSERT_TRUE(plain.Parse(u"a\nb"));
    log.clear();
    EXPECT_TRUE(cp.ParseTokenArray(&plain, nullptr));
    EXPECT_EQ(std::count(log.begin(), log.end(), "O.OnPosition(0:0-0)"), 2);
    EXPECT_EQ(cp.GetPosition().m_nLine, 0u);
    EXPECT_EQ(cp.GetPosition().m_nStart, 0);
    EXPECT_EQ(cp.GetPosition().m_nEnd, 0);

    // Recording switched on after the tokens were cut: the lookups fail.
    plain.m_bRecordLines = 1;
    EXPECT_THROW(cp.ParseTokenArray(&plain, nullptr), CInvalidArgException);
    plain.m_bRecordLines = 0;
    plain.m_bRecordSpans = 1;
    EXPECT_THROW(cp.ParseTokenArray(&plain, nullptr), CInvalidArgException);
    plain.m_bRecordLines = 1;
    EXPECT_THROW(cp.ParseTokenArray(&plain, nullptr), CInvalidArgException);
}

TEST_F(CodeParserTest, MutedObserverHearsNothingButThePositionMoves)
{
    RecObserver keeps(log, false);
    keeps.m_bMute = true;
    cp.m_pObserver = &keeps;
    // The third value finds no token: code 7, neither heard nor recorded.
    const PRS_ELEM threeValues[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr},
                                    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
                                    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
                                    End()};
    // "a" and "b" are read without being heard, but the position moves on to 2, the start of "b".
    // Muting does not cover the begin and end of the parse: both are still reported.
    EXPECT_FALSE(ParseWith(threeValues, u"a b"));
    EXPECT_EQ(cp.GetPosition().m_nStart, 2);
    EXPECT_EQ(Without(log, "R."), (Log{"O.OnParseBegin", "O.OnParseEnd(false)"}));
    EXPECT_EQ(cp.GetError(), 0);

    keeps.m_bMute = false;
    const PRS_ELEM name[] = {{nullptr, PRS_IDENT, PRS_MUST, nullptr}, End()};
    EXPECT_FALSE(ParseWith(name, u"VAR"));
    EXPECT_NE(std::find(log.begin(), log.end(), "O.OnError(9)"), log.end());
    EXPECT_EQ(cp.GetError(), 9);

    // No observer: every code is recorded, the last one stands.
    cp.m_pObserver = nullptr;
    // For "x" the literal records 2 and gives the token back; then the number element refuses the
    // same token and records 10, which replaces the 2.
    const PRS_ELEM twoCodes[] = {
        Tok(u"b", PRS_OPTION), {nullptr, PRS_VALUE, PRS_MUST, &cpfix::kNumber}, End()};
    EXPECT_FALSE(ParseWith(twoCodes, u"x"));
    EXPECT_EQ(cp.GetError(), 10);
}

TEST_F(CodeParserTest, StopAtTokenReportsMatchingTokens)
{
    const PRS_ELEM table[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr}, End()};
    cp.SetParseTable(table);
    const char16_t* text = u"a\nb\nc\nd\nEND end\nEND";
    struct StopCase : kvtest::NamedRow<StopCase>
    {
        StopCase& Flags(std::uint32_t f) { return Set(flags, f); }
        StopCase& Line(std::uint32_t l) { return Set(line, l); }
        StopCase& UpperCase(bool v) { return Set(upper, v); }
        StopCase& ExpectReports(std::size_t n) { return Set(reports, n); }

        std::uint32_t flags = 0;
        std::uint32_t line = 0;
        bool upper = false;
        std::size_t reports = 0;
    };
    const StopCase cases[] = {
        // «END» on line 4 only
        StopCase().Flags(PRS_STOP_LINE | PRS_STOP_TEXT).Line(4).UpperCase(false).ExpectReports(1),
        // «end» is read as «END»
        StopCase().Flags(PRS_STOP_LINE | PRS_STOP_TEXT).Line(4).UpperCase(true).ExpectReports(2),
        StopCase().Flags(PRS_STOP_LINE).Line(4).UpperCase(false).ExpectReports(2),
        StopCase().Flags(PRS_STOP_TEXT).Line(0).UpperCase(false).ExpectReports(2),
        StopCase().Flags(0).Line(4).UpperCase(false).ExpectReports(0),
        // neither bit: every token read
        StopCase().Flags(4).Line(9).UpperCase(false).ExpectReports(7),
    };
    for (const StopCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + "/" + std::to_string(c.line));
        PRS_STOP stop{c.flags, c.line, CString(u"END")};
        cp.m_pStopAt = &stop;
        // The parser is shared by the rows, so this is set in every pass; otherwise the
        // upper-casing of the second row would carry over to the third.
        cp.m_bUpperCase = c.upper;
        cpfix::Reports reports;
        EXPECT_TRUE(Parse(text));
        EXPECT_EQ(reports.All().size(), c.reports);
        for (const cpfix::Report& r : reports.All())
        {
            EXPECT_EQ(r.source, u".\\CodeParser");
            EXPECT_EQ(r.line, 130);
            EXPECT_TRUE(r.nullText);
        }
        // The stop record is local to this pass of the loop, so the pointer is cleared before it
        // goes away.
        cp.m_pStopAt = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Callbacks that change the token array

// Replaces every token with a fresh copy of its own text: the old texts are
// freed (tokens of Add have an allocation each), the parse goes on over the
// same tokens.
void RenewTokens(CTokenArray& tokens)
{
    for (int i = 0; i < tokens.GetSize(); ++i)
    {
        // Copied first, so that SetAt is not given a pointer to the very text that it replaces.
        const std::u16string text = tokens[i];
        tokens.SetAt(i, text.c_str());
    }
}

// Notes every token that CheckToken and OnToken receive, after renewing the
// tokens under it when asked: what a callback received must stay readable
// for its whole call (AddressSanitizer reports it otherwise).
struct TokenNotes
{
    CTokenArray* renew = nullptr;
    std::vector<std::u16string> seen;

    // The token is copied before the renewal and compared after it, then noted from the pointer
    // itself, so the pointer is read twice after the array's old texts are gone. A parser that
    // passed the array's own pointer on would be caught here.
    void Note(const char16_t* token)
    {
        const std::u16string before = token;
        if (renew)
            RenewTokens(*renew);
        EXPECT_EQ(std::u16string(token), before);
        seen.push_back(token);
    }
};

class NotingAction : public CParseAction
{
public:
    explicit NotingAction(TokenNotes& notes) : m_notes(notes) {}
    bool CheckToken(const char16_t* token, const void* data) override
    {
        m_notes.Note(token);
        // Without a datum all tokens are accepted; with one, the token must start with a digit.
        // That is enough to take "7" behind PRINT and let the whole program match, so the walk
        // gets through both statements.
        return data == nullptr || (*token >= u'0' && *token <= u'9');
    }

private:
    TokenNotes& m_notes;
};

class NotingObserver : public CParseObserver
{
public:
    // Holds the same notes as the action object, so one list shows the tokens of both in the order
    // in which they were heard.
    explicit NotingObserver(TokenNotes& notes) : m_notes(notes) {}
    void OnToken(const char16_t* token) override { m_notes.Note(token); }

private:
    TokenNotes& m_notes;
};

TEST(CodeParserCallbacks, CallbacksThatChangeTheTokenArrayKeepWhatTheyReceived)
{
    const std::string trace = ::testing::TempDir() + "kvparser_renew_trace.txt";
    for (const bool upper : {false, true})
        for (const bool observe : {false, true})
        {
            SCOPED_TRACE(std::string(upper ? "upper-cased" : "as written") +
                         (observe ? ", observer" : ""));
            // One complete parse over a new tokenizer and parser, with or without renewal. It
            // returns what the callbacks noted, so the two runs can be compared as plain lists.
            auto parse = [&](bool renew)
            {
                CParser tok;
                for (const char16_t* t : {u"var", u"a", u",", u"b", u";", u"PRINT", u"7", u";"})
                    tok.m_Tokens.Add(t);
                // The stop text follows the upper-casing, since the token is compared in the form
                // in which it was read: "b" would never match once the token is "B".
                PRS_STOP stop{PRS_STOP_TEXT, 0, CString(upper ? u"B" : u"b")};
                static const PRS_ELEM program[] = {
                    {u"Statement", PRS_TABLE, PRS_LOOP_END, cpfix::kStatement},
                    {nullptr, PRS_END, 0, nullptr},
                };
                CCodeParser cp(&tok, program);
                cp.SetKeywords(cpfix::kKeywords);
                cp.m_bUpperCase = upper;
                cp.m_pStopAt = &stop;
                // The trace file and the stop test are switched on so that the renewal is also
                // tried with these features at work around the callbacks.
                cp.SetDebugFile(cpfix::Wide(trace).c_str(), 0);
                TokenNotes notes;
                notes.renew = renew ? &tok.m_Tokens : nullptr;
                NotingAction action(notes);
                NotingObserver observer(notes);
                cp.m_pAction = &action;
                if (observe)
                    cp.m_pObserver = &observer;
                cpfix::Reports reports;
                EXPECT_TRUE(cp.ParseTokenArray(&tok, nullptr));
                // The number of stop reports is added to the list as stars, one per report. A stop
                // that got lost or doubled after a renewal thus makes the two lists differ.
                notes.seen.push_back(u"stops: " + std::u16string(reports.Lines().size(), u'*'));
                return notes.seen;
            };
            const std::vector<std::u16string> plain = parse(false);
            EXPECT_EQ(parse(true), plain);
            // Two lists that are almost empty would be equal as well. The list has the stops entry
            // even when no callback was made, so this asks for more than that.
            EXPECT_GT(plain.size(), 3u);
        }
    // Done after the loop, when the parsers that had the file set have all been destroyed.
    std::remove(trace.c_str());
}

TEST(CodeParserObject, NewObjectStartsCleared)
{
    CCodeParser cp;
    // Each parse sets these before it reads them: only the friend sees them.
    EXPECT_EQ(A::ResetByEveryParse(cp), (std::vector<long long>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cp.m_nMaxDepth, 1024);
    EXPECT_EQ(cp.GetError(), 0);
    EXPECT_EQ(cp.m_pAction, nullptr);
    EXPECT_EQ(cp.m_pObserver, nullptr);
    EXPECT_EQ(cp.m_pStopAt, nullptr);
    EXPECT_EQ(cp.m_pClientData, nullptr);
    EXPECT_FALSE(cp.m_bUpperCase);
    const CSourceRef& p = cp.GetPosition();
    EXPECT_EQ(p.m_nLine, 0u);
    EXPECT_EQ(p.m_nStart, 0);
    EXPECT_EQ(p.m_nEnd, 0);
    EXPECT_EQ(p.m_pContext, nullptr);
    EXPECT_EQ(p.GetSourceName(), nullptr);

    // The first parse of a new object: separator tokens are passed over, and
    // nothing is left of a depth, a cut-off or an abort.
    CParser tok;
    cpfix::SetUpTokenizer(tok);
    const char16_t* const commas[] = {u",", nullptr};
    const PRS_ELEM nested[] = {{u"VarDecl", PRS_TABLE, PRS_ALT, cpfix::kVarDecl},
                               {u"Print", PRS_TABLE, PRS_ALT_LAST, cpfix::kPrint},
                               {nullptr, PRS_END, 0, nullptr}};
    Log log;
    RecAction action(log);
    CCodeParser fresh(&tok, nested);
    fresh.SetSeparators(commas);
    // The walk goes from the top run into a sub-table, so a tight limit makes a depth left from
    // before the parse show as a sub-table that is not entered.
    fresh.m_nMaxDepth = 2;
    fresh.m_pAction = &action;
    EXPECT_TRUE(fresh.ParseLine(u"PRINT , 1 ;", nullptr));
    // The result alone would not show that the comma was passed over in the right place. This
    // does: the number element of Print was given "1", not the comma before it.
    EXPECT_NE(std::find(log.begin(), log.end(), "Print.CheckToken(1,number)"), log.end());
}

TEST(CodeParserObject, DestroyingLeavesEverythingItPointsAtUsable)
{
    Log log;
    CParser tok;
    cpfix::SetUpTokenizer(tok);
    RecAction action(log);
    RecObserver observer(log);
    {
        // Destroyed at the end of this block, while the tokenizer, the action object and the
        // observer live on. The second parser uses the same three, which would fail if the first
        // had freed or changed them.
        CCodeParser cp(&tok, cpfix::kStatement);
        cp.m_pAction = &action;
        cp.m_pObserver = &observer;
        EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    }
    CCodeParser again(&tok, cpfix::kStatement);
    again.m_pAction = &action;
    again.m_pObserver = &observer;
    // The tokenizer given to the constructor is the one that cuts the text.
    EXPECT_TRUE(again.ParseLine(u"VAR a ;", nullptr));
    EXPECT_EQ(tok.m_Tokens.GetSize(), 3);
}
// The tables of the cases above keep the rules, but for the one that puts a
// required member in a group on purpose.
TEST(CodeParserKinds, TablesPassTheGrammarCheck)
{
    for (const PRS_ELEM* table :
         {kTokA, kNoCaseVar, kAThenB, kOptionalA, kChoice, kRepeatA, kGroup, kOptionalIdent,
          kOptionalNumber, kExcept, kPeek, kPeekNoCase, kPeekRequired, kFlagTrueAlt, kFlagOptional,
          kSeparatorKind, kTokenComma, kPeekPastSeparator, kEmptyTable})
    {
        // A new checker for each table, so that faults found in one are not counted for the next.
        CGrammarCheck check;
        EXPECT_TRUE(check.Check(table)) << KvToUtf8(check.GetCount() ? check.Format(0) : CString());
    }
    CGrammarCheck check;
    // The counterexample shows that the checker does look for this rule: the identifier with
    // PRS_MUST between "(" and ")" is the one fault found, so the passes above mean something.
    EXPECT_FALSE(check.Check(kGroupWithMust));
    ASSERT_EQ(check.GetCount(), 1);
    EXPECT_EQ(check.GetAt(0).nCode, PRS_CHECK_REQUIRED_IN_GROUP);
}

} // namespace
