// Lists the real sound cards behind the virtual devices and chooses one.
//
//   choose_card            lists the cards that can play (behind "Virtual
//                          Device Playback") and those that can record
//                          (behind "Virtual Device Record")
//   choose_card NAME       puts the card NAME behind both virtual devices
//
// The choice is the driver's stored one: every program that opens a virtual
// device from then on goes to that card, without the settings dialog.
#include "sample_host.h"

#include <tolvane/tolvane.h>

#include <cstdio>
#include <string>

namespace {

// Lists the object's cards and, given a name, chooses that card: both
// objects have the same three members (PhyDevCount fetches the list that
// PhyDevGetName and PhyDevMapSet index).
template <class Object> bool Cards(Object* object, const char* what, const char* wanted) {
    LONG count = 0;
    HRESULT hr = object->get_PhyDevCount(&count);
    if (FAILED(hr)) {
        Report("choose_card", "cannot list the cards", hr);
        return false;
    }
    if (!wanted)
        std::printf("%s:\n", what);
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        if (FAILED(hr = object->PhyDevGetName(index, &name))) {
            Report("choose_card", "cannot name a card", hr);
            return false;
        }
        std::string text = Narrow(name);
        SysFreeString(name);
        if (!wanted) {
            std::printf("  %ld: %s\n", long(index), text.c_str());
        } else if (text == wanted) {
            std::printf("%s: %s\n", what, text.c_str());
            if (SUCCEEDED(hr = object->PhyDevMapSet(index)))
                return true;
            Report("choose_card", "cannot choose the card", hr);
            return false;
        }
    }
    if (wanted)
        std::fprintf(stderr, "choose_card: no card \"%s\" among the %s\n", wanted, what);
    return !wanted;
}

} // namespace

int main(int argc, char** argv) {
    CheckUsage(argc, argv, argc == 1 || (argc == 2 && argv[1][0] != '-'),
               "usage: choose_card [NAME]\n"
               "Lists the real sound cards behind the virtual devices, or puts the card\n"
               "NAME behind both.\n");
    const char* wanted = argc == 2 ? argv[1] : nullptr;
    CoInitialize(nullptr);
    auto* source = CreateObject<IVirtualDevSource>(CLSID_VirtualDevSource, IID_IVirtualDevSource,
                                                   "choose_card");
    auto* dest = source ? CreateObject<IVirtualDevDest>(CLSID_VirtualDevDest, IID_IVirtualDevDest,
                                                        "choose_card")
                        : nullptr;
    bool ok = source && dest && Cards(source, "playback cards", wanted) &&
              Cards(dest, "record cards", wanted);
    if (source)
        source->Release();
    if (dest)
        dest->Release();
    CoUninitialize();
    return ok ? 0 : 1;
}
