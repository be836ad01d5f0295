// CParser: both Parse drivers cut exactly what feeding the same characters
// one at a time through ParseCar cuts, over random inputs and configurations.
#include "Parser.h"
#include "TokenDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// What two runs over the same characters must agree on: the recorded output and also the state
// left at the end, so a comment or token left open is noticed.
struct Result
{
    bool ok;
    std::vector<std::u16string> tokens;
    std::vector<std::uint32_t> lines;
    std::vector<std::pair<int, int>> spans;
    int inParsing;
    int inComment;
    bool operator==(const Result& o) const
    {
        return ok == o.ok && tokens == o.tokens && lines == o.lines && spans == o.spans &&
               inParsing == o.inParsing && inComment == o.inComment;
    }
};

// Copies the results out of the parser. It has to be called before the parser is used again, since
// the reference run restarts the same object.
Result ResultOf(CParser& p, bool ok)
{
    return {
        ok,           kvtest::TokensOf(p), kvtest::LinesOf(p), kvtest::SpansOf(p), p.InParsing(),
        p.InComment()};
}

// The reference: every character through ParseCar on its own.
Result FedOneByOne(CParser& p, const std::u16string& chars)
{
    // The same parser has usually just finished a Parse. The comparison relies on InitParse
    // dropping the earlier results while keeping separators, comments and recording flags.
    p.InitParse();
    for (char16_t c : chars)
        if (!p.ParseCar(c))
            break;
    // Runs after a break too, so the last open token is handled the same way however the loop
    // ended.
    p.CloseParse();
    // Success here means that no break is set, which is compared with what Parse returned.
    return ResultOf(p, !p.m_AsyncState.Break());
}

// One random setup. seps may be null, and a zero character stands for a closer, delimiter or
// special that is not set.
struct Config
{
    const char16_t* seps;
    char16_t closer;
    char16_t delimiter;
    char16_t special;
    std::vector<std::u16string> tokSeps;
    bool comments;
};

std::unique_ptr<CParser> MakeParser(const Config& config)
{
    auto p =
        std::make_unique<CParser>(config.seps, config.closer, config.delimiter, config.special);
    for (const auto& sep : config.tokSeps)
        p->AddTokSep(sep.c_str());
    if (config.comments)
    {
        // One comment has no end text and one has a pair of words. Their letters are all in the
        // alphabet of RandomChars, so they turn up by chance.
        p->AddComm(u"//", nullptr);
        p->AddComm(u"rem", u"mer");
    }
    // Without recording, the lines and spans in Result would have nothing to compare.
    p->m_bRecordLines = 1;
    p->m_bRecordSpans = 1;
    return p;
}

// Characters are printed as numbers because the text holds control characters. The separators are
// left out; the round number and the fixed seed bring them back.
std::string Describe(const Config& config, const std::u16string& chars)
{
    std::string s = "closer " + std::to_string(config.closer) + " delimiter " +
                    std::to_string(config.delimiter) + " special " +
                    std::to_string(config.special) + " comments " +
                    std::to_string(config.comments) + " text:";
    for (char16_t c : chars)
        s += ' ' + std::to_string(c);
    return s;
}

class ParserScan : public ::testing::Test
{
protected:
    Config RandomConfig()
    {
        static const char16_t* const seps[] = {u" \t\r\n", u" ", u"", nullptr, u"\n ;"};
        static const char16_t closers[] = {0, u'"', u'(', u'\''};
        static const char16_t delimiters[] = {u'\'', u'"', 0};
        static const char16_t specials[] = {u'\\', u'x', 0};
        // The sets overlap on purpose with other roles: "//" also starts a comment, the line feed
        // is also a plain separator, and "x" is the beginning of "xy".
        static const std::vector<std::u16string> tokSeps[] = {
            {}, {u";", u","}, {u"//", u"\n", u";"}, {u"x", u"xy"}};
        // A braced list is evaluated from left to right, so the draws come in a fixed order and a
        // round can be repeated.
        return Config{seps[m_random() % std::size(seps)],
                      closers[m_random() % std::size(closers)],
                      delimiters[m_random() % std::size(delimiters)],
                      specials[m_random() % std::size(specials)],
                      tokSeps[m_random() % std::size(tokSeps)],
                      m_random() % 2 == 0};
    }

    // Mostly short texts full of the characters that end runs; sometimes
    // tokens longer than the first token buffer.
    std::u16string RandomChars(bool withZeros)
    {
        static const char16_t alphabet[] = u"ab xy\t\n\r;,'\"()\\/remr";
        // One text in six has 1000 to 3999 characters, the others 0 to 59, so the empty text
        // occurs as well.
        const std::size_t length = m_random() % 6 == 0 ? 1000 + m_random() % 3000 : m_random() % 60;
        const bool longRuns = m_random() % 2 == 0;
        std::u16string chars;
        for (std::size_t i = 0; i < length; ++i)
        {
            // 0xFF80 to 0xFFFF are what bytes 0x80 to 0xFF become when widened as signed
            // characters. The file gets only the low byte, so 0xFF80 is written as 0x80 and has to
            // come back as 0xFF80.
            if (withZeros && m_random() % 50 == 0)
                chars += m_random() % 2 ? char16_t(0) : char16_t(0xFF80 + m_random() % 128);
            else if (longRuns && m_random() % 20 != 0)
                chars += u'a';
            else
                chars += alphabet[m_random() % (std::size(alphabet) - 1)];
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
        // No zeros here: this driver gets a C string and would stop at the first one, while the
        // reference would go on.
        const std::u16string chars = RandomChars(false);
        auto p = MakeParser(config);
        const bool ok = p->Parse(chars.c_str());
        const Result actual = ResultOf(*p, ok);
        const Result expected = FedOneByOne(*p, chars);
        ASSERT_TRUE(actual == expected) << "round " << round << ' ' << Describe(config, chars);
    }
}

TEST_F(ParserScan, FileDriverMatchesParseCar)
{
    char name[] = "/tmp/kvparser_scan_testXXXXXX";
    // mkstemp fills in the X characters of name, so it must be a writable array. The descriptor is
    // not needed, as each round opens the file by name.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::u16string path(name, name + sizeof(name) - 1);
    for (int round = 0; round < 1500; ++round)
    {
        const Config config = RandomConfig();
        const std::u16string chars = RandomChars(true);
        {
            // The block closes the stream, so the bytes are in the file before CFile opens it.
            std::ofstream out(name, std::ios::binary | std::ios::trunc);
            for (char16_t c : chars)
                out.put(static_cast<char>(c & 0xFF));
        }
        auto p = MakeParser(config);
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        const bool ok = p->Parse(file);
        const Result actual = ResultOf(*p, ok);
        const Result expected = FedOneByOne(*p, chars);
        if (!(actual == expected))
        {
            // FAIL leaves the test at once, so the file is removed first.
            std::remove(name);
            FAIL() << "round " << round << ' ' << Describe(config, chars);
        }
    }
    std::remove(name);
}

// A break set before the parse stops both drivers at once, as ParseCar does.
TEST_F(ParserScan, BreakSetBeforehandRecordsNothing)
{
    for (int round = 0; round < 50; ++round)
    {
        const Config config = RandomConfig();
        const std::u16string chars = RandomChars(false);
        auto p = MakeParser(config);
        // Set only once: the flag has to outlive both Parse and the InitParse of the reference
        // run, or the two results would differ.
        p->m_AsyncState.SetBreak(true);
        const bool ok = p->Parse(chars.c_str());
        const Result actual = ResultOf(*p, ok);
        EXPECT_TRUE(actual == FedOneByOne(*p, chars));
        EXPECT_FALSE(actual.ok);
        EXPECT_TRUE(actual.tokens.empty());
    }
}
// A setter of a scanner character takes effect at the very next character,
// below 256 and above.
TEST(ParserScanConfiguration, ChangesBetweenCharactersTakeEffectAtTheNext)
{
    CParser p(u" ");
    p.InitParse();
    // A failed assertion leaves only this lambda, not the test; the token list at the end still
    // shows the difference.
    const auto feed = [&p](const std::u16string& chars)
    {
        for (char16_t c : chars)
            ASSERT_TRUE(p.ParseCar(c));
    };
    feed(u"ab cd");
    // The token "cd" is still open here, so the next space joins it and gives "cd e", which the
    // comma then ends.
    p.SetSeps(u","); // the space is ordinary from now on
    feed(u" e,f");
    p.SetCloser(u'#');
    feed(u"#x y#");
    p.SetStrDelimiter(u'%');
    p.SetSpecial(u'!');
    // The special character is dropped and keeps the % after it from ending the string: %p!%q%
    // gives %p%q%. The quotes are ordinary now, so 'r' stays open and takes the g fed next.
    feed(u"%p!%q%'r'");
    p.SetSeps(u"\u4E00");
    p.SetCloser(u'\u4E01');
    feed(u"g\u4E00h\u4E01i j\u4E01");
    // Zero switches the closer off before the delimiter moves above 255 as well.
    p.SetCloser(0);
    p.SetStrDelimiter(u'\u4E02');
    feed(u"k\u4E02l\u4E02");
    p.CloseParse();
    EXPECT_EQ(kvtest::TokensOf(p),
              (std::vector<std::u16string>{u"ab", u"cd e", u"f", u"#x y#", u"%p%q%", u"'r'g", u"h",
                                           u"\u4E01i j\u4E01", u"k", u"\u4E02l\u4E02"}));
}
} // namespace
