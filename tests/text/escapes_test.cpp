// KvUnescape and KvUnquote under the JSON and the C rules: what each escape
// gives, and where and why an invalid text fails.
#include <KvParser.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{
// A test name from a case's name: letters and digits, the rest '_'.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Passes the size along, so that a zero character inside the text need not end what a failure
// message shows.
std::string Shown(const std::u16string& text)
{
    return KvToUtf8(text.c_str(), text.size());
}

// A text that must unescape without error, with the value it must give. CaseName reads the member
// called name, so every case type used with it needs one.
struct ValueCase
{
    const char* name;
    KvEscapeRules rules;
    std::u16string text;
    std::u16string value;
};

struct FaultCase
{
    const char* name;
    KvEscapeRules rules;
    std::u16string text;
    std::size_t offset;
    std::u16string message;
    std::u16string before; // the value of the text before the fault
};

// Each text is escaped twice: the compiler turns \\t into a backslash and a t, and KvUnescape
// turns those into a tab. Octal stops after three digits, so \1234 is 1*64 + 2*8 + 3 = 83, an S,
// followed by a plain 4. Values holding a zero are built with a length, because the pointer
// constructor would stop at the zero. The value of \18 is split into two literals, since "\x018"
// would be read as one character.
const ValueCase kValues[] = {
    {"json plain text", KvEscapeJson, u"abc def", u"abc def"},
    {"json empty", KvEscapeJson, u"", u""},
    {"json simple escapes", KvEscapeJson, u"\\\"\\\\\\/\\b\\f\\n\\r\\t", u"\"\\/\b\f\n\r\t"},
    {"json \\u either case", KvEscapeJson, u"\\u00e9\\u00E9\\u0041", u"\u00E9\u00E9A"},
    {"json surrogate pair", KvEscapeJson, u"<\\uD83D\\uDE00>", u"<\U0001F600>"},
    {"json \\u0000 gives a zero", KvEscapeJson, u"a\\u0000b", std::u16string(u"a\0b", 3)},
    {"json characters above ASCII stand", KvEscapeJson, u"\u00E9\uFF80\U0001F600",
     u"\u00E9\uFF80\U0001F600"},
    {"json an apostrophe stands", KvEscapeJson, u"it's", u"it's"},
    {"c simple escapes", KvEscapeC, u"\\'\\\"\\?\\\\\\a\\b\\f\\n\\r\\t\\v",
     u"'\"?\\\a\b\f\n\r\t\v"},
    {"c octal of one to three digits", KvEscapeC, u"\\0|\\12|\\101", std::u16string(u"\0|\n|A", 5)},
    {"c octal ends after three digits", KvEscapeC, u"\\1234", u"S4"},
    {"c octal ends at a non-octal digit", KvEscapeC, u"\\18",
     u"\x01"
     u"8"},
    {"c octal up to 0777", KvEscapeC, u"\\777", u"\u01FF"},
    {"c hex takes every digit", KvEscapeC, u"\\x41g\\x0000041", u"AgA"},
    {"c hex up to FFFF", KvEscapeC, u"\\xffff", u"\uFFFF"},
    {"c hex gives a surrogate unit as it is", KvEscapeC, u"\\xD800", std::u16string(1, 0xD800)},
    {"c \\u and \\U code points", KvEscapeC, u"\\u00E9\\U0001F600\\U0010FFFF",
     u"\u00E9\U0001F600\U0010FFFF"},
    {"c both quotes stand", KvEscapeC, u"it's \"so\"", u"it's \"so\""},
    {"c tab and controls other than line ends stand", KvEscapeC, u"a\tb\x01", u"a\tb\x01"},
};

// Empty, because it only ties the suite's name to the parameter type; GetParam hands the test one
// row.
class UnescapeValue : public testing::TestWithParam<ValueCase>
{
};

TEST_P(UnescapeValue, GivesTheValue)
{
    const ValueCase& c = GetParam();
    // Starts filled so that a KvUnescape which appended to the output, or left it alone for an
    // empty text, would fail the comparison.
    std::u16string out = u"left over";
    KvEscapeError error;
    EXPECT_TRUE(KvUnescape(c.text.data(), c.text.size(), c.rules, out, error))
        << Shown(error.strMessage.GetString()) << " at " << error.nOffset;
    EXPECT_EQ(out, c.value) << Shown(out);
}

INSTANTIATE_TEST_SUITE_P(Escapes, UnescapeValue, testing::ValuesIn(kValues), CaseName<ValueCase>);

const FaultCase kFaults[] = {
    {"json unknown letter", KvEscapeJson, u"ab\\qc", 2, u"invalid escape '\\q'", u"ab"},
    {"json apostrophe", KvEscapeJson, u"\\'", 0, u"invalid escape '\\''", u""},
    {"json \\x is C's", KvEscapeJson, u"a\\x41", 1, u"invalid escape '\\x'", u"a"},
    {"json \\U is C's", KvEscapeJson, u"\\U0001F600", 0, u"invalid escape '\\U'", u""},
    {"json backslash before a control", KvEscapeJson, u"\\\n", 0,
     u"invalid escape: a backslash before U+000A", u""},
    {"json backslash at the end", KvEscapeJson, u"ab\\", 2,
     u"a backslash at the end of the text escapes nothing", u"ab"},
    {"json \\u short", KvEscapeJson, u"x\\u12", 1, u"a \\u escape needs four hexadecimal digits",
     u"x"},
    {"json \\u not hex", KvEscapeJson, u"\\u12G4", 0, u"a \\u escape needs four hexadecimal digits",
     u""},
    {"json high surrogate at the end", KvEscapeJson, u"x\\uD800", 1, u"a lone surrogate \\uD800",
     u"x"},
    {"json high surrogate then text", KvEscapeJson, u"\\ud800x", 0, u"a lone surrogate \\uD800",
     u""},
    {"json high surrogate then no low", KvEscapeJson, u"\\uD800\\u0041", 0,
     u"a lone surrogate \\uD800", u""},
    {"json two highs", KvEscapeJson, u"\\uD800\\uDBFF", 0, u"a lone surrogate \\uD800", u""},
    {"json low surrogate alone", KvEscapeJson, u"a\\uDC00", 1, u"a lone surrogate \\uDC00", u"a"},
    {"json low half short", KvEscapeJson, u"\\uD800\\uDC", 6,
     u"a \\u escape needs four hexadecimal digits", u""},
    {"json raw line feed", KvEscapeJson, u"a\nb", 1,
     u"a control character (U+000A) must be escaped in a JSON string", u"a"},
    {"json raw zero", KvEscapeJson, std::u16string(u"ab\0", 3), 2,
     u"a control character (U+0000) must be escaped in a JSON string", u"ab"},
    {"json raw quotation mark", KvEscapeJson, u"a\"b", 1,
     u"a quotation mark inside the string must be escaped", u"a"},
    {"c unknown letter", KvEscapeC, u"\\e", 0, u"invalid escape '\\e'", u""},
    {"c slash is JSON's", KvEscapeC, u"a\\/", 1, u"invalid escape '\\/'", u"a"},
    {"c backslash at the end", KvEscapeC, u"\\", 0,
     u"a backslash at the end of the text escapes nothing", u""},
    {"c \\x without digits", KvEscapeC, u"a\\xg", 1,
     u"a \\x escape needs at least one hexadecimal digit", u"a"},
    {"c \\x at the end", KvEscapeC, u"\\x", 0, u"a \\x escape needs at least one hexadecimal digit",
     u""},
    {"c \\x above FFFF", KvEscapeC, u"\\x10000", 0,
     u"the value of a \\x escape must fit a 16-bit character (at most \\xFFFF)", u""},
    {"c \\x of many digits", KvEscapeC, u"\\xFFFFFFFFFFFFFFFFFFFFFFFF", 0,
     u"the value of a \\x escape must fit a 16-bit character (at most \\xFFFF)", u""},
    {"c \\u short", KvEscapeC, u"\\u12", 0, u"a \\u escape needs four hexadecimal digits", u""},
    {"c \\U short", KvEscapeC, u"\\U1234567", 0, u"a \\U escape needs eight hexadecimal digits",
     u""},
    {"c \\u of a surrogate", KvEscapeC, u"ab\\uD800", 2,
     u"\\uD800 names a surrogate, which is no character", u"ab"},
    {"c \\U of a surrogate", KvEscapeC, u"\\U0000dfff", 0,
     u"\\U0000dfff names a surrogate, which is no character", u""},
    {"c \\U above the last code point", KvEscapeC, u"\\U00110000", 0,
     u"\\U00110000 is above U+10FFFF", u""},
    {"c \\U far above", KvEscapeC, u"\\UFFFFFFFF", 0, u"\\UFFFFFFFF is above U+10FFFF", u""},
    {"c raw line feed", KvEscapeC, u"a\nb", 1, u"a line end must be escaped in a C literal", u"a"},
    {"c raw carriage return", KvEscapeC, u"a\rb", 1, u"a line end must be escaped in a C literal",
     u"a"},
    {"unknown rules", static_cast<KvEscapeRules>(7), u"abc", 0, u"unknown escape rules", u""},
};

// A fixture of its own, because a parameterized suite has one parameter type and the fault rows
// carry other fields than the value rows.
class UnescapeFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(UnescapeFault, NamesTheOffsetAndWhy)
{
    const FaultCase& c = GetParam();
    std::u16string out;
    KvEscapeError error;
    EXPECT_FALSE(KvUnescape(c.text.data(), c.text.size(), c.rules, out, error));
    EXPECT_EQ(error.nOffset, c.offset);
    // The offset must point at a unit of the text, never at its end. For "ab\" the size is 3 and
    // the offset 2, the backslash itself. A row with an empty text could not meet this.
    EXPECT_LT(error.nOffset, c.text.size());
    EXPECT_EQ(std::u16string(error.strMessage.GetString()), c.message)
        << Shown(error.strMessage.GetString());
    // A failed call still writes the value of everything before the fault, so a filled output is
    // no sign of success; only the return value tells.
    EXPECT_EQ(out, c.before) << Shown(out);
}

INSTANTIATE_TEST_SUITE_P(Escapes, UnescapeFault, testing::ValuesIn(kFaults), CaseName<FaultCase>);

// The length bounds the text: an escape cut by it is incomplete even when
// the characters that would complete it follow in memory.
TEST(Unescape, ReadsNothingBeyondTheLength)
{
    const std::u16string text = u"a\\u0041\\x41\\";
    std::u16string out;
    KvEscapeError error;
    EXPECT_FALSE(KvUnescape(text.data(), 4, KvEscapeJson, out, error));
    EXPECT_EQ(error.nOffset, 1u);
    EXPECT_FALSE(KvUnescape(text.data(), 8, KvEscapeC, out, error)); // a \x and no digit
    EXPECT_EQ(error.nOffset, 7u);
    // The same kind of cut passes here: \x needs only one digit, so \x4 is complete and gives
    // U+0004, while the digit 1 beyond the length is not taken.
    EXPECT_TRUE(KvUnescape(text.data(), 10, KvEscapeC, out, error)); // ends in \x4
    EXPECT_EQ(out, u"aA\x04");
}

TEST(Unescape, NullAndZeroTerminatedTexts)
{
    std::u16string out = u"x";
    KvEscapeError error;
    // A null pointer counts as an empty text whatever the length says: the call succeeds and
    // clears the old output.
    EXPECT_TRUE(KvUnescape(nullptr, 5, KvEscapeJson, out, error));
    EXPECT_EQ(out, u"");
    // Without a length the text runs to its terminating zero; values and offsets come out as in
    // the counted form.
    EXPECT_TRUE(KvUnescape(u"a\\tb", KvEscapeC, out, error));
    EXPECT_EQ(out, u"a\tb");
    EXPECT_FALSE(KvUnescape(u"a\\", KvEscapeC, out, error));
    EXPECT_EQ(error.nOffset, 1u);
}

// The CString form holds a zero character whole; its C-string view ends at it.
TEST(Unescape, IntoACString)
{
    CString out(u"old");
    KvEscapeError error;
    ASSERT_TRUE(KvUnescape(u"a\\u0000b\\n", KvEscapeJson, out, error));
    EXPECT_EQ(out.GetLength(), 4);
    EXPECT_EQ(std::u16string(out.GetString()), u"a");
    // A failure replaces the earlier four characters with the text before the fault, as the
    // std::u16string form does.
    ASSERT_FALSE(KvUnescape(u"ok\\q", KvEscapeJson, out, error));
    EXPECT_EQ(std::u16string(out.GetString()), u"ok");
    EXPECT_EQ(error.nOffset, 2u);
}

// A whole token with its delimiters. The flag ok decides which of the later fields the test reads;
// the others are only fillers.
struct QuotedCase
{
    const char* name;
    KvEscapeRules rules;
    std::u16string token;
    bool ok;
    std::u16string value;   // when ok
    std::size_t offset;     // when not
    std::u16string message; // when not
};

// Offsets count from the start of the token, so the \q in "ab\q" is at 3, one more than without
// the opening quotation mark. A missing end is reported at 0, but an escaped closing delimiter at
// its backslash. Looking only at the character before the last is not enough: in "a\\" the two
// backslashes form one escape and the final mark does close the string. A lone delimiter cannot
// both open and close.
const QuotedCase kQuoted[] = {
    {"json string", KvEscapeJson, u"\"a\\nb\"", true, u"a\nb", 0, u""},
    {"json empty string", KvEscapeJson, u"\"\"", true, u"", 0, u""},
    {"json offsets count the delimiter", KvEscapeJson, u"\"ab\\q\"", false, u"", 3,
     u"invalid escape '\\q'"},
    {"json apostrophes are no delimiter", KvEscapeJson, u"'a'", false, u"", 0,
     u"a JSON string begins with a quotation mark"},
    {"json quotation mark inside", KvEscapeJson, u"\"a\"b\"", false, u"", 2,
     u"a quotation mark inside the string must be escaped"},
    {"c string with an apostrophe", KvEscapeC, u"\"it's\"", true, u"it's", 0, u""},
    {"c character constant", KvEscapeC, u"'\\''", true, u"'", 0, u""},
    {"c character constant of a quotation mark", KvEscapeC, u"'\"'", true, u"\"", 0, u""},
    {"c quotation mark inside a string", KvEscapeC, u"\"a\"b\"", false, u"", 2,
     u"a quotation mark inside the string must be escaped"},
    {"c apostrophe inside a constant", KvEscapeC, u"'a'b'", false, u"", 2,
     u"an apostrophe inside the character constant must be escaped"},
    {"c other delimiter", KvEscapeC, u"`a`", false, u"", 0,
     u"a C literal begins with a quotation mark or an apostrophe"},
    {"not closed", KvEscapeC, u"\"abc", false, u"", 0, u"the string is not closed"},
    {"a delimiter alone", KvEscapeJson, u"\"", false, u"", 0, u"the string is not closed"},
    {"closed by another delimiter", KvEscapeC, u"\"abc'", false, u"", 0,
     u"the string is not closed"},
    {"the closing delimiter escaped", KvEscapeC, u"\"a\\\"", false, u"", 2,
     u"the closing delimiter is escaped, so the string is not closed"},
    {"an escaped backslash before the end", KvEscapeC, u"\"a\\\\\"", true, u"a\\", 0, u""},
    {"empty token", KvEscapeJson, u"", false, u"", 0, u"an empty token is no string"},
    {"unknown rules", static_cast<KvEscapeRules>(0), u"\"a\"", false, u"", 0,
     u"unknown escape rules"},
};

class Unquote : public testing::TestWithParam<QuotedCase>
{
};

TEST_P(Unquote, TakesTheDelimitersOff)
{
    const QuotedCase& c = GetParam();
    std::u16string out;
    KvEscapeError error;
    // An ASSERT, because the checks below choose their fields by c.ok and would only add
    // misleading failures if the result differed.
    ASSERT_EQ(KvUnquote(c.token.data(), c.token.size(), c.rules, out, error), c.ok)
        << Shown(error.strMessage.GetString());
    if (c.ok)
    {
        EXPECT_EQ(out, c.value) << Shown(out);
        return;
    }
    // The output after a failed KvUnquote is not checked here, so these rows promise nothing about
    // it.
    EXPECT_EQ(error.nOffset, c.offset);
    EXPECT_EQ(std::u16string(error.strMessage.GetString()), c.message)
        << Shown(error.strMessage.GetString());
}

INSTANTIATE_TEST_SUITE_P(Escapes, Unquote, testing::ValuesIn(kQuoted), CaseName<QuotedCase>);

// Every escape that one rule set gives back the character it names:
// escaping each of a range of characters and unescaping the result is the
// identity, for \u under JSON and for \x, \u and \U under C.
TEST(Unescape, EscapedCharactersComeBack)
{
    // Three texts grow side by side: the plain characters, their JSON escapes and their C escapes.
    // Each escaped text is then decoded in one call.
    std::u16string original, json, c;
    const char16_t* hex = u"0123456789abcdef";
    // Takes every code point below 0x3000, then one in 0x301 to keep the text short. The step is
    // odd, so the last hex digit changes from sample to sample.
    for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 0x301))
    {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        std::u16string units;
        // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset in the same addition. For
        // U+1F600 the high unit is 0xD7C0 + 0x7D = 0xD83D and the low unit 0xDC00 | 0x200 =
        // 0xDE00.
        if (cp > 0xFFFF)
            units = {static_cast<char16_t>(0xD7C0 + (cp >> 10)),
                     static_cast<char16_t>(0xDC00 | (cp & 0x3FF))};
        else
            units = {static_cast<char16_t>(cp)};
        original += units;
        for (char16_t unit : units)
        {
            json += u"\\u";
            // Highest digit first. The shift must be signed, since the loop ends when it falls
            // below zero.
            for (int shift = 12; shift >= 0; shift -= 4)
                json += hex[(unit >> shift) & 0xF];
        }
        c += u"\\U";
        for (int shift = 28; shift >= 0; shift -= 4)
            c += hex[(cp >> shift) & 0xF];
    }
    std::u16string out;
    KvEscapeError error;
    ASSERT_TRUE(KvUnescape(json.data(), json.size(), KvEscapeJson, out, error))
        << Shown(error.strMessage.GetString()) << " at " << error.nOffset;
    // The first character is a zero, so the comparison has to go by length, as std::u16string
    // does.
    EXPECT_EQ(out, original);
    ASSERT_TRUE(KvUnescape(c.data(), c.size(), KvEscapeC, out, error))
        << Shown(error.strMessage.GetString()) << " at " << error.nOffset;
    EXPECT_EQ(out, original);
}
} // namespace
