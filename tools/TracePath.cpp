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

// A device that takes every write at once and keeps nothing: /dev/null, and
// /dev/full, whose every write fails (a way to see how a trace that cannot
// be written is handled).
bool IsDiscardingDevice(const struct stat& info)
{
    if (!S_ISCHR(info.st_mode))
        return false;
    for (const char* device : {"/dev/null", "/dev/full"})
    {
        struct stat known;
        if (::stat(device, &known) == 0 && S_ISCHR(known.st_mode) && known.st_rdev == info.st_rdev)
            return true;
    }
    return false;
}

// What the file is when a trace cannot go to it, or null (the caller tells
// a directory apart). A FIFO without a reader would block the run in open,
// a socket cannot be opened, and a device other than those above is no
// place for a trace.
const char* SpecialFileKind(const struct stat& info)
{
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || IsDiscardingDevice(info))
        return nullptr;
    if (S_ISFIFO(info.st_mode))
        return "a FIFO";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    return "a device";
}

std::string SpecialFileMessage(const std::string& quoted, const char* kind)
{
    return "cannot write the trace file " + quoted + ": it is " + kind +
           " (a trace goes to a regular file, or to /dev/null)";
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
// The input that is the same file as the trace, or null.
const std::string* InputAt(const struct stat& trace, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs)
    {
        struct stat other;
        bool known = input == "-" ? ::fstat(0, &other) == 0 : ::stat(input.c_str(), &other) == 0;
        if (known && SameFile(trace, other))
            return &input;
    }
    return nullptr;
}

// False with a message when the trace, which exists, may not be written.
bool MayReplace(const std::string& path, const struct stat& trace,
                const std::vector<std::string>& inputs, std::string& error)
{
    const std::string quoted = "'" + path + "'";
    if (const std::string* input = InputAt(trace, inputs))
        error = "the trace file " + quoted + " is also an input (" +
                (*input == "-" ? std::string("standard input") : "'" + *input + "'") +
                "); choose another name";
    else if (S_ISDIR(trace.st_mode))
        error = "cannot write the trace file " + quoted + ": it is a directory";
    else if (const char* kind = SpecialFileKind(trace))
        error = SpecialFileMessage(quoted, kind);
    else if (S_ISREG(trace.st_mode) && trace.st_size > 0 && !HoldsTrace(path))
        error = "the trace file " + quoted +
                " exists and is not a trace that kvcheck wrote; remove it or choose another name";
    return error.empty();
}
} // namespace

bool PrepareTracePath(const std::string& path, const std::vector<std::string>& inputs,
                      std::string& error)
{
    struct stat trace;
    if (::stat(path.c_str(), &trace) == 0 && !MayReplace(path, trace, inputs, error))
        return false;
    // Without blocking, and looked at again once open: the name may have
    // been made a FIFO or a device since.
    const std::string quoted = "'" + path + "'";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0)
    {
        error = "cannot write the trace file " + quoted + ": " + std::strerror(errno);
        return false;
    }
    const char* kind = ::fstat(fd, &trace) == 0 ? SpecialFileKind(trace) : nullptr;
    ::close(fd);
    if (kind)
        error = SpecialFileMessage(quoted, kind);
    return kind == nullptr;
}
