/*
 * Checks that a source record owns its three strings and that its plain fields follow it through
 * clearing, copying and assignment. The helpers carry most tests: one fills a record with values
 * that differ from the cleared state, the others compare two records or demand a cleared one.
 * Ownership is shown by comparing string addresses and by changing or releasing the source before
 * reading the copy. The last test makes chosen allocations fail and checks what the record still
 * holds afterwards.
 */
#include "SourceRef.h"

#include "failing_new.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Null-safe view of a stored string, for comparisons.
std::u16string Text(const char16_t* s)
{
    return s ? s : u"(null)";
}

// Only its address matters; the record's context pointer is compared, never followed.
int g_context;

// No value here is zero or null, so a field that clearing or copying misses shows up in the
// checks.
void FillEveryField(CSourceRef& r)
{
    r.m_nLine = 12;
    r.m_nAux1 = -3;
    r.m_nStart = 40;
    r.m_nEnd = 45;
    r.m_pContext = &g_context;
    r.m_nAux2 = 77;
    r.m_byAux1 = 0xAB;
    r.m_byAux2 = 0xFF;
    r.SetId(u"id");
    r.SetPathName(u"/tmp/p\u00e4th");
    r.SetSourceName(u"source");
}

// Strings are compared by content, so separate copies count as equal; tests that need distinct
// storage compare the addresses themselves.
void ExpectSameFields(const CSourceRef& a, const CSourceRef& b)
{
    EXPECT_EQ(a.m_nLine, b.m_nLine);
    EXPECT_EQ(a.m_nAux1, b.m_nAux1);
    EXPECT_EQ(a.m_nStart, b.m_nStart);
    EXPECT_EQ(a.m_nEnd, b.m_nEnd);
    EXPECT_EQ(a.m_pContext, b.m_pContext);
    EXPECT_EQ(a.m_nAux2, b.m_nAux2);
    EXPECT_EQ(a.m_byAux1, b.m_byAux1);
    EXPECT_EQ(a.m_byAux2, b.m_byAux2);
    EXPECT_EQ(Text(a.m_pszId), Text(b.m_pszId));
    EXPECT_EQ(Text(a.GetPathName()), Text(b.GetPathName()));
    EXPECT_EQ(Text(a.GetSourceName()), Text(b.GetSourceName()));
}

// The strings must be null pointers; an empty string does not count as cleared.
void ExpectCleared(const CSourceRef& r)
{
    EXPECT_EQ(r.m_nLine, 0u);
    EXPECT_EQ(r.m_nAux1, 0);
    EXPECT_EQ(r.m_nStart, 0);
    EXPECT_EQ(r.m_nEnd, 0);
    EXPECT_EQ(r.m_pContext, nullptr);
    EXPECT_EQ(r.m_nAux2, 0);
    EXPECT_EQ(r.m_byAux1, 0);
    EXPECT_EQ(r.m_byAux2, 0);
    EXPECT_EQ(r.m_pszId, nullptr);
    EXPECT_EQ(r.GetPathName(), nullptr);
    EXPECT_EQ(r.GetSourceName(), nullptr);
}

TEST(SourceRefTest, NewRecordIsCleared)
{
    CSourceRef r;
    ExpectCleared(r);
}

TEST(SourceRefTest, InitReleasesEverything)
{
    CSourceRef r;
    FillEveryField(r);
    r.Init();
    ExpectCleared(r);
}

TEST(SourceRefTest, SettersStoreOwnCopies)
{
    CSourceRef r;
    char16_t buffer[] = u"abc";
    r.SetSourceName(buffer);
    r.SetPathName(buffer);
    r.SetId(buffer);
    EXPECT_NE(r.GetSourceName(), buffer);
    EXPECT_NE(r.GetPathName(), buffer);
    EXPECT_NE(r.m_pszId, buffer);
    // Two setters given the same buffer must not share one copy.
    EXPECT_NE(r.GetSourceName(), r.GetPathName());
    buffer[0] = u'x';
    EXPECT_EQ(Text(r.GetSourceName()), u"abc");
    EXPECT_EQ(Text(r.GetPathName()), u"abc");
    EXPECT_EQ(Text(r.m_pszId), u"abc");
}

TEST(SourceRefTest, EmptyStringIsKeptAndNullReleases)
{
    CSourceRef r;
    r.SetPathName(u"");
    r.SetSourceName(u"");
    r.SetId(u"");
    ASSERT_NE(r.GetPathName(), nullptr);
    ASSERT_NE(r.GetSourceName(), nullptr);
    ASSERT_NE(r.m_pszId, nullptr);
    EXPECT_EQ(Text(r.GetPathName()), u"");
    r.SetPathName(nullptr);
    r.SetSourceName(nullptr);
    r.SetId(nullptr);
    EXPECT_EQ(r.GetPathName(), nullptr);
    EXPECT_EQ(r.GetSourceName(), nullptr);
    EXPECT_EQ(r.m_pszId, nullptr);
}

// A setter may be given a string that the record owns: the whole string or
// a part of it.
TEST(SourceRefTest, SetterGivenItsOwnString)
{
    CSourceRef r;
    FillEveryField(r);
    r.SetSourceName(r.GetSourceName());
    r.SetPathName(r.GetPathName());
    r.SetId(r.m_pszId);
    EXPECT_EQ(Text(r.GetSourceName()), u"source");
    EXPECT_EQ(Text(r.GetPathName()), u"/tmp/p\u00e4th");
    EXPECT_EQ(Text(r.m_pszId), u"id");

    // Pointers into the middle of the owned strings: "source" from 3 is "rce", the path from 5
    // drops "/tmp/", and "id" from 2 is just the terminator, hence an empty string. The old text
    // must stay readable until it is copied.
    r.SetSourceName(r.GetSourceName() + 3);
    r.SetPathName(r.GetPathName() + 5);
    r.SetId(r.m_pszId + 2);
    EXPECT_EQ(Text(r.GetSourceName()), u"rce");
    EXPECT_EQ(Text(r.GetPathName()), u"p\u00e4th");
    EXPECT_EQ(Text(r.m_pszId), u"");

    // One owned string handed to another setter of the same record.
    r.SetPathName(r.GetSourceName());
    // Releasing the source name shows that the path name holds its own copy of "rce".
    r.SetSourceName(nullptr);
    EXPECT_EQ(Text(r.GetPathName()), u"rce");
}

TEST(SourceRefTest, AssignmentIsADeepCopy)
{
    CSourceRef a;
    FillEveryField(a);
    CSourceRef b;
    // Gives the assignment an existing string to replace.
    b.SetId(u"old id");
    b = a;
    ExpectSameFields(b, a);
    EXPECT_NE(b.GetSourceName(), a.GetSourceName());
    EXPECT_NE(b.GetPathName(), a.GetPathName());
    EXPECT_NE(b.m_pszId, a.m_pszId);
    a.SetSourceName(u"other");
    a.SetPathName(nullptr);
    a.SetId(u"x");
    EXPECT_EQ(Text(b.GetSourceName()), u"source");
    EXPECT_EQ(Text(b.GetPathName()), u"/tmp/p\u00e4th");
    EXPECT_EQ(Text(b.m_pszId), u"id");
}

TEST(SourceRefTest, AssignmentFromARecordWithoutStringsReleasesThem)
{
    CSourceRef b;
    FillEveryField(b);
    CSourceRef empty;
    b = empty;
    ExpectCleared(b);
}

TEST(SourceRefTest, CopyConstructorIsADeepCopy)
{
    CSourceRef a;
    FillEveryField(a);
    CSourceRef b(a);
    ExpectSameFields(b, a);
    EXPECT_NE(b.GetSourceName(), a.GetSourceName());
    // Releases the strings of the original, so the copy can only pass with its own.
    a.Init();
    EXPECT_EQ(Text(b.GetSourceName()), u"source");
    EXPECT_EQ(Text(b.m_pszId), u"id");
}

TEST(SourceRefTest, SelfAssignmentChangesNothing)
{
    CSourceRef a;
    FillEveryField(a);
    // An independent copy taken beforehand, since afterwards the record could only be compared
    // with itself.
    CSourceRef expected(a);
    const CSourceRef& same = a;
    a = same;
    ExpectSameFields(a, expected);
}

// A failed copy leaves the string concerned released and null; the other
// fields keep their values.
TEST(SourceRefTest, FailedCopyLeavesTheStringNull)
{
    CSourceRef r;
    FillEveryField(r);
    {
        // With 0 allocations allowed to succeed, the very first one, the copy of the new name,
        // fails.
        FailingNew::Scope failure(0);
        EXPECT_THROW(r.SetSourceName(u"new"), std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(r.GetSourceName(), nullptr);
    EXPECT_EQ(Text(r.GetPathName()), u"/tmp/p\u00e4th");
    EXPECT_EQ(Text(r.m_pszId), u"id");
    EXPECT_EQ(r.m_nLine, 12u);

    // In an assignment: the id and the path name are copied, then the source
    // name fails.
    CSourceRef source;
    FillEveryField(source);
    source.SetId(u"id2");
    CSourceRef target;
    // Without an earlier name, the null check at the end would pass even if the assignment never
    // touched it.
    target.SetSourceName(u"before");
    {
        // Two allocations succeed, for the id and the path name, and the third fails. Assignment
        // is therefore not all or nothing: the target keeps what was already copied and loses its
        // old source name.
        FailingNew::Scope failure(2);
        EXPECT_THROW(target = source, std::bad_alloc);
        EXPECT_TRUE(failure.Fired());
    }
    EXPECT_EQ(target.m_nLine, 12u);
    EXPECT_EQ(Text(target.m_pszId), u"id2");
    EXPECT_EQ(Text(target.GetPathName()), u"/tmp/p\u00e4th");
    EXPECT_EQ(target.GetSourceName(), nullptr);
}
} // namespace
