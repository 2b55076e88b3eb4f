// How the frame names files: the extension of a path runs from the last "." of its last
// component, the file's own name, to its end; the folders it lies in have no say. A DOS name held
// one dot at most, so this is the DOS rule for every name DOS had; with several dots, it keeps
// SETUP.BAK.ENV an .ENV file, whose derived names are its own (SETUP.BAK.ORG), never another
// file's (SETUP.ENV). A name that begins with its only dot, such as ".env", is all extension.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Where the extension of `path` begins, or npos when it has none. A name that is "." or ".."
// is a folder, and has none; a name that ends in "." has the extension ".".
std::size_t find_extension(std::string_view path);

// Whether the extension is ".ENV", whatever the case of its ASCII letters.
bool is_environment_extension(std::string_view extension);

// `path` with its extension replaced by `extension`, or with `extension` added when it has none.
std::string with_extension(std::string_view path, std::string_view extension);
