// pe_image.h — what kind of file a would-be plug-in is, read from its headers, so that a
// failed load can say what is wrong ("a 64-bit DLL") instead of only a system message.
#pragma once

#include <string>
#include <string_view>

namespace varnel_sim {

// "" for a 32-bit (PE32, x86) DLL, which is what the host loads; otherwise what it is:
//   "it is not a Windows program file"        (no MZ and PE headers)
//   "it is a 64-bit DLL (x86-64)"
//   "it is a program (EXE), not a DLL"
// `head` is the start of the file; 4 KiB are plenty.
std::string describe_module_file(std::string_view head);

}  // namespace varnel_sim
