// kvtok: runs the KvParser tokenizer (CParser) over a file or over a text
// given on the command line, with every setting of the tokenizer available as
// an option, and prints the tokens that it records.
//
// Exit status: 0 when the tokens were printed, 1 when the file is not UTF-8
// text, 2 for bad usage, an input that cannot be read, one too long for the
// tokenizer's positions, or output that cannot be written.
#include "CommandLineText.h"
#include "DescriptorFile.h"
#include "InputText.h"
#include "OptionReader.h"
#include "ToolFrame.h"

#include <KvParser.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using kvexample::ArgumentText;
using kvexample::COptionReader;
using kvexample::FlagOption;
using kvexample::OptionUse;
using kvexample::OptionValue;
using kvexample::PrintOut;
using kvexample::ToolOption;

namespace
{
// The defaults named here are repeated from the initialisers of TokOptions, and the exit statuses
// from CTokTool::Run. They are plain text, so a change there has to be made here by hand.
const char kUsage[] =
    "Usage: kvtok [OPTIONS] FILE\n"
    "       kvtok [OPTIONS] --text TEXT\n"
    "Cuts the input into tokens with the KvParser tokenizer and prints one token\n"
    "a line: index, line, start, end and the text in quotes, separated by tabs.\n"
    "\n"
    "Input (exactly one):\n"
    "  FILE                    read FILE ('-' for standard input) as UTF-8; a\n"
    "                          byte-order mark is dropped\n"
    "  --text TEXT             tokenize TEXT (UTF-8, converted to UTF-16; its\n"
    "                          escapes are read as in option values)\n"
    "  --raw                   take the TEXT of --text as given, without reading\n"
    "                          escapes in it, so that a \\' in it reaches the\n"
    "                          tokenizer as it stands\n"
    "  --bytes                 read FILE one character per byte (bytes 0x80-0xFF\n"
    "                          are shown as \\xNN), as CParser::Parse(CFile&)\n"
    "                          reads a binary file: unlike ParseFile's text mode,\n"
    "                          CR LF stays two characters and 0x1A does not end\n"
    "                          the input\n"
    "  --max-size SIZE         refuse a FILE larger than SIZE bytes (with K, M or\n"
    "                          G for KiB, MiB, GiB; default 1G), which also bounds\n"
    "                          an endless input such as /dev/zero\n"
    "\n"
    "Tokenizer:\n"
    "  --seps CHARS            separator characters; each ends a token and is\n"
    "                          dropped (default \" \\t\\r\\n\"; \"\" for none)\n"
    "  --closer C              closer character: opens and closes closer text\n"
    "                          (default \\0, which only a zero byte read with\n"
    "                          --bytes meets)\n"
    "  --delim C               string delimiter (default ')\n"
    "  --escape C              escape character inside strings and closer text\n"
    "                          (default \\\\)\n"
    "  --keep-escapes          keep the escape character and the character after\n"
    "                          it in strings and closer text, which are then the\n"
    "                          text as written (default: the escape is dropped)\n"
    "  --tok-sep TEXT          add a token separator; repeatable, kept in order (an\n"
    "                          empty one drops the rest of every piece it is tried\n"
    "                          on, and is warned about)\n"
    "  --sort, --no-sort       sort the token separators (default: sort)\n"
    "  --comment START         add a comment that ends at the next line feed (a\n"
    "                          separator character, or a piece with --tok-sep '\\n')\n"
    "  --block-comment START END\n"
    "                          add a comment that ends at the piece END\n"
    "  --lines, --no-lines     record the line of each token (default: on)\n"
    "  --spans, --no-spans     record the start and end of each token (default: on)\n"
    "\n"
    "Output:\n"
    "  --json                  print a JSON object instead of one token a line\n"
    "                          (with \"unterminated\": the string or closer text\n"
    "                          that the input leaves open, or null)\n"
    "  --version               print the version of the KvParser library and exit\n"
    "  -h, --help              print this help and exit\n"
    "\n"
    "Option values are UTF-8 and may hold the escapes \\t \\n \\r \\\\ \\0 \\xNN and\n"
    "\\uXXXX; a character option takes exactly one UTF-16 code unit. Values may\n"
    "follow the option or be joined to it with '=' (--seps=,).\n"
    "Lines are counted from 0; start and end are 0-based offsets into the input\n"
    "as the tokenizer reads it: UTF-16 code units of the decoded text, or bytes\n"
    "with --bytes; '-' marks what was not recorded. A string or closer text that\n"
    "the input leaves open is noted on standard error with its token and the\n"
    "offset of its opening character.\n"
    "\n"
    "Exit status: 0 when the tokens were printed, 1 when FILE is not UTF-8 text\n"
    "(an invalid sequence or a zero byte, reported with its place), 2 for bad\n"
    "usage, an input that cannot be read or is larger than --max-size, one\n"
    "longer than 2147483647 characters (the tokens before that are shown), or\n"
    "output that cannot be written.\n";

// One --comment or --block-comment, kept until Configure hands it to the tokenizer.
struct CommentPair
{
    std::u16string start;
    std::u16string end;
    // Tells a comment without an END from one whose END is an empty text. Configure passes a null
    // pointer for the first and an empty string for the second, so testing end.empty() instead
    // would mix them up.
    bool bHasEnd;
};

// Everything the command line can set, with the tool's own defaults. Configure passes each
// tokenizer setting on explicitly, so the characters and flags in force are the ones written here,
// not whatever a new CParser starts with.
struct TokOptions
{
    std::u16string seps = u" \t\r\n";
    char16_t closer = 0;
    char16_t delimiter = u'\'';
    char16_t escape = u'\\';
    std::vector<std::u16string> tokSeps;
    std::vector<CommentPair> comments;
    bool bSort = true;
    bool bLines = true;
    bool bSpans = true;
    bool bJson = false;
    bool bBytes = false;
    bool bKeepEscapes = false;
    bool bRaw = false;
    unsigned long long nMaxBytes = kvexample::kMaxInputBytes;
    // Kept apart from rawText because --text may be given an empty value, which still counts as an
    // input.
    bool bHaveText = false;
    std::string rawText; // the value of --text, read once every option is known
    // Filled by TextOfTextOption from rawText, and only when --text was given and the options fit
    // together.
    std::u16string text;
    std::vector<std::string> files;
};

// The value of a text option: UTF-8 with escapes, without \0 unless
// allowZero.
bool TextValue(const std::string& name, const std::string& value, bool allowZero,
               std::u16string& out, std::string& error)
{
    // ArgumentText leaves its reason in error, and the new message is built around that reason
    // before it replaces it. Only the UTF-8 case reads as a sentence after "is"; other reasons are
    // put after "wrong: ".
    if (!ArgumentText(value, out, error))
    {
        error = "the value of " + name + " is " +
                (error == "not valid UTF-8" ? error : "wrong: " + error);
        return false;
    }
    // The library takes these as zero-terminated strings: a \0 would cut
    // the value short without a word.
    if (!allowZero && out.find(u'\0') != std::u16string::npos)
    {
        error = "the value of " + name + " cannot hold \\0";
        return false;
    }
    return true;
}

// Zero is allowed here, unlike in most text options, because a single character needs no
// terminator and \0 is the default closer. The size counts UTF-16 units, so an empty value is
// refused and so is a character above U+FFFF, which takes two. On refusal out keeps its value.
bool CharValue(const std::string& name, const std::string& value, char16_t& out, std::string& error)
{
    std::u16string text;
    if (!TextValue(name, value, true, text, error))
        return false;
    if (text.size() != 1)
    {
        error = "the value of " + name + " must be exactly one character (one UTF-16 code unit)";
        return false;
    }
    out = text[0];
    return true;
}

// The handler keeps a reference to out and writes to it when the option is met, so out must
// outlive the returned option. Here it is a field of CTokTool::m_options. The handler passes false
// for allowZero, so \0 is refused.
ToolOption TextOption(const char* name, std::u16string& out)
{
    return ToolOption{name, 0, OptionValue::required,
                      [&out](const OptionUse& use, std::string& error)
                      { return TextValue(use.name, use.value, false, out, error); }};
}

// Same binding as TextOption, for a field that holds exactly one UTF-16 unit.
ToolOption CharOption(const char* name, char16_t& out)
{
    return ToolOption{name, 0, OptionValue::required,
                      [&out](const OptionUse& use, std::string& error)
                      { return CharValue(use.name, use.value, out, error); }};
}

// Options ties the command line to m_options, TakeFiles checks what only the whole command line
// can show and decodes --text, and Run tokenizes and prints. Run relies on TakeFiles having
// succeeded: it takes files[0] without a test whenever there is no --text.
class CTokTool : public kvexample::CTool
{
public:
    std::vector<ToolOption> Options(COptionReader& reader) override;
    bool TakeFiles(std::vector<std::string> files, std::string& error) override;
    int Run() override;

private:
    bool SetText(const OptionUse& use, std::string& error);
    bool SetMaxSize(const OptionUse& use, std::string& error);
    bool AddTokSep(const OptionUse& use, std::string& error);
    bool AddComment(const OptionUse& use, std::string& error);
    bool AddBlockComment(const OptionUse& use, std::string& error);

    TokOptions m_options;
    COptionReader* m_pReader = nullptr;
};

std::vector<ToolOption> CTokTool::Options(COptionReader& reader)
{
    // Kept for AddBlockComment, which needs a second argument from the reader. The reader must
    // therefore live for as long as options are being handled.
    m_pReader = &reader;
    TokOptions& o = m_options;
    // The options that come in pairs, such as sort and no-sort, are bound to the same field with
    // opposite values, so the one handled last decides. The bound fields belong to this object,
    // which has to stay in place while the list is in use.
    return {
        FlagOption("sort", o.bSort, true),
        FlagOption("no-sort", o.bSort, false),
        FlagOption("lines", o.bLines, true),
        FlagOption("no-lines", o.bLines, false),
        FlagOption("spans", o.bSpans, true),
        FlagOption("no-spans", o.bSpans, false),
        FlagOption("json", o.bJson, true),
        FlagOption("bytes", o.bBytes, true),
        FlagOption("keep-escapes", o.bKeepEscapes, true),
        FlagOption("raw", o.bRaw, true),
        TextOption("seps", o.seps),
        CharOption("closer", o.closer),
        CharOption("delim", o.delimiter),
        CharOption("escape", o.escape),
        {"text", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetText(use, error); }},
        {"max-size", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return SetMaxSize(use, error); }},
        {"tok-sep", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return AddTokSep(use, error); }},
        {"comment", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return AddComment(use, error); }},
        {"block-comment", 0, OptionValue::required,
         [this](const OptionUse& use, std::string& error) { return AddBlockComment(use, error); }},
    };
}

// Only stores the bytes. Whether escapes are read depends on --raw, which may still follow, so
// decoding waits for TextOfTextOption.
bool CTokTool::SetText(const OptionUse& use, std::string& error)
{
    if (m_options.bHaveText)
    {
        error = "--text given twice";
        return false;
    }
    m_options.bHaveText = true;
    m_options.rawText = use.value;
    return true;
}

// --raw may follow --text: its value is read here, after every option.
bool TextOfTextOption(TokOptions& options, std::string& error)
{
    // The four characters a\tb become three with a tab in the middle here, but stay four with
    // --raw. This path also refuses \0, since Tokenize passes the text on as a zero-terminated
    // string.
    if (!options.bRaw)
        return TextValue("--text", options.rawText, false, options.text, error);
    if (!kvexample::DecodeUtf8(options.rawText, options.text))
    {
        error = "the value of --text is not valid UTF-8";
        return false;
    }
    return true;
}

bool CTokTool::SetMaxSize(const OptionUse& use, std::string& error)
{
    if (kvexample::ParseSize(use.value, m_options.nMaxBytes))
        return true;
    error = "the value of --max-size must be a size from 1 byte to 1T, such as 512M";
    return false;
}

// The new entry is added empty and decoded in place, which keeps the separators in command-line
// order. A refused value leaves its entry behind, but false then reports the option as wrong. An
// empty value is accepted and kept; WarnOfEmptyTokSep speaks of it later.
bool CTokTool::AddTokSep(const OptionUse& use, std::string& error)
{
    m_options.tokSeps.emplace_back();
    return TextValue(use.name, use.value, false, m_options.tokSeps.back(), error);
}

// The false marks a comment without an END, for which Configure passes a null pointer.
bool CTokTool::AddComment(const OptionUse& use, std::string& error)
{
    m_options.comments.push_back(CommentPair{std::u16string(), std::u16string(), false});
    return TextValue(use.name, use.value, false, m_options.comments.back().start, error);
}

// START is the option's value, END the argument after it.
bool CTokTool::AddBlockComment(const OptionUse& use, std::string& error)
{
    CommentPair pair{std::u16string(), std::u16string(), true};
    std::string end;
    // The order of the three tests matters: START is checked first, then the next argument is
    // taken from the reader, then that argument is decoded. Taking it here keeps it from being
    // read as FILE: in "--block-comment (* *) in.txt" only in.txt is left as a file. The pair is
    // added only once both halves are good.
    if (!TextValue(use.name, use.value, false, pair.start, error) ||
        !m_pReader->TakeArgument(use.name + " (its END)", end, error) ||
        !TextValue(use.name, end, false, pair.end, error))
        return false;
    m_options.comments.push_back(pair);
    return true;
}

// The first test that fits supplies the message. After the first two, the input is known to be
// either --text or at least one FILE, which the later tests build on. The text is decoded last, so
// a wrong combination is reported before a wrong escape. As the result is read off error, it must
// be empty on entry.
bool CTokTool::TakeFiles(std::vector<std::string> files, std::string& error)
{
    m_options.files = std::move(files);
    if (m_options.bHaveText && !m_options.files.empty())
        error = "give either FILE or --text, not both";
    else if (!m_options.bHaveText && m_options.files.empty())
        error = "no input: give FILE or --text TEXT";
    else if (m_options.files.size() > 1)
        error = "only one FILE can be tokenized at a time";
    else if (m_options.bBytes && m_options.bHaveText)
        error = "--bytes reads a FILE, not --text";
    else if (m_options.bRaw && !m_options.bHaveText)
        error = "--raw applies to --text, which is not given";
    else if (m_options.bHaveText)
        TextOfTextOption(m_options, error);
    return error.empty();
}

// Has to run before the input is parsed, since the settings and the two record flags govern what
// the parse stores.
void Configure(CParser& tokenizer, const TokOptions& options)
{
    tokenizer.SetSeps(options.seps.c_str());
    tokenizer.SetCloser(options.closer);
    tokenizer.SetStrDelimiter(options.delimiter);
    tokenizer.SetSpecial(options.escape);
    tokenizer.SetKeepEscapes(options.bKeepEscapes);
    for (const std::u16string& tokSep : options.tokSeps)
        tokenizer.AddTokSep(tokSep.c_str());
    tokenizer.SetSortTokSeps(options.bSort);
    // A null END stands for a comment that runs to the line feed; an empty END given with
    // --block-comment is still passed as a string.
    for (const CommentPair& pair : options.comments)
        tokenizer.AddComm(pair.start.c_str(), pair.bHasEnd ? pair.end.c_str() : nullptr);
    tokenizer.m_bRecordLines = options.bLines ? 1 : 0;
    tokenizer.m_bRecordSpans = options.bSpans ? 1 : 0;
}

// How reading and tokenizing the input ended.
enum InputOutcome
{
    INPUT_WHOLE,    // every character was tokenized
    INPUT_CUT,      // the tokenizer stopped at its limit of positions
    INPUT_NOT_TEXT, // not UTF-8 text: nothing tokenized, message set
    INPUT_FAILED,   // cannot be opened or read, or too large: message set
};

// The library's own reading, one character per byte, over a bounded file.
InputOutcome TokenizeBytes(CParser& tokenizer, const TokOptions& options, std::string& message)
{
    const std::string& arg = options.files[0];
    const std::string name = arg == "-" ? "<stdin>" : arg;
    // The limit is enforced while reading, so it also holds for input whose size is not known
    // beforehand, such as a pipe.
    kvexample::CDescriptorFile file(options.nMaxBytes);
    if (!file.OpenInput(arg, message))
    {
        message = name + ": " + message;
        return INPUT_FAILED;
    }
    try
    {
        // A false result is not a read error, as those arrive as exceptions; it means that the
        // tokenizer stopped early, and the tokens it has are still worth printing.
        return tokenizer.Parse(file) ? INPUT_WHOLE : INPUT_CUT;
    }
    catch (const CFileException& e)
    {
        // Passing the size limit ends up in this handler as well, so TooLarge is asked first. Only
        // otherwise is the exception's system error number turned into text.
        message = name + ": " +
                  (file.TooLarge()
                       ? "the input is larger than " + kvexample::SizeText(options.nMaxBytes) +
                             ", the most this tool reads"
                       : std::string("cannot read the file: ") + std::strerror(e.m_lOsError));
        return INPUT_FAILED;
    }
}

// Reads FILE as UTF-8 and tokenizes the text.
InputOutcome TokenizeUtf8(CParser& tokenizer, const TokOptions& options, std::string& message)
{
    kvexample::CInputText input;
    switch (input.Read(options.files[0], false, options.nMaxBytes))
    {
    case kvexample::CInputText::inputUnreadable:
        message = input.Name() + ": " + input.Error();
        return INPUT_FAILED;
    case kvexample::CInputText::inputNotText:
    {
        // The index of the bad place is turned into a line and a column, so the message starts in
        // the usual name:line:column form. --bytes is suggested because it reads the file without
        // decoding it.
        kvexample::TextPlace place = input.PlaceOf(input.ErrorIndex());
        message = input.Name() + ":" + std::to_string(place.nLine) + ":" +
                  std::to_string(place.nColumn) + ": " + input.Error() +
                  " (--bytes reads it one character per byte)";
        return INPUT_NOT_TEXT;
    }
    case kvexample::CInputText::inputOk:
        break;
    }
    // Reached only for inputOk, as the other cases return. Nothing has been tokenized before this
    // point, so invalid text leaves no partial tokens behind.
    return tokenizer.Parse(input.Text()) ? INPUT_WHOLE : INPUT_CUT;
}

// The places recorded for the tokens. The arrays hold an entry per token
// only when the flag was set for the whole parse, which is the case here.
struct TokenPlaces
{
    // A reference, not a copy: the object is good only while the tokenizer lives and its arrays
    // stay as they are. PrintTokens builds one for a single printing.
    const CParser& tokenizer;
    bool bLines;
    bool bSpans;
    bool bJson;

    // The flag is tested again for the value because arguments are evaluated before the call:
    // without that test an array without entries would be indexed even though Number ignores the
    // value.
    std::string Line(int i) const { return Number(bLines, bLines ? tokenizer.m_aTokLines[i] : 0); }
    std::string Start(int i) const
    {
        return Number(bSpans, bSpans ? tokenizer.m_aTokSpans[i].nStart : 0);
    }
    std::string End(int i) const
    {
        return Number(bSpans, bSpans ? tokenizer.m_aTokSpans[i].nEnd : 0);
    }
    std::string Number(bool bRecorded, long long value) const
    {
        // The value is returned as text so that a missing one can be printed through the same
        // format. In JSON it is a bare null, which is valid where a number would stand; in the
        // plain form it is "-", which keeps the number of columns the same.
        if (!bRecorded)
            return bJson ? "null" : "-";
        return std::to_string(value);
    }
};

bool PrintToken(int i, const std::u16string& text, const TokenPlaces& places, bool bFile)
{
    // The comma goes in front of every token but the first, so the list ends without one and
    // PrintTokens can close it without knowing which token was last.
    if (places.bJson)
        return PrintOut("%s\n    {\"index\": %d, \"line\": %s, \"start\": %s, \"end\": %s, "
                        "\"text\": %s}",
                        i ? "," : "", i, places.Line(i).c_str(), places.Start(i).c_str(),
                        places.End(i).c_str(), kvexample::JsonString(text).c_str());
    // bFile is true for --bytes and affects only this plain form; the JSON form does not use it.
    return PrintOut("%d\t%s\t%s\t%s\t\"%s\"\n", i, places.Line(i).c_str(), places.Start(i).c_str(),
                    places.End(i).c_str(), kvexample::VisibleText(text, bFile).c_str());
}

// The string or closer text left open, as a JSON value.
std::string UnterminatedJson(CParser& tokenizer)
{
    // InString gives 0 when nothing is open, 1 for a string and another value for closer text. An
    // open text may have no token, shown by a negative number, and then "token" is null while
    // "start" is still given.
    if (!tokenizer.InString())
        return "null";
    const int token = tokenizer.UnterminatedToken();
    return std::string("{\"kind\": ") + (tokenizer.InString() == 1 ? "\"string\"" : "\"closer\"") +
           ", \"token\": " + (token < 0 ? std::string("null") : std::to_string(token)) +
           ", \"start\": " + std::to_string(tokenizer.UnterminatedStart()) + "}";
}

// False once standard output fails: printing stops there.
bool PrintTokens(CParser& tokenizer, const TokOptions& options)
{
    const int count = tokenizer.m_Tokens.GetSize();
    // Places count as recorded only when the array has exactly one entry per token. If the sizes
    // differ, the column is shown as missing instead of being read past the end of the array.
    const TokenPlaces places{
        tokenizer, tokenizer.m_bRecordLines && tokenizer.m_aTokLines.GetSize() == count,
        tokenizer.m_bRecordSpans && tokenizer.m_aTokSpans.GetSize() == count, options.bJson};
    if (options.bJson && !PrintOut("{\n  \"tokens\": ["))
        return false;
    for (int i = 0; i < count; ++i)
        if (!PrintToken(i, tokenizer.m_Tokens[i], places, options.bBytes))
            return false;
    // The plain form is complete after the loop. For JSON, the bracket gets a line of its own only
    // after tokens, so an input without tokens prints "tokens": [] on one line. inDelimited is the
    // reverse of InParsing.
    return !options.bJson ||
           PrintOut("%s],\n  \"inComment\": %s,\n  \"inDelimited\": %s,\n  \"unterminated\": %s\n}\n",
                    count ? "\n  " : "", tokenizer.InComment() ? "true" : "false",
                    tokenizer.InParsing() ? "false" : "true", UnterminatedJson(tokenizer).c_str());
}

// What the input left open; a note, not an error.
void NoteOpenState(CParser& tokenizer)
{
    if (tokenizer.InString())
    {
        const char* kind = tokenizer.InString() == 1 ? "a string" : "closer text";
        const int token = tokenizer.UnterminatedToken();
        // A negative token means that the open text did not become a token, because a comment took
        // it. The offset of its opening is known in both cases.
        if (token >= 0)
            std::fprintf(stderr,
                         "kvtok: note: the input ends inside %s: token %d, opened at offset %d\n",
                         kind, token, tokenizer.UnterminatedStart());
        else
            std::fprintf(stderr,
                         "kvtok: note: the input ends inside %s opened at offset %d, which a "
                         "comment took\n",
                         kind, tokenizer.UnterminatedStart());
    }
    // Tested apart from the string above, so both notes appear when both states hold.
    if (tokenizer.InComment())
        std::fprintf(stderr, "kvtok: note: the input ends inside a comment\n");
}

// Called before the input is read, and only warns: the separator is still used and the exit status
// does not change. The return after the first hit gives one warning however many empty separators
// there are.
void WarnOfEmptyTokSep(const TokOptions& options)
{
    for (const std::u16string& tokSep : options.tokSeps)
        if (tokSep.empty())
        {
            std::fprintf(stderr, "kvtok: warning: an empty token separator drops the rest of "
                                 "every piece that it is tried on\n");
            return;
        }
}

// TakeFiles has made sure that there is either a text or exactly one file. Only the two file
// readers set message, as a text from the command line can be cut but not fail to be read.
InputOutcome Tokenize(CParser& tokenizer, const TokOptions& options, std::string& message)
{
    if (options.bHaveText)
        return tokenizer.Parse(options.text.c_str()) ? INPUT_WHOLE : INPUT_CUT;
    if (options.bBytes)
        return TokenizeBytes(tokenizer, options, message);
    return TokenizeUtf8(tokenizer, options, message);
}

int CTokTool::Run()
{
    const TokOptions& options = m_options;
    WarnOfEmptyTokSep(options);
    CParser tokenizer;
    Configure(tokenizer, options);
    std::string message;
    const InputOutcome outcome = Tokenize(tokenizer, options, message);
    // These two outcomes end the run with nothing on standard output. INPUT_CUT goes on, because
    // the tokens before the limit are printed first and the status is settled at the end.
    if (outcome == INPUT_FAILED || outcome == INPUT_NOT_TEXT)
    {
        std::fprintf(stderr, "kvtok: %s\n", message.c_str());
        return outcome == INPUT_FAILED ? 2 : 1;
    }
    // A write error is reported by the frame, with status 2.
    if (!PrintTokens(tokenizer, options))
        return 2;
    // The JSON object already carries the open state in "unterminated" and "inComment", so the
    // notes are kept for the plain form.
    if (!options.bJson)
        NoteOpenState(tokenizer);
    // Nothing here sets the break flag: the tokenizer stops early only at its
    // limit of positions.
    if (outcome == INPUT_CUT)
    {
        std::fprintf(
            stderr,
            "kvtok: the input is longer than 2147483647 characters; only the tokens before that "
            "point are shown\n");
        return 2;
    }
    return 0;
}
} // namespace

// The frame reads the arguments and drives the tool; its result is the exit status. The tool is
// created first because the option handlers write into it during that call.
int main(int argc, char** argv)
{
    CTokTool tool;
    return kvexample::CToolFrame({"kvtok", kUsage, kvexample::OptionValue::none})
        .Main(argc, argv, tool);
}
