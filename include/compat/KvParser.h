// For programs written before the headers moved into KvParser/: the include
// path of the installed package also names this folder, so that
// #include <KvParser.h> still brings in the whole interface. New programs
// write #include <KvParser/KvParser.h>.
#ifndef KVPARSER_COMPAT_KVPARSER_H
#define KVPARSER_COMPAT_KVPARSER_H

#include <KvParser/KvParser.h>

#endif
