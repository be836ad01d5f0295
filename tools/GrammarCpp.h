// The C++ form of a loaded grammar: a header that declares its tables,
// lists, datums and flags under a prefix, and a source that defines them
// element for element as the loader built them.
#ifndef KVEXAMPLE_GRAMMARCPP_H
#define KVEXAMPLE_GRAMMARCPP_H

#include <KvParser.h>

#include <string>

namespace kvexample
{

struct GrammarCppNames
{
    std::string prefix;     // NAME of NAME_Top, NAME_Apply, ...
    std::string header;     // the header's file name, as the source includes it
    std::string sourceName; // the grammar file, named in the comment on top
};

// False, with a reason, for a prefix that is no C++ identifier.
bool CheckGrammarPrefix(const std::string& prefix, std::string& error);

std::string GrammarCppHeader(const CGrammarText& grammar, const GrammarCppNames& names);
std::string GrammarCppSource(const CGrammarText& grammar, const GrammarCppNames& names);

} // namespace kvexample

#endif
