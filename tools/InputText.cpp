/*
 * Reads one input whole into memory, as checked UTF-8 or as one char16_t per byte, and then
 * answers for its text, length and places from that copy. Read clears the earlier result, opens
 * the descriptor and passes it to CUtf8Text or to ReadBytes; m_bBytes, set there, decides which of
 * the two buffers the accessors use. A failure to read goes through Unreadable, which drops the
 * text, while a fault in the text leaves what came before it.
 */
#include "InputText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kvexample
{
namespace
{
constexpr std::size_t kChunk = 64 * 1024;
} // namespace

// Takes the largest unit that divides the size exactly, so nothing is rounded: 2048 gives "2 KiB",
// but 1536 gives "1536 bytes".
std::string SizeText(std::uint64_t bytes)
{
    if (bytes % (1u << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1u << 10) == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

CInputText::Outcome CInputText::Unreadable(const std::string& message)
{
    m_error = message;
    Release();
    return inputUnreadable;
}

CInputText::Outcome CInputText::Read(const std::string& arg, bool bBytes, std::uint64_t maxBytes)
{
    const bool bStdin = arg == "-";
    SetName(arg);
    m_bBytes = bBytes;
    m_error.clear();
    m_nErrorOffset = 0;
    Release();

    // Descriptor 0 is standard input; it is not opened here, so the closing below leaves it alone.
    int fd = 0;
    if (!bStdin)
    {
        // A signal can interrupt an open that waits, as on a FIFO without a writer; that is no
        // failure, so it is tried again.
        do
            fd = ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return Unreadable(std::string("cannot open the file: ") + std::strerror(errno));
    }
    struct stat info;
    // Opening a directory for reading succeeds, and only a read would fail, so it is caught here.
    // If fstat itself fails, the reading goes on.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        if (!bStdin)
            ::close(fd);
        return Unreadable("cannot read the file: it is a directory");
    }

    Outcome outcome = inputOk;
    if (bBytes)
        outcome = ReadBytes(fd, maxBytes);
    else if (!m_utf8.ReadDescriptor(fd, 0, maxBytes))
    {
        switch (m_utf8.GetStatus())
        {
        case CUtf8Text::statusInvalid:
        case CUtf8Text::statusZeroByte:
            m_error = m_utf8.GetErrorMessage();
            m_nErrorOffset = m_utf8.GetErrorOffset();
            outcome = inputNotText;
            break;
        case CUtf8Text::statusTooLarge:
            outcome = Unreadable("the input is larger than " + SizeText(maxBytes) +
                                 ", the most this tool reads");
            break;
        default:
            outcome = Unreadable(std::string("cannot read the file: ") +
                                 std::strerror(m_utf8.GetOsError()));
            break;
        }
    }
    if (!bStdin)
        ::close(fd);
    return outcome;
}

CInputText::Outcome CInputText::ReadBytes(int fd, std::uint64_t maxBytes)
{
    struct stat info;
    // The size only saves reallocations; the loop still reads to the end and checks the limit,
    // even if the file grows meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= maxBytes)
        m_bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    for (;;)
    {
        ssize_t got = ::read(fd, buffer.get(), kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Unreadable(std::string("cannot read the file: ") + std::strerror(errno));
        if (got == 0)
            return inputOk;
        // The text never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 10 and
        // 8 held, 2 more bytes pass and 3 are refused.
        if (static_cast<std::uint64_t>(got) > maxBytes - m_bytes.size())
            return Unreadable("the input is larger than " + SizeText(maxBytes) +
                              ", the most this tool reads");
        for (ssize_t i = 0; i < got; ++i)
        {
            // The library's text is zero-terminated: a zero byte would end
            // it without a word.
            if (buffer[i] == 0)
            {
                // One character is stored per byte, so the length so far is the offset of the zero
                // byte.
                m_nErrorOffset = m_bytes.size();
                m_error = "a zero byte at byte " + std::to_string(m_nErrorOffset) +
                          " (text cannot hold one)";
                return inputNotText;
            }
            // One character per byte, sign-extended, as CParser::Parse(CFile&)
            // reads a file.
            m_bytes.push_back(static_cast<char16_t>(static_cast<signed char>(buffer[i])));
        }
    }
}

const char16_t* CInputText::Text() const
{
    return m_bBytes ? m_bytes.c_str() : m_utf8.GetText();
}

std::size_t CInputText::Length() const
{
    return m_bBytes ? m_bytes.size() : m_utf8.GetLength();
}

std::uint64_t CInputText::ByteOffset(std::size_t index) const
{
    if (m_bBytes)
        return index < m_bytes.size() ? index : m_bytes.size();
    return m_utf8.GetByteOffset(index);
}

TextPlace CInputText::PlaceOf(std::size_t index) const
{
    const char16_t* text = Text();
    const std::size_t end = index < Length() ? index : Length();
    unsigned long line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < end; ++i)
        if (text[i] == u'\n')
        {
            ++line;
            lineStart = i + 1;
        }
    return TextPlace{line, static_cast<unsigned long>(end - lineStart + 1), ByteOffset(end)};
}

void CInputText::Release()
{
    // Swapping with an empty string gives the memory back, where clear() may keep the capacity.
    std::u16string().swap(m_bytes);
    m_utf8.Empty();
}
} // namespace kvexample
