// A first grammar: declarations "VAR a , b ;" and output "PRINT 42 ;".
#include "GuideHarness.h"

// Elements are matched by the address of this constant; its value is never read.
const int kNumber = 1; // the datum that marks a number

class CFirstAction : public CParseAction
{
public:
    // A number is all digits; a name begins with a letter.
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        const std::u16string token = pszToken;
        // For "42" no other character is found, giving npos; for "x" the search stops at index 0,
        // so "PRINT x ;" is refused.
        if (pData == &kNumber)
            return token.find_first_not_of(u"0123456789") == std::u16string::npos;
        return (token[0] >= u'a' && token[0] <= u'z') || (token[0] >= u'A' && token[0] <= u'Z');
    }
};

// A comma starts another round that must bring a name, so "VAR a , ;" fails at ";", which is no
// letter.
const PRS_ELEM VarDecl[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"VAR"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_LOOP, u","},
    {nullptr, PRS_IDENT, PRS_LOOP_END, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Print[] = {
    {nullptr, PRS_TOKEN_NOCASE, PRS_COMMIT, u"PRINT"},
    {nullptr, PRS_VALUE, PRS_MUST, &kNumber},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Statement[] = {
    {u"VarDecl", PRS_TABLE, PRS_ALT, VarDecl},
    {u"Print", PRS_TABLE, PRS_ALT_LAST, Print},
    {nullptr, PRS_END, 0, nullptr},
};

// The null entry ends the list, as no count is passed. CheckToken alone would take PRINT for a
// name because it begins with a letter; this list is what rules out "VAR PRINT ;".
const char16_t* const Keywords[] = {u"VAR", u"PRINT", nullptr};

int main()
{
    CFirstAction action;
    const Grammar grammar{Statement, Keywords, nullptr, &action};
    Check(grammar, u"VAR a ;");
    Check(grammar, u"var a , b , c ;");
    Check(grammar, u"PRINT 42 ;");
    Check(grammar, u"VAR a , ;");
    Check(grammar, u"VAR PRINT ;");
    Check(grammar, u"a ;");
    Check(grammar, u"PRINT x ;");
}
