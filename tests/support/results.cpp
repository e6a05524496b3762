/*
 * Turns status codes into names for failed assertions. The assertion macros call HresultsEqual or
 * MmresultsEqual, which hand their values and a naming function to one shared comparison; that
 * function looks the code up in its own table and adds the number. A code missing from its table
 * still prints as a number, so a new code needs a table entry only to be shown by name.
 */
#include "support/results.h"

#include <tools/hresult_text.h>

namespace test_support {
namespace {

// One table row. Both kinds of code are widened to long, so a single lookup serves the two tables.
struct Named {
    long code;
    const char* name;
};

// The # operator takes the argument as spelled, before macro expansion, so NAMED(S_FALSE) keeps
// the text "S_FALSE" beside the value 1.
#define NAMED(code)                                                                                \
    { long(code), #code }

// Searched from the top, so if two names had the same value the earlier row would be the one
// printed.
const Named kHresults[] = {
    NAMED(S_OK),
    NAMED(S_FALSE),
    NAMED(E_ABORT),
    NAMED(E_ACCESSDENIED),
    NAMED(E_FAIL),
    NAMED(E_HANDLE),
    NAMED(E_INVALIDARG),
    NAMED(E_NOINTERFACE),
    NAMED(E_NOTFOUND),
    NAMED(E_NOTIMPL),
    NAMED(E_OUTOFMEMORY),
    NAMED(E_POINTER),
    NAMED(E_UNEXPECTED),
    NAMED(CLASS_E_CLASSNOTAVAILABLE),
    NAMED(CLASS_E_NOAGGREGATION),
    NAMED(CLASS_E_NOTLICENSED),
    NAMED(CONNECT_E_ADVISELIMIT),
    NAMED(CONNECT_E_CANNOTCONNECT),
    NAMED(CONNECT_E_NOCONNECTION),
    NAMED(CONNECT_E_OVERRIDDEN),
    NAMED(CO_E_CLASSSTRING),
    NAMED(CO_E_DLLNOTFOUND),
    NAMED(CO_E_ERRORINDLL),
    NAMED(CO_E_NOTINITIALIZED),
    NAMED(DISP_E_ARRAYISLOCKED),
    NAMED(DISP_E_BADCALLEE),
    NAMED(DISP_E_BADINDEX),
    NAMED(DISP_E_BADPARAMCOUNT),
    NAMED(DISP_E_BADVARTYPE),
    NAMED(DISP_E_DIVBYZERO),
    NAMED(DISP_E_EXCEPTION),
    NAMED(DISP_E_MEMBERNOTFOUND),
    NAMED(DISP_E_NONAMEDARGS),
    NAMED(DISP_E_NOTACOLLECTION),
    NAMED(DISP_E_OVERFLOW),
    NAMED(DISP_E_PARAMNOTFOUND),
    NAMED(DISP_E_PARAMNOTOPTIONAL),
    NAMED(DISP_E_TYPEMISMATCH),
    NAMED(DISP_E_UNKNOWNINTERFACE),
    NAMED(DISP_E_UNKNOWNLCID),
    NAMED(DISP_E_UNKNOWNNAME),
    NAMED(REGDB_E_CLASSNOTREG),
    NAMED(REGDB_E_KEYMISSING),
    NAMED(REGDB_E_READREGDB),
    NAMED(REGDB_E_WRITEREGDB),
    NAMED(RPC_E_CHANGED_MODE),
    NAMED(SELFREG_E_CLASS),
    NAMED(SELFREG_E_TYPELIB),
    NAMED(STG_E_ACCESSDENIED),
    NAMED(STG_E_INVALIDPARAMETER),
    NAMED(TYPE_E_CANTLOADLIBRARY),
    NAMED(TYPE_E_ELEMENTNOTFOUND),
    NAMED(TYPE_E_INVALIDSTATE),
    NAMED(TYPE_E_INVDATAREAD),
    NAMED(TYPE_E_LIBNOTREGISTERED),
    NAMED(TYPE_E_REGISTRYACCESS),
    NAMED(TYPE_E_UNSUPFORMAT),
    NAMED(TYPE_E_WRONGTYPEKIND),
};

// Kept apart from the HRESULT table because the numbers overlap: 0 is S_OK there and
// MMSYSERR_NOERROR here, and 1 is S_FALSE there and MMSYSERR_ERROR here.
const Named kMmresults[] = {
    NAMED(MMSYSERR_NOERROR),         NAMED(MMSYSERR_ERROR),
    NAMED(MMSYSERR_BADDEVICEID),     NAMED(MMSYSERR_NOTENABLED),
    NAMED(MMSYSERR_ALLOCATED),       NAMED(MMSYSERR_INVALHANDLE),
    NAMED(MMSYSERR_NODRIVER),        NAMED(MMSYSERR_NOMEM),
    NAMED(MMSYSERR_NOTSUPPORTED),    NAMED(MMSYSERR_BADERRNUM),
    NAMED(MMSYSERR_INVALFLAG),       NAMED(MMSYSERR_INVALPARAM),
    NAMED(MMSYSERR_HANDLEBUSY),      NAMED(MMSYSERR_INVALIDALIAS),
    NAMED(MMSYSERR_BADDB),           NAMED(MMSYSERR_KEYNOTFOUND),
    NAMED(MMSYSERR_READERROR),       NAMED(MMSYSERR_WRITEERROR),
    NAMED(MMSYSERR_DELETEERROR),     NAMED(MMSYSERR_VALNOTFOUND),
    NAMED(MMSYSERR_NODRIVERCB),      NAMED(MMSYSERR_MOREDATA),
    NAMED(WAVERR_BADFORMAT),         NAMED(WAVERR_STILLPLAYING),
    NAMED(WAVERR_UNPREPARED),        NAMED(WAVERR_SYNC),
    NAMED(MMIOERR_FILENOTFOUND),     NAMED(MMIOERR_OUTOFMEMORY),
    NAMED(MMIOERR_CANNOTOPEN),       NAMED(MMIOERR_CANNOTCLOSE),
    NAMED(MMIOERR_CANNOTREAD),       NAMED(MMIOERR_CANNOTWRITE),
    NAMED(MMIOERR_CANNOTSEEK),       NAMED(MMIOERR_CANNOTEXPAND),
    NAMED(MMIOERR_CHUNKNOTFOUND),    NAMED(MMIOERR_UNBUFFERED),
    NAMED(MMIOERR_PATHNOTFOUND),     NAMED(MMIOERR_ACCESSDENIED),
    NAMED(MMIOERR_SHARINGVIOLATION), NAMED(MMIOERR_NETWORKERROR),
    NAMED(MMIOERR_TOOMANYOPENFILES), NAMED(MMIOERR_INVALIDFILE),
    NAMED(ACMERR_NOTPOSSIBLE),       NAMED(ACMERR_BUSY),
    NAMED(ACMERR_UNPREPARED),        NAMED(ACMERR_CANCELED),
    NAMED(MIXERR_INVALLINE),         NAMED(MIXERR_INVALCONTROL),
    NAMED(MIXERR_INVALVALUE),
};

#undef NAMED

// The array is taken by reference so that its length N is deduced and rows can be added freely.
// Null means the code has no name, and callers must check for it.
template <size_t N> const char* Find(const Named (&table)[N], long code) {
    for (const Named& named : table)
        if (named.code == code)
            return named.name;
    return nullptr;
}

// Builds the message in the layout of gtest's own EXPECT_EQ, with names in place of bare numbers.
// The naming function runs only on a mismatch, so passing comparisons build no strings. Code is
// deduced from the values and from the function, which must agree on the type.
template <class Code>
testing::AssertionResult Equal(const char* leftText, const char* rightText, Code left, Code right,
                               std::string (*name)(Code)) {
    if (left == right)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "Expected equality of these results:\n  " << leftText
                                       << "\n    Which is: " << name(left) << "\n  " << rightText
                                       << "\n    Which is: " << name(right);
}

} // namespace

std::string HresultName(HRESULT hr) {
    std::string text = tools::HresultText(hr);
    // The table comes before the facility test because some named codes are Win32 ones too:
    // E_ACCESSDENIED is 0x80070005 and would otherwise print as HRESULT_FROM_WIN32(5).
    if (const char* name = Find(kHresults, hr))
        return std::string(name) + ", " + text;
    // 0x80070002 has facility 7 (FACILITY_WIN32) and code 2, so it prints as HRESULT_FROM_WIN32(2)
    // followed by its text.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return "HRESULT_FROM_WIN32(" + std::to_string(HRESULT_CODE(hr)) + "), " + text;
    return text;
}

// 32 gives "WAVERR_BADFORMAT (32)"; 9999, which has no row, gives just "9999".
std::string MmresultName(MMRESULT result) {
    std::string number = std::to_string(result);
    const char* name = Find(kMmresults, long(result));
    return name ? std::string(name) + " (" + number + ")" : number;
}

// gtest's predicate-format macros pass the source text of both arguments ahead of their values, so
// this parameter order is fixed.
testing::AssertionResult HresultsEqual(const char* leftText, const char* rightText, HRESULT left,
                                       HRESULT right) {
    return Equal(leftText, rightText, left, right, HresultName);
}

testing::AssertionResult MmresultsEqual(const char* leftText, const char* rightText, MMRESULT left,
                                        MMRESULT right) {
    return Equal(leftText, rightText, left, right, MmresultName);
}

} // namespace test_support
