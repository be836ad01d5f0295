#include "TracePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Every trace begins with the line of the parse's driver, numbered 0 at
// level 0.
const char kTraceStart[] = "    0   0 Parse";

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HoldsTrace(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char start[sizeof kTraceStart - 1];
    ssize_t got = ::read(fd, start, sizeof start);
    ::close(fd);
    return got == static_cast<ssize_t>(sizeof start) &&
           std::memcmp(start, kTraceStart, sizeof start) == 0;
}
} // namespace

bool PrepareTracePath(const std::string& path, const std::vector<std::string>& inputs,
                      std::string& error)
{
    const std::string quoted = "'" + path + "'";
    struct stat trace;
    if (::stat(path.c_str(), &trace) == 0)
    {
        for (const std::string& input : inputs)
        {
            struct stat other;
            bool known =
                input == "-" ? ::fstat(0, &other) == 0 : ::stat(input.c_str(), &other) == 0;
            if (known && SameFile(trace, other))
            {
                error = "the trace file " + quoted + " is also an input (" +
                        (input == "-" ? std::string("standard input") : "'" + input + "'") +
                        "); choose another name";
                return false;
            }
        }
        if (S_ISDIR(trace.st_mode))
        {
            error = "cannot write the trace file " + quoted + ": it is a directory";
            return false;
        }
        if (S_ISREG(trace.st_mode) && trace.st_size > 0 && !HoldsTrace(path))
        {
            error = "the trace file " + quoted +
                    " exists and is not a trace that kvcheck wrote; remove it or choose another "
                    "name";
            return false;
        }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        error = "cannot write the trace file " + quoted + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}
