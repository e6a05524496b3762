// One automation object as Python holds it: a reference to its IUnknown and,
// when it has one, its IDispatch; members called by name or DISPID through
// GetIDsOfNames and Invoke, its members listed from its type information, and
// its events connected to a Python object through its connection point.
//
// Every call lets go of Python's global lock while the object works, so the
// object's worker can deliver events to Python meanwhile.
#pragma once

#include <platform/win32.h>

#include <pybind11/pybind11.h>

#include <string>

namespace python_com {

namespace py = pybind11;

class DispatchObject {
public:
    // Takes over one reference to unknown.
    explicit DispatchObject(IUnknown* unknown);
    ~DispatchObject();
    DispatchObject(const DispatchObject&) = delete;
    DispatchObject& operator=(const DispatchObject&) = delete;

    // By ProgID, or by CLSID in braces.
    static DispatchObject* Create(const std::string& name);

    DISPID Dispid(const std::string& member);
    // kind: DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
    // (whose value is the last of args).
    py::object Invoke(const std::string& member, WORD kind, const py::tuple& args);
    // (name, dispid, kinds, arguments, optional arguments, hidden) per member
    // of the object's type information; empty without one.
    py::list Members();
    std::string TypeName();

    // Connects handler (any Python object: the events call its methods of
    // the same names) to the object's default event interface; the
    // connection's cookie.
    DWORD Advise(py::object handler);
    void Unadvise(DWORD cookie);

    // Lets go of the object now rather than when Python collects it.
    void Release();
    bool Released() const { return unknown_ == nullptr; }
    void ToVariant(VARIANT* out);

private:
    IDispatch* Dispatch();
    ITypeInfo* TypeInfo();                     // a new reference, or null
    IConnectionPoint* EventPoint(IID* events); // a new reference

    IUnknown* unknown_;
    IDispatch* dispatch_ = nullptr;
};

} // namespace python_com
