// varnel-sim.exe — a console host for Varnel1.dll. This file is the Windows part only: it
// loads the plug-in from the simulator's own folder the way the host application does
// (LoadLibrary with the full path, GetProcAddress of "_Varnel@4", a 104-byte call record,
// stdcall), checks the call contract after every call, and keeps a watchdog thread that
// names a call which crashes or never returns: platform/ holds those parts, and app.h
// draws the rest.
//
// It talks to the plug-in only through the DLL: nothing of the plug-in's own code is linked
// in, so what it shows is what the shipped module answers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app.h"
#include "common/files.h"
#include "common/options.h"
#include "input/plugin_version.h"
#include "platform/watchdog.h"
#include "platform/win_host.h"

using namespace varnel_sim;

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(on_crash);
  InitializeCriticalSection(&g_watch.drawing);
  Options options;
  ParseOutcome outcome = parse_options(argc, argv, options);
  const std::unique_ptr<Host> host = make_win_host(options);
  if (outcome.version) outcome.out += plugin_version_text(host->own_folder() + "\\Varnel1.dll");
  if (outcome.exit_code >= 0) {
    std::string reason;
    if (!write_all(stdout, outcome.out, reason)) return kExitInput;
    std::fputs(outcome.err.c_str(), stderr);
    return outcome.exit_code;
  }
  return run_tool(options, *host);
}
