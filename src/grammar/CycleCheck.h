// Tables that reach themselves again through sub-tables entered before a
// token is read: the walk would enter them for ever. Each strongly
// connected part of the graph of such entries gives one finding, which
// names one cycle through the part's first table, in order.
#ifndef KVPARSER_SRC_CYCLECHECK_H
#define KVPARSER_SRC_CYCLECHECK_H

#include "grammar/CheckFindings.h"
#include "grammar/EmptyLoopCheck.h"

#include <vector>

namespace kvparser
{

void CheckCycles(const TableWalk& walk, const std::vector<EntryEdge>& edges, FindingList& findings);

} // namespace kvparser

#endif
