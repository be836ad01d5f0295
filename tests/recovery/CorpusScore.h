// How well a checker finds the seeded mistakes of a corpus: its reports
// (one JSON object a line, as kvcheck --format=json writes them) matched to
// the mistakes by file and line.
#ifndef KVTEST_CORPUSSCORE_H
#define KVTEST_CORPUSSCORE_H

#include "SeededCorpus.h"

#include <string>
#include <vector>

namespace kvtest
{
// One error that the checker reported; nLine is 0 when it gave none.
struct ReportedError
{
    std::string file;
    int nLine = 0;
    std::string message;
};

// The reports in the JSON lines of text; a line that is not such an object
// is kept as a report without file and line, so that it counts against the
// checker.
std::vector<ReportedError> ReadReports(const std::string& text);

class CCorpusScore
{
public:
    // Each seeded mistake claims the first report of its file, not claimed
    // before, at its line or the line where it shows; the reports left
    // over are further errors.
    void Add(const std::vector<CorpusFile>& files, const std::vector<ReportedError>& reports);

    int Seeded() const { return m_nSeeded; }
    int Found() const { return m_nFound; }
    int Further() const { return m_nFurther; }
    double FoundShare() const { return m_nSeeded ? double(m_nFound) / m_nSeeded : 1.0; }
    // Further errors per seeded mistake.
    double FurtherRate() const { return m_nSeeded ? double(m_nFurther) / m_nSeeded : 0.0; }
    // "FILE:LINE: KIND" of every mistake not found, and "FILE:LINE: MESSAGE"
    // of every further error.
    const std::vector<std::string>& Missed() const { return m_missed; }
    const std::vector<std::string>& Extra() const { return m_extra; }

private:
    int m_nSeeded = 0;
    int m_nFound = 0;
    int m_nFurther = 0;
    std::vector<std::string> m_missed;
    std::vector<std::string> m_extra;
};
} // namespace kvtest

#endif
