// The umbrella header of the platform layer: everything the system's code
// calls, under the names and with the values of the published interface.
#pragma once

#include <platform/com.h>
#include <platform/errors.h>
#include <platform/exceptions.h>
#include <platform/fileapi.h>
#include <platform/kernel.h>
#include <platform/memoryapi.h>
#include <platform/mmddk.h>
#include <platform/mmdeviceapi.h>
#include <platform/mmio.h>
#include <platform/mmreg.h>
#include <platform/mmsystem.h>
#include <platform/msacm.h>
#include <platform/ocidl.h>
#include <platform/oleauto.h>
#include <platform/propsys.h>
#include <platform/registry.h>
#include <platform/resources.h>
#include <platform/setupapi.h>
#include <platform/types.h>
#include <platform/wave.h>
#include <platform/winuser.h>
