// The library as a loadable module: its three server entry points, and the
// symbols that it exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
// The path is set by the build and is used both for dlopen and, in single quotes, in shell
// commands.
const char* const kLibrary = KVPARSER_LIBRARY_FILE;

using GetClassObjectFn = std::int32_t (*)(const void*, const void*, void**);
using NoArgumentFn = std::int32_t (*)();

// Output of a command, or an empty string when it cannot be run.
std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, got);
    // The exit status is dropped, so a tool that fails or is missing shows only through its
    // output; the callers therefore check for empty results or missing names.
    pclose(pipe);
    return out;
}

// This test program does not link the library (it is linked as needed and
// uses none of it), so this is a real load and unload.
TEST(ModuleTest, LoadsCallsTheEntryPointsAndUnloads)
{
    // RTLD_NOW resolves all undefined symbols at once, so a missing function fails here and not at
    // its first call.
    void* module = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();

    // dlsym looks up the exact name, so the entry points must be exported without C++ name
    // mangling.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<NoArgumentFn>(dlsym(module, "DllCanUnloadNow"));
    auto registerServer = reinterpret_cast<NoArgumentFn>(dlsym(module, "DllRegisterServer"));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
    ASSERT_NE(registerServer, nullptr);

    // The second call checks that registering again also returns 0.
    EXPECT_EQ(registerServer(), 0);
    EXPECT_EQ(registerServer(), 0);

    // Any class id: no object is handed out.
    const unsigned char someClass[16] = {0x01, 0x23, 0x45, 0x67};
    // Serves as the interface id in both calls and as the class id in the second.
    const unsigned char zeroes[16] = {};
    int sentinel = 0;
    for (const void* classId :
         {static_cast<const void*>(someClass), static_cast<const void*>(zeroes)})
    {
        // Starting from a non-null pointer proves that the function itself stores the null; an
        // untouched argument would fail the test.
        void* object = &sentinel;
        std::int32_t result = getClassObject(classId, zeroes, &object);
        EXPECT_EQ(object, nullptr);
        EXPECT_LT(result, 0);
        // The top bit of this code is set, so it is negative as a signed 32-bit result; the cast
        // compares the same bits as unsigned.
        EXPECT_EQ(static_cast<std::uint32_t>(result), 0x80040111u);
    }

    // Asked after the failed requests, which must not leave anything behind that blocks unloading.
    // Once dlclose has run, the three function pointers are invalid.
    EXPECT_EQ(canUnloadNow(), 0);
    ASSERT_EQ(dlclose(module), 0) << dlerror();

    // Nothing keeps the library in memory. A symbol of binding GNU_UNIQUE
    // (readelf --dyn-syms; std::to_string brings one, for instance) would.
    void* still = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the library stays loaded after dlclose";
    // With RTLD_NOLOAD, dlopen returns a handle only for a library already in memory, but that
    // handle counts as a reference and has to be closed.
    if (still)
        dlclose(still);
}

// Reads the library's symbol table with nm once for the whole suite and lets each test look up
// names in it. The demangled map serves the lists of C++ members, the plain map the entry points,
// whose point is that they are not mangled.
class ModuleSymbolsTest : public ::testing::Test
{
protected:
    // Defined dynamic symbols of the library, demangled, with their nm type.
    static void SetUpTestSuite()
    {
        s_demangled = ReadSymbols(true);
        s_plain = ReadSymbols(false);
    }

    static std::map<std::string, char> ReadSymbols(bool demangle)
    {
        // LC_ALL=C keeps the tool's output independent of the user's locale. Error text is
        // discarded, so a failing nm yields an empty map.
        std::string out = RunCommand(std::string("LC_ALL=C nm -D --defined-only ") +
                                     (demangle ? "-C " : "") + "'" + kLibrary + "' 2>/dev/null");
        std::map<std::string, char> symbols;
        std::size_t pos = 0;
        while (pos < out.size())
        {
            std::size_t end = out.find('\n', pos);
            // The last line may lack a newline; it then runs to the end of the output.
            if (end == std::string::npos)
                end = out.size();
            std::string line = out.substr(pos, end - pos);
            pos = end + 1;
            // "<address> <type> <name>"
            std::size_t first = line.find(' ');
            // In "00001a20 T DllCanUnloadNow" the first space is at 8, the type at 9 and the name
            // starts at 11. Shorter lines are skipped.
            if (first == std::string::npos || first + 3 > line.size())
                continue;
            // The name is the whole rest of the line, since demangled names contain spaces, as in
            // "GetSize() const". Variants of one constructor demangle alike and share an entry,
            // where the last type read stays.
            symbols[line.substr(first + 3)] = line[first + 1];
        }
        return symbols;
    }

    // The library's names as the lists below write them: without the
    // namespace kvparser, which every one of them must have.
    static std::string WithoutNamespace(std::string name)
    {
        const std::string prefix = "kvparser::";
        // Parameter types carry the namespace too, so each occurrence goes:
        // "kvparser::CSourceRef::CSourceRef(kvparser::CSourceRef const&)" becomes
        // "CSourceRef::CSourceRef(CSourceRef const&)". The search resumes at the place of the
        // erasure.
        for (std::size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix, at))
            name.erase(at, prefix.size());
        return name;
    }

    // Checks one way only: a listed member must be exported, but an export that is in no list goes
    // unnoticed.
    void ExpectExported(const std::vector<std::string>& members)
    {
        // Stops here with one clear message instead of a failure for each member.
        ASSERT_FALSE(s_demangled.empty()) << "nm gave no symbols for " << kLibrary;
        std::map<std::string, char> inNamespace;
        // Only names that begin with the namespace are kept, which leaves out the entry points and
        // entries such as "vtable for kvparser::...".
        for (const auto& [name, type] : s_demangled)
            if (name.rfind("kvparser::", 0) == 0)
                inNamespace[WithoutNamespace(name)] = type;
        for (const std::string& member : members)
        {
            auto it = inNamespace.find(member);
            // T is a global function in the text section, W a weak one, as compilers emit for
            // inline functions.
            EXPECT_TRUE(it != inNamespace.end() && (it->second == 'T' || it->second == 'W'))
                << "kvparser::" << member << " is not exported";
        }
    }

    static std::map<std::string, char> s_demangled;
    static std::map<std::string, char> s_plain;
};

std::map<std::string, char> ModuleSymbolsTest::s_demangled;
std::map<std::string, char> ModuleSymbolsTest::s_plain;

TEST_F(ModuleSymbolsTest, EntryPointsHavePlainNames)
{
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer"})
    {
        auto it = s_plain.find(name);
        ASSERT_NE(it, s_plain.end()) << name << " is not exported under its plain name";
        // Only T will do here: a weak definition would fail.
        EXPECT_EQ(it->second, 'T') << name;
    }
}

// The strings must match the demangler's spelling to the letter, with const after the type as in
// "char16_t const*". A changed parameter type therefore fails the test, while a return type is not
// part of the name and is not checked.
TEST_F(ModuleSymbolsTest, ExportsTokenArray)
{
    ExpectExported({
        "CTokenArray::CTokenArray(int)",
        "CTokenArray::CTokenArray(CTokenArray const&)",
        "CTokenArray::~CTokenArray()",
        "CTokenArray::GetSize() const",
        "CTokenArray::GetUpperBound() const",
        "CTokenArray::operator[](int)",
        "CTokenArray::operator[](int) const",
        "CTokenArray::Add(char16_t const*)",
        "CTokenArray::RemoveAt(int, int)",
        "CTokenArray::SetAt(int, char16_t const*)",
        "CTokenArray::RemoveAll()",
        "CTokenArray::operator=(CTokenArray const&)",
    });
}

// Only the library's own namespace is removed, so std:: stays in the atomic parameters.
TEST_F(ModuleSymbolsTest, ExportsAsyncState)
{
    ExpectExported({
        "CAsyncState::CAsyncState()",
        "CAsyncState::CAsyncState(CAsyncState const&)",
        "CAsyncState::Connect(CAsyncState&)",
        "CAsyncState::Disconnect()",
        "CAsyncState::SetBreakFlag(std::atomic<bool>*)",
        "CAsyncState::SetProgressData(std::atomic<unsigned int>*)",
        "CAsyncState::SetBreak(bool)",
        "CAsyncState::SetProgress(unsigned int)",
        "CAsyncState::Break()",
        "CAsyncState::Progress()",
        "CAsyncState::operator=(CAsyncState const&)",
    });
}

TEST_F(ModuleSymbolsTest, ExportsSourceRef)
{
    ExpectExported({
        "CSourceRef::CSourceRef()",
        "CSourceRef::CSourceRef(CSourceRef const&)",
        "CSourceRef::~CSourceRef()",
        "CSourceRef::Init()",
        "CSourceRef::SetId(char16_t const*)",
        "CSourceRef::SetPathName(char16_t const*)",
        "CSourceRef::SetSourceName(char16_t const*)",
        "CSourceRef::GetPathName() const",
        "CSourceRef::GetSourceName() const",
        "CSourceRef::operator=(CSourceRef const&)",
        "CSourceRef::AllocatePathName(int)",
        "CSourceRef::AllocateSourceName(int)",
        "CSourceRef::CopyPathName(char16_t const*)",
        "CSourceRef::CopySourceName(char16_t const*)",
    });
}

// Default arguments leave no trace in a symbol, so the constructor is listed once with its full
// parameter list.
TEST_F(ModuleSymbolsTest, ExportsParser)
{
    ExpectExported({
        "CParser::CParser(char16_t const*, char16_t, char16_t, char16_t, CStringArray const*)",
        "CParser::~CParser()",
        "CParser::AddComm(char16_t const*, char16_t const*)",
        "CParser::AddTokSep(char16_t const*)",
        "CParser::CloseParse()",
        "CParser::InComment()",
        "CParser::InParsing()",
        "CParser::InString()",
        "CParser::UnterminatedToken() const",
        "CParser::UnterminatedStart() const",
        "CParser::SetKeepEscapes(bool)",
        "CParser::KeepsEscapes() const",
        "CParser::InitParse()",
        "CParser::IsTokSep(char16_t const*)",
        "CParser::Parse(CFile&)",
        "CParser::Parse(char16_t const*)",
        "CParser::ParseCar(char16_t)",
        "CParser::RemoveTokSep()",
        "CParser::SetCloser(char16_t)",
        "CParser::SetSeps(char16_t const*)",
        "CParser::SetSortTokSeps(bool)",
        "CParser::SetSpecial(char16_t)",
        "CParser::SetStrDelimiter(char16_t)",
        "CParser::SetTokSeps(CStringArray const*)",
        "CParser::AddToken(char16_t const*)",
        "CParser::GrowTok()",
        "CParser::OpenTraceFile(CString)",
        "CParser::StoreTok(char16_t const*)",
    });
}

TEST_F(ModuleSymbolsTest, ExportsCodeParser)
{
    ExpectExported({
        "CCodeParser::CCodeParser(CParser*, PRS_ELEM const*, char16_t const*)",
        "CCodeParser::~CCodeParser()",
        "CCodeParser::EnableSeparators(bool)",
        "CCodeParser::GetError()",
        "CCodeParser::GetPosition()",
        "CCodeParser::ParseFile(char16_t const*)",
        "CCodeParser::ParseLine(char16_t const*, void*)",
        "CCodeParser::ParseNamedString(char16_t const*, char16_t const*)",
        "CCodeParser::ParseTokenArray(CParser*, void*)",
        "CCodeParser::SetDebugFile(char16_t const*, int)",
        "CCodeParser::SetDebugMessage(char16_t const*)",
        "CCodeParser::SetDebugOn(bool)",
        "CCodeParser::SetKeywords(char16_t const* const*)",
        "CCodeParser::SetParseTable(PRS_ELEM const*)",
        "CCodeParser::SetParser(CParser*)",
        "CCodeParser::SetSeparators(char16_t const* const*)",
        "CCodeParser::DebugEnd(bool)",
        "CCodeParser::DebugInit()",
        "CCodeParser::DebugPrint()",
        "CCodeParser::DebugToken(char16_t const*)",
        "CCodeParser::GetToken(int&, CString&, bool)",
        "CCodeParser::ParseTab(PRS_ELEM const*, int&, char16_t const*)",
        "CCodeParser::SetError(int)",
    });
}

// Needs no symbol maps, so it stands outside the fixture and reads the dynamic section itself.
TEST(ModuleFileTest, SonameCarriesTheMajorVersion)
{
    std::string out = RunCommand(std::string("LC_ALL=C readelf -d '") + kLibrary + "' 2>/dev/null");
    ASSERT_FALSE(out.empty()) << "readelf gave nothing for " << kLibrary;
    std::size_t line = out.find("(SONAME)");
    ASSERT_NE(line, std::string::npos) << out;
    // Cuts out the SONAME line alone, so that a match elsewhere in the output can't count.
    std::string rest = out.substr(line, out.find('\n', line) - line);
    // The brackets make the match exact: "[libKvParser.so.60]" or "[libKvParser.so.6.1]" would
    // fail.
    EXPECT_NE(rest.find("[libKvParser.so.6]"), std::string::npos) << rest;
}
} // namespace
