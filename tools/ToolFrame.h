// The frame that both tools run in: it reads the command line, answers
// --help and --version, reports bad usage, runs the tool, and turns every
// fault of writing standard output or standard error into exit status 2
// (with a message, where standard error still takes one).
#ifndef KVEXAMPLES_TOOLFRAME_H
#define KVEXAMPLES_TOOLFRAME_H

#include "OptionReader.h"

#include <string>
#include <vector>

namespace kvexample
{
// What a tool adds to the frame.
class CTool
{
public:
    virtual ~CTool() = default;
    // The tool's own options; the frame adds -h, --help and --version.
    // reader is the one that reads them, for an option with two values.
    virtual std::vector<ToolOption> Options(COptionReader& reader) = 0;
    // Called once every option is read: the files, and whether the whole
    // command line makes sense. False with a message for bad usage.
    virtual bool TakeFiles(std::vector<std::string> files, std::string& error) = 0;
    // Does the work and returns the exit status.
    virtual int Run() = 0;
};

struct ToolDescription
{
    const char* name;  // "kvtok", the start of every message
    const char* usage; // the text of --help
    // kvcheck has always taken --help=anything as --help.
    OptionValue helpValue;
};

class CToolFrame
{
public:
    explicit CToolFrame(const ToolDescription& description) : m_description(description) {}

    // The whole of main.
    int Main(int argc, char** argv, CTool& tool);

private:
    int ReadAndRun(int argc, char** argv, CTool& tool);
    void AddFrameOptions(std::vector<ToolOption>& options, bool& bHelp, bool& bVersion) const;
    int UsageError(const std::string& message) const;
    int FinishOutput(int status) const;

    ToolDescription m_description;
};

// printf to standard output; false once a write has failed, whose reason
// the frame reports at the end. A tool stops printing then.
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteOut(const std::string& text);
} // namespace kvexample

#endif
