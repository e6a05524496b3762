// Values between Python and automation: VARIANT, BSTR and SAFEARRAY to and
// from Python objects, and failed calls as ComError.
//
//   None                      VT_EMPTY (VT_NULL reads as None too)
//   bool                      VT_BOOL
//   int                       VT_I4, or VT_I8 beyond 32 bits
//   float                     VT_R8
//   str                       VT_BSTR (UTF-16)
//   bytes, bytearray, buffer  VT_ARRAY | VT_UI1 (read back as bytes)
//   list, tuple               VT_ARRAY | VT_VARIANT (other arrays read as lists)
//   Object                    VT_DISPATCH, or VT_UNKNOWN without IDispatch
#pragma once

#include <platform/win32.h>

#include <pybind11/pybind11.h>

#include <string>

namespace python_com {

namespace py = pybind11;

// A VARIANT that clears itself.
struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    ~Variant() { VariantClear(this); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

// The bytes of a Python object with the buffer protocol, which must be
// contiguous (BufferError otherwise), for as long as this lives.
class ContiguousBytes {
public:
    explicit ContiguousBytes(py::handle value) {
        if (PyObject_GetBuffer(value.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
    }
    ~ContiguousBytes() { PyBuffer_Release(&view_); }
    ContiguousBytes(const ContiguousBytes&) = delete;
    ContiguousBytes& operator=(const ContiguousBytes&) = delete;

    const void* data() const { return view_.buf; }
    size_t size() const { return size_t(view_.len); }

private:
    Py_buffer view_{};
};

// Fills *out (VT_EMPTY before) from value; TypeError or OverflowError for a
// value that has no automation form.
void ToVariant(py::handle value, VARIANT* out);

// The Python value of a variant (by-reference ones read through).
py::object FromVariant(const VARIANT& value);

// UTF-16 and BSTR from and to Python's str.
std::u16string Utf16(const py::str& text);
py::str FromUtf16(const char16_t* text, size_t length);
py::str FromBstr(BSTR text);

// Raises virtual_wave_devices.errors.ComError for a failed call of `member`:
// the description and source of exception (DISP_E_EXCEPTION) or of the
// thread's error information, else the status in words.
[[noreturn]] void RaiseComError(HRESULT hr, const std::string& member,
                                EXCEPINFO* exception = nullptr);

} // namespace python_com
