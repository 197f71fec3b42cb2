/*
 * Maps an errno value to a FileFailure: the system's message, a disk-full flag for ENOSPC and
 * EDQUOT, and a lasting flag for errors that retrying won't change.
 */
#include "platform/fs/file_failure.h"

#include <cerrno>
#include <system_error>

namespace platform {

FileFailure FileFailureOf(int error) {
  const bool lasting = error == EROFS || error == EACCES || error == EPERM || error == EFBIG ||
                       error == ENAMETOOLONG || error == ENOTDIR || error == EISDIR;
  return FileFailure{std::generic_category().message(error), error == ENOSPC || error == EDQUOT, lasting};
}

}  // namespace platform
