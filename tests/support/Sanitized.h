// KVPARSER_TEST_SANITIZED is 1 in a build under AddressSanitizer or
// ThreadSanitizer, whose own memory use or allocator a test of memory limits
// and mappings must not measure.
#ifndef KVPARSER_TEST_SUPPORT_SANITIZED_H
#define KVPARSER_TEST_SUPPORT_SANITIZED_H

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVPARSER_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVPARSER_TEST_SANITIZED 1
#endif
#endif

#endif
