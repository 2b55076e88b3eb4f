// The access of a new file on POSIX systems: the owner, the group, the access list and the
// permissions of the file it replaces.
#include "platform/posix/posix_internal.h"
#include "platform_posix_config.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#if SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
#include <sys/xattr.h>
#endif

namespace platform::posix {
namespace {

constexpr mode_t group_bits = S_IRWXG;

// The group and other bits a file without an access list gets, where its group is not the old
// file's: the old group's members now meet the other bits, and the new group's may have been
// others before. Each gets what both granted; a set-group-id bit belongs to the old group.
mode_t narrowed_for_another_group(mode_t mode) {
  mode_t group_and_other = (mode >> 3) & mode & S_IRWXO;
  return (mode & ~(S_ISGID | group_bits | S_IRWXO)) | group_and_other << 3 | group_and_other;
}

#if SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
// The access list of a file, as Linux stores it: a 4-byte header, then entries of a 2-byte tag,
// 2-byte permissions and a 4-byte id. A list too long for the buffer cannot be copied.
constexpr const char* access_list_attribute = "system.posix_acl_access";
constexpr std::size_t access_list_capacity = 4096;
constexpr std::size_t access_list_header = 4;
constexpr std::size_t access_list_entry = 8;
constexpr unsigned access_list_named_user_tag = 0x02;
constexpr unsigned access_list_group_tag = 0x04;
constexpr unsigned access_list_named_group_tag = 0x08;
constexpr unsigned access_list_mask_tag = 0x10;

// The mode of a file that takes the access of one with the access list `list` without taking the
// list: whoever the list names, a user or a group, is left among the group or the others, and so
// the group bits get no more than the list's group entry and named entries gave, each within the
// mask, and the other bits no more than the named entries. An entry that shuts a user out then
// shuts out all of them.
mode_t narrowed_by_list(mode_t mode, const char* list, std::size_t size) {
  mode_t mask = S_IRWXO;
  mode_t group_entry = S_IRWXO;
  mode_t named_entries = S_IRWXO;
  for (std::size_t at = access_list_header; at + access_list_entry <= size;
       at += access_list_entry) {
    unsigned char entry[4];
    std::memcpy(entry, list + at, sizeof entry);
    auto tag = static_cast<unsigned>(entry[0] | entry[1] << 8);
    auto permissions = static_cast<mode_t>(entry[2] & S_IRWXO);
    if (tag == access_list_mask_tag) {
      mask = permissions;
    } else if (tag == access_list_group_tag) {
      group_entry = permissions;
    } else if (tag == access_list_named_user_tag || tag == access_list_named_group_tag) {
      named_entries &= permissions;
    }
  }
  mode_t group = group_entry & named_entries & mask;
  mode_t other = named_entries & mask;
  return (mode & ~(group_bits | S_IRWXO)) | (mode & group << 3) | (mode & other);
}
#endif

// Gives the new file `mode`. A file system without permissions (FAT) refuses to change them; the
// mode it gives every file is then fine when it grants nothing more than `mode` does.
bool set_mode(int descriptor, mode_t mode) {
  if (fchmod(descriptor, mode) == 0) {
    return true;
  }
  struct stat status;
  return fstat(descriptor, &status) == 0 && (status.st_mode & permission_bits & ~mode) == 0;
}

} // namespace

// The new file of an in-place rewrite gets the access of the one it replaces, and grants nobody
// more, at any moment: it was made for its owner alone, and is opened to others step by step,
// each step narrower than the old file or as wide. So the owner and group come first (a change of
// owner also clears set-id bits), then the access list, which sets the permissions with it, and
// last the permissions themselves with the set-id bits. A mode set before the list would open the
// file to the list's mask for a moment, and a folder's default entries, which the new file gets
// when it is made, to its named users.
//
// Only a privileged user may give a file away, and only a member of a group may give a file to
// it: whatever the system refuses, for whatever reason, is left as it is, and the permissions are
// narrowed to what the old file granted those they now reach.
bool take_access_of(int descriptor, file source) {
  struct stat source_status;
  if (fstat(source.descriptor, &source_status) != 0) {
    return false;
  }
  bool owner_kept = fchown(descriptor, source_status.st_uid, source_status.st_gid) == 0;
  bool group_kept =
      owner_kept || fchown(descriptor, static_cast<uid_t>(-1), source_status.st_gid) == 0;
  mode_t mode = source_status.st_mode & permission_bits;
  if (!owner_kept) {
    mode &= static_cast<mode_t>(~S_ISUID);
  }
  if (!group_kept) {
    mode = narrowed_for_another_group(mode);
  }
#if !SPOOL_HAVE_ACCESS_LIST_ATTRIBUTES
  // A system with no way to read an access list: its permissions are the whole of the access.
  return set_mode(descriptor, mode);
#else
  std::array<char, access_list_capacity> list;
  ssize_t size = fgetxattr(source.descriptor, access_list_attribute, list.data(), list.size());
  bool has_no_list = size < 0 && (errno == ENODATA || errno == ENOTSUP);
  // The old list's entries are about the old group: a file of another group gets none of them.
  if (size >= 0 && group_kept &&
      fsetxattr(descriptor, access_list_attribute, list.data(), static_cast<std::size_t>(size),
                0) == 0) {
    // The list has set the permissions already, to the bits of `mode`.
    return set_mode(descriptor, mode);
  }
  if (size >= 0) {
    mode = narrowed_by_list(mode, list.data(), static_cast<std::size_t>(size));
  } else if (!has_no_list) {
    // A list that cannot be read (too long, an I/O error, no memory) may shut out anybody but
    // the owner.
    mode &= ~(group_bits | S_IRWXO);
  }
  // The mode is then the whole of the access. The new file may have entries of its own, from the
  // folder's default list, which would let in users the old file shut out.
  if (fremovexattr(descriptor, access_list_attribute) != 0 && errno != ENODATA &&
      errno != ENOTSUP) {
    return false;
  }
  return set_mode(descriptor, mode);
#endif
}

} // namespace platform::posix
