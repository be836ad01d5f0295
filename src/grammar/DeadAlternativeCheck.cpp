/*
 * Takes the choices from AlwaysMatching and adds at most one finding for each, placed at the
 * alternative right after the first sub-table that always matches.
 */
#include "grammar/DeadAlternativeCheck.h"

#include "GrammarCheck.h"
#include "grammar/AlwaysMatching.h"

namespace kvparser
{

void CheckDeadAlternatives(const TableWalk& walk, FindingList& findings)
{
    const AlwaysMatching always(walk);
    for (const AlwaysMatching::Choice& choice : always.GetChoices())
    {
        const WalkedTable& table = walk.GetAt(choice.nTable);
        // The last alternative is not examined, as none follows it; a + 1 also keeps an empty list
        // from wrapping.
        for (std::size_t a = 0; a + 1 < choice.alternatives.size(); ++a)
        {
            const int i = choice.alternatives[a];
            const int target = table.aTargets[static_cast<std::size_t>(i)];
            if (target < 0 || !always.Always(target))
                continue;
            // With alternatives at elements 2, 5 and 7, where 5 always matches, the finding sits
            // at 7 and names 5.
            findings.push_back({PRS_CHECK_DEAD_ALT, choice.nTable, choice.alternatives[a + 1],
                                u"alternative that is never tried: the alternative at element " +
                                    CheckNumber(i) + u" (" + CheckTableName(walk, target) +
                                    u") always matches, also without reading a token"});
            // Any further alternatives are cut off by the same one.
            break;
        }
    }
}

} // namespace kvparser
