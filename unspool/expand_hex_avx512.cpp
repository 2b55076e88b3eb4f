// UNSPOOL's line scanner on the AVX-512 kernel. This file is compiled for AVX-512 with BW, VBMI
// and VBMI2; the processor is asked before anything here runs.
#include "expand_hex_avx512.h"

void scan_hex_windows_avx512(scan_stream& stream) {
  scan_windows<hex_windows>(stream);
}
