// Names on Windows, for the platform layer there: the frame's paths, in UTF-8, as the wide calls
// take them.
#pragma once

#include <string>

namespace platform {

// A name in UTF-16, or the empty name, which every call refuses, where the UTF-8 is not valid:
// the mark of half a surrogate pair must not become U+FFFD, which a file's name may hold.
std::wstring wide_name(const char* path);

// The full path, with the current folder of its drive where it has none ("C:FOO.ENV"); empty
// where the system cannot make one.
std::wstring full_path_of(const std::wstring& wide);

// A full path longer than the old limit of 260 characters in the \\?\ form, which has no such
// limit, so that it works whether or not long paths are enabled on the system; `fallback` where
// the path has no such form.
std::wstring without_length_limit(const std::wstring& full, const std::wstring& fallback);

// A path for the wide calls: a long one in the \\?\ form; shorter ones, and devices such as
// NUL, go as they are.
std::wstring wide_path(const char* path);

} // namespace platform
