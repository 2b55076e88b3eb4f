// Test builds of the conversion's reads, writes and closes with faults injected on purpose. On
// POSIX systems the system calls themselves are replaced (the build wraps read, write and close),
// so that the product's own read and write loops run under the faults; on Windows the platform's
// reads, writes and closes are replaced whole, and only the kinds that fail a call for good are
// there.
#pragma once

#include "fault_kinds.h"

#include <cstddef>
#include <set>

// What a test build's calls count on their way to the fault.
struct fault_plan {
  const fault_properties* fault = &properties_of(fault_kind::none);
  std::size_t offset = 0;
  std::size_t bytes_read = 0;
  std::size_t bytes_written = 0;
  bool struck = false;      // a fault that strikes once has
  bool undo_struck = false; // the signal of the undo was sent
  std::size_t flushes = 0;
  std::size_t renames = 0;
  std::size_t reads_ahead = 0;
  // The files read from: every other file closed is the destination, or the source closed
  // unread after the check that it exists, whose close the frame rightly disregards.
  std::set<int> sources;
  std::set<int> written; // the files written to, until closed
};

// The calls a test build replaces have no room for a context, so the build keeps this one.
extern fault_plan plan;

void inject_fault(fault_kind kind, std::size_t offset);
