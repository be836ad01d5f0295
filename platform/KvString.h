// CString: the library's wide string, one UTF-16 code unit per character.
#ifndef KVPARSER_KVSTRING_H
#define KVPARSER_KVSTRING_H

#include "KvExport.h"

#include <cstddef>
#include <string>

namespace kvparser
{

// Upper-cases count code units in place with Unicode's simple one-to-one
// mapping, per code point: a valid surrogate pair is one code point, a lone
// surrogate stays as it is. The length never changes.
KVPARSER_API void KvMakeUpper(char16_t* text, std::size_t count);

// Compares two zero-terminated strings after simple upper-casing of each code
// point; null counts as empty. Returns <0, 0 or >0.
KVPARSER_API int KvCompareNoCase(const char16_t* a, const char16_t* b);

// Length of a zero-terminated string; null counts as empty.
inline std::size_t KvLength(const char16_t* s)
{
    return s ? std::char_traits<char16_t>::length(s) : 0;
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
KVPARSER_API std::string KvToUtf8(const char16_t* text, std::size_t count);
KVPARSER_API std::string KvToUtf8(const char16_t* text);
// UTF-8 to UTF-16; every maximal part of an invalid sequence becomes one
// U+FFFD (as CUtf8Text::replaceInvalid gives it).
KVPARSER_API std::u16string KvFromUtf8(const char* text);

class KVPARSER_API CString
{
public:
    CString() = default;
    CString(const char16_t* text) : m_str(text ? text : u"") {}
    CString(const char16_t* text, int count)
        : m_str(text ? text : u"", text && count > 0 ? count : 0)
    {
    }
    CString(const std::u16string& text) : m_str(text) {}
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char16_t* text)
    {
        if (text)
            m_str.assign(text);
        else
            m_str.clear();
        return *this;
    }

    operator const char16_t*() const { return m_str.c_str(); }
    const char16_t* GetString() const { return m_str.c_str(); }
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Throws CInvalidArgException for an index outside the string.
    char16_t GetAt(int index) const;

    // Code-unit comparison; null counts as empty.
    int Compare(const char16_t* text) const;
    int CompareNoCase(const char16_t* text) const;
    CString& MakeUpper();

    CString& operator+=(const char16_t* text)
    {
        if (text)
            m_str.append(text);
        return *this;
    }
    CString& operator+=(const CString& text)
    {
        m_str.append(text.m_str);
        return *this;
    }
    CString& operator+=(char16_t c)
    {
        m_str.push_back(c);
        return *this;
    }

    // printf-style formatting with an ASCII format; %s takes a narrow string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::u16string& str() const { return m_str; }
    std::u16string& str() { return m_str; }

private:
    std::u16string m_str;
};

inline bool operator==(const CString& a, const CString& b)
{
    return a.str() == b.str();
}
inline bool operator!=(const CString& a, const CString& b)
{
    return !(a == b);
}
inline bool operator==(const CString& a, const char16_t* b)
{
    return a.Compare(b) == 0;
}
inline bool operator!=(const CString& a, const char16_t* b)
{
    return a.Compare(b) != 0;
}
inline bool operator==(const char16_t* a, const CString& b)
{
    return b.Compare(a) == 0;
}
inline bool operator!=(const char16_t* a, const CString& b)
{
    return b.Compare(a) != 0;
}

} // namespace kvparser

#endif
