// Fuzz entries that leave the door through its exit by a long jump skip destructors; what they
// would have freed is no leak of the door, so LeakSanitizer is told to look away meanwhile.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VENDRIX_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VENDRIX_LSAN 1
#endif
#endif
#ifdef VENDRIX_LSAN
#include <sanitizer/lsan_interface.h>
#endif

inline void FuzzLeakCheckPause() {
#ifdef VENDRIX_LSAN
    __lsan_disable();
#endif
}

inline void FuzzLeakCheckResume() {
#ifdef VENDRIX_LSAN
    __lsan_enable();
#endif
}
