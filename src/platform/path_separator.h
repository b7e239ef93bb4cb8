#pragma once
// The separator between the elements of a native file path: "\" on
// Windows, "/" elsewhere. Prefix tests on paths the program built itself
// (the paste cache, for one) must use this one, not a fixed character.

namespace mivra::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace mivra::platform
