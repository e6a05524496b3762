// The registry key of a card's device interface, below
// HKLM\SYSTEM\Platform\DeviceInterfaces and named after the interface path
// with its backslashes as '#'. Its value "FriendlyName" (REG_SZ) is the
// card's name, absent when the card has no text name. The key is apart from
// the inventory, so whoever opens it for writing cannot change a card.
#pragma once

#include <cards/card_inventory.h>

namespace platform::devices {

// Brings the key up to date with the card, then opens it with the asked
// rights. On a read-only machine hive the key stays as it was last written.
LSTATUS OpenInterfaceKey(const cards::Card& card, REGSAM access, HKEY* key);

} // namespace platform::devices
