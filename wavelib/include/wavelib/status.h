// The COM status codes that the wave library returns. The platform's COM
// header will carry them; until then they are defined here, guarded, with the
// platform's values.
#pragma once

#include <platform/types.h>

#ifndef S_OK
#define S_OK ((HRESULT)0x00000000L)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
