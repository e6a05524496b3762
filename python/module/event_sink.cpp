#include "event_sink.h"

#include "apartment.h"
#include "message_pump.h"
#include "variants.h"

#include <vector>

namespace python_com {

namespace {

std::atomic<bool> g_delivering{true};

// An object's worker is no Python thread. At its first event it gets a thread
// state that it keeps until it ends, so that each later event only takes the
// lock: a thread state of its own per event would cost more than the event.
struct KeptThreadState {
    PyThreadState* kept = nullptr;
    PyGILState_STATE outer{};
    ~KeptThreadState() {
        if (kept && g_delivering && Py_IsInitialized()) {
            PyEval_RestoreThread(kept);
            PyGILState_Release(outer); // the last: the thread state goes
        }
    }
};

thread_local KeptThreadState t_kept;

// Python's lock for one event, on whichever thread it arrives.
class EventLock {
public:
    EventLock() {
        if (!t_kept.kept && !PyGILState_GetThisThreadState()) {
            t_kept.outer = PyGILState_Ensure();
            t_kept.kept = PyEval_SaveThread();
        }
        state_ = PyGILState_Ensure();
    }
    ~EventLock() { PyGILState_Release(state_); }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;

private:
    PyGILState_STATE state_;
};

} // namespace

void EventSink::StopDelivering() {
    g_delivering = false;
}

EventSink::EventSink(const IID& events, ITypeInfo* info, py::object handler)
    : events_(events), info_(info), handler_(std::move(handler)) {
    info_->AddRef();
    TYPEATTR* attributes = nullptr;
    if (FAILED(info_->GetTypeAttr(&attributes)))
        return;
    for (UINT index = 0; index < attributes->cFuncs; ++index) {
        FUNCDESC* function = nullptr;
        if (FAILED(info_->GetFuncDesc(index, &function)))
            continue;
        BSTR name = nullptr;
        UINT count = 0;
        if (SUCCEEDED(info_->GetNames(function->memid, &name, 1, &count)) && count == 1)
            names_[function->memid] = py::str(FromBstr(name));
        SysFreeString(name);
        info_->ReleaseFuncDesc(function);
    }
    info_->ReleaseTypeAttr(attributes);
}

EventSink::~EventSink() {
    info_->Release();
    if (!g_delivering || !Py_IsInitialized()) {
        handler_.release(); // the interpreter is going: leave it to its end
        return;
    }
    py::gil_scoped_acquire locked;
    handler_ = py::object();
}

HRESULT EventSink::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, events_)) {
        AddRef();
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG EventSink::AddRef() {
    return ++references_;
}

ULONG EventSink::Release() {
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) {
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT EventSink::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (!info)
        return E_POINTER;
    if (index != 0)
        return DISP_E_BADINDEX;
    info_->AddRef();
    *info = info_;
    return S_OK;
}

HRESULT EventSink::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return info_->GetIDsOfNames(names, count, ids);
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT*) {
    if (result)
        VariantInit(result);
    auto name = names_.find(id);
    if (name == names_.end())
        return DISP_E_MEMBERNOTFOUND;
    if (!g_delivering || !Py_IsInitialized())
        return S_OK;
    CountDelivery();
    DeliveringEvent delivering;
    EventLock locked;
    try {
        py::object method = py::getattr(handler_, name->second.c_str(), py::none());
        if (method.is_none())
            return S_OK;
        py::tuple args(params ? params->cArgs : 0);
        for (UINT i = 0; params && i < params->cArgs; ++i)
            args[i] = FromVariant(params->rgvarg[params->cArgs - 1 - i]); // last first
        method(*args);
        return S_OK;
    } catch (py::error_already_set& error) {
        error.discard_as_unraisable(name->second.c_str());
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
        PyErr_WriteUnraisable(py::str(name->second).ptr());
    }
    if (exception) {
        *exception = {};
        exception->scode = E_FAIL;
        exception->bstrSource = SysAllocString(u"Python");
        exception->bstrDescription = SysAllocString(u"the Python handler raised an exception");
    }
    return DISP_E_EXCEPTION;
}

} // namespace python_com
