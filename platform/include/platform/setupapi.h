// Device interfaces: the sound cards of the inventory as interfaces of the
// class KSCATEGORY_AUDIO, one per card, in inventory order. A set is a
// snapshot taken when it is made. Every call sets the last error, success
// included.
#pragma once

#include <platform/com.h>
#include <platform/errors.h>
#include <platform/registry.h>

typedef struct HWND__* HWND;
typedef PVOID HDEVINFO;
typedef DWORD DEVINST;

// Flags of SetupDiGetClassDevsA.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Flags of an interface: an inactive card's interface lacks SPINT_ACTIVE; the
// class's default interface, the first active one, has SPINT_DEFAULT.
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

#define ANYSIZE_ARRAY 1

inline constexpr GUID KSCATEGORY_AUDIO = {
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// The published packing: byte-packed on 32-bit builds, 8 on 64-bit ones, so
// that sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) is 5 and 8, the only cbSize
// each build accepts.
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 1)
#else
#pragma pack(push, 8)
#endif

typedef struct _SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    CHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;

#pragma pack(pop)

// With DIGCF_DEVICEINTERFACE and KSCATEGORY_AUDIO (or DIGCF_ALLCLASSES): every
// card; with DIGCF_DEFAULT only the default interface. DIGCF_PRESENT and
// DIGCF_PROFILE leave nothing out, since every card is present. Any other
// class, and any set of devices (no DIGCF_DEVICEINTERFACE), is an empty set.
// Enumerator must be null or empty. INVALID_HANDLE_VALUE on failure, with the
// registry's code when the inventory cannot be read.
PLATFORM_API HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent,
                                           DWORD Flags);
PLATFORM_API BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

// The MemberIndex-th interface of the class (of the device, when
// DeviceInfoData is given); ERROR_NO_MORE_ITEMS past the last.
PLATFORM_API BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet,
                                              PSP_DEVINFO_DATA DeviceInfoData,
                                              const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                              PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);

// DevicePath is the path the sound-card driver opens the card by. A buffer
// too small is ERROR_INSUFFICIENT_BUFFER with *RequiredSize set.
PLATFORM_API BOOL SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
    DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize, PSP_DEVINFO_DATA DeviceInfoData);

// The interface's registry key, opened with samDesired; its "FriendlyName"
// (REG_SZ) is the card's name, absent when the card has none.
// INVALID_HANDLE_VALUE on failure.
PLATFORM_API HKEY SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet,
                                                   PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                                   DWORD Reserved, REGSAM samDesired);
