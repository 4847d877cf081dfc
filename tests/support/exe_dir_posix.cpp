/*
 * Follows the link to the executable, whatever the current directory is.
 */
#include "tests/support/exe_dir.h"

namespace varnel::testing {

std::filesystem::path exe_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

}  // namespace varnel::testing
