#include "platform/fs/file_failure.h"

#include <cerrno>
#include <system_error>

namespace platform {

FileFailure FileFailureOf(int error) {
  return FileFailure{std::generic_category().message(error), error == ENOSPC || error == EDQUOT};
}

}  // namespace platform
