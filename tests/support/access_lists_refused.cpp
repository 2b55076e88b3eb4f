// For a build linked with -Wl,--wrap=fsetxattr: the file system takes no access control list on
// a new file, as some refuse one.
#include <cerrno>
#include <cstddef>

extern "C" int __wrap_fsetxattr(int /*descriptor*/, const char* /*name*/, const void* /*value*/,
                                std::size_t /*size*/, int /*flags*/) {
  errno = ENOTSUP;
  return -1;
}
