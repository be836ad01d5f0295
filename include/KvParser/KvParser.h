// KvParser: a text-parsing library. This header brings in its whole public
// interface.
#ifndef KVPARSER_KVPARSER_H
#define KVPARSER_KVPARSER_H

#include "KvExport.h"

#include "KvArrays.h"
#include "KvFile.h"
#include "KvString.h"
#include "KvText.h"
#include "ProgramError.h"
#include "SortStringArray.h"

#include "AsyncState.h"
#include "CodeParser.h"
#include "DiagnosticAction.h"
#include "DiagnosticRecovery.h"
#include "GrammarAction.h"
#include "GrammarCheck.h"
#include "GrammarText.h"
#include "ParseDiagnostics.h"
#include "ParseError.h"
#include "ParseRecovery.h"
#include "ParseTable.h"
#include "ParseTree.h"
#include "Parser.h"
#include "SourceRef.h"
#include "TokenArray.h"
#include "TokenChecks.h"
#include "Utf8Text.h"

#include <cstdint>

// The three module entry points of the library's in-process server frame.
// The library serves no class through them.
extern "C"
{
    // Hands out no object: *ppv is set to null; returns
    // CLASS_E_CLASSNOTAVAILABLE (0x80040111).
    KVPARSER_API std::int32_t DllGetClassObject(const void* rclsid, const void* riid, void** ppv);
    // Returns 0 (S_OK): the library holds nothing that prevents unloading.
    KVPARSER_API std::int32_t DllCanUnloadNow(void);
    // Registers nothing and returns 0.
    KVPARSER_API std::int32_t DllRegisterServer(void);
}

#endif
