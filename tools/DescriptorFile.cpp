/*
 * Reads a path or standard input through a file descriptor and throws once the input exceeds a
 * byte bound. OpenInput has to succeed before Read, which otherwise throws with EBADF. Read counts
 * the bytes it delivers across calls, and Close, which the destructor also runs, closes only a
 * descriptor that was opened here.
 */
#include "DescriptorFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvexample
{
CDescriptorFile::~CDescriptorFile()
{
    Close();
}

bool CDescriptorFile::OpenInput(const std::string& arg, std::string& error)
{
    Close();
    if (arg == "-")
        m_fd = 0;
    else
    {
        do
            m_fd = ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
        {
            error = std::string("cannot open the file: ") + std::strerror(errno);
            return false;
        }
        m_bOwn = true;
    }
    // Opening a directory with O_RDONLY succeeds, so the type needs its own check. If fstat fails,
    // the input is let through.
    struct stat info;
    if (::fstat(m_fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        Close();
        error = "cannot read the file: it is a directory";
        return false;
    }
    return true;
}

unsigned CDescriptorFile::Read(void* buffer, unsigned count)
{
    if (m_fd < 0)
        throw CFileException("the file is not open", EBADF);
    if (m_nRead >= m_nMaxBytes)
    {
        // One byte more tells an input of exactly the bound from a longer one.
        char probe;
        ssize_t got;
        do
            got = ::read(m_fd, &probe, 1);
        while (got < 0 && errno == EINTR);
        if (got == 0)
            return 0;
        m_bTooLarge = true;
        throw CFileException("the input is too large", EFBIG);
    }
    // With a bound of 10 and 8 bytes read, a request for 100 becomes 2. The subtraction cannot
    // wrap, because the branch above handles m_nRead at or past the bound.
    if (count > m_nMaxBytes - m_nRead)
        count = static_cast<unsigned>(m_nMaxBytes - m_nRead);
    ssize_t got;
    do
        got = ::read(m_fd, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw CFileException(std::string("cannot read: ") + std::strerror(errno), errno);
    m_nRead += static_cast<std::uint64_t>(got);
    return static_cast<unsigned>(got);
}

void CDescriptorFile::Close()
{
    if (m_bOwn && m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_bOwn = false;
}
} // namespace kvexample
