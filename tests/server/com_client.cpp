// A host in a process of its own: creates an object by its ProgID and reads
// a property, printing what it got.
#include <platform/win32.h>

#include <cstdio>
#include <string>

// Takes the ProgID as its single argument and reports the outcome in the exit code: 0 when
// MemorySize was read, 1 when a COM call failed, 2 for a wrong argument count and 3 when COM could
// not be initialized.
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::string progId = argv[1];
    // Widens char by char without a code page conversion, which suits ASCII ProgIDs.
    std::u16string wide(progId.begin(), progId.end());
    if (FAILED(CoInitialize(nullptr)))
        return 3;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr)) {
        std::printf("CLSIDFromProgID 0x%08X\n", unsigned(hr));
        return 1;
    }
    IDispatch* object = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch,
                          reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        std::printf("CoCreateInstance 0x%08X\n", unsigned(hr));
        return 1;
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"MemorySize")};
    DISPID id = 0;
    DISPPARAMS none{};
    VARIANT result{};
    hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    // A failed name lookup skips Invoke, and its code is the one printed, with the result still
    // empty.
    if (SUCCEEDED(hr))
        hr =
            object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    std::printf("MemorySize dispid %d: 0x%08X vt %d value %d\n", int(id), unsigned(hr),
                int(result.vt), int(result.lVal));
    // The object must go before COM shuts down, and before unused libraries can be freed.
    object->Release();
    CoFreeUnusedLibraries();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
