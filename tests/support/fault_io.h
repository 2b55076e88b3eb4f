// A test build of the reads, writes and closes of the conversion that fails one of them on
// purpose: a read or a write once the stream has reached a given byte offset, or the close of
// the destination.
#pragma once

#include <cstddef>

enum class fault_kind { none, read, write, close };

void inject_fault(fault_kind kind, std::size_t offset);
