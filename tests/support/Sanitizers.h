#pragma once

// The sanitizer this test build runs under, or nullptr. Sanitizers reserve far more address
// space than a process limit leaves, so tests that set such a limit cannot run under them.
inline const char* ActiveSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return "address";
#elif defined(__SANITIZE_THREAD__)
    return "thread";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return "address";
#elif __has_feature(thread_sanitizer)
    return "thread";
#else
    return nullptr;
#endif
#else
    return nullptr;
#endif
}
