#include "TokenArray.h"

#include "KvString.h"
#include "ProgramError.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// The capacity that the operations see grows by the fixed step, but the slot
// array underneath is sized to the next power of two, so appending N tokens
// costs O(N) in total. The physical size follows from the capacity alone.
std::int64_t PhysicalSlots(std::int64_t capacity)
{
    std::int64_t slots = 1;
    while (slots < capacity)
        slots <<= 1;
    return slots;
}

// token holds length characters and the terminating zero.
char16_t* CopyToken(const char16_t* token, std::size_t length)
{
    auto* copy = new char16_t[length + 1];
    std::memcpy(copy, token, (length + 1) * sizeof(char16_t));
    return copy;
}

char16_t* CopyToken(const char16_t* token)
{
    return CopyToken(token ? token : u"", KvLength(token));
}
} // namespace

CTokenArray::CTokenArray(int growBy)
    : m_pTokens(nullptr), m_nMaxSize(0), m_nGrowBy(growBy < 1 ? 1 : growBy), m_nSize(0)
{
}

CTokenArray::CTokenArray(const CTokenArray& source)
    : m_pTokens(nullptr), m_nMaxSize(0), m_nGrowBy(source.m_nGrowBy), m_nSize(0)
{
    *this = source;
}

CTokenArray::~CTokenArray()
{
    RemoveAll();
}

int CTokenArray::GetSize() const
{
    return m_nSize;
}

int CTokenArray::GetUpperBound() const
{
    return m_nSize - 1;
}

const char16_t* CTokenArray::operator[](int index)
{
    return m_pTokens[index];
}

const char16_t* CTokenArray::operator[](int index) const
{
    return m_pTokens[index];
}

int CTokenArray::Add(const char16_t* token)
{
    return AddCopy(token ? token : u"", KvLength(token));
}

int CTokenArray::AddCopy(const char16_t* token, std::size_t length)
{
    if (m_nSize + 1 > m_nMaxSize)
    {
        std::int64_t newMax = std::int64_t(m_nMaxSize) + m_nGrowBy;
        if (newMax > INT32_MAX)
            throw std::bad_alloc();
        if (!m_pTokens || PhysicalSlots(newMax) > PhysicalSlots(m_nMaxSize))
        {
            auto* slots = new char16_t*[static_cast<std::size_t>(PhysicalSlots(newMax))];
            if (m_nSize > 0)
                std::memcpy(slots, m_pTokens,
                            sizeof(char16_t*) * static_cast<std::size_t>(m_nSize));
            delete[] m_pTokens;
            m_pTokens = slots;
        }
        m_nMaxSize = static_cast<int>(newMax);
    }
    m_pTokens[m_nSize] = CopyToken(token, length);
    ++m_nSize;
    return m_nSize;
}

int CTokenArray::RemoveAt(int index, int count)
{
    if (index < 0 || index >= m_nMaxSize)
    {
        ProgramError(u".\\Parser", 766, nullptr);
        return m_nSize;
    }
    if (index >= m_nSize || count <= 0)
        return m_nSize;
    if (count > m_nSize - index)
        count = m_nSize - index;
    for (int i = index; i < index + count; ++i)
        delete[] m_pTokens[i];
    std::memmove(m_pTokens + index, m_pTokens + index + count,
                 sizeof(char16_t*) * static_cast<std::size_t>(m_nSize - index - count));
    m_nSize -= count;
    return m_nSize;
}

bool CTokenArray::SetAt(int index, const char16_t* token)
{
    if (index < 0 || index >= m_nSize)
    {
        ProgramError(u".\\Parser", 799, nullptr);
        return false;
    }
    // Copy first, so that a failed allocation keeps the old token.
    char16_t* copy = CopyToken(token);
    delete[] m_pTokens[index];
    m_pTokens[index] = copy;
    return true;
}

void CTokenArray::RemoveAll()
{
    for (int i = 0; i < m_nSize; ++i)
        delete[] m_pTokens[i];
    delete[] m_pTokens;
    m_pTokens = nullptr;
    m_nMaxSize = 0;
    m_nSize = 0;
}

CTokenArray& CTokenArray::operator=(const CTokenArray& source)
{
    if (this == &source)
        return *this;
    // Build the copy aside, so that a failed allocation leaves this array
    // as it was.
    CTokenArray copy(m_nGrowBy);
    for (int i = 0; i < source.m_nSize; ++i)
        copy.Add(source.m_pTokens[i]);
    RemoveAll();
    m_pTokens = copy.m_pTokens;
    m_nMaxSize = copy.m_nMaxSize;
    m_nSize = copy.m_nSize;
    copy.m_pTokens = nullptr;
    copy.m_nMaxSize = 0;
    copy.m_nSize = 0;
    return *this;
}
