// The walk leaves out the calls to operations that the action object's class
// keeps as CParseAction has them. What must hold: every operation
// that a class overrides, however it is derived, hears every call it heard
// before, in order; and leaving the others out changes no result, code or
// position.
#include "NamedRow.h"
#include "TestGrammar.h"
#include "grammar/KeptOperations.h"

#include <KvParser.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using kvtest::kKeywords;
using kvtest::kProgram;

const char16_t* const kInput = u"PRINT 1 ; VAR a , b ; var c ;";

std::unique_ptr<CParser> MakeTokenizer()
{
    auto tok = std::make_unique<CParser>(u" \t\r\n");
    tok->AddTokSep(u";");
    tok->AddTokSep(u",");
    tok->m_bRecordSpans = 1;
    return tok;
}

// What OnLiteral heard, one line per call.
using Heard = std::vector<std::string>;

std::string Line(const CString& text, bool bMatched, int nFlow)
{
    return KvToUtf8(text.GetString()) + (bMatched ? " true " : " false ") + std::to_string(nFlow);
}

// Overrides OnLiteral alone; NewAction, EndTable and the rest stay the base's.
class LiteralAction : public CParseAction
{
public:
    void OnLiteral(const CString& text, bool bMatched, int nFlow) override
    {
        heard.push_back(Line(text, bMatched, nFlow));
    }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        return kvtest::IsStatementToken(token, data);
    }
    Heard heard;
};

// Keeps its parent's override: the call must still be made.
class GrandchildAction : public LiteralAction
{
};

// Overrides OnLiteral and calls the base's as well.
class BaseCallingAction : public LiteralAction
{
public:
    void OnLiteral(const CString& text, bool bMatched, int nFlow) override
    {
        CParseAction::OnLiteral(text, bMatched, nFlow);
        LiteralAction::OnLiteral(text, bMatched, nFlow);
    }
};

// CParseAction as the second base: the code parser holds a pointer into the
// middle of the object.
class FirstBase
{
public:
    virtual ~FirstBase() = default;
    virtual int Value() { return m_nValue; }
    int m_nValue = 7;
};

class SecondBaseAction : public FirstBase, public LiteralAction
{
};

class VirtualBaseAction : public virtual CParseAction
{
public:
    void OnLiteral(const CString& text, bool bMatched, int nFlow) override
    {
        heard.push_back(Line(text, bMatched, nFlow));
    }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        return kvtest::IsStatementToken(token, data);
    }
    Heard heard;
};

class JoinedVirtualAction : public VirtualBaseAction, public FirstBase
{
};

struct ShapeCase : kvtest::NamedRow<ShapeCase>
{
    explicit ShapeCase(const char* n) : name(n) {}
    ShapeCase& Make(std::function<CParseAction*(Heard*&)> f) { return Set(make, std::move(f)); }

    const char* name;
    // Makes the action and points the argument at what its OnLiteral heard.
    std::function<CParseAction*(Heard*&)> make;
};

template <class Action> std::function<CParseAction*(Heard*&)> Maker()
{
    return [](Heard*& heard) -> CParseAction*
    {
        auto* action = new Action;
        heard = &action->heard;
        return action;
    };
}

TEST(CodeParserKept, EveryOverrideHearsEveryCallHoweverTheClassIsDerived)
{
    // The reference: a class that overrides OnLiteral directly.
    std::unique_ptr<CParser> tok = MakeTokenizer();
    LiteralAction reference;
    CCodeParser cp(tok.get(), kProgram);
    cp.SetKeywords(kKeywords);
    cp.m_pAction = &reference;
    ASSERT_TRUE(cp.ParseLine(kInput, nullptr));
    ASSERT_EQ(reference.heard.size(), 12u);

    const ShapeCase cases[] = {
        ShapeCase("keeps its parent's override").Make(Maker<GrandchildAction>()),
        ShapeCase("calls the base's too").Make(Maker<BaseCallingAction>()),
        ShapeCase("second base").Make(Maker<SecondBaseAction>()),
        ShapeCase("virtual base").Make(Maker<JoinedVirtualAction>()),
    };
    for (const ShapeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Heard* heard = nullptr;
        std::unique_ptr<CParseAction> action(c.make(heard));
        cp.m_pAction = action.get();
        EXPECT_TRUE(cp.ParseLine(kInput, nullptr));
        EXPECT_EQ(*heard, reference.heard);
    }
}

// NewAction hands out an object of another class for the VarDecl runs; the
// runs of either class must hear exactly what their class overrides.
class SwitchingAction : public CParseAction
{
public:
    explicit SwitchingAction(CParseAction& varDecl) : m_varDecl(varDecl) {}
    CParseAction* NewAction(const char16_t* name) override
    {
        return name && std::u16string(name) == u"VarDecl" ? &m_varDecl : this;
    }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        return kvtest::IsStatementToken(token, data);
    }

private:
    CParseAction& m_varDecl;
};

class ListeningSwitchingAction : public SwitchingAction
{
public:
    using SwitchingAction::SwitchingAction;
    void OnLiteral(const CString& text, bool bMatched, int nFlow) override
    {
        heard.push_back(Line(text, bMatched, nFlow));
    }
    void OnSubTable(const char16_t* name, bool bOk) override
    {
        heard.push_back(KvToUtf8(name) + (bOk ? " ok" : " failed"));
    }
    Heard heard;
};

TEST(CodeParserKept, ObjectsOfDifferentClassesInOneWalkEachHearTheirOwn)
{
    std::unique_ptr<CParser> tok = MakeTokenizer();
    CCodeParser cp(tok.get(), kProgram);
    cp.SetKeywords(kKeywords);

    // The VarDecl runs override OnLiteral; the root keeps it.
    LiteralAction varDeclListening;
    SwitchingAction rootKeeping(varDeclListening);
    cp.m_pAction = &rootKeeping;
    ASSERT_TRUE(cp.ParseLine(kInput, nullptr));
    EXPECT_EQ(varDeclListening.heard,
              (Heard{"VAR false 1", "VAR true 1", ", true 5", ", false 5", "; true 0", "VAR true 1",
                     ", false 5", "; true 0", "VAR false 1"}));

    // The other way round: the root hears the Print runs' literals and every
    // sub-table outcome, the VarDecl runs' literals go to a class that keeps
    // OnLiteral.
    CParseAction varDeclKeeping;
    ListeningSwitchingAction rootListening(varDeclKeeping);
    cp.m_pAction = &rootListening;
    ASSERT_TRUE(cp.ParseLine(kInput, nullptr));
    EXPECT_EQ(rootListening.heard,
              (Heard{"VarDecl failed", "PRINT true 1", "; true 0", "Print ok", "Statement ok",
                     "VarDecl ok", "Statement ok", "VarDecl ok", "Statement ok", "VarDecl failed",
                     "PRINT false 1", "Print failed", "Statement failed"}));
}

// Every operation overridden, each doing what the base does: the walk must
// come to the same end as with the base class, whose calls it leaves out.
class ForwardingAction : public CParseAction
{
public:
    CParseAction* NewAction(const char16_t* name) override { return CParseAction::NewAction(name); }
    void BeginTable(const char16_t* name) override { CParseAction::BeginTable(name); }
    bool EndTable(const char16_t* name) override { return CParseAction::EndTable(name); }
    void FailTable(const char16_t* name) override { CParseAction::FailTable(name); }
    void OnLiteral(const CString& text, bool bMatched, int nFlow) override
    {
        CParseAction::OnLiteral(text, bMatched, nFlow);
    }
    void OnSubTable(const char16_t* name, bool bOk) override
    {
        CParseAction::OnSubTable(name, bOk);
    }
    bool CheckToken(const char16_t* token, const void* data) override
    {
        return CParseAction::CheckToken(token, data);
    }
};

// Records what it hears, to compare the parses.
class ListeningObserver : public CParseObserver
{
public:
    void OnParseBegin() override
    {
        m_bMute = false;
        heard.clear();
    }
    void OnError(int nCode, int) override { heard.push_back("error " + std::to_string(nCode)); }
    void OnToken(const char16_t* token) override { heard.push_back("token " + KvToUtf8(token)); }
    void OnPosition(const CSourceRef& at) override
    {
        heard.push_back("at " + std::to_string(at.m_nStart));
    }
    Heard heard;
};

struct Outcome
{
    bool ok;
    int error;
    int start;
    int end;
    bool operator==(const Outcome& o) const
    {
        return ok == o.ok && error == o.error && start == o.start && end == o.end;
    }
};

Outcome Parse(CCodeParser& cp, const char16_t* text)
{
    const bool ok = cp.ParseNamedString(text, u"t");
    return {ok, cp.GetError(), cp.GetPosition().m_nStart, cp.GetPosition().m_nEnd};
}

TEST(CodeParserKept, LeavingOutTheBaseCallsChangesNoOutcome)
{
    // Matches, a mismatch before and after a commit, a keyword, a token
    // left over, and input that ends inside a statement. Without an
    // observer and with one (commits mute it).
    const char16_t* const inputs[] = {
        u"VAR a , b ; PRINT 2 ;", u"a ;",   u"VAR a , ;", u"VAR PRINT ;",
        u"PRINT x ;",             u"PRINT", u"VAR a ; ;", u"",
    };
    for (bool bObserved : {false, true})
        for (const char16_t* input : inputs)
        {
            SCOPED_TRACE(KvToUtf8(input) + (bObserved ? ", observed" : ""));
            std::unique_ptr<CParser> tok = MakeTokenizer();
            ListeningObserver observer;
            CCodeParser cp(tok.get(), kProgram);
            cp.SetKeywords(kKeywords);
            if (bObserved)
                cp.m_pObserver = &observer;
            CParseAction base;
            ForwardingAction forwarding;
            cp.m_pAction = &forwarding;
            const Outcome expected = Parse(cp, input);
            const Heard expectedHeard = observer.heard;
            cp.m_pAction = &base;
            EXPECT_TRUE(Parse(cp, input) == expected);
            EXPECT_EQ(observer.heard, expectedHeard);
        }
}

// The decision itself, on the compilers and targets where the library
// makes it (elsewhere nothing counts as kept, and every call is made).
TEST(CodeParserKept, ClassesKeepWhatTheyDoNotOverride)
{
#if defined(__GXX_ABI_VERSION) &&                                                                  \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__))
    const std::uint32_t all = kKeepsNewAction | kKeepsBeginTable | kKeepsEndTable |
                              kKeepsOnLiteral | kKeepsOnSubTable | kKeepsCheckToken;
    const std::uint32_t literal = all & ~(kKeepsOnLiteral | kKeepsCheckToken);
    struct ActionCase
    {
        const char* name;
        std::unique_ptr<CParseAction> action;
        std::uint32_t kept;
    };
    CParseAction varDecl;
    ActionCase actions[] = {
        {"the base", std::make_unique<CParseAction>(), all},
        {"OnLiteral and CheckToken", std::make_unique<LiteralAction>(), literal},
        {"a parent's overrides", std::make_unique<GrandchildAction>(), literal},
        {"second base", std::make_unique<SecondBaseAction>(), literal},
        {"virtual base", std::make_unique<JoinedVirtualAction>(), literal},
        {"every one, forwarding", std::make_unique<ForwardingAction>(), 0},
        {"NewAction", std::make_unique<SwitchingAction>(varDecl),
         all & ~(kKeepsNewAction | kKeepsCheckToken)},
    };
    CKeptOperations kept;
    for (const ActionCase& c : actions)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept.Of(*c.action), c.kept);
    }
    // Asked again in another order, each class keeps what it kept.
    for (auto it = std::rbegin(actions); it != std::rend(actions); ++it)
        EXPECT_EQ(kept.Of(*it->action), it->kept) << it->name;

#else
    GTEST_SKIP() << "no operation counts as kept on this compiler or target";
#endif
}

} // namespace
