/*
 * Decodes UTF-8 from memory, a descriptor, a path or a CFile into UTF-16, and maps positions in
 * that text back to byte offsets. Each source calls Begin, feeds its bytes through Take and closes
 * with Finish; the unfinished sequence is kept in members, so a character may straddle two reads.
 * A bad sequence or zero byte either stops the decoding through Fail or, with replaceInvalid,
 * becomes one U+FFFD whose byte length goes into m_replaced. Offsets are worked out from that list
 * and the checkpoints, error places from the text decoded before the fault.
 */
#include "Utf8Text.h"

#include "KvFile.h"
#include "KvString.h"
#include "KvText.h"
#include "text/Utf8Decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kvparser
{

namespace
{
// UTF-16 units per stored byte offset, so a lookup walks at most 63 units: index 130 starts from
// checkpoint 2 (unit 128) and adds two widths.
constexpr std::size_t kCheckpointStep = 64;
constexpr std::size_t kReadSize = 64 * 1024;

} // namespace

CUtf8Text::CUtf8Text() = default;

void CUtf8Text::Begin(unsigned flags)
{
    m_text.clear();
    m_aCheckpoints.clear();
    m_replaced.clear();
    m_nBytes = 0;
    m_bBom = false;
    m_nFlags = flags;
    m_status = statusOk;
    m_nErrorOffset = 0;
    m_nOsError = 0;
    m_nReason = 0;
    m_nPending = 0;
    m_nNeed = 0;
    m_nSeqStart = 0;
}

// Swapping with temporaries gives the memory back, which clear() would not. Status, error offset
// and byte count stay, so GetErrorMessage still works afterwards.
void CUtf8Text::Empty()
{
    std::u16string().swap(m_text);
    std::vector<std::uint64_t>().swap(m_aCheckpoints);
    std::vector<std::pair<std::size_t, unsigned>>().swap(m_replaced);
}

// Returns false so that callers can pass the failure straight on. For a decoding fault the byte
// count is set back to the fault, where the kept text ends; dropping the pending bytes keeps a
// later Finish from reporting them.
bool CUtf8Text::Fail(Status status, std::uint64_t offset, int osError)
{
    m_status = status;
    m_nErrorOffset = offset;
    m_nOsError = osError;
    if (status == statusInvalid || status == statusZeroByte)
        m_nBytes = offset;
    m_nPending = 0;
    return false;
}

void CUtf8Text::Append(char16_t c, std::uint64_t offset)
{
    // Must come before the push: entry k then holds the offset at which unit 64 * k starts.
    if (m_text.size() % kCheckpointStep == 0)
        m_aCheckpoints.push_back(offset);
    m_text.push_back(c);
}

void CUtf8Text::AppendCodePoint(char32_t c, std::uint64_t offset)
{
    if (c == 0xFEFF && offset == 0)
    {
        m_bBom = true; // the byte-order mark is not text
        return;
    }
    if (c < 0x10000)
    {
        Append(static_cast<char16_t>(c), offset);
        return;
    }
    // U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00. Both halves carry the offset of
    // the sequence's first byte, as UnitWidth assumes.
    Append(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), offset);
    Append(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), offset);
}

bool CUtf8Text::Invalid(std::uint64_t offset, std::size_t length, int reason)
{
    if (!(m_nFlags & replaceInvalid))
    {
        m_nReason = reason;
        return Fail(statusInvalid, offset, 0);
    }
    // Noted before Append, while the size is still the index that the U+FFFD will get. Entries are
    // thus in ascending order, which the binary search in UnitWidth needs.
    m_replaced.emplace_back(m_text.size(), static_cast<unsigned>(length));
    Append(0xFFFD, offset);
    return true;
}

bool CUtf8Text::TakeZeroByte(std::uint64_t offset)
{
    ++m_nBytes;
    if (!(m_nFlags & replaceInvalid))
        return Fail(statusZeroByte, offset, 0);
    m_replaced.emplace_back(m_text.size(), 1u);
    Append(0xFFFD, offset);
    return true;
}

bool CUtf8Text::TakeByte(unsigned char byte)
{
    return Take(&byte, 1);
}

// Plain ASCII outside a sequence, the common case, goes straight in; every
// other byte goes through the library's decoder.
bool CUtf8Text::Take(const unsigned char* bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count)
    {
        const unsigned char byte = bytes[i];
        if (m_nPending == 0 && byte != 0 && byte < 0x80)
        {
            if (m_text.size() % kCheckpointStep == 0)
                m_aCheckpoints.push_back(m_nBytes);
            m_text.push_back(byte);
            ++m_nBytes;
            ++i;
            continue;
        }
        if (m_nPending == 0)
        {
            if (byte == 0)
            {
                if (!TakeZeroByte(m_nBytes))
                    return false;
                ++i;
                continue;
            }
            // Kept in a member because the sequence may end, or prove invalid, in a later call.
            m_nSeqStart = m_nBytes;
        }
        const text::Utf8Step step = text::TakeUtf8Byte(m_pending, m_nPending, m_nNeed, byte);
        if (step.kind == text::Utf8Step::invalidBefore)
        {
            // The bytes before this one were the invalid part; this byte
            // starts anew.
            if (!Invalid(m_nSeqStart, step.nLength, step.nReason))
                return false;
            // Neither i nor m_nBytes has moved, so the same byte comes round again with nothing
            // pending: with replaceInvalid, E2 41 gives U+FFFD for the E2 and then the letter A.
            continue;
        }
        ++m_nBytes;
        ++i;
        if (step.kind == text::Utf8Step::character)
            AppendCodePoint(step.c, m_nSeqStart);
        else if (step.kind == text::Utf8Step::invalid &&
                 !Invalid(m_nSeqStart, step.nLength, step.nReason))
            return false;
    }
    return true;
}

// Handles a sequence that the input leaves open. Its bytes are already counted in m_nBytes; with
// replaceInvalid a final E2 82 becomes one U+FFFD of width 2.
bool CUtf8Text::Finish()
{
    text::Utf8Step step;
    if (!text::FinishUtf8(m_nPending, step))
        return true;
    return Invalid(m_nSeqStart, step.nLength, step.nReason);
}

bool CUtf8Text::Decode(const char* bytes, std::size_t count, unsigned flags)
{
    Begin(flags);
    if (!bytes)
        count = 0;
    // Enough for any input, since no byte yields more than one unit on average: one to three bytes
    // give one unit, four give two.
    m_text.reserve(count);
    return Take(reinterpret_cast<const unsigned char*>(bytes), count) && Finish();
}

bool CUtf8Text::Decode(const std::string& bytes, unsigned flags)
{
    return Decode(bytes.data(), bytes.size(), flags);
}

bool CUtf8Text::ReadDescriptor(int fd, unsigned flags, std::uint64_t maxBytes)
{
    Begin(flags);
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
    {
        // One allocation for the whole text of a regular file (an ASCII
        // file gives as many characters as bytes), unless it is too large
        // anyway.
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        if (size <= maxBytes)
            m_text.reserve(static_cast<std::size_t>(size));
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
    std::uint64_t total = 0;
    for (;;)
    {
        ssize_t got = ::read(fd, buffer.get(), kReadSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Fail(statusReadError, total, errno);
        if (got == 0)
            break;
        // total never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000 and
        // 65536 bytes taken, 34464 more pass and 34465 fail; the block that goes over is not
        // decoded at all.
        if (static_cast<std::uint64_t>(got) > maxBytes - total)
            return Fail(statusTooLarge, maxBytes, 0);
        total += static_cast<std::uint64_t>(got);
        if (!Take(buffer.get(), static_cast<std::size_t>(got)))
            return false;
    }
    return Finish();
}

bool CUtf8Text::ReadFile(const char16_t* path, unsigned flags, std::uint64_t maxBytes)
{
    Begin(flags);
    if (!path)
        return Fail(statusOpenError, 0, EINVAL);
    int fd;
    do
        fd = ::open(KvToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(statusOpenError, 0, errno);
    // Opening a directory for reading succeeds, so it is turned away here rather than at the first
    // read.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return Fail(statusOpenError, 0, EISDIR);
    }
    bool ok = ReadDescriptor(fd, flags, maxBytes);
    ::close(fd);
    return ok;
}

bool CUtf8Text::Read(CFile& file, unsigned flags, std::uint64_t maxBytes)
{
    Begin(flags);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadSize]);
    std::uint64_t total = 0;
    for (;;)
    {
        unsigned got;
        try
        {
            got = file.Read(buffer.get(), static_cast<unsigned>(kReadSize));
        }
        catch (const CFileException& e)
        {
            // The exception ends here as a status, like a failed read of a descriptor; total is
            // the number of bytes read before it.
            return Fail(statusReadError, total, e.m_lOsError);
        }
        if (got == 0)
            break;
        if (got > maxBytes - total)
            return Fail(statusTooLarge, maxBytes, 0);
        total += got;
        if (!Take(buffer.get(), got))
            return false;
    }
    return Finish();
}

// The bytes of input behind one unit of the text. A high surrogate counts 0 and the low one 4, so
// the offset of either half is the start of the character.
unsigned CUtf8Text::UnitWidth(std::size_t index) const
{
    const char16_t c = m_text[index];
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    // A pair stands for four bytes; both of its characters start there.
    if (c >= 0xD800 && c <= 0xDBFF)
        return 0;
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 4;
    // A U+FFFD that stood in the input takes three bytes; one put in for a fault takes the length
    // noted in m_replaced.
    if (c == 0xFFFD && !m_replaced.empty())
    {
        auto at = std::lower_bound(m_replaced.begin(), m_replaced.end(), index,
                                   [](const std::pair<std::size_t, unsigned>& entry, std::size_t i)
                                   { return entry.first < i; });
        if (at != m_replaced.end() && at->first == index)
            return at->second;
    }
    return 3;
}

// For the characters U+0061, U+00E9, U+20AC, U+1F600 the units start at 0, 1, 3, 6 and 6; index 5,
// the end, gives the total of 10. After a byte-order mark checkpoint 0 holds 3, so the mark is
// accounted for.
std::uint64_t CUtf8Text::GetByteOffset(std::size_t index) const
{
    if (index >= m_text.size())
        return m_nBytes;
    const std::size_t checkpoint = index / kCheckpointStep;
    std::uint64_t offset = m_aCheckpoints[checkpoint];
    for (std::size_t i = checkpoint * kCheckpointStep; i < index; ++i)
        offset += UnitWidth(i);
    return offset;
}

std::string CUtf8Text::GetErrorMessage() const
{
    char number[24];
    std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(m_nErrorOffset));
    const std::string at = number;
    switch (m_status)
    {
    case statusOk:
        break;
    case statusInvalid:
        return "invalid UTF-8 at byte " + at + ": " + text::Utf8ReasonText(m_nReason);
    case statusZeroByte:
        return "a zero byte at byte " + at + " (text cannot hold one)";
    case statusTooLarge:
        return "the input is larger than " + at + " bytes";
    case statusOpenError:
        return std::string("cannot open the file: ") + std::strerror(m_nOsError);
    case statusReadError:
        return "cannot read the input at byte " + at + ": " + std::strerror(m_nOsError);
    }
    return std::string();
}

bool CUtf8Text::GetErrorPlace(std::uint64_t& nLine, std::uint64_t& nColumn) const
{
    if (m_status != statusInvalid && m_status != statusZeroByte)
        return false;
    // Without replaceInvalid every byte before the fault was decoded: an
    // empty text after some of them was released by Empty.
    if (m_text.empty() && m_nErrorOffset > (m_bBom ? 3u : 0u))
        return false;
    const std::size_t lineStart = m_text.rfind(u'\n') + 1; // npos + 1 is 0
    nLine = 1 + static_cast<std::uint64_t>(std::count(m_text.begin(), m_text.end(), u'\n'));
    nColumn = 1;
    for (std::size_t i = lineStart; i < m_text.size(); ++nColumn)
        KvNextCodePoint(m_text.data(), m_text.size(), i);
    return true;
}

// Parts that are not known are left out: with a name and a place it reads "name:2:3: error: ...",
// with a name alone "name: error: ...", with neither "error: ...".
std::string CUtf8Text::FormatError(const char16_t* pszName) const
{
    if (m_status == statusOk)
        return std::string();
    std::string where;
    if (pszName)
    {
        const std::size_t length = std::char_traits<char16_t>::length(pszName);
        where = KvToUtf8(KvVisibleText(pszName, length).c_str()) + ":";
    }
    std::uint64_t line = 0, column = 0;
    if (GetErrorPlace(line, column))
    {
        char place[48];
        std::snprintf(place, sizeof place, "%llu:%llu:", static_cast<unsigned long long>(line),
                      static_cast<unsigned long long>(column));
        where += place;
    }
    return where + (where.empty() ? "" : " ") + "error: " + GetErrorMessage();
}

} // namespace kvparser
