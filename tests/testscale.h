#pragma once
// Sanitizer builds run the networks ten to fifty times slower: the heaviest engine tests do
// less of the same work there (fewer positions, fewer playouts), checking the same things.
#ifdef KELMO_SANITIZED
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
