// The platform's own COM objects: reference counting, QueryInterface and a
// count of the live ones, so that an unbalanced AddRef shows in a test.
#pragma once

#include "com/live_objects.h"

#include <platform/boundary.h>
#include <platform/com.h>

#include <atomic>
#include <new>

namespace platform::com {

namespace detail {
void CountObject(long delta);
} // namespace detail

// An object with one interface besides IUnknown, freed at its last Release.
// Derived is the final class. An object starts with one reference, its
// creator's. The count is atomic, so the objects may be shared by threads.
template <class Derived, class Interface, const IID& kInterfaceId> class Object : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kInterfaceId)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete static_cast<Derived*>(this);
        return left;
    }

protected:
    Object() { detail::CountObject(1); }
    ~Object() { detail::CountObject(-1); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

private:
    std::atomic<ULONG> refs_{1};
};

// Hands a new object out as the asked interface, giving up the creator's
// reference: a refused interface frees the object again.
template <class T> HRESULT HandOut(T* object, REFIID iid, void** out) {
    HRESULT result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

// No exception may leave a COM method: each runs its body in
// platform::ComEntry (<platform/boundary.h>).

} // namespace platform::com
