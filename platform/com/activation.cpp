#include "com/activation.h"

#include "com/apartment.h"
#include "com/builtin_classes.h"

namespace platform::com {
namespace {

constexpr DWORD kServerKinds = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                               CLSCTX_INPROC_SERVER16 | CLSCTX_REMOTE_SERVER |
                               CLSCTX_INPROC_HANDLER16;
constexpr DWORD kModifiers = CLSCTX_NO_CODE_DOWNLOAD | CLSCTX_NO_CUSTOM_MARSHAL |
                             CLSCTX_ENABLE_CODE_DOWNLOAD | CLSCTX_NO_FAILURE_LOG |
                             CLSCTX_DISABLE_AAA | CLSCTX_ENABLE_AAA | CLSCTX_FROM_DEFAULT_CONTEXT |
                             CLSCTX_ACTIVATE_32_BIT_SERVER | CLSCTX_ACTIVATE_64_BIT_SERVER;

} // namespace

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (CurrentApartment() == Apartment::None)
        return CO_E_NOTINITIALIZED;
    if (!(context & kServerKinds) || (context & ~(kServerKinds | kModifiers)))
        return E_INVALIDARG;
    if (const BuiltInClass* builtIn = FindBuiltInClass(clsid)) {
        // Built-in classes are in-process servers and nothing else.
        if (!(context & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        return builtIn->create(outer, iid, object);
    }
    // No class is looked up in the registry yet.
    return REGDB_E_CLASSNOTREG;
}

} // namespace platform::com
