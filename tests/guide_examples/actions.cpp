// The action object hears every step of the walk.
#include "GuideHarness.h"

// The top table reaches the parser as a bare pointer, while a sub-table is named in the first
// field of the element that enters it. A null name is therefore turned into "(top)" before
// KvToUtf8 could see it.
std::string Name(const char16_t* pszName)
{
    return pszName ? KvToUtf8(pszName) : "(top)";
}

// The overrides print and keep no state, so one object can serve both parses in main.
class CTellingAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t* pszTableName) override
    {
        std::printf("  NewAction %s\n", Name(pszTableName).c_str());
        return this; // one object for every table; a new one per table works too
    }
    void BeginTable(const char16_t* pszTableName) override
    {
        std::printf("  BeginTable %s\n", Name(pszTableName).c_str());
    }
    bool EndTable(const char16_t* pszTableName) override
    {
        std::printf("  EndTable %s\n", Name(pszTableName).c_str());
        return true;
    }
    void FailTable(const char16_t* pszTableName) override
    {
        std::printf("  FailTable %s\n", Name(pszTableName).c_str());
    }
    void OnLiteral(const CString& strText, bool bMatched, int nFlow) override
    {
        std::printf("  OnLiteral \"%s\" %s, flow %d\n", KvToUtf8(strText).c_str(),
                    bMatched ? "matched" : "failed", nFlow);
    }
    void OnSubTable(const char16_t* pszTableName, bool bOk) override
    {
        std::printf("  OnSubTable %s %s\n", Name(pszTableName).c_str(), bOk ? "matched" : "failed");
    }
    // Accepts whatever token arrives, so only the two parentheses of Group can make a parse fail
    // here.
    bool CheckToken(const char16_t* pszToken, const void*) override
    {
        std::printf("  CheckToken \"%s\"\n", KvToUtf8(pszToken).c_str());
        return true;
    }
};

const PRS_ELEM Group[] = {
    {nullptr, PRS_TOKEN, PRS_MUST, u"("},
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u")"},
    {nullptr, PRS_END, 0, nullptr},
};

const PRS_ELEM Top[] = {
    {u"Group", PRS_TABLE, PRS_MUST, Group},
    {nullptr, PRS_END, 0, nullptr},
};

int main()
{
    CTellingAction action;
    Check(Grammar{Top, nullptr, nullptr, &action}, u"( a )");
    // Differs from the first input in its last token alone: "]" stands where Group demands ")",
    // which brings out the failure callbacks.
    Check(Grammar{Top, nullptr, nullptr, &action}, u"( a ]");
}
