// The support library: ProgramError with its handler, and CSortStringArray.
#include "KvString.h"
#include "NamedRow.h"
#include "ProgramError.h"
#include "SortStringArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
// What a test handler was last given, and how often it ran. The handlers are plain functions with
// no context argument, so they leave their records in the two file-scope objects, which SetUp
// resets before each test.
struct Seen
{
    std::u16string source;
    int line = 0;
    bool hasText = false;
    std::u16string text;
    int calls = 0;
};
Seen g_first, g_second;

// Replaces the whole record at each call but carries the count on: the old g_first.calls is read
// before the assignment. A null source or text is stored as an empty string, and hasText keeps a
// null text apart from an empty one.
void FirstHandler(const char16_t* source, int line, const char16_t* text)
{
    g_first = {source ? source : u"", line, text != nullptr, text ? text : u"", g_first.calls + 1};
}

// Counts only; the other fields of g_second keep their defaults.
void SecondHandler(const char16_t*, int, const char16_t*)
{
    ++g_second.calls;
}

// Every test leaves the handler as it found it.
class ProgramErrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_first = Seen();
        g_second = Seen();
        // Passing null puts the default handler in place, so each test starts from it whatever was
        // installed before; the returned handler is what TearDown puts back.
        m_saved = SetProgramErrorHandler(nullptr);
    }
    void TearDown() override { SetProgramErrorHandler(m_saved); }

    ProgramErrorHandler m_saved = nullptr;
};

TEST_F(ProgramErrorTest, HandlerSeesSourceLineAndText)
{
    SetProgramErrorHandler(&FirstHandler);
    ProgramError(u".\\CodeParser", 791, u"table \u00e9");
    EXPECT_EQ(g_first.calls, 1);
    EXPECT_EQ(g_first.source, u".\\CodeParser");
    EXPECT_EQ(g_first.line, 791);
    EXPECT_TRUE(g_first.hasText);
    EXPECT_EQ(g_first.text, u"table \u00e9");
    // The same handler again with a null text: the record is overwritten, so hasText falls back to
    // false while the count goes on to 2.
    ProgramError(u".\\Parser", 766, nullptr);
    EXPECT_EQ(g_first.calls, 2);
    EXPECT_EQ(g_first.line, 766);
    EXPECT_FALSE(g_first.hasText);
}

TEST_F(ProgramErrorTest, SetReturnsThePreviousHandlerAndNullRestoresTheDefault)
{
    // SetUp has installed the default by passing null, yet what comes back here is a real function
    // pointer.
    ProgramErrorHandler defaultHandler = SetProgramErrorHandler(&FirstHandler);
    ASSERT_NE(defaultHandler, nullptr);
    EXPECT_EQ(SetProgramErrorHandler(&SecondHandler), &FirstHandler);
    // Only the handler installed last runs: the first stays at 0 calls, the second gets 1.
    ProgramError(u"x", 1, nullptr);
    EXPECT_EQ(g_first.calls, 0);
    EXPECT_EQ(g_second.calls, 1);
    EXPECT_EQ(SetProgramErrorHandler(nullptr), &SecondHandler);
    // The same pointer as at the start comes back, so null selects the default handler rather than
    // being stored as null.
    EXPECT_EQ(SetProgramErrorHandler(&FirstHandler), defaultHandler);

    SetProgramErrorHandler(nullptr);
    testing::internal::CaptureStderr();
    ProgramError(u"x", 1, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(g_first.calls, 0);
    EXPECT_EQ(g_second.calls, 1);
}

TEST_F(ProgramErrorTest, DefaultHandlerWritesOneLineNamingSourceAndLine)
{
    // One row of the table. Each setter returns the row itself, so the calls chain on a temporary
    // that is copied into the array before it ends.
    struct Case : kvtest::NamedRow<Case>
    {
        Case& Source(const char16_t* s) { return Set(source, s); }
        Case& Line(int n) { return Set(line, n); }
        Case& Text(const char16_t* t) { return Set(text, t); }
        // Each must be in the line.
        Case& ExpectParts(std::vector<std::string> p) { return Set(parts, std::move(p)); }

        const char16_t* source = nullptr;
        int line = 0;
        const char16_t* text = nullptr;
        std::vector<std::string> parts;
    };
    // The rows cover a null and an empty text, a negative line, a null source, and a non-ASCII
    // source whose U+00E9 must come out as the UTF-8 bytes C3 A9.
    const Case cases[] = {
        Case().Source(u".\\Parser").Line(766).Text(nullptr).ExpectParts({".\\Parser", "766"}),
        Case()
            .Source(u".\\CodeParser")
            .Line(976)
            .Text(u"bad flow")
            .ExpectParts({".\\CodeParser", "976", "bad flow"}),
        Case().Source(u"Caf\u00e9").Line(-1).Text(u"").ExpectParts({"Caf\xc3\xa9", "-1"}),
        Case().Source(nullptr).Line(0).Text(nullptr).ExpectParts({"0"}),
    };
    for (const Case& c : cases)
    {
        // Labels failures with the first expected part, so each row needs at least one part.
        SCOPED_TRACE(c.parts[0]);
        testing::internal::CaptureStderr();
        ProgramError(c.source, c.line, c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Stops here on empty output, since back() needs at least one character.
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        for (const std::string& part : c.parts)
            EXPECT_NE(err.find(part), std::string::npos) << err;
    }
}

std::vector<std::u16string> Items(const CStringArray& a)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < a.GetSize(); ++i)
        out.push_back(a[i].str());
    return out;
}

// Sorts a copy of the input in the given mode and returns it as plain strings that the tests can
// compare.
std::vector<std::u16string> Sorted(int mode, const std::vector<std::u16string>& in)
{
    CSortStringArray a(mode);
    for (const std::u16string& s : in)
        a.Add(s.c_str());
    a.Sort();
    return Items(a);
}

TEST(SortStringArrayTest, DescendingModeOrder)
{
    using V = std::vector<std::u16string>;
    // '=' (0x3D) is above '<' (0x3C), so "<=" comes last; "==" precedes "=" because a longer
    // string ranks above its own prefix.
    EXPECT_EQ(Sorted(5, {u"=", u"<=", u"=="}), (V{u"==", u"=", u"<="}));
    EXPECT_EQ(Sorted(5, {u"<", u"<<=", u"<<", u"<="}), (V{u"<=", u"<<=", u"<<", u"<"}));
    EXPECT_EQ(Sorted(5, {u"a", u"B", u"b", u"A"}), (V{u"b", u"a", u"B", u"A"}));
    // Code units above 0x7F and surrogates compare as unsigned 16-bit values.
    EXPECT_EQ(Sorted(5, {u"z", u"\U00010000", u"\u00e9", u"\uFFFF", u"\xD800", u"\u00e9z"}),
              (V{u"\uFFFF", u"\U00010000", u"\xD800", u"\u00e9z", u"\u00e9", u"z"}));
    EXPECT_EQ(Sorted(5, {}), V{});
    // Duplicates are kept, and empty strings go last, being a prefix of everything.
    EXPECT_EQ(Sorted(5, {u"", u"a", u""}), (V{u"a", u"", u""}));
    EXPECT_EQ(CSortStringArray(5).GetCompareMode(), 5);
}

// Lexicographic by unsigned code unit, a proper prefix before the longer
// string; written out here rather than taken from the library.
bool CodeUnitLess(const std::u16string& a, const std::u16string& b)
{
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<unsigned>(a[i]) < static_cast<unsigned>(b[i]);
    // Reached when all shared units match. Equal strings give false, as the strict ordering of
    // std::sort requires.
    return a.size() < b.size();
}

TEST(SortStringArrayTest, DescendingModeOnRandomStrings)
{
    const char16_t alphabet[] = {u'=', u'<', u'a', u'A', u'\u00e9', u'\uFFFF', 0xD800, 0xDC00};
    // The fixed seed repeats the same strings on every run.
    std::mt19937 random(99);
    for (int round = 0; round < 100; ++round)
    {
        std::vector<std::u16string> in;
        int count = static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i)
        {
            std::u16string s;
            int length = 1 + static_cast<int>(random() % 4);
            for (int k = 0; k < length; ++k)
                s.push_back(alphabet[random() % (sizeof alphabet / sizeof alphabet[0])]);
            in.push_back(s);
            // The length kept runs from 0 to size - 1: for 4 units the remainder is 0 to 3,
            // leaving 3 to 0. The prefix is therefore always a proper one, and may be empty.
            if (random() % 3 == 0) // make sure prefixes are there
                in.push_back(s.substr(0, s.size() - 1 - random() % s.size()));
        }
        std::vector<std::u16string> out = Sorted(5, in);

        SCOPED_TRACE(round);
        std::vector<std::u16string> expected = in;
        // Swapping the arguments turns the ascending order into a descending one. Equal strings
        // are indistinguishable, so the expected result is unique although std::sort is not
        // stable.
        std::sort(expected.begin(), expected.end(),
                  [](const std::u16string& a, const std::u16string& b)
                  { return CodeUnitLess(b, a); });
        ASSERT_EQ(out, expected);
        // Writing i + 1 < size, not i < size - 1, keeps the unsigned arithmetic right for an empty
        // result.
        for (std::size_t i = 0; i + 1 < out.size(); ++i)
        {
            ASSERT_FALSE(CodeUnitLess(out[i], out[i + 1])) << "at " << i;
            if (!out[i].empty() && !out[i + 1].empty())
            {
                ASSERT_GE(out[i][0], out[i + 1][0]) << "first code units increase at " << i;
            }
        }
        // Every string stands before each of its proper prefixes.
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
            {
                // out[j] stands before out[i], so "=" at j with "==" at i fails. Duplicates pass,
                // as neither is longer.
                ASSERT_FALSE(out[i].size() > out[j].size() &&
                             out[i].compare(0, out[j].size(), out[j]) == 0)
                    << "a prefix stands before a longer string at " << j << " and " << i;
            }
    }
}

TEST(SortStringArrayTest, OtherModes)
{
    using V = std::vector<std::u16string>;
    const V in = {u"b", u"A", u"a", u"\u00e9", u"C"};
    EXPECT_EQ(Sorted(CSortStringArray::SORT_ASCENDING, in), (V{u"A", u"C", u"a", u"b", u"\u00e9"}));
    // "A" and "a" tie when case is ignored, so the first two places are checked without regard to
    // case and only the other three exactly.
    V nocase = Sorted(CSortStringArray::SORT_ASCENDING_NOCASE, in);
    ASSERT_EQ(nocase.size(), 5u);
    EXPECT_EQ(CString(nocase[0].c_str()).CompareNoCase(u"a"), 0);
    EXPECT_EQ(CString(nocase[1].c_str()).CompareNoCase(u"a"), 0);
    EXPECT_EQ((V{nocase[2], nocase[3], nocase[4]}), (V{u"b", u"C", u"\u00e9"}));
    V down = Sorted(CSortStringArray::SORT_DESCENDING_NOCASE, in);
    // Here the tied "A" and "a" fall in the last two places, which are left unchecked.
    EXPECT_EQ((V{down[0], down[1], down[2]}), (V{u"\u00e9", u"C", u"b"}));
    // A mode without an order leaves the strings as they are.
    EXPECT_EQ(Sorted(3, in), in);
    EXPECT_EQ(Sorted(-1, in), in);
}
} // namespace
