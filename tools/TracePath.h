// The trace file of kvcheck: a path that the run may write without
// destroying anything.
#ifndef KVEXAMPLES_TRACEPATH_H
#define KVEXAMPLES_TRACEPATH_H

#include <string>
#include <vector>

// True when the trace may be written to path: it is none of the inputs
// (the same file under any name, standard input included), and it does not
// exist, is empty, or holds a trace that kvcheck wrote before; or it is
// /dev/null or /dev/full. A FIFO, a socket, a directory and any other device
// are refused. It is then opened once for writing, without blocking and
// without emptying it, to learn whether it can be; the code parser empties
// it when it opens it. False with a message otherwise.
bool PrepareTracePath(const std::string& path, const std::vector<std::string>& inputs,
                      std::string& error);

#endif
