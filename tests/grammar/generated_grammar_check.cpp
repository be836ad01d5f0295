// A grammar text compiled into C++ tables at build time
// (kvparser_add_grammar) is element for element the grammar that the loader
// builds from the same text, and parses as it does.
#include "stmt.h"

#include "GrammarAction.h"
#include "GrammarText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{
// Read in binary so the bytes arrive with their line ends unchanged. If the file cannot be opened,
// nothing is inserted and the result is an empty string.
std::u16string ReadGrammar()
{
    std::ifstream in(KVPARSER_SOURCE_DIR "/tests/grammar/statement.kvg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return KvFromUtf8(text.str().c_str());
}

// Walks both grammars from their tops; the datums of one stand for those of
// the other one for one, the built-in ones for themselves.
void ExpectSameTables(const PRS_ELEM* generated, const PRS_ELEM* loaded)
{
    // Seeded with the two tops, so a sub-table element that leads back to the top does not queue
    // it again.
    std::map<const PRS_ELEM*, const PRS_ELEM*> tables{{generated, loaded}};
    std::map<const void*, const void*> datums;
    std::vector<std::pair<const PRS_ELEM*, const PRS_ELEM*>> pending{{generated, loaded}};
    while (!pending.empty())
    {
        // The pair is copied, not bound by reference, because pop_back destroys the stored one.
        auto [g, l] = pending.back();
        pending.pop_back();
        for (int i = 0;; ++i)
        {
            // A fatal check, because only the generated side is tested for PRS_END: going on after
            // a mismatch could read past the end of the shorter table.
            ASSERT_EQ(g[i].nKind, l[i].nKind) << "element " << i;
            if (g[i].nKind == PRS_END)
                break;
            ASSERT_EQ(g[i].nFlow, l[i].nFlow) << "element " << i;
            if (g[i].nKind == PRS_TABLE)
            {
                EXPECT_EQ(CString(g[i].pszName), CString(l[i].pszName));
                auto sub = static_cast<const PRS_ELEM*>(g[i].pData);
                // Only a sub-table met for the first time is queued, so shared tables are walked
                // once and recursive grammars come to an end.
                if (tables.emplace(sub, static_cast<const PRS_ELEM*>(l[i].pData)).second)
                    pending.push_back({sub, static_cast<const PRS_ELEM*>(l[i].pData)});
            }
            else if (g[i].nKind == PRS_IDENT || g[i].nKind == PRS_VALUE)
            {
                // Other datums have different addresses on each side. The first meeting records
                // the partner and later ones must repeat it: D paired with L1, then met with L2,
                // still yields L1 and fails.
                if (CGrammarAction::IsBuiltIn(g[i].pData))
                    EXPECT_EQ(g[i].pData, l[i].pData);
                else
                    EXPECT_EQ(datums.emplace(g[i].pData, l[i].pData).first->second, l[i].pData);
            }
            else
                EXPECT_EQ(CString(static_cast<const char16_t*>(g[i].pData)),
                          CString(static_cast<const char16_t*>(l[i].pData)));
        }
    }
}

TEST(GeneratedGrammar, HasTheTablesOfTheLoadedText)
{
    CGrammarText grammar;
    ASSERT_TRUE(grammar.Load(ReadGrammar().c_str(), u"statement.kvg"));
    ExpectSameTables(stmt_Top, grammar.GetTop());
    // Compares addresses: both names must denote the same table.
    EXPECT_EQ(stmt_Top, stmt_Program);
    EXPECT_EQ(CString(stmt_Keywords[1]), CString(u"PRINT"));
    EXPECT_EQ(stmt_Keywords[2], nullptr);
}

TEST(GeneratedGrammar, ConfiguresAndParsesAsTheLoadedOne)
{
    CParser tokenizer;
    stmt_Configure(tokenizer);
    EXPECT_EQ(tokenizer.m_bRecordLines, 1);
    CGrammarAction action;
    CParseObserver observer;
    CCodeParser parser(&tokenizer, nullptr);
    // The parser was built with a null table, so this has to come before the first parse.
    stmt_Apply(parser);
    parser.m_pAction = &action;
    parser.m_pObserver = &observer;
    EXPECT_TRUE(parser.ParseNamedString(u"VAR a, b;\nPRINT 42;", u"input"));
    EXPECT_FALSE(parser.ParseNamedString(u"PRINT x;", u"input"));
    // Failure alone would also fit a syntax error; the code shows that x was refused.
    EXPECT_EQ(parser.GetError(), PRS_ERR_REFUSED);
    EXPECT_TRUE(tokenizer.IsTokSep(u","));
}
} // namespace
