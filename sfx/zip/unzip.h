// The extraction of the archive appended to the module (or of any ZIP file):
// its entry point, the archive comment reader and the signature-block query.
#pragma once

#include <cstdint>

#include "common/disk_file.h"
#include "common/string_list.h"
#include "common/types.h"
#include "sfx/zip/extraction_ui.h"

namespace zvx {

struct ExtractionOptions {
  WideString command = u"X";                                   // extract with full paths
  StringList name_masks;                                       // "*" selects everything
  WideString archive_name;                                     // the module's own path
  int modified_mode = 2, created_mode = 2, accessed_mode = 2;  // 0 leaves that time alone
  bool freshen = false;                                        // only replace existing files, and only older ones
  bool update = false;   // keep an existing file that is as new as the entry or newer
  int replace_mode = 0;  // 0 ask, 1 replace without asking, 2 never replace
  // Set by the extraction: the run ended early (the archive could not be
  // located, or a fatal error or user break ended it) rather than going
  // through the directory.
  bool run_ended = false;
  // The entries' compressed bytes, the progress total; set by CheckArchive
  // (-1: not read yet, the extraction reads it first).
  std::int64_t packed_total = -1;
};

// Extracts into the current folder. Returns the exit code (also recorded
// with the ErrorReporter).
int ExtractArchive(ExtractionOptions& options, ExtractionUi& ui);

// Reads the archive's end record and its whole directory without writing
// anything, so that a damaged archive is reported before a run changes
// anything. Returns the exit code (0 when the directory reads to its end;
// a failure is also recorded with the ErrorReporter) and sets
// options.packed_total. Memory does not grow with the number of entries.
int CheckArchive(ExtractionOptions& options, ExtractionUi& ui);

// The archive comment (ANSI code page), empty when there is none.
WideString ReadArchiveComment(const WideString& module_path);

// File offset of the module's signature block; 0 when it has none.
std::uint32_t GetSignatureOffset(DiskFile& file);

// Internal result codes; higher is more severe when merged.
enum UnzipStatus : int {
  UZ_OK = 0,
  UZ_WARNING = 1,
  UZ_ERROR = 2,
  UZ_BAD = 3,
  UZ_MEMORY = 6,
  UZ_NO_ARCHIVE = 9,
  UZ_NO_MATCH = 11,
  UZ_EOF = 51,
  UZ_CREATE = 52,
  UZ_IS_FOLDER = 76,
  UZ_UNSUPPORTED = 81,
};

// The exit code of an internal status.
int StatusToExitCode(int status);
// The more severe of two statuses, judged by their exit codes (a checksum
// error outweighs a later status that only maps to a warning); between
// equally severe ones the higher value.
int MergeStatus(int a, int b);

}  // namespace zvx
