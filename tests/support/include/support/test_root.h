// Every test process runs in a fresh platform root of its own, made before the
// first test and removed after the last, so parallel tests never meet.
#pragma once

#include <string>

namespace test_support {

// The root of this test process.
const std::string& RootPath();

// build/tests: the test programs and, under modules/, the test modules.
std::string TestDirectory();

// build/system: the platform library and the system's modules.
std::string SystemDirectory();

// A file of this test's root.
std::string InRoot(const std::string& name);

// build/bin: the project's programs.
std::string ProgramPath(const std::string& program);

// A whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// What OutputDebugStringA has written in this root so far.
std::string ReadDebugLog();

// Makes a fresh root under $TMPDIR, points PLATFORM_ROOT at it and returns it.
std::string MakeFreshRoot();

// Removes this process's root and the named objects that belong to it.
void RemoveRoot(const std::string& root);

} // namespace test_support
