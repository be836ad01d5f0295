// AlwaysMatching: the tables that match whatever the tokens, as long as the
// action object accepts. A table always matches when nothing in it can fail
// by itself and each of its requirements (a required sub-table element, or
// a choice, met by any of its sub-table alternatives) is a table that always
// matches. The least such answer is found from the tables without
// requirements outwards, so cycles of tables that only require one another
// do not count.
#ifndef KVPARSER_SRC_ALWAYSMATCHING_H
#define KVPARSER_SRC_ALWAYSMATCHING_H

#include "grammar/ChoiceTracker.h"
#include "grammar/TableWalk.h"

#include <vector>

namespace kvparser
{

class AlwaysMatching
{
public:
    // A choice closed by PRS_ALT_LAST: its alternatives, in order.
    struct Choice
    {
        int nTable;
        std::vector<int> alternatives;
    };

    explicit AlwaysMatching(const TableWalk& walk);

    bool Always(int nTable) const;
    // Every closed choice, in the order of the tables and of their elements.
    const std::vector<Choice>& GetChoices() const;

private:
    struct TableState
    {
        bool bCanFail = false;
        int nPending = 0; // requirements not met yet
        bool bAlways = false;
    };

    void Learn(int nTable);
    void TakeElement(int nTable, int i, ChoiceTracker::Place place,
                     const std::vector<int>& alternatives);
    void Require(int nTable, const std::vector<int>& elements);
    void Propagate();

    const TableWalk& m_walk;
    std::vector<TableState> m_tables;
    std::vector<Choice> m_choices;
    std::vector<bool> m_requirementMet;
    std::vector<int> m_requirementOwner;
    std::vector<std::vector<int>> m_requiredBy; // per table: the requirements it meets
};

} // namespace kvparser

#endif
