// UNSPOOL or RESPOOL built with faults injected into the conversion's reads, writes or closes:
//   fault_runner KIND OFFSET unspool|respool ARGUMENTS...
// runs the program named third with the arguments after it, as its own main would;
//   fault_runner path
// prints the path each program's scanner runs on in this build, as convert_lines chooses it.
#include "fault_io.h"
#include "processor_paths.h"
#include "respool_profile.h"
#include "scanner/scanner.h"
#include "unspool_profile.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "path") {
    for (const tool_profile* profile : {&unspool_profile, &respool_profile}) {
      const std::string_view path = name_of_path(chosen_scan_path(*profile));
      std::printf("%.*s %.*s\n", static_cast<int>(profile->name.size()), profile->name.data(),
                  static_cast<int>(path.size()), path.data());
    }
    return 0;
  }
  if (argc < 4) {
    return 127;
  }
  inject_fault(fault_kind_named(argv[1]), std::strtoul(argv[2], nullptr, 10));
  const tool_profile& profile =
      std::string_view(argv[3]) == "respool" ? respool_profile : unspool_profile;
  file_set files = set_up_files(profile, argc - 3, argv + 3);
  run_failure failure = convert_lines(profile, files);
  return finish_run(profile, files, failure);
}
