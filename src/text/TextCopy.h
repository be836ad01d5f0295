// The one way the library copies a text into an allocation of its own:
// exactly its length and the terminating zero, released with delete[].
#ifndef KVPARSER_TEXT_TEXTCOPY_H
#define KVPARSER_TEXT_TEXTCOPY_H

#include <cstddef>
#include <cstring>
#include <string>

namespace kvparser
{
namespace text
{

// length characters of text (which need not be zero-terminated) and a zero.
inline char16_t* CopyOfText(const char16_t* text, std::size_t length)
{
    auto* copy = new char16_t[length + 1];
    if (length)
        std::memcpy(copy, text, length * sizeof(char16_t));
    copy[length] = 0;
    return copy;
}

// A zero-terminated text; null gives an empty copy.
inline char16_t* CopyOfText(const char16_t* text)
{
    return CopyOfText(text, text ? std::char_traits<char16_t>::length(text) : 0);
}

} // namespace text
} // namespace kvparser

#endif
