// BSTR, VARIANT and its conversions, SAFEARRAY and error information.
#include <platform/win32.h>
#include <support/counting_fakes.h>

#include "support/results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Checks the automation types by creating values, converting or copying them, and releasing them
// again. Ownership runs through all of it: strings and arrays are duplicated by a copy, interfaces
// gain a reference, and data held by reference stays with its owner. Of and Conversion feed the
// table of VariantChangeType cases, while the remaining tests build their values directly. The
// error information test depends on order, because the object is set for the thread and then taken
// away by the first reader.
TEST(Bstr, LengthsTerminatorsAndNull) {
    BSTR text = SysAllocString(u"Tone");
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_EQ(SysStringByteLen(text), 8u);
    EXPECT_EQ(text[4], u'\0');
    SysFreeString(text);

    BSTR part = SysAllocStringLen(u"abcdef", 3);
    // The string is built up to the first null, so this also proves that a terminator follows the
    // three copied characters.
    EXPECT_EQ(std::u16string(part), u"abc");
    SysFreeString(part);

    BSTR bytes = SysAllocStringByteLen("xyz", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // The byte length may be odd: 3 bytes hold one whole 2-byte character, and the character count
    // rounds down.
    EXPECT_EQ(SysStringLen(bytes), 1u);
    EXPECT_EQ(reinterpret_cast<const char*>(bytes)[3], '\0');
    SysFreeString(bytes);

    // A null source with length 0 still yields a real, empty string to free, unlike
    // SysAllocString(nullptr) below.
    BSTR empty = SysAllocStringLen(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

// A VT_BSTR value owns a newly allocated string, so whoever receives it has to clear it. The real
// argument serves VT_R8 and VT_R4, text serves VT_BSTR, and the other types use whole.
VARIANT Of(VARTYPE vt, LONGLONG whole, double real = 0, const char16_t* text = nullptr) {
    VARIANT v{};
    v.vt = vt;
    switch (vt) {
    case VT_R8:
        v.dblVal = real;
        break;
    case VT_R4:
        v.fltVal = float(real);
        break;
    case VT_BSTR:
        v.bstrVal = SysAllocString(text);
        break;
    case VT_BOOL:
        // VARIANT_TRUE is -1, not 1, which is why the table expects -1 when true becomes a long.
        v.boolVal = whole ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_I2:
        v.iVal = SHORT(whole);
        break;
    default:
        // Also serves VT_I4: the members share storage, and on a little-endian machine the low
        // half of the 64-bit value is what lVal reads, so -42 stays -42.
        v.llVal = whole;
        break;
    }
    return v;
}

struct Conversion {
    const char* label;
    VARIANT from;
    VARTYPE to;
    USHORT flags;
    HRESULT result;
    LONGLONG whole;       // the integer result
    const char16_t* text; // or the text result
};

TEST(VariantChangeType, TheConversionsLateBindingNeeds) {
    // The limits behind the overflow rows: 70000 is above 32767, 1 << 40 is above 2147483647, and
    // -1 has no unsigned form. The text 8589934592 is 2 to the power 33, so it fits only the
    // 64-bit type.
    const Conversion cases[] = {
        {"long to text", Of(VT_I4, -42), VT_BSTR, 0, S_OK, 0, u"-42"},
        {"text with blanks to long", Of(VT_BSTR, 0, 0, u" 42 "), VT_I4, 0, S_OK, 42, nullptr},
        {"text to 64-bit", Of(VT_BSTR, 0, 0, u"8589934592"), VT_I8, 0, S_OK, 8589934592LL, nullptr},
        {"not a number", Of(VT_BSTR, 0, 0, u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"empty text", Of(VT_BSTR, 0, 0, u""), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"half rounds to even (down)", Of(VT_R8, 0, 2.5), VT_I4, 0, S_OK, 2, nullptr},
        {"half rounds to even (up)", Of(VT_R8, 0, 3.5), VT_I4, 0, S_OK, 4, nullptr},
        {"too big for short", Of(VT_I4, 70000), VT_I2, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"too big for long", Of(VT_I8, 1LL << 40), VT_I4, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"negative to unsigned", Of(VT_I4, -1), VT_UI4, 0, DISP_E_OVERFLOW, 0, nullptr},
        {"true to long", Of(VT_BOOL, 1), VT_I4, 0, S_OK, -1, nullptr},
        {"any non-zero is true", Of(VT_I4, 7), VT_BOOL, 0, S_OK, VARIANT_TRUE, nullptr},
        {"text True to boolean", Of(VT_BSTR, 0, 0, u"true"), VT_BOOL, 0, S_OK, VARIANT_TRUE,
         nullptr},
        {"boolean to words", Of(VT_BOOL, 1), VT_BSTR, VARIANT_ALPHABOOL, S_OK, 0, u"True"},
        {"boolean to number text", Of(VT_BOOL, 0), VT_BSTR, 0, S_OK, 0, u"0"},
        {"empty to long", Of(VT_EMPTY, 0), VT_I4, 0, S_OK, 0, nullptr},
        {"empty to text", Of(VT_EMPTY, 0), VT_BSTR, 0, S_OK, 0, u""},
        {"null to long", Of(VT_NULL, 0), VT_I4, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"short to 64-bit", Of(VT_I2, -5), VT_I8, 0, S_OK, -5, nullptr},
        {"number to an interface", Of(VT_I4, 1), VT_UNKNOWN, 0, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"unknown type", Of(VT_I4, 1), VARTYPE(0x7F), 0, DISP_E_BADVARTYPE, 0, nullptr},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.label);
        // A plain structure copy shares the string with the table row. Clearing it at the end of
        // the pass frees that string, so the row must not be used again afterwards.
        VARIANT from = c.from, to{};
        EXPECT_HR(VariantChangeType(&to, &from, c.flags, c.to), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(to.vt, c.to);
            if (c.text) {
                // A null BSTR is a valid empty string, so it is compared as empty text rather than
                // passed to the string constructor, which cannot take null.
                EXPECT_EQ(std::u16string(to.bstrVal ? to.bstrVal : u""), c.text);
            } else if (c.to == VT_BOOL) {
                EXPECT_EQ(to.boolVal, VARIANT_BOOL(c.whole));
            } else if (c.to == VT_I8) {
                EXPECT_EQ(to.llVal, c.whole);
            } else {
                EXPECT_EQ(to.lVal, LONG(c.whole));
            }
        } else {
            // The destination started zeroed, which is VT_EMPTY, so an unchanged type means
            // nothing was stored.
            EXPECT_EQ(to.vt, VT_EMPTY) << "a failed conversion leaves the destination alone";
        }
        VariantClear(&to);
        VariantClear(&from);
    }
}

TEST(VariantChangeType, InPlaceAndByReference) {
    VARIANT v{};
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"12");
    // Source and destination are one variable, so the text has to be read before the number
    // replaces it. The result is a plain long and leaves nothing to clear.
    ASSERT_HR(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 12);

    LONG stored = 99;
    VARIANT ref{};
    ref.vt = VT_I4 | VT_BYREF;
    // The variant holds only the address of the local variable; the conversion reads 99 through
    // it.
    ref.plVal = &stored;
    VARIANT out{};
    ASSERT_HR(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"99");
    VariantClear(&out);
    EXPECT_HR(VariantClear(&ref), S_OK) << "a reference owns nothing";
    EXPECT_EQ(stored, 99);
}

TEST(Variant, CopiesOwnTheirStringsAndReferenceInterfaces) {
    test_support::CountingSink object(nullptr);
    VARIANT held{};
    held.vt = VT_DISPATCH;
    held.pdispVal = &object;
    // The pointer is stored by hand, so its reference is taken by hand too; clearing the variant
    // gives it back.
    object.AddRef();
    VARIANT copy{};
    ASSERT_HR(VariantCopy(&copy, &held), S_OK);
    // One reference belongs to the object itself, one to held and one to the copy. Clearing the
    // copy brings it to 2, and the conversion to VT_UNKNOWN raises it to 3 again.
    EXPECT_EQ(object.References(), 3);
    VariantClear(&copy);
    ASSERT_HR(VariantChangeType(&copy, &held, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.References(), 3);
    VariantClear(&copy);
    VariantClear(&held);
    EXPECT_EQ(object.References(), 1);

    VARIANT text{};
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"abc");
    ASSERT_HR(VariantCopy(&copy, &text), S_OK);
    // Different addresses mean two strings, so each variant can be cleared without freeing the
    // other's text.
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"abc");
    VariantClear(&copy);
    VariantClear(&text);

    VARIANT odd{};
    odd.vt = 0x7F;
    EXPECT_HR(VariantClear(&odd), DISP_E_BADVARTYPE);
}

TEST(SafeArray, TheByteVectorTheObjectsHandOut) {
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 1, 4);
    ASSERT_NE(bytes, nullptr);
    LONG low = 0, high = 0;
    EXPECT_HR(SafeArrayGetLBound(bytes, 1, &low), S_OK);
    EXPECT_HR(SafeArrayGetUBound(bytes, 1, &high), S_OK);
    EXPECT_EQ(low, 1);
    // The upper bound is the last valid index, not the length: 1 + 4 - 1 = 4.
    EXPECT_EQ(high, 4);
    EXPECT_EQ(SafeArrayGetDim(bytes), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(bytes), 1u);
    EXPECT_HR(SafeArrayGetLBound(bytes, 2, &low), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    EXPECT_HR(SafeArrayGetVartype(bytes, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    BYTE* data = nullptr;
    ASSERT_HR(SafeArrayAccessData(bytes, reinterpret_cast<void**>(&data)), S_OK);
    data[0] = 10;
    data[3] = 40;
    // Access to the data holds a lock, so the array survives this call and can still be used
    // below.
    EXPECT_HR(SafeArrayDestroy(bytes), DISP_E_ARRAYISLOCKED);
    EXPECT_HR(SafeArrayUnaccessData(bytes), S_OK);
    // Each unlock has to match an access; the single one was already given back.
    EXPECT_HR(SafeArrayUnaccessData(bytes), E_UNEXPECTED);
    // Indexes count from the lower bound 1, so index 4 reads the value stored through data[3].
    LONG at = 4;
    BYTE value = 0;
    EXPECT_HR(SafeArrayGetElement(bytes, &at, &value), S_OK);
    EXPECT_EQ(value, 40);
    at = 5;
    EXPECT_HR(SafeArrayGetElement(bytes, &at, &value), DISP_E_BADINDEX);

    VARIANT holder{};
    holder.vt = VT_ARRAY | VT_UI1;
    // The array now belongs to the variant, and clearing holder destroys it; a separate
    // SafeArrayDestroy would free it twice.
    holder.parray = bytes;
    VARIANT copy{};
    ASSERT_HR(VariantCopy(&copy, &holder), S_OK);
    EXPECT_NE(copy.parray, bytes);
    at = 1;
    EXPECT_HR(SafeArrayGetElement(copy.parray, &at, &value), S_OK);
    EXPECT_EQ(value, 10);
    EXPECT_HR(VariantClear(&copy), S_OK);
    EXPECT_HR(VariantClear(&holder), S_OK);
}

TEST(SafeArray, TwoDimensionsAndStrings) {
    // Each bound is a count followed by a lower bound, so the first dimension runs from 0 to 1 and
    // the second from 10 to 12.
    SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 10}}; // leftmost first
    SAFEARRAY* grid = SafeArrayCreate(VT_BSTR, 2, bounds);
    ASSERT_NE(grid, nullptr);
    LONG low = 0;
    SafeArrayGetLBound(grid, 2, &low);
    EXPECT_EQ(low, 10);
    LONG index[] = {12, 1}; // rightmost dimension first
    BSTR corner = SysAllocString(u"corner");
    // For strings the BSTR itself is passed, not its address. The array keeps its own copy, so the
    // original can be freed right after.
    EXPECT_HR(SafeArrayPutElement(grid, index, corner), S_OK);
    SysFreeString(corner);
    BSTR* data = nullptr;
    SafeArrayAccessData(grid, reinterpret_cast<void**>(&data));
    // Index 1 on the left and 12 on the right give 1 + (12 - 10) * 2 = 5.
    EXPECT_EQ(std::u16string(data[5]), u"corner") << "the leftmost dimension varies fastest";
    SafeArrayUnaccessData(grid);
    SAFEARRAY* copy = nullptr;
    ASSERT_HR(SafeArrayCopy(grid, &copy), S_OK);
    BSTR read = nullptr;
    EXPECT_HR(SafeArrayGetElement(copy, index, &read), S_OK);
    EXPECT_EQ(std::u16string(read), u"corner");
    // The element comes back as a new string owned by the caller, apart from the one inside the
    // array.
    SysFreeString(read);
    EXPECT_HR(SafeArrayDestroy(copy), S_OK);
    EXPECT_HR(SafeArrayDestroy(grid), S_OK);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, bounds), nullptr);
}

TEST(ErrorInfo, OneObjectPerThreadTakenOnce) {
    IErrorInfo* info = nullptr;
    // Nothing has been set on this thread yet, so the call reports S_FALSE and leaves a null
    // pointer.
    EXPECT_HR(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    ICreateErrorInfo* create = nullptr;
    ASSERT_HR(CreateErrorInfo(&create), S_OK);
    const GUID guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    create->SetGUID(guid);
    create->SetSource(const_cast<LPOLESTR>(u"VirtualDevSource"));
    create->SetDescription(const_cast<LPOLESTR>(u"Morlenk Driver is not loaded."));
    // Both interfaces belong to one object, so the values set through create are readable through
    // info, whose reference keeps the object alive once create is released.
    ASSERT_HR(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    EXPECT_HR(SetErrorInfo(0, info), S_OK);
    // From here on only the thread's slot holds the object.
    info->Release();

    IErrorInfo* taken = nullptr;
    ASSERT_HR(GetErrorInfo(0, &taken), S_OK);
    BSTR source = nullptr, description = nullptr;
    GUID got{};
    taken->GetSource(&source);
    taken->GetDescription(&description);
    taken->GetGUID(&got);
    EXPECT_EQ(std::u16string(source), u"VirtualDevSource");
    EXPECT_EQ(std::u16string(description), u"Morlenk Driver is not loaded.");
    EXPECT_EQ(got, guid);
    SysFreeString(source);
    SysFreeString(description);
    // Zero shows that GetErrorInfo handed over the slot's own reference and kept none, so this
    // release destroys the object.
    EXPECT_EQ(taken->Release(), 0u);
    EXPECT_HR(GetErrorInfo(0, &taken), S_FALSE) << "taking it clears it";
}

} // namespace
