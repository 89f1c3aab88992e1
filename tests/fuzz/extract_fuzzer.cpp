// libFuzzer target: the whole extraction of an archive given as bytes, into
// a scratch folder. Anything written outside that folder is a finding.
// Built a second time as decrypt_fuzzer, whose prompt offers the password
// "pw" (the seeds' password) twice per run and then cancels, so that the
// encryption headers, the password loop and the decryption get exercised.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error_reporter.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/engine_messages.h"
#include "sfx/zip/unzip.h"

namespace {

using namespace zvx;

class QuietUi : public ExtractionUi {
 public:
  void PollUserBreak() override {}
  void ShowArchiveName(const WideString&) override {}
  bool ShowCurrentFile(const WideString&, bool) override { return true; }
  void ShowProgress(std::int64_t, std::int64_t) override {}
  void PumpOneMessage() override {}
  ReplaceAnswer AskReplace(WideString&, std::uint64_t, TimeValue) override { return ReplaceAnswer::kYes; }
  bool AskPassword(const WideString&, WideString& password) override {
#ifdef ZVX_FUZZ_PASSWORD
    if (asked_++ >= 2) return false;
    password = u"pw";
    return true;
#else
    (void)password;
    return false;
#endif
  }
  bool CancelRequested() const override { return false; }

#ifdef ZVX_FUZZ_PASSWORD
 private:
  int asked_ = 0;
#endif
};

std::string g_root;
std::string g_start_folder;  // libFuzzer reads its corpus relative to it

void RemoveTree(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string full = path + "/" + name;
      struct stat st;
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        chmod(full.c_str(), 0755);
        RemoveTree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

// The root holds exactly the archive and the destination folder.
void CheckNothingOutside() {
  DIR* dir = opendir(g_root.c_str());
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "archive.zip" && name != "dest") {
      std::fprintf(stderr, "written outside the destination: %s\n", name.c_str());
      std::abort();
    }
  }
  closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/zvx_fuzz_XXXXXX";
  const char* shm = std::getenv("ZVX_FUZZ_ROOT");
  std::string base = shm != nullptr ? std::string(shm) + "/zvx_fuzz_XXXXXX" : pattern;
  if (mkdtemp(&base[0]) == nullptr) std::abort();
  g_root = base;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) std::abort();
  g_start_folder = cwd;
  platform::SetHostOwnStringTable(&kEngineStringTable);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string archive = g_root + "/archive.zip";
  const std::string dest = g_root + "/dest";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  mkdir(dest.c_str(), 0755);
  if (chdir(dest.c_str()) != 0) std::abort();

  QuietUi ui;
  ErrorHandler().Reset();
  ErrorHandler().SetOutput(nullptr);
  ExtractionOptions options;
  options.name_masks.Add(u"*");
  Utf8ToWide(archive.c_str(), options.archive_name);
  ExtractArchive(options, ui);

  if (chdir(g_root.c_str()) != 0) std::abort();
  CheckNothingOutside();
  RemoveTree(dest);
  if (chdir(g_start_folder.c_str()) != 0) std::abort();
  return 0;
}
