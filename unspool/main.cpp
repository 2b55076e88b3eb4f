// UNSPOOL: rewrites the hexadecimal literals of an environment file as binary literals.
#include "unspool_profile.h"

int main(int argc, char** argv) {
  file_set files = set_up_files(unspool_profile, argc, argv);
  run_failure failure = convert_lines(unspool_profile, files);
  return finish_run(unspool_profile, files, failure);
}
