// The module frame: the library has no load or unload code of its own, and
// its three server entry points serve no class.
#include "KvParser.h"

namespace
{
constexpr std::int32_t kClassNotAvailable = static_cast<std::int32_t>(0x80040111u);
}

extern "C"
{
    std::int32_t DllGetClassObject(const void*, const void*, void** ppv)
    {
        if (ppv)
            *ppv = nullptr;
        return kClassNotAvailable;
    }

    std::int32_t DllCanUnloadNow(void)
    {
        return 0;
    }

    std::int32_t DllRegisterServer(void)
    {
        return 0;
    }
}
