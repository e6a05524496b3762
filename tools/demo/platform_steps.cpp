// The platform's own services: the registry and events between processes.
#include "steps.h"

#include <platform/win32.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

// POSIX leaves this declaration to the program. Passing environ on gives the second process the
// platform root that main set.
extern char** environ;

namespace demo {
namespace {

constexpr const char* kKey = "Software\\Demo";
// Both processes find the events by these names: the parent creates them, the child only opens
// them.
constexpr const char* kToChild = "DemoEventToChild";
constexpr const char* kToParent = "DemoEventToParent";

} // namespace

// Returns the condition, so that a check can print its line and steer the caller at once. The
// flush keeps the lines in order with those of other processes that write to the same output.
bool Check(bool condition, const char* what) {
    printf("  %s %s\n", condition ? "ok  " : "FAIL", what);
    fflush(stdout);
    return condition;
}

// Writes two values, reads them back and then provokes two errors. Only a failure to create the
// key ends it early, as the rest needs the key; later failures are gathered in ok.
bool ShowRegistry() {
    printf("Registry\n");
    HKEY key = nullptr;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_WRITE, nullptr, &key, &disposition);
    if (!Check(status == ERROR_SUCCESS, "create HKEY_CURRENT_USER\\Software\\Demo"))
        return false;
    // A root used before can already hold the key, so both answers are fine.
    printf("       (%s)\n", disposition == REG_CREATED_NEW_KEY ? "a new key" : "an existing key");

    // An array and not a pointer, so that sizeof counts the terminator a REG_SZ is stored with: 23
    // characters and the null make 24 bytes.
    const char greeting[] = "Hello from the registry";
    DWORD answer = 42;
    bool ok =
        Check(RegSetValueExA(key, "Greeting", 0, REG_SZ, reinterpret_cast<const BYTE*>(greeting),
                             sizeof greeting) == ERROR_SUCCESS,
              "write Greeting (REG_SZ)");
    ok = Check(RegSetValueExA(key, "Answer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&answer),
                              sizeof answer) == ERROR_SUCCESS,
               "write Answer (REG_DWORD)") &&
         ok;

    char text[64] = {};
    // size goes in as the buffer's capacity and comes back as the value's length, so it is set
    // anew before each query that uses it.
    DWORD type = 0, size = sizeof text;
    status =
        RegQueryValueExA(key, "Greeting", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    ok = Check(status == ERROR_SUCCESS && type == REG_SZ && strcmp(text, greeting) == 0,
               "read Greeting back") &&
         ok;
    printf("       Greeting = \"%s\" (%u bytes)\n", text, size);

    DWORD number = 0;
    size = sizeof number;
    status =
        RegQueryValueExA(key, "Answer", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    ok = Check(status == ERROR_SUCCESS && type == REG_DWORD && number == answer,
               "read Answer back") &&
         ok;
    printf("       Answer = %u\n", number);

    // Four bytes cannot hold the 24 of Greeting. The query has to fail and still put 24 into size;
    // what lands in the buffer is not looked at.
    char tiny[4];
    size = sizeof tiny;
    status =
        RegQueryValueExA(key, "Greeting", nullptr, nullptr, reinterpret_cast<BYTE*>(tiny), &size);
    ok = Check(status == ERROR_MORE_DATA && size == sizeof greeting,
               "a buffer too small is answered with ERROR_MORE_DATA and the size needed") &&
         ok;
    status = RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, nullptr);
    ok = Check(status == ERROR_FILE_NOT_FOUND, "a missing value is ERROR_FILE_NOT_FOUND") && ok;
    RegCloseKey(key);
    printf("\n");
    return ok;
}

// Plays the parent's side of a handshake with RunChild: wait for the child's first signal, answer
// it, wait for the second, then collect the exit code.
bool ShowEventBetweenProcesses(const std::string& program) {
    printf("Named events between two processes\n");
    // Both events exist before the child starts, or its opens could fail. Auto-reset means that
    // the first wait on toParent uses up its signal, so the second wait needs a new one.
    HANDLE toChild = CreateEventA(nullptr, FALSE, FALSE, kToChild);
    HANDLE toParent = CreateEventA(nullptr, FALSE, FALSE, kToParent);
    if (!Check(toChild && toParent, "create two auto-reset events"))
        return false;

    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--child"), nullptr};
    pid_t child = -1;
    if (!Check(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0,
               "start a second process"))
        return false;
    fflush(stdout);
    // The limit of 10 seconds turns a child that never signals into a failed check instead of a
    // hang.
    bool ok = Check(WaitForSingleObject(toParent, 10000) == WAIT_OBJECT_0,
                    "the second process opened the event by name and signalled it");
    SetEvent(toChild);
    ok = Check(WaitForSingleObject(toParent, 10000) == WAIT_OBJECT_0,
               "it woke from our signal and answered") &&
         ok;
    int status = 0;
    // The child's own wait is limited too, so it ends even if no signal reaches it.
    waitpid(child, &status, 0);
    ok =
        Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the second process ended well") && ok;
    CloseHandle(toChild);
    CloseHandle(toParent);
    // A named event lasts as long as some handle to it is open. This therefore comes after the
    // child has ended and both handles here are closed.
    ok = Check(OpenEventA(SYNCHRONIZE, FALSE, kToChild) == nullptr &&
                   GetLastError() == ERROR_FILE_NOT_FOUND,
               "with every handle closed, the event is gone") &&
         ok;
    return ok;
}

// The result becomes the process's exit code, which the parent expects to be 0: 1 means an event
// could not be opened, 2 that no answer came within 10 seconds.
int RunChild() {
    HANDLE toChild = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kToChild);
    HANDLE toParent = OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, kToParent);
    if (!toChild || !toParent)
        return 1;
    printf("       [second process %u] signalling %s\n", GetCurrentProcessId(), kToParent);
    // Flushed before the signal, so that this line appears ahead of what the parent prints on
    // waking.
    fflush(stdout);
    SetEvent(toParent);
    if (WaitForSingleObject(toChild, 10000) != WAIT_OBJECT_0)
        return 2;
    printf("       [second process %u] woken through %s, answering\n", GetCurrentProcessId(),
           kToChild);
    fflush(stdout);
    SetEvent(toParent);
    CloseHandle(toChild);
    CloseHandle(toParent);
    return 0;
}

} // namespace demo
