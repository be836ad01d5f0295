// The input of a tool: a file, or standard input for "-", read once into
// the library's text, either as UTF-8 (CUtf8Text) or one character per byte
// as the library's own file reading gives it. Non-regular files (FIFOs,
// devices, pipes) are read as they come and never opened a second time.
#ifndef KVEXAMPLES_INPUTTEXT_H
#define KVEXAMPLES_INPUTTEXT_H

#include <KvParser.h>

#include <cstdint>
#include <string>

namespace kvexample
{
// The largest input the tools read, 1 GiB; a larger one is refused. The
// bound also keeps an endless input such as /dev/zero from running the
// machine out of memory.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t(1) << 30;

// A size for messages: "1 GiB", "2 MiB", or "1000 bytes".
std::string SizeText(std::uint64_t bytes);

// A place in the text, counted from 1. Columns count the characters of the
// line as the library sees them: UTF-16 code units (a character above
// U+FFFF counts two, as in the Language Server Protocol), or bytes when the
// input is read one character per byte.
struct TextPlace
{
    unsigned long nLine;
    unsigned long nColumn;
    std::uint64_t nByteOffset;
};

class CInputText
{
public:
    enum Outcome
    {
        inputOk,
        inputNotText,    // invalid UTF-8 or a zero byte, at ErrorIndex()
        inputUnreadable, // cannot be opened or read, or larger than the limit
    };

    // Reads arg, a path or "-" for standard input. bBytes reads one
    // character per byte (0x80 to 0xFF as U+FF80 to U+FFFF).
    Outcome Read(const std::string& arg, bool bBytes, std::uint64_t maxBytes = kMaxInputBytes);

    // The name shown for the input: the path as given, or "<stdin>" for
    // "-". Read sets it; SetName alone names an input that was not read.
    const std::string& Name() const { return m_name; }
    void SetName(const std::string& arg) { m_name = arg == "-" ? "<stdin>" : arg; }
    bool IsBytes() const { return m_bBytes; }
    const char16_t* Text() const;
    std::size_t Length() const;
    // Byte offset of the character at index.
    std::uint64_t ByteOffset(std::size_t index) const;
    // Line and column of the character at index (index Length() is the end).
    TextPlace PlaceOf(std::size_t index) const;
    // Releases the text.
    void Release();

    // Why the input was not read; for inputNotText the text holds what came
    // before the fault, which stands at ErrorIndex() (its byte offset is
    // ErrorByteOffset()).
    const std::string& Error() const { return m_error; }
    std::size_t ErrorIndex() const { return Length(); }
    std::uint64_t ErrorByteOffset() const { return m_nErrorOffset; }

private:
    Outcome ReadBytes(int fd, std::uint64_t maxBytes);
    Outcome Unreadable(const std::string& message);

    std::string m_name;
    bool m_bBytes = false;
    CUtf8Text m_utf8;
    std::u16string m_bytes; // the text of a byte-per-character read
    std::string m_error;
    std::uint64_t m_nErrorOffset = 0;
};
} // namespace kvexample

#endif
