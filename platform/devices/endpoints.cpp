/*
 * Turns the sound-card inventory into a flat list of endpoints and supplies the string conversion
 * for handing their texts to COM callers.
 */
#include "devices/endpoints.h"

#include <cards/card_inventory.h>
#include <platform/kernel.h>

namespace platform::devices {

HRESULT ReadEndpoints(std::vector<Endpoint>* endpoints) {
    // Cleared first, so a failed read leaves an empty list and no old entries.
    endpoints->clear();
    std::vector<cards::Card> cards;
    if (LSTATUS status = cards::ReadCards(&cards); status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    for (const cards::Card& card : cards) {
        const DWORD state = card.active ? DEVICE_STATE_ACTIVE : DEVICE_STATE_DISABLED;
        // A card that both plays and records gives two entries with the same state and name; one
        // that does neither gives none.
        if (card.CanPlay())
            endpoints->push_back({card.renderEndpoint, eRender, state, card.friendlyName});
        if (card.CanRecord())
            endpoints->push_back({card.captureEndpoint, eCapture, state, card.friendlyName});
    }
    return S_OK;
}

LPWSTR TaskString(const std::string& text) {
    // Counts the terminator, so the conversion writes it too: "ab" is 3 bytes, 3 units and a
    // 6-byte allocation.
    const int bytes = int(text.size() + 1);
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), bytes, nullptr, 0);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(size_t(units) * sizeof(WCHAR)));
    if (copy)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), bytes, copy, units);
    return copy;
}

} // namespace platform::devices
