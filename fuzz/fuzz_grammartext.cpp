// Any bytes, taken as UTF-8 (an invalid sequence becomes U+FFFD), as a
// grammar text: loading ends with tables or with errors, never a crash or a
// hang; the errors stand inside the text and in its order; tables that load
// print as text that loads again to the same print.
#include <KvParser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

// Lines and columns of the errors: inside the text, in its order.
void CheckErrors(const CGrammarText& grammar, const std::u16string& text)
{
    int lines = 1;
    for (char16_t c : text)
        lines += c == u'\n';
    int lastLine = 0, lastColumn = 0;
    for (int i = 0; i < grammar.GetErrorCount(); ++i)
    {
        const PRS_TEXT_ERROR& error = grammar.GetError(i);
        Require(error.nLine >= 1 && error.nLine <= lines && error.nColumn >= 1);
        Require(error.nLine > lastLine || (error.nLine == lastLine && error.nColumn >= lastColumn));
        lastLine = error.nLine;
        lastColumn = error.nColumn;
        Require(!grammar.FormatError(i).IsEmpty());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = KvFromUtf8(bytes.c_str());
    CGrammarText grammar;
    const bool loaded = grammar.Load(text.c_str(), u"fuzz.kvg");
    CheckErrors(grammar, text);
    Require(loaded == (grammar.GetErrorCount() == 0));
    if (!loaded)
    {
        Require(grammar.GetTop() == nullptr);
        return 0;
    }
    Require(grammar.GetTop() != nullptr);
    const CString printed = KvGrammarToText(grammar.GetTop(), &grammar);
    CGrammarText again;
    Require(again.Load(printed, u"printed.kvg"));
    Require(CString(KvGrammarToText(again.GetTop(), &again)) == printed);
    Require(again.GetCheck().GetCount() == grammar.GetCheck().GetCount());
    return 0;
}
