#include "variants.h"

#include "dispatch_object.h"

#include <tools/hresult_text.h>

#include <climits>
#include <cstring>

namespace python_com {

namespace {

// A one-dimensional safe array of `type` with `count` elements from 0.
SAFEARRAY* NewVector(VARTYPE type, size_t count) {
    if (count > ULONG_MAX)
        throw py::value_error("too many elements for a safe array");
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, ULONG(count));
    if (!array)
        throw std::bad_alloc();
    return array;
}

void BytesToVariant(py::handle value, VARIANT* out) {
    ContiguousBytes bytes(value);
    SAFEARRAY* array = NewVector(VT_UI1, bytes.size());
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (bytes.size())
        std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
}

void SequenceToVariant(const py::sequence& items, VARIANT* out) {
    SAFEARRAY* array = NewVector(VT_VARIANT, items.size());
    try {
        for (size_t i = 0; i < items.size(); ++i) {
            Variant element;
            ToVariant(items[i], &element);
            LONG index = LONG(i);
            SafeArrayPutElement(array, &index, &element);
        }
    } catch (...) {
        SafeArrayDestroy(array);
        throw;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array;
}

// The elements of every dimension, as one run (bytes for VT_UI1, else a list).
py::object FromArray(VARTYPE element, SAFEARRAY* array) {
    if (!array)
        return py::none();
    size_t count = 1;
    for (UINT dimension = 1; dimension <= SafeArrayGetDim(array); ++dimension) {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(array, dimension, &low);
        SafeArrayGetUBound(array, dimension, &high);
        count *= size_t(high >= low ? high - low + 1 : 0);
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        throw py::value_error("the safe array cannot be read");
    struct Unaccess {
        SAFEARRAY* array;
        ~Unaccess() { SafeArrayUnaccessData(array); }
    } unaccess{array};
    if (element == VT_UI1 || element == VT_I1)
        return py::bytes(static_cast<const char*>(data), count);
    py::list items;
    UINT size = SafeArrayGetElemsize(array);
    for (size_t i = 0; i < count; ++i) {
        const BYTE* at = static_cast<const BYTE*>(data) + i * size;
        if (element == VT_VARIANT) {
            items.append(FromVariant(*reinterpret_cast<const VARIANT*>(at)));
            continue;
        }
        VARIANT value; // borrowed: the array still owns what it points to
        VariantInit(&value);
        value.vt = element;
        std::memcpy(&value.llVal, at, std::min<size_t>(size, sizeof value.llVal));
        items.append(FromVariant(value));
    }
    return items;
}

py::object FromUnknown(IUnknown* unknown) {
    if (!unknown)
        return py::none();
    unknown->AddRef();
    return py::cast(new DispatchObject(unknown), py::return_value_policy::take_ownership);
}

} // namespace

std::u16string Utf16(const py::str& text) {
    py::bytes encoded = py::reinterpret_steal<py::bytes>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "strict"));
    if (!encoded)
        throw py::error_already_set();
    std::string bytes = encoded;
    return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
}

py::str FromUtf16(const char16_t* text, size_t length) {
    int order = -1; // little-endian
    PyObject* decoded = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text),
                                              Py_ssize_t(length * 2), "replace", &order);
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::str FromBstr(BSTR text) {
    return FromUtf16(text ? text : u"", text ? SysStringLen(text) : 0);
}

void ToVariant(py::handle value, VARIANT* out) {
    if (value.is_none()) {
        out->vt = VT_EMPTY;
    } else if (py::isinstance<py::bool_>(value)) {
        out->vt = VT_BOOL;
        out->boolVal = value.cast<bool>() ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (py::isinstance<py::int_>(value)) {
        int overflow = 0;
        long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
        if (overflow)
            throw py::value_error("the number does not fit in 64 bits");
        if (number >= INT32_MIN && number <= INT32_MAX) {
            out->vt = VT_I4;
            out->lVal = LONG(number);
        } else {
            out->vt = VT_I8;
            out->llVal = number;
        }
    } else if (py::isinstance<py::float_>(value)) {
        out->vt = VT_R8;
        out->dblVal = value.cast<double>();
    } else if (py::isinstance<py::str>(value)) {
        std::u16string text = Utf16(value.cast<py::str>());
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
    } else if (py::isinstance<DispatchObject>(value)) {
        value.cast<DispatchObject&>().ToVariant(out);
    } else if (py::hasattr(value, "_com_object")) { // the Python layer's wrapper
        ToVariant(value.attr("_com_object"), out);
    } else if (PyObject_CheckBuffer(value.ptr())) {
        BytesToVariant(value, out);
    } else if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        SequenceToVariant(value.cast<py::sequence>(), out);
    } else {
        throw py::type_error("no automation form for a value of type " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    }
}

py::object FromVariant(const VARIANT& value) {
    if (value.vt & VT_BYREF) {
        Variant copy;
        if (FAILED(VariantCopyInd(&copy, &value)))
            throw py::type_error("a by-reference variant that cannot be read");
        return FromVariant(copy);
    }
    if (value.vt & VT_ARRAY)
        return FromArray(VARTYPE(value.vt & VT_TYPEMASK), value.parray);
    switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return py::none();
    case VT_BOOL:
        return py::bool_(value.boolVal != VARIANT_FALSE);
    case VT_I1:
        return py::int_(int(value.cVal));
    case VT_UI1:
        return py::int_(int(value.bVal));
    case VT_I2:
        return py::int_(int(value.iVal));
    case VT_UI2:
        return py::int_(unsigned(value.uiVal));
    case VT_I4:
    case VT_INT:
        return py::int_(long(value.lVal));
    case VT_UI4:
    case VT_UINT:
        return py::int_(static_cast<unsigned long>(value.ulVal));
    case VT_I8:
        return py::int_(static_cast<long long>(value.llVal));
    case VT_UI8:
        return py::int_(static_cast<unsigned long long>(value.ullVal));
    case VT_ERROR:
        // An argument left out reads as None; any other status as its number.
        if (value.scode == DISP_E_PARAMNOTFOUND)
            return py::none();
        return py::int_(long(value.scode));
    case VT_R4:
        return py::float_(value.fltVal);
    case VT_R8:
        return py::float_(value.dblVal);
    case VT_BSTR:
        return FromBstr(value.bstrVal);
    case VT_DISPATCH:
        return FromUnknown(value.pdispVal);
    case VT_UNKNOWN:
        return FromUnknown(value.punkVal);
    default:
        throw py::type_error("no Python form for variant type " + std::to_string(value.vt));
    }
}

void RaiseComError(HRESULT hr, const std::string& member, EXCEPINFO* exception) {
    std::u16string description, source;
    if (exception && hr == DISP_E_EXCEPTION) {
        if (exception->pfnDeferredFillIn)
            exception->pfnDeferredFillIn(exception);
        if (exception->scode)
            hr = exception->scode;
        if (exception->bstrDescription)
            description = exception->bstrDescription;
        if (exception->bstrSource)
            source = exception->bstrSource;
        SysFreeString(exception->bstrDescription);
        SysFreeString(exception->bstrSource);
        SysFreeString(exception->bstrHelpFile);
        *exception = {};
    } else {
        IErrorInfo* info = nullptr;
        if (GetErrorInfo(0, &info) == S_OK && info) {
            BSTR text = nullptr;
            if (SUCCEEDED(info->GetDescription(&text)) && text)
                description = text;
            SysFreeString(text);
            text = nullptr;
            if (SUCCEEDED(info->GetSource(&text)) && text)
                source = text;
            SysFreeString(text);
            info->Release();
        }
    }
    py::object error = py::module_::import("virtual_wave_devices.errors").attr("ComError");
    py::object instance =
        error(long(hr), FromUtf16(description.data(), description.size()),
              FromUtf16(source.data(), source.size()), member, tools::HresultText(hr));
    PyErr_SetObject(error.ptr(), instance.ptr());
    throw py::error_already_set();
}

} // namespace python_com
