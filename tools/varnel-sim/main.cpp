// varnel-sim.exe — a console host for Varnel1.dll. This file is the Windows part only: it
// loads the plug-in from the simulator's own folder the way the host application does
// (LoadLibrary with the full path, GetProcAddress of "_Varnel@4", a 104-byte call record,
// stdcall), checks the call contract after every call, and keeps a watchdog thread that
// names a call which crashes or never returns: platform/ holds those parts, and app.h
// draws the rest. Started from Explorer (double-clicked, or files dropped onto it) in a
// window of its own, it waits for a key before that window closes.
//
// It talks to the plug-in only through the DLL: nothing of the plug-in's own code is linked
// in, so what it shows is what the shipped module answers.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "common/files.h"
#include "common/names.h"
#include "common/options.h"
#include "input/plugin_version.h"
#include "platform/console.h"
#include "platform/watchdog.h"
#include "platform/win_code_page.h"
#include "platform/win_host.h"
#include "platform/win_output.h"

using namespace varnel_sim;

namespace {

// Double-clicked where it was unzipped, the simulator finds no market: say where it belongs.
std::string no_data_folder(const std::string& folder) {
  return "varnel-sim: no data folder beside varnel-sim.exe, so no market to replay, in\n"
         "  " + folder + "\n"
         "To replay the host's market, copy both files, varnel-sim.exe and Varnel1.dll,\n"
         "into the host's folder, beside its data folder, and start varnel-sim.exe there.\n"
         "To see it work on the sample market first, run sample\\run-sample.cmd.\n";
}

// The simulator's text on stderr, a line at a time, as every message goes.
void say(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    console_line(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
}

int run(ParseOutcome& outcome, const Options& options, Host& host) {
  // What the options' parser says is in UTF-8, as it was given the command line.
  std::string out = name_text(outcome.out);
  if (outcome.version) out += plugin_version_text(host, host.own_folder() + "\\Varnel1.dll");
  if (outcome.exit_code >= 0) {
    std::string reason;
    bool lossy = false;
    // A console shows every character; a file or a pipe gets the C run-time's line ends.
    const bool written = is_console(STD_OUTPUT_HANDLE) ? write_standard(STD_OUTPUT_HANDLE, out, ReportText::kCodePage, lossy, reason)
                                                       : write_all(stdout, WinCodePage().to_code_page(out), reason);
    if (!written) return kExitInput;
    say(name_text(outcome.err));
    return outcome.exit_code;
  }
  if (outcome.no_options && !host.is_folder(host.own_folder() + "\\data")) {
    say(no_data_folder(host.own_folder()));
    return kExitInput;
  }
  return run_tool(options, host);
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(on_crash);
  InitializeCriticalSection(&g_watch.drawing);
  WinPaths paths;
  const std::vector<std::string> words = paths.arguments(argc, argv);
  std::vector<const char*> args;
  for (const std::string& word : words) args.push_back(word.c_str());
  Options options;
  ParseOutcome outcome = parse_options(static_cast<int>(args.size()), args.data(), options);
  if (outcome.exit_code < 0) take_utf8_command_line(WinCodePage(), options, outcome);
  g_watch.wait_at_exit = should_wait_for_key(outcome.no_options, console_is_ours(), is_console(STD_INPUT_HANDLE),
                                             is_console(STD_OUTPUT_HANDLE) && is_console(STD_ERROR_HANDLE));
  const std::unique_ptr<Host> host = make_win_host(options, std::move(paths));
  const int exit_code = run(outcome, options, *host);
  if (g_watch.wait_at_exit) {
    std::fflush(nullptr);  // what the C runtime holds is shown before the question
    wait_for_key();
  }
  return exit_code;
}
