// The shape of each table, as one look at its elements tells it: fields
// that no element can have, look-ahead elements in places where they cannot
// work, repeated groups and choices that are not closed.
#ifndef KVPARSER_SRC_TABLESHAPECHECK_H
#define KVPARSER_SRC_TABLESHAPECHECK_H

#include "grammar/CheckFindings.h"

namespace kvparser
{

void CheckTableShapes(const TableWalk& walk, FindingList& findings);

} // namespace kvparser

#endif
