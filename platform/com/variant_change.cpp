// VariantChangeType: the conversions that late-bound calls need between the
// number types, booleans, strings and interface references.
#include "com/text.h"
#include "com/variant_types.h"

#include <platform/boundary.h>
#include <platform/oleauto.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace platform::com {
namespace {

// A value read as a number: exact for every 64-bit integer.
struct Number {
    long double value = 0;
    // True when the value has no fraction, which lets Fit skip the rounding.
    bool integral = true;
};

// Text to a number: blanks around it allowed, "True"/"False" for booleans.
HRESULT ParseNumber(std::u16string_view text, Number* out) {
    // Text that is empty or only blanks is a type mismatch, not zero. The boolean words give -1
    // and 0, the same numbers ReadNumber gives for VT_BOOL.
    std::string narrow = Narrow(text);
    size_t first = narrow.find_first_not_of(" \t");
    size_t last = narrow.find_last_not_of(" \t");
    if (first == std::string::npos)
        return DISP_E_TYPEMISMATCH;
    narrow = narrow.substr(first, last - first + 1);
    if (EqualNoCase(Wide(narrow), u"True")) {
        *out = {-1, true};
        return S_OK;
    }
    if (EqualNoCase(Wide(narrow), u"False")) {
        *out = {0, true};
        return S_OK;
    }
    const char* begin = narrow.c_str();
    char* end = nullptr;
    errno = 0;
    // Integers are tried first. A fraction such as "1.5" stops at the dot, and
    // "9223372036854775808" sets ERANGE, so both go on to the floating-point parse below.
    long long whole = std::strtoll(begin, &end, 10);
    if (*end == '\0' && errno == 0) {
        *out = {(long double)whole, true};
        return S_OK;
    }
    errno = 0;
    long double real = std::strtold(begin, &end);
    // Anything left over after the number, as in "12abc", makes the whole text a mismatch.
    if (*end != '\0' || end == begin)
        return DISP_E_TYPEMISMATCH;
    // strtold also takes words such as "inf" and "nan"; they end here as overflow, so later steps
    // see finite values only.
    if (errno == ERANGE || !std::isfinite(real))
        return DISP_E_OVERFLOW;
    *out = {real, std::floor(real) == real};
    return S_OK;
}

// Gives the numeric types, VT_EMPTY and strings one common form for WriteNumber. VT_EMPTY counts
// as 0, while VT_NULL falls to the default and is a mismatch.
HRESULT ReadNumber(const VARIANT& v, Number* out) {
    switch (v.vt) {
    case VT_EMPTY:
        *out = {0, true};
        return S_OK;
    case VT_I1:
        *out = {(long double)v.cVal, true};
        return S_OK;
    case VT_UI1:
        *out = {(long double)v.bVal, true};
        return S_OK;
    case VT_I2:
        *out = {(long double)v.iVal, true};
        return S_OK;
    case VT_UI2:
        *out = {(long double)v.uiVal, true};
        return S_OK;
    case VT_BOOL:
        *out = {v.boolVal ? -1.0L : 0.0L, true};
        return S_OK;
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
        *out = {(long double)v.lVal, true};
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        *out = {(long double)v.ulVal, true};
        return S_OK;
    case VT_I8:
        *out = {(long double)v.llVal, true};
        return S_OK;
    case VT_UI8:
        *out = {(long double)v.ullVal, true};
        return S_OK;
    case VT_R4:
        *out = {(long double)v.fltVal, std::floor(v.fltVal) == v.fltVal};
        return std::isfinite(v.fltVal) ? S_OK : DISP_E_OVERFLOW;
    case VT_R8:
    case VT_DATE:
        *out = {(long double)v.dblVal, std::floor(v.dblVal) == v.dblVal};
        return std::isfinite(v.dblVal) ? S_OK : DISP_E_OVERFLOW;
    // Currency is an integer count of ten-thousandths: 12345 reads as 1.2345 with a fraction,
    // 20000 as a whole 2.
    case VT_CY:
        *out = {(long double)v.cyVal.int64 / 10000.0L, v.cyVal.int64 % 10000 == 0};
        return S_OK;
    case VT_BSTR:
        return ParseNumber(View(v.bstrVal, true), out);
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

template <class T> HRESULT Fit(Number n, T* out) {
    long double x = n.integral ? n.value : std::nearbyintl(n.value); // half to even
    if (x < (long double)std::numeric_limits<T>::min() ||
        x > (long double)std::numeric_limits<T>::max())
        return DISP_E_OVERFLOW;
    *out = T(x);
    return S_OK;
}

HRESULT WriteNumber(Number n, VARTYPE vt, VARIANT* out) {
    // The type is set before the value is known to fit, so after a failure out is half written;
    // Convert resets it.
    out->vt = vt;
    switch (vt) {
    case VT_I1:
        return Fit(n, &out->cVal);
    case VT_UI1:
        return Fit(n, &out->bVal);
    case VT_I2:
        return Fit(n, &out->iVal);
    case VT_UI2:
        return Fit(n, &out->uiVal);
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
        return Fit(n, &out->lVal);
    case VT_UI4:
    case VT_UINT:
        return Fit(n, &out->ulVal);
    case VT_I8:
        return Fit(n, &out->llVal);
    case VT_UI8:
        return Fit(n, &out->ullVal);
    case VT_BOOL:
        // Tested without rounding, so 0.3 is true although it would round to 0 as an integer.
        out->boolVal = n.value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    case VT_R4:
        // Checked before narrowing, so a value too large for the type is reported as overflow
        // instead of being stored as infinity.
        if (std::fabs(n.value) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out->fltVal = float(n.value);
        return S_OK;
    case VT_R8:
    case VT_DATE:
        if (std::fabs(n.value) > DBL_MAX)
            return DISP_E_OVERFLOW;
        out->dblVal = double(n.value);
        return S_OK;
    case VT_CY: {
        // Rounds to the four decimals that currency keeps: 1.23456 scales to 12345.6 and is stored
        // as 12346, that is 1.2346.
        long double scaled = std::nearbyintl(n.value * 10000.0L);
        // The bound lies just under the largest long long, about 9.22e18, which keeps the cast
        // below defined.
        if (std::fabs(scaled) > 9.2e18L)
            return DISP_E_OVERFLOW;
        out->cyVal.int64 = (long long)scaled;
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Formats into a local buffer and makes the string last, so the early mismatch return has nothing
// to free. VT_EMPTY leaves the buffer empty and becomes an empty string.
HRESULT WriteText(const VARIANT& v, USHORT flags, VARIANT* out) {
    char text[64] = "";
    switch (v.vt) {
    case VT_EMPTY:
        break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            std::snprintf(text, sizeof text, "%s", v.boolVal ? "True" : "False");
        else
            std::snprintf(text, sizeof text, "%d", v.boolVal ? -1 : 0);
        break;
    case VT_R4:
        // Seven significant digits hide the noise of widening to double: 0.1 as a float prints as
        // 0.1, not 0.100000001490116.
        std::snprintf(text, sizeof text, "%.7G", double(v.fltVal));
        break;
    case VT_R8:
    case VT_DATE:
        std::snprintf(text, sizeof text, "%.15G", v.dblVal);
        break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    // Unsigned types have their own branch because a VT_UI8 above 9223372036854775807 does not fit
    // the signed format used in the default case.
    case VT_UI8: {
        Number n;
        ReadNumber(v, &n);
        std::snprintf(text, sizeof text, "%llu", (unsigned long long)n.value);
        break;
    }
    case VT_CY: {
        Number n;
        ReadNumber(v, &n);
        std::snprintf(text, sizeof text, "%.4Lf", n.value);
        std::string trimmed = text;
        // The four decimals guarantee a dot, which stops the loop before it reaches whole digits:
        // 1.2500 becomes 1.25, and 10.0000 becomes "10." and then 10.
        while (trimmed.back() == '0')
            trimmed.pop_back();
        if (trimmed.back() == '.')
            trimmed.pop_back();
        std::snprintf(text, sizeof text, "%s", trimmed.c_str());
        break;
    }
    default: {
        if (!IsNumberType(v.vt))
            return DISP_E_TYPEMISMATCH;
        Number n;
        ReadNumber(v, &n);
        std::snprintf(text, sizeof text, "%lld", (long long)n.value);
        break;
    }
    }
    out->vt = VT_BSTR;
    out->bstrVal = NewBstr(Wide(text));
    return out->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// A by-reference value read through, without taking ownership.
HRESULT Dereference(const VARIANT& source, VARIANT* view) {
    // The bits are copied without a new reference or string, so a view must never be passed to
    // VariantClear and is valid only while the source is.
    if (!(source.vt & VT_BYREF)) {
        *view = source;
        return S_OK;
    }
    if (!source.byref)
        return E_INVALIDARG;
    VARTYPE vt = VARTYPE(source.vt & ~VT_BYREF);
    if (vt == VT_VARIANT) {
        if (source.pvarVal->vt & VT_BYREF)
            return Dereference(*source.pvarVal, view);
        *view = *source.pvarVal;
        return S_OK;
    }
    *view = VARIANT{};
    view->vt = vt;
    if (vt & VT_ARRAY) {
        view->parray = *source.pparray;
        return S_OK;
    }
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        view->bVal = *source.pbVal;
        return S_OK;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        view->iVal = *source.piVal;
        return S_OK;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
        view->lVal = *source.plVal;
        return S_OK;
    case VT_R4:
        view->fltVal = *source.pfltVal;
        return S_OK;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        view->llVal = *source.pllVal;
        return S_OK;
    case VT_BSTR:
        view->bstrVal = *source.pbstrVal;
        return S_OK;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        view->punkVal = *source.ppunkVal;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// The default value of an object, for a conversion to a plain value.
HRESULT ValueProperty(IDispatch* object, VARIANT* value) {
    if (!object)
        return DISP_E_TYPEMISMATCH;
    // A property read without arguments. Whatever error the object reports becomes a type
    // mismatch, and on success the caller owns the value and must clear it.
    DISPPARAMS none{};
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                &none, value, nullptr, nullptr);
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Expects out to be an empty variant, and the order of the tests matters. Equal types are copied
// first, so an array to the same array type or VT_NULL to VT_NULL succeeds before the tests that
// refuse arrays and nulls.
HRESULT Convert(const VARIANT& view, USHORT flags, VARTYPE vt, VARIANT* out) {
    if (view.vt == vt)
        return VariantCopy(out, &view);
    if ((vt & (VT_BYREF | VT_ARRAY)) || (view.vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    // Nothing to write: out is already empty.
    if (vt == VT_EMPTY)
        return S_OK;
    if (view.vt == VT_NULL || vt == VT_NULL)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (view.vt != VT_UNKNOWN && view.vt != VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        out->vt = vt;
        // A null interface converts to a null interface of the wanted type; there is no object to
        // query.
        if (!view.punkVal)
            return S_OK;
        // QueryInterface returns a reference of its own, so the result stays valid after the
        // source is released.
        HRESULT hr = view.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                                  reinterpret_cast<void**>(&out->punkVal));
        if (FAILED(hr))
            out->vt = VT_EMPTY;
        return hr;
    }
    if (view.vt == VT_DISPATCH) {
        if (flags & VARIANT_NOVALUEPROP)
            return DISP_E_TYPEMISMATCH;
        VARIANT value{};
        HRESULT hr = ValueProperty(view.pdispVal, &value);
        // A default value that is itself a VT_DISPATCH is refused, so the nested call cannot come
        // back to this branch and chase a chain of objects.
        if (SUCCEEDED(hr))
            hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : Convert(value, flags, vt, out);
        // Runs whether or not the conversion worked, as the result holds its own copy or reference
        // by then.
        VariantClear(&value);
        return hr;
    }
    if (view.vt == VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;
    // Text is handled before the number test, which would reject VT_BSTR as a target.
    if (vt == VT_BSTR)
        return WriteText(view, flags, out);
    if (!IsNumberType(vt))
        return DISP_E_BADVARTYPE;
    // An error code is a number only to the 32-bit integer types.
    if ((vt == VT_ERROR) != (view.vt == VT_ERROR) && vt != VT_I4 && view.vt != VT_I4 &&
        vt != VT_UI4 && view.vt != VT_UI4)
        return DISP_E_TYPEMISMATCH;
    Number n;
    HRESULT hr = ReadNumber(view, &n);
    if (FAILED(hr))
        return hr;
    hr = WriteNumber(n, vt, out);
    // Drops the type that WriteNumber set before it found that the value does not fit.
    if (FAILED(hr))
        *out = VARIANT{};
    return hr;
}

} // namespace
} // namespace platform::com

PLATFORM_API HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID,
                                         USHORT wFlags, VARTYPE vt) {
    return platform::ComEntry([&]() -> HRESULT {
        if (!pvargDest || !pvarSrc)
            return E_INVALIDARG;
        // The view borrows from the source and is not cleared on any path; result owns what it
        // holds.
        VARIANT view{};
        HRESULT hr = platform::com::Dereference(*pvarSrc, &view);
        if (FAILED(hr))
            return hr;
        // Must start empty, since Convert leaves it untouched when the target is VT_EMPTY. If the
        // conversion fails, the destination keeps its old value.
        VARIANT result{};
        hr = platform::com::Convert(view, wFlags, vt, &result);
        if (FAILED(hr))
            return hr;
        // The source may be the destination: the result is whole before either
        // is cleared.
        hr = VariantClear(pvargDest);
        if (FAILED(hr)) {
            // The destination could not be emptied, so the finished result has no owner and is
            // released here.
            VariantClear(&result);
            return hr;
        }
        *pvargDest = result;
        return S_OK;
    });
}

PLATFORM_API HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc,
                                       USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
