// A host with its own CString, CFile, CStringArray and CParser: it reaches
// the library through the namespace kvparser and the KvParser/ folder.
#define KVPARSER_NO_GLOBAL_NAMES
#include <KvParser/KvParser.h>

#include <cstdio>
#include <string>

// The host's own classes of the same names as the library's.
class CString
{
public:
    std::string text;
};
class CFile
{
public:
    int handle = -1;
};
class CStringArray
{
public:
    int count = 0;
};
class CParser
{
public:
    bool Parse(const char*) { return false; }
};

int main()
{
    CString hostString{"host"};
    CFile hostFile;
    CStringArray hostArray;
    CParser hostParser;
    if (hostString.text != "host" || hostFile.handle != -1 || hostArray.count != 0 || hostParser.Parse(""))
        return 1;

    kvparser::CParser parser(u" ");
    if (!parser.Parse(u"a b") || parser.m_Tokens.GetSize() != 2)
        return 2;
    if (kvparser::CString(parser.m_Tokens[1]) != u"b")
        return 3;

    static const kvparser::PRS_ELEM grammar[] = {
        {nullptr, kvparser::PRS_TOKEN, kvparser::PRS_MUST, u"a"},
        {nullptr, kvparser::PRS_TOKEN, kvparser::PRS_MUST, u"b"},
        {nullptr, kvparser::PRS_END, kvparser::PRS_MUST, nullptr},
    };
    kvparser::CParseAction action;
    kvparser::CCodeParser checker(&parser, grammar);
    checker.m_pAction = &action;
    if (!checker.ParseLine(u"a b", nullptr))
        return 4;
    if (checker.ParseLine(u"a c", nullptr) || checker.GetError() != kvparser::PRS_ERR_MISMATCH)
        return 5;

    std::puts("hosted ok");
    return 0;
}
