// Which sanitizer instruments this build, for the tool and its tests: gcc
// says so in __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang in
// __has_feature (and only for the address sanitizer in the macro too).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define FACETTA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FACETTA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define FACETTA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define FACETTA_THREAD_SANITIZER 1
#endif
#endif
