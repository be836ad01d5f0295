/*
 * Holds a source position together with three strings that the object owns: an id, a path name and
 * a source name. Construction and reset go through Init, and assignment goes through the setters,
 * so each object has its own copies of the strings. The setters accept null, which leaves the
 * string null, and also text that lies inside the string being replaced.
 */
#include "SourceRef.h"

#include "KvString.h"
#include "text/TextCopy.h"

#include <cstring>
#include <functional>
#include <string>

namespace kvparser
{

namespace
{
// True when text points into the owned string s (which may be null): the
// setter must then copy it before it releases s.
bool PointsInto(const char16_t* text, const char16_t* s)
{
    if (!text || !s)
        return false;
    std::size_t length = KvLength(s);
    // std::less_equal orders even unrelated pointers, which the built-in operators do not promise.
    // The upper bound includes the terminating zero, so a pointer to the empty tail also counts as
    // inside.
    std::less_equal<const char16_t*> le;
    return le(s, text) && le(text, s + length);
}
} // namespace

CSourceRef::CSourceRef() : m_pszId(nullptr), m_pszSourceName(nullptr), m_pszPathName(nullptr)
{
    // Init deletes the three strings before it clears them, so they have to be null or owned by
    // this object when it runs.
    Init();
}

CSourceRef::CSourceRef(const CSourceRef& source)
    : m_pszId(nullptr), m_pszSourceName(nullptr), m_pszPathName(nullptr)
{
    Init();
    *this = source;
}

CSourceRef::~CSourceRef()
{
    delete[] m_pszId;
    delete[] m_pszPathName;
    delete[] m_pszSourceName;
}

void CSourceRef::Init()
{
    delete[] m_pszPathName;
    m_pszPathName = nullptr;
    delete[] m_pszSourceName;
    m_pszSourceName = nullptr;
    delete[] m_pszId;
    m_pszId = nullptr;
    m_pContext = nullptr;
    m_nAux2 = 0;
    m_byAux1 = 0;
    m_byAux2 = 0;
    m_nLine = 0;
    m_nAux1 = 0;
    m_nStart = 0;
    m_nEnd = 0;
}

void CSourceRef::SetId(const char16_t* id)
{
    if (PointsInto(id, m_pszId))
    {
        // With "abcd" stored, passing a pointer to its "cd" would leave id dangling after the
        // delete below. The second call gets text from a separate buffer, so it recurses only
        // once.
        std::u16string keep(id);
        SetId(keep.c_str());
        return;
    }
    delete[] m_pszId;
    // Cleared before the copy is made, so that if the allocation throws, the destructor does not
    // delete the old string again.
    m_pszId = nullptr;
    if (id)
        m_pszId = text::CopyOfText(id);
}

void CSourceRef::SetPathName(const char16_t* pathName)
{
    if (PointsInto(pathName, m_pszPathName))
    {
        std::u16string keep(pathName);
        SetPathName(keep.c_str());
        return;
    }
    delete[] m_pszPathName;
    m_pszPathName = nullptr;
    if (pathName)
    {
        // The count is in characters and includes the terminating zero, so an empty path name
        // still gets a buffer of one.
        AllocatePathName(static_cast<int>(KvLength(pathName) + 1));
        CopyPathName(pathName);
    }
}

void CSourceRef::SetSourceName(const char16_t* sourceName)
{
    if (PointsInto(sourceName, m_pszSourceName))
    {
        std::u16string keep(sourceName);
        SetSourceName(keep.c_str());
        return;
    }
    delete[] m_pszSourceName;
    m_pszSourceName = nullptr;
    if (sourceName)
    {
        AllocateSourceName(static_cast<int>(KvLength(sourceName) + 1));
        CopySourceName(sourceName);
    }
}

const char16_t* CSourceRef::GetPathName() const
{
    return m_pszPathName;
}

const char16_t* CSourceRef::GetSourceName() const
{
    return m_pszSourceName;
}

CSourceRef& CSourceRef::operator=(const CSourceRef& source)
{
    if (this == &source)
        return *this;
    m_nLine = source.m_nLine;
    m_nAux1 = source.m_nAux1;
    m_nStart = source.m_nStart;
    m_nEnd = source.m_nEnd;
    // Only the pointer is copied: both objects then refer to the same context, which the
    // destructor does not delete.
    m_pContext = source.m_pContext;
    m_nAux2 = source.m_nAux2;
    m_byAux1 = source.m_byAux1;
    m_byAux2 = source.m_byAux2;
    SetId(source.m_pszId);
    SetPathName(source.GetPathName());
    SetSourceName(source.GetSourceName());
    return *this;
}

void CSourceRef::AllocatePathName(int count)
{
    delete[] m_pszPathName;
    m_pszPathName = nullptr;
    // A count of zero or less leaves the path name null, and CopyPathName then does nothing. The
    // new buffer is uninitialised until it is filled.
    if (count > 0)
        m_pszPathName = new char16_t[static_cast<std::size_t>(count)];
}

void CSourceRef::AllocateSourceName(int count)
{
    delete[] m_pszSourceName;
    m_pszSourceName = nullptr;
    if (count > 0)
        m_pszSourceName = new char16_t[static_cast<std::size_t>(count)];
}

void CSourceRef::CopyPathName(const char16_t* pathName)
{
    // The buffer's size is not known here: AllocatePathName has to have made room for the text and
    // its zero.
    if (m_pszPathName && pathName)
        std::memcpy(m_pszPathName, pathName, (KvLength(pathName) + 1) * sizeof(char16_t));
}

void CSourceRef::CopySourceName(const char16_t* sourceName)
{
    // As with the path name, the buffer has to come from AllocateSourceName with a sufficient
    // count.
    if (m_pszSourceName && sourceName)
        std::memcpy(m_pszSourceName, sourceName, (KvLength(sourceName) + 1) * sizeof(char16_t));
}

} // namespace kvparser
