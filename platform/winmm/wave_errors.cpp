/*
 * Turns a result code into its English text by indexing one of two tables, one for the general
 * codes from 0 and one for the wave codes from WAVERR_BASE. TextOf picks the table and answers
 * null for a code outside both; WaveErrorText copies the text into the caller's buffer, cut if
 * need be.
 */
#include "winmm/wave_errors.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace platform::winmm {
namespace {

// The published texts, by code.
const char* const kSystemTexts[] = {
    "The specified command was carried out.",
    "Undefined external error.",
    "A device ID has been used that is out of range for your system.",
    "The driver was not enabled.",
    "The specified device is already in use. Wait until it is free, and then try again.",
    "The specified device handle is invalid.",
    "There is no driver installed on your system.",
    "There is not enough memory available for this task. Quit one or more applications to "
    "increase available memory, and then try again.",
    "This function is not supported. Use the Capabilities function to determine which functions "
    "and messages the driver supports.",
    "An error number was specified that is not defined in the system.",
    "An invalid flag was passed to a system function.",
    "An invalid parameter was passed to a system function.",
    "Handle being used simultaneously on another thread (eg callback).",
    "Specified alias not found in WIN.INI.",
    "The registry database is corrupt.",
    "The specified registry key was not found.",
    "The registry could not be opened or could not be read.",
    "The registry could not be written to.",
    "The specified registry key could not be deleted.",
    "The specified registry key value could not be found.",
    "The driver did not generate a valid OPEN callback.",
    "More data is available.",
};
// The position in the table is the code, so a text left out in the middle would shift all later
// ones; the assertion catches a wrong count, not a wrong order.
static_assert(std::size(kSystemTexts) == MMSYSERR_LASTERROR + 1);

const char* const kWaveTexts[] = {
    "The specified format is not supported or cannot be translated. Use the Capabilities "
    "function to determine the supported formats.",
    "Cannot perform this operation while media data is still playing. Reset the device, or wait "
    "until the data is finished playing.",
    "The wave header was not prepared. Use the Prepare function to prepare the header, and then "
    "try again.",
    "Cannot open the device without using the WAVE_ALLOWSYNC flag. Use the flag, and then try "
    "again.",
};
// Codes 32 to 35 make four entries.
static_assert(std::size(kWaveTexts) == WAVERR_LASTERROR - WAVERR_BASE + 1);

// MMRESULT is unsigned, so the first test needs no lower bound. Code 34 lies in the wave range and
// gives index 34 - 32 = 2, the text on unprepared headers. Codes 22 to 31 fall between the tables
// and have no text.
const char* TextOf(MMRESULT code) {
    if (code <= MMSYSERR_LASTERROR)
        return kSystemTexts[code];
    if (code >= WAVERR_BASE && code <= WAVERR_LASTERROR)
        return kWaveTexts[code - WAVERR_BASE];
    return nullptr;
}

} // namespace

MMRESULT WaveErrorText(MMRESULT code, LPSTR text, UINT size) {
    // Size 0 must be refused here, since size - 1 below would wrap to a huge length.
    if (!text || size == 0)
        return MMSYSERR_INVALPARAM;
    const char* found = TextOf(code);
    if (!found) {
        // An unknown code still leaves a valid, empty string for callers that ignore the result.
        text[0] = '\0';
        return MMSYSERR_BADERRNUM;
    }
    // With size 5 the length is 4, so code 0 gives "The " and its terminator.
    size_t length = std::min<size_t>(std::strlen(found), size - 1);
    std::memcpy(text, found, length);
    text[length] = '\0';
    return MMSYSERR_NOERROR;
}

} // namespace platform::winmm
