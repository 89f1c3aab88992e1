// zipstub: the self-extracting module's entry.
#include <windows.h>

#include "common/error_reporter.h"
#include "common/paths.h"
#include "sfx/control/script.h"
#include "sfx/control/start_dialog_win.h"
#include "sfx/control/startup_checks.h"
#include "sfx/zip/unzip.h"

namespace {

// Until the start dialog drives the script and the extraction, these stay
// null; read through volatile so that all remain linked and the module's
// size is measured with them.
zvx::ScriptHost* volatile g_script_host = nullptr;
zvx::ExtractionUi* volatile g_extraction_ui = nullptr;
zvx::StartDialogRun* volatile g_dialog_run = nullptr;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a library from the module's folder.
  zvx::RunStartupChecks();
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::Interactive);
  // A fatal error anywhere in the run, not only in the extraction (a failed
  // password protection, say), ends it with its exit code instead of an
  // unhandled exception.
  return zvx::ErrorHandler().RunUntilExit([] {
    zvx::SfxSettings settings;
    zvx::SfxRunState state;
    state.module_path = zvx::ModulePath();
    state.comment = zvx::ReadArchiveComment(state.module_path);
    if (zvx::ScriptHost* host = g_script_host) {
      zvx::RunScriptPass(*host, state.comment, zvx::ScriptPass::Early, settings, state);
    }
    if (zvx::StartDialogRun* run = g_dialog_run) {
      zvx::StartDialog dialog(settings, state, *run);
      dialog.Run();
    }
    if (zvx::ExtractionUi* ui = g_extraction_ui) {
      zvx::ExtractionOptions options;
      options.archive_name = state.module_path;
      zvx::ExtractArchive(options, *ui);
    }
  });
}
