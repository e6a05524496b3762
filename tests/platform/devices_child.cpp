// Lists the cards of the root that $PLATFORM_ROOT names both ways and prints
// what the calls answered: "objects=<folder>" first (for the caller to clean
// up), then "set=<last error> endpoints=<status code>".
#include <platform/kernel.h>
#include <platform/mmdeviceapi.h>
#include <platform/root.h>
#include <platform/setupapi.h>

#include <cstdio>

int main() {
    std::printf("objects=%s\n", platform::TheRoot().objects.c_str());
    HDEVINFO set = SetupDiGetClassDevsA(&KSCATEGORY_AUDIO, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_DEVICEINTERFACE);
    DWORD setError = set == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);

    CoInitialize(nullptr);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDeviceCollection* collection = nullptr;
    HRESULT result =
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                         reinterpret_cast<void**>(&enumerator));
    if (SUCCEEDED(result))
        result = enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, &collection);
    if (collection)
        collection->Release();
    if (enumerator)
        enumerator->Release();
    CoUninitialize();
    std::printf("set=%lu endpoints=0x%08lX\n", static_cast<unsigned long>(setError),
                static_cast<unsigned long>(static_cast<DWORD>(result)));
    return 0;
}
