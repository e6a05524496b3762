/*
 * Keeps one view of a named section for the whole process, from AttachExchangeArea to
 * DetachExchangeArea. TheExchangeArea returns null outside that span. GetSharePointer gives
 * callers addresses inside the same view, so those pointers die with the detach.
 */
#include "shared_area.h"

namespace morlenk {
namespace {

constexpr const char* kSectionName = "Morlenk.ExchangeArea";

HANDLE g_section = nullptr;
ExchangeArea* g_area = nullptr;

} // namespace

bool AttachExchangeArea() {
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, which starts zeroed. When
    // the name already exists the call succeeds and opens that section, which is how later
    // processes reach the same data.
    g_section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                   sizeof(ExchangeArea), kSectionName);
    if (!g_section)
        return false;
    g_area = static_cast<ExchangeArea*>(
        MapViewOfFile(g_section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ExchangeArea)));
    if (!g_area) { // a section of that name but another size is refused by the view
        CloseHandle(g_section);
        g_section = nullptr;
        return false;
    }
    return true;
}

void DetachExchangeArea() {
    if (g_area)
        UnmapViewOfFile(g_area);
    if (g_section)
        CloseHandle(g_section);
    g_area = nullptr;
    g_section = nullptr;
}

ExchangeArea* TheExchangeArea() {
    return g_area;
}

} // namespace morlenk

PLATFORM_EXPORT void GetSharePointer(morlenk::OutChannel** outChannel,
                                     morlenk::InChannel** inChannel) {
    morlenk::ExchangeArea* area = morlenk::TheExchangeArea();
    if (outChannel)
        *outChannel = area ? &area->out : nullptr;
    if (inChannel)
        *inChannel = area ? &area->in : nullptr;
}
