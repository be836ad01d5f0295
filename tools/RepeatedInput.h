// The inputs of one run name distinct files and streams. One stream given
// twice (-, /dev/stdin, /proc/self/fd/0) would be read by two readers, each
// getting a part, cut wherever the reads fall; one file given twice would
// be checked twice.
#ifndef KVEXAMPLES_REPEATEDINPUT_H
#define KVEXAMPLES_REPEATEDINPUT_H

#include <string>
#include <vector>

namespace kvexample
{
// False with a message when an input is the same file or stream as an
// earlier one ("-" for standard input), under any name. An input that
// cannot be found is left to the reading, which reports it.
bool RefuseRepeatedInputs(const std::vector<std::string>& inputs, std::string& error);
} // namespace kvexample

#endif
