/*
 * Sorts the array's strings in place, by code unit or ignoring case, in the direction that the
 * comparison mode selects.
 */
#include "SortStringArray.h"

#include <algorithm>

namespace kvparser
{

CSortStringArray::CSortStringArray(int cmpMode) : m_nCmpMode(cmpMode) {}

CSortStringArray::~CSortStringArray() = default;

void CSortStringArray::Sort()
{
    switch (m_nCmpMode)
    {
    case SORT_ASCENDING:
        std::sort(m_items.begin(), m_items.end(),
                  [](const CString& a, const CString& b) { return a.str() < b.str(); });
        break;
    case SORT_ASCENDING_NOCASE:
        // std::sort is not stable: strings that differ only in case, such as "Key" and "KEY",
        // compare equal here and may end up in either order.
        std::sort(m_items.begin(), m_items.end(),
                  [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
        break;
    case SORT_DESCENDING_NOCASE:
        std::sort(m_items.begin(), m_items.end(),
                  [](const CString& a, const CString& b) { return a.CompareNoCase(b) > 0; });
        break;
    case SORT_DESCENDING:
        // std::u16string compares code units as unsigned values, and a proper
        // prefix compares less than the longer string.
        std::sort(m_items.begin(), m_items.end(),
                  [](const CString& a, const CString& b) { return a.str() > b.str(); });
        break;
    // Any other mode leaves the items in their present order.
    default:
        break;
    }
}

} // namespace kvparser
