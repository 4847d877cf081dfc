// win_error.h — a system error as a person reads it (Windows only).
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace varnel_sim {

// "The system cannot find the file specified (error 2)"; "%1" in it filled with `insert`.
std::string system_message(DWORD code, const std::string& insert);

}  // namespace varnel_sim
