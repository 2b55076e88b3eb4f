// RESPOOL gives back what UNSPOOL was given, for any input that holds no binary literal prefix:
// in each line UNSPOOL converted, every literal comes back with the prefix "&h" and its digits in
// upper case; every other line comes back as it was. Both programs run on each path the processor
// runs.
#include "fuzz_input.h"
#include "memory_io.h"
#include "reference_model.h"
#include "respool_profile.h"
#include "unspool_profile.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

bool is_hex_prefix(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h');
}

std::string expected_round_trip(std::string_view input) {
  std::string expected;
  for_each_line(input, [&](std::string_view line) {
    if (!is_hex_prefix(line, 0)) {
      expected += line;
      return;
    }
    for (std::size_t i = 0; i < line.size();) {
      if (!is_hex_prefix(line, i)) {
        expected += line[i++];
        continue;
      }
      expected += "&h";
      for (i += 2; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        expected += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
      }
    }
  });
  return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input = split_fuzz_input(data, size);
  if (input.file.find("&B") != std::string_view::npos ||
      input.file.find("&b") != std::string_view::npos) {
    return 0;
  }
  const std::string expected = expected_round_trip(input.file);
  for (tested_path path : scan_paths_here()) {
    input.sizes.path = path;
    std::string there = convert_in_memory(unspool_profile, input.file, input.sizes);
    std::string back = convert_in_memory(respool_profile, there, input.sizes);
    if (back != expected) {
      std::abort();
    }
  }
  return 0;
}
