// The programs' AVX-512 scanners replaced, at link time, by their AVX2 scanners: a build of the
// programs that runs the AVX2 path on a processor that has AVX-512 as well, for the benchmark to
// time that path there. The programs choose AVX-512 where the processor has it; this build's
// choice lands on the AVX2 code.
#include "compact_binary_digits.h"
#include "expand_hex_digits.h"

void scan_hex_windows_avx512(scan_stream& stream) {
  scan_hex_windows_avx2(stream);
}

void scan_binary_windows_avx512(scan_stream& stream) {
  scan_binary_windows_avx2(stream);
}
