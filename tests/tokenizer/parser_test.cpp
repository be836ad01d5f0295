// CParser: configuration, the character scanner, spans, lines, comments, file
// input, the break flag and the position limit.
#include "Parser.h"
#include "TokenDump.h"
#include "failing_new.h"
#include "report_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// The library names this friend in its namespace.
namespace kvparser
{
struct KvParserTestAccess
{
    static std::int32_t& Pos(CParser& p) { return p.m_nPos; }
    static std::int32_t& Line(CParser& p) { return p.m_nLine; }
    static std::int32_t TokMax(const CParser& p) { return p.m_nTokMax; }
    static std::int32_t TokLen(const CParser& p) { return p.m_nTokLen; }
    static const char16_t* TokBuffer(const CParser& p) { return p.m_pTok; }
    static CSortStringArray& TokSeps(CParser& p) { return p.m_aTokSeps; }
    static const CStringArray& CommEnd(const CParser& p) { return p.m_aCommEnd; }
    static bool& TokSepsSorted(CParser& p) { return p.m_bTokSepsSorted; }
    static int InCloser(const CParser& p) { return p.m_bInCloser; }
    static int InString(const CParser& p) { return p.m_bInString; }
    static const char16_t* Seps(const CParser& p) { return p.m_pSeps; }
    static void OpenTraceFile(CParser& p, const char16_t* name) { p.OpenTraceFile(name); }
    static bool TraceFileOpen(const CParser& p) { return p.m_TraceFile.IsOpen(); }
};
} // namespace kvparser
using kvparser::KvParserTestAccess;

namespace
{
using Access = KvParserTestAccess;
using kvtest::Lines;
using kvtest::LinesOf;
using kvtest::MakeArray;
using kvtest::Spans;
using kvtest::SpansOf;
using kvtest::Strings;
using kvtest::TokensOf;
using kvtest::ToStrings;

constexpr const char16_t* kSeps = u" \t\r\n";

// A file in the temporary directory, removed with the object.
class TempFile
{
public:
    explicit TempFile(const std::string& bytes)
    {
        char name[] = "/tmp/kvparser_parser_testXXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        close(fd);
        m_path = name;
        std::ofstream out(m_path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    std::u16string Path() const { return KvFromUtf8(m_path.c_str()); }

private:
    std::string m_path;
};

// ---------------------------------------------------------------------------
// Configuration

TEST(ParserConfig, ConstructedWithDefaults)
{
    CParser p;
    EXPECT_EQ(p.m_bRecordSpans, 0);
    EXPECT_EQ(p.m_bRecordLines, 0);
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(Access::Pos(p), -1);
    EXPECT_EQ(Access::Line(p), 0);
    EXPECT_EQ(Access::TokMax(p), 1024);
    EXPECT_EQ(Access::TokLen(p), 0);
    EXPECT_EQ(Access::TokBuffer(p)[0], 0);
    EXPECT_EQ(Access::Seps(p), nullptr);
    EXPECT_EQ(p.InParsing(), 1);
    EXPECT_EQ(p.InComment(), 0);
    EXPECT_FALSE(p.IsTokSep(u""));
    EXPECT_FALSE(p.m_AsyncState.Break());

    // No separator characters and no token separators: one token; the
    // apostrophe opens a string and the backslash escapes inside it.
    EXPECT_TRUE(p.Parse(u"a b 'x\\'y'"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a b ", u"'x'y'"}));
}

TEST(ParserConfig, ConstructorArgumentsTakeEffect)
{
    CStringArray seps = MakeArray({u"=", u"=="});
    CParser p(u" ", u'"', u'`', u'^', &seps);
    EXPECT_TRUE(p.IsTokSep(u"=="));
    EXPECT_EQ(ToStrings(Access::TokSeps(p)), (Strings{u"==", u"="}));
    EXPECT_TRUE(p.Parse(u"a==b `x^`y` \"q^\"r\" 'z'"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"==", u"b", u"`x`y`", u"\"q\"r\"", u"'z'"}));
}

TEST(ParserConfig, SettersReplaceCharacters)
{
    CParser p(u" ");
    p.SetSeps(nullptr); // keeps the space
    EXPECT_TRUE(p.Parse(u"a b"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"b"}));

    p.SetSeps(u",");
    p.SetStrDelimiter(u'"');
    p.SetCloser(u'[');
    p.SetSpecial(u'%');
    EXPECT_TRUE(p.Parse(u"a b,\"c%\"d\",[x%[y[,'q'"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a b", u"\"c\"d\"", u"[x[y[", u"'q'"}));

    p.SetSeps(u""); // no separator characters at all
    EXPECT_TRUE(p.Parse(u"a,b c"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a,b c"}));
}

TEST(ParserConfig, TokenSeparatorListEdits)
{
    CParser p(u" ");
    p.SetSortTokSeps(false);
    p.AddTokSep(u"y");
    CStringArray front = MakeArray({u"x", u"w"});
    p.SetTokSeps(&front);
    p.SetTokSeps(nullptr);
    p.AddTokSep(nullptr);
    EXPECT_EQ(ToStrings(Access::TokSeps(p)), (Strings{u"x", u"w", u"y"}));

    // Seen only from the next InitParse on.
    EXPECT_FALSE(p.IsTokSep(u"x"));
    p.InitParse();
    EXPECT_TRUE(p.IsTokSep(u"x"));
    EXPECT_TRUE(p.IsTokSep(u"y"));
    EXPECT_FALSE(p.IsTokSep(u"z"));
    EXPECT_FALSE(p.IsTokSep(nullptr));

    // The tables keep the list of the last InitParse, also once the strings
    // are gone.
    p.RemoveTokSep();
    EXPECT_EQ(Access::TokSeps(p).GetSize(), 0);
    EXPECT_TRUE(p.IsTokSep(u"w"));
    p.AddTokSep(u"v");
    EXPECT_FALSE(p.IsTokSep(u"v"));
    p.InitParse();
    EXPECT_TRUE(p.IsTokSep(u"v"));
    EXPECT_FALSE(p.IsTokSep(u"w"));
}

TEST(ParserConfig, SortingOrdersTheListOnce)
{
    CParser p;
    p.AddTokSep(u"=");
    p.AddTokSep(u"<=");
    p.AddTokSep(u"==");
    EXPECT_FALSE(Access::TokSepsSorted(p));
    p.InitParse();
    EXPECT_EQ(ToStrings(Access::TokSeps(p)), (Strings{u"==", u"=", u"<="}));
    EXPECT_TRUE(Access::TokSepsSorted(p));
    EXPECT_TRUE(p.IsTokSep(u"<="));
    EXPECT_TRUE(p.IsTokSep(u"=="));
    EXPECT_TRUE(p.IsTokSep(u"="));
    EXPECT_FALSE(p.IsTokSep(u"<"));
    EXPECT_FALSE(p.IsTokSep(u"==="));
    EXPECT_FALSE(p.IsTokSep(u""));

    // Switching sorting off keeps the sorted order.
    p.SetSortTokSeps(false);
    p.InitParse();
    EXPECT_EQ(ToStrings(Access::TokSeps(p)), (Strings{u"==", u"=", u"<="}));

    // A new entry clears the flag; unsorted, the list keeps insertion order.
    p.AddTokSep(u">");
    EXPECT_FALSE(Access::TokSepsSorted(p));
    p.InitParse();
    EXPECT_EQ(ToStrings(Access::TokSeps(p)), (Strings{u"==", u"=", u"<=", u">"}));
    EXPECT_FALSE(Access::TokSepsSorted(p));
    EXPECT_TRUE(p.IsTokSep(u">")); // every entry is compared
}

TEST(ParserConfig, IsTokSepStopsEarlyOnlyOnASortedList)
{
    CParser p;
    p.SetSortTokSeps(false);
    p.AddTokSep(u"a");
    p.AddTokSep(u"b");
    p.InitParse();
    EXPECT_TRUE(p.IsTokSep(u"b"));
    // Marked as sorted, the search gives up at the first entry that starts
    // below the string.
    Access::TokSepsSorted(p) = true;
    EXPECT_FALSE(p.IsTokSep(u"b"));
    EXPECT_TRUE(p.IsTokSep(u"a"));
}

TEST(ParserConfig, IsTokSepIsCaseSensitive)
{
    CParser p;
    p.AddTokSep(u"AND");
    p.InitParse();
    EXPECT_TRUE(p.IsTokSep(u"AND"));
    EXPECT_FALSE(p.IsTokSep(u"and"));
    EXPECT_FALSE(p.IsTokSep(u"AN"));
}

TEST(ParserConfig, AddCommRecordsPairs)
{
    CParser p;
    p.AddComm(u"//", nullptr);
    p.AddComm(u"/*", u"*/");
    p.AddComm(nullptr, u"x");
    EXPECT_EQ(ToStrings(Access::CommEnd(p)), (Strings{u"\n", u"*/"}));
}

TEST(ParserConfig, EachParseStartsAfresh)
{
    CParser p(kSeps);
    p.m_bRecordLines = 1;
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(u"a\nb 'open"));
    EXPECT_EQ(p.InParsing(), 0);
    EXPECT_TRUE(p.Parse(u"c"));
    EXPECT_EQ(TokensOf(p), (Strings{u"c"}));
    EXPECT_EQ(LinesOf(p), (Lines{0}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 0}}));
    EXPECT_EQ(p.InParsing(), 1);
    p.InitParse();
    EXPECT_EQ(Access::Pos(p), -1);
    EXPECT_EQ(Access::Line(p), 0);
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(p.m_aTokLines.GetSize(), 0);
    EXPECT_EQ(p.m_aTokSpans.GetSize(), 0);
    EXPECT_EQ(p.InParsing(), 1);
}

// The start of a parse empties the token array as RemoveAll does: its
// capacity is that of the new parse's tokens, not the largest parse's, as
// the reports of RemoveAt (an index at or past the capacity) show.
TEST(ParserConfig, EachParseEmptiesTheTokenArrayAsRemoveAllDoes)
{
    struct Case
    {
        const char16_t* input;
        int index;     // given to RemoveAt after the parse
        bool reported; // line 766: not below the capacity
    };
    const Case cases[] = {
        {u"", 0, true},           // nothing parsed: no slot array at all
        {u"a b c", 3, false},     // below the capacity of 1024, past the size
        {u"a b c", 1023, false},
        {u"a b c", 1024, true},
        {u"a b c", 4999, true},   // within the 5120 slots of the large parse
    };
    CParser p(kSeps);
    std::u16string large;
    for (int i = 0; i < 5000; ++i)
        large += u"t ";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.index) + " after \"" + KvToUtf8(c.input) + "\"");
        ASSERT_TRUE(p.Parse(large.c_str()));
        ASSERT_EQ(p.m_Tokens.GetSize(), 5000);
        ASSERT_TRUE(p.Parse(c.input));
        const int size = p.m_Tokens.GetSize();
        ReportRecorder recorder;
        EXPECT_EQ(p.m_Tokens.RemoveAt(c.index, 1), size);
        ASSERT_EQ(recorder.Reports().size(), c.reported ? 1u : 0u);
        if (c.reported)
        {
            EXPECT_EQ(recorder.Reports()[0].line, 766);
        }
    }
}

// ---------------------------------------------------------------------------
// The scanner

struct ScanCase
{
    const char* name;
    char16_t closer;
    std::u16string input;
    Strings tokens;
    int inParsing; // after the parse
};

TEST(ParserScanner, Transitions)
{
    const ScanCase cases[] = {
        {"string keeps separators", 0, u"a 'b c' d", {u"a", u"'b c'", u"d"}, 1},
        {"escape removed in string", 0, u"a'it\\'s'", {u"a", u"'it's'"}, 1},
        {"escape kept outside", 0, u"a\\b", {u"a\\b"}, 1},
        {"escaped escape", 0, u"'a\\\\b'", {u"'a\\b'"}, 1},
        {"no translation after escape", 0, u"'a\\nb'", {u"'anb'"}, 1},
        {"unterminated string", 0, u"it's", {u"it", u"'s"}, 0},
        {"escape pending at end", 0, u"'ab\\", {u"'ab"}, 0},
        {"trailing token", 0, u"ab cd", {u"ab", u"cd"}, 1},
        {"separators only", 0, u" \t\r\n ", {}, 1},
        {"empty input", 0, u"", {}, 1},
        {"string delimiter ends a token", 0, u"ab'c'd", {u"ab", u"'c'", u"d"}, 1},
        {"LF stays in a string", 0, u"'a\nb'", {u"'a\nb'"}, 1},
        {"empty string", 0, u"''", {u"''"}, 1},
        {"closer text", u'"', u"x\"a b\"y", {u"x", u"\"a b\"", u"y"}, 1},
        {"escape in closer text", u'"', u"\"a\\\"b\\\\\"", {u"\"a\"b\\\""}, 1},
        {"delimiter ordinary in closer text", u'"', u"\"it's\"", {u"\"it's\""}, 1},
        {"closer ordinary in string", u'"', u"'say \"hi\"'", {u"'say \"hi\"'"}, 1},
        {"unterminated closer text", u'"', u"x \"a b", {u"x", u"\"a b"}, 0},
        {"closer same as delimiter", u'\'', u"a'b c'", {u"a", u"'b c'"}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser p(kSeps, c.closer);
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        EXPECT_EQ(p.InParsing(), c.inParsing);
    }
}

TEST(ParserScanner, NullTextParsesAsEmpty)
{
    CParser p(kSeps);
    EXPECT_TRUE(p.Parse(static_cast<const char16_t*>(nullptr)));
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(p.InParsing(), 1);
}

TEST(ParserScanner, CloserIsTestedBeforeTheStringDelimiter)
{
    CParser p(kSeps, u'\'');
    EXPECT_TRUE(p.Parse(u"'abc"));
    EXPECT_EQ(Access::InCloser(p), 1);
    EXPECT_EQ(Access::InString(p), 0);

    CParser q(kSeps);
    EXPECT_TRUE(q.Parse(u"'abc"));
    EXPECT_EQ(Access::InCloser(q), 0);
    EXPECT_EQ(Access::InString(q), 1);
}

TEST(ParserScanner, InParsingInsideAndBetweenTokens)
{
    CParser p(kSeps, u'"');
    p.InitParse();
    const std::pair<char16_t, int> steps[] = {{u'a', 0},  {u' ', 1}, {u'\'', 0}, {u'x', 0},
                                              {u'\'', 1}, {u'"', 0}, {u'"', 1}};
    for (const auto& step : steps)
    {
        EXPECT_TRUE(p.ParseCar(step.first));
        EXPECT_EQ(p.InParsing(), step.second) << char(step.first);
    }
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"'x'", u"\"\""}));
}

TEST(ParserScanner, InputMayArriveInPieces)
{
    CParser p(kSeps);
    p.InitParse();
    for (char16_t c : std::u16string(u"ab 'c d' e"))
        EXPECT_TRUE(p.ParseCar(c));
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"'c d'", u"e"}));
}

TEST(ParserScanner, LongTokenGrowsTheBuffer)
{
    CParser p(kSeps);
    const std::u16string longToken(2500, u'x');
    EXPECT_TRUE(p.Parse((u"a " + longToken + u" b").c_str()));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", longToken, u"b"}));
    EXPECT_EQ(Access::TokMax(p), 3072);

    // Exactly at the first boundary: 1023 characters fit, the 1024th grows.
    CParser q;
    EXPECT_TRUE(q.Parse(std::u16string(1023, u'y').c_str()));
    EXPECT_EQ(Access::TokMax(q), 1024);
    EXPECT_TRUE(q.Parse(std::u16string(1024, u'y').c_str()));
    EXPECT_EQ(Access::TokMax(q), 2048);
    EXPECT_EQ(TokensOf(q), (Strings{std::u16string(1024, u'y')}));

    // Long tokens make the buffer grow by half its capacity, in steps of
    // 1024, so that one huge token costs linear time.
    CParser r;
    r.InitParse();
    std::vector<std::int32_t> capacities{Access::TokMax(r)};
    for (int i = 0; i < 20000; ++i)
    {
        r.ParseCar(u'z');
        if (Access::TokMax(r) != capacities.back())
            capacities.push_back(Access::TokMax(r));
    }
    r.CloseParse();
    EXPECT_EQ(capacities,
              (std::vector<std::int32_t>{1024, 2048, 3072, 4096, 6144, 9216, 13312, 19456, 28672}));
    EXPECT_EQ(TokensOf(r), (Strings{std::u16string(20000, u'z')}));

    // Strings grow the same buffer.
    const std::u16string longString = u"'" + std::u16string(1500, u's') + u"'";
    EXPECT_TRUE(q.Parse(longString.c_str()));
    EXPECT_EQ(TokensOf(q), (Strings{longString}));
}

// ---------------------------------------------------------------------------
// Lines and spans

TEST(ParserLines, LineNumbers)
{
    struct Case
    {
        const char* name;
        const char16_t* seps;
        Strings tokSeps;
        int recordLines;
        std::u16string input;
        Strings tokens;
        Lines lines;
        int finalLine;
    };
    const Case cases[] = {
        {"separator LF counted after its token", kSeps, {}, 1, u"a\nb\n", {u"a", u"b"}, {0, 1}, 2},
        {"separator LF counted without recording", kSeps, {}, 0, u"a\nb", {u"a", u"b"}, {}, 1},
        {"LF in a string, not recorded", kSeps, {}, 0, u"'a\nb'", {u"'a\nb'"}, {}, 0},
        {"LF in a string, recorded", kSeps, {}, 1, u"'a\nb' c", {u"'a\nb'", u"c"}, {1, 1}, 1},
        {"LF token gets the line after it",
         u" \t\r",
         {u"\n"},
         1,
         u"a\nb",
         {u"a", u"\n", u"b"},
         {0, 1, 1},
         1},
        {"LF in a plain token", u" ", {}, 1, u"a\nb c", {u"a\nb", u"c"}, {1, 1}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringArray tokSeps = MakeArray(c.tokSeps);
        CParser p(c.seps, 0, u'\'', u'\\', &tokSeps);
        p.m_bRecordLines = c.recordLines;
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        EXPECT_EQ(LinesOf(p), c.lines);
        EXPECT_EQ(Access::Line(p), c.finalLine);
    }
}

TEST(ParserSpans, EveryKindOfPiece)
{
    struct Case
    {
        const char* name;
        char16_t closer;
        Strings tokSeps;
        std::u16string input;
        Strings tokens;
        Spans spans;
    };
    const Case cases[] = {
        {"ended by a separator, pending at the end",
         0,
         {},
         u"ab cd",
         {u"ab", u"cd"},
         {{0, 2}, {3, 4}}},
        {"ended by a separator twice", 0, {}, u"ab cd ", {u"ab", u"cd"}, {{0, 2}, {3, 5}}},
        {"string", 0, {}, u"'x'", {u"'x'"}, {{0, 2}}},
        {"open string at the end", 0, {}, u" 'xy", {u"'xy"}, {{1, 3}}},
        {"token ended by a string", 0, {}, u"ab'c'", {u"ab", u"'c'"}, {{0, 2}, {2, 4}}},
        {"closer text", u'"', {}, u"x\"ab\"y", {u"x", u"\"ab\"", u"y"}, {{0, 1}, {1, 4}, {5, 5}}},
        {"open closer text at the end", u'"', {}, u"\"ab", {u"\"ab"}, {{0, 2}}},
        {"split token followed by a separator",
         0,
         {u"=="},
         u"a==b ",
         {u"a", u"==", u"b"},
         {{0, 1}, {1, 3}, {3, 4}}},
        {"split token at the end",
         0,
         {u"=="},
         u"a==b",
         {u"a", u"==", u"b"},
         {{0, 1}, {1, 3}, {3, 3}}},
        {"separator ends the input", 0, {u";"}, u"a;", {u"a", u";"}, {{0, 1}, {1, 2}}},
        {"separator starts a token", 0, {u";"}, u" ;a ", {u";", u"a"}, {{1, 2}, {2, 3}}},
        {"split before the chosen separator",
         0,
         {u";", u","},
         u"a,b;c ",
         {u"a", u",", u"b", u";", u"c"},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringArray tokSeps = MakeArray(c.tokSeps);
        CParser p(kSeps, c.closer, u'\'', u'\\', &tokSeps);
        p.m_bRecordSpans = 1;
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        EXPECT_EQ(SpansOf(p), c.spans);
    }
}

TEST(ParserSpans, NothingRecordedWhenBothFlagsAreClear)
{
    CParser p(kSeps);
    EXPECT_TRUE(p.Parse(u"a\nb 'c'"));
    EXPECT_EQ(p.m_Tokens.GetSize(), 3);
    EXPECT_EQ(p.m_aTokLines.GetSize(), 0);
    EXPECT_EQ(p.m_aTokSpans.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// Comments

struct CommentCase
{
    const char* name;
    const char16_t* seps;
    char16_t closer;
    Strings tokSeps;
    std::vector<std::pair<const char16_t*, const char16_t*>> comments;
    std::u16string input;
    Strings tokens;
    int inComment;
};

TEST(ParserComments, SkippedPieces)
{
    const CommentCase cases[] = {
        {"line comment",
         u" \t\r",
         0,
         {u"//", u"\n"},
         {{u"//", nullptr}},
         u"x // y z\nw",
         {u"x", u"w"},
         0},
        {"start ignores case", u" \t\r", 0, {}, {{u"REM", nullptr}}, u"x rem y", {u"x"}, 1},
        {"end ignores case",
         u" \t\r",
         0,
         {},
         {{u"rem", u"END"}},
         u"a Rem b End c",
         {u"a", u"c"},
         0},
        {"start inside a longer piece opens nothing",
         u" \t\r",
         0,
         {},
         {{u"//", nullptr}},
         u"x//y",
         {u"x//y"},
         0},
        {"block comment", u" \t\r", 0, {}, {{u"/*", u"*/"}}, u"a /* b c */ d", {u"a", u"d"}, 0},
        {"second pair",
         u" \t\r",
         0,
         {},
         {{u"/*", u"*/"}, {u"{", u"}"}},
         u"a { b */ } c",
         {u"a", u"c"},
         0},
        {"no nesting",
         u" \t\r",
         0,
         {},
         {{u"/*", u"*/"}},
         u"a /* /* b */ c */",
         {u"a", u"c", u"*/"},
         0},
        {"LF inside a piece ends nothing",
         u" \t\r",
         0,
         {},
         {{u"//", nullptr}},
         u"a // b\nc",
         {u"a"},
         1},
        {"string delimiter is ordinary inside",
         u" \t\r",
         0,
         {u"//", u"\n"},
         {{u"//", nullptr}},
         u"// 'a b\nc",
         {u"c"},
         0},
        {"closer is ordinary inside",
         u" \t\r",
         u'"',
         {u"//", u"\n"},
         {{u"//", nullptr}},
         u"// \"a b\nc",
         {u"c"},
         0},
        // Directly after the start piece, the closer still opens closer text,
        // which is skipped whole (its LF ends nothing) ...
        {"closer right after the start",
         u" \t\r",
         u'"',
         {u"//", u"\n"},
         {{u"//", nullptr}},
         u"//\"a\nb\"\nc",
         {u"c"},
         0},
        // ... while the string delimiter is an ordinary character there, so
        // the LF inside ends the comment.
        {"delimiter right after the start",
         u" \t\r",
         0,
         {u"//", u"\n"},
         {{u"//", nullptr}},
         u"//'a\nb'\nc",
         {u"b'", u"\n", u"c"},
         0},
        {"LF separator character never ends it",
         u" \t\r\n",
         0,
         {},
         {{u"//", nullptr}},
         u"a // b\nc",
         {u"a"},
         1},
        {"comment open at the end", u" \t\r", 0, {}, {{u"/*", u"*/"}}, u"a /* b", {u"a"}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringArray tokSeps = MakeArray(c.tokSeps);
        CParser p(c.seps, c.closer, u'\'', u'\\', &tokSeps);
        for (const auto& pair : c.comments)
            p.AddComm(pair.first, pair.second);
        EXPECT_TRUE(p.Parse(c.input.c_str()));
        EXPECT_EQ(TokensOf(p), c.tokens);
        EXPECT_EQ(p.InComment(), c.inComment);
    }
}

TEST(ParserComments, SkippedLinesCountOnlyWhenRecording)
{
    for (int record : {0, 1})
    {
        SCOPED_TRACE(record);
        CStringArray tokSeps = MakeArray({u"\n"});
        CParser p(u" ", 0, u'\'', u'\\', &tokSeps);
        p.AddComm(u"/*", u"*/");
        p.m_bRecordLines = record;
        // The two LF pieces inside the comment are skipped.
        EXPECT_TRUE(p.Parse(u"a /* b\nc\nd */ e"));
        EXPECT_EQ(TokensOf(p), (Strings{u"a", u"e"}));
        EXPECT_EQ(LinesOf(p), record ? (Lines{0, 2}) : Lines{});
        EXPECT_EQ(Access::Line(p), record ? 2 : 0);
        EXPECT_EQ(p.InComment(), 0);
    }
}

// ---------------------------------------------------------------------------
// File input

TEST(ParserFile, BytesBecomeSignExtendedCharacters)
{
    TempFile file(std::string("a\xE9"
                              "b \x80\xFF",
                              6));
    CFile f;
    ASSERT_TRUE(f.Open(file.Path().c_str(), CFile::modeRead));
    CParser p(kSeps);
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(f));
    EXPECT_EQ(TokensOf(p), (Strings{u"a\uFFE9b", u"\uFF80\uFFFF"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 3}, {4, 5}}));
}

TEST(ParserFile, ZeroByteOpensCloserText)
{
    // The closer is 0: a zero byte opens closer text and the next one closes
    // it. The token is cut at its first zero, so it is recorded empty.
    TempFile file(std::string("a\0bc\0d", 6));
    CFile f;
    ASSERT_TRUE(f.Open(file.Path().c_str(), CFile::modeRead));
    CParser p(kSeps);
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(f));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"", u"d"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 1}, {1, 4}, {5, 5}}));
}

TEST(ParserFile, ZeroByteEndsTheTextOfAPlainToken)
{
    TempFile file(std::string("ab\0cd e", 7));
    CFile f;
    ASSERT_TRUE(f.Open(file.Path().c_str(), CFile::modeRead));
    CParser p(kSeps, u'"');
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(f));
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"e"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 5}, {6, 6}}));
}

TEST(ParserFile, TokensSpanReadBlocksAndStartAtTheFilePosition)
{
    std::string text =
        "skip " + std::string(150, 'x') + " 'str\ning' " + std::string(120, 'y') + "\nz";
    TempFile file(text);
    CFile f;
    ASSERT_TRUE(f.Open(file.Path().c_str(), CFile::modeRead));
    char skipped[5];
    ASSERT_EQ(f.Read(skipped, 5), 5u);
    CParser p(kSeps);
    p.m_bRecordLines = 1;
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(f));
    EXPECT_EQ(TokensOf(p),
              (Strings{std::u16string(150, u'x'), u"'str\ning'", std::u16string(120, u'y'), u"z"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 150}, {151, 159}, {161, 281}, {282, 282}}));
    EXPECT_EQ(LinesOf(p), (Lines{0, 1, 1, 2}));
    EXPECT_EQ(f.Read(skipped, 1), 0u); // read to the end, not closed
}

TEST(ParserFile, EmptyFile)
{
    TempFile file("");
    CFile f;
    ASSERT_TRUE(f.Open(file.Path().c_str(), CFile::modeRead));
    CParser p(kSeps);
    EXPECT_TRUE(p.Parse(f));
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
}

// Serves bytes from memory and lets a test act at each read.
class ScriptedFile : public CFile
{
public:
    explicit ScriptedFile(std::string bytes) : m_bytes(std::move(bytes)) {}
    unsigned Read(void* buffer, unsigned count) override
    {
        ++m_reads;
        if (m_onRead)
            m_onRead(m_reads);
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(count, m_bytes.size() - m_at));
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    int m_reads = 0;
    std::function<void(int)> m_onRead;

private:
    std::string m_bytes;
    std::size_t m_at = 0;
};

// ---------------------------------------------------------------------------
// The break flag

TEST(ParserBreak, SetBeforeTheParse)
{
    CParser p(kSeps);
    p.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(p.Parse(u"a b c"));
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(Access::Pos(p), -1);

    ScriptedFile f("a b c");
    EXPECT_FALSE(p.Parse(f));
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(f.m_reads, 1);
}

TEST(ParserBreak, StopsAtTheNextCharacterAndKeepsThePendingToken)
{
    CParser p(kSeps);
    p.m_bRecordSpans = 1;
    p.InitParse();
    for (char16_t c : std::u16string(u"ab cd"))
        EXPECT_TRUE(p.ParseCar(c));
    p.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(p.ParseCar(u'e'));
    EXPECT_EQ(Access::Pos(p), 4);
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"cd"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 2}, {3, 4}}));
}

TEST(ParserBreak, SetDuringAFileParse)
{
    // 100 bytes in the first block: the token that reaches over the block
    // end is recorded as far as it was read.
    std::string bytes = std::string(97, 'a') + " bcdef gh";
    CParser p(kSeps);
    ScriptedFile f(bytes);
    f.m_onRead = [&](int read)
    {
        if (read == 2)
            p.m_AsyncState.SetBreak(true);
    };
    EXPECT_FALSE(p.Parse(f));
    EXPECT_EQ(TokensOf(p), (Strings{std::u16string(97, u'a'), u"bc"}));
    EXPECT_EQ(f.m_reads, 2);
}

TEST(ParserBreak, SetByAnotherThreadThroughAConnectedState)
{
    CAsyncState host;
    CParser p(kSeps);
    p.m_AsyncState.Connect(host);

    std::mutex mutex;
    std::condition_variable cv;
    bool secondRead = false;
    std::thread breaker(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return secondRead; });
            host.SetBreak(true);
        });

    ScriptedFile f(std::string(100, 'a') + " b c");
    f.m_onRead = [&](int read)
    {
        if (read != 2)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            secondRead = true;
        }
        cv.notify_one();
        while (!p.m_AsyncState.Break())
            std::this_thread::yield();
    };
    EXPECT_FALSE(p.Parse(f));
    breaker.join();
    EXPECT_EQ(TokensOf(p), (Strings{std::u16string(100, u'a')}));
}

// ---------------------------------------------------------------------------
// The 32-bit position limit

TEST(ParserLimit, ParseCarStopsAtTheLastPosition)
{
    CStringArray tokSeps = MakeArray({u";"});
    CParser p(kSeps, 0, u'\'', u'\\', &tokSeps);
    p.m_bRecordSpans = 1;
    p.InitParse();
    Access::Pos(p) = INT32_MAX - 5;
    for (char16_t c : std::u16string(u"x ab;"))
        EXPECT_TRUE(p.ParseCar(c));
    EXPECT_EQ(Access::Pos(p), INT32_MAX);
    EXPECT_FALSE(p.ParseCar(u'c'));
    EXPECT_EQ(Access::Pos(p), INT32_MAX);
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"x", u"ab", u";"}));
    // The separator ending on the last position cannot end one past it.
    EXPECT_EQ(SpansOf(p), (Spans{{INT32_MAX - 4, INT32_MAX - 3},
                                 {INT32_MAX - 2, INT32_MAX},
                                 {INT32_MAX, INT32_MAX}}));
}

TEST(ParserLimit, FileParseReturnsFalseAndKeepsWhatWasCut)
{
    CParser p(kSeps);
    p.m_bRecordSpans = 1;
    ScriptedFile f("ab cd ef gh");
    f.m_onRead = [&](int read)
    {
        if (read == 1)
            Access::Pos(p) = INT32_MAX - 5;
    };
    EXPECT_FALSE(p.Parse(f));
    EXPECT_FALSE(p.m_AsyncState.Break());
    EXPECT_EQ(f.m_reads, 1); // no reading on past the limit
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"cd"}));
    EXPECT_EQ(SpansOf(p), (Spans{{INT32_MAX - 4, INT32_MAX - 2}, {INT32_MAX - 1, INT32_MAX}}));
}

TEST(ParserLimit, LineCounterDoesNotOverflow)
{
    CParser p(kSeps);
    p.m_bRecordLines = 1;
    p.InitParse();
    Access::Line(p) = INT32_MAX - 1;
    for (char16_t c : std::u16string(u"a\n\nb\n"))
        EXPECT_TRUE(p.ParseCar(c));
    p.CloseParse();
    EXPECT_EQ(Access::Line(p), INT32_MAX);
    EXPECT_EQ(LinesOf(p), (Lines{INT32_MAX - 1, INT32_MAX}));
}

// ---------------------------------------------------------------------------

TEST(ParserReports, TokenizerReportsNothing)
{
    ReportRecorder recorder;
    CStringArray tokSeps = MakeArray({u"==", u"=", u"", u"\n"});
    CParser p(kSeps, u'"', u'\'', u'\\', &tokSeps);
    p.AddComm(u"//", nullptr);
    p.m_bRecordLines = 1;
    p.m_bRecordSpans = 1;
    EXPECT_TRUE(p.Parse(u"a==b // c\n 'unterminated \"x"));
    EXPECT_TRUE(p.Parse(u"\"open"));
    EXPECT_TRUE(p.IsTokSep(u"=="));
    p.RemoveTokSep();
    p.InitParse();
    p.CloseParse();
    EXPECT_TRUE(recorder.Reports().empty());
}

TEST(ParserTrace, OpenTraceFileAppendsTheSuffixAndEmptiesTheFile)
{
    char dir[] = "/tmp/kvparser_traceXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/run";
    {
        std::ofstream old(base + ".prs");
        old << "old contents";
    }
    {
        CParser p;
        Access::OpenTraceFile(p, KvFromUtf8(base.c_str()).c_str());
        EXPECT_TRUE(Access::TraceFileOpen(p));
        // A path that cannot be opened leaves the file closed, silently.
        Access::OpenTraceFile(p, KvFromUtf8((base + "/missing/x").c_str()).c_str());
        EXPECT_FALSE(Access::TraceFileOpen(p));
    }
    std::ifstream in(base + ".prs", std::ios::binary);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
    std::remove((base + ".prs").c_str());
    rmdir(dir);
}
// ---------------------------------------------------------------------------
// Allocation failures while tokens are recorded.

struct Recorded
{
    std::u16string text;
    std::uint32_t line;
    int start;
    int end;
    bool operator==(const Recorded& o) const
    {
        return text == o.text && line == o.line && start == o.start && end == o.end;
    }
};

void ConfigureRecording(CParser& p, bool comments, bool tokSeps = true)
{
    p.SetSeps(u" \t");
    p.SetCloser(u'"');
    if (tokSeps)
        for (const char16_t* sep : {u";", u",", u"\n", u"//"})
            p.AddTokSep(sep);
    if (comments)
        p.AddComm(u"//", nullptr);
    p.m_bRecordLines = 1;
    p.m_bRecordSpans = 1;
}

// The three arrays of one length, read together.
std::vector<Recorded> RecordedOf(const CParser& p)
{
    EXPECT_EQ(p.m_aTokLines.GetSize(), p.m_Tokens.GetSize());
    EXPECT_EQ(p.m_aTokSpans.GetSize(), p.m_Tokens.GetSize());
    std::vector<Recorded> out;
    const int n =
        std::min({p.m_Tokens.GetSize(), p.m_aTokLines.GetSize(), p.m_aTokSpans.GetSize()});
    for (int i = 0; i < n; ++i)
        out.push_back(
            {p.m_Tokens[i], p.m_aTokLines[i], p.m_aTokSpans[i].nStart, p.m_aTokSpans[i].nEnd});
    return out;
}

// Fails allocation number failAt of feeding text through ParseCar (every
// failure caught, and the feeding goes on); false when the parse made fewer
// allocations than that.
bool FeedWithOneFailure(CParser& p, const std::u16string& text, int failAt)
{
    p.InitParse();
    FailingNew::Scope failure(failAt, true);
    for (char16_t c : text)
    {
        try
        {
            p.ParseCar(c);
        }
        catch (const std::bad_alloc&)
        {
        }
    }
    try
    {
        p.CloseParse();
    }
    catch (const std::bad_alloc&)
    {
    }
    return failure.Fired();
}

// How many entries of whole are missing from cut, when cut is whole with one
// run of consecutive entries taken out; -1 when it is not.
int LostRun(const std::vector<Recorded>& cut, const std::vector<Recorded>& whole, std::size_t& at)
{
    if (cut.size() > whole.size())
        return -1;
    at = 0;
    while (at < cut.size() && cut[at] == whole[at])
        ++at;
    const std::size_t lost = whole.size() - cut.size();
    for (std::size_t i = at; i < cut.size(); ++i)
        if (!(cut[i] == whole[i + lost]))
            return -1;
    return static_cast<int>(lost);
}

// A failed allocation loses the piece being recorded and the rest of its
// token, nothing else: the token, line and span arrays stay of one length,
// the tokens after it keep their own lines and spans, none is joined to the
// next one, and the same tokenizer parses the next text whole.
TEST(ParserAllocation, EachFailedAllocationLosesTheRestOfOneTokenAndKeepsTheArraysInStep)
{
    std::u16string text = u"VAR a1 , b2;\nPRINT 'it\\'s' ;x\n\"c ; l\" 12,34,56 ;\n";
    for (int i = 0; i < 300; ++i)
        text += u"t" + std::u16string(static_cast<std::size_t>(i % 7), u'q') + u";\n ";
    CParser reference;
    ConfigureRecording(reference, false);
    ASSERT_TRUE(reference.Parse(text.c_str()));
    const std::vector<Recorded> whole = RecordedOf(reference);
    CParser unsplit;
    ConfigureRecording(unsplit, false, false);
    ASSERT_TRUE(unsplit.Parse(text.c_str()));
    const std::vector<Recorded> tokens = RecordedOf(unsplit);

    int failures = 0;
    int splitsCut = 0;
    for (int failAt = 0;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        CParser p;
        ConfigureRecording(p, false);
        if (!FeedWithOneFailure(p, text, failAt))
            break;
        ++failures;
        const std::vector<Recorded> cut = RecordedOf(p);
        std::size_t at = 0;
        const int lost = LostRun(cut, whole, at);
        ASSERT_GE(lost, 1);
        // The lost pieces are the end of one token: they lie in it, and the
        // last of them ends where the token ends.
        const Recorded& first = whole[at];
        const Recorded& last = whole[at + static_cast<std::size_t>(lost) - 1];
        const auto token =
            std::find_if(tokens.begin(), tokens.end(), [&](const Recorded& t)
                         { return t.start == first.start || (t.start < first.start && first.start < t.end); });
        ASSERT_NE(token, tokens.end());
        EXPECT_EQ(last.end, token->end);
        if (lost > 1)
            ++splitsCut;
        ASSERT_TRUE(p.Parse(text.c_str()));
        EXPECT_EQ(RecordedOf(p), whole);
    }
    EXPECT_GT(failures, 10);
    EXPECT_GT(splitsCut, 0);
}

// With comments, a lost piece can be one that opens or ends a comment; the
// arrays stay in step all the same.
TEST(ParserAllocation, FailuresAroundCommentsKeepTheArraysInStep)
{
    const std::u16string text =
        u"a // skipped ; 'x' \"y\"\nb ; c // more\n\"d\" 'e' ;\n// last\nf\n";
    CParser reference;
    ConfigureRecording(reference, true);
    ASSERT_TRUE(reference.Parse(text.c_str()));
    const std::vector<Recorded> whole = RecordedOf(reference);
    for (int failAt = 0;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt));
        CParser p;
        ConfigureRecording(p, true);
        if (!FeedWithOneFailure(p, text, failAt))
            break;
        RecordedOf(p);
        ASSERT_TRUE(p.Parse(text.c_str()));
        EXPECT_EQ(RecordedOf(p), whole);
    }
}
} // namespace
