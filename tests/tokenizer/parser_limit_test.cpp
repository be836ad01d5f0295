// CParser: one long token cut at many token separators when memory has run
// out for good, and when the break flag comes while it is being split.
#include "Parser.h"
#include "TokenDump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>

namespace
{
// The array allocations of this program (the library's strings, buffers,
// slot arrays and blocks): once the limit is armed every one of them fails
// and is counted, as when a process has reached its memory limit; a hook may
// run at each one that succeeds.
struct ArrayAllocations
{
    static bool& Limited()
    {
        static bool limited = false;
        return limited;
    }
    static long& Refused()
    {
        static long refused = 0;
        return refused;
    }
    static std::function<void()>& Hook()
    {
        static std::function<void()> hook;
        return hook;
    }
};

// Arms the limit, or a hook, for the lifetime of the object.
class LimitScope
{
public:
    LimitScope() { ArrayAllocations::Limited() = true; }
    ~LimitScope() { ArrayAllocations::Limited() = false; }
};

class HookScope
{
public:
    explicit HookScope(std::function<void()> hook) { ArrayAllocations::Hook() = std::move(hook); }
    ~HookScope() { ArrayAllocations::Hook() = nullptr; }
};
} // namespace

void* operator new[](std::size_t size)
{
    if (ArrayAllocations::Limited())
    {
        ++ArrayAllocations::Refused();
        throw std::bad_alloc();
    }
    if (ArrayAllocations::Hook())
        ArrayAllocations::Hook()();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
using kvtest::Strings;
using kvtest::TokensOf;

constexpr int kPieces = 200000; // "x" and ";", 100000 times over

std::u16string LongToken()
{
    std::u16string text;
    for (int i = 0; i < kPieces / 2; ++i)
        text += u"x;";
    return text;
}

// With mixed separators the split goes by the table, with ";" alone by the
// fast path for separators of one character.
std::unique_ptr<CParser> MakeSplitter(bool record, bool mixed)
{
    CStringArray tokSeps;
    tokSeps.Add(u";");
    if (mixed)
        tokSeps.Add(u"==");
    auto p = std::make_unique<CParser>(u" ", 0, u'\'', u'\\', &tokSeps);
    p->m_bRecordLines = record ? 1 : 0;
    p->m_bRecordSpans = record ? 1 : 0;
    return p;
}

// Feeds the long token without the space that ends it.
void FeedLongToken(CParser& p)
{
    p.InitParse();
    for (char16_t c : LongToken())
        ASSERT_TRUE(p.ParseCar(c));
}

// With no memory left, the split of the token gives up at its first piece
// that cannot be recorded instead of trying every other piece in turn; the
// arrays stay in step, and once memory is back the same tokenizer cuts the
// text whole.
TEST(ParserLimit, SplitStopsAtTheFirstPieceThatCannotBeRecorded)
{
    struct Case
    {
        const char* name;
        bool record; // lines and spans too
        bool mixed;  // separators of one character and longer
    };
    const Case cases[] = {{"tokens only", false, false},
                          {"lines and spans", true, false},
                          {"tokens only, mixed separators", false, true},
                          {"lines and spans, mixed separators", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto p = MakeSplitter(c.record, c.mixed);
        FeedLongToken(*p);
        ArrayAllocations::Refused() = 0;
        {
            LimitScope limit;
            EXPECT_THROW(p->ParseCar(u' '), std::bad_alloc);
        }
        // The token array's own ways of finding memory aside, no piece
        // after the first failure asks for any.
        EXPECT_GE(ArrayAllocations::Refused(), 1);
        EXPECT_LE(ArrayAllocations::Refused(), 3);
        EXPECT_LT(p->m_Tokens.GetSize(), kPieces);
        if (c.record)
        {
            EXPECT_EQ(p->m_aTokLines.GetSize(), p->m_Tokens.GetSize());
            EXPECT_EQ(p->m_aTokSpans.GetSize(), p->m_Tokens.GetSize());
        }
        EXPECT_EQ(p->InParsing(), 1); // the token is dropped, not kept for the next one
        ASSERT_TRUE(p->Parse((LongToken() + u" y").c_str()));
        EXPECT_EQ(p->m_Tokens.GetSize(), kPieces + 1);
    }
}

// A break that comes while the token is split stops the split within a
// batch of pieces: what was recorded is the start of the whole split, and
// the scanner takes nothing more while the flag is set.
TEST(ParserLimit, BreakDuringTheSplitStopsIt)
{
    for (bool mixed : {false, true})
    {
        SCOPED_TRACE(mixed ? "mixed separators" : "separators of one character");
        auto reference = MakeSplitter(false, mixed);
        ASSERT_TRUE(reference->Parse(LongToken().c_str()));
        const Strings whole = TokensOf(*reference);
        ASSERT_EQ(whole.size(), static_cast<std::size_t>(kPieces));

        std::atomic<bool> host{false};
        auto p = MakeSplitter(false, mixed);
        p->m_AsyncState.SetBreakFlag(&host);
        FeedLongToken(*p);
        {
            // The token array asks for memory now and then as it fills.
            int allocations = 0;
            HookScope hook(
                [&]
                {
                    if (++allocations == 3)
                        host.store(true);
                });
            EXPECT_TRUE(p->ParseCar(u' '));
        }
        const Strings cut = TokensOf(*p);
        EXPECT_GT(cut.size(), 0u);
        EXPECT_LT(cut.size(), whole.size() / 2);
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));
        EXPECT_FALSE(p->ParseCar(u'y'));
        p->CloseParse();
        EXPECT_EQ(TokensOf(*p), cut);
        // Once the host has cleared the flag, the next parse starts afresh.
        host.store(false);
        EXPECT_TRUE(p->Parse(u"a;b"));
        EXPECT_EQ(TokensOf(*p), (Strings{u"a", u";", u"b"}));
    }
}

// Through Parse: the parse ends at the stopped split, reads nothing after
// it and is false.
TEST(ParserLimit, ParseEndsAtAStoppedSplit)
{
    for (bool mixed : {false, true})
    {
        SCOPED_TRACE(mixed ? "mixed separators" : "separators of one character");
        std::atomic<bool> host{false};
        auto p = MakeSplitter(false, mixed);
        p->m_AsyncState.SetBreakFlag(&host);
        const std::u16string text = LongToken() + u" y z";
        int allocations = 0;
        HookScope hook(
            [&]
            {
                // Counted once the split has recorded its first piece.
                if (p->m_Tokens.GetSize() > 0 && ++allocations == 2)
                    host.store(true);
            });
        EXPECT_FALSE(p->Parse(text.c_str()));
        const Strings cut = TokensOf(*p);
        ASSERT_FALSE(cut.empty());
        EXPECT_LT(cut.size(), static_cast<std::size_t>(kPieces));
        EXPECT_NE(cut.back(), u"z");
    }
}

// A flag already set when the split begins, as for the token that
// CloseParse records after a stop, lets the token be recorded whole.
TEST(ParserLimit, TokenPendingAtABreakIsRecordedWhole)
{
    for (bool mixed : {false, true})
    {
        auto p = MakeSplitter(false, mixed);
        FeedLongToken(*p);
        p->m_AsyncState.SetBreak(true);
        EXPECT_FALSE(p->ParseCar(u' '));
        p->CloseParse();
        EXPECT_EQ(p->m_Tokens.GetSize(), kPieces) << (mixed ? "mixed" : "one character");
    }
}
} // namespace
