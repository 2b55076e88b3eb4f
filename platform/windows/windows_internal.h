// What the Windows platform layer's files share among themselves, and no caller sees.
#pragma once

#include "platform/platform.h"

#include <io.h>
#include <windows.h>

namespace platform {

// The system's handle of an open file.
inline HANDLE handle_of(file open_file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(open_file.descriptor));
}

// Where an interruption was noted, lets the handler of the interruption undo the run and end it,
// and waits for that end; else nothing happens (interruptions.cpp). Called by the main thread,
// with the lock held, where what is on the disk is what the rewrite's stage says.
void end_if_interrupted();

} // namespace platform
