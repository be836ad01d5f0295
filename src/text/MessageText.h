// Texts of the input as the library's messages show them: quoted, cut when
// long, with hidden characters escaped; and the characters of a text, read
// one by one as the excerpt of a diagnostic shows and counts them.
#ifndef KVPARSER_TEXT_MESSAGETEXT_H
#define KVPARSER_TEXT_MESSAGETEXT_H

#include <cstddef>
#include <string>

namespace kvparser
{
namespace text
{

// Longest token shown whole in a message, in characters.
constexpr std::size_t kShownToken = 40;

// A token between single quotes, cut after kShownToken characters with
// "..." (a surrogate pair stays whole); every hidden character escaped
// (KvVisibleText) unless bRaw.
std::u16string QuotedToken(const char16_t* text, std::size_t count, bool bRaw);

// The same for a text of UTF-8 bytes, one in the low eight bits of each
// unit (as a file read byte by byte gives it): shown decoded, the bytes of
// an invalid sequence as \xNN (as U+FFFD with bRaw).
std::u16string QuotedBytes(const char16_t* units, std::size_t count, bool bRaw);

// A name, a description or a table name for a message: the text itself
// when nothing in it is hidden, else its visible form.
std::u16string VisibleName(const char16_t* text);

// The character that starts at text[i] (i below end): returns where it
// ends and gives its code point in c. In a text of UTF-8 bytes (bBytes) a
// character is a valid sequence or one maximal invalid part (c = U+FFFD),
// as KvFromUtf8 decodes it; otherwise a surrogate pair is one character.
std::size_t CharacterEnd(const char16_t* text, std::size_t i, std::size_t end, bool bBytes,
                         char32_t& c);

} // namespace text
} // namespace kvparser

#endif
