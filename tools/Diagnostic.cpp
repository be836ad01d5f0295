#include "Diagnostic.h"

#include "CommandLineText.h"

std::string FormatDiagnostic(const kvexample::CInputText& input, const Diagnostic& diagnostic,
                             DiagnosticFormat format)
{
    kvexample::TextPlace place{0, 0, 0};
    if (diagnostic.bHasPlace)
        place = input.PlaceOf(diagnostic.nIndex);
    if (format == DiagnosticFormat::json)
    {
        auto number = [&](unsigned long long value)
        { return diagnostic.bHasPlace ? std::to_string(value) : std::string("null"); };
        return "{\"file\": " + kvexample::JsonUtf8(input.Name()) +
               ", \"line\": " + number(place.nLine) + ", \"column\": " + number(place.nColumn) +
               ", \"byteOffset\": " + number(place.nByteOffset) + ", \"code\": " +
               (diagnostic.nCode ? std::to_string(diagnostic.nCode) : std::string("null")) +
               ", \"message\": " + kvexample::JsonUtf8(diagnostic.message) + "}\n";
    }
    std::string where = kvexample::MessageName(input.Name());
    if (diagnostic.bHasPlace)
        where += ":" + std::to_string(place.nLine) + ":" + std::to_string(place.nColumn);
    return where + ": error: " + diagnostic.message + "\n" + diagnostic.excerpt;
}
