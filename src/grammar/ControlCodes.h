// What each control code does with the result of its element. The
// interpreter follows this once per element it walks; the grammar checker
// follows the same description through every state a run can be in, so the
// two cannot disagree about a code.
#ifndef KVPARSER_SRC_CONTROLCODES_H
#define KVPARSER_SRC_CONTROLCODES_H

#include "ParseTable.h"

#include <cstdint>

namespace kvparser
{

inline bool ValidControlCode(std::int32_t nFlow)
{
    return nFlow >= PRS_MUST && nFlow <= PRS_LOOP_END;
}

// The name of a control code; null for a value that is none.
inline const char16_t* ControlCodeName(std::int32_t nFlow)
{
    switch (nFlow)
    {
    case PRS_MUST:
        return u"PRS_MUST";
    case PRS_COMMIT:
        return u"PRS_COMMIT";
    case PRS_OPTION:
        return u"PRS_OPTION";
    case PRS_ALT:
        return u"PRS_ALT";
    case PRS_ALT_LAST:
        return u"PRS_ALT_LAST";
    case PRS_LOOP:
        return u"PRS_LOOP";
    case PRS_LOOP_END:
        return u"PRS_LOOP_END";
    default:
        return nullptr;
    }
}

// Where the walk goes after a control code.
enum class ControlStep : std::uint8_t
{
    GoOn,          // the next element
    StartLoop,     // the next element; this one is the loop start from now on
    RepeatElement, // this element again: it is repeated on its own
    JumpBack,      // the loop start: the group's iteration is done
    FailRequired,  // the run fails; a committed run also aborts the parse
    Fail,          // the run fails, without aborting
    Invalid,       // not a control code: the walk goes on with the next element
};

// Applies control code nFlow to a run: a record with the bool members result
// (the element's result, or the one that stands when it is passed over),
// passing, inLoop and committed, which the code may change. bAbort, the
// parse's abort flag, is read for PRS_ALT only.
template <class Run>
__attribute__((always_inline)) inline ControlStep FollowControlCode(std::int32_t nFlow, Run& run,
                                                                    const bool& bAbort)
{
    switch (nFlow)
    {
    case PRS_MUST:
        return run.result ? ControlStep::GoOn : ControlStep::FailRequired;
    case PRS_COMMIT:
        if (!run.result)
            return ControlStep::FailRequired;
        run.committed = true;
        return ControlStep::GoOn;
    case PRS_OPTION:
        return ControlStep::GoOn;
    case PRS_ALT:
        // After an abort the remaining alternatives are passed over too.
        if (run.result || bAbort)
            run.passing = true;
        return ControlStep::GoOn;
    case PRS_ALT_LAST:
        if (run.passing)
        {
            run.passing = false;
            return ControlStep::GoOn;
        }
        return run.result ? ControlStep::GoOn : ControlStep::FailRequired;
    case PRS_LOOP:
        if (run.result)
        {
            if (run.inLoop)
                return ControlStep::GoOn;
            run.inLoop = true;
            return ControlStep::StartLoop;
        }
        if (run.inLoop)
            return ControlStep::Fail;
        run.passing = true; // the head failed: pass over the group
        return ControlStep::GoOn;
    case PRS_LOOP_END:
        if (run.passing)
        {
            run.passing = false;
            return ControlStep::GoOn;
        }
        if (!run.inLoop)
            return run.result ? ControlStep::RepeatElement : ControlStep::GoOn;
        if (!run.result)
            return ControlStep::Fail;
        run.inLoop = false;
        return ControlStep::JumpBack;
    default:
        return ControlStep::Invalid;
    }
}

} // namespace kvparser

#endif
