// RESPOOL: rewrites the binary literals of an environment file as hexadecimal literals.
#include "respool_profile.h"

int main(int argc, char** argv) {
  file_set files = set_up_files(respool_profile, argc, argv);
  run_failure failure = convert_lines(respool_profile, files);
  return finish_run(respool_profile, files, failure);
}
