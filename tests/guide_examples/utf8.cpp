/*
 * Decodes UTF-8 bytes to UTF-16, parses the result as one setting and traces each token back to
 * its byte in the input. The parser counts in char16_t units, so CUtf8Text has to translate its
 * positions to byte offsets. A second text that is not valid UTF-8 shows the error message and
 * then decoding with replacement.
 */
#include <KvParser.h>
#include <cstdio>

// Setting := name "=" value ";"
const PRS_ELEM Setting[] = {
    {nullptr, PRS_IDENT, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u"="},
    {nullptr, PRS_VALUE, PRS_MUST, nullptr},
    {nullptr, PRS_TOKEN, PRS_MUST, u";"},
    {nullptr, PRS_END, 0, nullptr},
};

// Parses the decoded text and shows where each token came from.
void ParseSettings(const CUtf8Text& text)
{
    CParser tok(u" \t\r\n");
    tok.AddTokSep(u"=");
    tok.AddTokSep(u";");
    tok.m_bRecordSpans = 1;
    CCodeParser parser(&tok, Setting);
    CParseAction action;
    parser.m_pAction = &action;
    if (!parser.ParseNamedString(text.GetText(), u"settings.txt"))
    {
        const CSourceRef& at = parser.GetPosition(); // character indices
        std::printf("error %d at character %d, byte %llu\n", parser.GetError(), at.m_nStart,
                    static_cast<unsigned long long>(text.GetByteOffset(at.m_nStart)));
    }
    // This runs after a failed parse too. Indices and bytes drift apart: é is one char16_t but two
    // bytes, 😀 two char16_t but four bytes.
    for (int i = 0; i < tok.m_Tokens.GetSize(); ++i)
        std::printf("%s: characters %d to %d, from byte %llu\n",
                    KvToUtf8(tok.m_Tokens[i]).c_str(), tok.m_aTokSpans[i].nStart,
                    tok.m_aTokSpans[i].nEnd,
                    static_cast<unsigned long long>(text.GetByteOffset(tok.m_aTokSpans[i].nStart)));
}

int main()
{
    // A file's bytes: a byte-order mark, then "é" (2 bytes) and "😀" (4).
    const char bytes[] = "\xEF\xBB\xBF" "café = \xF0\x9F\x98\x80 ; extra";
    CUtf8Text text;
    // The subtraction leaves out the literal's terminating zero.
    if (text.Decode(bytes, sizeof bytes - 1)) // or text.ReadFile(u"settings.txt")
        ParseSettings(text);
    else
        std::printf("%s\n", text.GetErrorMessage().c_str());

    CUtf8Text latin1;
    // E9 opens a three-byte sequence in UTF-8, but a space follows it, so the bytes are invalid.
    latin1.Decode("caf\xE9 ;", 6);
    std::printf("%s\n", latin1.GetErrorMessage().c_str());
    latin1.Decode("caf\xE9 ;", 6, CUtf8Text::replaceInvalid);
    std::printf("%s\n", KvToUtf8(latin1.GetText()).c_str());
}
