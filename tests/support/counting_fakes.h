// COM objects for tests that count their references, so that a leaked or
// doubled AddRef fails a test: an outer object for aggregation and an event
// sink that records what it is called with.
#pragma once

#include "support/com_events.h"

#include <platform/win32.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// The controlling object of an aggregate: its own IUnknown, every other
// interface from the inner object it holds.
class CountingOuter final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** ppv) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            AddRef();
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        if (inner)
            return inner->QueryInterface(iid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override { return ULONG(--refs); } // lives on the test's stack

    long refs = 1;
    IUnknown* inner = nullptr; // the aggregated object's non-delegating IUnknown
};

// A sink of events: answers IUnknown, IDispatch and, when given, the event
// interface; records each call's DISPID and arguments (in declaration order).
class CountingSink final : public EventSink {
public:
    struct Call {
        DISPID id;
        std::vector<VARIANT> args; // copies, cleared by the sink
    };

    explicit CountingSink(const IID* events) : EventSink(events) {}
    ~CountingSink() override {
        for (Call& call : calls)
            for (VARIANT& arg : call.args)
                VariantClear(&arg);
    }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   UINT*) override {
        Call call{id, {}};
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT copy{};
            VariantCopy(&copy, &params->rgvarg[i]);
            call.args.push_back(copy);
        }
        calls.push_back(std::move(call));
        if (onCall)
            onCall(id);
        return S_OK;
    }

    std::vector<Call> calls;
    std::function<void(DISPID)> onCall;
};

} // namespace test_support
