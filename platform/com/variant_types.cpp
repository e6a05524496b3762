/*
 * Sorts a VARTYPE by exact comparison, so a type carrying VT_BYREF or VT_ARRAY fails both tests;
 * the plain test adds VT_EMPTY and VT_NULL to the numbers.
 */
#include "com/variant_types.h"

namespace platform::com {

bool IsNumberType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
    case VT_ERROR:
        return true;
    default:
        return false;
    }
}

bool IsPlainType(VARTYPE vt) {
    return vt == VT_EMPTY || vt == VT_NULL || IsNumberType(vt);
}

} // namespace platform::com
