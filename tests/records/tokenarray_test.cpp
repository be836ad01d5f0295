#include "TokenArray.h"

#include "NamedRow.h"
#include "Parser.h"
#include "failing_new.h"
#include "report_recorder.h"
#include "tokenarray_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
std::vector<std::u16string> Tokens(const CTokenArray& a)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < a.GetSize(); ++i)
        out.emplace_back(a[i]);
    return out;
}

std::u16string Numbered(int i)
{
    std::string digits = std::to_string(i);
    return u"t" + std::u16string(digits.begin(), digits.end());
}

void AddNumbered(CTokenArray& a, int count)
{
    for (int i = 0; i < count; ++i)
        a.Add(Numbered(i).c_str());
}

class TokenArrayTest : public ::testing::Test
{
protected:
    // The capacity is not visible directly, but RemoveAt tells it: an index
    // below the capacity is silent, one at the capacity is reported. A count
    // of 0 makes the probe harmless.
    void ExpectCapacity(CTokenArray& a, int capacity)
    {
        int size = a.GetSize();
        recorder.Clear();
        EXPECT_EQ(a.RemoveAt(capacity - 1, 0), size);
        EXPECT_TRUE(recorder.Reports().empty()) << "capacity below " << capacity;
        EXPECT_EQ(a.RemoveAt(capacity, 0), size);
        EXPECT_EQ(recorder.Reports().size(), 1u) << "capacity above " << capacity;
        recorder.Clear();
    }

    void ExpectOneReport(int line)
    {
        ASSERT_EQ(recorder.Reports().size(), 1u);
        EXPECT_EQ(recorder.Reports()[0].source, u".\\Parser");
        EXPECT_EQ(recorder.Reports()[0].line, line);
        EXPECT_FALSE(recorder.Reports()[0].hasText);
        recorder.Clear();
    }

    ReportRecorder recorder;
};

TEST_F(TokenArrayTest, NewArrayIsEmpty)
{
    CTokenArray a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetUpperBound(), -1);
}

TEST_F(TokenArrayTest, GrowsByTheStepKeepingEveryToken)
{
    CTokenArray a;
    EXPECT_EQ(a.Add(u"t0"), 1);
    ExpectCapacity(a, 1024);
    for (int i = 1; i < 1024; ++i)
        ASSERT_EQ(a.Add(Numbered(i).c_str()), i + 1);
    ExpectCapacity(a, 1024);
    EXPECT_EQ(a.Add(u"t1024"), 1025);
    ExpectCapacity(a, 2048);
    EXPECT_EQ(a.GetUpperBound(), 1024);
    for (int i = 0; i < a.GetSize(); ++i)
        ASSERT_EQ(std::u16string(a[i]), Numbered(i));
}

// Steps that are not powers of two, and steps below 1, which act as 1.
TEST_F(TokenArrayTest, OddAndDegenerateSteps)
{
    struct Case : kvtest::NamedRow<Case>
    {
        Case& GrowBy(int n) { return Set(growBy, n); }
        Case& Adds(int n) { return Set(adds, n); }
        Case& ExpectCapacity(int n) { return Set(capacity, n); }

        int growBy = 0;
        int adds = 0;
        int capacity = 0;
    };
    const Case cases[] = {
        Case().GrowBy(3).Adds(4).ExpectCapacity(6),
        Case().GrowBy(3).Adds(7).ExpectCapacity(9),
        Case().GrowBy(1000).Adds(1001).ExpectCapacity(2000),
        Case().GrowBy(0).Adds(5).ExpectCapacity(5),
        Case().GrowBy(-7).Adds(3).ExpectCapacity(3),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "growBy " << c.growBy << ", adds " << c.adds);
        CTokenArray a(c.growBy);
        AddNumbered(a, c.adds);
        ExpectCapacity(a, c.capacity);
    }
    // A step of 1 still takes many tokens correctly (capacity == size).
    CTokenArray a(0);
    AddNumbered(a, 5000);
    ASSERT_EQ(a.GetSize(), 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(std::u16string(a[i]), Numbered(i));
    EXPECT_EQ(a.RemoveAt(4999, 1), 4999);
    ExpectCapacity(a, 5000);
}

// The growth step converts to an array, as the constructor's signature has
// it: copy-initialisation from an int declares an array with that step.
static_assert(std::is_convertible<int, CTokenArray>::value, "CTokenArray a = 16; compiles");

TEST_F(TokenArrayTest, CopyInitialisedFromTheGrowthStep)
{
    CTokenArray a = 16;
    EXPECT_EQ(a.GetSize(), 0);
    AddNumbered(a, 17);
    ExpectCapacity(a, 32);
    EXPECT_EQ(std::u16string(a[16]), u"t16");
}

TEST_F(TokenArrayTest, AddStoresACopy)
{
    CTokenArray a;
    char16_t buffer[] = u"abc";
    a.Add(buffer);
    a.Add(u"");
    buffer[0] = u'x';
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"abc", u""}));
    EXPECT_NE(a[0], buffer);
}

TEST_F(TokenArrayTest, RemoveAt)
{
    struct Case : kvtest::NamedRow<Case>
    {
        Case& Index(int i) { return Set(index, i); }
        Case& Count(int n) { return Set(count, n); }
        Case& ExpectResult(int n) { return Set(result, n); }
        Case& ExpectLeft(std::vector<std::u16string> tokens)
        {
            return Set(left, std::move(tokens));
        }
        Case& ExpectReportLine(int line) { return Set(reportedLine, line); }

        int index = 0;
        int count = 0;
        int result = 0;
        std::vector<std::u16string> left;
        int reportedLine = 0; // 0: no report
    };
    const Case cases[] = {
        Case().Index(0).Count(5).ExpectResult(0).ExpectLeft({}),
        Case().Index(1).Count(1).ExpectResult(2).ExpectLeft({u"a", u"c"}),
        Case().Index(0).Count(2).ExpectResult(1).ExpectLeft({u"c"}),
        Case().Index(2).Count(1).ExpectResult(2).ExpectLeft({u"a", u"b"}),
        Case().Index(1).Count(0).ExpectResult(3).ExpectLeft({u"a", u"b", u"c"}),
        Case().Index(1).Count(-1).ExpectResult(3).ExpectLeft({u"a", u"b", u"c"}),
        Case().Index(1).Count(-1000).ExpectResult(3).ExpectLeft({u"a", u"b", u"c"}),
        Case().Index(3).Count(1).ExpectResult(3).ExpectLeft({u"a", u"b", u"c"}),
        Case().Index(1023).Count(1).ExpectResult(3).ExpectLeft({u"a", u"b", u"c"}),
        Case()
            .Index(1024)
            .Count(1)
            .ExpectResult(3)
            .ExpectLeft({u"a", u"b", u"c"})
            .ExpectReportLine(766),
        Case()
            .Index(-1)
            .Count(1)
            .ExpectResult(3)
            .ExpectLeft({u"a", u"b", u"c"})
            .ExpectReportLine(766),
        // The index is tested before the count.
        Case()
            .Index(-1)
            .Count(-1)
            .ExpectResult(3)
            .ExpectLeft({u"a", u"b", u"c"})
            .ExpectReportLine(766),
        Case()
            .Index(1024)
            .Count(0)
            .ExpectResult(3)
            .ExpectLeft({u"a", u"b", u"c"})
            .ExpectReportLine(766),
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "RemoveAt(" << c.index << ", " << c.count << ")");
        CTokenArray a;
        a.Add(u"a");
        a.Add(u"b");
        a.Add(u"c");
        EXPECT_EQ(a.RemoveAt(c.index, c.count), c.result);
        EXPECT_EQ(Tokens(a), c.left);
        if (c.reportedLine)
            ExpectOneReport(c.reportedLine);
        else
            EXPECT_TRUE(recorder.Reports().empty());
    }
}

TEST_F(TokenArrayTest, RemoveAtKeepsTheCapacity)
{
    CTokenArray a(16);
    AddNumbered(a, 10);
    EXPECT_EQ(a.RemoveAt(0, 10), 0);
    ExpectCapacity(a, 16);
    a.Add(u"again");
    EXPECT_EQ(Tokens(a), std::vector<std::u16string>{u"again"});
}

TEST_F(TokenArrayTest, RemoveAllReleasesTheSlotsAndKeepsTheStep)
{
    CTokenArray a(16);
    AddNumbered(a, 20);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.RemoveAt(0, 1), 0);
    ExpectOneReport(766);
    a.Add(u"x");
    ExpectCapacity(a, 16);
}

TEST_F(TokenArrayTest, SetAt)
{
    CTokenArray a;
    EXPECT_FALSE(a.SetAt(0, u"x"));
    ExpectOneReport(799);

    a.Add(u"a");
    a.Add(u"b");
    for (int index : {-1, 2, 1023})
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(a.SetAt(index, u"x"));
        ExpectOneReport(799);
    }
    char16_t buffer[] = u"new";
    EXPECT_TRUE(a.SetAt(1, buffer));
    buffer[0] = u'x';
    EXPECT_TRUE(a.SetAt(0, u""));
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"", u"new"}));
    EXPECT_TRUE(recorder.Reports().empty());
}

// The new text may be the token being replaced, or a part of it.
TEST_F(TokenArrayTest, SetAtWithItsOwnToken)
{
    CTokenArray a;
    a.Add(u"abc");
    EXPECT_TRUE(a.SetAt(0, a[0]));
    EXPECT_TRUE(a.SetAt(0, a[0] + 1));
    EXPECT_EQ(std::u16string(a[0]), u"bc");
}

TEST_F(TokenArrayTest, AssignmentCopiesEveryString)
{
    CTokenArray a;
    a.Add(u"one");
    a.Add(u"two");
    CTokenArray b(8);
    b.Add(u"old");
    b = a;
    EXPECT_EQ(Tokens(b), Tokens(a));
    EXPECT_NE(b[0], a[0]);
    a.SetAt(0, u"changed");
    a.RemoveAll();
    EXPECT_EQ(Tokens(b), (std::vector<std::u16string>{u"one", u"two"}));
    // The target keeps its own step.
    b.RemoveAll();
    b.Add(u"x");
    ExpectCapacity(b, 8);

    CTokenArray empty;
    b = empty;
    EXPECT_EQ(b.GetSize(), 0);
}

TEST_F(TokenArrayTest, SelfAssignmentChangesNothing)
{
    CTokenArray a;
    AddNumbered(a, 3);
    const CTokenArray& same = a;
    a = same;
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"t0", u"t1", u"t2"}));
}

TEST_F(TokenArrayTest, CopyConstructorCopiesEveryStringAndTheStep)
{
    CTokenArray a(16);
    AddNumbered(a, 3);
    CTokenArray b(a);
    EXPECT_EQ(Tokens(b), Tokens(a));
    EXPECT_NE(b[0], a[0]);
    a.SetAt(0, u"changed");
    EXPECT_EQ(std::u16string(b[0]), u"t0");
    ExpectCapacity(b, 16);
}

// The tokenizer's tokens live in shared blocks, the caller's have their own
// allocation; both kinds mix in one array through every operation.
TEST_F(TokenArrayTest, TokenizerTokensAndCallerTokensMix)
{
    CParser tokenizer(u" ");
    CTokenArray& a = tokenizer.m_Tokens;
    ASSERT_TRUE(tokenizer.Parse(u"a bb ccc dddd"));
    const char16_t* kept = a[3];
    EXPECT_TRUE(a.SetAt(1, u"mine"));
    EXPECT_TRUE(a.SetAt(2, a[2] + 1)); // a block token's text as the new text
    EXPECT_EQ(a.Add(u"tail"), 5);
    EXPECT_EQ(a.RemoveAt(0, 1), 4);
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"mine", u"cc", u"dddd", u"tail"}));
    EXPECT_EQ(std::u16string(kept), u"dddd"); // moved down, still valid
    EXPECT_TRUE(a.SetAt(0, u"again"));
    EXPECT_EQ(a.RemoveAt(1, 1), 3);

    // Copies own every string themselves.
    CTokenArray copy(a);
    EXPECT_EQ(Tokens(copy), (std::vector<std::u16string>{u"again", u"dddd", u"tail"}));

    // Emptied by removing every token, the array takes new ones as before.
    EXPECT_EQ(a.RemoveAt(0, 3), 0);
    ASSERT_TRUE(tokenizer.Parse(u"x yy"));
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"x", u"yy"}));
    a.Add(u"z");
    a.RemoveAll();
    ASSERT_TRUE(tokenizer.Parse(u"p q"));
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"p", u"q"}));
    EXPECT_EQ(Tokens(copy), (std::vector<std::u16string>{u"again", u"dddd", u"tail"}));
}

// Tokens long and short enough to fill many blocks, one longer than the
// largest block among them; every token keeps its text to the end.
TEST_F(TokenArrayTest, ManyBlocksAndATokenLongerThanABlock)
{
    CParser tokenizer(u" ");
    std::u16string text;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 200000; ++i)
    {
        expected.push_back(Numbered(i));
        if (i == 100000)
            expected.push_back(std::u16string(3 << 20, u'L'));
        if (i % 20000 == 0)
            expected.push_back(std::u16string(5000 + i / 10, u'm'));
    }
    for (const std::u16string& token : expected)
        text += token + u" ";
    ASSERT_TRUE(tokenizer.Parse(text.c_str()));
    ASSERT_EQ(Tokens(tokenizer.m_Tokens), expected);
}

// Enough tokens for a slot array that is mapped on its own and grown by
// moving its pages, mixed with the caller's own tokens.
TEST_F(TokenArrayTest, LargeSlotArraysKeepEveryToken)
{
    CParser tokenizer(u" ");
    std::u16string text;
    const int kTokens = 1200000;
    for (int i = 0; i < kTokens; ++i)
        text += Numbered(i % 1000) + u" ";
    ASSERT_TRUE(tokenizer.Parse(text.c_str()));
    CTokenArray& a = tokenizer.m_Tokens;
    ASSERT_EQ(a.GetSize(), kTokens);
    a.SetAt(7, u"seven");
    for (int i = 0; i < 300000; ++i)
        a.Add(u"more");
    ASSERT_EQ(a.GetSize(), kTokens + 300000);
    for (int i = 0; i < kTokens; i += 997)
        ASSERT_EQ(std::u16string(a[i]), i == 7 ? u"seven" : Numbered(i % 1000));
    EXPECT_EQ(std::u16string(a[kTokens + 299999]), u"more");
    EXPECT_EQ(a.RemoveAt(0, kTokens), 300000);
    EXPECT_EQ(std::u16string(a[0]), u"more");
    a.RemoveAll();
    ASSERT_TRUE(tokenizer.Parse(u"again"));
    EXPECT_EQ(Tokens(a), std::vector<std::u16string>{u"again"});
}

// The tokenizer's tokens of one parse, over many blocks: "t0" to "t<n-1>".
void ParseNumbered(CParser& tokenizer, int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += Numbered(i) + u" ";
    ASSERT_TRUE(tokenizer.Parse(text.c_str()));
    ASSERT_EQ(tokenizer.m_Tokens.GetSize(), count);
}

// However the tokens leave, a block is given back once none of its tokens is
// left: with one token kept, at most its block and the one being filled
// stay.
TEST_F(TokenArrayTest, BlocksAreGivenBackAsTheirTokensGo)
{
    struct Case
    {
        const char* name;
        // Takes every token but the one it returns the text of.
        std::u16string (*takeAllButOne)(CTokenArray& a);
    };
    const Case cases[] = {
        {"from the front, a thousand at a time",
         [](CTokenArray& a)
         {
             while (a.GetSize() > 1)
                 a.RemoveAt(0, std::min(1000, a.GetSize() - 1));
             return std::u16string(a[0]);
         }},
        {"from the back, a thousand at a time",
         [](CTokenArray& a)
         {
             while (a.GetSize() > 1)
             {
                 const int count = std::min(1000, a.GetSize() - 1);
                 a.RemoveAt(a.GetSize() - count, count);
             }
             return std::u16string(a[0]);
         }},
        {"all but the first and the last at once, then the first",
         [](CTokenArray& a)
         {
             a.RemoveAt(1, a.GetSize() - 2);
             a.RemoveAt(0, 1);
             return std::u16string(a[0]);
         }},
        {"replaced by the caller's tokens, one in the middle kept",
         [](CTokenArray& a)
         {
             const int kept = a.GetSize() / 2;
             for (int i = 0; i < a.GetSize(); ++i)
                 if (i != kept)
                     a.SetAt(i, u"mine");
             a.RemoveAt(kept + 1, a.GetSize());
             a.RemoveAt(0, kept);
             return std::u16string(a[0]);
         }},
    };
    const int kTokens = 300000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tokenizer(u" ");
        CTokenArray& a = tokenizer.m_Tokens;
        ParseNumbered(tokenizer, kTokens);
        ASSERT_GE(TokenArrayProbe::Blocks(a), 6u);
        const std::u16string kept = c.takeAllButOne(a);
        ASSERT_EQ(a.GetSize(), 1);
        EXPECT_EQ(std::u16string(a[0]), kept);
        EXPECT_LE(TokenArrayProbe::Blocks(a), 2u);
        EXPECT_EQ(TokenArrayProbe::Owned(a), 0u);
        // The array goes on taking tokens, and the kept one stays.
        a.Add(u"added");
        EXPECT_EQ(std::u16string(a[0]), kept);
        EXPECT_EQ(std::u16string(a[1]), u"added");
    }
}

// Emptying gives back the caller's tokens and the blocks whole: it releases
// no token one by one, however many of them are the caller's, and whichever
// way the array is emptied. A removal that leaves tokens does release one by
// one, which shows that the count counts.
TEST_F(TokenArrayTest, EmptyingCostsTheSameWithOrWithoutCallerTokens)
{
    struct Case
    {
        const char* name;
        int replaced;     // tokens that SetAt replaces, spread over the array
        int added;        // tokens that Add appends
        bool byNextParse; // emptied by the next parse, or by RemoveAt
    };
    const Case cases[] = {
        {"no caller token, RemoveAt", 0, 0, false},
        {"one caller token, RemoveAt", 0, 1, false},
        {"one caller token, the next parse", 1, 0, true},
        {"many caller tokens, RemoveAt", 300, 300, false},
        {"many caller tokens, the next parse", 300, 300, true},
    };
    const int kTokens = 200000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CParser tokenizer(u" ");
        CTokenArray& a = tokenizer.m_Tokens;
        ParseNumbered(tokenizer, kTokens);
        for (int i = 0; i < c.replaced; ++i)
            a.SetAt(i * (kTokens / c.replaced), u"replaced");
        for (int i = 0; i < c.added; ++i)
            a.Add(u"added");
        EXPECT_EQ(TokenArrayProbe::Owned(a), static_cast<std::size_t>(c.replaced + c.added));
        const std::size_t before = TokenArrayProbe::ReleasedOneByOne(a);
        if (c.byNextParse)
            ASSERT_TRUE(tokenizer.Parse(u"next"));
        else
            EXPECT_EQ(a.RemoveAt(0, a.GetSize()), 0);
        // The next parse empties the array as RemoveAll does: the slot array
        // goes back, with its count, and the parse starts a new one.
        EXPECT_EQ(TokenArrayProbe::ReleasedOneByOne(a), c.byNextParse ? 0u : before);
        EXPECT_EQ(TokenArrayProbe::Owned(a), 0u);
        EXPECT_LE(TokenArrayProbe::Blocks(a), 1u);
        EXPECT_EQ(Tokens(a), c.byNextParse ? std::vector<std::u16string>{u"next"}
                                           : std::vector<std::u16string>{});
    }

    CParser tokenizer(u" ");
    CTokenArray& a = tokenizer.m_Tokens;
    ParseNumbered(tokenizer, kTokens);
    const std::size_t before = TokenArrayProbe::ReleasedOneByOne(a);
    EXPECT_EQ(a.RemoveAt(1, kTokens - 2), 2);
    EXPECT_EQ(TokenArrayProbe::ReleasedOneByOne(a) - before, static_cast<std::size_t>(kTokens - 2));
    EXPECT_EQ(Tokens(a), (std::vector<std::u16string>{u"t0", Numbered(kTokens - 1)}));
}

// The caller's tokens among the tokenizer's, with removals of every length at
// every offset, across the words that mark the caller's tokens: each removal
// keeps the others in order and frees just its own, and what is left frees
// whole whichever way it goes.
TEST_F(TokenArrayTest, RemovalsAmongCallerTokensKeepTheRestAndFreeTheirOwn)
{
    struct Removal
    {
        int index;
        int count;
    };
    const Removal removals[] = {{0, 1},   {5, 3},   {63, 2},  {64, 64}, {1, 130},
                                {100, 1}, {30, 65}, {2, 200}, {0, 7},   {10, 1000}};
    CParser tokenizer(u" ");
    CTokenArray& a = tokenizer.m_Tokens;
    ParseNumbered(tokenizer, 900);
    std::vector<std::u16string> expected = Tokens(a);
    // Every third token is the caller's, and more are added at the end.
    for (int i = 0; i < 900; i += 3)
    {
        const std::u16string mine = u"mine" + Numbered(i);
        a.SetAt(i, mine.c_str());
        expected[static_cast<std::size_t>(i)] = mine;
    }
    for (int i = 0; i < 100; ++i)
    {
        a.Add(Numbered(i).c_str());
        expected.push_back(Numbered(i));
    }
    const auto callerTokens = [](const std::vector<std::u16string>& tokens, std::size_t from)
    {
        // The caller's: the "mine" ones and the ones added after the parse.
        std::size_t count = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i].rfind(u"mine", 0) == 0 || i >= from)
                ++count;
        return count;
    };
    std::size_t firstAdded = 900;
    for (const Removal& r : removals)
    {
        SCOPED_TRACE(testing::Message() << "RemoveAt(" << r.index << ", " << r.count << ")");
        const std::size_t end =
            std::min(expected.size(), static_cast<std::size_t>(r.index + r.count));
        expected.erase(expected.begin() + r.index, expected.begin() + static_cast<long>(end));
        firstAdded -=
            std::min(firstAdded, end) - std::min(firstAdded, static_cast<std::size_t>(r.index));
        ASSERT_EQ(a.RemoveAt(r.index, r.count), static_cast<int>(expected.size()));
        ASSERT_EQ(Tokens(a), expected);
        EXPECT_EQ(TokenArrayProbe::Owned(a), callerTokens(expected, firstAdded));
    }
    // The rest replaced one by one, then taken as a whole.
    for (int i = 0; i < a.GetSize(); ++i)
        a.SetAt(i, u"last");
    EXPECT_EQ(TokenArrayProbe::Owned(a), static_cast<std::size_t>(a.GetSize()));
    EXPECT_EQ(a.RemoveAt(0, a.GetSize()), 0);
    EXPECT_EQ(TokenArrayProbe::Owned(a), 0u);
    ASSERT_TRUE(tokenizer.Parse(u"again"));
    EXPECT_EQ(Tokens(a), std::vector<std::u16string>{u"again"});
}

// The tokenizer adds tokens a character at a time while the caller adds,
// replaces and removes tokens anywhere, at random: the array always holds
// what a plain list of strings holds, and the blocks it keeps never outgrow
// the characters of the tokens held by more than a few blocks' worth.
TEST_F(TokenArrayTest, RandomEditsAmongTheTokenizersTokensMatchAPlainList)
{
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::uint64_t range)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % range;
    };
    const auto word = [&next](std::size_t length)
    {
        std::u16string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char16_t>(u'a' + next(26));
        return text;
    };
    CParser tokenizer(u" ");
    CTokenArray& a = tokenizer.m_Tokens;
    tokenizer.InitParse();
    std::vector<std::u16string> model;
    for (int step = 0; step < 60000; ++step)
    {
        const std::uint64_t what = next(100);
        const int size = a.GetSize();
        if (what < 55)
        {
            // The tokenizer's token, now and then a long one.
            const std::u16string text = word(next(50) == 0 ? 3000 + next(5000) : 1 + next(30));
            for (char16_t c : text + u" ")
                ASSERT_TRUE(tokenizer.ParseCar(c));
            model.push_back(text);
        }
        else if (what < 62)
        {
            const std::u16string text = word(next(12));
            a.Add(text.c_str());
            model.push_back(text);
        }
        else if (what < 72 && size > 0)
        {
            const int at = static_cast<int>(next(static_cast<std::uint64_t>(size)));
            const std::u16string text = word(next(12));
            ASSERT_TRUE(a.SetAt(at, text.c_str()));
            model[static_cast<std::size_t>(at)] = text;
        }
        else if (size > 0)
        {
            // Mostly from the front, as a reader does, but anywhere too; a
            // removal of everything now and then.
            const int at = what < 90 ? 0 : static_cast<int>(next(static_cast<std::uint64_t>(size)));
            const int count = next(200) == 0 ? size : 1 + static_cast<int>(next(4));
            const std::size_t end = std::min(model.size(), static_cast<std::size_t>(at + count));
            model.erase(model.begin() + at, model.begin() + static_cast<long>(end));
            ASSERT_EQ(a.RemoveAt(at, count), static_cast<int>(model.size()));
        }
        if (step % 97 != 0)
            continue;
        ASSERT_EQ(Tokens(a), model) << "step " << step;
        std::size_t chars = 0;
        for (const std::u16string& token : model)
            chars += token.size() + 1;
        // What the blocks hold beyond the tokens: the block being filled, and
        // blocks that keep a few tokens each.
        EXPECT_LE(TokenArrayProbe::BlockBytes(a), 2 * chars * sizeof(char16_t) + (256u << 10))
            << "step " << step << ", " << model.size() << " tokens";
    }
    EXPECT_GT(TokenArrayProbe::BlocksGivenBack(a), 10u);
    a.RemoveAll();
    EXPECT_EQ(TokenArrayProbe::Blocks(a), 0u);
}

class TokenArrayAllocationTest : public TokenArrayTest
{
};

// A parse that runs out of memory at any allocation throws, and leaves an
// array of whole tokens that the tokenizer's next parse fills again.
TEST_F(TokenArrayAllocationTest, FailedAllocationInAParseLeavesAValidArray)
{
    std::u16string text;
    std::vector<std::u16string> expected;
    for (int i = 0; i < 6000; ++i)
    {
        expected.push_back(Numbered(i) + (i % 1000 == 999 ? std::u16string(3000, u'w') : u""));
        text += expected.back() + u" ";
    }
    int failures = 0;
    for (int succeed = 0;; ++succeed)
    {
        SCOPED_TRACE(succeed);
        CParser tokenizer(u" "); // a first parse allocates the most
        bool fired = false;
        {
            FailingNew::Scope failure(succeed);
            try
            {
                tokenizer.Parse(text.c_str());
            }
            catch (const std::bad_alloc&)
            {
            }
            fired = failure.Fired();
        }
        if (!fired)
            break;
        ++failures;
        const std::vector<std::u16string> cut = Tokens(tokenizer.m_Tokens);
        ASSERT_LE(cut.size(), expected.size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), expected.begin()));
        ASSERT_TRUE(tokenizer.Parse(text.c_str()));
        EXPECT_EQ(Tokens(tokenizer.m_Tokens), expected);
    }
    EXPECT_GT(failures, 5);
}

TEST_F(TokenArrayAllocationTest, FailedSetAtKeepsTheOldToken)
{
    CTokenArray a;
    a.Add(u"old");
    {
        FailingNew::Scope failure(0);
        EXPECT_THROW(a.SetAt(0, u"new"), std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(Tokens(a), std::vector<std::u16string>{u"old"});
}

TEST_F(TokenArrayAllocationTest, FailedSlotGrowthLeavesTheArrayAsItWas)
{
    CTokenArray a;
    AddNumbered(a, 1024);
    {
        FailingNew::Scope failure(0); // the larger slot array
        EXPECT_THROW(a.Add(u"more"), std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(a.GetSize(), 1024);
    ExpectCapacity(a, 1024);
    EXPECT_EQ(std::u16string(a[1023]), u"t1023");
    EXPECT_EQ(a.Add(u"more"), 1025);
}

TEST_F(TokenArrayAllocationTest, FailedTokenCopyKeepsTheLargerSlotArray)
{
    CTokenArray a;
    AddNumbered(a, 1024);
    {
        FailingNew::Scope failure(1); // the slot array succeeds, the copy fails
        EXPECT_THROW(a.Add(u"more"), std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(a.GetSize(), 1024);
    ExpectCapacity(a, 2048);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(std::u16string(a[i]), Numbered(i));
    EXPECT_EQ(a.Add(u"more"), 1025);
    EXPECT_EQ(std::u16string(a[1024]), u"more");
}

TEST_F(TokenArrayAllocationTest, FailedAssignmentLeavesTheTargetAsItWas)
{
    CTokenArray source;
    AddNumbered(source, 5);
    CTokenArray target;
    target.Add(u"mine");
    {
        FailingNew::Scope failure(3); // slot array and two strings succeed
        EXPECT_THROW(target = source, std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(Tokens(target), std::vector<std::u16string>{u"mine"});
    EXPECT_EQ(source.GetSize(), 5);
}
} // namespace
