// The library's text helpers: UTF-8 read and written one character at a
// time, surrogate pairs, and the visible form of a text in a message.
//
// Every place of the library that reads UTF-8 (CUtf8Text, KvFromUtf8, the
// diagnostics of a text of UTF-8 bytes) decides alike what a character and
// what an invalid sequence is: a valid sequence is one character, and every
// maximal part of an invalid sequence is one character too (one U+FFFD where
// the text is decoded). Columns, cuts and replacements therefore agree.
#ifndef KVPARSER_KVTEXT_H
#define KVPARSER_KVTEXT_H

#include "KvExport.h"

#include <cstddef>
#include <string>

namespace kvparser
{

inline bool KvIsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool KvIsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
inline bool KvIsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code point that starts at text[i], and i moved past it: a valid
// surrogate pair is one code point, a lone surrogate counts as itself.
// i must be below count.
KVPARSER_API char32_t KvNextCodePoint(const char16_t* text, std::size_t count, std::size_t& i);

// Reads the UTF-8 character that starts at bytes[i] (i below count). True
// with the code point in c and i moved past the sequence; false for an
// invalid sequence (a stray continuation byte, a byte that starts none, a
// lead byte without its continuation bytes, an overlong form, an encoded
// surrogate, a value above U+10FFFF, a sequence cut off at count), with i
// moved past its maximal invalid part (at least one byte) and c = U+FFFD.
// A zero byte is the character U+0000.
KVPARSER_API bool KvNextUtf8(const char* bytes, std::size_t count, std::size_t& i, char32_t& c);

// Appends one code point; a surrogate code point or a value above U+10FFFF
// is written as U+FFFD.
KVPARSER_API void KvAppendUtf8(std::string& out, char32_t c);
// Appends one code point, two units (a pair) above U+FFFF; a value above
// U+10FFFF is written as U+FFFD. A surrogate stays a single unit.
KVPARSER_API void KvAppendUtf16(std::u16string& out, char32_t c);

// True for a character that must not reach a terminal or a message line as
// it is: the controls (C0 with tab and line feed, DEL, C1), the invisible
// format characters (Unicode category Cf: bidirectional controls, zero-width
// characters, the byte-order mark), the line and paragraph separators, and
// surrogates (which stand alone when they come here).
KVPARSER_API bool KvIsHiddenCharacter(char32_t c);

// The visible escape of a hidden character: \t, \n, \r, \xNN below U+0080,
// \uNNNN up to U+FFFF, \UNNNNNNNN above (hexadecimal, upper case).
KVPARSER_API std::string KvEscapeCharacter(char32_t c);

// No limit for the visible forms below.
constexpr std::size_t kKvNoCut = ~std::size_t(0);

// The text for one line of a message: every hidden character, lone
// surrogates included, as its escape; everything else as it is. At most
// maxChars characters are taken (a surrogate pair is one, and stays whole);
// *pbCut, when given, tells whether the text was longer.
KVPARSER_API std::u16string KvVisibleText(const char16_t* text, std::size_t count,
                                          std::size_t maxChars = kKvNoCut, bool* pbCut = nullptr);

// The same for UTF-8 bytes, giving valid UTF-8: every byte of an invalid
// sequence is shown as \xNN (one maximal invalid part counts as one
// character for maxChars).
KVPARSER_API std::string KvVisibleUtf8(const char* bytes, std::size_t count,
                                       std::size_t maxChars = kKvNoCut, bool* pbCut = nullptr);

} // namespace kvparser

#endif
