// The window scanner on its portable kernel, for the tests: it runs on every processor.
#pragma once

#include "run/frame.h"

// The window scanner of `profile`'s program on the portable kernel.
line_scanner portable_window_scanner(const tool_profile& profile);
