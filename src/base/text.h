#pragma once
// Text helpers with the exact conventions the program's texts follow.
// Strings are UTF-8 bytes; where input may be broken, each function says what
// an invalid byte counts as. All functions are pure and thread-safe.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::base {

// Lowercase, indexed by a nibble's value: the one spelling of hex that escapes
// and digests use throughout.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// --- UTF-8 -----------------------------------------------------------------

// The longest prefix of s of at most max_bytes bytes that is valid UTF-8 as a
// whole: never splits a code point, and stops before the first invalid byte.
std::string_view ValidPrefix(std::string_view s, size_t max_bytes);

bool ValidUTF8(std::string_view s);

// s with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Number of code points; an invalid byte counts as one.
size_t RuneCount(std::string_view s);

// The bytes of the first n code points of s (all of s when it has fewer);
// an invalid byte counts as one code point and is kept as it is.
std::string_view RunePrefix(std::string_view s, size_t n);

// --- Unicode white space and case --------------------------------------------

// Unicode White_Space: \t \n \v \f \r, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool IsSpaceRune(char32_t r);

// s without leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

// The words of s: the non-empty runs between Unicode white space.
std::vector<std::string> Fields(std::string_view s);

// Unicode simple lower-case mapping, code point by code point; each invalid
// byte becomes U+FFFD.
std::string ToLower(std::string_view s);

// Whether a and b are the same with ASCII letters compared regardless of
// case; every other byte must match exactly (header names, file suffixes).
bool EqualFoldASCII(std::string_view a, std::string_view b);

// --- Quoting -----------------------------------------------------------------

// s in double quotes with backslash escapes: \a \b \f \n \r \t \v \\ \";
// printable non-ASCII kept as it is; other control and non-printable code
// points as \xNN (below U+0020 and U+007F), \uXXXX or \UXXXXXXXX; each invalid
// byte as \xNN.
std::string Quote(std::string_view s);

// --- Durations and times ------------------------------------------------------

// "1h2m3s", "1m5s", "4.25s", "850ms", "1.5µs", "12ns", "0s", "-2s": the
// largest units first, fractions without trailing zeros.
std::string FormatDuration(std::chrono::nanoseconds d);

enum class TimeZone { UTC, Local };

// "2006-01-02T15:04:05Z" or "2006-01-02T15:04:05+08:00" (Z whenever the
// offset is zero).
std::string FormatRFC3339(std::chrono::system_clock::time_point t, TimeZone zone);

// Like FormatRFC3339 with the nanoseconds as a fraction of the second,
// trailing zeros dropped ("…T15:04:05.1Z"; no fraction when it is zero).
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point t, TimeZone zone);

// Reads "2006-01-02T15:04:05Z" or "2006-01-02T15:04:05.123+08:00" (any number
// of fraction digits, nanoseconds kept). Fails on any other form, on a date or
// time that does not exist, and on instants the clock cannot hold (before 1678
// or after 2261).
Result<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view s);

// --- Splitting and joining -----------------------------------------------------

// The parts of s between each sep; "" gives {""}; an empty sep splits into
// code points.
std::vector<std::string> Split(std::string_view s, std::string_view sep);

std::string Join(std::span<const std::string> parts, std::string_view sep);

// s n times over; empty when n is not positive.
std::string Repeat(std::string_view s, int n);

// s with every non-overlapping old replaced by repl, left to right. An empty
// old matches at the start and after each code point.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl);

}  // namespace mivra::base
