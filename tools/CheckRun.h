// A run of kvcheck over its inputs: each input read once and checked by a
// checker of its own thread, the diagnostics printed in the order of the
// inputs, the progress shown on a terminal, and the exit status.
#ifndef KVEXAMPLES_CHECKRUN_H
#define KVEXAMPLES_CHECKRUN_H

#include "Diagnostic.h"

#include <string>
#include <vector>

// The largest --max-depth; the stack of every checking thread is sized
// for it (see CheckRun.cpp).
constexpr long long kMaxDepthLimit = 100000;
constexpr long long kMaxJobs = 1024;
constexpr long long kMaxErrorsLimit = 1000000;

struct CheckOptions
{
    bool bBytes = false;
    bool bExcerpt = true; // the source line and a caret under each diagnostic
    bool bHaveTrace = false;
    std::string trace;
    int nMaxDepth = 1024;
    int nJobs = 1;
    // Errors reported of one file at most (0: all); with bFirstError the
    // check ends at the first, without recovery.
    int nMaxErrors = 20;
    bool bFirstError = false;
    unsigned long long nMaxBytes = kvexample::kMaxInputBytes;
    DiagnosticFormat format = DiagnosticFormat::text;
    bool bColor = false; // "error:", "note:" and the caret in colour
    std::vector<std::string> files;
};

// Checks every file and returns the exit status: 0 all valid, 1 some
// failed, 2 some could not be read (or the trace could not be written).
int RunChecks(const CheckOptions& options);

#endif
