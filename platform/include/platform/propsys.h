// Property values and stores: PROPVARIANT, PROPERTYKEY and IPropertyStore,
// with the published layout and function-table order.
#pragma once

#include <platform/com.h>

typedef struct tagBLOB {
    ULONG cbSize;
    BYTE* pBlobData;
} BLOB, *LPBLOB;

// The type word and three reserved words, then the value: 16 bytes on 32-bit
// builds and 24 on 64-bit ones, 8-byte aligned. Strings and blobs that a value
// holds come from the task allocator and belong to it.
typedef struct alignas(8) tagPROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        UCHAR bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        FILETIME filetime;
        CLSID* puuid;
        BLOB blob;
        BSTR bstrVal;
        LPSTR pszVal;
        LPWSTR pwszVal;
    };
} PROPVARIANT, *LPPROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

static_assert(sizeof(PROPVARIANT) == (sizeof(void*) == 8 ? 24 : 16));

typedef struct _tagpropertykey {
    GUID fmtid;
    DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;

inline void PropVariantInit(PROPVARIANT* pvar) {
    *pvar = PROPVARIANT{};
}

// Frees what the value holds and leaves it VT_EMPTY. STG_E_INVALIDPARAMETER,
// with the value untouched, for a type it cannot free.
PLATFORM_API HRESULT PropVariantClear(PROPVARIANT* pvar);

struct IPropertyStore : public IUnknown {
    virtual HRESULT GetCount(DWORD* cProps) = 0;
    virtual HRESULT GetAt(DWORD iProp, PROPERTYKEY* pkey) = 0;
    virtual HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
    virtual HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) = 0;
    virtual HRESULT Commit() = 0;
};

inline constexpr IID IID_IPropertyStore = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
