/*
 * Each step here reports only itself. A reached dialog or the uninstall procedure writes one line
 * with the run options to standard output when such a handle exists. The integration dialog
 * answers true, and ApplyIntegration and RemoveIntegration do nothing.
 */
#include <windows.h>

#include "uninstall/not_built_yet_win.h"

#include "uninstall/integration_win.h"

#include <string>

#include "common/strings.h"

namespace zvx {

namespace {

// One line on the standard output, when there is one.
void NoteNotBuilt(const char* step, const RunOptions& options) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A null or invalid standard handle means no one is reading, so nothing is written.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  // For silent 0, ext_all set, no msi and init spec "x", the final dialog writes: uninstall: not
  // built yet: final dialog (silent 0, extall 1, msi 0, init "x").
  const NarrowString line = NarrowString("uninstall: not built yet: ") + step + " (silent " +
                            std::to_string(options.silent) + ", extall " + (options.ext_all ? "1" : "0") + ", msi " +
                            (options.msi ? "1" : "0") + ", init \"" + WideToUtf8(options.init_spec) + "\")\r\n";
  DWORD written = 0;
  WriteFile(out, line.data(), DWORD(line.size()), &written, nullptr);
}

}  // namespace

bool RunIntegrationDialog(const RunOptions& options) {
  NoteNotBuilt("integration dialog", options);
  return true;
}

void RunFinalDialog(const RunOptions& options) { NoteNotBuilt("final dialog", options); }

void RunUninstallProcedure(const RunOptions& options) { NoteNotBuilt("uninstall procedure", options); }

bool ApplyIntegration(const IntegrationSettings&) { return true; }

void RemoveIntegration() {}

}  // namespace zvx
