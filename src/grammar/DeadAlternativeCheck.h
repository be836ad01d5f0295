// Alternatives that the walk never tries: an alternative before them always
// matches, whatever the tokens, so the choice never gets past it.
#ifndef KVPARSER_SRC_DEADALTERNATIVECHECK_H
#define KVPARSER_SRC_DEADALTERNATIVECHECK_H

#include "grammar/CheckFindings.h"

namespace kvparser
{

void CheckDeadAlternatives(const TableWalk& walk, FindingList& findings);

} // namespace kvparser

#endif
