// For a build linked with -Wl,--wrap=renameat2: the file system cannot rename without replacing,
// and says so.
#include <cerrno>

extern "C" int __wrap_renameat2(int /*folder*/, const char* /*path*/, int /*new_folder*/,
                                const char* /*new_path*/, unsigned /*flags*/) {
  errno = EINVAL;
  return -1;
}
