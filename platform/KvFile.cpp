/*
 * Reads and writes files through POSIX descriptors, with one 64 KiB buffer that serves both
 * directions. While m_writing is false, the bytes from m_bufPos to m_bufLen are read ahead and not
 * yet delivered; while it is true, the bytes from 0 to m_bufLen wait to be written. A change of
 * direction settles the buffer first: a read flushes, a write seeks back over the unread bytes.
 * Text mode, on top of this, translates line ends and stops reading at 0x1A. Failed reads and
 * writes throw CFileException, while a failed system open makes Open return false.
 */
#include "KvFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvparser
{

namespace
{
constexpr std::size_t kBufferSize = 64 * 1024;

std::string Describe(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

// How many of the first count bytes hold neither CR nor 0x1A.
std::size_t PlainRun(const unsigned char* bytes, std::size_t count)
{
    const void* cr = std::memchr(bytes, '\r', count);
    if (cr)
        count = static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - bytes);
    // This search covers only the bytes before the CR, so the nearer mark wins: for a, b, 0x1A, c,
    // CR the CR cuts count to 4 and the 0x1A then cuts it to 2.
    const void* end = std::memchr(bytes, 0x1A, count);
    if (end)
        count = static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes);
    return count;
}
} // namespace

CFileException::CFileException(const std::string& what, int error)
    : std::runtime_error(what), m_lOsError(error)
{
}

CFile::CFile() = default;

CFile::~CFile()
{
    CloseNoThrow();
}

bool CFile::Open(const char16_t* path, unsigned flags, CFileException* pError)
{
    // A file still open is closed first, and a failure to write its pending bytes goes unreported
    // here; Close called beforehand would throw it.
    CloseNoThrow();
    if (!path)
    {
        if (pError)
            *pError = CFileException("no file name", EINVAL);
        return false;
    }
    // modeReadWrite is tested before modeWrite; with neither, the file is opened for reading only.
    int access = (flags & modeReadWrite) ? O_RDWR : (flags & modeWrite) ? O_WRONLY : O_RDONLY;
    // An existing file is emptied only when it is opened for writing.
    if (flags & modeCreate)
        access |=
            O_CREAT |
            ((flags & modeNoTruncate) || !(flags & (modeWrite | modeReadWrite)) ? 0 : O_TRUNC);
    std::string name = KvToUtf8(path);
    int fd;
    // A signal can interrupt the open (EINTR), so it is tried again. The process's umask reduces
    // 0666 for a new file, and O_CLOEXEC keeps the descriptor from passing to programs started
    // with exec.
    do
        fd = ::open(name.c_str(), access | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
    {
        if (pError)
            *pError = CFileException(Describe("cannot open file", errno), errno);
        return false;
    }
    // A directory opens on Linux but cannot be read: refuse it here, so
    // that callers see a failed open rather than a read error later.
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        if (pError)
            *pError = CFileException(Describe("cannot open file", EISDIR), EISDIR);
        return false;
    }
    m_fd = fd;
    m_buffer.reset(new unsigned char[kBufferSize]);
    m_bufPos = m_bufLen = 0;
    m_writing = false;
    return true;
}

// Replaces the buffer's content with the next bytes of the file, so it may be called only when
// m_bufPos has reached m_bufLen; unread bytes would be lost. False means the end of the file,
// while a failed read throws.
bool CFile::FillBuffer()
{
    if (m_fd < 0)
        throw CFileException("read from a file that is not open", EBADF);
    Flush();
    ssize_t got;
    do
        got = ::read(m_fd, m_buffer.get(), kBufferSize);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw CFileException(Describe("cannot read file", errno), errno);
    m_bufPos = 0;
    m_bufLen = static_cast<std::size_t>(got);
    return got > 0;
}

unsigned CFile::ReadBuffered(void* buffer, unsigned count)
{
    if (m_writing)
        Flush();
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    // One read may give fewer bytes than asked for, as pipes do, so the loop goes on until count
    // is met or the file ends. A short result therefore means the end.
    while (done < count)
    {
        if (m_bufPos == m_bufLen && !FillBuffer())
            break;
        std::size_t take = m_bufLen - m_bufPos;
        if (take > count - done)
            take = count - done;
        std::memcpy(out + done, m_buffer.get() + m_bufPos, take);
        m_bufPos += take;
        done += static_cast<unsigned>(take);
    }
    return done;
}

// Copies plain runs whole and looks singly only at the bytes that stop them. A CR is not taken
// before the byte after it is known, so a pair split over two buffers or two calls is still
// joined: a, CR, LF, b gives a, LF, b.
unsigned CFile::ReadText(void* buffer, unsigned count, bool& endMark)
{
    if (m_writing)
        Flush();
    auto* out = static_cast<unsigned char*>(buffer);
    unsigned done = 0;
    while (done < count)
    {
        if (m_bufPos == m_bufLen && !FillBuffer())
            break;
        const unsigned char* in = m_buffer.get();
        while (done < count && m_bufPos < m_bufLen)
        {
            // The bytes up to the next CR or 0x1A go over in one copy.
            const std::size_t run =
                PlainRun(in + m_bufPos, std::min<std::size_t>(count - done, m_bufLen - m_bufPos));
            std::memcpy(out + done, in + m_bufPos, run);
            done += static_cast<unsigned>(run);
            m_bufPos += run;
            if (done == count || m_bufPos == m_bufLen)
                break;
            unsigned char byte = in[m_bufPos];
            if (byte == 0x1A)
            {
                // m_bufPos stays on the 0x1A, so it is not delivered; the caller keeps endMark and
                // reads no further.
                endMark = true;
                return done;
            }
            if (byte == '\r')
            {
                if (m_bufPos + 1 == m_bufLen)
                {
                    // The LF that may follow lies beyond the buffer: keep
                    // the CR in place while the buffer is refilled.
                    m_buffer[0] = '\r';
                    // Index 0 holds the CR, so the read fills from index 1 on. At the end of the
                    // file got is 0, m_bufLen becomes 1, and the CR is delivered like any other
                    // byte.
                    ssize_t got;
                    do
                        got = ::read(m_fd, m_buffer.get() + 1, kBufferSize - 1);
                    while (got < 0 && errno == EINTR);
                    if (got < 0)
                        throw CFileException(Describe("cannot read file", errno), errno);
                    m_bufPos = 0;
                    m_bufLen = 1 + static_cast<std::size_t>(got);
                    in = m_buffer.get();
                }
                if (m_bufPos + 1 < m_bufLen && in[m_bufPos + 1] == '\n')
                {
                    ++m_bufPos; // CR LF is delivered as the LF alone
                    continue;
                }
            }
            out[done++] = byte;
            ++m_bufPos;
        }
    }
    return done;
}

unsigned CFile::Read(void* buffer, unsigned count)
{
    if (m_fd < 0)
        throw CFileException("read from a file that is not open", EBADF);
    return ReadBuffered(buffer, count);
}

void CFile::Write(const void* buffer, unsigned count)
{
    if (m_fd < 0)
        throw CFileException("write to a file that is not open", EBADF);
    // With 65536 bytes read ahead and 100 of them delivered, the seek goes back 65436 bytes.
    // ESPIPE is let pass because a pipe has no position to move.
    if (!m_writing)
    {
        // The read-ahead has moved the file position past what the caller
        // has read: move it back, so that the bytes go where reading stopped.
        if (m_bufLen > m_bufPos &&
            ::lseek(m_fd, -static_cast<off_t>(m_bufLen - m_bufPos), SEEK_CUR) < 0 &&
            errno != ESPIPE)
            throw CFileException(Describe("cannot seek in file", errno), errno);
        m_bufPos = m_bufLen = 0;
        m_writing = true;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (count > 0)
    {
        // A full buffer is written out only when more bytes come, so a call that exactly fills it
        // leaves 64 KiB pending until a later write, a read, Flush or closing.
        if (m_bufLen == kBufferSize)
        {
            Flush();
            m_writing = true; // Flush leaves write mode; the rest of this write follows
        }
        std::size_t take = kBufferSize - m_bufLen;
        if (take > count)
            take = count;
        std::memcpy(m_buffer.get() + m_bufLen, in, take);
        m_bufLen += take;
        in += take;
        count -= static_cast<unsigned>(take);
    }
}

void CFile::Flush()
{
    // Outside write mode nothing may be written: m_bufLen then counts bytes read ahead, which
    // would go into the file a second time.
    if (m_fd < 0 || !m_writing)
        return;
    std::size_t done = 0;
    // The system may take only part of the bytes at once, so done moves on until all are out.
    while (done < m_bufLen)
    {
        ssize_t put = ::write(m_fd, m_buffer.get() + done, m_bufLen - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
        {
            int error = errno;
            // The pending bytes are given up, so that the CloseNoThrow that follows in Close does
            // not write them again after a part has already gone out.
            m_bufLen = 0;
            throw CFileException(Describe("cannot write file", error), error);
        }
        done += static_cast<std::size_t>(put);
    }
    m_bufPos = m_bufLen = 0;
    m_writing = false;
}

void CFile::Close()
{
    if (m_fd < 0)
        return;
    try
    {
        Flush();
    }
    catch (...)
    {
        // The descriptor is released even when the flush fails, and the caller still gets the
        // exception.
        CloseNoThrow();
        throw;
    }
    CloseNoThrow();
}

void CFile::CloseNoThrow()
{
    if (m_fd < 0)
        return;
    if (m_writing && m_bufLen > 0)
    {
        // Best effort: a destructor cannot report a failed write.
        std::size_t done = 0;
        while (done < m_bufLen)
        {
            ssize_t put = ::write(m_fd, m_buffer.get() + done, m_bufLen - done);
            if (put < 0 && errno == EINTR)
                continue;
            // A result of 0 ends the loop too, since without progress it might never finish.
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
    }
    ::close(m_fd);
    // The -1 marks the file as closed, so a second close, such as the destructor's after Close,
    // returns at once and cannot close a descriptor number that the system has meanwhile given to
    // another file.
    m_fd = -1;
    m_buffer.reset();
    m_bufPos = m_bufLen = 0;
    m_writing = false;
}

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile() = default;

bool CStdioFile::Open(const char16_t* path, unsigned flags, CFileException* pError)
{
    // Both are set anew for each file: an end mark left from the previous one would make Read
    // return 0 at once.
    m_bText = (flags & typeBinary) == 0;
    m_bEndMark = false;
    return CFile::Open(path, flags, pError);
}

unsigned CStdioFile::Read(void* buffer, unsigned count)
{
    if (!m_bText)
        return CFile::Read(buffer, count);
    // Tested before the end mark, so that a closed file throws rather than looking like one read
    // to its end.
    if (!IsOpen())
        throw CFileException("read from a file that is not open", EBADF);
    if (m_bEndMark)
        return 0;
    return ReadText(buffer, count, m_bEndMark);
}

void CStdioFile::WriteString(const char16_t* text)
{
    if (!text)
        return;
    std::string utf8 = KvToUtf8(text);
    std::string out;
    out.reserve(utf8.size() + 16);
    // Going byte by byte works because 0x0A occurs in UTF-8 only as the line feed itself. In text
    // mode a, LF, b becomes a, CR, LF, b; a CR already in front of the LF stays, which gives CR,
    // CR, LF.
    for (char c : utf8)
    {
        if (c == '\n' && m_bText)
            out.push_back('\r');
        out.push_back(c);
    }
    Write(out.data(), static_cast<unsigned>(out.size()));
}

} // namespace kvparser
