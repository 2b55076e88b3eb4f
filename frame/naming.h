// How the frame names files: a path's extension runs from its first "." to its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the extension of `path` begins, or npos when it has none. A "." of a "." or ".."
// component names a folder, not an extension, and is passed over.
std::size_t find_extension(std::string_view path);

// Whether the extension is ".ENV", whatever the case of its ASCII letters.
bool is_environment_extension(std::string_view extension);

// `path` with its extension replaced by `extension`, or with `extension` added when it has none.
std::string with_extension(std::string_view path, std::string_view extension);
