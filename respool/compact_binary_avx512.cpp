// RESPOOL's line scanner on the AVX-512 kernel. This file is compiled for AVX-512 with BW, VBMI
// and VBMI2; the processor is asked before anything here runs.
#include "compact_binary_avx512.h"

void scan_binary_windows_avx512(scan_stream& stream) {
  scan_windows<binary_windows>(stream);
}
