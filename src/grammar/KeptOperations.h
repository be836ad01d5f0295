// Which virtual operations of an action object its class keeps as
// CParseAction has them. Those do nothing (or
// accept, or return the object itself), so the walk may leave a call to one
// out, and with it the work of preparing its arguments: nothing that the
// caller can see changes.
//
// An object's class keeps an operation when the entry of its virtual table
// for it is the base class's own function. Where that entry lies comes from
// the operation's member pointer, which g++ and clang lay out by the Itanium
// C++ ABI (on ARM in its variant); on any other compiler or target, and if
// the check of a probe class at the first use disagrees, no operation counts
// as kept and every call is made.
#ifndef KVPARSER_SRC_KEPTOPERATIONS_H
#define KVPARSER_SRC_KEPTOPERATIONS_H

#include "ParseTable.h"

#include <cstdint>
#include <cstring>

namespace kvparser
{

enum : std::uint32_t
{
    kKeepsNewAction = 1u << 0,
    kKeepsBeginTable = 1u << 1,
    kKeepsEndTable = 1u << 2,
    kKeepsOnLiteral = 1u << 3,
    kKeepsOnSubTable = 1u << 4,
    kKeepsCheckToken = 1u << 5,
};

// The kept operations of the action objects that one walk meets, looked up
// again only when an object of another class comes along. (The observer's
// calls are always made: leaving out OnPosition cost more in the token read
// than the call.)
class CKeptOperations
{
public:
    std::uint32_t Of(const CParseAction& action)
    {
        const void* const table = VirtualTableOf(&action);
        if (table != m_pActionTable)
        {
            m_nActionKept = ActionKeeps(action);
            m_pActionTable = table;
        }
        return m_nActionKept;
    }

private:
    // The address of an object's virtual table: its first pointer.
    static const void* VirtualTableOf(const void* object)
    {
        const void* table;
        std::memcpy(&table, object, sizeof table);
        return table;
    }
    static std::uint32_t ActionKeeps(const CParseAction& action);

    const void* m_pActionTable = nullptr;
    std::uint32_t m_nActionKept = 0;
};

} // namespace kvparser

#endif
