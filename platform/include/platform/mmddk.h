// The driver side of the multimedia layer: installable-driver messages, the
// wave and mixer driver messages, the open description and DriverCallback.
#pragma once

#include <platform/mmsystem.h>

// ---- installable drivers (DriverProc) ----
#define DRV_LOAD 0x0001u
#define DRV_ENABLE 0x0002u
#define DRV_OPEN 0x0003u
#define DRV_CLOSE 0x0004u
#define DRV_DISABLE 0x0005u
#define DRV_FREE 0x0006u
#define DRV_CONFIGURE 0x0007u
#define DRV_QUERYCONFIGURE 0x0008u
#define DRV_INSTALL 0x0009u
#define DRV_REMOVE 0x000Au
#define DRV_RESERVED 0x0800u
#define DRV_USER 0x4000u

#define DRVCNF_CANCEL 0x0000
#define DRVCNF_OK 0x0001
#define DRVCNF_RESTART 0x0002

typedef LRESULT (*DRIVERPROC)(DWORD_PTR dwDriverId, HDRVR hdrvr, UINT msg, LPARAM lParam1,
                              LPARAM lParam2);

// ---- messages common to the device drivers ----
#define DRVM_INIT 100u
#define DRVM_EXIT 101u
#define DRVM_DISABLE 102u
#define DRVM_ENABLE 103u
#define DRVM_INIT_EX 104u

// ---- wave-out driver messages (wodMessage) ----
#define WODM_GETNUMDEVS 3u
#define WODM_GETDEVCAPS 4u
#define WODM_OPEN 5u
#define WODM_CLOSE 6u
#define WODM_PREPARE 7u
#define WODM_UNPREPARE 8u
#define WODM_WRITE 9u
#define WODM_PAUSE 10u
#define WODM_RESTART 11u
#define WODM_RESET 12u
#define WODM_GETPOS 13u
#define WODM_GETPITCH 14u
#define WODM_SETPITCH 15u
#define WODM_GETVOLUME 16u
#define WODM_SETVOLUME 17u
#define WODM_GETPLAYBACKRATE 18u
#define WODM_SETPLAYBACKRATE 19u
#define WODM_BREAKLOOP 20u

// ---- wave-in driver messages (widMessage) ----
#define WIDM_GETNUMDEVS 50u
#define WIDM_GETDEVCAPS 51u
#define WIDM_OPEN 52u
#define WIDM_CLOSE 53u
#define WIDM_PREPARE 54u
#define WIDM_UNPREPARE 55u
#define WIDM_ADDBUFFER 56u
#define WIDM_START 57u
#define WIDM_STOP 58u
#define WIDM_RESET 59u
#define WIDM_GETPOS 60u

// ---- mixer driver messages (mxdMessage) ----
#define MXDM_GETNUMDEVS 1u
#define MXDM_GETDEVCAPS 2u
#define MXDM_OPEN 3u
#define MXDM_CLOSE 4u
#define MXDM_GETLINEINFO 5u
#define MXDM_GETLINECONTROLS 6u
#define MXDM_GETCONTROLDETAILS 7u
#define MXDM_SETCONTROLDETAILS 8u

// The message entry points of a wave or mixer driver.
typedef DWORD (*DRIVERMESSAGEPROC)(UINT uDeviceID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dwParam1,
                                   DWORD_PTR dwParam2);

// What a wave driver gets with WODM_OPEN and WIDM_OPEN (parameter 1).
typedef struct waveopendesc_tag {
    HWAVE hWave;
    LPWAVEFORMATEX lpFormat;
    DWORD_PTR dwCallback;
    DWORD_PTR dwInstance;
    UINT uMappedDeviceID;
    DWORD_PTR dnDevNode;
} WAVEOPENDESC, *PWAVEOPENDESC, *LPWAVEOPENDESC;

// ---- DriverCallback ----
#define DCB_NULL 0x0000u
#define DCB_WINDOW 0x0001u
#define DCB_TASK 0x0002u
#define DCB_FUNCTION 0x0003u
#define DCB_EVENT 0x0005u
#define DCB_TYPEMASK 0x0007u
#define DCB_NOSWITCH 0x0008u

// The form of a function callback (the program's waveOutProc / waveInProc).
typedef void (*LPDRVCALLBACK)(HDRVR hdrvr, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1,
                              DWORD_PTR dw2);

// Delivers a driver's notification to a client the way the client asked for
// it: calls a function, sets an event, posts to a window or to a thread.
// Returns TRUE when a callback was made. Real-time safe for the function and
// event kinds (it runs on the sound card's thread); the window and thread kinds
// post a message, which locks the queue and allocates.
PLATFORM_API BOOL DriverCallback(DWORD_PTR dwCallback, DWORD dwFlags, HDRVR hDevice, DWORD dwMsg,
                                 DWORD_PTR dwUser, DWORD_PTR dwParam1, DWORD_PTR dwParam2);
