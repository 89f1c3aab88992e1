// The extraction of the archive appended to the module (or of any ZIP file):
// its entry points and what they return, the archive comment reader and the
// signature-block query.
#pragma once

#include <cstdint>

#include "common/disk_file.h"
#include "common/string_list.h"
#include "common/types.h"
#include "sfx/zip/extraction_ui.h"

namespace zvx {

// What happens to a file that exists already.
enum class ReplaceRule {
  kAsk,         // the user interface is asked (and may answer for all later files)
  kReplaceAll,  // replaced without asking
  kNever,       // kept without asking
};

// The overwrite policy of a run. The rule and the freshen and update choices
// combine: a script may set any of them.
struct ReplacePolicy {
  ReplaceRule rule = ReplaceRule::kAsk;
  bool freshen = false;  // only replace existing files, and only older ones
  bool update = false;   // keep an existing file that is as new as the entry or newer
};

struct ExtractionOptions {
  WideString command = u"X";                                   // extract with full paths
  StringList name_masks;                                       // "*" selects everything
  WideString archive_name;                                     // the module's own path
  int modified_mode = 2, created_mode = 2, accessed_mode = 2;  // 0 leaves that time alone
  ReplacePolicy replace;
  // The entries' compressed bytes, the progress total, as CheckArchive found
  // it (-1: not read yet, the extraction reads it first).
  std::int64_t packed_total = -1;
};

// What an extraction (or a check) did.
struct ExtractionResult {
  ZVX_EXIT exit_code = ExitSuccess;  // also recorded with the ErrorReporter when not 0
  // The run ended early (the archive could not be located, or a fatal error
  // or user break ended it) rather than going through the directory.
  bool ended = false;
  bool cancelled = false;           // by the user, at any question or prompt
  bool password_cancelled = false;  // the password prompt was cancelled: the run counts it as an error
  std::uint64_t files_made = 0;     // files and folders created
  std::uint64_t entries_selected = 0;
  std::uint64_t entries_unsupported = 0;
  std::int64_t packed_total = -1;  // the entries' compressed bytes (CheckArchive)
};

// Extracts into the current folder.
ExtractionResult ExtractArchive(const ExtractionOptions& options, ExtractionUi& ui);

// Reads the archive's end record and its whole directory without writing
// anything, so that a damaged archive is reported before a run changes
// anything. Its exit code is 0 when the directory reads to its end (a failure
// is also recorded with the ErrorReporter); it gives the progress total.
// Memory does not grow with the number of entries.
ExtractionResult CheckArchive(const ExtractionOptions& options, ExtractionUi& ui);

// The archive comment (ANSI code page), empty when there is none.
WideString ReadArchiveComment(const WideString& module_path);

// What a module file's PE headers say of it: the file offset of its
// signature block (0 when it has none) and where its own sections end (0
// when the file is no PE module). An archive appended to it starts no
// earlier than image_end.
struct ModuleLayout {
  std::uint32_t signature_offset = 0;
  std::int64_t image_end = 0;
};
ModuleLayout ReadModuleLayout(DiskFile& file);

}  // namespace zvx
