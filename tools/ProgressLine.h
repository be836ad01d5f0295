// The progress line that kvcheck draws on a terminal while it checks: the
// files being checked at the moment, fitted to the terminal's width, so
// that "\r\033[K" always clears the whole of it.
#ifndef KVEXAMPLES_PROGRESSLINE_H
#define KVEXAMPLES_PROGRESSLINE_H

#include <cstddef>
#include <string>
#include <vector>

namespace kvexample
{
// A file being checked: its name as given ("-" for standard input) and its
// number among the files, from 1.
struct FileInProgress
{
    std::string name;
    std::size_t nNumber;
};

// "kvcheck: checking NAME (file 2 of 9)" for one file, "kvcheck: checking
// A, B and C (files 2, 3 and 7 of 9)" for several, or "kvcheck: checking
// A, B and 5 more (7 files of 9)" when not every name fits in width
// columns. Names are shown as in messages (MessageName, "<stdin>" for "-")
// and a long one is cut at its start with "..."; on a terminal too narrow
// for even that, the line itself is cut to fit. Empty when files is.
std::string ProgressText(const std::vector<FileInProgress>& files, std::size_t nTotal,
                         std::size_t nWidth);
} // namespace kvexample

#endif
