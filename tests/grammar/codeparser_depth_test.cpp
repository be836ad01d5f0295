// The nesting limit of CCodeParser (m_nMaxDepth) over a recursive grammar of
// parentheses, on a thread with a 1 MiB stack. The stack that one level of
// table runs takes is measured in bench/codeparser_bench.
#include "GrammarCheck.h"
#include "NamedRow.h"
#include "NestedGrammar.h"
#include "codeparser_fixture.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using cpfix::Log;

using kvtest::kPrimary;

// The innermost value is "x"; each level of depth puts one more pair of parentheses around it, so
// depth 0 has none.
std::u16string Nested(int depth)
{
    return kvtest::NestedParentheses(depth, u"x");
}

// Runs body on a thread of its own with the given stack size.
void RunWithStack(std::size_t bytes, const std::function<void()>& body)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // The size has to be in the attributes before pthread_create reads them; a running thread's
    // stack can't be resized through them.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto start = [](void* p) -> void*
    {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // Only the address of body is passed, which is enough because the join below keeps this frame,
    // and the caller's callable, alive until the thread is done. A failing ASSERT returns from
    // this helper alone; the calling test then goes on with its default Outcome.
    ASSERT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
    // Callers read what body wrote through its captures, so this must not return before the thread
    // has ended.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

constexpr std::size_t kOneMiB = 1024 * 1024;

// Holds copies of the results, since the parser and tokenizer are locals of ParseNested and are
// gone when it returns.
struct Outcome
{
    bool ok = false;
    int code = 0;
    int start = -1;
    Log log;
};

Outcome ParseNested(int depth, int maxDepth, bool observe)
{
    Outcome out;
    CParser tok(u" ");
    tok.m_bRecordSpans = 1;
    CCodeParser cp(&tok, kPrimary);
    // Zero or a negative value means no limit: the tests below parse 300 levels with 0 and 50
    // levels with -1.
    cp.m_nMaxDepth = maxDepth;
    // Action and observer append to the same log, so its order is the order of the calls across
    // both.
    cpfix::RecAction action(out.log);
    cpfix::RecObserver observer(out.log);
    cp.m_pAction = &action;
    if (observe)
        cp.m_pObserver = &observer;
    const std::u16string text = Nested(depth);
    out.ok = cp.ParseLine(text.c_str(), nullptr);
    out.code = cp.GetError();
    out.start = cp.GetPosition().m_nStart;
    return out;
}

std::size_t Count(const Log& log, const std::string& suffix)
{
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(),
                                                  [&](const std::string& s)
                                                  {
                                                      // The size test comes first because the unsigned
                                                      // subtraction would wrap for an entry shorter than
                                                      // the suffix.
                                                      return s.size() >= suffix.size() &&
                                                             s.compare(s.size() - suffix.size(),
                                                                       suffix.size(), suffix) == 0;
                                                  }));
}

std::size_t CountContaining(const Log& log, const std::string& part)
{
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(),
                                                  [&](const std::string& s)
                                                  { return s.find(part) != std::string::npos; }));
}

// 5000 levels would need 2 * 5000 + 2 = 10002 table runs, so the limit of 1024 is what ends the
// parse.
TEST(CodeParserDepth, DeepNestingFailsWithCode12OnASmallStack)
{
    for (bool observe : {false, true})
    {
        SCOPED_TRACE(observe ? "with observer" : "without observer");
        Outcome out;
        RunWithStack(kOneMiB, [&] { out = ParseNested(5000, 1024, observe); });
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.code, 12);
        // The run at depth 1024 read the 512th "(" and could go no deeper.
        EXPECT_EQ(out.start, 2 * 511);
        // Each of the 1024 permitted runs got an action and then failed; the refused run 1025
        // leaves neither entry.
        EXPECT_EQ(CountContaining(out.log, ".NewAction("), 1024u);
        EXPECT_EQ(CountContaining(out.log, ".FailTable("), 1024u);
        EXPECT_EQ(CountContaining(out.log, ".EndTable("), 0u);
        if (observe)
        {
            EXPECT_EQ(Count(out.log, "O.OnError(12)"), 1u);
            EXPECT_EQ(out.log.back(), "O.OnParseEnd(false)");
        }
    }
}

// 300 levels need 602 runs, below 1024, so both parses must give the same result.
TEST(CodeParserDepth, ModestNestingWorksWithAndWithoutALimit)
{
    Outcome unlimited, limited;
    RunWithStack(kOneMiB,
                 [&]
                 {
                     unlimited = ParseNested(300, 0, true);
                     limited = ParseNested(300, 1024, true);
                 });
    // Code 2 comes from the innermost Paren alternative that met "x".
    EXPECT_TRUE(unlimited.ok);
    // A successful parse can still carry the code of an abandoned alternative, so only the return
    // value tells success.
    EXPECT_EQ(unlimited.code, 2);
    EXPECT_TRUE(limited.ok);
    EXPECT_EQ(limited.code, 2);
}

// The rows pair a limit one short of the need with one that just meets it: 50 parentheses need 102
// runs, so 101 fails.
TEST(CodeParserDepth, LimitCountsTableRunsWithTheTopRunAsOne)
{
    struct DepthCase : kvtest::NamedRow<DepthCase>
    {
        DepthCase& Parens(int n) { return Set(parens, n); }
        DepthCase& MaxDepth(int n) { return Set(maxDepth, n); }
        DepthCase& ExpectOk(bool v) { return Set(ok, v); }

        // Runs needed: 2 * parens + 2, since the innermost Primary still
        // enters its Paren alternative before it takes the value.
        int parens = 0;
        int maxDepth = 0;
        bool ok = false;
    };
    const DepthCase cases[] = {
        DepthCase().Parens(0).MaxDepth(1).ExpectOk(false),
        DepthCase().Parens(0).MaxDepth(2).ExpectOk(true),
        DepthCase().Parens(1).MaxDepth(3).ExpectOk(false),
        DepthCase().Parens(1).MaxDepth(4).ExpectOk(true),
        DepthCase().Parens(2).MaxDepth(5).ExpectOk(false),
        DepthCase().Parens(2).MaxDepth(6).ExpectOk(true),
        DepthCase().Parens(50).MaxDepth(-1).ExpectOk(true),
        DepthCase().Parens(50).MaxDepth(101).ExpectOk(false),
        DepthCase().Parens(50).MaxDepth(102).ExpectOk(true),
    };
    for (const DepthCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.parens) + " parentheses, limit " +
                     std::to_string(c.maxDepth));
        const Outcome out = ParseNested(c.parens, c.maxDepth, false);
        EXPECT_EQ(out.ok, c.ok);
        EXPECT_EQ(out.code, c.ok ? 2 : 12);
    }
}

// Limit 6 just fits two parentheses, while three need 8 runs. Any depth left over from a failed
// parse would make the next two-level parse fail as well.
TEST(CodeParserDepth, EveryParseStartsAtDepthZero)
{
    CParser tok(u" ");
    CCodeParser cp(&tok, kPrimary);
    CParseAction action;
    cp.m_pAction = &action;
    cp.m_nMaxDepth = 6;
    EXPECT_FALSE(cp.ParseLine(Nested(3).c_str(), nullptr));
    EXPECT_EQ(cp.GetError(), 12);
    EXPECT_TRUE(cp.ParseLine(Nested(2).c_str(), nullptr));
    // Runs over the tokens that the ParseLine just above left in tok, so it must directly follow
    // that call.
    EXPECT_TRUE(cp.ParseTokenArray(&tok, nullptr));
    EXPECT_FALSE(cp.ParseNamedString(Nested(3).c_str(), u"deep"));
    EXPECT_EQ(cp.GetError(), 12);
    EXPECT_TRUE(cp.ParseNamedString(Nested(2).c_str(), u"shallow"));
}

TEST(CodeParserDepth, GrammarPassesTheGrammarCheck)
{
    CGrammarCheck check;
    EXPECT_TRUE(check.Check(kPrimary));
}

} // namespace
