// CSourceRef: where a parse stands in its source.
#ifndef KVPARSER_SOURCEREF_H
#define KVPARSER_SOURCEREF_H

#include "KvExport.h"

#include <cstdint>

namespace kvparser
{

class KVPARSER_API CSourceRef
{
public:
    CSourceRef();
    CSourceRef(const CSourceRef& source);
    ~CSourceRef();

    // Releases the three strings, clears the context and every number.
    void Init();
    // Each setter replaces the string with a copy of the argument (null: none).
    // The argument may be a string that this record owns.
    void SetId(const char16_t* id);
    void SetPathName(const char16_t* pathName);
    void SetSourceName(const char16_t* sourceName);
    const char16_t* GetPathName() const;
    const char16_t* GetSourceName() const;
    // Deep copy; assigning a record to itself changes nothing.
    CSourceRef& operator=(const CSourceRef& source);

    std::uint32_t m_nLine;
    std::int32_t m_nAux1;
    std::int32_t m_nStart;
    std::int32_t m_nEnd;
    char16_t* m_pszId;
    void* m_pContext;
    std::int32_t m_nAux2;
    std::uint8_t m_byAux1;
    std::uint8_t m_byAux2;

private:
    void AllocatePathName(int count);
    void AllocateSourceName(int count);
    void CopyPathName(const char16_t* pathName);
    void CopySourceName(const char16_t* sourceName);

    char16_t* m_pszSourceName;
    char16_t* m_pszPathName;
};

} // namespace kvparser

#endif
