// The grammar checker on tables that are broken in their fields, and on
// deep grammars: kind and control code written the other way round are
// reported and never followed as a sub-table; each table's path is kept
// once, so a deep grammar costs memory in step with its elements, and the
// paths that GetAt and Format give are the full ones.
#include "GrammarCheck.h"
#include "KvArrays.h"
#include "ParseDiagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Every allocation of this test program is counted, so that a test can tell
// how many bytes one call allocated.
namespace
{
std::atomic<unsigned long long> g_allocatedBytes{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocatedBytes += size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    g_allocatedBytes += size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The standard library's temporary buffers ask for these.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocatedBytes += size;
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocatedBytes += size;
    return std::malloc(size ? size : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
std::string Utf8(const CString& s)
{
    return KvToUtf8(s);
}

std::vector<std::string> Findings(const CGrammarCheck& check)
{
    std::vector<std::string> out;
    for (int i = 0; i < check.GetCount(); ++i)
        out.push_back(Utf8(check.Format(i)));
    return out;
}

constexpr PRS_ELEM End()
{
    return {nullptr, PRS_END, 0, nullptr};
}

const PRS_ELEM kX[] = {{nullptr, PRS_TOKEN, PRS_MUST, u"x"}, End()};

struct SwapCase
{
    const char* what;
    std::vector<PRS_ELEM> table; // ends with PRS_END
    int code;                    // of the first finding
    std::vector<std::string> findings;
};

// Kind and control code are both small numbers: written the other way round
// they may still look valid. The checker reports the element and follows
// none of its pointers; the text of a PRS_TOKEN element is no table.
TEST(GrammarCheckFields, SwappedKindAndControlCodeAreReportedNotFollowed)
{
    const SwapCase cases[] = {
        {"repeated token written swapped: a nameless sub-table of a text",
         {{nullptr, PRS_LOOP_END, PRS_TOKEN, u"a"}, End()},
         PRS_CHECK_TABLE_NO_NAME,
         {"(top)[0]: kind 6 with control code 1: kind and control code swapped?"}},
        {"required token written swapped: kind 0",
         {{nullptr, PRS_TOKEN, PRS_MUST, u"x"}, {nullptr, PRS_MUST, PRS_TOKEN, u"a"}, End()},
         PRS_CHECK_BAD_KIND,
         {"(top)[1]: kind 0 with control code 1: kind and control code swapped?"}},
        {"repeated look-ahead written swapped",
         {{nullptr, PRS_LOOP_END, PRS_PEEK, u"a"}, {nullptr, PRS_TOKEN, PRS_MUST, u"a"}, End()},
         PRS_CHECK_TABLE_NO_NAME,
         {"(top)[0]: kind 6 with control code 9: kind and control code swapped?"}},
        {"an end written swapped ends the reading of the table",
         {{nullptr, PRS_TOKEN, PRS_MUST, u"a"},
          {nullptr, PRS_MUST, PRS_END, nullptr},
          {nullptr, 8, PRS_MUST, nullptr}, // not part of the table
          End()},
         PRS_CHECK_BAD_KIND,
         {"(top)[1]: kind 0 with control code 12: kind and control code swapped?"}},
        {"a named sub-table element with PRS_COMMIT is sound",
         {{u"X", PRS_TABLE, PRS_COMMIT, kX}, End()},
         0,
         {}},
        {"a nameless sub-table element with PRS_MUST cannot be read the other way round",
         {{nullptr, PRS_TABLE, PRS_MUST, kX}, End()},
         PRS_CHECK_TABLE_NO_NAME,
         {"(top)[0]: PRS_TABLE element without a name"}},
        {"a token with an invalid code stays an invalid code",
         {{nullptr, PRS_TOKEN, 7, u"a"}, End()},
         PRS_CHECK_BAD_FLOW,
         {"(top)[0]: invalid control code 7"}},
        {"kind 0 with code 0 has no valid reading either way",
         {{nullptr, 0, PRS_MUST, nullptr}, End()},
         PRS_CHECK_BAD_KIND,
         {"(top)[0]: invalid kind 0"}},
    };
    for (const SwapCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CGrammarCheck check;
        const bool bPassed = check.Check(c.table.data());
        EXPECT_EQ(bPassed, c.findings.empty());
        EXPECT_EQ(Findings(check), c.findings);
        if (check.GetCount() > 0)
        {
            EXPECT_EQ(check.GetAt(0).nCode, c.code);
        }
    }
}

// A sub-table pointer is followed only from an element whose fields are all
// sound; the sub-table of an element with an invalid code is not read.
TEST(GrammarCheckFields, SubTableOfAnUnsoundElementIsNotRead)
{
    const PRS_ELEM broken[] = {{nullptr, 8, PRS_MUST, nullptr}, End()};
    const PRS_ELEM badCode[] = {{u"Broken", PRS_TABLE, 9, broken}, End()};
    CGrammarCheck check;
    EXPECT_FALSE(check.Check(badCode));
    EXPECT_EQ(Findings(check), std::vector<std::string>{"(top)[0]: invalid control code 9"});
    const PRS_ELEM sound[] = {{u"Broken", PRS_TABLE, PRS_MUST, broken}, End()};
    EXPECT_FALSE(check.Check(sound));
    EXPECT_EQ(Findings(check), std::vector<std::string>{"Broken[0]: invalid kind 8"});
}

// Tables of random kinds, codes, names and pointers, fields swapped at
// random: whatever an element holds, only a sound sub-table element points
// at a table, and every grammar is checked to the same list twice.
TEST(GrammarCheckFields, RandomFieldsNeverLeadIntoText)
{
    std::mt19937 random(2468);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const bool flag = true;
    for (int round = 0; round < 3000; ++round)
    {
        const int count = 1 + pick(6);
        std::vector<std::vector<PRS_ELEM>> tables(count);
        for (std::vector<PRS_ELEM>& table : tables)
            table.reserve(12);
        for (std::vector<PRS_ELEM>& table : tables)
        {
            const int length = pick(10);
            for (int i = 0; i < length; ++i)
            {
                PRS_ELEM e{pick(3) ? u"T" : nullptr, pick(15) - 1, pick(15) - 1, nullptr};
                if (pick(3) == 0)
                    std::swap(e.nKind, e.nFlow);
                const bool bSoundTable =
                    e.nKind == PRS_TABLE && e.pszName && e.nFlow >= 0 && e.nFlow <= PRS_LOOP_END;
                const int data = pick(4);
                if (bSoundTable)
                    e.pData = data ? tables[pick(count)].data() : nullptr;
                else
                    e.pData = data == 0   ? nullptr
                              : data == 1 ? static_cast<const void*>(&flag)
                                          : static_cast<const void*>(u"a");
                table.push_back(e);
            }
            table.push_back(End());
        }
        CGrammarCheck first;
        first.m_nMaxElements = 1 + pick(12);
        CGrammarCheck second = first;
        const bool bPassed = first.Check(tables[0].data());
        EXPECT_EQ(bPassed, first.GetCount() == 0);
        second.Check(tables[0].data());
        ASSERT_EQ(Findings(first), Findings(second));
        // The diagnostics read the same tables by the same rules.
        CParseDiagnostics diagnostics(tables[0].data());
    }
}

// A chain of tables, each entering the next, each with one finding.
std::vector<std::vector<PRS_ELEM>> Chain(int depth)
{
    std::vector<std::vector<PRS_ELEM>> tables(static_cast<std::size_t>(depth));
    for (int i = depth - 1; i >= 0; --i)
    {
        std::vector<PRS_ELEM>& table = tables[static_cast<std::size_t>(i)];
        table.push_back({nullptr, PRS_TOKEN, PRS_MUST, nullptr}); // without a text
        if (i + 1 < depth)
            table.push_back({u"Table", PRS_TABLE, PRS_MUST, tables[i + 1].data()});
        table.push_back(End());
    }
    return tables;
}

unsigned long long BytesToCheck(const PRS_ELEM* top, int expectedFindings)
{
    CGrammarCheck check;
    const unsigned long long before = g_allocatedBytes;
    check.Check(top);
    const unsigned long long bytes = g_allocatedBytes - before;
    EXPECT_EQ(check.GetCount(), expectedFindings);
    return bytes;
}

// Ten times the depth costs about ten times the memory, not a hundred times
// as a path in every finding would.
TEST(GrammarCheckFields, DeepGrammarCostsMemoryInStepWithItsElements)
{
    const std::vector<std::vector<PRS_ELEM>> shallow = Chain(2000);
    const std::vector<std::vector<PRS_ELEM>> deep = Chain(20000);
    const unsigned long long shallowBytes = BytesToCheck(shallow[0].data(), 2000);
    const unsigned long long deepBytes = BytesToCheck(deep[0].data(), 20000);
    EXPECT_LT(deepBytes, 20 * shallowBytes) << shallowBytes << " then " << deepBytes;
}

// The path built when a finding is read is the whole path from the top,
// whichever finding is read first, by GetAt, by Format or in a copy.
TEST(GrammarCheckFields, PathsOfADeepGrammarAreWhole)
{
    const int depth = 20000;
    const std::vector<std::vector<PRS_ELEM>> tables = Chain(depth);
    CGrammarCheck check;
    EXPECT_FALSE(check.Check(tables[0].data()));
    ASSERT_EQ(check.GetCount(), depth);
    std::string deepest;
    for (int i = 1; i < depth; ++i)
        deepest += i == 1 ? "Table" : "/Table";
    const CGrammarCheck copy = check;
    EXPECT_EQ(Utf8(check.Format(depth - 1)), deepest + "[0]: PRS_TOKEN element without a text");
    const PRS_FINDING& last = check.GetAt(depth - 1);
    EXPECT_EQ(Utf8(last.strTable), deepest);
    EXPECT_EQ(last.pTable, tables[depth - 1].data());
    EXPECT_EQ(Utf8(check.GetAt(0).strTable), "(top)");
    EXPECT_EQ(Utf8(check.GetAt(2).strTable), "Table/Table");
    // The first reference stays valid while the others are read.
    EXPECT_EQ(&check.GetAt(depth - 1), &last);
    EXPECT_EQ(Utf8(copy.GetAt(depth - 1).strTable), deepest);
    CGrammarCheck assigned;
    assigned = check;
    EXPECT_EQ(Utf8(assigned.GetAt(1).strTable), "Table");
}

// Several threads read the findings of one checker at the same time; each
// sees every path whole.
TEST(GrammarCheckFields, ThreadsReadTheFindingsOfOneChecker)
{
    const int depth = 300;
    const std::vector<std::vector<PRS_ELEM>> tables = Chain(depth);
    CGrammarCheck check;
    check.Check(tables[0].data());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < depth; ++i)
                {
                    const CString& path = check.GetAt(i).strTable;
                    const int expected = i == 0 ? 5 : 6 * i - 1; // "(top)" or "Table/..."
                    if (path.GetLength() != expected)
                        ++wrong;
                }
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}
} // namespace
