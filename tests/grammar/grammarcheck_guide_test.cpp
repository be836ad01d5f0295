// The grammars of the guide's examples pass the grammar checker. Each
// example is compiled here in a namespace of its own, with a stand-in for
// the guide's harness whose Check collects the grammars that the example's
// main would parse instead of parsing them.
#include <KvParser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// Records the grammars that the examples hand to Check and passes them to CGrammarCheck. The Main
// functions and the first test meet in the one vector behind Collected: the Main calls append
// table pointers, so they have to come before the test copies the vector. Examples whose Main is
// not called give their tables by name, and two give a grammar text that CGrammarText loads and
// checks. The second test compares the directory of examples with kIncluded.
std::vector<const PRS_ELEM*>& Collected()
{
    static std::vector<const PRS_ELEM*> tables;
    return tables;
}
} // namespace

// The stand-in; the guide's own harness is then left out by its guard.
#define GUIDE_HARNESS_H
// A plain aggregate: Grammar{table} fills the first field and leaves the other three null, so
// pTable has to stay first.
struct Grammar
{
    const PRS_ELEM* pTable;
    const char16_t* const* pKeywords = nullptr;
    const char16_t* const* pSeparators = nullptr;
    CParseAction* pAction = nullptr;
};

inline bool Check(const Grammar& grammar, const char16_t*)
{
    // Just the address is kept, so the table must still exist after Main has returned. Tables at
    // namespace scope do; one local to a main would not.
    Collected().push_back(grammar.pTable);
    return true;
}

inline bool Check(const PRS_ELEM* table, const char16_t* text)
{
    return Check(Grammar{table}, text);
}

// Each example's main becomes a function of its namespace that returns
// nothing.
#define main()                                                                                     \
    Unused();                                                                                      \
    void Main()
namespace guide_actions
{
#include "guide_examples/actions.cpp"
}
namespace guide_choice
{
#include "guide_examples/choice.cpp"
}
namespace guide_commit
{
#include "guide_examples/commit.cpp"
}
namespace guide_errors
{
#include "guide_examples/errors.cpp"
}
namespace guide_except
{
#include "guide_examples/except.cpp"
}
namespace guide_first
{
#include "guide_examples/first.cpp"
}
// Its main parses with tables that a local grammar text owns: only its text
// is checked.
namespace guide_first_text
{
#include "guide_examples/first_text.cpp"
}
namespace guide_flag
{
#include "guide_examples/flag.cpp"
}
namespace guide_group
{
#include "guide_examples/group.cpp"
}
namespace guide_literals
{
#include "guide_examples/literals.cpp"
}
namespace guide_names
{
#include "guide_examples/names.cpp"
}
namespace guide_observer
{
#include "guide_examples/observer.cpp"
}
namespace guide_option
{
#include "guide_examples/option.cpp"
}
namespace guide_peek
{
#include "guide_examples/peek.cpp"
}
namespace guide_readme
{
#include "guide_examples/readme.cpp"
}
namespace guide_repeat
{
#include "guide_examples/repeat.cpp"
}
namespace guide_separators
{
#include "guide_examples/separators.cpp"
}
namespace guide_sequence
{
#include "guide_examples/sequence.cpp"
}
namespace guide_text
{
#include "guide_examples/text.cpp"
}
namespace guide_trace
{
#include "guide_examples/trace.cpp"
}
namespace guide_lines
{
#include "guide_examples/lines.cpp"
}
namespace guide_utf8
{
#include "guide_examples/utf8.cpp"
}
namespace guide_check
{
#include "guide_examples/check.cpp"
}
namespace guide_expected
{
#include "guide_examples/expected.cpp"
}
namespace guide_diagnose
{
#include "guide_examples/diagnose.cpp"
}
namespace guide_position
{
#include "guide_examples/position.cpp"
}
namespace guide_values
{
#include "guide_examples/values.cpp"
}
namespace guide_tree
{
#include "guide_examples/tree.cpp"
}
#undef main

namespace
{
// Kept in the order that std::sort gives, since the listing is compared entry by entry: "first"
// stands before "first_text".
const char* const kIncluded[] = {"actions",    "check",    "choice",     "commit", "diagnose",
                                 "errors",     "except",   "expected",   "first",  "first_text",
                                 "flag",       "group",    "lines",      "literals", "names",
                                 "observer",   "option",   "peek",       "position", "readme",
                                 "repeat",     "separators", "sequence", "text",   "trace",
                                 "tree",       "utf8",     "values"};

TEST(GrammarCheckGuide, EveryExampleGrammarPasses)
{
    guide_actions::Main();
    guide_choice::Main();
    guide_commit::Main();
    guide_except::Main();
    guide_first::Main();
    guide_flag::Main();
    guide_group::Main();
    guide_literals::Main();
    guide_names::Main();
    guide_option::Main();
    guide_peek::Main();
    guide_repeat::Main();
    guide_separators::Main();
    guide_sequence::Main();
    const PRS_ELEM* const others[] = {
        guide_errors::Word,      guide_errors::Nested, guide_observer::Pair,  guide_readme::Top,
        guide_trace::Assignment, guide_lines::Line,    guide_utf8::Setting,   guide_check::Setting,
        guide_expected::Setting, guide_diagnose::List, guide_position::Pairs, guide_values::Setting,
        guide_text::List,
    };
    CGrammarText firstText;
    ASSERT_TRUE(firstText.Load(guide_first_text::kStatement, u"first.kvg"));
    EXPECT_EQ(firstText.GetCheck().GetCount(), 0);
    CGrammarText treeGrammar; // the tree example's grammar is a text
    ASSERT_TRUE(treeGrammar.Load(guide_tree::kGrammar, u"config.kvg"));
    EXPECT_EQ(treeGrammar.GetCheck().GetCount(), 0);
    // A copy, so that the tables named by hand stay out of the shared vector. If the test is
    // repeated in one process, the Main calls append their tables again, which merely checks them
    // twice.
    std::vector<const PRS_ELEM*> tables = Collected();
    tables.insert(tables.end(), std::begin(others), std::end(others));
    // Thirteen tables are named by hand, so a bound of 20 needs at least seven from the Main
    // calls. It fails if Check stops collecting, where the loop alone would pass over the few
    // tables left.
    ASSERT_GE(tables.size(), 20u);
    for (const PRS_ELEM* table : tables)
    {
        CGrammarCheck check;
        EXPECT_TRUE(check.Check(table));
        for (int i = 0; i < check.GetCount(); ++i)
            ADD_FAILURE() << KvToUtf8(check.Format(i));
    }
}

// A new example of the guide must be added above.
TEST(GrammarCheckGuide, EveryExampleIsIncluded)
{
    std::vector<std::string> files;
    // If the directory cannot be opened, the list stays empty and the comparison with the 28 names
    // fails.
    if (DIR* dir = opendir(KVPARSER_SOURCE_DIR "/tests/guide_examples"))
    {
        while (dirent* entry = readdir(dir))
        {
            // Copied at once, since the next readdir may overwrite the entry.
            const std::string file = entry->d_name;
            // The length test keeps size() - 4 from wrapping below zero and passes over "." and
            // "..". For "flag.cpp" the suffix is compared at position 4 and "flag" is kept.
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cpp") == 0)
                files.push_back(file.substr(0, file.size() - 4));
        }
        closedir(dir);
    }
    // readdir promises no order.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, std::vector<std::string>(std::begin(kIncluded), std::end(kIncluded)));
}
} // namespace
