// Turns the syntax trees of the rules into PRS_ELEM tables: a sequence into
// elements one after the other, a choice into PRS_ALT ... PRS_ALT_LAST, [ ]
// into PRS_OPTION, { } into PRS_LOOP_END or a repeated group, ^ into
// PRS_COMMIT; where a position needs one element and the text gives more, a
// generated sub-table named Rule.1, Rule.2, ... in the order of the text.
#include "grammar/GrammarReader.h"

#include <utility>

namespace kvparser
{

namespace
{
// An element while the tables are being built: what it points at is known
// by index or name until every table exists.
struct PendingElement
{
    PRS_ELEM elem{nullptr, 0, 0, nullptr};
    long nTable = -1;  // PRS_TABLE: the index of the table it enters
    const GrammarNode* pReference = nullptr; // PRS_TABLE entering a rule by name
    std::u16string flag; // PRS_FLAG: the flag's name
};

std::u16string DecimalText(int n)
{
    std::u16string digits;
    do
        digits.insert(digits.begin(), char16_t(u'0' + n % 10));
    while ((n /= 10) > 0);
    return digits;
}

struct PendingTable
{
    std::vector<PendingElement> elements;
};

class GrammarLowering
{
public:
    explicit GrammarLowering(CGrammarText::Grammar& grammar) : m_grammar(grammar) {}

    void Lower(std::vector<GrammarRuleSyntax>& rules);

private:
    using Node = GrammarNode;

    void DeclareRules(std::vector<GrammarRuleSyntax>& rules);
    void Emit(std::size_t table, const Node& node, std::int32_t flow, bool single);
    void EmitWith(std::size_t table, const Node& node, std::int32_t flow, bool single, bool commit);
    void EmitSequence(std::size_t table, const Node& node);
    void EmitRepeat(std::size_t table, const Node& node);
    void EmitOne(std::size_t table, const Node& node, std::int32_t flow);
    void EmitSubTable(std::size_t table, const Node& node, std::int32_t flow, bool commit);
    PendingElement ElementOf(const Node& node) const;
    const void* DatumOf(const std::u16string& name) const;
    static bool IsOneElement(const Node& node);
    void Finish();
    void Error(const Node& node, const std::u16string& message);

    CGrammarText::Grammar& m_grammar;
    std::vector<PendingTable> m_tables;
    std::vector<std::u16string> m_names; // of every table
    std::map<std::u16string, std::size_t> m_ruleTables;
    std::u16string m_rule; // the rule being lowered
    int m_nGenerated = 0;  // its sub-tables so far
};

void GrammarLowering::Error(const Node& node, const std::u16string& message)
{
    m_grammar.errors.push_back({node.nLine, node.nColumn, CString(message.c_str())});
}

// Every rule has its table before any body is lowered, so that a rule can
// name one that comes later.
void GrammarLowering::DeclareRules(std::vector<GrammarRuleSyntax>& rules)
{
    for (GrammarRuleSyntax& rule : rules)
    {
        if (m_ruleTables.count(rule.name))
        {
            m_grammar.errors.push_back(
                {rule.nLine, rule.nColumn, CString((u"rule '" + rule.name + u"' is defined twice").c_str())});
            rule.body.reset();
            continue;
        }
        m_ruleTables[rule.name] = m_tables.size();
        m_tables.emplace_back();
        m_names.push_back(rule.name);
    }
}

void GrammarLowering::Lower(std::vector<GrammarRuleSyntax>& rules)
{
    DeclareRules(rules);
    for (GrammarRuleSyntax& rule : rules)
    {
        if (!rule.body)
            continue;
        m_rule = rule.name;
        m_nGenerated = 0;
        Emit(m_ruleTables[rule.name], *rule.body, PRS_MUST, false);
        if (rule.bDescribed)
            m_grammar.descriptions.push_back(
                {m_grammar.Keep(rule.name), nullptr, m_grammar.Keep(rule.description)});
    }
    Finish();
}

// A literal, name, value or sub-table element: one element that can take
// any control code. A look-ahead cannot: its control code is read only when
// it fails, and it steers the element after it.
bool GrammarLowering::IsOneElement(const Node& node)
{
    return (node.type == Node::Type::Element && !node.IsLookAhead()) || node.type == Node::Type::Rule;
}

// Lowers node where the table needs the control code flow. With PRS_MUST
// and single clear, the node may give several elements; otherwise exactly
// one, a generated sub-table when the text gives more.
void GrammarLowering::Emit(std::size_t table, const Node& node, std::int32_t flow, bool single)
{
    EmitWith(table, node, flow, single, node.bCommit);
}

void GrammarLowering::EmitWith(std::size_t table, const Node& node, std::int32_t flow, bool single, bool commit)
{
    const bool element = node.type == Node::Type::Element || node.type == Node::Type::Rule;
    if (node.type == Node::Type::Sequence && node.children.size() == 1 && !commit && node.nExplicitFlow < 0)
        Emit(table, *node.children.front(), flow, single);
    else if (node.nExplicitFlow >= 0)
        element ? EmitOne(table, node, node.nExplicitFlow) : EmitSubTable(table, node, node.nExplicitFlow, false);
    else if (flow == PRS_MUST && element)
        EmitOne(table, node, commit ? PRS_COMMIT : PRS_MUST);
    else if (flow == PRS_MUST && commit)
        EmitSubTable(table, node, PRS_COMMIT, false);
    else if (flow == PRS_MUST && !single)
        EmitSequence(table, node);
    else if (IsOneElement(node) && !commit)
        EmitOne(table, node, flow);
    else
        EmitSubTable(table, node, flow, commit);
}

// The forms that lower into the table itself, in a sequence.
void GrammarLowering::EmitSequence(std::size_t table, const Node& node)
{
    switch (node.type)
    {
    case Node::Type::Sequence:
        for (const auto& child : node.children)
            Emit(table, *child, PRS_MUST, false);
        break;
    case Node::Type::Choice:
        for (std::size_t i = 0; i < node.children.size(); ++i)
            Emit(table, *node.children[i], i + 1 < node.children.size() ? PRS_ALT : PRS_ALT_LAST, true);
        break;
    case Node::Type::Option:
        Emit(table, *node.children.front(), PRS_OPTION, true);
        break;
    case Node::Type::Repeat:
        EmitRepeat(table, node);
        break;
    case Node::Type::Condition:
        EmitOne(table, *node.children.front(), PRS_OPTION);
        if (node.children.size() > 1)
            Emit(table, *node.children[1], PRS_MUST, true);
        break;
    default:
        EmitOne(table, node, PRS_MUST);
        break;
    }
}

// { X } repeats one element; { H M ... T } is a repeated group, [ M ] a
// member that may be missing.
void GrammarLowering::EmitRepeat(std::size_t table, const Node& node)
{
    const Node& body = *node.children.front();
    if (body.type != Node::Type::Sequence || body.children.size() < 2 || body.bCommit || body.nExplicitFlow >= 0)
    {
        Emit(table, body, PRS_LOOP_END, true);
        return;
    }
    const auto& items = body.children;
    Emit(table, *items.front(), PRS_LOOP, true);
    for (std::size_t i = 1; i + 1 < items.size(); ++i)
    {
        const Node& member = *items[i];
        if (member.type == Node::Type::Option && !member.bCommit && member.nExplicitFlow < 0)
            Emit(table, *member.children.front(), PRS_OPTION, true);
        else
            Emit(table, member, PRS_LOOP, true);
    }
    Emit(table, *items.back(), PRS_LOOP_END, true);
}

void GrammarLowering::EmitOne(std::size_t table, const Node& node, std::int32_t flow)
{
    if (node.type != Node::Type::Element && node.type != Node::Type::Rule)
    {
        EmitSubTable(table, node, flow, false);
        return;
    }
    // An element's text ends at its first zero: the rest would be lost.
    const std::u16string& text = node.bAlias ? node.alias : node.text;
    if (text.find(u'\0') != std::u16string::npos)
        Error(node, u"the text of an element cannot hold \\0");
    PendingElement pending = ElementOf(node);
    pending.elem.nFlow = flow;
    m_tables[table].elements.push_back(std::move(pending));
}

// A generated sub-table holding node, entered with flow; with commit the
// node commits inside it, as it would where it stands.
void GrammarLowering::EmitSubTable(std::size_t table, const Node& node, std::int32_t flow, bool commit)
{
    const std::size_t sub = m_tables.size();
    m_tables.emplace_back();
    // A rule of the text may bear the name the count gives: the next one
    // free is taken, so that no two tables share a name.
    std::u16string name;
    do
        name = m_rule + u"." + DecimalText(++m_nGenerated);
    while (m_ruleTables.count(name));
    m_names.push_back(name);
    PendingElement entry;
    entry.elem = {nullptr, PRS_TABLE, flow, nullptr};
    entry.nTable = static_cast<long>(sub);
    m_tables[table].elements.push_back(std::move(entry));
    if (commit)
        EmitWith(sub, node, PRS_MUST, true, true);
    else if (node.type == Node::Type::Element || node.type == Node::Type::Rule)
        EmitOne(sub, node, PRS_MUST);
    else
        EmitSequence(sub, node);
}

const void* GrammarLowering::DatumOf(const std::u16string& name) const
{
    if (name == u"null")
        return nullptr;
    if (const PRS_DATUM* builtIn = KvBuiltInDatum(name.c_str()))
        return builtIn;
    auto& slot = m_grammar.datums[name];
    if (!slot)
        slot = std::make_unique<PRS_DATUM>(PRS_DATUM{m_grammar.Keep(name)});
    return slot.get();
}

PendingElement GrammarLowering::ElementOf(const Node& node) const
{
    PendingElement pending;
    if (node.type == Node::Type::Rule)
    {
        pending.elem = {m_grammar.Keep(node.bAlias ? node.alias : node.text), PRS_TABLE, PRS_MUST, nullptr};
        pending.pReference = &node;
        return pending;
    }
    pending.elem.nKind = node.nKind;
    switch (node.nKind)
    {
    case PRS_IDENT:
    case PRS_VALUE:
        pending.elem.pData = DatumOf(node.text);
        break;
    case PRS_FLAG:
        pending.flag = node.text;
        break;
    default:
        pending.elem.pData = m_grammar.Keep(node.text);
        break;
    }
    return pending;
}

// Allocates every table at its final size and points the elements at the
// tables and flags, which no longer move.
void GrammarLowering::Finish()
{
    for (std::size_t t = 0; t < m_tables.size(); ++t)
    {
        const auto& elements = m_tables[t].elements;
        auto table = std::make_unique<PRS_ELEM[]>(elements.size() + 1);
        for (std::size_t i = 0; i < elements.size(); ++i)
            table[i] = elements[i].elem;
        table[elements.size()] = {nullptr, PRS_END, PRS_MUST, nullptr};
        m_grammar.tables.push_back(std::move(table));
        m_grammar.rules.push_back({m_grammar.Keep(m_names[t]), m_grammar.tables.back().get()});
        m_grammar.ruleIndex.emplace(m_names[t], t);
    }
    for (std::size_t t = 0; t < m_tables.size(); ++t)
    {
        const auto& elements = m_tables[t].elements;
        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            PRS_ELEM& elem = m_grammar.tables[t][i];
            const PendingElement& pending = elements[i];
            if (pending.nTable >= 0)
            {
                elem.pData = m_grammar.tables[static_cast<std::size_t>(pending.nTable)].get();
                elem.pszName = m_grammar.rules[static_cast<std::size_t>(pending.nTable)].pszName;
            }
            else if (pending.pReference)
            {
                auto found = m_ruleTables.find(pending.pReference->text);
                if (found == m_ruleTables.end())
                    Error(*pending.pReference, u"no rule named '" + pending.pReference->text + u"'");
                else
                    elem.pData = m_grammar.tables[found->second].get();
            }
            else if (elem.nKind == PRS_FLAG)
            {
                CGrammarText::Grammar::Flag& flag = m_grammar.flags[pending.flag];
                if (!flag.pOwn)
                    flag.pOwn = std::make_unique<bool>(false);
                elem.pData = flag.pOwn.get();
                flag.elements.push_back(&elem);
            }
        }
    }
}
} // namespace

void LowerGrammar(CGrammarText::Grammar& grammar, std::vector<GrammarRuleSyntax>& rules)
{
    GrammarLowering(grammar).Lower(rules);
}

} // namespace kvparser
