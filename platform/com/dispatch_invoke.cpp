// IDispatch::Invoke served from type information: the member found, its
// arguments gathered, defaulted and converted, then the member's thunk.
#include <platform/boundary.h>
#include <platform/oleauto.h>

#include <vector>

namespace platform::com {
namespace {

// A function description, released when the call is done.
class FuncDesc {
public:
    // Takes over desc but adds no reference to info, which must therefore outlive this object.
    FuncDesc(ITypeInfo* info, FUNCDESC* desc) : info_(info), desc_(desc) {}
    ~FuncDesc() {
        if (desc_)
            info_->ReleaseFuncDesc(desc_);
    }
    // A copy would release the same description twice.
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    const FUNCDESC* operator->() const { return desc_; }
    explicit operator bool() const { return desc_ != nullptr; }

private:
    ITypeInfo* info_;
    FUNCDESC* desc_;
};

// Answers through *allowed whether the flags permit this kind of member; the kind itself comes
// back unchanged. Flags may combine: DISPATCH_METHOD with DISPATCH_PROPERTYGET permits both a
// method and a property get.
INVOKEKIND KindFor(WORD flags, bool* allowed, INVOKEKIND kind) {
    *allowed = (kind == INVOKE_FUNC && (flags & DISPATCH_METHOD)) ||
               (kind == INVOKE_PROPERTYGET && (flags & DISPATCH_PROPERTYGET)) ||
               (kind == INVOKE_PROPERTYPUT && (flags & DISPATCH_PROPERTYPUT)) ||
               (kind == INVOKE_PROPERTYPUTREF && (flags & DISPATCH_PROPERTYPUTREF));
    return kind;
}

// The member of that memid the flags may call; DISP_E_MEMBERNOTFOUND if none.
HRESULT FindMember(ITypeInfo* info, DISPID memid, WORD flags, FUNCDESC** found) {
    TYPEATTR* attr = nullptr;
    if (HRESULT hr = info->GetTypeAttr(&attr); FAILED(hr))
        return hr;
    WORD count = attr->cFuncs;
    // Only the function count is needed, so the attributes go back before the search starts.
    info->ReleaseTypeAttr(attr);
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* desc = nullptr;
        // A description that cannot be read is passed over; the search goes on with the next
        // index.
        if (FAILED(info->GetFuncDesc(i, &desc)))
            continue;
        bool allowed = false;
        KindFor(flags, &allowed, desc->invkind);
        // A property's get and put share one memid, so the kind has to fit as well. The match is
        // handed to the caller unreleased, while the others are released below.
        if (desc->memid == memid && allowed) {
            *found = desc;
            return S_OK;
        }
        info->ReleaseFuncDesc(desc);
    }
    return DISP_E_MEMBERNOTFOUND;
}

// The declared type of an input argument as a VARIANT type, and for
// interfaces the IID to ask for (VT_UNKNOWN with *iid).
HRESULT DeclaredType(ITypeInfo* info, const TYPEDESC& type, VARTYPE* vt, IID* iid) {
    *iid = IID_NULL;
    // Enums are normally named directly and interfaces through one pointer; both forms lead to a
    // type reference that has to be resolved to learn which it is.
    if (type.vt == VT_USERDEFINED || (type.vt == VT_PTR && type.lptdesc->vt == VT_USERDEFINED)) {
        HREFTYPE ref = type.vt == VT_PTR ? type.lptdesc->hreftype : type.hreftype;
        ITypeInfo* target = nullptr;
        if (FAILED(info->GetRefTypeInfo(ref, &target)))
            return DISP_E_BADVARTYPE;
        TYPEATTR* attr = nullptr;
        HRESULT hr = target->GetTypeAttr(&attr);
        if (SUCCEEDED(hr)) {
            if (attr->typekind == TKIND_ENUM) {
                *vt = VT_I4;
            } else if (attr->typekind == TKIND_INTERFACE || attr->typekind == TKIND_DISPATCH) {
                *vt = VT_UNKNOWN;
                *iid = attr->guid;
            } else {
                // Other kinds of type, such as records and aliases, have no conversion here.
                hr = DISP_E_BADVARTYPE;
            }
            target->ReleaseTypeAttr(attr);
        }
        target->Release();
        return hr;
    }
    // What is left as a pointer points to a plain type or another pointer; those and arrays are
    // not supported as arguments.
    if (type.vt == VT_PTR || type.vt == VT_SAFEARRAY || type.vt == VT_CARRAY)
        return DISP_E_BADVARTYPE;
    *vt = type.vt;
    return S_OK;
}

// An argument as the member declares it: converted, or for VARIANT
// parameters a copy of the value itself.
HRESULT Prepare(ITypeInfo* info, const ELEMDESC& element, const VARIANT& given, VARIANT* out) {
    VARTYPE vt = VT_EMPTY;
    IID iid{};
    if (HRESULT hr = DeclaredType(info, element.tdesc, &vt, &iid); FAILED(hr))
        return hr;
    // VariantCopyInd follows a by-reference VARIANT, so the thunk receives the value and not a
    // pointer into the caller's data.
    if (vt == VT_VARIANT)
        return VariantCopyInd(out, &given);
    HRESULT hr = VariantChangeType(out, &given, 0, vt);
    if (FAILED(hr))
        return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    // The conversion yields a plain IUnknown, yet the thunk expects the declared interface, so
    // that one is asked for by its IID. A null pointer is passed on as null.
    if (!IsEqualIID(iid, IID_NULL) && out->punkVal) {
        IUnknown* asked = nullptr;
        if (FAILED(out->punkVal->QueryInterface(iid, reinterpret_cast<void**>(&asked)))) {
            VariantClear(out);
            return DISP_E_TYPEMISMATCH;
        }
        // out owns exactly one reference. The queried pointer brings its own, so the old one is
        // released before it is replaced.
        out->punkVal->Release();
        out->punkVal = asked;
    }
    return S_OK;
}

// Owns the prepared values and clears them on every way out of the call, also when a later
// argument fails to convert.
class Arguments {
public:
    ~Arguments() {
        for (VARIANT& value : values)
            VariantClear(&value);
    }
    std::vector<VARIANT> values;
};

void FillException(HRESULT hr, EXCEPINFO* info) {
    *info = EXCEPINFO{};
    info->scode = hr;
    IErrorInfo* error = nullptr;
    // GetErrorInfo takes the error object away from the thread and answers S_FALSE when there is
    // none; the texts then stay null. Strings filled in here belong to the caller of Invoke, who
    // frees them.
    if (GetErrorInfo(0, &error) == S_OK) {
        error->GetSource(&info->bstrSource);
        error->GetDescription(&info->bstrDescription);
        error->GetHelpFile(&info->bstrHelpFile);
        error->GetHelpContext(&info->dwHelpContext);
        error->Release();
    }
}

} // namespace
} // namespace platform::com

PLATFORM_API HRESULT DispInvokeThunks(ITypeInfo* ptinfo, void* instance,
                                      const DISPATCH_THUNK* thunks, UINT thunkCount,
                                      DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                                      VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) {
    return platform::ComEntry([&]() -> HRESULT {
        using namespace platform::com;
        if (!ptinfo || !instance || !thunks || !pparams)
            return E_INVALIDARG;
        if (pparams->cArgs < pparams->cNamedArgs || (pparams->cArgs && !pparams->rgvarg) ||
            (pparams->cNamedArgs && !pparams->rgdispidNamedArgs))
            return E_INVALIDARG;
        // A put is the property's put, whatever else the flags say.
        if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
            wFlags &= DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
        FUNCDESC* raw = nullptr;
        if (HRESULT hr = FindMember(ptinfo, dispidMember, wFlags, &raw); FAILED(hr))
            return hr;
        FuncDesc desc(ptinfo, raw);
        // oVft is a byte offset into the vtable and thunks are indexed by slot: with 8-byte
        // pointers, offset 56 is slot 7. A null entry marks a member that cannot be called this
        // way.
        UINT slot = UINT(desc->oVft) / UINT(sizeof(void*));
        if (slot >= thunkCount || !thunks[slot])
            return DISP_E_MEMBERNOTFOUND;

        const UINT params = UINT(desc->cParams);
        // Where each parameter's value comes from in rgvarg, or -1 when left out.
        std::vector<int> source(params, -1);
        // Counts the parameters a caller can supply. The code below treats them as positions 0 to
        // inputs - 1, which relies on a return value parameter standing last.
        UINT inputs = 0;
        for (UINT p = 0; p < params; ++p)
            if (!(desc->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL))
                ++inputs;
        const UINT named = pparams->cNamedArgs;
        const UINT positional = pparams->cArgs - named;
        if (positional > inputs)
            return DISP_E_BADPARAMCOUNT;
        // rgvarg holds the named arguments first and the positional ones after them in reverse.
        // With three arguments, one of them named, parameter 0 comes from index 2 and parameter 1
        // from index 1.
        for (UINT p = 0; p < positional; ++p)
            source[p] = int(pparams->cArgs - 1 - p);
        bool isPut = desc->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
        for (UINT n = 0; n < named; ++n) {
            DISPID id = pparams->rgdispidNamedArgs[n];
            // The new value of a put is named by this special id and belongs to the last input.
            // For a property with one index, inputs is 2 and the value goes to parameter 1.
            if (id == DISPID_PROPERTYPUT && isPut && inputs > 0)
                id = DISPID(inputs - 1);
            // Named ids are parameter positions. One that is out of range, or already filled by a
            // positional or earlier named argument, is refused.
            if (id < 0 || UINT(id) >= inputs || source[size_t(id)] != -1) {
                if (puArgErr)
                    *puArgErr = n;
                return DISP_E_PARAMNOTFOUND;
            }
            source[size_t(id)] = int(n);
        }

        Arguments args;
        // Sized for every parameter, so positions match the declaration; the entry of a return
        // value parameter stays empty.
        args.values.assign(params, VARIANT{});
        for (UINT p = 0; p < params; ++p) {
            const ELEMDESC& element = desc->lprgelemdescParam[p];
            USHORT flags = element.paramdesc.wParamFlags;
            if (flags & PARAMFLAG_FRETVAL)
                continue;
            const VARIANT* given = source[p] >= 0 ? &pparams->rgvarg[source[p]] : nullptr;
            // A caller can also leave out an argument in the middle by passing VT_ERROR with
            // DISP_E_PARAMNOTFOUND in its place.
            bool missing =
                !given || (given->vt == VT_ERROR && given->scode == DISP_E_PARAMNOTFOUND);
            if (missing) {
                // Checked before the optional flag, so a declared default wins over the "left out"
                // marker.
                if ((flags & PARAMFLAG_FHASDEFAULT) && element.paramdesc.pparamdescex) {
                    HRESULT hr = VariantCopy(&args.values[p],
                                             &element.paramdesc.pparamdescex->varDefaultValue);
                    if (FAILED(hr))
                        return hr;
                    continue;
                }
                if (flags & PARAMFLAG_FOPT) {
                    // Without a default the thunk gets the same marker a caller would pass, and
                    // can tell that the argument was left out.
                    args.values[p].vt = VT_ERROR;
                    args.values[p].scode = DISP_E_PARAMNOTFOUND;
                    continue;
                }
                return given ? DISP_E_PARAMNOTOPTIONAL : DISP_E_BADPARAMCOUNT;
            }
            HRESULT hr = Prepare(ptinfo, element, *given, &args.values[p]);
            if (FAILED(hr)) {
                if (puArgErr)
                    *puArgErr = UINT(source[p]);
                return hr;
            }
        }

        VARIANT result{};
        HRESULT hr = thunks[slot](instance, args.values.data(), &result);
        if (FAILED(hr)) {
            VariantClear(&result);
            // With nowhere to put the details, the member's own code is returned. Otherwise it
            // travels in scode and the call answers DISP_E_EXCEPTION.
            if (!pexcepinfo)
                return hr;
            FillException(hr, pexcepinfo);
            return DISP_E_EXCEPTION;
        }
        if (pvarResult) {
            // Frees what the caller's VARIANT held, so it must come in initialised. The result is
            // then moved by plain assignment and must not be cleared here as well.
            VariantClear(pvarResult);
            *pvarResult = result;
        } else {
            VariantClear(&result);
        }
        return hr;
    });
}
