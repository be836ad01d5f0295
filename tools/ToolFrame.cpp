#include "ToolFrame.h"

#include <KvParser.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace kvexample
{
namespace
{
// The reason of the first failed write of standard output. A failed write
// leaves the stream's error flag set but its buffer empty, so that a later
// fflush succeeds: the reason is kept when the write fails.
int g_nOutputError = 0;

bool NoteOutput(bool bWritten)
{
    if (!bWritten && g_nOutputError == 0)
        g_nOutputError = errno ? errno : EIO;
    return bWritten && !std::ferror(stdout);
}
} // namespace

bool PrintOut(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    const int written = std::vprintf(format, arguments);
    va_end(arguments);
    return NoteOutput(written >= 0);
}

bool WriteOut(const std::string& text)
{
    return NoteOutput(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

int CToolFrame::Main(int argc, char** argv, CTool& tool)
{
    // A reader that goes away (kvtok FILE | head) is a write error like any
    // other, reported with exit status 2, not a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int status = 2;
    try
    {
        status = ReadAndRun(argc, argv, tool);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", m_description.name, e.what());
        status = 2;
    }
    return FinishOutput(status);
}

int CToolFrame::ReadAndRun(int argc, char** argv, CTool& tool)
{
    bool bHelp = false, bVersion = false;
    std::vector<std::string> files;
    std::string error;
    COptionReader reader(argc, argv);
    std::vector<ToolOption> options = tool.Options(reader);
    AddFrameOptions(options, bHelp, bVersion);
    if (!reader.Read(std::move(options), files, error))
        return UsageError(error);
    if (bHelp)
        return WriteOut(m_description.usage) ? 0 : 2;
    if (bVersion)
        return PrintOut("%s (KvParser %s)\n", m_description.name, KVPARSER_VERSION_STRING) ? 0 : 2;
    if (!tool.TakeFiles(std::move(files), error))
        return UsageError(error);
    return tool.Run();
}

// -h, --help and --version: each ends the reading of the command line.
void CToolFrame::AddFrameOptions(std::vector<ToolOption>& options, bool& bHelp,
                                 bool& bVersion) const
{
    ToolOption help = FlagOption("help", bHelp, true);
    help.shortName = 'h';
    help.value = m_description.helpValue;
    help.bEndsReading = true;
    ToolOption version = FlagOption("version", bVersion, true);
    version.bEndsReading = true;
    options.push_back(help);
    options.push_back(version);
}

int CToolFrame::UsageError(const std::string& message) const
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", m_description.name, message.c_str(),
                 m_description.name);
    return 2;
}

int CToolFrame::FinishOutput(int status) const
{
    NoteOutput(std::fflush(stdout) == 0);
    if (std::ferror(stdout))
    {
        std::fprintf(stderr, "%s: cannot write the output: %s\n", m_description.name,
                     std::strerror(g_nOutputError ? g_nOutputError : EIO));
        status = 2;
    }
    // Standard error cannot report its own fault: the status alone says it.
    if (std::fflush(stderr) != 0 || std::ferror(stderr))
        status = 2;
    return status;
}
} // namespace kvexample
