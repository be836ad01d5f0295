// Escape rules and checks for tokens: the helpers that a CheckToken of a
// host's action object needs most often.
//
// Every function takes a token as the tokenizer gives it, 16-bit text, either
// zero-terminated or as a pointer and a length (which may hold zeros, and need
// not end in one). A null pointer counts as an empty token. Nothing is read
// outside the length given.
//
// Escapes
// -------
// KvUnescape turns the text inside a string into its value; KvUnquote does the
// same for a whole string token, delimiters included. Both return true when
// the text is valid under the rules; otherwise false, with the error telling
// the offset (in characters, counted from the first character passed in) of
// the escape or character at fault and one English sentence. On an error,
// out holds the value of the text before the fault.
//
// KvEscapeJson, the rules of a JSON string:
// - The escapes \" \\ \/ \b \f \n \r \t and \uXXXX (exactly four hexadecimal
//   digits, either case). A \u escape of a high surrogate (D800 to DBFF) must
//   be followed at once by a \u escape of a low one (DC00 to DFFF): the pair
//   gives the two characters of one code point. A lone surrogate escape, high
//   or low, is an error. \u0000 is valid and gives a zero character.
// - Any other character after the backslash is an error ("invalid escape
//   '\q'"), as is a backslash at the very end.
// - Unescaped, the control characters U+0000 to U+001F and the quotation mark
//   are invalid; every other character stands for itself (a lone surrogate
//   that stands in the text unescaped is copied as it is).
//
// KvEscapeC, the rules of a C string literal or character constant:
// - The simple escapes \' \" \? \\ \a \b \f \n \r \t \v.
// - Octal: a backslash and 1 to 3 octal digits (\0, \12, \101); the escape
//   ends after the third digit, so "\1234" is \123 and '4'. The value, at
//   most 0777, is one character.
// - Hexadecimal: \x and one or more hexadecimal digits, all that follow. The
//   value is one 16-bit character, as in a char16_t literal: it must not be
//   above 0xFFFF (leading zeros do not count), and 0xD800 to 0xDFFF give that
//   character as they stand.
// - \uXXXX and \UXXXXXXXX (exactly four and eight hexadecimal digits) name a
//   code point: it must not be a surrogate (D800 to DFFF) nor above U+10FFFF;
//   one above U+FFFF gives a surrogate pair.
// - Any other character after the backslash is an error, as is a backslash at
//   the very end. Unescaped, a line end (LF or CR) is invalid; every other
//   character stands for itself, both quotes included (KvUnquote refuses the
//   delimiter itself).
//
// Checks
// ------
// Each check is true when the whole token has the form, and false otherwise
// (an empty token never has one). A sign is never part of a C literal: the
// tokenizer gives "-" as a token of its own there.
#ifndef KVPARSER_TOKENCHECKS_H
#define KVPARSER_TOKENCHECKS_H

#include "KvExport.h"
#include "KvString.h"

#include <cstddef>
#include <string>

namespace kvparser
{

// A fixed underlying type, so that any value a caller passes is one that the
// functions can look at (and refuse).
enum KvEscapeRules : int
{
    KvEscapeJson = 1,
    KvEscapeC = 2,
};

// Why an escaped text is invalid. nOffset names a character of the text
// passed in (the backslash of a bad escape, or the bad character itself), so
// it is less than the text's length; only an empty text (an empty token for
// KvUnquote, or unknown rules) fails at offset 0 without one.
struct KvEscapeError
{
    std::size_t nOffset = 0;
    CString strMessage; // e.g. "a \u escape needs four hexadecimal digits"
};

// The value of the text inside a string under rules. An unknown rules value
// fails at offset 0. An empty text is valid and gives an empty value.
KVPARSER_API bool KvUnescape(const char16_t* text, std::size_t length, KvEscapeRules rules,
                             std::u16string& out, KvEscapeError& error);
inline bool KvUnescape(const char16_t* text, KvEscapeRules rules, std::u16string& out,
                       KvEscapeError& error)
{
    return KvUnescape(text, KvLength(text), rules, out, error);
}
// The same into a CString. A value that holds a zero character is complete
// in the CString, but GetString and the conversion to const char16_t* end at
// the zero.
KVPARSER_API bool KvUnescape(const char16_t* text, KvEscapeRules rules, CString& out,
                             KvEscapeError& error);

// The value of a whole string token: its first character is the delimiter
// (JSON: the quotation mark only; C: the quotation mark or the apostrophe),
// its last character the same delimiter, and between them a text under rules
// in which the delimiter stands only escaped. Offsets count from the opening
// delimiter. An empty token, another delimiter or a token that the delimiter
// does not close fails at offset 0; a delimiter inside fails at its offset.
// A C character constant is not held to one character: '' and 'ab' give
// their texts, as a string would.
KVPARSER_API bool KvUnquote(const char16_t* token, std::size_t length, KvEscapeRules rules,
                            std::u16string& out, KvEscapeError& error);
inline bool KvUnquote(const char16_t* token, KvEscapeRules rules, std::u16string& out,
                      KvEscapeError& error)
{
    return KvUnquote(token, KvLength(token), rules, out, error);
}

// A JSON number: -? (0 | [1-9][0-9]*) (\.[0-9]+)? ([eE][+-]?[0-9]+)?
// ("-0", "1.5e-3"; not "+1", "01", ".5", "1.", "1e").
KVPARSER_API bool KvIsJsonNumber(const char16_t* token, std::size_t length);
inline bool KvIsJsonNumber(const char16_t* token)
{
    return KvIsJsonNumber(token, KvLength(token));
}

// A C integer constant: decimal ([1-9][0-9]*), octal (0[0-7]*, so "0" too),
// hexadecimal (0x or 0X and one or more hexadecimal digits) or binary (0b or
// 0B and one or more of 0 and 1, as C23 has them). Then an optional suffix:
// u or U, l or L, ll or LL (not lL), the u before or after the l part, each at
// most once ("10ul", "0x1FLLU"; not "1lul", "1uu"). Digit separators
// ("1'000") and the bit-precise suffix wb are not accepted.
KVPARSER_API bool KvIsCInteger(const char16_t* token, std::size_t length);
inline bool KvIsCInteger(const char16_t* token)
{
    return KvIsCInteger(token, KvLength(token));
}

// A C floating constant, decimal or hexadecimal, with an optional suffix f,
// F, l or L.
// - Decimal: digits with a point ("1.5", "1.", ".5") and an optional exponent
//   (e or E, an optional sign, digits), or digits and an exponent ("1e10").
// - Hexadecimal: 0x or 0X, hexadecimal digits with or without a point (at
//   least one digit), then the binary exponent that it must have (p or P, an
//   optional sign, decimal digits): "0x1p-3", "0x.8P1".
// An integer ("10") is no floating constant; digit separators and the decimal
// suffixes df, dd and dl are not accepted.
KVPARSER_API bool KvIsCFloating(const char16_t* token, std::size_t length);
inline bool KvIsCFloating(const char16_t* token)
{
    return KvIsCFloating(token, KvLength(token));
}

// An identifier: an ASCII letter or '_', then ASCII letters, digits and '_'.
// Letters outside ASCII (and '$') do not count: a grammar that allows them
// judges such names in its own CheckToken.
KVPARSER_API bool KvIsIdentifier(const char16_t* token, std::size_t length);
inline bool KvIsIdentifier(const char16_t* token)
{
    return KvIsIdentifier(token, KvLength(token));
}

// A number with a unit: one or more decimal digits, optionally a point and
// one or more digits ("1.5"; not "1." nor ".5"), then exactly one entry of
// units, a null-terminated list of the library's kind, compared whole and
// case-sensitive ("10s", "512k", "1.5ms" with the units "s", "k", "ms"). A
// null list has no entry; an empty entry lets a bare number pass. When
// pnUnit is not null it receives the index of the unit matched (the first
// entry that matches), or -1.
KVPARSER_API bool KvIsNumberWithUnit(const char16_t* token, std::size_t length,
                                     const char16_t* const* units, int* pnUnit = nullptr);
inline bool KvIsNumberWithUnit(const char16_t* token, const char16_t* const* units,
                               int* pnUnit = nullptr)
{
    return KvIsNumberWithUnit(token, KvLength(token), units, pnUnit);
}

} // namespace kvparser

#endif
