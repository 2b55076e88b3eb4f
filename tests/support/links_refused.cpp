// For a build linked with -Wl,--wrap=link: the system refuses every link, as file systems
// without links do.
#include <cerrno>

extern "C" int __wrap_link(const char* /*path*/, const char* /*new_path*/) {
  errno = EPERM;
  return -1;
}
