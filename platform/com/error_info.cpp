// Error information: one error object per thread, made by CreateErrorInfo,
// set by a failing member and taken by its caller.
#include "com/object.h"
#include "com/text.h"

#include <platform/oleauto.h>

#include <mutex>
#include <string>

namespace platform::com {
namespace {

// Keeps the error fields behind two interfaces: the failing side fills them in through
// ICreateErrorInfo, then asks for IErrorInfo to hand to SetErrorInfo. One reference count serves
// both, so a reference taken through one interface may be released through the other.
class ErrorObject final : public IErrorInfo, public ICreateErrorInfo {
public:
    ErrorObject() { detail::CountObject(1); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // Both bases derive from IUnknown, so one has to be picked. IUnknown is answered with the
        // IErrorInfo side every time, because COM clients compare IUnknown pointers to tell
        // whether two interfaces belong to one object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IErrorInfo))
            *object = static_cast<IErrorInfo*>(this);
        else if (IsEqualIID(iid, IID_ICreateErrorInfo))
            *object = static_cast<ICreateErrorInfo*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG Release() override {
        // The result of the subtraction decides, not a second read of refs_, so exactly one of
        // several releasing threads sees zero and deletes.
        ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* text) override { return Hand(source_, text); }
    HRESULT GetDescription(BSTR* text) override { return Hand(description_, text); }
    HRESULT GetHelpFile(BSTR* text) override { return Hand(helpFile_, text); }
    HRESULT GetHelpContext(DWORD* context) override {
        if (!context)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *context = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        std::lock_guard lock(mutex_);
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Keep(text, &source_); }
    HRESULT SetDescription(LPOLESTR text) override { return Keep(text, &description_); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Keep(text, &helpFile_); }
    HRESULT SetHelpContext(DWORD context) override {
        std::lock_guard lock(mutex_);
        helpContext_ = context;
        return S_OK;
    }

private:
    ~ErrorObject() { detail::CountObject(-1); }

    // An empty text comes out as a null BSTR with S_OK; E_OUTOFMEMORY is left for a text that is
    // there but could not be copied.
    HRESULT Hand(const std::u16string& text, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        *out = text.empty() ? nullptr : NewBstr(text);
        return text.empty() || *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Keep(LPOLESTR text, std::u16string* field) {
        // Assigning the string can throw when memory runs out, and no exception may leave a COM
        // method.
        return ComEntry([&] {
            std::lock_guard lock(mutex_);
            *field = View(text);
            return S_OK;
        });
    }

    std::atomic<ULONG> refs_{1};
    // Guards the fields below; refs_ is atomic and stays outside it.
    std::mutex mutex_;
    GUID guid_{};
    std::u16string source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The thread's error object; released when the thread ends.
struct ThreadError {
    IErrorInfo* info = nullptr;
    ~ThreadError() {
        if (info)
            info->Release();
    }
};
thread_local ThreadError t_error;

} // namespace
} // namespace platform::com

PLATFORM_API HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
    if (dwReserved)
        return E_INVALIDARG;
    // The new reference is taken before the old one is dropped: setting the object that is already
    // set would otherwise free it in between.
    if (perrinfo)
        perrinfo->AddRef();
    IErrorInfo* old = platform::com::t_error.info;
    platform::com::t_error.info = perrinfo;
    if (old)
        old->Release();
    return S_OK;
}

PLATFORM_API HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
    if (dwReserved || !pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = platform::com::t_error.info;
    // The slot's reference moves to the caller, so there is no AddRef here, and a second call
    // yields null and S_FALSE.
    platform::com::t_error.info = nullptr;
    return *pperrinfo ? S_OK : S_FALSE;
}

PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
    if (!pperrinfo)
        return E_INVALIDARG;
    *pperrinfo = new (std::nothrow) platform::com::ErrorObject();
    return *pperrinfo ? S_OK : E_OUTOFMEMORY;
}
