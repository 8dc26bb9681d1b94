#include "setup/install_flow.h"

#include "base/last_error.h"
#include "setup/command_line.h"
#include "zorvan/product.h"

namespace {

constexpr DWORD kMaxPathLength = MAX_PATH - 1;   // 259
constexpr DWORD kMaxCommandLength = 2082;

// Formats a message-string template (numbered inserts such as %1!s!) into the
// buffer. Returns the length, or 0 when formatting failed or did not fit.
DWORD FormatText(wchar_t* buffer, DWORD units, const wchar_t* format,
                 const DWORD_PTR* arguments) {
  buffer[0] = L'\0';
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        format, 0, 0, buffer, units,
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
  if (length == 0) buffer[0] = L'\0';
  return length;
}

DWORD_PTR Arg(const wchar_t* text) { return reinterpret_cast<DWORD_PTR>(text); }
DWORD_PTR Arg(DWORD value) { return static_cast<DWORD_PTR>(value); }

// The folded last error of a failed system call. A call that failed without
// setting a last error must still end the run with a failure code, never 0.
DWORD FailureFromLastError(DWORD if_zero = static_cast<DWORD>(E_FAIL)) {
  const HRESULT folded = FoldedLastError();
  return folded == 0 ? if_zero : static_cast<DWORD>(folded);
}

// The Win32 number in the low 16 bits of a failed HRESULT, which the run ends
// with. An HRESULT whose low bits are 0 is kept whole, so that it can never
// end the run as a success.
DWORD Win32FromFailure(HRESULT hr) {
  const DWORD low = static_cast<DWORD>(hr) & 0xFFFF;
  return low != 0 ? low : static_cast<DWORD>(hr);
}

// The switch in front of a tag on the programs' command lines, or nothing
// when there is no tag: each line's template inserts it and the tag in turn,
// so one template serves the line with and without a tag.
const wchar_t* ExtraSwitch(const std::wstring& tag) { return tag.empty() ? L"" : L" -extra "; }

constexpr bool HasPercent(const wchar_t* text) {
  for (; *text; ++text) {
    if (*text == L'%') return true;
  }
  return false;
}

bool PathLengthOk(DWORD length) { return length >= 1 && length <= kMaxPathLength; }
bool CommandLengthOk(DWORD length) { return length >= 1 && length <= kMaxCommandLength; }

class InstallFlow {
 public:
  InstallFlow(SetupPlatform& platform, const wchar_t* command_line) : platform_(platform) {
    if (command_line) run_.ping_command_line.assign(command_line);
    SplitCommandLine(command_line).swap(run_.arguments);  // none for a null line
  }

  DWORD Run();

 private:
  // The common tail of a failed run. delete_folder is set for failures after
  // the scratch folder was created by this run.
  DWORD FailureReport(DWORD result, bool delete_folder);
  DWORD Success();
  DWORD RunInnerSetup();
  DWORD RunFollowUp();
  DWORD ReportDeclinedElevation();
  bool BoxRuleAllows() const { return !run_.hidden && run_.show_error_box && !run_.au; }

  SetupPlatform& platform_;
  SetupRun run_;
};

DWORD InstallFlow::Run() {
  run_.anchor_window = platform_.CreateAnchorWindow();

  DWORD major = 0, minor = 0;
  if (!platform_.GetWindowsVersion(&major, &minor)) {
    return FailureReport(FailureFromLastError(), false);
  }
  const bool supported = (major == 5 && minor == 1) || (major == 6 && minor == 0) ||
                         (major == 6 && minor == 1);
  if (!supported) {
    if (!platform_.ShowUnsupportedWindowsBox()) {
      return FailureReport(FailureFromLastError(kUnsupportedWindowsCode), false);
    }
    platform_.SendFailurePing(run_.ping_command_line, kUnsupportedWindowsCode);
    if (run_.anchor_window) platform_.DestroyAnchorWindow(run_.anchor_window);
    return kUnsupportedWindowsCode;
  }

  Switches switches;
  const bool all_switches = ApplySwitches(run_.arguments, &switches);
  run_.hidden = switches.hidden;
  run_.minimum_ui = switches.minimum_ui;
  run_.au = switches.au;
  run_.tag = switches.tag;
  if (!all_switches) return FailureReport(ERROR_INVALID_PARAMETER, false);

  const DWORD own = platform_.GetOwnPath(run_.own_path, kPathUnits);
  if (own == 0 || own >= kPathUnits) {
    if (own != 0) ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FailureReport(FailureFromLastError(), false);
  }
  const DWORD temp = platform_.GetTempFolder(run_.temp_path, kPathUnits);
  if (temp == 0 || temp >= kPathUnits) {
    if (temp != 0) ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FailureReport(FailureFromLastError(), false);
  }

  // The folder is named by the tick count first. Anybody can read the tick
  // count and make that folder in advance, and two runs started together
  // may meet on it: where the name is taken, the run takes a name that
  // nobody can foresee, from the system's random source. A folder or file
  // that was there before is never used, changed or deleted.
  DWORD name_value = platform_.GetTickCount();
  for (DWORD attempt = 1;; ++attempt) {
    const DWORD_PTR folder_args[] = {Arg(run_.temp_path), Arg(name_value)};
    if (!PathLengthOk(FormatText(run_.scratch_folder, kFormattedPathUnits, L"%1!s!zup%2!x!",
                                 folder_args))) {
      return FailureReport(ERROR_BAD_PATHNAME, false);
    }
    const DWORD error = static_cast<DWORD>(platform_.CreateFolder(run_.scratch_folder));
    if (error == 0) break;
    if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) ||
        attempt == kScratchFolderNameTries || !platform_.RandomValue(&name_value)) {
      ::SetLastError(error);
      return FailureReport(FailureFromLastError(), false);
    }
  }

  // From here on every failure deletes the scratch folder.
  const HRESULT extracted = platform_.ExtractPayload(run_.scratch_folder, run_.own_path);
  if (FAILED(extracted)) return FailureReport(Win32FromFailure(extracted), true);

  // The version and the program names are part of the templates: they hold
  // no % (held below), which alone the formatting would read.
  static_assert(!HasPercent(ZORVAN_VERSION_TEXT) && !HasPercent(ZORVAN_SETUP_PROGRAM) &&
                    !HasPercent(ZORVAN_UPDATER_PROGRAM),
                "a product name with a % in it");
  const DWORD_PTR folder_arg[] = {Arg(run_.scratch_folder)};
  if (!PathLengthOk(FormatText(run_.setup_path, kFormattedPathUnits,
                               L"%1!s!\\" ZORVAN_VERSION_TEXT L"\\" ZORVAN_SETUP_PROGRAM,
                               folder_arg)) ||
      !PathLengthOk(FormatText(run_.updater_path, kFormattedPathUnits,
                               L"%1!s!\\" ZORVAN_UPDATER_PROGRAM, folder_arg))) {
    return FailureReport(ERROR_BAD_PATHNAME, true);
  }
  return RunInnerSetup();
}

DWORD InstallFlow::RunInnerSetup() {
  if (!run_.au) {
    const bool from_image = run_.tag.empty();
    if (from_image) {
      const HRESULT hr = platform_.ReadOwnTag(run_.own_path, &run_.tag);
      if (FAILED(hr)) return FailureReport(Win32FromFailure(hr), true);
    }
    if (StartsWith(run_.tag.c_str(), kEscapedTagMarker, false)) {
      UnescapeTag(&run_.tag);  // on failure the tag stays and is too long below
    }
    // The tag behind the signature is not covered by it: anyone can rewrite it
    // in a signed copy. One with control characters is not passed on (the run
    // goes on untagged). Those of a -tag= value are its writer's own.
    if (from_image && HasControlCharacter(run_.tag)) run_.tag.clear();
  }
  // Whatever its source, the tag reaches the programs as exactly one argument
  // as its writer meant it: as written when their splitting reads it as one
  // argument already (a -tag= value is written in command-line form, quotes
  // included, and so may an image tag be), else quoted (a decoded tag may hold
  // the blanks and quotes that {ESC} exists to carry). So it can neither add
  // switches to their lines nor lose the user's data. A program that reads
  // its line in the ANSI code page gets it converted with best fit, which can
  // turn other characters into quotes, blanks or backslashes, inside quotes
  // of ours too. Where that makes a quote, blank or tab, or a backslash in a
  // run that a quote ends (our closing quote included), no writing of the tag
  // is one argument there, and it is not passed on. A backslash that no quote
  // follows is literal there as well: such a tag goes on.
  if (!run_.tag.empty() && !MakeTagArgument(platform_.AnsiView(run_.tag), &run_.tag)) {
    run_.tag.clear();
  }

  DWORD length = 0;
  if (run_.au) {
    // "-install -silent  %1!s!" with an empty insert, written out: the
    // switches and two blanks.
    length = FormatText(run_.command, kCommandUnits, L"-install -silent  ", nullptr);
  } else {
    const DWORD_PTR args[] = {Arg(run_.tag.c_str()), Arg(run_.hidden ? kHiddenSwitch : L""),
                              Arg(ExtraSwitch(run_.tag))};
    length = FormatText(run_.command, kCommandUnits, L"-install%2!s!%3!s!%1!s!", args);
  }
  if (!CommandLengthOk(length)) return FailureReport(ERROR_INVALID_DATA, true);

  // From now on the failure ping looks for the brand in the inner setup's
  // command line, which carries the tag.
  run_.ping_command_line = run_.command;

  const DWORD r = platform_.LaunchAndWait(run_.setup_path, run_.command, run_.scratch_folder,
                                          run_.au ? kSetupTimeoutAuMs : kSetupTimeoutMs,
                                          &run_.exit_code);
  if (r == ERROR_CANCELLED) return ReportDeclinedElevation();
  if (r != ERROR_SUCCESS) return FailureReport(r, true);
  if (run_.exit_code < 0) {
    run_.show_error_box = false;
    return FailureReport(static_cast<DWORD>(run_.exit_code), true);
  }
  if (run_.au) return Success();
  return RunFollowUp();
}

DWORD InstallFlow::ReportDeclinedElevation() {
  const DWORD_PTR args[] = {Arg(kElevationDeclinedCode), Arg(run_.tag.c_str()),
                            Arg(ExtraSwitch(run_.tag))};
  const DWORD length =
      FormatText(run_.command, kCommandUnits, L"-call%3!s!%2!s! -error %1!d!", args);
  // An over-long line is not passed on cut short: the report run is not
  // started, which counts as a failed report run.
  if (CommandLengthOk(length) &&
      platform_.LaunchAndWait(run_.updater_path, run_.command, run_.scratch_folder, INFINITE,
                              nullptr) == ERROR_SUCCESS) {
    run_.show_error_box = false;
  }
  return FailureReport(ERROR_CANCELLED, true);
}

DWORD InstallFlow::RunFollowUp() {
  const wchar_t* ui_switch =
      run_.hidden ? kHiddenSwitch : (run_.minimum_ui ? kMinimumUiSwitch : L"");
  const DWORD_PTR args[] = {Arg(run_.scratch_folder), Arg(run_.tag.c_str()), Arg(ui_switch),
                            Arg(ExtraSwitch(run_.tag))};
  const DWORD length = FormatText(run_.command, kCommandUnits,
                                  L"-trampoline -t \"%1!s!\"%4!s!%2!s!%3!s!", args);
  if (!CommandLengthOk(length)) return FailureReport(ERROR_INVALID_DATA, true);

  const DWORD r = platform_.LaunchAndWait(
      run_.updater_path, run_.command, run_.scratch_folder,
      run_.hidden ? kFollowUpTimeoutHiddenMs : kFollowUpTimeoutMs, &run_.exit_code);
  if (r == ERROR_TIMEOUT) {
    run_.show_error_box = false;
    return FailureReport(ERROR_TIMEOUT, true);
  }
  if (r != ERROR_SUCCESS) return FailureReport(r, true);
  if (run_.exit_code < 0) return FailureReport(static_cast<DWORD>(run_.exit_code), true);
  return Success();
}

DWORD InstallFlow::Success() {
  if (run_.anchor_window) platform_.DestroyAnchorWindow(run_.anchor_window);
  return ERROR_SUCCESS;
}

DWORD InstallFlow::FailureReport(DWORD result, bool delete_folder) {
  run_.result = result;
  if (delete_folder) platform_.DeleteScratchFolder(run_.scratch_folder);
  if (BoxRuleAllows()) platform_.ShowErrorBox(run_.result);
  platform_.SendFailurePing(run_.ping_command_line, run_.result);
  if (run_.anchor_window) platform_.DestroyAnchorWindow(run_.anchor_window);
  return run_.result;
}

}  // namespace

DWORD RunInstallFlow(SetupPlatform& platform, const wchar_t* command_line) {
  InstallFlow flow(platform, command_line);
  return flow.Run();
}
