// Lists the real sound cards behind the virtual devices and chooses one.
//
//   choose_card            lists the cards that can play (behind "Virtual
//                          Device Playback") and those that can record
//                          (behind "Virtual Device Record")
//   choose_card NAME       puts the card NAME behind both virtual devices
//
// The choice is the driver's stored one: every program that opens a virtual
// device from then on goes to that card, without the settings dialog.
#include <tolvane/tolvane.h>

#include <cstdio>
#include <string>

namespace {

std::string Narrow(BSTR text) {
    int count = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(count > 0 ? count : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), count, nullptr, nullptr);
    narrow.resize(narrow.size() - 1);
    return narrow;
}

// Lists the object's cards and, given a name, chooses that card: both
// objects have the same three members (PhyDevCount fetches the list that
// PhyDevGetName and PhyDevMapSet index).
template <class Object> bool Cards(Object* object, const char* what, const char* wanted) {
    LONG count = 0;
    if (FAILED(object->get_PhyDevCount(&count)))
        return false;
    if (!wanted)
        std::printf("%s:\n", what);
    for (LONG index = 0; index < count; ++index) {
        BSTR name = nullptr;
        if (FAILED(object->PhyDevGetName(index, &name)))
            return false;
        std::string text = Narrow(name);
        SysFreeString(name);
        if (!wanted) {
            std::printf("  %ld: %s\n", long(index), text.c_str());
        } else if (text == wanted) {
            std::printf("%s: %s\n", what, text.c_str());
            return SUCCEEDED(object->PhyDevMapSet(index));
        }
    }
    if (wanted)
        std::fprintf(stderr, "choose_card: no card \"%s\" among the %s\n", wanted, what);
    return !wanted;
}

template <class Object> Object* Create(const CLSID& clsid, const IID& iid) {
    Object* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void**>(&object))))
        std::fprintf(stderr, "choose_card: cannot create the object; is Tolvane.dll "
                             "registered (regserver Tolvane.dll)?\n");
    return object;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: choose_card [NAME]\n");
        return 2;
    }
    const char* wanted = argc == 2 ? argv[1] : nullptr;
    CoInitialize(nullptr);
    auto* source = Create<IVirtualDevSource>(CLSID_VirtualDevSource, IID_IVirtualDevSource);
    auto* dest = Create<IVirtualDevDest>(CLSID_VirtualDevDest, IID_IVirtualDevDest);
    bool ok = source && dest && Cards(source, "playback cards", wanted) &&
              Cards(dest, "record cards", wanted);
    if (source)
        source->Release();
    if (dest)
        dest->Release();
    CoUninitialize();
    return ok ? 0 : 1;
}
