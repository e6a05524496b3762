// Code page conversion. The ANSI and OEM code pages of this platform are
// UTF-8, so every supported code page converts between UTF-8 and UTF-16.
#include <platform/boundary.h>
#include <platform/kernel.h>

#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// All four names lead to the same UTF-8 conversion, but CP_UTF8 is not interchangeable with the
// other three: both converters compare against it again to choose the permitted flags, and
// WideCharToMultiByte also to choose how a lone surrogate is replaced.
bool SupportedCodePage(UINT codePage) {
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

// Returns 0, the failure result of both converters, so a check can set the error and leave in one
// statement.
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Decodes one UTF-8 sequence at text[0..length). Returns the bytes consumed
// (at least 1) and the code point, or -1 as the code point for an ill-formed
// sequence, which then consumes its maximal valid prefix.
int DecodeUtf8(const unsigned char* text, int length, long* codePoint) {
    unsigned char lead = text[0];
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    int needed;
    long value;
    // Bounds for the next continuation byte. Some leads narrow them: after 0xE0 a byte below 0xA0
    // would spell a value under 0x800 that has a shorter form, and after 0xF4 a byte above 0x8F
    // would pass 0x10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they end
    // in the last branch as one bad byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        *codePoint = -1;
        return 1;
    }
    int used = 1;
    for (int i = 0; i < needed; ++i) {
        // The length test comes first so a sequence cut off by the end of input is not read past.
        // The offending byte is not consumed: for E2 82 41 this returns 2, and 41 is decoded next
        // as a letter.
        if (used >= length || text[used] < low || text[used] > high) {
            *codePoint = -1;
            return used;
        }
        // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (text[used] & 0x3F);
        ++used;
        // The narrowed range applies to the first continuation byte only; later ones may be
        // anything from 0x80 to 0xBF.
        low = 0x80;
        high = 0xBF;
    }
    *codePoint = value;
    return used;
}

} // namespace

PLATFORM_API UINT GetACP(void) {
    return CP_UTF8;
}

PLATFORM_API UINT GetOEMCP(void) {
    return CP_UTF8;
}

PLATFORM_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                     int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar) {
    return platform::ValueAtBoundary<int>(0, [&]() -> int {
        if (!SupportedCodePage(CodePage))
            return Fail(ERROR_INVALID_PARAMETER);
        // The other code pages accept four more low bits, but only MB_ERR_INVALID_CHARS is looked
        // at afterwards.
        DWORD allowed = CodePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : (MB_ERR_INVALID_CHARS | 0x0F);
        if (dwFlags & ~allowed)
            return Fail(ERROR_INVALID_FLAGS);
        if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
            (cchWideChar > 0 && !lpWideCharStr))
            return Fail(ERROR_INVALID_PARAMETER);
        // With -1 the terminator counts as input, so "abc" yields 4 units, the last one zero. With
        // an explicit length no terminator is added.
        int length = cbMultiByte == -1 ? int(strlen(lpMultiByteStr)) + 1 : cbMultiByte;
        auto* text = reinterpret_cast<const unsigned char*>(lpMultiByteStr);

        int written = 0;
        // Counts every unit but stores only those that fit. A cchWideChar of 0 thus measures the
        // size needed without touching the buffer.
        auto put = [&](char16_t unit) {
            if (cchWideChar > 0 && written < cchWideChar)
                lpWideCharStr[written] = unit;
            ++written;
        };
        for (int at = 0; at < length;) {
            long codePoint;
            at += DecodeUtf8(text + at, length - at, &codePoint);
            if (codePoint < 0) {
                // Units decoded before the bad sequence may already be in the buffer when this
                // returns 0. A size query fails here too.
                if (dwFlags & MB_ERR_INVALID_CHARS)
                    return Fail(ERROR_NO_UNICODE_TRANSLATION);
                put(kReplacement);
            } else if (codePoint >= 0x10000) {
                // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits
                // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
                codePoint -= 0x10000;
                put(char16_t(0xD800 + (codePoint >> 10)));
                put(char16_t(0xDC00 + (codePoint & 0x3FF)));
            } else {
                put(char16_t(codePoint));
            }
        }
        // Tested only after the whole input is decoded, so a buffer that is too short holds the
        // leading units although the result is 0.
        if (cchWideChar > 0 && written > cchWideChar)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        SetLastError(ERROR_SUCCESS);
        return written;
    });
}

PLATFORM_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                     int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                     LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    return platform::ValueAtBoundary<int>(0, [&]() -> int {
        if (!SupportedCodePage(CodePage))
            return Fail(ERROR_INVALID_PARAMETER);
        bool utf8 = CodePage == CP_UTF8;
        DWORD allowed =
            utf8 ? WC_ERR_INVALID_CHARS : (WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS | 0x0260);
        if (dwFlags & ~allowed)
            return Fail(ERROR_INVALID_FLAGS);
        // CP_UTF8 takes neither default-character argument, so below this point both are null
        // whenever utf8 is set.
        if (utf8 && (lpDefaultChar || lpUsedDefaultChar))
            return Fail(ERROR_INVALID_PARAMETER);
        if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
            (cbMultiByte > 0 && !lpMultiByteStr))
            return Fail(ERROR_INVALID_PARAMETER);
        int length = cchWideChar;
        if (length == -1) {
            length = 0;
            while (lpWideCharStr[length])
                ++length;
            // Includes the terminator in the input, so it is converted and counted like any other
            // unit.
            ++length;
        }
        // Cleared before the conversion, as the loop only ever sets it to TRUE, at the first unit
        // it replaces.
        if (lpUsedDefaultChar)
            *lpUsedDefaultChar = FALSE;

        int written = 0;
        auto put = [&](unsigned char byte) {
            if (cbMultiByte > 0 && written < cbMultiByte)
                lpMultiByteStr[written] = char(byte);
            ++written;
        };
        // Picks the shortest form by range. 0x20AC takes three bytes: 0xE0 | 0x2, 0x80 | 0x02 and
        // 0x80 | 0x2C, which is E2 82 AC.
        auto putCodePoint = [&](unsigned long cp) {
            if (cp < 0x80) {
                put((unsigned char)cp);
            } else if (cp < 0x800) {
                put((unsigned char)(0xC0 | (cp >> 6)));
                put((unsigned char)(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                put((unsigned char)(0xE0 | (cp >> 12)));
                put((unsigned char)(0x80 | ((cp >> 6) & 0x3F)));
                put((unsigned char)(0x80 | (cp & 0x3F)));
            } else {
                put((unsigned char)(0xF0 | (cp >> 18)));
                put((unsigned char)(0x80 | ((cp >> 12) & 0x3F)));
                put((unsigned char)(0x80 | ((cp >> 6) & 0x3F)));
                put((unsigned char)(0x80 | (cp & 0x3F)));
            }
        };
        for (int at = 0; at < length; ++at) {
            unsigned long unit = lpWideCharStr[at];
            // The at + 1 test keeps a high surrogate at the very end from reading beyond the
            // input; it then falls through to the lone case.
            if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < length &&
                lpWideCharStr[at + 1] >= 0xDC00 && lpWideCharStr[at + 1] <= 0xDFFF) {
                putCodePoint(0x10000 + ((unit - 0xD800) << 10) + (lpWideCharStr[at + 1] - 0xDC00u));
                // Skips the low half, which would otherwise be seen again as a lone surrogate.
                ++at;
            } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                // A lone surrogate has no UTF-8 form.
                if (dwFlags & WC_ERR_INVALID_CHARS)
                    return Fail(ERROR_NO_UNICODE_TRANSLATION);
                // The replacement's size differs: U+FFFD takes three bytes in UTF-8, while the
                // other code pages put one byte, the first of lpDefaultChar or a question mark.
                if (utf8) {
                    putCodePoint(kReplacement);
                } else {
                    put(lpDefaultChar ? (unsigned char)lpDefaultChar[0] : (unsigned char)'?');
                    if (lpUsedDefaultChar)
                        *lpUsedDefaultChar = TRUE;
                }
            } else {
                putCodePoint(unit);
            }
        }
        if (cbMultiByte > 0 && written > cbMultiByte)
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        SetLastError(ERROR_SUCCESS);
        return written;
    });
}
