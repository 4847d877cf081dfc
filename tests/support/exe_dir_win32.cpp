// The program's folder from GetModuleFileNameW: any name the system gives it, of any length.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "tests/support/exe_dir.h"

namespace varnel::testing {

std::filesystem::path exe_dir() {
  std::wstring p(32768, L'\0');
  p.resize(GetModuleFileNameW(nullptr, &p[0], static_cast<DWORD>(p.size())));
  return p.substr(0, p.rfind(L'\\'));
}

}  // namespace varnel::testing
