// The trace file of kvcheck: a path that the run may write without
// destroying anything.
#ifndef KVEXAMPLES_TRACEPATH_H
#define KVEXAMPLES_TRACEPATH_H

#include <string>
#include <vector>

// True when the trace may be written to path: it is none of the inputs
// (the same file under any name, standard input included), and it does not
// exist, is empty, is not a regular file (a device such as /dev/null), or
// holds a trace that kvcheck wrote before. It is then opened once for
// writing, without emptying it, to learn whether it can be; the code parser
// empties it when it opens it. False with a message otherwise.
bool PrepareTracePath(const std::string& path, const std::vector<std::string>& inputs,
                      std::string& error);

#endif
