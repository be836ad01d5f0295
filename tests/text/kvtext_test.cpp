// The text layer: every reader of UTF-8 in the library decides alike, the
// encoders round-trip, and the visible form of a text hides nothing that
// would act on a terminal.
#include <KvParser.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Bytes that make UTF-8 interesting: ASCII, the line feed, continuation
// bytes at the edges of the second-byte ranges, every kind of lead byte,
// and bytes that start nothing.
const unsigned char kBytes[] = {0x41, 0x0A, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4,
                                0xF5, 0xF8, 0xFF, 0x1B, 0xE2, 0x80, 0xAE, 0xBB};

std::string RandomBytes(std::mt19937& random)
{
    std::string bytes = "a"; // no byte-order mark at the start
    const std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i)
        bytes += static_cast<char>(kBytes[random() % sizeof kBytes]);
    return bytes;
}

// The characters of bytes as KvNextUtf8 steps through them.
struct Steps
{
    std::u16string text;          // the code points, U+FFFD for invalid parts
    std::size_t firstInvalid = 0; // byte offset of the first invalid part
    bool bValid = true;
};

Steps StepThrough(const std::string& bytes)
{
    Steps steps;
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const std::size_t at = i;
        char32_t c;
        const bool bOk = KvNextUtf8(bytes.data(), bytes.size(), i, c);
        EXPECT_GT(i, at) << "no progress";
        if (!bOk && steps.bValid)
        {
            steps.bValid = false;
            steps.firstInvalid = at;
        }
        KvAppendUtf16(steps.text, c);
    }
    return steps;
}

// The library's readers of UTF-8 agree on every input: CUtf8Text (strict
// and with replaceInvalid), KvFromUtf8, KvNextUtf8, and the visible form,
// which shows every byte of an invalid part and is itself valid UTF-8.
TEST(KvText, DecodersAgreeOnRandomBytes)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round)
    {
        const std::string bytes = RandomBytes(random);
        SCOPED_TRACE(testing::PrintToString(bytes));
        const Steps steps = StepThrough(bytes);

        CUtf8Text replaced;
        ASSERT_TRUE(replaced.Decode(bytes, CUtf8Text::replaceInvalid));
        EXPECT_EQ(replaced.GetString(), steps.text);
        EXPECT_EQ(KvFromUtf8(bytes.c_str()), steps.text);

        CUtf8Text strict;
        EXPECT_EQ(strict.Decode(bytes), steps.bValid);
        if (!steps.bValid)
        {
            EXPECT_EQ(strict.GetErrorOffset(), steps.firstInvalid);
        }

        const std::string visible = KvVisibleUtf8(bytes.data(), bytes.size());
        CUtf8Text shown;
        EXPECT_TRUE(shown.Decode(visible)) << visible;
        for (std::size_t i = 0; i < shown.GetLength();)
            EXPECT_FALSE(
                KvIsHiddenCharacter(KvNextCodePoint(shown.GetText(), shown.GetLength(), i)));
        // Valid text without a hidden character is shown as it is.
        bool bHidden = false;
        for (std::size_t i = 0; i < steps.text.size();)
            bHidden |=
                KvIsHiddenCharacter(KvNextCodePoint(steps.text.data(), steps.text.size(), i));
        if (steps.bValid)
            EXPECT_EQ(visible == bytes, !bHidden) << visible;
        else
            EXPECT_NE(visible, bytes);
    }
}

// A file is read in chunks: sequences and invalid parts cut by a chunk's
// end decode as they do in one piece.
TEST(KvText, ChunkedReadingAgreesWithOnePiece)
{
    std::mt19937 random(3);
    std::string bytes = "a";
    while (bytes.size() < 300000)
        bytes += static_cast<char>(kBytes[random() % sizeof kBytes]);
    const std::string path =
        std::string(KVPARSER_BINARY_DIR) + "/kvtext_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    CUtf8Text file;
    const std::u16string widePath = KvFromUtf8(path.c_str());
    ASSERT_TRUE(file.ReadFile(widePath.c_str(), CUtf8Text::replaceInvalid));
    std::remove(path.c_str());
    CUtf8Text piece;
    ASSERT_TRUE(piece.Decode(bytes, CUtf8Text::replaceInvalid));
    EXPECT_EQ(file.GetString(), piece.GetString());
    EXPECT_EQ(file.GetString(), KvFromUtf8(bytes.c_str()));
    EXPECT_EQ(file.GetReplacementCount(), piece.GetReplacementCount());
    for (std::size_t i = 0; i <= piece.GetLength(); i += 997)
        EXPECT_EQ(file.GetByteOffset(i), piece.GetByteOffset(i)) << "character " << i;
}

// Every code point goes through UTF-8 and UTF-16 and back unchanged;
// surrogates and values above U+10FFFF become U+FFFD in UTF-8.
TEST(KvText, EncodersRoundTrip)
{
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x10000 ? 1 : 0x3F))
    {
        std::string utf8;
        KvAppendUtf8(utf8, c);
        std::size_t i = 0;
        char32_t back = 0;
        const bool bOk = KvNextUtf8(utf8.data(), utf8.size(), i, back);
        if (KvIsSurrogate(c))
        {
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");
            continue;
        }
        ASSERT_TRUE(bOk) << std::hex << c;
        EXPECT_EQ(back, c);
        EXPECT_EQ(i, utf8.size());
        std::u16string utf16;
        KvAppendUtf16(utf16, c);
        EXPECT_EQ(utf16.size(), c > 0xFFFF ? 2u : 1u);
        std::size_t j = 0;
        EXPECT_EQ(KvNextCodePoint(utf16.data(), utf16.size(), j), c);
        EXPECT_EQ(j, utf16.size());
    }
    std::string above;
    KvAppendUtf8(above, 0x110000);
    EXPECT_EQ(above, "\xEF\xBF\xBD");
    // A lone surrogate counts as itself, one unit.
    const char16_t lone[] = {0xDC00, 0xD800, u'a'};
    std::size_t i = 0;
    EXPECT_EQ(KvNextCodePoint(lone, 3, i), 0xDC00u);
    EXPECT_EQ(KvNextCodePoint(lone, 3, i), 0xD800u);
    EXPECT_EQ(i, 2u);
}

TEST(KvText, HiddenCharactersAndTheirEscapes)
{
    struct Case
    {
        char32_t c;
        bool bHidden;
        const char* escape; // for a hidden one
    };
    const Case cases[] = {
        {u'\t', true, "\\t"},
        {u'\n', true, "\\n"},
        {u'\r', true, "\\r"},
        {0x00, true, "\\x00"},
        {0x1B, true, "\\x1B"},
        {0x7F, true, "\\x7F"},
        {0x85, true, "\\u0085"},
        {0x9B, true, "\\u009B"},
        {0x200B, true, "\\u200B"},
        {0x200E, true, "\\u200E"},
        {0x202E, true, "\\u202E"},
        {0x2066, true, "\\u2066"},
        {0x2028, true, "\\u2028"},
        {0x2029, true, "\\u2029"},
        {0x00AD, true, "\\u00AD"},
        {0x061C, true, "\\u061C"},
        {0xFEFF, true, "\\uFEFF"},
        {0xD800, true, "\\uD800"},
        {0xDFFF, true, "\\uDFFF"},
        {0xE0001, true, "\\U000E0001"},
        {0x1D173, true, "\\U0001D173"},
        {u' ', false, ""},
        {u'~', false, ""},
        {0xA0, false, ""},
        {0xE9, false, ""},
        {0x20AC, false, ""},
        {0xFFFD, false, ""},
        {0x1F600, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
        EXPECT_EQ(KvIsHiddenCharacter(c.c), c.bHidden);
        if (c.bHidden)
        {
            EXPECT_EQ(KvEscapeCharacter(c.c), c.escape);
        }
    }
}

TEST(KvText, VisibleFormsEscapeAndCutWhole)
{
    struct Case
    {
        const char* name;
        std::u16string text;
        std::size_t maxChars;
        std::u16string shown;
        bool bCut;
    };
    const Case cases[] = {
        {"plain", u"abc", kKvNoCut, u"abc", false},
        {"controls and bidi", u"a\x1B[m\u202E\n", kKvNoCut, u"a\\x1B[m\\u202E\\n", false},
        {"lone surrogates", u"\xDC00x\xD800", kKvNoCut, u"\\uDC00x\\uD800", false},
        {"a pair is one character", u"ab\U0001F600c", 3, u"ab\U0001F600", true},
        {"an escape is one character",
         u"a\x1B"
         u"bc",
         2, u"a\\x1B", true},
        {"exactly the limit", u"ab", 2, u"ab", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool bCut = !c.bCut;
        EXPECT_EQ(KvVisibleText(c.text.data(), c.text.size(), c.maxChars, &bCut), c.shown);
        EXPECT_EQ(bCut, c.bCut);
        // The same text as UTF-8 gives the same form (lone surrogates
        // aside, which UTF-8 cannot hold).
        if (c.text.find(u'\xD800') == std::u16string::npos)
        {
            const std::string utf8 = KvToUtf8(c.text.c_str());
            EXPECT_EQ(KvFromUtf8(KvVisibleUtf8(utf8.data(), utf8.size(), c.maxChars).c_str()),
                      c.shown);
        }
    }
    // Invalid UTF-8: every byte of the part shown, the part one character.
    bool bCut = false;
    EXPECT_EQ(KvVisibleUtf8("\xE2\x82z\xFF", 4, 2, &bCut), "\\xE2\\x82z");
    EXPECT_TRUE(bCut);
    EXPECT_EQ(KvVisibleUtf8(nullptr, 3), "");
    EXPECT_EQ(KvVisibleText(nullptr, 3), u"");
}
} // namespace
