// exe_dir.h — the folder of the running program, where the plug-in looks for the host's
// data folder (the host is the process's executable).
#pragma once

#include <filesystem>

namespace varnel::testing {

std::filesystem::path exe_dir();

}  // namespace varnel::testing
