// Captures one stream from "Virtual Device Playback" into a WAV file the way a
// scripting host does it: the object is known by its ProgID and every member
// and event by its name, through IDispatch alone (no header of the server).
//
//   late_bound_capture OUT.wav
//
// The file is written by the object itself (Record); asked for in
// OnStreamStart, it holds the stream from its first byte, and it is finished
// before OnStreamEnd arrives.
#include "sample_host.h"

#include <cstdio>
#include <initializer_list>

namespace {

DISPID IdOf(IDispatch* object, const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// object.name(arguments...), or object.name = argument for DISPATCH_PROPERTYPUT.
// A member that fails with error information comes back as DISP_E_EXCEPTION;
// its own status and description are in the EXCEPINFO.
HRESULT Call(IDispatch* object, const char16_t* name, WORD kind,
             std::initializer_list<VARIANT> arguments = {}) {
    VARIANT args[4];
    UINT count = 0;
    for (const VARIANT& argument : arguments) // the last argument first
        args[arguments.size() - 1 - count++] = argument;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, kind == DISPATCH_PROPERTYPUT ? &put : nullptr, count,
                      kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO exception{};
    HRESULT hr = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                                nullptr, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        std::fprintf(stderr, "late_bound_capture: %s: %s\n", Narrow(name).c_str(),
                     exception.bstrDescription ? Narrow(exception.bstrDescription).c_str() : "");
        hr = exception.scode;
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    return hr;
}

// The event interface named `name` in the object's type library: its
// identity and its type information, where the events' DISPIDs are found.
ITypeInfo* FindEvents(IDispatch* object, const char16_t* name, IID* iid) {
    ITypeInfo* own = nullptr;
    ITypeLib* library = nullptr;
    UINT index = 0;
    if (FAILED(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &own)))
        return nullptr;
    own->GetContainingTypeLib(&library, &index);
    own->Release();
    ITypeInfo* events = nullptr;
    for (UINT i = 0; library && !events && i < library->GetTypeInfoCount(); ++i) {
        BSTR typeName = nullptr;
        library->GetDocumentation(INT(i), &typeName, nullptr, nullptr, nullptr);
        if (typeName && std::u16string_view(typeName) == name)
            library->GetTypeInfo(i, &events);
        SysFreeString(typeName);
    }
    if (library)
        library->Release();
    TYPEATTR* attr = nullptr;
    if (events && SUCCEEDED(events->GetTypeAttr(&attr))) {
        *iid = attr->guid;
        events->ReleaseTypeAttr(attr);
    }
    return events;
}

MEMBERID EventId(ITypeInfo* events, const char16_t* name) {
    MEMBERID id = MEMBERID_NIL;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    events->GetIDsOfNames(names, 1, &id);
    return id;
}

class Capture : public EventSink {
public:
    Capture(IDispatch* source, const IID& events, ITypeInfo* info, BSTR file)
        : EventSink(events), source_(source), file_(file),
          started_(EventId(info, u"OnStreamStart")), ended_(EventId(info, u"OnStreamEnd")) {}

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        if (id == started_) {
            VARIANT name;
            VariantInit(&name);
            name.vt = VT_BSTR;
            name.bstrVal = file_;
            Call(source_, u"Record", DISPATCH_METHOD, {name});
        } else if (id == ended_) {
            PostQuitMessage(0);
        }
        return S_OK;
    }

private:
    IDispatch* source_;
    BSTR file_;
    DISPID started_, ended_;
};

} // namespace

int main(int argc, char** argv) {
    CheckUsage(argc, argv, argc == 2 && argv[1][0] != '-',
               "usage: late_bound_capture OUT.wav\n"
               "Records the next stream played into \"Virtual Device Playback\" into a\n"
               "WAV file, reaching the object through IDispatch by name only.\n");
    CoInitialize(nullptr);
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"Pardalix.VirtualDevSource", &clsid))) {
        std::fprintf(stderr, "late_bound_capture: no class Pardalix.VirtualDevSource in this "
                             "platform root (regserver Tolvane.dll)\n");
        return 1;
    }
    auto* source = CreateObject<IDispatch>(clsid, IID_IDispatch, "late_bound_capture");
    if (!source)
        return 1;
    IID events{};
    ITypeInfo* info = FindEvents(source, u"_IVirtualDevSourceEvents", &events);
    BSTR file = Bstr(argv[1]);
    bool ok = false;
    if (!info)
        std::fprintf(stderr, "late_bound_capture: no _IVirtualDevSourceEvents in the object's "
                             "type library\n");
    if (info) {
        Capture capture(source, events, info, file);
        VARIANT on;
        VariantInit(&on);
        on.vt = VT_BOOL;
        on.boolVal = VARIANT_TRUE;
        if (!capture.Advise(source))
            std::fprintf(stderr, "late_bound_capture: the object has no such events\n");
        else
            ok = SUCCEEDED(Call(source, u"Connected", DISPATCH_PROPERTYPUT, {on}));
        if (ok) {
            Waiting("a program to play into \"Virtual Device Playback\"");
            RunMessageLoop();
            on.boolVal = VARIANT_FALSE;
            Call(source, u"Connected", DISPATCH_PROPERTYPUT, {on});
        }
        capture.Unadvise();
        info->Release();
    }
    source->Release();
    SysFreeString(file);
    CoUninitialize();
    return ok ? 0 : 1;
}
