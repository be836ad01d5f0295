// The debug trace of CCodeParser: the writers byte for byte, and the trace
// that a parse writes, read back line by line.
#include "codeparser_fixture.h"
#include "report_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The library names this friend in its namespace.
namespace kvparser
{
// For the writers' own contract where no parse shows it: the parse trace
// empties the text and keeps the switch around DebugInit, writes only levels
// and counters of zero or more, and copies DebugToken's result at once.
struct KvParserTestAccess
{
    static void DebugInit(CCodeParser& cp) { cp.DebugInit(); }
    static void DebugPrint(CCodeParser& cp) { cp.DebugPrint(); }
    static const char16_t* DebugToken(CCodeParser& cp, const char16_t* token)
    {
        return cp.DebugToken(token);
    }
    static void DebugEnd(CCodeParser& cp, bool success) { cp.DebugEnd(success); }
    static void Set(CCodeParser& cp, int line, int level, const char16_t* text)
    {
        cp.m_nDebugLine = line;
        cp.m_nDebugLevel = level;
        cp.m_strDebugText = CString(text);
    }
    static int Line(const CCodeParser& cp) { return cp.m_nDebugLine; }
    static bool Off(const CCodeParser& cp) { return cp.m_bDebugOff; }
    static int Mode(const CCodeParser& cp) { return cp.m_nDebugMode; }
    static std::u16string Text(const CCodeParser& cp) { return cp.m_strDebugText.str(); }
    static std::u16string Message(const CCodeParser& cp) { return cp.m_strDebugMessage.str(); }
    static bool Open(const CCodeParser& cp) { return cp.m_DebugFile.IsOpen(); }
};
} // namespace kvparser
using kvparser::KvParserTestAccess;

namespace
{
using A = KvParserTestAccess;
using cpfix::Log;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (;;)
    {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
        {
            lines.push_back(bytes.substr(at));
            return lines;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
}

class TraceTest : public ::testing::Test
{
protected:
    ~TraceTest() override
    {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    std::string Path(const std::string& name)
    {
        paths.push_back(std::string(KVPARSER_BINARY_DIR) + "/codeparser_trace_" +
                        std::to_string(::getpid()) + "_" + name);
        return paths.back();
    }
    std::vector<std::string> paths;
};

// A parse empties the text before DebugInit, so the last result line written
// again shows in no parse trace.
TEST_F(TraceTest, WritersFollowTheWorkedExampleByteForByte)
{
    const std::string path = Path("example.txt");
    {
        CCodeParser cp;
        cp.SetDebugFile(cpfix::Wide(path).c_str(), 7);
        EXPECT_EQ(A::Mode(cp), 7); // kept, and read by nothing
        A::DebugInit(cp);          // writes the empty text of a new object
        A::DebugPrint(cp);
        cp.SetDebugMessage(u"abc");
        const char16_t* shown = A::DebugToken(cp, u"x\ty");
        A::Set(cp, A::Line(cp), 2, shown);
        A::DebugPrint(cp);
        EXPECT_EQ(A::Message(cp), u"");
        A::DebugEnd(cp, false);
        A::DebugInit(cp); // the result line again, and the counter from 0
        EXPECT_EQ(A::Line(cp), 0);
        A::DebugPrint(cp);
    }
    EXPECT_EQ(ReadBytes(path), "    0   0 \r\n"
                               "    1   2 \t\tx<TAB>y **MSG:abc\r\n"
                               "\r\nPARSE FAIL\r\n"
                               "\r\nPARSE FAIL\r\n"
                               "    0   0 \r\nPARSE FAIL\r\n\r\n");
}

// No parse writes a negative counter or level.
TEST_F(TraceTest, PrefixHasCounterAndLevelInTheirColumns)
{
    const std::string path = Path("prefix.txt");
    struct PrefixCase
    {
        int line;
        int level;
        const char* prefix;
    };
    const PrefixCase cases[] = {
        {0, 0, "    0   0 "},        {12345, -3, " 12345  -3 "},  {7, 3, "    7   3 \t\t\t"},
        {99999, 1, " 99999   1 \t"}, {100000, 0, " 100000   0 "}, {-5, 0, "   -5   0 "},
        {3, 123, "    3  123 "},
    };
    std::string expected;
    {
        CCodeParser cp;
        cp.SetDebugFile(cpfix::Wide(path).c_str(), 0);
        for (const PrefixCase& c : cases)
        {
            A::Set(cp, c.line, c.level, u"t");
            A::DebugPrint(cp);
            EXPECT_EQ(A::Line(cp), c.line + 1);
            expected += c.prefix;
            if (c.level == 123)
                expected += std::string(123, '\t');
            expected += "t\r\n";
        }
    }
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(TraceTest, MessageIsWrittenOnExactlyOneLine)
{
    const std::string path = Path("message.txt");
    {
        CParser tok(u" ");
        CParseAction accepting;
        const PRS_ELEM values[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr},
                                   {nullptr, PRS_END, 0, nullptr}};
        CCodeParser cp(&tok, values);
        cp.m_pAction = &accepting;
        cp.SetDebugFile(cpfix::Wide(path).c_str(), 0);
        cp.SetDebugOn(false);
        cp.SetDebugMessage(u"once");
        // Switched off: only the result line, and the message stays.
        EXPECT_TRUE(cp.ParseLine(u"a", nullptr));
        // Nor is a line counted; the next parse starts the counter afresh, so
        // only the friend sees it.
        EXPECT_EQ(A::Line(cp), 0);
        cp.SetDebugOn(true);
        EXPECT_TRUE(cp.ParseLine(u"b", nullptr));
        cp.SetDebugMessage(u"gone");
        cp.SetDebugMessage(nullptr);
        EXPECT_TRUE(cp.ParseLine(u"c", nullptr));
    }
    EXPECT_EQ(ReadBytes(path), "\r\nPARSE SUCCESS\r\n"
                               "    0   0 ParseLine **MSG:once\r\n"
                               "    1   0 BEGIN (top)\r\n"
                               "    2   1 \tPRS_VALUE read \"b\": true\r\n"
                               "    3   1 \tPRS_VALUE read nothing: false\r\n"
                               "    4   0 END (top): true\r\n"
                               "\r\nPARSE SUCCESS\r\n"
                               "    0   0 ParseLine\r\n"
                               "    1   0 BEGIN (top)\r\n"
                               "    2   1 \tPRS_VALUE read \"c\": true\r\n"
                               "    3   1 \tPRS_VALUE read nothing: false\r\n"
                               "    4   0 END (top): true\r\n"
                               "\r\nPARSE SUCCESS\r\n");
}

// Every traced parse starts the counter and the text afresh, so what the
// writers leave alone without a file is seen only through the friend.
TEST_F(TraceTest, WithoutAFileNothingIsWrittenOrCounted)
{
    CCodeParser cp;
    cp.SetDebugOn(false);
    A::DebugInit(cp);
    EXPECT_FALSE(A::Off(cp)); // switched on again, file or not
    cp.SetDebugMessage(u"kept");
    A::Set(cp, 4, 1, u"x");
    A::DebugPrint(cp);
    EXPECT_EQ(A::Line(cp), 4);
    EXPECT_EQ(A::Message(cp), u"kept");
    A::DebugEnd(cp, false);
    EXPECT_EQ(A::Text(cp), u"x");

    // A file that cannot be opened leaves the trace silent as well.
    cp.SetDebugFile(u"/nonexistent-dir/trace.txt", 0);
    EXPECT_FALSE(A::Open(cp));
    A::DebugEnd(cp, false);
    EXPECT_EQ(A::Text(cp), u"x");

    // A parse without a trace file leaves the trace members alone.
    CParser tok(u" ");
    CParseAction action;
    cp.SetParser(&tok);
    cp.SetParseTable(cpfix::kPrint);
    cp.m_pAction = &action;
    EXPECT_TRUE(cp.ParseLine(u"PRINT 1 ;", nullptr));
    EXPECT_EQ(A::Line(cp), 4);
    EXPECT_EQ(A::Text(cp), u"x");
}

TEST_F(TraceTest, OpeningAnotherFileClosesTheFirst)
{
    const std::string first = Path("first.txt");
    const std::string second = Path("second.txt");
    CParser tok(u" ");
    CParseAction accepting;
    const PRS_ELEM value[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr},
                              {nullptr, PRS_END, 0, nullptr}};
    CCodeParser cp(&tok, value);
    cp.m_pAction = &accepting;
    auto trace = [](const char* token)
    {
        return std::string("    0   0 ParseLine\r\n"
                           "    1   0 BEGIN (top)\r\n"
                           "    2   1 \tPRS_VALUE read \"") +
               token +
               "\": true\r\n"
               "    3   0 END (top): true\r\n"
               "\r\nPARSE SUCCESS\r\n";
    };
    cp.SetDebugFile(cpfix::Wide(first).c_str(), 0);
    EXPECT_TRUE(cp.ParseLine(u"one", nullptr));
    cp.SetDebugFile(cpfix::Wide(second).c_str(), 0);
    EXPECT_EQ(ReadBytes(first), trace("one")); // complete on disk
    EXPECT_TRUE(cp.ParseLine(u"two", nullptr));
    EXPECT_EQ(ReadBytes(second), trace("two"));
    EXPECT_EQ(ReadBytes(first), trace("one"));
}

// What the trace shows of each token, as a value loop reads the tokens
// given, unchanged by any tokenizer.
std::vector<std::u16string> TracedTokens(const std::vector<std::u16string>& tokens)
{
    const std::string path = std::string(KVPARSER_BINARY_DIR) + "/codeparser_trace_" +
                             std::to_string(::getpid()) + "_tokens.txt";
    CParser tok;
    for (const std::u16string& token : tokens)
        tok.m_Tokens.Add(token.c_str());
    CParseAction accepting;
    const PRS_ELEM values[] = {{nullptr, PRS_VALUE, PRS_LOOP_END, nullptr},
                               {nullptr, PRS_END, 0, nullptr}};
    {
        CCodeParser cp(&tok, values);
        cp.m_pAction = &accepting;
        cp.SetDebugFile(cpfix::Wide(path).c_str(), 0);
        EXPECT_TRUE(cp.ParseTokenArray(&tok, nullptr));
    }
    std::vector<std::u16string> shown;
    const std::string head = "PRS_VALUE read \"";
    const std::string tail = "\": true";
    for (const std::string& line : Lines(ReadBytes(path)))
    {
        const std::size_t at = line.find(head);
        if (at != std::string::npos && line.size() >= at + head.size() + tail.size())
            shown.push_back(KvFromUtf8(
                line.substr(at + head.size(), line.size() - tail.size() - at - head.size())
                    .c_str()));
    }
    std::remove(path.c_str());
    return shown;
}

TEST(CodeParserTraceToken, ControlCharactersBecomeMarkers)
{
    EXPECT_EQ(TracedTokens({u"", u"\r\n", u"a\tb\x1f"}),
              (std::vector<std::u16string>{u"", u"<CR><LF>", u"a<TAB>b\x1f"}));
    // No parse hands the writer a null token.
    CCodeParser cp;
    EXPECT_EQ(std::u16string(A::DebugToken(cp, nullptr)), u"");
}

TEST(CodeParserTraceToken, TextStopsAtTheLimit)
{
    const std::size_t limit = 131072;
    std::u16string markers;
    for (std::size_t i = 0; i < limit / 4; ++i)
        markers += u"<CR>";
    struct LimitCase
    {
        std::u16string input;
        std::u16string expected;
    };
    const LimitCase cases[] = {
        {std::u16string(limit + 10, u'a'), std::u16string(limit, u'a')},
        {std::u16string(limit - 5, u'a') + u"\t", std::u16string(limit - 5, u'a') + u"<TAB>"},
        // A marker that would cross the limit is left out, and the text ends.
        {std::u16string(limit - 2, u'a') + u"\tb", std::u16string(limit - 2, u'a')},
        {std::u16string(limit - 1, u'a') + u"\nb", std::u16string(limit - 1, u'a')},
        {std::u16string(limit / 4, u'\r') + u"z", markers},
    };
    std::vector<std::u16string> inputs;
    for (const LimitCase& c : cases)
        inputs.push_back(c.input);
    const std::vector<std::u16string> shown = TracedTokens(inputs);
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].size(), cases[i].expected.size());
        EXPECT_TRUE(shown[i] == cases[i].expected);
    }
}

// A shared buffer would show in two parses traced at once only as a rare
// race; the result kept across another thread's call shows it every time.
TEST(CodeParserTraceToken, EachThreadHasItsOwnBuffer)
{
    CCodeParser here;
    const char16_t* mine = A::DebugToken(here, u"main");
    std::thread other(
        []
        {
            CCodeParser there;
            EXPECT_EQ(std::u16string(A::DebugToken(there, u"other thread")), u"other thread");
        });
    other.join();
    // The other thread's longer text did not overwrite this thread's.
    EXPECT_EQ(std::u16string(mine), u"main");
}

// ---------------------------------------------------------------------------
// The trace of a parse

class ParseTraceTest : public TraceTest
{
protected:
    ParseTraceTest() : action(log)
    {
        cpfix::SetUpTokenizer(tok);
        cp.SetParser(&tok);
        cp.SetParseTable(cpfix::kStatement);
        cp.SetKeywords(cpfix::kKeywords);
        path = Path("parse.txt");
        cp.SetDebugFile(cpfix::Wide(path).c_str(), 0);
    }
    bool Line(const char16_t* text)
    {
        cp.m_pAction = &action;
        return cp.ParseLine(text, nullptr);
    }

    Log log;
    CParser tok;
    CCodeParser cp;
    cpfix::RecAction action;
    std::string path;
};

TEST_F(ParseTraceTest, FailingParseIsTracedLineByLine)
{
    EXPECT_FALSE(Line(u"PRINT x ;"));
    const std::vector<std::string> expected = {
        "    0   0 ParseLine",
        "    1   0 BEGIN (top)",
        "    2   1 \tBEGIN VarDecl",
        "    3   2 \t\tPRS_TOKEN_NOCASE \"VAR\" read \"PRINT\": false",
        "    4   1 \tEND VarDecl: false",
        "    5   1 \tPRS_TABLE VarDecl: false",
        "    6   1 \tBEGIN Print",
        "    7   2 \t\tPRS_TOKEN_NOCASE \"PRINT\" read \"PRINT\": true",
        "    8   2 \t\tPRS_VALUE read \"x\": false",
        "    9   1 \tEND Print: false",
        "   10   1 \tPRS_TABLE Print: false",
        "   11   0 END (top): false",
        "",
        "PARSE FAIL",
        "",
    };
    EXPECT_EQ(Lines(ReadBytes(path)), expected);
}

TEST_F(ParseTraceTest, NamelessSubTableIsNotShownAsTheTop)
{
    // A sub-table element without a name is a table fault: its run shows as
    // "(null)", and only the run of the top table as "(top)".
    static const PRS_ELEM inner[] = {
        {nullptr, PRS_TOKEN, PRS_MUST, u"a"},
        {nullptr, PRS_END, 0, nullptr},
    };
    static const PRS_ELEM outer[] = {
        {nullptr, PRS_TABLE, PRS_MUST, inner},
        {nullptr, PRS_END, 0, nullptr},
    };
    ReportRecorder reports;
    cp.SetParseTable(outer);
    EXPECT_TRUE(Line(u"a"));
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].line, 791);
    const std::vector<std::string> expected = {
        "    0   0 ParseLine",
        "    1   0 BEGIN (top)",
        "    2   1 \tBEGIN (null)",
        "    3   2 \t\tPRS_TOKEN \"a\" read \"a\": true",
        "    4   1 \tEND (null): true",
        "    5   1 \tPRS_TABLE (null): true",
        "    6   0 END (top): true",
        "",
        "PARSE SUCCESS",
        "",
    };
    EXPECT_EQ(Lines(ReadBytes(path)), expected);
}

TEST_F(ParseTraceTest, EveryParseStartsItsOwnTrace)
{
    EXPECT_FALSE(Line(u"VAR PRINT"));
    cp.m_pAction = &action;
    EXPECT_TRUE(cp.ParseNamedString(u"VAR a\n,\tb ;", u"src"));
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    const std::vector<std::string> first = {
        "    0   0 ParseLine",
        "    1   0 BEGIN (top)",
        "    2   1 \tBEGIN VarDecl",
        "    3   2 \t\tPRS_TOKEN_NOCASE \"VAR\" read \"VAR\": true",
        "    4   2 \t\tPRS_IDENT read \"PRINT\": false (keyword)",
        "    5   1 \tEND VarDecl: false",
        "    6   1 \tPRS_TABLE VarDecl: false",
        "    7   1 \tBEGIN Print",
        "    8   2 \t\tPRS_TOKEN_NOCASE \"PRINT\" read \"VAR\": false",
        "    9   1 \tEND Print: false",
        "   10   1 \tPRS_TABLE Print: false",
        "   11   0 END (top): false",
        "",
        "PARSE FAIL",
        // The next parse does not write the old result line again.
        "    0   0 ParseNamedString: src",
    };
    ASSERT_GE(lines.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + first.size()), first);
    const std::vector<std::string> last = {
        "    6   2 \t\tPRS_IDENT read \"b\": true",
        "    7   2 \t\tPRS_TOKEN \",\" read \";\": false",
        "    8   2 \t\tPRS_TOKEN \";\" read \";\": true",
        "    9   1 \tEND VarDecl: true",
        "   10   1 \tPRS_TABLE VarDecl: true",
        "   11   0 END (top): true",
        "",
        "PARSE SUCCESS",
        "",
    };
    ASSERT_GE(lines.size(), last.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - last.size(), lines.end()), last);
}

TEST_F(ParseTraceTest, DriversNameThemselvesAndEndEvenWhenTheyStopEarly)
{
    CParser other(u" ");
    EXPECT_TRUE(cp.ParseTokenArray(&other, nullptr));
    const std::u16string missing = cpfix::Wide(path + ".missing");
    EXPECT_FALSE(cp.ParseFile(missing.c_str()));
    EXPECT_EQ(Lines(ReadBytes(path)),
              (std::vector<std::string>{"    0   0 ParseTokenArray", "", "PARSE SUCCESS",
                                        "    0   0 ParseFile: " + path + ".missing", "",
                                        "PARSE FAIL", ""}));
}

TEST_F(ParseTraceTest, SwitchedOffTraceWritesOnlyTheResult)
{
    cp.SetDebugOn(false);
    EXPECT_FALSE(Line(u"a ;"));
    EXPECT_TRUE(Line(u"PRINT 1 ;"));
    EXPECT_EQ(ReadBytes(path), "\r\nPARSE FAIL\r\n\r\nPARSE SUCCESS\r\n");
}

TEST_F(ParseTraceTest, ControlCharactersOfTokensAreShownAsMarkers)
{
    const PRS_ELEM table[] = {{nullptr, PRS_VALUE, PRS_MUST, nullptr},
                              {nullptr, PRS_END, 0, nullptr}};
    cp.SetParseTable(table);
    CParser quoted(u" ");
    cp.SetParser(&quoted);
    CParseAction accepting;
    cp.m_pAction = &accepting;
    EXPECT_TRUE(cp.ParseLine(u"'a\tb'", nullptr));
    const std::vector<std::string> lines = Lines(ReadBytes(path));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "    2   1 \tPRS_VALUE read \"'a<TAB>b'\": true");
}
} // namespace
