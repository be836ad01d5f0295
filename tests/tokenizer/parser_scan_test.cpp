// CParser: both Parse drivers cut exactly what feeding the same characters
// one at a time through ParseCar cuts, over random inputs and configurations,
// also when an allocation fails on the way.
#include "Parser.h"
#include "TokenDump.h"
#include "failing_new.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace
{
struct Result
{
    bool ok;
    std::vector<std::u16string> tokens;
    std::vector<std::uint32_t> lines;
    std::vector<std::pair<int, int>> spans;
    int inParsing;
    int inComment;
    int inString;
    std::int32_t openToken;
    std::int32_t openStart;
    bool operator==(const Result& o) const
    {
        return ok == o.ok && tokens == o.tokens && lines == o.lines && spans == o.spans &&
               inParsing == o.inParsing && inComment == o.inComment &&
               inString == o.inString && openToken == o.openToken && openStart == o.openStart;
    }
};

Result ResultOf(CParser& p, bool ok)
{
    return {ok,
            kvtest::TokensOf(p),
            kvtest::LinesOf(p),
            kvtest::SpansOf(p),
            p.InParsing(),
            p.InComment(),
            p.InString(),
            p.UnterminatedToken(),
            p.UnterminatedStart()};
}

// The reference: every character through ParseCar on its own.
Result FedOneByOne(CParser& p, const std::u16string& chars)
{
    p.InitParse();
    for (char16_t c : chars)
        if (!p.ParseCar(c))
            break;
    p.CloseParse();
    return ResultOf(p, !p.m_AsyncState.Break());
}

struct Config
{
    const char16_t* seps;
    char16_t closer;
    char16_t delimiter;
    char16_t special;
    std::vector<std::u16string> tokSeps;
    bool comments;
    int record; // what is recorded: 1 lines, 2 spans, 3 both
    bool keepEscapes;
};

std::unique_ptr<CParser> MakeParser(const Config& config)
{
    auto p =
        std::make_unique<CParser>(config.seps, config.closer, config.delimiter, config.special);
    for (const auto& sep : config.tokSeps)
        p->AddTokSep(sep.c_str());
    if (config.comments)
    {
        // With LF a separator character, the first ends at it; the third
        // ends at a CR LF when CR is one too.
        p->AddComm(u"//", nullptr);
        p->AddComm(u"rem", u"mer");
        p->AddComm(u"y", u"\r\n");
    }
    p->SetKeepEscapes(config.keepEscapes);
    p->m_bRecordLines = (config.record & 1) ? 1 : 0;
    p->m_bRecordSpans = (config.record & 2) ? 1 : 0;
    return p;
}

std::string Describe(const Config& config, const std::u16string& chars)
{
    std::string s = "closer " + std::to_string(config.closer) + " delimiter " +
                    std::to_string(config.delimiter) + " special " +
                    std::to_string(config.special) + " comments " +
                    std::to_string(config.comments) + " record " + std::to_string(config.record) +
                    " keep escapes " + std::to_string(config.keepEscapes) + " token separators:";
    for (const auto& sep : config.tokSeps)
    {
        s += " [";
        for (char16_t c : sep)
            s += ' ' + std::to_string(c);
        s += " ]";
    }
    s += " text:";
    for (char16_t c : chars)
        s += ' ' + std::to_string(c);
    return s;
}

// A temporary file for the file driver, removed when the test ends. Write
// puts the low byte of each character, as the file driver reads it back.
class ScratchFile
{
public:
    ScratchFile()
    {
        const int fd = mkstemp(m_name);
        if (fd >= 0)
            close(fd);
        m_bMade = fd >= 0;
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        if (m_bMade)
            std::remove(m_name);
    }

    bool Made() const { return m_bMade; }
    std::u16string Path() const { return std::u16string(m_name, m_name + sizeof(m_name) - 1); }
    void Write(const std::u16string& chars) const
    {
        std::ofstream out(m_name, std::ios::binary | std::ios::trunc);
        for (char16_t c : chars)
            out.put(static_cast<char>(c & 0xFF));
    }

private:
    char m_name[30] = "/tmp/kvparser_scan_testXXXXXX";
    bool m_bMade = false;
};

class ParserScan : public ::testing::Test
{
protected:
    Config RandomConfig()
    {
        // Characters from U+FF80 up are what the bytes from 0x80 up of a file
        // become.
        static const char16_t* const seps[] = {u" \t\r\n", u" ", u"", nullptr, u"\n ;", u" \uFF85"};
        static const char16_t closers[] = {0, u'"', u'(', u'\'', u'\uFFC1'};
        static const char16_t delimiters[] = {u'\'', u'"', 0};
        static const char16_t specials[] = {u'\\', u'x', 0};
        // One-character separators are cut where the scanner meets them,
        // others split the whole token; some stand above 255, some are also
        // separator characters or delimiters.
        static const std::vector<std::u16string> tokSeps[] = {{},
                                                              {u";", u","},
                                                              {u"//", u"\n", u";"},
                                                              {u"x", u"xy"},
                                                              {u"\u4E00", u";", u" ", u"'"},
                                                              {u"\uFFA0", u"\uFF85", u";"},
                                                              {u"a", u"b", u"c", u"d", u"e", u"f",
                                                               u"g", u"h", u"i", u"j", u"k", u"l",
                                                               u"m", u"n", u"o", u"p", u";"}};
        return Config{seps[m_random() % std::size(seps)],
                      closers[m_random() % std::size(closers)],
                      delimiters[m_random() % std::size(delimiters)],
                      specials[m_random() % std::size(specials)],
                      tokSeps[m_random() % std::size(tokSeps)],
                      m_random() % 2 == 0,
                      static_cast<int>(m_random() % 4),
                      m_random() % 2 == 0};
    }

    // Mostly short texts full of the characters that end runs; sometimes
    // tokens longer than the first token buffer.
    // wide: also characters above 255 that a file cannot hold.
    std::u16string RandomChars(bool withZeros, bool wide = false)
    {
        static const char16_t narrow[] = u"ab xy\t\n\r;,'\"()\\/remr";
        static const char16_t wider[] = u"ab xy\t\n\r;,'\"()\\/remr\u4E00\u4E01";
        const std::u16string_view alphabet = wide ? wider : narrow;
        const std::size_t length = m_random() % 6 == 0 ? 1000 + m_random() % 3000 : m_random() % 60;
        const bool longRuns = m_random() % 2 == 0;
        std::u16string chars;
        for (std::size_t i = 0; i < length; ++i)
        {
            if (withZeros && m_random() % 50 == 0)
            {
                static const char16_t scannerHighs[] = {0xFF85, 0xFFA0, 0xFFC1};
                if (m_random() % 2)
                    chars += char16_t(0);
                else if (m_random() % 2)
                    chars += scannerHighs[m_random() % std::size(scannerHighs)];
                else
                    chars += char16_t(0xFF80 + m_random() % 128);
            }
            else if (longRuns && m_random() % 20 != 0)
                chars += u'a';
            else
                chars += alphabet[m_random() % alphabet.size()];
        }
        return chars;
    }

    std::mt19937 m_random{20251222};
};

TEST_F(ParserScan, StringDriverMatchesParseCar)
{
    for (int round = 0; round < 3000; ++round)
    {
        const Config config = RandomConfig();
        const std::u16string chars = RandomChars(false, true);
        auto p = MakeParser(config);
        const bool ok = p->Parse(chars.c_str());
        const Result actual = ResultOf(*p, ok);
        const Result expected = FedOneByOne(*p, chars);
        ASSERT_TRUE(actual == expected) << "round " << round << ' ' << Describe(config, chars);
    }
}

TEST_F(ParserScan, FileDriverMatchesParseCar)
{
    const ScratchFile scratch;
    ASSERT_TRUE(scratch.Made());
    for (int round = 0; round < 1500; ++round)
    {
        const Config config = RandomConfig();
        const std::u16string chars = RandomChars(true);
        scratch.Write(chars);
        auto p = MakeParser(config);
        CFile file;
        ASSERT_TRUE(file.Open(scratch.Path().c_str(), CFile::modeRead));
        const bool ok = p->Parse(file);
        const Result actual = ResultOf(*p, ok);
        const Result expected = FedOneByOne(*p, chars);
        ASSERT_TRUE(actual == expected) << "round " << round << ' ' << Describe(config, chars);
    }
}

// Inputs long enough that the token array fills block after block and grows
// its slot array many times while the drivers store tokens into the room it
// has, with and without comments and recording.
TEST_F(ParserScan, LongInputsMatchParseCar)
{
    const ScratchFile scratch;
    ASSERT_TRUE(scratch.Made());
    static const char16_t alphabet[] = u"abcd;; ,,\n";
    for (int round = 0; round < 4; ++round)
    {
        static const int records[] = {3, 0, 1, 2};
        const Config config{u" \t\r\n", 0,           u'\'', u'\\', {u";", u","},
                            round == 3,  records[round], round == 2};
        std::u16string chars;
        while (chars.size() < 200000)
            chars += alphabet[m_random() % (std::size(alphabet) - 1)];
        scratch.Write(chars);
        auto p = MakeParser(config);
        const Result expected = FedOneByOne(*p, chars);
        ASSERT_GT(expected.tokens.size(), 50000u);
        const bool ok = p->Parse(chars.c_str());
        EXPECT_TRUE(ResultOf(*p, ok) == expected) << "string, round " << round;
        CFile file;
        ASSERT_TRUE(file.Open(scratch.Path().c_str(), CFile::modeRead));
        const bool fileOk = p->Parse(file);
        EXPECT_TRUE(ResultOf(*p, fileOk) == expected) << "file, round " << round;
    }
}

// The string driver takes plain text in stretches that no bound can cut
// short: no longer than the room left in the token buffer (1023 characters
// at first) nor than 4096. What stands at the edge of a stretch, or a token
// that outgrows the buffer across one, is cut as ParseCar cuts it.
TEST_F(ParserScan, StretchEdgesMatchParseCar)
{
    struct Case
    {
        const char* name;
        std::u16string filler; // repeated up to the mark
        std::u16string mark;   // what stands at the edge, then some text after it
    };
    const Case cases[] = {
        {"one long token, then a cut", u"a", u";b c"},
        {"one long token, then a separator", u"a", u" b;c"},
        {"one long token, then a string", u"a", u"'s t' u"},
        {"short tokens, then a cut", u"ab ", u";;x,y"},
        {"short tokens with cuts, then a separator", u"a;b ", u"  z"},
        {"separators only, then a token", u" ", u"tok;en "},
    };
    const Config config{u" \t\r\n", 0, u'\'', u'\\', {u";", u","}, false, 3, false};
    for (const Case& c : cases)
        for (const std::size_t edge : {std::size_t(1023), std::size_t(2047), std::size_t(4096)})
            for (std::size_t lead = edge - 4; lead <= edge + 4; ++lead)
            {
                std::u16string chars;
                while (chars.size() < lead)
                    chars += c.filler;
                chars.resize(lead);
                chars += c.mark;
                auto p = MakeParser(config);
                const Result expected = FedOneByOne(*p, chars);
                const bool ok = p->Parse(chars.c_str());
                ASSERT_TRUE(ResultOf(*p, ok) == expected) << c.name << ", mark at " << lead;
            }
}

// A break set before the parse stops both drivers at once, as ParseCar does.
TEST_F(ParserScan, BreakSetBeforehandRecordsNothing)
{
    for (int round = 0; round < 50; ++round)
    {
        const Config config = RandomConfig();
        const std::u16string chars = RandomChars(false);
        auto p = MakeParser(config);
        p->m_AsyncState.SetBreak(true);
        const bool ok = p->Parse(chars.c_str());
        const Result actual = ResultOf(*p, ok);
        EXPECT_TRUE(actual == FedOneByOne(*p, chars));
        EXPECT_FALSE(actual.ok);
        EXPECT_TRUE(actual.tokens.empty());
    }
}
// Allocation number failAt of the parse fails (the standard containers'
// allocations counted too). The exception ends the parse where it is thrown,
// in the driver as in feeding ParseCar; threw tells whether it came.
Result ParsedWithOneFailure(CParser& p, const std::u16string& chars, int failAt, bool& threw)
{
    bool ok = false;
    threw = false;
    {
        FailingNew::Scope failure(failAt, true);
        try
        {
            ok = p.Parse(chars.c_str());
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
    }
    return ResultOf(p, ok);
}

Result FedWithOneFailure(CParser& p, const std::u16string& chars, int failAt, bool& threw)
{
    threw = false;
    {
        FailingNew::Scope failure(failAt, true);
        try
        {
            p.InitParse();
            for (char16_t c : chars)
                if (!p.ParseCar(c))
                    break;
            p.CloseParse();
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
    }
    return ResultOf(p, !threw && !p.m_AsyncState.Break());
}

// Whichever allocation fails, the driver keeps what ParseCar keeps: the
// pieces of a token recorded around the one that was lost, the failure
// passed on once the token ends, nothing read after it.
TEST_F(ParserScan, StringDriverMatchesParseCarWhenAnAllocationFails)
{
    int failures = 0;
    for (int round = 0; round < 150; ++round)
    {
        const Config config = RandomConfig();
        std::u16string chars = RandomChars(false, true);
        if (chars.size() > 200)
            chars.resize(200);
        for (int failAt = 0;; ++failAt)
        {
            auto driven = MakeParser(config);
            auto fed = MakeParser(config);
            bool drivenThrew = false;
            bool fedThrew = false;
            const Result actual = ParsedWithOneFailure(*driven, chars, failAt, drivenThrew);
            const Result expected = FedWithOneFailure(*fed, chars, failAt, fedThrew);
            ASSERT_EQ(drivenThrew, fedThrew)
                << "round " << round << " allocation " << failAt << ' ' << Describe(config, chars);
            ASSERT_TRUE(actual == expected)
                << "round " << round << " allocation " << failAt << ' ' << Describe(config, chars);
            if (!drivenThrew)
                break;
            ++failures;
        }
    }
    EXPECT_GT(failures, 1000);
}

// A setter of a scanner character takes effect at the very next character,
// below 256 and above.
TEST(ParserScanConfiguration, ChangesBetweenCharactersTakeEffectAtTheNext)
{
    CParser p(u" ");
    p.InitParse();
    const auto feed = [&p](const std::u16string& chars)
    {
        for (char16_t c : chars)
            ASSERT_TRUE(p.ParseCar(c));
    };
    feed(u"ab cd");
    p.SetSeps(u","); // the space is ordinary from now on
    feed(u" e,f");
    p.SetCloser(u'#');
    feed(u"#x y#");
    p.SetStrDelimiter(u'%');
    p.SetSpecial(u'!');
    feed(u"%p!%q%'r'");
    p.SetSeps(u"\u4E00");
    p.SetCloser(u'\u4E01');
    feed(u"g\u4E00h\u4E01i j\u4E01");
    p.SetCloser(0);
    p.SetStrDelimiter(u'\u4E02');
    feed(u"k\u4E02l\u4E02");
    p.CloseParse();
    EXPECT_EQ(kvtest::TokensOf(p),
              (std::vector<std::u16string>{u"ab", u"cd e", u"f", u"#x y#", u"%p%q%", u"'r'g", u"h",
                                           u"\u4E01i j\u4E01", u"k", u"\u4E02l\u4E02"}));
}
} // namespace
