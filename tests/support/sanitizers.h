#pragma once
// Whether the tests run under AddressSanitizer, which reserves far more address space than a
// test that limits it can allow, and whose quarantine makes peak-memory figures meaningless.

namespace lorvessan::testing {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace lorvessan::testing
