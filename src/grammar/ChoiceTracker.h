// ChoiceTracker: follows the choices of one table, element by element. A
// choice opens at a PRS_ALT element and ends at the next element whose code
// ends passing over (PRS_ALT_LAST or PRS_LOOP_END). A look-ahead or flag
// element that is true goes straight on without its code, so it opens and
// extends no choice; passed over, it ends one as any element with its code.
#ifndef KVPARSER_SRC_CHOICETRACKER_H
#define KVPARSER_SRC_CHOICETRACKER_H

#include "grammar/ElementRules.h"

#include <vector>

namespace kvparser
{

class ChoiceTracker
{
public:
    enum class Place
    {
        Outside,     // no choice is open
        Alternative, // an alternative that opens or extends the choice
        Closing,     // the choice's last alternative
        Amid,        // an element amid an open choice that is none of it
    };

    // Where element i, e, stands.
    Place Take(const PRS_ELEM& e, int i)
    {
        if (e.nFlow == PRS_ALT && !IsLookAhead(e.nKind))
        {
            if (m_nStart < 0)
            {
                m_nStart = i;
                m_aAlternatives.clear();
            }
            m_aAlternatives.push_back(i);
            return Place::Alternative;
        }
        if (m_nStart < 0)
            return Place::Outside;
        if (e.nFlow == PRS_ALT_LAST || e.nFlow == PRS_LOOP_END)
        {
            m_aAlternatives.push_back(i);
            m_nStart = -1;
            return Place::Closing;
        }
        return Place::Amid;
    }

    bool IsOpen() const { return m_nStart >= 0; }
    // The element that opened the choice that is open.
    int GetStart() const { return m_nStart; }
    // The alternatives of the choice that is open or that closed last.
    const std::vector<int>& GetAlternatives() const { return m_aAlternatives; }

private:
    int m_nStart = -1;
    std::vector<int> m_aAlternatives;
};

} // namespace kvparser

#endif
