/*
 * Compares the inputs by device and inode number instead of by name, so that links and different
 * spellings of one path count as the same input. One pass is enough, as the map holds the inputs
 * already met.
 */
#include "RepeatedInput.h"

#include <map>
#include <sys/stat.h>
#include <utility>

namespace kvexample
{
namespace
{
// The file or stream that a name stands for.
using Identity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& input, Identity& identity)
{
    struct stat info;
    if ((input == "-" ? ::fstat(0, &info) : ::stat(input.c_str(), &info)) != 0)
        return false;
    identity = Identity(info.st_dev, info.st_ino);
    return true;
}

std::string Shown(const std::string& input)
{
    return input == "-" ? "'-' (standard input)" : "'" + input + "'";
}
} // namespace

bool RefuseRepeatedInputs(const std::vector<std::string>& inputs, std::string& error)
{
    std::map<Identity, const std::string*> seen;
    for (const std::string& input : inputs)
    {
        Identity identity;
        if (!IdentityOf(input, identity))
            continue;
        // emplace keeps an existing entry, so on a repeat it leads to the earlier name for the
        // message.
        auto earlier = seen.emplace(identity, &input);
        if (!earlier.second)
        {
            error = Shown(input) + " is the same input as " + Shown(*earlier.first->second) +
                    "; give each input once";
            return false;
        }
    }
    return true;
}
} // namespace kvexample
