// Whether the tests run under AddressSanitizer or ThreadSanitizer, whose allocators end the
// process themselves when memory runs out and whose shadow memory changes what a memory limit
// or a peak means. g++ and clang say so differently.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_SUPPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TEST_SUPPORT_SANITIZED 1
#endif
#endif
