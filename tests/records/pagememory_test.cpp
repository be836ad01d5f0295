// The token array's large pieces, as the system sees them: mapped on their
// own, aligned to a huge page, and left to the kernel's own policy for
// transparent huge pages rather than advised for them.
#include "TokenArray.h"

#include "Parser.h"
#include "tokenarray_probe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "support/Sanitized.h"

namespace
{
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;

// The flags of the mapping that holds address, from /proc/self/smaps (empty
// when no mapping holds it).
std::vector<std::string> MappingFlags(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line))
    {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-' &&
            line.find(':') > line.find(' '))
        {
            inside = start <= at && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
        {
            std::istringstream words(line.substr(8));
            std::vector<std::string> flags;
            for (std::string flag; words >> flag;)
                flags.push_back(flag);
            return flags;
        }
    }
    return {};
}

// The process's address space in bytes, from /proc/self/status.
std::size_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

bool Has(const std::vector<std::string>& flags, const char* flag)
{
    for (const std::string& f : flags)
        if (f == flag)
            return true;
    return false;
}

std::u16string Numbered(int i)
{
    std::string digits = std::to_string(i);
    return u"t" + std::u16string(digits.begin(), digits.end());
}

// Every mapped piece of the array starts at a huge-page boundary, lies in a
// mapping that the system knows, and carries neither advice for huge pages
// nor against them. Returns the number of pieces looked at.
std::size_t ExpectPiecesLeftToTheKernel(const CTokenArray& a)
{
    const auto pieces = kvparser::TokenArrayProbe::MappedPieces(a);
    for (const auto& piece : pieces)
    {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.start) % kHugePage, 0u) << piece.start;
        EXPECT_GE(piece.bytes, kHugePage) << piece.start;
        const std::vector<std::string> flags = MappingFlags(piece.start);
        EXPECT_FALSE(flags.empty()) << "no mapping holds " << piece.start;
        EXPECT_FALSE(Has(flags, "hg")) << piece.start << " is advised for huge pages";
        EXPECT_FALSE(Has(flags, "nh")) << piece.start << " is advised against huge pages";
    }
    return pieces.size();
}
} // namespace

// Blocks of 2 MiB, a long token's block of its own size, and a slot array
// first mapped and then grown by moving its pages: each is left to the
// kernel, however it came to be.
TEST(PageMemory, MappedPiecesAreAlignedAndNotAdvised)
{
#if defined(KVPARSER_TOKEN_MEMORY_ON_HEAP) || defined(KVPARSER_TOKEN_MEMORY_HUGE_PAGE_ADVICE)
    GTEST_SKIP() << "built with another form of the token memory";
#endif
    CParser tokenizer(u" ");
    std::u16string text;
    const int kTokens = 600000;
    for (int i = 0; i < kTokens; ++i)
    {
        text += Numbered(i) + u" ";
        if (i == kTokens / 2)
            text += std::u16string((3 << 20) + 12345, u'L') + u" ";
    }
    ASSERT_TRUE(tokenizer.Parse(text.c_str()));
    CTokenArray& a = tokenizer.m_Tokens;
    ASSERT_EQ(a.GetSize(), kTokens + 1);
    // Slots, blocks of 2 MiB and the long token's own block.
    EXPECT_GE(ExpectPiecesLeftToTheKernel(a), 4u);

    // Past the next power of two, the slot array is grown in place or moved.
    for (int i = 0; i < (1 << 20); ++i)
        a.Add(u"more");
    EXPECT_GE(ExpectPiecesLeftToTheKernel(a), 4u);
    EXPECT_EQ(std::u16string(a[kTokens - 1]), Numbered(kTokens - 2));
    EXPECT_EQ(std::u16string(a[kTokens / 2 + 1]).size(), std::size_t(3 << 20) + 12345);
    EXPECT_EQ(std::u16string(a[a.GetSize() - 1]), u"more");
}

// A mapped slot array that cannot grow, because the address space is used
// up, leaves the array as it was and nothing mapped on the way; once there
// is room again it grows as before. In a child process, whose address space
// alone is limited.
TEST(PageMemoryDeathTest, FailedGrowthOfAMappedSlotArrayLeavesTheArrayAsItWas)
{
#if defined(KVPARSER_TOKEN_MEMORY_ON_HEAP) || defined(KVPARSER_TEST_SANITIZED)
    GTEST_SKIP() << "the slot array is not mapped, or the sanitizer needs the address space";
#endif
    const auto run = []
    {
        CTokenArray a;
        // Slots enough for a slot array of 2 MiB and more, filled to its end.
        const int kTokens = 1 << 18;
        for (int i = 0; i < kTokens; ++i)
            a.Add(Numbered(i).c_str());
        const auto before = kvparser::TokenArrayProbe::MappedPieces(a);
        if (before.size() != 1)
            std::_Exit(2);
        const std::size_t space = AddressSpaceBytes();
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const rlimit saved = limit;
        limit.rlim_cur = space + (std::size_t(1) << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(3);
        bool thrown = false;
        try
        {
            a.Add(u"more");
        }
        catch (const std::bad_alloc&)
        {
            thrown = true;
        }
        const std::size_t spaceAfter = AddressSpaceBytes();
        setrlimit(RLIMIT_AS, &saved);
        const auto after = kvparser::TokenArrayProbe::MappedPieces(a);
        if (!thrown || a.GetSize() != kTokens || spaceAfter != space || after.size() != 1 ||
            after[0].start != before[0].start || after[0].bytes != before[0].bytes)
            std::_Exit(4);
        for (int i = 0; i < kTokens; ++i)
            if (std::u16string(a[i]) != Numbered(i))
                std::_Exit(5);
        if (a.Add(u"more") != kTokens + 1 || std::u16string(a[kTokens]) != u"more" ||
            std::u16string(a[kTokens - 1]) != Numbered(kTokens - 1))
            std::_Exit(6);
        std::_Exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
