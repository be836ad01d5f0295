// kvgrammar parse: every input checked against a loaded grammar with the
// built-in token classes, each by a checker of its own on one of N
// threads, the reports printed in the order of the inputs.
#ifndef KVEXAMPLE_GRAMMARRUN_H
#define KVEXAMPLE_GRAMMARRUN_H

#include <KvParser.h>

#include <string>
#include <vector>

namespace kvexample
{

struct GrammarRunOptions
{
    int nJobs = 1;
    int nMaxDepth = 0; // 0: the grammar's %depth, else 1024
    bool bJson = false;
    bool bExcerpt = true;
    bool bTree = false; // print the tree of every input that matches
    // Errors reported of one input at most, after each but the last of
    // which the grammar's %recover lines go on (0: every one).
    int nMaxErrors = 20;
    std::vector<std::string> inputs;
};

// The trees (--tree) go to standard output, the reports to standard error.
// Returns the exit status: 0 every input matches, 1 some do not or are not
// UTF-8, 2 some cannot be read or the reports cannot be written.
int RunGrammar(const CGrammarText& grammar, const GrammarRunOptions& options);

} // namespace kvexample

#endif
