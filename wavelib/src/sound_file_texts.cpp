/*
 * Matches a file name's ending against the headerless sample formats and turns mmio open errors
 * into readable text. Both functions depend only on their arguments and accept a null name, which
 * is what a memory image has.
 */
#include "sound_file_texts.h"

#include <platform/mmio.h>

#include <cctype>
#include <cstring>

namespace WaveLibrary {

bool HasRawExtension(const char* name, bool writing) {
    if (!name)
        return false;
    size_t length = strlen(name);
    // A name of four characters or fewer is taken whole, so ".raw" alone matches, while "take.RAW"
    // is cut to ".RAW" and lowered below.
    std::string tail(name + (length > 4 ? length - 4 : 0));
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".raw" || tail == ".pcm" || tail == ".vox" || (writing && tail == ".mp3");
}

std::string OpenErrorText(UINT code, const char* name) {
    // A std::string must not be built from a null pointer.
    std::string file = name ? name : "";
    switch (code) {
    case MMIOERR_FILENOTFOUND:
        return "File ('" + file + "') not found";
    case MMIOERR_PATHNOTFOUND:
        return "The directory specification is incorrect. ";
    case MMIOERR_ACCESSDENIED:
        return "The file ('" + file + "') is protected and cannot be opened.";
    case MMIOERR_SHARINGVIOLATION:
        return "The file('" + file + "') is being used by another application and is unavailable. ";
    case MMIOERR_NETWORKERROR:
        return "The network is not responding to the request to open a remote file. ";
    case MMIOERR_TOOMANYOPENFILES:
        return "The number of files simultaneously open is at a maximum level. The system has run "
               "out of available file handles. ";
    case MMIOERR_INVALIDFILE:
        return "Another failure condition occurred. This is the default error for an open-file "
               "failure. ";
    default:
        return "";
    }
}

} // namespace WaveLibrary
