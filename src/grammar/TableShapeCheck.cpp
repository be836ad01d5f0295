/*
 * Turns the local defects of tables that a TableWalk has read into findings, appended to the
 * caller's list with the table number and element index. Every table goes through three passes in
 * turn: the elements one by one, then the repeated groups, then the choices. The passes share
 * nothing but that list, and no table is compared with another. The walk must have read its tables
 * first: one found but not yet read still has bEnd false and would be reported as having no end.
 */
#include "grammar/TableShapeCheck.h"

#include "GrammarCheck.h"
#include "grammar/ChoiceTracker.h"
#include "grammar/ParseTableNames.h"

namespace kvparser
{

namespace
{
// The name of a valid kind; every valid kind without one is PRS_END.
std::u16string KindWord(std::int32_t nKind)
{
    const char16_t* name = ElementKindName(nKind);
    return name ? name : u"PRS_END";
}

// The trailing space belongs to the name, so a message reads well either way: a name Expr gives
// PRS_TABLE element "Expr" without a table, and null gives PRS_TABLE element without a table, with
// no doubled space.
std::u16string Quoted(const char16_t* name)
{
    std::u16string quoted;
    if (name)
    {
        quoted = u"\"";
        quoted += name;
        quoted += u"\" ";
    }
    return quoted;
}

// The element is reported as swapped and nothing more is said of it: its
// other fields were written for the other kind.
void ReportSwapped(const PRS_ELEM& e, int t, int i, FindingList& out)
{
    // A swapped element may still hold a valid number in its kind field, and then it cannot be
    // filed as a bad kind; the code changes, the message stays the same.
    const int code = ValidElementKind(e.nKind) ? PRS_CHECK_TABLE_NO_NAME : PRS_CHECK_BAD_KIND;
    out.push_back({code, t, i,
                   u"kind " + CheckNumber(e.nKind) + u" with control code " + CheckNumber(e.nFlow) +
                       u": kind and control code swapped?"});
}

// The tests are independent, so one element can give several findings: a PRS_TABLE element with
// neither name nor table gives two, and a third if its control code is invalid.
void CheckFields(const PRS_ELEM& e, int t, int i, FindingList& out)
{
    if (!ValidElementKind(e.nKind))
        out.push_back({PRS_CHECK_BAD_KIND, t, i, u"invalid kind " + CheckNumber(e.nKind)});
    if (!ValidControlCode(e.nFlow))
        out.push_back({PRS_CHECK_BAD_FLOW, t, i, u"invalid control code " + CheckNumber(e.nFlow)});
    if (e.nKind == PRS_TABLE && !e.pszName)
        out.push_back({PRS_CHECK_TABLE_NO_NAME, t, i, u"PRS_TABLE element without a name"});
    if (e.nKind == PRS_TABLE && !e.pData)
        out.push_back({PRS_CHECK_TABLE_NO_TABLE, t, i,
                       u"PRS_TABLE element " + Quoted(e.pszName) + u"without a table (null)"});
    if (KindHasText(e.nKind) && !e.pData)
        out.push_back({PRS_CHECK_NO_TEXT, t, i, KindWord(e.nKind) + u" element without a text"});
    if (e.nKind == PRS_FLAG && !e.pData)
        out.push_back(
            {PRS_CHECK_FLAG_NO_ADDRESS, t, i, u"PRS_FLAG element without the address of a flag"});
}

void CheckLookAhead(const PRS_ELEM& e, int t, int i, int nCount, FindingList& out)
{
    // For the last element, the one stepped over is PRS_END itself, so the walk would run on past
    // the table. With nCount 3 this is index 2, and the end stands at index 3.
    if (i + 1 == nCount)
        out.push_back({PRS_CHECK_PEEK_LAST, t, i,
                       KindWord(e.nKind) +
                           u" element last before PRS_END: when it is false the walk steps over "
                           u"the element after it"});
    if (e.nFlow == PRS_LOOP || e.nFlow == PRS_LOOP_END)
        out.push_back({PRS_CHECK_PEEK_REPEATED, t, i,
                       KindWord(e.nKind) + u" element with " + ControlCodeName(e.nFlow) +
                           u": a look-ahead or flag element is never repeated (when it is true, "
                           u"its control code is not applied)"});
}

void CheckElements(const WalkedTable& table, int t, FindingList& out)
{
    for (int i = 0; i < table.nCount; ++i)
    {
        const PRS_ELEM& e = table.pElems[i];
        if (LooksSwapped(e))
            ReportSwapped(e, t, i, out);
        else
            CheckFields(e, t, i, out);
        if (IsLookAhead(e.nKind))
            CheckLookAhead(e, t, i, table.nCount, out);
    }
    // An end that looks swapped ended the reading of the table.
    const PRS_ELEM& end = table.pElems[table.nCount];
    // Reading pElems[nCount] relies on bEnd being true, which CheckTableShapes makes sure of
    // before the call.
    if (end.nKind != PRS_END)
        ReportSwapped(end, t, table.nCount, out);
}

// Members between the head and the end of a repeated group are PRS_LOOP or
// PRS_OPTION. A look-ahead or flag element that is true goes on without its
// code, so it opens no group; passed over with PRS_LOOP_END, it ends one.
void CheckGroups(const WalkedTable& table, int t, FindingList& out)
{
    // The index of the element that opened the current group, or -1 outside one. Codes PRS_LOOP,
    // PRS_OPTION, PRS_MUST, PRS_LOOP_END at 0 to 3 set it to 0, report element 2 and reset it at
    // 3.
    int head = -1;
    for (int i = 0; i < table.nCount; ++i)
    {
        const PRS_ELEM& e = table.pElems[i];
        // This test must come before the look-ahead one, or a look-ahead element with PRS_LOOP_END
        // would be skipped and leave the group open. Outside a group it changes nothing.
        if (e.nFlow == PRS_LOOP_END)
            head = -1;
        else if (IsLookAhead(e.nKind))
            continue;
        else if (e.nFlow == PRS_LOOP && head < 0)
            head = i;
        else if ((e.nFlow == PRS_MUST || e.nFlow == PRS_COMMIT) && head >= 0)
            out.push_back({PRS_CHECK_REQUIRED_IN_GROUP, t, i,
                           std::u16string(ControlCodeName(e.nFlow)) +
                               u" inside the repeated group that begins at element " +
                               CheckNumber(head) +
                               u": members are PRS_LOOP or PRS_OPTION, since a failed head passes "
                               u"over them"});
    }
    // Reported at the head, since the missing end has no index of its own.
    if (head >= 0)
        out.push_back({PRS_CHECK_GROUP_OPEN, t, head,
                       u"repeated group without its PRS_LOOP_END before PRS_END"});
}

void CheckChoices(const WalkedTable& table, int t, FindingList& out)
{
    // The tracker carries state from element to element, so each table gets a fresh one and feeds
    // it in order, look-ahead elements included.
    ChoiceTracker choice;
    for (int i = 0; i < table.nCount; ++i)
        choice.Take(table.pElems[i], i);
    if (choice.IsOpen())
        out.push_back({PRS_CHECK_CHOICE_OPEN, t, choice.GetStart(),
                       u"choice without its PRS_ALT_LAST before PRS_END"});
}
} // namespace

void CheckTableShapes(const TableWalk& walk, FindingList& findings)
{
    for (int t = 0; t < walk.GetCount(); ++t)
    {
        const WalkedTable& table = walk.GetAt(t);
        if (!table.bEnd)
        {
            // The index -1 marks a finding about the whole table. The passes are skipped because
            // pElems[nCount] would lie beyond the bound the walk kept to.
            findings.push_back({PRS_CHECK_NO_END, t, -1,
                                u"no PRS_END within " + CheckNumber(table.nCount) + u" elements"});
            continue;
        }
        CheckElements(table, t, findings);
        CheckGroups(table, t, findings);
        CheckChoices(table, t, findings);
    }
}

} // namespace kvparser
