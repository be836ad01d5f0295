#include "grammar/KeptOperations.h"

#include <cstddef>

namespace kvparser
{

namespace
{
#if defined(__GXX_ABI_VERSION) &&                                                                  \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
constexpr bool kItaniumLayout = true;
#else
constexpr bool kItaniumLayout = false;
#endif

// The Itanium ABI's member pointer to a function: for a virtual one, the
// offset of its entry in the virtual table (plus one, or on ARM with the
// flag in adj instead), and the adjustment of the object's address.
struct MemberFunctionPointer
{
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
};

// The offset of the entry of a virtual operation in the virtual table of
// its class, or -1 when the member pointer does not say.
template <class Class, class Function> std::ptrdiff_t EntryOffset(Function Class::*pOperation)
{
    if constexpr (!kItaniumLayout || sizeof(pOperation) != sizeof(MemberFunctionPointer))
    {
        return -1;
    }
    else
    {
        MemberFunctionPointer rep;
        std::memcpy(&rep, &pOperation, sizeof rep);
#if defined(__aarch64__) || defined(__arm__)
        if (rep.adj != 1)
            return -1;
        return static_cast<std::ptrdiff_t>(rep.ptr);
#else
        if ((rep.ptr & 1) == 0 || rep.adj != 0)
            return -1;
        return static_cast<std::ptrdiff_t>(rep.ptr - 1);
#endif
    }
}

const void* EntryAt(const void* object, std::ptrdiff_t offset)
{
    const char* table;
    std::memcpy(&table, object, sizeof table);
    const void* entry;
    std::memcpy(&entry, table + offset, sizeof entry);
    return entry;
}

struct Operation
{
    std::uint32_t bit;
    std::ptrdiff_t offset;
};

// The operations of CParseAction that a walk may leave out, with the base's
// own entries. Found not to work (an offset unknown, or the probe class
// judged wrongly), it keeps none.
class OperationTable
{
public:
    static constexpr std::size_t kCount = 6;

    OperationTable(const Operation (&operations)[kCount], const CParseAction& base)
    {
        for (std::size_t i = 0; i < kCount; ++i)
        {
            m_operations[i] = operations[i];
            if (operations[i].offset < 0)
                return; // m_bUsable stays false
            m_baseEntries[i] = EntryAt(&base, operations[i].offset);
        }
        m_bUsable = true;
    }
    std::uint32_t Keeps(const CParseAction& object) const
    {
        if (!m_bUsable)
            return 0;
        std::uint32_t kept = 0;
        for (std::size_t i = 0; i < kCount; ++i)
            if (EntryAt(&object, m_operations[i].offset) == m_baseEntries[i])
                kept |= m_operations[i].bit;
        return kept;
    }
    // Turns the table off unless the probe's class keeps exactly expected.
    void Verify(const CParseAction& probe, std::uint32_t expected)
    {
        if (Keeps(probe) != expected)
            m_bUsable = false;
    }

private:
    Operation m_operations[kCount] = {};
    const void* m_baseEntries[kCount] = {};
    bool m_bUsable = false;
};

// A class that overrides one operation, for the check at the first use. The
// override has an effect, so that no compiler can fold it into the base
// class's empty function.
class ProbeAction : public CParseAction
{
public:
    void OnLiteral(const CString&, bool bMatched, int) override { m_bMatched = bMatched; }
    bool m_bMatched = false;
};

const OperationTable& ActionOperations()
{
    static const OperationTable table = []
    {
        const Operation operations[] = {
            {kKeepsNewAction, EntryOffset(&CParseAction::NewAction)},
            {kKeepsBeginTable, EntryOffset(&CParseAction::BeginTable)},
            {kKeepsEndTable, EntryOffset(&CParseAction::EndTable)},
            {kKeepsOnLiteral, EntryOffset(&CParseAction::OnLiteral)},
            {kKeepsOnSubTable, EntryOffset(&CParseAction::OnSubTable)},
            {kKeepsCheckToken, EntryOffset(&CParseAction::CheckToken)},
        };
        const CParseAction base;
        OperationTable made(operations, base);
        const std::uint32_t all = kKeepsNewAction | kKeepsBeginTable | kKeepsEndTable |
                                  kKeepsOnLiteral | kKeepsOnSubTable | kKeepsCheckToken;
        made.Verify(base, all);
        made.Verify(ProbeAction(), all & ~kKeepsOnLiteral);
        return made;
    }();
    return table;
}

} // namespace

std::uint32_t CKeptOperations::ActionKeeps(const CParseAction& action)
{
    return ActionOperations().Keeps(action);
}

} // namespace kvparser
