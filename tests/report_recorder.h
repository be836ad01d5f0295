// Collects what ProgramError reports while a recorder is alive, so that a
// test can check the source, the line and the text of each report.
#ifndef KVPARSER_TESTS_REPORT_RECORDER_H
#define KVPARSER_TESTS_REPORT_RECORDER_H

#include "ProgramError.h"

#include <string>
#include <vector>

struct ProgramErrorReport
{
    std::u16string source;
    int line;
    bool hasText; // false when the text argument was null
    std::u16string text;
};

class ReportRecorder
{
public:
    ReportRecorder()
    {
        Storage().clear();
        m_previous = SetProgramErrorHandler(&Record);
    }
    ~ReportRecorder() { SetProgramErrorHandler(m_previous); }
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;

    const std::vector<ProgramErrorReport>& Reports() const { return Storage(); }
    void Clear() { Storage().clear(); }

private:
    static std::vector<ProgramErrorReport>& Storage()
    {
        static std::vector<ProgramErrorReport> reports;
        return reports;
    }
    static void Record(const char16_t* source, int line, const char16_t* text)
    {
        Storage().push_back({source ? source : u"", line, text != nullptr, text ? text : u""});
    }

    ProgramErrorHandler m_previous;
};

#endif
