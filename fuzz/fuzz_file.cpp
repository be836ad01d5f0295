// Fuzz target for parsing a file: random bytes are written to a temporary
// file and parsed with CCodeParser::ParseFile (text mode: CR LF arrives as
// LF, the byte 0x1A ends the text). The same bytes, translated here the same
// way and sign-extended to characters, are fed to a second tokenizer through
// ParseCar; both must give the same tokens, lines and spans, and the
// grammar, which takes any token, must have seen every one of them in order.
// A second, strict grammar runs over both token arrays and must come to the
// same result and code.

#include "FuzzData.h"

#include <KvParser.h>

#include "TestGrammar.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The statement grammar of the tests (tests/support).
using kvtest::kKeywords;
using kvtest::kProgram;

// The grammar that takes any token passes this datum to accept every one.
const int kAcceptAll = 1;

// Names begin with a letter, numbers are digits only.
class FileAction : public CParseAction
{
public:
    bool CheckToken(const char16_t* pszToken, const void* pData) override
    {
        return pData == &kAcceptAll || kvtest::IsStatementToken(pszToken, pData);
    }
};

// Takes every token: a single repeated element that accepts all.
const PRS_ELEM kAnyTokens[] = {
    {nullptr, PRS_VALUE, PRS_LOOP_END, &kAcceptAll},
    {nullptr, PRS_END, 0, nullptr},
};

class RecordingObserver : public CParseObserver
{
public:
    void OnParseBegin() override { m_bMute = false; }
    void OnToken(const char16_t* pszToken) override { m_aTokens.emplace_back(pszToken); }
    void OnPosition(const CSourceRef& position) override
    {
        m_aLines.push_back(position.m_nLine);
        m_aStarts.push_back(position.m_nStart);
        m_aEnds.push_back(position.m_nEnd);
        FUZZ_CHECK(position.GetSourceName() && std::u16string(position.GetSourceName()) == m_path);
    }

    std::u16string m_path;
    std::vector<std::u16string> m_aTokens;
    std::vector<std::uint32_t> m_aLines;
    std::vector<std::int32_t> m_aStarts;
    std::vector<std::int32_t> m_aEnds;
};

std::string g_path;
std::u16string g_path16;

// What text mode delivers: CR LF as LF, nothing from the byte 0x1A on.
std::vector<std::uint8_t> TextMode(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0x1A)
            break;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            continue;
        out.push_back(data[i]);
    }
    return out;
}

void Configure(CParser& parser, std::uint8_t choice)
{
    switch (choice % 4)
    {
    case 0: // statements
        parser.SetSeps(u" \t\r\n");
        parser.AddTokSep(u";");
        parser.AddTokSep(u",");
        break;
    case 1: // CR not a separator, LF a token separator that ends comments
        parser.SetSeps(u" \t");
        parser.AddTokSep(u"\n");
        parser.AddTokSep(u"//");
        parser.AddTokSep(u"=");
        parser.AddComm(u"//", nullptr);
        break;
    case 2: // a closer and a string delimiter that bytes above 0x7F reach
        parser.SetSeps(u" \n");
        parser.SetCloser(0xFF80);
        parser.SetStrDelimiter(u'"');
        parser.SetSpecial(u'\r');
        parser.AddTokSep(u"\r");
        break;
    default: // no separator characters; the zero byte is the closer
        parser.AddTokSep(u"\x1B");
        parser.AddComm(u"(*", u"*)");
        parser.AddTokSep(u"(*");
        parser.AddTokSep(u"*)");
        break;
    }
    parser.m_bRecordLines = 1;
    parser.m_bRecordSpans = 1;
}

void CheckSameTokens(CParser& a, CParser& b)
{
    FUZZ_CHECK(a.m_Tokens.GetSize() == b.m_Tokens.GetSize());
    FUZZ_CHECK(a.m_aTokLines.GetSize() == a.m_Tokens.GetSize());
    FUZZ_CHECK(b.m_aTokLines.GetSize() == b.m_Tokens.GetSize());
    FUZZ_CHECK(a.m_aTokSpans.GetSize() == a.m_Tokens.GetSize());
    FUZZ_CHECK(b.m_aTokSpans.GetSize() == b.m_Tokens.GetSize());
    for (int i = 0; i < a.m_Tokens.GetSize(); ++i)
    {
        FUZZ_CHECK(std::u16string(a.m_Tokens[i]) == b.m_Tokens[i]);
        FUZZ_CHECK(a.m_aTokLines[i] == b.m_aTokLines[i]);
        FUZZ_CHECK(a.m_aTokSpans[i].nStart == b.m_aTokSpans[i].nStart);
        FUZZ_CHECK(a.m_aTokSpans[i].nEnd == b.m_aTokSpans[i].nEnd);
    }
    FUZZ_CHECK(a.InParsing() == b.InParsing());
    FUZZ_CHECK(a.InComment() == b.InComment());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kvparser-fuzz-file-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
    {
        std::perror("mkstemp");
        std::abort();
    }
    close(fd);
    g_path = name.data();
    g_path16 = KvFromUtf8(g_path.c_str());
    std::atexit([] { std::remove(g_path.c_str()); });
    // The grammars of this fuzzer keep the rules.
    for (const PRS_ELEM* top : {kProgram, kAnyTokens})
    {
        CGrammarCheck check;
        if (!check.Check(top))
        {
            std::fprintf(stderr, "%s\n", KvToUtf8(check.Format(0)).c_str());
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t choice = size ? data[0] : 0;
    const std::uint8_t* bytes = size ? data + 1 : data;
    std::size_t count = size ? size - 1 : 0;
    {
        std::FILE* f = std::fopen(g_path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        FUZZ_CHECK(std::fwrite(bytes, 1, count, f) == count);
        FUZZ_CHECK(std::fclose(f) == 0);
    }

    CParser fromFile;
    Configure(fromFile, choice);
    FileAction action;
    RecordingObserver observer;
    observer.m_path = g_path16;
    CCodeParser cp(&fromFile, kAnyTokens);
    cp.m_pAction = &action;
    cp.m_pObserver = &observer;
    FUZZ_CHECK(cp.ParseFile(g_path16.c_str()));
    FUZZ_CHECK(std::u16string(cp.GetPosition().GetSourceName()) == g_path16);

    // The reference: the translated bytes, one sign-extended character each.
    std::vector<std::uint8_t> text = TextMode(bytes, count);
    CParser reference;
    Configure(reference, choice);
    reference.InitParse();
    for (std::uint8_t byte : text)
        FUZZ_CHECK(reference.ParseCar(static_cast<char16_t>(static_cast<std::int8_t>(byte))));
    reference.CloseParse();
    CheckSameTokens(fromFile, reference);

    // The grammar that takes every token has read each one, in order.
    int n = reference.m_Tokens.GetSize();
    FUZZ_CHECK(observer.m_aTokens.size() == std::size_t(n));
    for (int i = 0; i < n; ++i)
    {
        FUZZ_CHECK(observer.m_aTokens[i] == reference.m_Tokens[i]);
        FUZZ_CHECK(observer.m_aLines[i] == reference.m_aTokLines[i]);
        FUZZ_CHECK(observer.m_aStarts[i] == reference.m_aTokSpans[i].nStart);
        FUZZ_CHECK(observer.m_aEnds[i] == reference.m_aTokSpans[i].nEnd);
        FUZZ_CHECK(reference.m_aTokSpans[i].nStart >= 0);
        FUZZ_CHECK(reference.m_aTokSpans[i].nEnd <= static_cast<std::int32_t>(text.size()));
    }

    // The strict grammar: the file and the reference tokens agree on the
    // outcome, and so does parsing the file once more with the same object.
    CCodeParser strictFile(&fromFile, kProgram);
    strictFile.SetKeywords(kKeywords);
    strictFile.m_pAction = &action;
    bool bFile = strictFile.ParseFile(g_path16.c_str());
    CCodeParser strictRef(nullptr, kProgram);
    strictRef.SetKeywords(kKeywords);
    strictRef.m_pAction = &action;
    bool bRef = strictRef.ParseTokenArray(&reference, nullptr);
    if (n > 0)
    {
        FUZZ_CHECK(bFile == bRef);
        FUZZ_CHECK(strictFile.GetError() == strictRef.GetError());
        FUZZ_CHECK(strictFile.GetPosition().m_nLine == strictRef.GetPosition().m_nLine);
        FUZZ_CHECK(strictFile.GetPosition().m_nStart == strictRef.GetPosition().m_nStart);
        FUZZ_CHECK(strictFile.GetPosition().m_nEnd == strictRef.GetPosition().m_nEnd);
    }
    bool bAgain = strictFile.ParseFile(g_path16.c_str());
    FUZZ_CHECK(bAgain == bFile);
    CheckSameTokens(fromFile, reference);
    return 0;
}
