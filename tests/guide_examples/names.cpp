// Names and values: PRS_IDENT takes a token that is no keyword and that
// CheckToken accepts; PRS_VALUE takes a token that CheckToken accepts.
#include "GuideHarness.h"

const int kDigits = 1; // the datum of the value element

class CLetAction : public CParseAction
{
public:
    // Names are lower-case letters, values are digits.
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        const std::u16string token = pszToken;
        if (pData == &kDigits)
            return token.find_first_not_of(u"0123456789") == std::u16string::npos;
        return token.find_first_not_of(u"abcdefghijklmnopqrstuvwxyz") == std::u16string::npos;
    }
};

const PRS_ELEM Let[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"let"},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr}, // a name: no keyword, and CheckToken agrees
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, &kDigits}, // a value: CheckToken agrees
    {nullptr, PRS_END, 0, nullptr},
};

const char16_t* const Keywords[] = {u"let", nullptr};

int main()
{
    CLetAction action;
    const Grammar grammar{Let, Keywords, nullptr, &action};
    Check(grammar, u"let x = 42");
    Check(grammar, u"let let = 1");
    Check(grammar, u"let X = 1");
    Check(grammar, u"let x = y");
}
