/*
 * Turns a diagnostic into compiler-style text or a JSON object, collects the notes of a parse
 * error and decides whether standard error gets colour. FormatDiagnostic chooses the form, and
 * both forms compute their places from a character index into the input. A note without a place
 * borrows the one of its diagnostic. Excerpts and colour appear only in the text form.
 */
#include "Diagnostic.h"

#include "CommandLineText.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <unistd.h>

namespace
{
// gcc's default colours (GCC_COLORS): the place bold, error bold red, note
// bold cyan; the caret bold green, as clang shows it. \033[K after each
// escape keeps the background right when the line wraps.
const char kPlaceColor[] = "\033[01m\033[K";
const char kErrorColor[] = "\033[01;31m\033[K";
const char kNoteColor[] = "\033[01;36m\033[K";
const char kCaretColor[] = "\033[01;32m\033[K";
const char kColorEnd[] = "\033[m\033[K";

std::string Paint(const std::string& text, const char* color, bool bColor)
{
    return bColor ? color + text + kColorEnd : text;
}

// The excerpt is a source line and a caret line (each with its line feed);
// with colour the caret and its tildes are marked, never the source line.
std::string PaintExcerpt(const std::string& excerpt, bool bColor)
{
    if (!bColor)
        return excerpt;
    // For "ab(\n  ^~\n" the first line feed is at 3, the caret at 6 and the closing line feed at
    // 8, so only the two characters "^~" are wrapped in escapes. The leading spaces stay outside
    // them.
    const std::size_t caretLine = excerpt.find('\n');
    if (caretLine == std::string::npos || caretLine + 1 >= excerpt.size())
        return excerpt;
    const std::size_t caret = excerpt.find_first_not_of(' ', caretLine + 1);
    const std::size_t end = excerpt.find('\n', caretLine + 1);
    // On a caret line of spaces alone the search stops at the line feed itself, which makes caret
    // equal to end; there is nothing to mark and the excerpt goes back unchanged.
    if (caret == std::string::npos || end == std::string::npos || caret >= end)
        return excerpt;
    return excerpt.substr(0, caret) + Paint(excerpt.substr(caret, end - caret), kCaretColor, true) +
           excerpt.substr(end);
}

std::string Where(const kvexample::CInputText& input, bool bHasPlace, std::size_t nIndex)
{
    std::string where = kvexample::MessageName(input.Name());
    if (bHasPlace)
    {
        const kvexample::TextPlace place = input.PlaceOf(nIndex);
        where += ":" + std::to_string(place.nLine) + ":" + std::to_string(place.nColumn);
    }
    return where;
}

std::string JsonPlace(const kvexample::CInputText& input, bool bHasPlace, std::size_t nIndex)
{
    kvexample::TextPlace place{0, 0, 0};
    if (bHasPlace)
        place = input.PlaceOf(nIndex);
    // Without a place all three keys remain and hold null, so the zeros in place are never printed
    // as if they were a position.
    auto number = [&](unsigned long long value)
    { return bHasPlace ? std::to_string(value) : std::string("null"); };
    return "\"line\": " + number(place.nLine) + ", \"column\": " + number(place.nColumn) +
           ", \"byteOffset\": " + number(place.nByteOffset);
}

// "reason" and "notes" stand only where there is one, so that the objects
// of the other diagnostics keep their keys.
std::string JsonDiagnostic(const kvexample::CInputText& input, const Diagnostic& diagnostic)
{
    std::string json = "{\"file\": " + kvexample::JsonUtf8(input.Name()) + ", " +
                       JsonPlace(input, diagnostic.bHasPlace, diagnostic.nIndex) + ", \"code\": " +
                       (diagnostic.nCode ? std::to_string(diagnostic.nCode) : std::string("null")) +
                       ", \"message\": " + kvexample::JsonUtf8(diagnostic.message);
    if (!diagnostic.reason.empty())
        json += ", \"reason\": " + kvexample::JsonUtf8(diagnostic.reason);
    if (!diagnostic.notes.empty())
    {
        json += ", \"notes\": [";
        for (std::size_t i = 0; i < diagnostic.notes.size(); ++i)
        {
            const DiagnosticNote& note = diagnostic.notes[i];
            // The index must come from the same source as the flag: the note's own if it has one,
            // otherwise the diagnostic's. Only when neither has a place does the note print nulls.
            // The text form below follows the same rule.
            const bool bPlace = note.bHasPlace || diagnostic.bHasPlace;
            json += (i ? ", {" : "{") +
                    JsonPlace(input, bPlace, note.bHasPlace ? note.nIndex : diagnostic.nIndex) +
                    ", \"message\": " + kvexample::JsonUtf8(note.text) + "}";
        }
        json += "]";
    }
    return json + "}\n";
}
} // namespace

std::string FormatDiagnostic(const kvexample::CInputText& input, const Diagnostic& diagnostic,
                             DiagnosticFormat format, bool bColor)
{
    if (format == DiagnosticFormat::json)
        return JsonDiagnostic(input, diagnostic);
    std::string text =
        Paint(Where(input, diagnostic.bHasPlace, diagnostic.nIndex) + ":", kPlaceColor, bColor) +
        " " + Paint("error:", kErrorColor, bColor) + " " + diagnostic.message + "\n" +
        PaintExcerpt(diagnostic.excerpt, bColor);
    for (const DiagnosticNote& note : diagnostic.notes)
    {
        const bool bPlace = note.bHasPlace || diagnostic.bHasPlace;
        text += Paint(Where(input, bPlace, note.bHasPlace ? note.nIndex : diagnostic.nIndex) + ":",
                      kPlaceColor, bColor) +
                " " + Paint("note:", kNoteColor, bColor) + " " + note.text + "\n" +
                PaintExcerpt(note.excerpt, bColor);
    }
    return text;
}

std::vector<DiagnosticNote> NotesOf(const kvparser::CParseError& error, const char16_t* text,
                                    unsigned excerptFlags, bool bExcerpt)
{
    std::vector<DiagnosticNote> notes;
    for (int i = 0; i < error.GetNoteCount(); ++i)
    {
        DiagnosticNote note;
        // A negative offset means that the note has no place. It is tested before the cast, since
        // -1 as a size_t would become a huge index.
        const int offset = error.GetNoteOffset(i);
        note.bHasPlace = offset >= 0;
        note.nIndex = note.bHasPlace ? static_cast<std::size_t>(offset) : 0;
        note.text = kvparser::KvToUtf8(error.GetNote(i));
        if (bExcerpt)
            note.excerpt = kvparser::KvToUtf8(error.GetNoteExcerpt(i, text, excerptFlags));
        notes.push_back(std::move(note));
    }
    return notes;
}

bool UseColor(ColorChoice choice)
{
    // An explicit choice wins over the environment and the terminal; the checks below serve only
    // the automatic case.
    if (choice != ColorChoice::automatic)
        return choice == ColorChoice::always;
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor && *noColor)
        return false;
    // An unset TERM does not turn colour off; only the exact value "dumb" does.
    const char* term = std::getenv("TERM");
    if (term && std::strcmp(term, "dumb") == 0)
        return false;
    // Descriptor 2 is standard error, so redirecting standard output alone does not change the
    // answer.
    return ::isatty(2) == 1;
}
