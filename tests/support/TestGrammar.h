// The statement grammar that the tests, the benchmarks and the fuzzers share:
//   Program   := Statement*
//   Statement := VarDecl | Print
//   VarDecl   := "VAR" name { "," name } ";"     (keyword case ignored)
//   Print     := "PRINT" number ";"
// with the keywords VAR and PRINT. A name begins with a letter, a number is
// made of digits only: IsStatementToken is the CheckToken of an action
// object for it.
#ifndef KVPARSER_TESTSUPPORT_TESTGRAMMAR_H
#define KVPARSER_TESTSUPPORT_TESTGRAMMAR_H

#include <KvParser.h>

namespace kvtest
{
// Its address marks the PRS_VALUE element that wants a number.
inline const int kNumber = 0;

inline const PRS_ELEM kVarDecl[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"VAR"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
inline const PRS_ELEM kPrint[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};
inline const PRS_ELEM kStatement[] = {
    {u"VarDecl", PRS_TABLE, PRS_ALT, kVarDecl},
    {u"Print", PRS_TABLE, PRS_ALT_LAST, kPrint},
    {nullptr, PRS_END, 0, nullptr},
};
// One statement after the other until none fits.
inline const PRS_ELEM kProgram[] = {
    {u"Statement", PRS_TABLE, PRS_LOOP_END, kStatement},
    {nullptr, PRS_END, 0, nullptr},
};
inline const char16_t* const kKeywords[] = {u"VAR", u"PRINT", nullptr};

inline bool IsName(const char16_t* token)
{
    return (*token >= u'a' && *token <= u'z') || (*token >= u'A' && *token <= u'Z');
}

inline bool IsNumber(const char16_t* token)
{
    if (!*token)
        return false;
    for (; *token; ++token)
        if (*token < u'0' || *token > u'9')
            return false;
    return true;
}

// CheckToken for the grammar: a number for the kNumber datum, else a name.
inline bool IsStatementToken(const char16_t* token, const void* data)
{
    return data == &kNumber ? IsNumber(token) : IsName(token);
}
} // namespace kvtest

#endif
