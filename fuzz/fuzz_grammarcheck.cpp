// Fuzz target for the grammar checker and the walker of the tables that it
// shares with the diagnostics. The bytes build tables of any kinds and
// control codes, kind and code swapped at random, names present or not, and
// pointers to a table, a text, a flag or nothing, whatever the kind, except
// that an element with the fields of a sound sub-table element (PRS_TABLE, a
// valid code, a name) points at a table or at nothing: that is the one
// pointer the caller vouches for. Every table ends with PRS_END after its
// elements, which may hold an end written swapped.
//
// Checks:
// - the checker never crashes and ends with a list of findings; Check is
//   true exactly when the list is empty;
// - a second check of the same grammar, by a copy of the checker, gives the
//   same findings, codes and texts;
// - every finding names a table of the grammar (null only for a null top),
//   an element inside it or -1, and a code of the list;
// - Format is the path, the element and the text of GetAt;
// - the diagnostics learn the same grammar without crashing.

#include "FuzzData.h"

#include <KvParser.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace
{
const char16_t* const kNames[] = {u"A", u"B", u"Statement", u""};
const unsigned kNameCount = sizeof(kNames) / sizeof(kNames[0]);
const unsigned kMaxTables = 8;
const unsigned kMaxLength = 14;
const bool kFlag = true;

// Kinds and codes around the valid ranges, the valid ones more often.
std::int32_t SmallNumber(FuzzData& in)
{
    const unsigned pick = in.Pick(20);
    return pick < 15 ? static_cast<std::int32_t>(pick) - 1
                     : static_cast<std::int32_t>(in.Byte()) - 128;
}

bool SoundSubTable(const PRS_ELEM& e)
{
    return e.nKind == PRS_TABLE && e.pszName && e.nFlow >= PRS_MUST && e.nFlow <= PRS_LOOP_END;
}

PRS_ELEM MakeElement(FuzzData& in, std::vector<std::vector<PRS_ELEM>>& tables)
{
    PRS_ELEM e{in.Pick(3) ? kNames[in.Pick(kNameCount)] : nullptr, SmallNumber(in), SmallNumber(in),
               nullptr};
    if (in.Pick(4) == 0)
        std::swap(e.nKind, e.nFlow);
    const unsigned data = in.Pick(4);
    if (SoundSubTable(e))
        e.pData = data ? tables[in.Pick(static_cast<unsigned>(tables.size()))].data() : nullptr;
    else if (data == 1)
        e.pData = u"a";
    else if (data == 2)
        e.pData = &kFlag;
    return e;
}

std::vector<std::vector<PRS_ELEM>> BuildTables(FuzzData& in)
{
    std::vector<std::vector<PRS_ELEM>> tables(1 + in.Pick(kMaxTables));
    // The elements point at the tables' storage: it is made before.
    for (std::vector<PRS_ELEM>& table : tables)
        table.reserve(kMaxLength + 1);
    for (std::vector<PRS_ELEM>& table : tables)
    {
        const unsigned length = in.Pick(kMaxLength + 1);
        for (unsigned i = 0; i < length; ++i)
            table.push_back(MakeElement(in, tables));
        table.push_back({nullptr, PRS_END, PRS_MUST, nullptr});
    }
    return tables;
}

bool OwnTable(const std::vector<std::vector<PRS_ELEM>>& tables, const PRS_FINDING& f)
{
    for (const std::vector<PRS_ELEM>& table : tables)
        if (f.pTable == table.data())
            return f.nIndex >= -1 && f.nIndex < static_cast<int>(table.size());
    return false;
}

void CheckFindings(const CGrammarCheck& check, const std::vector<std::vector<PRS_ELEM>>& tables)
{
    for (int i = 0; i < check.GetCount(); ++i)
    {
        const PRS_FINDING& f = check.GetAt(i);
        FUZZ_CHECK(f.nCode >= PRS_CHECK_NULL_TOP && f.nCode <= PRS_CHECK_TOO_TANGLED);
        FUZZ_CHECK(OwnTable(tables, f));
        CString expected = f.strTable;
        if (f.nIndex >= 0)
            expected.AppendFormat("[%d]", f.nIndex);
        expected += u": ";
        expected += f.strText;
        FUZZ_CHECK(check.Format(i) == expected);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzData in(data, size);
    CGrammarCheck check;
    check.m_nMaxElements = in.Pick(4) == 0 ? static_cast<int>(in.Pick(kMaxLength + 2)) : 65536;
    const std::vector<std::vector<PRS_ELEM>> tables = BuildTables(in);

    const bool bPassed = check.Check(tables[0].data());
    FUZZ_CHECK(bPassed == (check.GetCount() == 0));
    CheckFindings(check, tables);

    CGrammarCheck again(check);
    again.Check(tables[0].data());
    FUZZ_CHECK(again.GetCount() == check.GetCount());
    for (int i = 0; i < check.GetCount(); ++i)
    {
        FUZZ_CHECK(again.GetAt(i).nCode == check.GetAt(i).nCode);
        FUZZ_CHECK(again.Format(i) == check.Format(i));
    }

    CParseDiagnostics diagnostics(tables[0].data());
    return 0;
}
