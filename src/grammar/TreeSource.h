// TreeSource: turns the tokenizer's positions into lines, columns and byte
// offsets of the source that a parse tree was cut from.
#ifndef KVPARSER_SRC_TREESOURCE_H
#define KVPARSER_SRC_TREESOURCE_H

#include "ParseTree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvparser
{

class TreeSource
{
public:
    void SetText(const char16_t* pszText, std::size_t nLength, std::int64_t nByteBase);
    void SetBytes(const char* pBytes, std::size_t nCount);
    void Forget();
    bool IsSet() const { return m_pText || m_pBytes; }

    // The place of position nPos (clamped to the source).
    KvTreePoint PointAt(std::int64_t nPos) const;
    // The source between two positions, as UTF-8.
    std::string TextBetween(std::int64_t nStart, std::int64_t nEnd) const;
    // A token's text as UTF-8. Tokens cut from bytes hold one character a
    // byte, 0x80 to 0xFF sign-extended: they become those bytes again.
    std::string TokenUtf8(const char16_t* pszToken) const;
    std::size_t GetMemoryBytes() const { return m_aLineStarts.capacity() * sizeof(LineStart); }

private:
    struct LineStart
    {
        std::size_t nPos;     // the first position of the line
        std::int64_t nOffset; // its byte offset
    };
    void IndexLines();
    // The UTF-8 bytes of the unit at nPos, and whether it starts a character.
    int UnitBytes(std::size_t nPos) const;
    bool StartsCharacter(std::size_t nPos) const;
    bool IsLineFeed(std::size_t nPos) const;
    std::size_t Length() const { return m_nLength; }

    const char16_t* m_pText = nullptr;
    const char* m_pBytes = nullptr;
    std::size_t m_nLength = 0;
    std::int64_t m_nByteBase = 0;
    std::vector<LineStart> m_aLineStarts;
};

} // namespace kvparser

#endif
