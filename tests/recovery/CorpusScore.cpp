/*
 * Turns the checker's output into reports and scores them against the mistakes known to be in each
 * file. ReadReports picks its fields out of each line by plain text search, without a JSON parser;
 * Add then groups the reports by file name and lets the mistakes claim them one at a time. The
 * counts and lists grow with each call of Add, so one CCorpusScore can sum up several batches.
 */
#include "CorpusScore.h"

#include <map>
#include <sstream>

namespace kvtest
{
namespace
{
// The JSON string that follows "key": in line, its escapes left as they
// are (the names and messages compared here need none undone).
bool StringAfter(const std::string& line, const std::string& key, std::string& value)
{
    // The blank after the colon is part of the search text, so a line written as "file":"a" does
    // not match.
    const std::string lead = "\"" + key + "\": \"";
    std::size_t at = line.find(lead);
    if (at == std::string::npos)
        return false;
    at += lead.size();
    value.clear();
    for (; at < line.size() && line[at] != '"'; ++at)
    {
        // Copies the backslash here and the escaped character below, so that an escaped quote does
        // not end the string.
        if (line[at] == '\\' && at + 1 < line.size())
            value += line[at++];
        value += line[at];
    }
    return at < line.size();
}

int NumberAfter(const std::string& line, const std::string& key)
{
    const std::string lead = "\"" + key + "\": ";
    const std::size_t at = line.find(lead);
    if (at == std::string::npos)
        return 0;
    int number = 0;
    for (std::size_t i = at + lead.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        number = number * 10 + (line[i] - '0');
    return number;
}
} // namespace

std::vector<ReportedError> ReadReports(const std::string& text)
{
    std::vector<ReportedError> reports;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        ReportedError report;
        if (!StringAfter(line, "file", report.file) ||
            !StringAfter(line, "message", report.message))
            report.message = line;
        else
            report.nLine = NumberAfter(line, "line");
        reports.push_back(report);
    }
    return reports;
}

void CCorpusScore::Add(const std::vector<CorpusFile>& files,
                       const std::vector<ReportedError>& reports)
{
    std::map<std::string, std::vector<const ReportedError*>> byFile;
    for (const ReportedError& report : reports)
        byFile[report.file].push_back(&report);
    for (const CorpusFile& file : files)
    {
        std::vector<const ReportedError*>& open = byFile[file.name];
        for (const SeededMistake& mistake : file.mistakes)
        {
            ++m_nSeeded;
            bool bFound = false;
            for (const ReportedError*& report : open)
                if (report &&
                    (report->nLine == mistake.nLine || report->nLine == mistake.nShownLine))
                {
                    report = nullptr;
                    bFound = true;
                    break;
                }
            if (bFound)
                ++m_nFound;
            else
                m_missed.push_back(file.name + ":" + std::to_string(mistake.nLine) + ": " +
                                   mistake.kind);
        }
    }
    // What is left, of the corpus's files and of any other name, is further.
    for (const auto& entry : byFile)
        for (const ReportedError* report : entry.second)
            if (report)
            {
                ++m_nFurther;
                m_extra.push_back(report->file + ":" + std::to_string(report->nLine) + ": " +
                                  report->message);
            }
}
} // namespace kvtest
