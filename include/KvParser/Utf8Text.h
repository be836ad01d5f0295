// CUtf8Text: reads UTF-8 (a file, a descriptor or bytes in memory) into the
// library's 16-bit text, and maps every character index back to the byte
// offset it came from.
//
// The library's own file reading, CParser::Parse(CFile&), gives one character
// per byte. A host whose files are UTF-8 reads them with this class and
// hands the text to Parse(const char16_t*), ParseLine or ParseNamedString;
// positions that the library reports are then indices into GetText(), and
// GetByteOffset turns them into offsets in the file.
//
// Decoding:
// - A byte-order mark (EF BB BF) at the very start is dropped; byte offsets
//   still count it.
// - A code point above U+FFFF becomes a surrogate pair: two characters, as
//   everywhere in the library.
// - An invalid sequence (a byte that starts none, a missing continuation
//   byte, an overlong form, an encoded surrogate, a value above U+10FFFF, a
//   sequence cut off by the end of the input) and a zero byte, which would
//   end the zero-terminated text, stop the reading with an error that names
//   the byte offset (GetStatus, GetErrorOffset, GetErrorMessage). With
//   replaceInvalid each of them becomes U+FFFD instead, one for every
//   maximal part of an invalid sequence, and the reading goes on.
// On an error GetText() holds the text decoded before the offending byte.
#ifndef KVPARSER_UTF8TEXT_H
#define KVPARSER_UTF8TEXT_H

#include "KvExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvparser
{

class CFile;

class KVPARSER_API CUtf8Text
{
public:
    enum Status
    {
        statusOk = 0,
        statusInvalid,   // an invalid UTF-8 sequence at GetErrorOffset()
        statusZeroByte,  // a zero byte at GetErrorOffset()
        statusTooLarge,  // the input holds more than the byte limit
        statusOpenError, // the file cannot be opened (GetOsError tells why)
        statusReadError, // reading failed at GetErrorOffset() (GetOsError tells why)
    };
    enum Flags : unsigned
    {
        replaceInvalid = 0x0001, // U+FFFD for invalid sequences and zero bytes
    };
    static constexpr std::uint64_t kNoLimit = ~std::uint64_t(0);

    CUtf8Text();

    // Each returns true when the whole input was decoded; false with the
    // status set otherwise. maxBytes bounds the bytes read (the byte-order
    // mark included): a longer input ends with statusTooLarge.
    bool Decode(const char* bytes, std::size_t count, unsigned flags = 0);
    bool Decode(const std::string& bytes, unsigned flags = 0);
    // Opens path (UTF-16, converted to UTF-8 for the system), reads it to its
    // end and closes it. A directory cannot be opened.
    bool ReadFile(const char16_t* path, unsigned flags = 0, std::uint64_t maxBytes = kNoLimit);
    // Reads an open descriptor from its current position to its end; the
    // descriptor stays open. Pipes, FIFOs and terminals are read as they come.
    bool ReadDescriptor(int fd, unsigned flags = 0, std::uint64_t maxBytes = kNoLimit);
    // Reads an open CFile from its current position to its end.
    bool Read(CFile& file, unsigned flags = 0, std::uint64_t maxBytes = kNoLimit);

    // The decoded text, zero-terminated; valid until the next read.
    const char16_t* GetText() const { return m_text.c_str(); }
    const std::u16string& GetString() const { return m_text; }
    std::size_t GetLength() const { return m_text.size(); }
    // Releases the text and the map (the status stays).
    void Empty();

    // Byte offset of the character at index (0 to GetLength(); GetLength()
    // gives the offset just after the last decoded byte). Both characters of
    // a surrogate pair give the offset of their four-byte sequence. An index
    // beyond GetLength() is treated as GetLength().
    std::uint64_t GetByteOffset(std::size_t index) const;
    // Bytes taken from the input: the byte-order mark and, after an error,
    // the bytes before the offending one.
    std::uint64_t GetByteCount() const { return m_nBytes; }
    bool HasByteOrderMark() const { return m_bBom; }
    // Number of U+FFFD put in for invalid sequences and zero bytes.
    std::size_t GetReplacementCount() const { return m_replaced.size(); }

    Status GetStatus() const { return m_status; }
    // Byte offset of the offending byte for statusInvalid, statusZeroByte
    // and statusReadError; the limit for statusTooLarge.
    std::uint64_t GetErrorOffset() const { return m_nErrorOffset; }
    // errno of a failed open or read, else 0.
    int GetOsError() const { return m_nOsError; }
    // One English sentence, e.g. "invalid UTF-8 at byte 12: an overlong
    // form"; empty when the status is statusOk.
    std::string GetErrorMessage() const;
    // Line and column (from 1) of the offending byte for statusInvalid and
    // statusZeroByte, counted in the text decoded before it as the parse
    // diagnostics count them: lines end at line feeds, columns count
    // characters (a surrogate pair is one). False for the other statuses,
    // and after Empty.
    bool GetErrorPlace(std::uint64_t& nLine, std::uint64_t& nColumn) const;
    // The error as compilers write one, in UTF-8: "NAME:LINE:COLUMN: error:
    // MESSAGE", e.g. "in.kv:3:14: error: invalid UTF-8 at byte 40: a
    // continuation byte without a lead byte". NAME (UTF-16) is shown with
    // its control and format characters escaped, and left out with its
    // colon when null; so are LINE and COLUMN when GetErrorPlace knows none.
    // Empty when the status is statusOk.
    std::string FormatError(const char16_t* pszName) const;

private:
    void Begin(unsigned flags);
    // Decodes the next bytes; false at an error (without replaceInvalid).
    bool Take(const unsigned char* bytes, std::size_t count);
    // Ends the input: a sequence still pending is cut off.
    bool Finish();
    bool TakeByte(unsigned char byte);
    bool TakeZeroByte(std::uint64_t offset);
    bool Invalid(std::uint64_t offset, std::size_t length, int reason);
    void Append(char16_t c, std::uint64_t offset);
    void AppendCodePoint(char32_t c, std::uint64_t offset);
    unsigned UnitWidth(std::size_t index) const;
    bool Fail(Status status, std::uint64_t offset, int osError);

    std::u16string m_text;
    // Byte offset of every character whose index is a multiple of
    // kCheckpointStep; offsets in between are counted from the text itself.
    std::vector<std::uint64_t> m_aCheckpoints;
    // Index and byte length of every U+FFFD that stands for invalid input.
    std::vector<std::pair<std::size_t, unsigned>> m_replaced;
    std::uint64_t m_nBytes = 0;
    bool m_bBom = false;
    unsigned m_nFlags = 0;
    Status m_status = statusOk;
    std::uint64_t m_nErrorOffset = 0;
    int m_nOsError = 0;
    int m_nReason = 0;

    // The sequence being read.
    unsigned char m_pending[4] = {};
    unsigned m_nPending = 0;
    unsigned m_nNeed = 0;
    std::uint64_t m_nSeqStart = 0;
};

} // namespace kvparser

#endif
