#pragma once

// Which sanitizer a test program was built with. GCC says so by a macro of
// its own, clang through __has_feature; tests whose limits or counts depend
// on it ask QV_TEST_ASAN and QV_TEST_TSAN (1 or 0).
#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
#ifndef QV_TEST_ASAN
#define QV_TEST_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QV_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_TEST_TSAN 1
#endif
#endif
#ifndef QV_TEST_TSAN
#define QV_TEST_TSAN 0
#endif
