// Text conversions shared by the example programs: command-line arguments
// (UTF-8, with backslash escapes) into the library's UTF-16, and tokens back
// into printable UTF-8.
#ifndef KVEXAMPLES_COMMANDLINETEXT_H
#define KVEXAMPLES_COMMANDLINETEXT_H

#include <cstddef>
#include <string>

namespace kvexample
{
// Decodes UTF-8 into UTF-16. False when the text is not valid UTF-8
// (overlong forms, encoded surrogates and values above U+10FFFF included):
// a command line that cannot be read exactly is refused rather than guessed.
bool DecodeUtf8(const std::string& text, std::u16string& out);

// Replaces the escapes \t \n \r \\ \0 \xNN and \uXXXX by the code units they
// stand for. False, with a message in error, for any other escape or one cut
// off by the end of the text.
bool Unescape(const std::u16string& text, std::u16string& out, std::string& error);

// A command-line value: UTF-8 decoded, then unescaped.
bool ArgumentText(const std::string& arg, std::u16string& out, std::string& error);

// Printable UTF-8 of a token for one line of output: \n \t \r, \\ for the
// backslash and \" for the quotation mark; other characters that would act
// on a terminal or hide text (the library's KvIsHiddenCharacter: controls,
// format characters such as U+202E, lone surrogates) as \xNN (below
// U+0080), \uNNNN or \UNNNNNNNN. With fileBytes set the text came from a
// file read byte by byte, where the bytes 0x80 to 0xFF are the characters
// U+FF80 to U+FFFF: those are shown as \xNN, the byte.
std::string VisibleText(const std::u16string& text, bool fileBytes);

// A JSON string literal (quotes included) in UTF-8: the characters as they
// are, with escapes where JSON needs them (the quotation mark, the
// backslash and the control characters below U+0020) and for the characters
// that would act on a terminal or hide text (DEL, C1 controls, format
// characters, line and paragraph separators); a lone surrogate, which UTF-8
// cannot carry, is written as its \uXXXX escape, so the literal holds
// exactly the code units of the token.
std::string JsonString(const std::u16string& text);

// The same for UTF-8 text; bytes that are not valid UTF-8 become U+FFFD, so
// that the output stays valid JSON.
std::string JsonUtf8(const std::string& text);

// A token for a message: printable UTF-8 (as PrintableBytes for the bytes
// of a file, as the library's KvVisibleText otherwise), cut after
// kMessageTokenLength characters with an ellipsis, so that a huge token
// does not flood the terminal; a surrogate pair is one character and stays
// whole. fileBytes as for VisibleText.
constexpr std::size_t kMessageTokenLength = 40;
std::string MessageToken(const std::u16string& token, bool fileBytes);

// A file name for a message, as PrintableBytes shows it: a name with a line
// feed cannot forge a line of its own, one with ESC cannot drive the
// terminal.
std::string MessageName(const std::string& name);

// A size for --max-size: a whole number of bytes, or with the suffix K, M
// or G (1024, 1024^2, 1024^3); from 1 byte to 1 TiB. False otherwise.
bool ParseSize(const std::string& text, unsigned long long& bytes);

// Turns characters that a file read byte by byte produced back into those
// bytes (U+0000 to U+007F and U+FF80 to U+FFFF; anything else, which such a
// read never produces, becomes '?').
std::string FileBytes(const std::u16string& text);

// Printable form of bytes from a file: valid UTF-8 stays as it is, hidden
// characters (KvIsHiddenCharacter) become \n \t \r \xNN \uNNNN or
// \UNNNNNNNN, and bytes that are not valid UTF-8 become \xNN.
std::string PrintableBytes(const std::string& bytes);
} // namespace kvexample

#endif
