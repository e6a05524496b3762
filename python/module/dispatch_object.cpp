#include "dispatch_object.h"

#include "apartment.h"
#include "event_sink.h"
#include "variants.h"

#include <utility>
#include <vector>

namespace python_com {

namespace {

// Releases a COM reference at the end of a scope.
template <class Interface> struct Held {
    Interface* p = nullptr;
    ~Held() {
        if (p)
            p->Release();
    }
    Interface** out() { return &p; }
    void** raw() { return reinterpret_cast<void**>(&p); }
};

[[noreturn]] void RaiseReleased() {
    throw py::value_error("the object has been released");
}

} // namespace

DispatchObject::DispatchObject(IUnknown* unknown) : unknown_(unknown) {
    if (FAILED(unknown_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_))))
        dispatch_ = nullptr;
}

DispatchObject::~DispatchObject() {
    Release();
}

void DispatchObject::Release() {
    if (!unknown_)
        return;
    // Taken while the lock is held, so that no other thread lets go twice.
    IUnknown* unknown = std::exchange(unknown_, nullptr);
    IDispatch* dispatch = std::exchange(dispatch_, nullptr);
    // The final release of a connected object disconnects it, which waits
    // for its worker: the worker may need the lock for a handler.
    py::gil_scoped_release unlocked;
    if (dispatch)
        dispatch->Release();
    unknown->Release();
}

DispatchObject* DispatchObject::Create(const std::string& name) {
    EnsureApartment();
    std::u16string text = Utf16(py::str(name));
    CLSID clsid{};
    HRESULT hr = name.starts_with("{") ? CLSIDFromString(text.c_str(), &clsid)
                                       : CLSIDFromProgID(text.c_str(), &clsid);
    if (FAILED(hr))
        RaiseComError(hr, name);
    IUnknown* unknown = nullptr;
    {
        py::gil_scoped_release unlocked;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                              reinterpret_cast<void**>(&unknown));
    }
    if (FAILED(hr))
        RaiseComError(hr, name);
    return new DispatchObject(unknown);
}

IDispatch* DispatchObject::Dispatch() {
    if (!unknown_)
        RaiseReleased();
    if (!dispatch_)
        throw py::type_error("the object has no IDispatch: it has no members by name");
    EnsureApartment();
    return dispatch_;
}

DISPID DispatchObject::Dispid(const std::string& member) {
    IDispatch* dispatch = Dispatch();
    std::u16string name = Utf16(py::str(member));
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        RaiseComError(hr, member);
    return id;
}

py::object DispatchObject::Invoke(const std::string& member, WORD kind, const py::tuple& args) {
    IDispatch* dispatch = Dispatch();
    DISPID id = Dispid(member);
    // Arguments go last first.
    std::vector<Variant> values(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        python_com::ToVariant(args[i], &values[args.size() - 1 - i]);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{values.data(), nullptr, UINT(values.size()), 0};
    if (kind == DISPATCH_PROPERTYPUT) {
        if (values.empty())
            throw py::type_error("a property put needs its value");
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO exception{};
    UINT argument = 0;
    HRESULT hr;
    dispatch->AddRef(); // another thread may let go of the object meanwhile
    {
        py::gil_scoped_release unlocked;
        SetErrorInfo(0, nullptr); // no stale text from an earlier call
        hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                              kind == DISPATCH_PROPERTYPUT ? nullptr : &result, &exception,
                              &argument);
        dispatch->Release();
    }
    if (FAILED(hr)) {
        std::string what = member;
        if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
            what += " (argument " + std::to_string(args.size() - argument) + ")";
        RaiseComError(hr, what, &exception);
    }
    return FromVariant(result);
}

ITypeInfo* DispatchObject::TypeInfo() {
    IDispatch* dispatch = Dispatch();
    UINT count = 0;
    ITypeInfo* info = nullptr;
    if (FAILED(dispatch->GetTypeInfoCount(&count)) || count == 0 ||
        FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)))
        return nullptr;
    return info;
}

std::string DispatchObject::TypeName() {
    Held<ITypeInfo> info{TypeInfo()};
    BSTR name = nullptr;
    if (!info.p || FAILED(info.p->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)))
        return "";
    std::string text = py::str(FromBstr(name));
    SysFreeString(name);
    return text;
}

py::list DispatchObject::Members() {
    py::list members;
    Held<ITypeInfo> info{TypeInfo()};
    TYPEATTR* attributes = nullptr;
    if (!info.p || FAILED(info.p->GetTypeAttr(&attributes)))
        return members;
    WORD functions = attributes->cFuncs;
    info.p->ReleaseTypeAttr(attributes);
    for (UINT index = 0; index < functions; ++index) {
        FUNCDESC* function = nullptr;
        if (FAILED(info.p->GetFuncDesc(index, &function)))
            continue;
        BSTR name = nullptr;
        UINT names = 0;
        info.p->GetNames(function->memid, &name, 1, &names);
        int arguments = 0;
        for (SHORT i = 0; i < function->cParams; ++i)
            if (!(function->lprgelemdescParam[i].paramdesc.wParamFlags & PARAMFLAG_FRETVAL))
                ++arguments;
        members.append(py::make_tuple(FromBstr(name), long(function->memid), int(function->invkind),
                                      arguments, int(function->cParamsOpt),
                                      bool(function->wFuncFlags & FUNCFLAG_FHIDDEN)));
        SysFreeString(name);
        info.p->ReleaseFuncDesc(function);
    }
    return members;
}

IConnectionPoint* DispatchObject::EventPoint(IID* events) {
    if (!unknown_)
        RaiseReleased();
    EnsureApartment();
    Held<IConnectionPointContainer> container;
    HRESULT hr = unknown_->QueryInterface(IID_IConnectionPointContainer, container.raw());
    if (FAILED(hr))
        RaiseComError(hr, "IConnectionPointContainer");
    // The object's first connection point is its default event interface.
    Held<IEnumConnectionPoints> points;
    hr = container.p->EnumConnectionPoints(points.out());
    if (FAILED(hr))
        RaiseComError(hr, "EnumConnectionPoints");
    IConnectionPoint* point = nullptr;
    ULONG fetched = 0;
    if (points.p->Next(1, &point, &fetched) != S_OK || !point)
        throw py::type_error("the object has no events");
    hr = point->GetConnectionInterface(events);
    if (FAILED(hr)) {
        point->Release();
        RaiseComError(hr, "GetConnectionInterface");
    }
    return point;
}

DWORD DispatchObject::Advise(py::object handler) {
    IID events{};
    Held<IConnectionPoint> point{EventPoint(&events)};
    // The event names come from the library that describes the object.
    Held<ITypeInfo> info{TypeInfo()};
    Held<ITypeLib> library;
    Held<ITypeInfo> eventInfo;
    UINT index = 0;
    if (!info.p || FAILED(info.p->GetContainingTypeLib(library.out(), &index)) ||
        FAILED(library.p->GetTypeInfoOfGuid(events, eventInfo.out())))
        throw py::type_error("the object's type library does not describe its events");
    EventSink* sink = new EventSink(events, eventInfo.p, std::move(handler));
    DWORD cookie = 0;
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = point.p->Advise(sink, &cookie);
        sink->Release(); // the connection point holds it now, or nobody does
    }
    if (FAILED(hr))
        RaiseComError(hr, "Advise");
    return cookie;
}

void DispatchObject::Unadvise(DWORD cookie) {
    IID events{};
    Held<IConnectionPoint> point{EventPoint(&events)};
    HRESULT hr;
    {
        py::gil_scoped_release unlocked;
        hr = point.p->Unadvise(cookie);
    }
    if (FAILED(hr))
        RaiseComError(hr, "Unadvise");
}

void DispatchObject::ToVariant(VARIANT* out) {
    if (!unknown_)
        RaiseReleased();
    if (dispatch_) {
        dispatch_->AddRef();
        out->vt = VT_DISPATCH;
        out->pdispVal = dispatch_;
    } else {
        unknown_->AddRef();
        out->vt = VT_UNKNOWN;
        out->punkVal = unknown_;
    }
}

} // namespace python_com
