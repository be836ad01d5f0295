// The token checks against tables of tokens that have the form and tokens
// that come close to it without having it.
#include <KvParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Check = bool (*)(const char16_t*, std::size_t);

// One check with the tokens it must take and those it must refuse. The check is called through a
// plain function pointer, so it needs exactly the pointer-and-length signature of Check.
struct FormCase
{
    const char* form;
    Check check;
    std::vector<std::u16string> accepted;
    std::vector<std::u16string> refused;
};

// The near misses mark the borders between forms. 08 is refused as an integer because a leading 0
// means octal, yet 00.5 is a valid floating constant. 1lL fails because both letters of the long
// long suffix must have the same case. 0x1.8 lacks the p exponent a hexadecimal floating constant
// needs, and in 0x1e3 the e is a digit. A minus belongs to a JSON number but not to a C constant.
// U+FF11 is a digit, but not an ASCII one.
const FormCase kForms[] = {
    {"JSON number",
     KvIsJsonNumber,
     {u"0", u"-0", u"7", u"-12", u"1234567890", u"0.5", u"-0.0", u"1.25", u"1e5", u"1E5", u"1e+5",
      u"1e-5", u"-1.5E-10", u"0e0", u"10.01e007"},
     {u"",     u"-",        u"+1",  u"01",    u"-01",   u"00",    u".5",  u"1.",
      u"1.e5", u"1e",       u"1e+", u"1.5e-", u"0x10",  u"1_000", u"1,5", u" 1",
      u"1 ",   u"Infinity", u"NaN", u"--1",   u"1e5.5", u"\uFF11"}},
    {"C integer",
     KvIsCInteger,
     {u"0",  u"7",  u"123", u"0777", u"00",  u"0x1F", u"0XfF",    u"0b101", u"0B0",  u"1u", u"1U",
      u"1l", u"1L", u"1ll", u"1LL",  u"1ul", u"1LU",  u"0x1FLLU", u"1uLL",  u"1llu", u"0u"},
     {u"",    u"-1",   u"08", u"0779", u"0x",    u"0xG", u"0b",   u"0b2", u"1lL", u"1Ll",  u"1lul",
      u"1uu", u"1lll", u"1f", u"1.0",  u"1'000", u"1wb", u"1uwb", u"x1",  u"1 ",  u"0x1p3"}},
    {"C floating",
     KvIsCFloating,
     {u"1.5", u"1.", u".5", u"0.0", u"1e10", u"1E-3", u"1.e5", u".5e+2", u"1.5f", u"1.5F", u"1e3L",
      u"2.l", u"0x1p-3", u"0X.8P1", u"0x1.p0", u"0xA.Bp+2f", u"00.5"},
     {u"",      u"10",    u".",     u"e5",    u".e5",   u"1e",   u"1e+",
      u"1.5ff", u"1.5fl", u"1.5u",  u"0x1.8", u"0x.p1", u"0xp1", u"0x1p",
      u"0x1e3", u"-1.5",  u"1.5df", u"1'0.5", u"1.5 ",  u"1..5"}},
    {"identifier",
     KvIsIdentifier,
     {u"a", u"_", u"_a1", u"Name", u"x_y_z", u"ABC123", u"__init__"},
     {u"", u"1a", u"a-b", u"a b", u"$a", u"a$", u"\u00E9t\u00E9", u"na\u00EFve", u"a.b"}},
};

// The quotation marks make an empty token or a space at its edge visible in a failure message.
std::string Shown(const std::u16string& text)
{
    return "\"" + KvToUtf8(text.c_str(), text.size()) + "\"";
}

TEST(TokenChecks, EachFormAcceptsItsTokensAndNoOthers)
{
    for (const FormCase& c : kForms)
    {
        for (const std::u16string& token : c.accepted)
            EXPECT_TRUE(c.check(token.data(), token.size())) << c.form << " " << Shown(token);
        for (const std::u16string& token : c.refused)
            EXPECT_FALSE(c.check(token.data(), token.size())) << c.form << " " << Shown(token);
    }
}

// The length bounds every check, and a zero inside the length is a character
// like any other; the zero-terminated forms stop at the first zero.
TEST(TokenChecks, ReadOnlyTheLengthGiven)
{
    // Lengths 2, 3, 5 and 6 give "12", "12.", "12.5e" and "12.5e3", so one text serves as both
    // whole and cut tokens.
    const std::u16string text = u"12.5e3xyz";
    EXPECT_TRUE(KvIsJsonNumber(text.data(), 2));
    EXPECT_FALSE(KvIsJsonNumber(text.data(), 3)); // "12."
    EXPECT_TRUE(KvIsJsonNumber(text.data(), 6));
    EXPECT_TRUE(KvIsCFloating(text.data(), 6));
    EXPECT_FALSE(KvIsCFloating(text.data(), 5)); // "12.5e"
    EXPECT_TRUE(KvIsCInteger(text.data(), 1));
    // The list of characters keeps the zero. Counted, the token has four characters, one of them
    // no digit; read as zero-terminated it is just "12".
    const std::u16string withZero = {u'1', u'2', u'\0', u'3'};
    EXPECT_FALSE(KvIsCInteger(withZero.data(), withZero.size()));
    EXPECT_TRUE(KvIsCInteger(withZero.c_str()));
    EXPECT_FALSE(KvIsIdentifier(u"ab\0c", 4));
    EXPECT_FALSE(KvIsJsonNumber(nullptr));
    EXPECT_FALSE(KvIsIdentifier(nullptr, 3));
}

struct UnitCase
{
    std::u16string token;
    int unit; // the index in kUnits, -1: refused
};

// "m" before "ms": the whole rest of the token must equal an entry, so the
// order does not matter.
const char16_t* const kUnits[] = {u"s", u"m", u"ms", u"k", u"KiB", nullptr};

// Whatever follows the number must equal a unit exactly, including case: 10sec and 512K fail. The
// number may have leading zeros, as in 007k, but a point needs digits on both sides. A bare 10
// fails because kUnits has no empty entry.
const UnitCase kUnitCases[] = {
    {u"10s", 0},     {u"0s", 0},    {u"5m", 1},     {u"250ms", 2}, {u"512k", 3}, {u"4KiB", 4},
    {u"1.5ms", 2},   {u"007k", 3},  {u"10", -1},    {u"s", -1},    {u"10S", -1}, {u"512K", -1},
    {u"4kib", -1},   {u"10 s", -1}, {u"10sec", -1}, {u"1.s", -1},  {u".5s", -1}, {u"-1s", -1},
    {u"1.5.5s", -1}, {u"10ss", -1}, {u"", -1},
};

TEST(TokenChecks, NumberWithAUnitFromTheList)
{
    for (const UnitCase& c : kUnitCases)
    {
        // 99 is neither an index nor -1, so a call that leaves the variable untouched shows up. A
        // refusal must set it to -1.
        int unit = 99;
        EXPECT_EQ(KvIsNumberWithUnit(c.token.c_str(), kUnits, &unit), c.unit >= 0)
            << Shown(c.token);
        EXPECT_EQ(unit, c.unit) << Shown(c.token);
        EXPECT_EQ(KvIsNumberWithUnit(c.token.data(), c.token.size(), kUnits), c.unit >= 0)
            << Shown(c.token);
    }
}

TEST(TokenChecks, UnitListEdges)
{
    int unit = 99;
    EXPECT_FALSE(KvIsNumberWithUnit(u"10s", nullptr, &unit));
    EXPECT_EQ(unit, -1);
    // The null pointer ends a list, so this one has no units and refuses every token.
    const char16_t* const none[] = {nullptr};
    EXPECT_FALSE(KvIsNumberWithUnit(u"10s", none));
    // An empty entry lets a bare number pass; a unit-less token still needs
    // its digits.
    const char16_t* const optional[] = {u"s", u"", nullptr};
    // After the digits of "10" nothing is left, which equals the empty entry at index 1.
    EXPECT_TRUE(KvIsNumberWithUnit(u"10", optional, &unit));
    EXPECT_EQ(unit, 1);
    EXPECT_TRUE(KvIsNumberWithUnit(u"1.5", optional));
    EXPECT_FALSE(KvIsNumberWithUnit(u"", optional));
    EXPECT_FALSE(KvIsNumberWithUnit(u"1.", optional));
    // The first entry that matches wins.
    const char16_t* const twice[] = {u"k", u"k", nullptr};
    EXPECT_TRUE(KvIsNumberWithUnit(u"3k", twice, &unit));
    EXPECT_EQ(unit, 0);
}

// The checks as a CheckToken uses them: the datum of a PRS_VALUE element
// chooses the form, and a refused token fails the parse with code 10.
enum Form
{
    formNumber,
    formDuration,
};
// These two are told apart by address, not by value, so they must stay separate objects that
// outlive the table pointing at them.
const Form kNumber = formNumber;
const Form kDuration = formDuration;

// Judges each token by the datum of its table element. Any datum other than the two known
// addresses, the null of PRS_IDENT included, falls through to the identifier check, so a new form
// needs its own branch.
class CFormAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        if (pData == &kNumber)
            return KvIsJsonNumber(pszToken);
        if (pData == &kDuration)
            return KvIsNumberWithUnit(pszToken, kUnits);
        return KvIsIdentifier(pszToken);
    }
};

TEST(TokenChecks, JudgeTokensInACheckToken)
{
    const PRS_ELEM table[] = {
        {nullptr, PRS_IDENT, PRS_MUST, nullptr},
        {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
        {nullptr, PRS_VALUE, PRS_MUST, &kDuration},
        {nullptr, PRS_END, 0, nullptr},
    };
    struct Line
    {
        const char16_t* text;
        bool ok;
    };
    // Each refused line breaks one element and keeps the other two valid: 9retry the identifier,
    // 01 the number, 1sec the duration.
    const Line lines[] = {
        {u"retry -1.5e2 250ms", true},
        {u"9retry 1 1s", false},
        {u"retry 01 1s", false},
        {u"retry 1 1sec", false},
    };
    for (const Line& line : lines)
    {
        // A new tokenizer and parser for each line, so no error carries over from the line before.
        CParser tokenizer(u" ");
        CCodeParser parser(&tokenizer, table);
        CFormAction action;
        parser.m_pAction = &action;
        EXPECT_EQ(parser.ParseLine(line.text, nullptr), line.ok) << KvToUtf8(line.text);
        if (!line.ok)
        {
            // A false result alone could also mean that the line does not fit the table; the code
            // shows that CheckToken refused a token.
            EXPECT_EQ(parser.GetError(), PRS_ERR_REFUSED) << KvToUtf8(line.text);
        }
    }
}
} // namespace
