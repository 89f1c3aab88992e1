// The extraction run: opening and locating the archive, reading the central
// directory in batches and extracting each batch, and what the run did.
#include <algorithm>

#include "common/error_reporter.h"
#include "sfx/zip/archive_reader.h"
#include "sfx/zip/central_directory.h"
#include "sfx/zip/entry_extractor.h"
#include "sfx/zip/unzip.h"

namespace zvx {

ZVX_EXIT StatusToExitCode(UnzipStatus status) {
  switch (status) {
    case UnzipStatus::kOk:
      return ExitSuccess;
    case UnzipStatus::kError:
    case UnzipStatus::kBad:
      return ExitDataError;
    case UnzipStatus::kMemory:
      return ExitMemory;
    case UnzipStatus::kNoArchive:
    case UnzipStatus::kIsFolder:
      return ExitOpenError;
    case UnzipStatus::kCreate:
      return ExitCreateError;
    case UnzipStatus::kPasswordCancelled:
      return ExitUserBreak;
    case UnzipStatus::kEnded:
      return ExitFatal;
    case UnzipStatus::kWarning:
    case UnzipStatus::kNoMatch:
    case UnzipStatus::kEof:
    case UnzipStatus::kUnsupported:
      break;
  }
  return ExitWarning;
}

namespace {

constexpr std::size_t kBatchSize = 64;

// Success, then warnings and a user break, then fatal errors, then the rest:
// the order in which the error reporter lets one exit code replace another.
int Severity(UnzipStatus status) {
  switch (StatusToExitCode(status)) {
    case ExitSuccess:
      return 0;
    case ExitWarning:
    case ExitUserBreak:
      return 1;
    case ExitFatal:
      return 2;
    default:
      return 3;
  }
}

class ExtractionRun {
 public:
  ExtractionRun(const ExtractionOptions& options, ExtractionUi& ui)
      : options_(options),
        ui_(ui),
        reader_(ui),
        directory_(reader_, Masks(options)),
        extractor_(reader_, options, ui, progress_) {}
  ~ExtractionRun() {
    extractor_.Close();
    reader_.Close();
  }

  // Locates the archive and reads its directory once.
  UnzipStatus Check(ExtractionResult& result) {
    UnzipStatus status = Open();
    if (status != UnzipStatus::kOk) return status;
    directory_.Rewind();
    return directory_.Scan(result.packed_total);
  }

  // The whole extraction.
  UnzipStatus Extract(ExtractionResult& result) {
    extractor_.Prepare();
    progress_.total = options_.packed_total;
    UnzipStatus status = Open();
    if (status != UnzipStatus::kOk) return status;
    // A directory that cannot be read to its end extracts nothing.
    if (progress_.total < 0) {
      directory_.Rewind();
      status = directory_.Scan(progress_.total);
      if (status != UnzipStatus::kOk) return status;
    }
    result.ended = false;
    extractor_.ReserveSpans(directory_.EntriesAtMost(reader_.size()));
    directory_.Rewind();
    status = ExtractEntries();
    if (status == UnzipStatus::kError) reader_.ReportCorrupt();
    return status;
  }

  void Count(ExtractionResult& result) const {
    result.password_cancelled = extractor_.password_cancelled();
    result.cancelled = extractor_.user_cancelled();
    result.files_made = extractor_.files_made();
    result.entries_selected = directory_.entries_selected();
    result.entries_unsupported = directory_.entries_unsupported();
  }

 private:
  static Array<WideString> Masks(const ExtractionOptions& options) {
    Array<WideString> masks;
    StringList list = options.name_masks;  // read with a cursor of its own
    list.Rewind();
    for (WideString mask; list.Read(mask);) masks.push_back(mask);
    return masks;
  }

  UnzipStatus Open() {
    UnzipStatus status = reader_.Open(options_.archive_name);
    if (status == UnzipStatus::kOk) status = directory_.Locate();
    if (status == UnzipStatus::kError || status == UnzipStatus::kBad) {
      reader_.ReportCorrupt();
    } else if (status == UnzipStatus::kNoArchive) {
      ErrorHandler().OpenError(reader_.name(), reader_.name());
    }
    return status;
  }

  UnzipStatus ExtractEntries() {
    ui_.ShowArchiveName(reader_.name());
    Array<EntryRecord> batch;
    batch.reserve(kBatchSize);
    bool directory_ended = false;
    UnzipStatus status = UnzipStatus::kOk;

    while (!directory_ended && !extractor_.cancelled()) {
      batch.clear();
      while (reader_.multi_volume() || batch.size() < kBatchSize) {
        EntryRecord record;
        std::uint64_t passed = 0;
        const CentralDirectory::Step step = directory_.Next(record, passed, status);
        if (step == CentralDirectory::Step::kEnd) {
          directory_ended = true;
          break;
        }
        if (step == CentralDirectory::Step::kPassed) {
          progress_.Pass(passed);
          continue;
        }
        batch.push_back(std::move(record));
      }

      // Extract this batch, then come back to the directory.
      const ArchiveReader::Mark mark = reader_.Remember();
      for (const EntryRecord& record : batch) {
        progress_.entry = record.packed_size;
        status = MergeStatus(status, extractor_.Extract(record));
        progress_.entry = 0;
        // A fatal error ended the run inside this entry: the bar stays where
        // it happened.
        if (RunEnding()) break;
        progress_.Pass(record.packed_size);
        // Entries smaller than a block or a window report no progress of their
        // own; without this an archive of small files never moves the bar.
        extractor_.ShowProgress();
        if (extractor_.stop_run() || extractor_.user_cancelled() || RunEnding()) break;
      }
      if (directory_ended || extractor_.stop_run() || extractor_.user_cancelled()) break;
      reader_.Return(mark);
    }
    if (RunEnding()) return UnzipStatus::kEnded;

    // Nothing but empty entries: the bar still ends full.
    if (progress_.total == 0 && !extractor_.cancelled()) ui_.ShowProgress(1, 1);
    extractor_.ApplyDeferredFolderTimes();
    if (RunEnding()) return UnzipStatus::kEnded;
    if (directory_.bad_end() && !extractor_.user_cancelled() && !reader_.multi_volume()) {
      reader_.ReportCorrupt();
      status = MergeStatus(status, UnzipStatus::kWarning);
    }
    // A run the user cancelled before its first file ends as a user break,
    // not as "nothing to extract".
    if (extractor_.files_made() == 0 && !extractor_.user_cancelled()) {
      if (!extractor_.password_cancelled()) ErrorHandler().ReportMessage(kMsgNoFiles, {reader_.name()});
      ErrorHandler().SetExitCode(ExitNoFiles);
    }
    const std::uint64_t selected = directory_.entries_selected(), unsupported = directory_.entries_unsupported();
    if (selected == 0 || selected == unsupported) {
      if (AtMostWarning(status)) status = unsupported > 0 ? UnzipStatus::kUnsupported : UnzipStatus::kNoMatch;
    } else if (unsupported > 0 && AtMostWarning(status)) {
      status = UnzipStatus::kUnsupported;
    }
    return status;
  }

  const ExtractionOptions& options_;
  ExtractionUi& ui_;
  ProgressCount progress_;
  ArchiveReader reader_;
  CentralDirectory directory_;
  EntryExtractor extractor_;
};

// Runs the check or the extraction and records its exit code with the error
// reporter. An error reported through ErrorReporter::Exit ends it where it
// stands, with that error's code. (An allocation that cannot be met never
// comes back here: it ends the process with the memory report.)
ExtractionResult RunChecked(const ExtractionOptions& options, ExtractionUi& ui, bool check_only) {
  ExtractionResult result;
  result.ended = true;
  {
    ExtractionRun run(options, ui);
    if (check_only) {
      result.exit_code = StatusToExitCode(run.Check(result));
      result.ended = result.exit_code != ExitSuccess;
    } else {
      const UnzipStatus status = run.Extract(result);
      run.Count(result);
      result.exit_code = result.cancelled ? ExitUserBreak : StatusToExitCode(status);
    }
    ZVX_EXIT code;
    if (ErrorHandler().TakeEnding(code)) {
      result.exit_code = code;
      result.ended = true;
    }
    run.Count(result);
  }
  if (result.exit_code != ExitSuccess) ErrorHandler().SetExitCode(result.exit_code);
  return result;
}

}  // namespace

UnzipStatus MergeStatus(UnzipStatus a, UnzipStatus b) {
  const int sa = Severity(a), sb = Severity(b);
  if (sa != sb) return sa > sb ? a : b;
  return int(a) > int(b) ? a : b;
}

ExtractionResult CheckArchive(const ExtractionOptions& options, ExtractionUi& ui) {
  return RunChecked(options, ui, true);
}

ExtractionResult ExtractArchive(const ExtractionOptions& options, ExtractionUi& ui) {
  return RunChecked(options, ui, false);
}

}  // namespace zvx
