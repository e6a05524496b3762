// Installing the driver library among the system's wave drivers, and taking
// it out again: the numbered values "wave1", "wave2", ... under Drivers32,
// and its description under drivers.desc.
#pragma once

namespace tolvane {

// Lists "Morlenk.DLL" at the first gap unless it is listed before it.
// Failures are shown to the user and do not stop registration.
void InstallDriver();
// Removes every listing of it and closes the gaps; drivers.desc forgets it.
void RemoveDriver();

} // namespace tolvane
