// Export macro and version of the KvParser library.
#ifndef KVPARSER_KVEXPORT_H
#define KVPARSER_KVEXPORT_H

#define KVPARSER_VERSION_MAJOR 6
#define KVPARSER_VERSION_MINOR 2
#define KVPARSER_VERSION_PATCH 0
#define KVPARSER_VERSION_TWEAK 0
#define KVPARSER_VERSION_STRING "6.2.0.0"

// Symbols are hidden by default; this macro marks what the library exports:
// the classes (whole) and the three module entry points.
#define KVPARSER_API __attribute__((visibility("default")))

// Everything the library declares lives in the namespace kvparser. Its names
// are also global, as they were before the namespace, unless the host defines
// KVPARSER_NO_GLOBAL_NAMES before the first of the library's headers: then a
// host with its own CString, CFile or CParser writes kvparser::CParser.
namespace kvparser
{
}
#ifndef KVPARSER_NO_GLOBAL_NAMES
using namespace kvparser;
#endif

#endif
