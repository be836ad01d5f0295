// Nested parentheses around one value, the grammar that the depth tests and
// the stack benchmark share:
//   Primary := Paren | value
//   Paren   := "(" Primary ")"      (two table runs a parenthesis)
#ifndef KVPARSER_TESTSUPPORT_NESTEDGRAMMAR_H
#define KVPARSER_TESTSUPPORT_NESTEDGRAMMAR_H

#include <KvParser.h>

#include <string>

namespace kvtest
{
inline extern const PRS_ELEM kPrimary[];
inline const PRS_ELEM kParen[] = {
    {nullptr, PRS_TOKEN, PRS_COMMIT, u"("},
    {u"Primary", PRS_TABLE, PRS_MUST, kPrimary},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};
inline const PRS_ELEM kPrimary[] = {
    {u"Paren", PRS_TABLE, PRS_ALT, kParen},
    {nullptr, PRS_VALUE, PRS_ALT_LAST, nullptr},
    {nullptr, PRS_END, 0, nullptr},
};

// depth opening parentheses, inner, and depth closing ones, spaced.
inline std::u16string NestedParentheses(int depth, const std::u16string& inner)
{
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"( ";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += u" )";
    return text;
}
} // namespace kvtest

#endif
