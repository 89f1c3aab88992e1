// What one more file costs an extraction in file-system calls, counted by
// the host's platform layer: the output opened once, nothing enumerated,
// its folder not looked at again.
#include <gtest/gtest.h>

#include <string>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace zvx {
namespace {

#ifndef _WIN32

constexpr TimeValue kLongAgo = 120000000000000000ULL * 100;   // 1981
constexpr TimeValue kFarAhead = 160000000000000000ULL * 100;  // 2108
constexpr int kMore = 40;

struct PerFile {
  double opens, finds, queries, changes, closes;
  double total() const { return opens + finds + queries + changes + closes; }
};

enum class Standing { kNothing, kOlder, kOlderReadOnly, kNewer };

class FileCallsTest : public test::EngineTest {
 protected:
  // The calls of one run over 1 + extra files in one folder, with what
  // stands in the destination before it.
  static WideString FileName(int i) {
    WideString name;
    Utf8ToWide(("d\\f" + std::to_string(i) + ".txt").c_str(), name);
    return name;
  }
  platform::HostFileCalls Run(int extra, Standing standing, const ReplacePolicy& policy) {
    std::vector<test::ZipItem> items{{"d/", ""}};
    for (int i = 0; i <= extra; ++i)
      items.push_back({"d/f" + std::to_string(i) + ".txt", "entry " + std::to_string(i)});
    const WideString module = WriteModule(test::StoredZip(items));
    const WideString dest = JoinPath(root_, u"out");
    Remove(dest);
    EXPECT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
    if (standing != Standing::kNothing) {
      EXPECT_EQ(MakeFolder(Out(u"d"), false, 0), kMakeFolderCreated);
      for (int i = 0; i <= extra; ++i) {
        const WideString name = Out(FileName(i));
        DiskFile f;
        EXPECT_TRUE(f.Create(name, DF_WRITE));
        EXPECT_TRUE(f.Write("disk", 4));
        EXPECT_TRUE(f.SetTimes(standing == Standing::kNewer ? kFarAhead : kLongAgo, 0, 0));
        EXPECT_TRUE(f.Close());
        if (standing == Standing::kOlderReadOnly) {
          EXPECT_TRUE(SetAttributes(name, 1));
        }
      }
    }
    ExtractionOptions request;
    request.replace = policy;
    const platform::HostFileCalls before = platform::HostFileCallCount();
    const int code = Extract(module, false, &request);
    platform::HostFileCalls after = platform::HostFileCallCount();
    EXPECT_EQ(code, policy.update && standing == Standing::kNewer ? ExitNoFiles : 0);
    after.opens -= before.opens;
    after.finds -= before.finds;
    after.queries -= before.queries;
    after.changes -= before.changes;
    after.closes -= before.closes;
    // Whatever the run left read-only, so that the folder can be removed.
    for (int i = 0; i <= extra; ++i) ClearAttributes(Out(FileName(i)));
    return after;
  }
  PerFile Measure(Standing standing, const ReplacePolicy& policy) {
    const platform::HostFileCalls one = Run(0, standing, policy);
    const platform::HostFileCalls many = Run(kMore, standing, policy);
    auto per = [](std::uint64_t a, std::uint64_t b) { return (double(b) - double(a)) / kMore; };
    return {per(one.opens, many.opens), per(one.finds, many.finds), per(one.queries, many.queries),
            per(one.changes, many.changes), per(one.closes, many.closes)};
  }
};

TEST_F(FileCallsTest, OneMoreFileCostsItsOwnOutputAndNoLookAround) {
  using R = ReplaceRule;
  const struct {
    const char* label;
    Standing standing;
    ReplacePolicy policy;
    double opens, total;  // at most, per file
    const char* content;  // of the last file afterwards
  } cases[] = {
      // Created, dated and closed: nothing asked of the system besides.
      {"new files", Standing::kNothing, {R::kAsk, false, false}, 1, 3, "entry 40"},
      // The failed creation shows something there; one look decides.
      {"older files replaced", Standing::kOlder, {R::kReplaceAll, false, false}, 2, 5, "entry 40"},
      {"read-only files replaced", Standing::kOlderReadOnly, {R::kReplaceAll, false, false}, 2, 6, "entry 40"},
      {"newer files kept by update", Standing::kNewer, {R::kAsk, false, true}, 1, 2, "disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const PerFile cost = Measure(c.standing, c.policy);
    EXPECT_EQ(cost.finds, 0) << "a folder scanned per file";
    EXPECT_LE(cost.opens, c.opens);
    EXPECT_LE(cost.total(), c.total) << "opens " << cost.opens << ", queries " << cost.queries << ", changes "
                                     << cost.changes << ", closes " << cost.closes;
    EXPECT_EQ(test::ReadFileBytes(Out(u"d\\f40.txt")), c.content);
  }
}

#endif

}  // namespace
}  // namespace zvx
