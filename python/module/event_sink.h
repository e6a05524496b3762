// The Python side of an object's events: an IDispatch that answers the event
// interface, finds each event's name in its type information and calls the
// handler's method of that name with the arguments converted (addresses as
// ints). It takes Python's lock only for that call.
//
// A handler that raises does not reach the object: the exception goes to
// sys.unraisablehook (by default printed to standard error with its
// traceback) and the event returns DISP_E_EXCEPTION, which the object ignores;
// its worker goes on. Events that the handler has no method for are answered
// S_OK.
#pragma once

#include <platform/win32.h>

#include <pybind11/pybind11.h>

#include <atomic>
#include <map>
#include <string>

namespace python_com {

namespace py = pybind11;

class EventSink final : public IDispatch {
public:
    EventSink(const IID& events, ITypeInfo* info, py::object handler);
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT*) override;

    // From the interpreter's exit on, events are no longer handed to Python.
    static void StopDelivering();

private:
    ~EventSink();

    const IID events_;
    ITypeInfo* info_;
    std::map<DISPID, std::string> names_;
    py::object handler_;
    std::atomic<ULONG> references_{1};
};

} // namespace python_com
