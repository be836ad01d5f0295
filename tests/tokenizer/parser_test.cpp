// CParser: configuration, the character scanner, spans, lines, comments, file
// input, the break flag and the position limit.
#include "NamedRow.h"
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
// Only for what no result, span, line or query of CParser shows; each use
// says why.
struct KvParserTestAccess
{
    static std::int32_t& Pos(CParser& p) { return p.m_nPos; }
    static std::int32_t& Line(CParser& p) { return p.m_nLine; }
    static std::int32_t TokMax(const CParser& p) { return p.m_nTokMax; }
    static const char16_t* TokBuffer(const CParser& p) { return p.m_pTok; }
    static bool& TokSepsSorted(CParser& p) { return p.m_bTokSepsSorted; }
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
    EXPECT_EQ(p.InParsing(), 1);
    EXPECT_EQ(p.InComment(), 0);
    EXPECT_FALSE(p.IsTokSep(u""));
    EXPECT_FALSE(p.m_AsyncState.Break());
    // The buffer's size and its empty text show in no result.
    EXPECT_EQ(Access::TokMax(p), 1024);
    EXPECT_EQ(Access::TokBuffer(p)[0], 0);

    // Ready to scan without an InitParse of the caller's: the first
    // character is position 0 on line 0, and the buffer holds nothing yet.
    CParser fresh;
    fresh.m_bRecordSpans = 1;
    fresh.m_bRecordLines = 1;
    for (char16_t c : std::u16string(u"ab"))
        EXPECT_TRUE(fresh.ParseCar(c));
    fresh.CloseParse();
    EXPECT_EQ(TokensOf(fresh), (Strings{u"ab"}));
    EXPECT_EQ(SpansOf(fresh), (Spans{{0, 1}}));
    EXPECT_EQ(LinesOf(fresh), (Lines{0}));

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
    // "==" cut whole: the list is sorted with the longer one first.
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
    p.AddTokSep(u"cd");
    CStringArray front = MakeArray({u"ab", u"bc"});
    p.SetTokSeps(&front);
    p.SetTokSeps(nullptr);
    p.AddTokSep(nullptr);

    // Seen only from the next InitParse on.
    EXPECT_FALSE(p.IsTokSep(u"ab"));
    // Overlapping separators show the order of the list, since the first in
    // list order that occurs wins: "ab" before "bc" before "cd", the inserted
    // ones in front. Nothing empty was added, or "x" would be dropped.
    EXPECT_TRUE(p.Parse(u"abc bcd x"));
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"c", u"bc", u"d", u"x"}));
    EXPECT_TRUE(p.IsTokSep(u"ab"));
    EXPECT_TRUE(p.IsTokSep(u"cd"));
    EXPECT_FALSE(p.IsTokSep(u"z"));
    EXPECT_FALSE(p.IsTokSep(nullptr));

    // The tables keep the list of the last InitParse, also once the strings
    // are gone; the next one sees the list emptied.
    p.RemoveTokSep();
    EXPECT_TRUE(p.IsTokSep(u"bc"));
    p.AddTokSep(u"v");
    EXPECT_FALSE(p.IsTokSep(u"v"));
    p.InitParse();
    EXPECT_TRUE(p.IsTokSep(u"v"));
    EXPECT_FALSE(p.IsTokSep(u"bc"));
    EXPECT_TRUE(p.Parse(u"abc"));
    EXPECT_EQ(TokensOf(p), (Strings{u"abc"}));
}

TEST(ParserConfig, SortingOrdersTheListOnce)
{
    CParser p(u" ");
    p.AddTokSep(u"=");
    p.AddTokSep(u"<=");
    p.AddTokSep(u"==");
    // Sorted, "==" stands before "=", and "=" before "<=": each overlapping
    // pair is cut by the one in front.
    const char16_t* const overlaps = u"a==b a<=b";
    const Strings sortedCuts{u"a", u"==", u"b", u"a<", u"=", u"b"};
    EXPECT_TRUE(p.Parse(overlaps));
    EXPECT_EQ(TokensOf(p), sortedCuts);
    // Whether the list counts as sorted shows in no result while it is
    // sorted indeed.
    EXPECT_TRUE(Access::TokSepsSorted(p));
    EXPECT_TRUE(p.IsTokSep(u"<="));
    EXPECT_TRUE(p.IsTokSep(u"=="));
    EXPECT_TRUE(p.IsTokSep(u"="));
    EXPECT_FALSE(p.IsTokSep(u"<"));
    EXPECT_FALSE(p.IsTokSep(u"==="));
    EXPECT_FALSE(p.IsTokSep(u""));

    // Switching sorting off keeps the sorted order.
    p.SetSortTokSeps(false);
    EXPECT_TRUE(p.Parse(overlaps));
    EXPECT_EQ(TokensOf(p), sortedCuts);

    // A new entry clears the flag; unsorted, the list keeps insertion order,
    // so "=" cuts ">=" apart (sorted, ">=" would come first).
    p.AddTokSep(u">=");
    EXPECT_TRUE(p.Parse(u"a>=b a==b"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a>", u"=", u"b", u"a", u"==", u"b"}));
    EXPECT_TRUE(p.IsTokSep(u">=")); // every entry is compared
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
    // below the string. No public call marks an unsorted list as sorted, and
    // on a sorted one giving up early changes no answer.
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
    CStringArray tokSeps = MakeArray({u"\n"});
    CParser p(u" ", 0, u'\'', u'\\', &tokSeps);
    p.AddComm(u"//", nullptr);
    p.AddComm(u"/*", u"*/");
    p.AddComm(nullptr, u"x");
    p.AddComm(u"#", u"!");
    // A null end is a line feed; the pair with the null start is not kept,
    // neither half of it, so "#" is still ended by its own "!".
    EXPECT_TRUE(p.Parse(u"a // b\nc /* d\n */ e # x f ! g"));
    EXPECT_EQ(TokensOf(p), (Strings{u"a", u"c", u"e", u"g"}));
    EXPECT_EQ(p.InComment(), 0);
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
    EXPECT_TRUE(p.Parse(u"\n\n"));
    p.InitParse();
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    EXPECT_EQ(p.m_aTokLines.GetSize(), 0);
    EXPECT_EQ(p.m_aTokSpans.GetSize(), 0);
    EXPECT_EQ(p.InParsing(), 1);
    // Position and line start again from the first character.
    EXPECT_TRUE(p.ParseCar(u'd'));
    p.CloseParse();
    EXPECT_EQ(SpansOf(p), (Spans{{0, 0}}));
    EXPECT_EQ(LinesOf(p), (Lines{0}));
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

struct ScanCase : kvtest::NamedRow<ScanCase>
{
    explicit ScanCase(const char* what) : name(what) {}
    ScanCase& Closer(char16_t c) { return Set(closer, c); }
    ScanCase& Input(std::u16string text) { return Set(input, std::move(text)); }
    ScanCase& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }
    ScanCase& ExpectInParsing(int v) { return Set(inParsing, v); }

    const char* name;
    char16_t closer = 0;
    std::u16string input;
    Strings tokens;
    int inParsing = 1; // after the parse
};

TEST(ParserScanner, Transitions)
{
    const ScanCase cases[] = {
        ScanCase("string keeps separators")
            .Input(u"a 'b c' d")
            .ExpectTokens({u"a", u"'b c'", u"d"})
            .ExpectInParsing(1),
        ScanCase("escape removed in string")
            .Input(u"a'it\\'s'")
            .ExpectTokens({u"a", u"'it's'"})
            .ExpectInParsing(1),
        ScanCase("escape kept outside").Input(u"a\\b").ExpectTokens({u"a\\b"}).ExpectInParsing(1),
        ScanCase("escaped escape").Input(u"'a\\\\b'").ExpectTokens({u"'a\\b'"}).ExpectInParsing(1),
        ScanCase("no translation after escape")
            .Input(u"'a\\nb'")
            .ExpectTokens({u"'anb'"})
            .ExpectInParsing(1),
        ScanCase("unterminated string")
            .Input(u"it's")
            .ExpectTokens({u"it", u"'s"})
            .ExpectInParsing(0),
        ScanCase("escape pending at end").Input(u"'ab\\").ExpectTokens({u"'ab"}).ExpectInParsing(0),
        ScanCase("trailing token").Input(u"ab cd").ExpectTokens({u"ab", u"cd"}).ExpectInParsing(1),
        ScanCase("separators only").Input(u" \t\r\n ").ExpectTokens({}).ExpectInParsing(1),
        ScanCase("empty input").Input(u"").ExpectTokens({}).ExpectInParsing(1),
        ScanCase("string delimiter ends a token")
            .Input(u"ab'c'd")
            .ExpectTokens({u"ab", u"'c'", u"d"})
            .ExpectInParsing(1),
        ScanCase("LF stays in a string")
            .Input(u"'a\nb'")
            .ExpectTokens({u"'a\nb'"})
            .ExpectInParsing(1),
        ScanCase("empty string").Input(u"''").ExpectTokens({u"''"}).ExpectInParsing(1),
        ScanCase("closer text")
            .Closer(u'"')
            .Input(u"x\"a b\"y")
            .ExpectTokens({u"x", u"\"a b\"", u"y"})
            .ExpectInParsing(1),
        ScanCase("escape in closer text")
            .Closer(u'"')
            .Input(u"\"a\\\"b\\\\\"")
            .ExpectTokens({u"\"a\"b\\\""})
            .ExpectInParsing(1),
        ScanCase("delimiter ordinary in closer text")
            .Closer(u'"')
            .Input(u"\"it's\"")
            .ExpectTokens({u"\"it's\""})
            .ExpectInParsing(1),
        ScanCase("closer ordinary in string")
            .Closer(u'"')
            .Input(u"'say \"hi\"'")
            .ExpectTokens({u"'say \"hi\"'"})
            .ExpectInParsing(1),
        ScanCase("unterminated closer text")
            .Closer(u'"')
            .Input(u"x \"a b")
            .ExpectTokens({u"x", u"\"a b"})
            .ExpectInParsing(0),
        ScanCase("closer same as delimiter")
            .Closer(u'\'')
            .Input(u"a'b c'")
            .ExpectTokens({u"a", u"'b c'"})
            .ExpectInParsing(1),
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
    // Closer text and a string differ right after a comment start: closer
    // text still opens there and is skipped whole, so its LF ends nothing,
    // while the delimiter is an ordinary character and the LF ends the
    // comment.
    CStringArray tokSeps = MakeArray({u"\n"});
    CParser p(u" ", u'\'', u'\'', u'\\', &tokSeps);
    p.AddComm(u"//", nullptr);
    EXPECT_TRUE(p.Parse(u"//'a\nb'\nc"));
    EXPECT_EQ(TokensOf(p), (Strings{u"c"}));

    CParser q(u" ", 0, u'\'', u'\\', &tokSeps);
    q.AddComm(u"//", nullptr);
    EXPECT_TRUE(q.Parse(u"//'a\nb'\nc"));
    EXPECT_EQ(TokensOf(q), (Strings{u"b'", u"\n", u"c"}));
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
    // The capacity shows in no result: only the tokens come out whole.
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
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Seps(const char16_t* s) { return Set(seps, s); }
        Case& TokSeps(Strings t) { return Set(tokSeps, std::move(t)); }
        Case& RecordLines(int v) { return Set(recordLines, v); }
        Case& Input(std::u16string text) { return Set(input, std::move(text)); }
        Case& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }
        Case& ExpectLines(Lines l) { return Set(lines, std::move(l)); }
        Case& ExpectFinalLine(int v) { return Set(finalLine, v); }

        const char* name;
        const char16_t* seps = kSeps;
        Strings tokSeps;
        int recordLines = 0;
        std::u16string input;
        Strings tokens;
        Lines lines;
        int finalLine = 0;
    };
    const Case cases[] = {
        Case("separator LF counted after its token")
            .RecordLines(1)
            .Input(u"a\nb\n")
            .ExpectTokens({u"a", u"b"})
            .ExpectLines({0, 1})
            .ExpectFinalLine(2),
        Case("separator LF counted without recording")
            .RecordLines(0)
            .Input(u"a\nb")
            .ExpectTokens({u"a", u"b"})
            .ExpectLines({})
            .ExpectFinalLine(1),
        Case("LF in a string, not recorded")
            .RecordLines(0)
            .Input(u"'a\nb'")
            .ExpectTokens({u"'a\nb'"})
            .ExpectLines({})
            .ExpectFinalLine(0),
        Case("LF in a string, recorded")
            .RecordLines(1)
            .Input(u"'a\nb' c")
            .ExpectTokens({u"'a\nb'", u"c"})
            .ExpectLines({1, 1})
            .ExpectFinalLine(1),
        Case("LF token gets the line after it")
            .Seps(u" \t\r")
            .TokSeps({u"\n"})
            .RecordLines(1)
            .Input(u"a\nb")
            .ExpectTokens({u"a", u"\n", u"b"})
            .ExpectLines({0, 1, 1})
            .ExpectFinalLine(1),
        Case("LF in a plain token")
            .Seps(u" ")
            .RecordLines(1)
            .Input(u"a\nb c")
            .ExpectTokens({u"a\nb", u"c"})
            .ExpectLines({1, 1})
            .ExpectFinalLine(1),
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
        // The count after the last token is in no result.
        EXPECT_EQ(Access::Line(p), c.finalLine);
    }
}

TEST(ParserSpans, EveryKindOfPiece)
{
    struct Case : kvtest::NamedRow<Case>
    {
        explicit Case(const char* what) : name(what) {}
        Case& Closer(char16_t c) { return Set(closer, c); }
        Case& TokSeps(Strings t) { return Set(tokSeps, std::move(t)); }
        Case& Input(std::u16string text) { return Set(input, std::move(text)); }
        Case& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }
        Case& ExpectSpans(Spans s) { return Set(spans, std::move(s)); }

        const char* name;
        char16_t closer = 0;
        Strings tokSeps;
        std::u16string input;
        Strings tokens;
        Spans spans;
    };
    const Case cases[] = {
        Case("ended by a separator, pending at the end")
            .Input(u"ab cd")
            .ExpectTokens({u"ab", u"cd"})
            .ExpectSpans({{0, 2}, {3, 4}}),
        Case("ended by a separator twice")
            .Input(u"ab cd ")
            .ExpectTokens({u"ab", u"cd"})
            .ExpectSpans({{0, 2}, {3, 5}}),
        Case("string").Input(u"'x'").ExpectTokens({u"'x'"}).ExpectSpans({{0, 2}}),
        Case("open string at the end").Input(u" 'xy").ExpectTokens({u"'xy"}).ExpectSpans({{1, 3}}),
        Case("token ended by a string")
            .Input(u"ab'c'")
            .ExpectTokens({u"ab", u"'c'"})
            .ExpectSpans({{0, 2}, {2, 4}}),
        Case("closer text")
            .Closer(u'"')
            .Input(u"x\"ab\"y")
            .ExpectTokens({u"x", u"\"ab\"", u"y"})
            .ExpectSpans({{0, 1}, {1, 4}, {5, 5}}),
        Case("open closer text at the end")
            .Closer(u'"')
            .Input(u"\"ab")
            .ExpectTokens({u"\"ab"})
            .ExpectSpans({{0, 2}}),
        Case("split token followed by a separator")
            .TokSeps({u"=="})
            .Input(u"a==b ")
            .ExpectTokens({u"a", u"==", u"b"})
            .ExpectSpans({{0, 1}, {1, 3}, {3, 4}}),
        Case("split token at the end")
            .TokSeps({u"=="})
            .Input(u"a==b")
            .ExpectTokens({u"a", u"==", u"b"})
            .ExpectSpans({{0, 1}, {1, 3}, {3, 3}}),
        Case("separator ends the input")
            .TokSeps({u";"})
            .Input(u"a;")
            .ExpectTokens({u"a", u";"})
            .ExpectSpans({{0, 1}, {1, 2}}),
        Case("separator starts a token")
            .TokSeps({u";"})
            .Input(u" ;a ")
            .ExpectTokens({u";", u"a"})
            .ExpectSpans({{1, 2}, {2, 3}}),
        Case("split before the chosen separator")
            .TokSeps({u";", u","})
            .Input(u"a,b;c ")
            .ExpectTokens({u"a", u",", u"b", u";", u"c"})
            .ExpectSpans({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}),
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

// A large input: the line and span arrays grow past the size from which
// the tokenizer makes their room itself, and stay in step with the tokens:
// every row's tokens have the lines and spans that the row alone gives,
// moved by where the row stands, whichever way a token was stored (plain,
// cut at a separator, a string across a line end).
TEST(ParserSpans, LargeInputKeepsEveryLineAndSpan)
{
    const auto configure = [](CParser& p)
    {
        CStringArray tokSeps;
        tokSeps.Add(u";");
        p.SetSeps(kSeps);
        p.SetTokSeps(&tokSeps);
        p.m_bRecordLines = 1;
        p.m_bRecordSpans = 1;
    };
    const std::u16string rows[] = {u"ab; c\n", u"ab;'x\ny'\n"};
    std::vector<CParser> alone(2);
    for (int r = 0; r < 2; ++r)
    {
        configure(alone[r]);
        ASSERT_TRUE(alone[r].Parse(rows[r].c_str()));
        ASSERT_EQ(alone[r].m_Tokens.GetSize(), 3);
    }
    constexpr int kRows = 120000; // three tokens a row: spans of 2.9 MB
    std::u16string text;
    for (int i = 0; i < kRows; ++i)
        text += rows[i % 1000 == 999 ? 1 : 0];
    CParser p;
    configure(p);
    ASSERT_TRUE(p.Parse(text.c_str()));
    ASSERT_EQ(p.m_Tokens.GetSize(), 3 * kRows);
    ASSERT_EQ(p.m_aTokLines.GetSize(), 3 * kRows);
    ASSERT_EQ(p.m_aTokSpans.GetSize(), 3 * kRows);
    int line = 0;
    int start = 0;
    for (int i = 0; i < kRows && !testing::Test::HasFailure(); ++i)
    {
        const int r = i % 1000 == 999 ? 1 : 0;
        for (int t = 0; t < 3; ++t)
        {
            SCOPED_TRACE("row " + std::to_string(i) + ", token " + std::to_string(t));
            const int at = 3 * i + t;
            EXPECT_EQ(KvToUtf8(p.m_Tokens[at]), KvToUtf8(alone[r].m_Tokens[t]));
            EXPECT_EQ(p.m_aTokSpans[at].nStart, start + alone[r].m_aTokSpans[t].nStart);
            EXPECT_EQ(p.m_aTokSpans[at].nEnd, start + alone[r].m_aTokSpans[t].nEnd);
            EXPECT_EQ(p.m_aTokLines[at], line + alone[r].m_aTokLines[t]);
        }
        start += static_cast<int>(rows[r].size());
        line += r == 1 ? 2 : 1;
    }
}

// ---------------------------------------------------------------------------
// Comments

struct CommentCase : kvtest::NamedRow<CommentCase>
{
    using Pairs = std::vector<std::pair<const char16_t*, const char16_t*>>;

    explicit CommentCase(const char* what) : name(what) {}
    CommentCase& Seps(const char16_t* s) { return Set(seps, s); }
    CommentCase& Closer(char16_t c) { return Set(closer, c); }
    CommentCase& TokSeps(Strings t) { return Set(tokSeps, std::move(t)); }
    // Start and end of each pair, in the order they are added.
    CommentCase& Comments(Pairs pairs) { return Set(comments, std::move(pairs)); }
    CommentCase& Input(std::u16string text) { return Set(input, std::move(text)); }
    CommentCase& ExpectTokens(Strings t) { return Set(tokens, std::move(t)); }
    CommentCase& ExpectInComment(int v) { return Set(inComment, v); }

    const char* name;
    const char16_t* seps = u" \t\r";
    char16_t closer = 0;
    Strings tokSeps;
    Pairs comments;
    std::u16string input;
    Strings tokens;
    int inComment = 0;
};

TEST(ParserComments, SkippedPieces)
{
    const CommentCase cases[] = {
        CommentCase("line comment")
            .TokSeps({u"//", u"\n"})
            .Comments({{u"//", nullptr}})
            .Input(u"x // y z\nw")
            .ExpectTokens({u"x", u"w"})
            .ExpectInComment(0),
        CommentCase("start ignores case")
            .Comments({{u"REM", nullptr}})
            .Input(u"x rem y")
            .ExpectTokens({u"x"})
            .ExpectInComment(1),
        CommentCase("end ignores case")
            .Comments({{u"rem", u"END"}})
            .Input(u"a Rem b End c")
            .ExpectTokens({u"a", u"c"})
            .ExpectInComment(0),
        CommentCase("start inside a longer piece opens nothing")
            .Comments({{u"//", nullptr}})
            .Input(u"x//y")
            .ExpectTokens({u"x//y"})
            .ExpectInComment(0),
        CommentCase("block comment")
            .Comments({{u"/*", u"*/"}})
            .Input(u"a /* b c */ d")
            .ExpectTokens({u"a", u"d"})
            .ExpectInComment(0),
        CommentCase("second pair")
            .Comments({{u"/*", u"*/"}, {u"{", u"}"}})
            .Input(u"a { b */ } c")
            .ExpectTokens({u"a", u"c"})
            .ExpectInComment(0),
        CommentCase("no nesting")
            .Comments({{u"/*", u"*/"}})
            .Input(u"a /* /* b */ c */")
            .ExpectTokens({u"a", u"c", u"*/"})
            .ExpectInComment(0),
        CommentCase("LF inside a piece ends nothing")
            .Comments({{u"//", nullptr}})
            .Input(u"a // b\nc")
            .ExpectTokens({u"a"})
            .ExpectInComment(1),
        CommentCase("string delimiter is ordinary inside")
            .TokSeps({u"//", u"\n"})
            .Comments({{u"//", nullptr}})
            .Input(u"// 'a b\nc")
            .ExpectTokens({u"c"})
            .ExpectInComment(0),
        CommentCase("closer is ordinary inside")
            .Closer(u'"')
            .TokSeps({u"//", u"\n"})
            .Comments({{u"//", nullptr}})
            .Input(u"// \"a b\nc")
            .ExpectTokens({u"c"})
            .ExpectInComment(0),
        // Directly after the start piece, the closer still opens closer text,
        // which is skipped whole (its LF ends nothing) ...
        CommentCase("closer right after the start")
            .Closer(u'"')
            .TokSeps({u"//", u"\n"})
            .Comments({{u"//", nullptr}})
            .Input(u"//\"a\nb\"\nc")
            .ExpectTokens({u"c"})
            .ExpectInComment(0),
        // ... while the string delimiter is an ordinary character there, so
        // the LF inside ends the comment.
        CommentCase("delimiter right after the start")
            .TokSeps({u"//", u"\n"})
            .Comments({{u"//", nullptr}})
            .Input(u"//'a\nb'\nc")
            .ExpectTokens({u"b'", u"\n", u"c"})
            .ExpectInComment(0),
        // The end LF is a separator character, which no piece can be: the
        // scanner ends the comment there.
        CommentCase("LF separator character ends it")
            .Seps(u" \t\r\n")
            .Comments({{u"//", nullptr}})
            .Input(u"a // b\nc")
            .ExpectTokens({u"a", u"c"})
            .ExpectInComment(0),
        CommentCase("comment open at the end")
            .Comments({{u"/*", u"*/"}})
            .Input(u"a /* b")
            .ExpectTokens({u"a"})
            .ExpectInComment(1),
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
        // Not recording, the count shows in no result.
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
    p.m_bRecordSpans = 1;
    p.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(p.Parse(u"a b c"));
    EXPECT_EQ(p.m_Tokens.GetSize(), 0);
    // The refused character took no position: with the flag cleared, the
    // next one is position 0.
    p.m_AsyncState.SetBreak(false);
    EXPECT_TRUE(p.ParseCar(u'x'));
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"x"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 0}}));
    p.m_AsyncState.SetBreak(true);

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
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"cd"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 2}, {3, 4}}));

    // The refused character took nothing, not even a position: cleared
    // again, the flag lets the token go on from where it stood.
    p.m_AsyncState.SetBreak(false);
    p.InitParse();
    for (char16_t c : std::u16string(u"ab cd"))
        EXPECT_TRUE(p.ParseCar(c));
    p.m_AsyncState.SetBreak(true);
    EXPECT_FALSE(p.ParseCar(u'e'));
    p.m_AsyncState.SetBreak(false);
    EXPECT_TRUE(p.ParseCar(u'f'));
    p.CloseParse();
    EXPECT_EQ(TokensOf(p), (Strings{u"ab", u"cdf"}));
    EXPECT_EQ(SpansOf(p), (Spans{{0, 2}, {3, 5}}));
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
    // Reaching the limit in public takes 2^31 characters.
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
            Access::Pos(p) = INT32_MAX - 5; // in public, 2^31 bytes away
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
    // Reaching it in public takes 2^31 line ends.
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
        // Private, and no public operation calls it.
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
