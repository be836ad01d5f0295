// Growable arrays: CStringArray, CDWordArray and CArray<T>. Element access
// tests the index and throws CInvalidArgException for one outside the array.
#ifndef KVPARSER_KVARRAYS_H
#define KVPARSER_KVARRAYS_H

#include "KvExport.h"
#include "KvString.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kvparser
{

class KVPARSER_API CInvalidArgException : public std::invalid_argument
{
public:
    CInvalidArgException();
};

// Throws CInvalidArgException.
[[noreturn]] KVPARSER_API void AfxThrowInvalidArgException();

template <typename T> class CArray
{
public:
    CArray() = default;
    virtual ~CArray() = default;

    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    int GetUpperBound() const { return GetSize() - 1; }
    bool IsEmpty() const { return m_items.empty(); }

    // Appends and returns the index of the new element.
    int Add(const T& item)
    {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    const T& GetAt(int index) const { return m_items[Checked(index)]; }
    T& GetAt(int index) { return m_items[Checked(index)]; }
    const T& operator[](int index) const { return GetAt(index); }
    T& operator[](int index) { return GetAt(index); }
    void SetAt(int index, const T& item) { m_items[Checked(index)] = item; }
    void RemoveAll() { m_items.clear(); }
    void RemoveAt(int index, int count = 1)
    {
        Checked(index);
        if (count <= 0)
            return;
        if (count > GetSize() - index)
            count = GetSize() - index;
        m_items.erase(m_items.begin() + index, m_items.begin() + index + count);
    }
    // Whether count more elements can be added without a new allocation.
    bool HasRoomFor(int count) const
    {
        return count <= 0 || m_items.capacity() - m_items.size() >= static_cast<std::size_t>(count);
    }
    // Reserves room without changing the size.
    void Reserve(int count)
    {
        if (count > 0)
            m_items.reserve(static_cast<std::size_t>(count));
    }

protected:
    std::size_t Checked(int index) const
    {
        if (index < 0 || index >= GetSize())
            AfxThrowInvalidArgException();
        return static_cast<std::size_t>(index);
    }

    std::vector<T> m_items;
};

class KVPARSER_API CDWordArray : public CArray<std::uint32_t>
{
};

class KVPARSER_API CStringArray : public CArray<CString>
{
public:
    int Add(const char16_t* text) { return CArray<CString>::Add(CString(text)); }
    int Add(const CString& text) { return CArray<CString>::Add(text); }
    void SetAt(int index, const char16_t* text) { CArray<CString>::SetAt(index, CString(text)); }
    // Inserts copies of every string of source, in their order, before index
    // (0 to GetSize()); a null source inserts nothing.
    void InsertAt(int index, const CStringArray* source);
    void InsertAt(int index, const char16_t* text);
};

} // namespace kvparser

#endif
