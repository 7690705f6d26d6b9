#pragma once
// Sanitizer builds run the networks ten to fifty times slower: the heaviest engine tests do
// less of the same work there (fewer positions, fewer playouts), checking the same things.
#ifdef KELMO_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// ThreadSanitizer slows the networks most; whole engine-against-engine games are left to the
// plain and AddressSanitizer runs there (the threads they use are covered by shorter tests).
#ifdef __SANITIZE_THREAD__
constexpr bool THREADSANITIZED = true;
#else
constexpr bool THREADSANITIZED = false;
#endif
