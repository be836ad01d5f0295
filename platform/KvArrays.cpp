/*
 * Holds the parts of the arrays that are not templates: the index exception and the two
 * insertions, which test the index before they change anything.
 */
#include "KvArrays.h"

namespace kvparser
{

CInvalidArgException::CInvalidArgException() : std::invalid_argument("array index out of range") {}

void AfxThrowInvalidArgException()
{
    throw CInvalidArgException();
}

void CStringArray::InsertAt(int index, const CStringArray* source)
{
    if (index < 0 || index > GetSize())
        AfxThrowInvalidArgException();
    if (!source)
        return;
    // Copy first: source may be this array.
    std::vector<CString> copies(source->m_items);
    // Inserting {a, b} into itself at index 1 gives {a, a, b, b}.
    m_items.insert(m_items.begin() + index, copies.begin(), copies.end());
}

void CStringArray::InsertAt(int index, const char16_t* text)
{
    if (index < 0 || index > GetSize())
        AfxThrowInvalidArgException();
    m_items.insert(m_items.begin() + index, CString(text));
}

} // namespace kvparser
