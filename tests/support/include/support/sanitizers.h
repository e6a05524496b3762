// Which sanitizer this test program was built with, for the few tests that a
// sanitizer's own machinery makes impossible.
#pragma once

namespace test_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

} // namespace test_support
