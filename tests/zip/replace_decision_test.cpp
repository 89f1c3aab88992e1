// The replace decision alone: the file already there, the entry's time and
// the policy.
#include <gtest/gtest.h>

#include "sfx/zip/entry_extractor.h"

namespace zvx {
namespace {

// Each row gives a file on disk and a policy, and the decision DecideReplace must return for them;
// the policy's braces hold the rule, then the freshen flag, then the update flag, as the freshen
// and update rows show.
TEST(ReplaceDecision, Table) {
  // The older and newer files differ from this time by one unit, so the "same" rows test equality
  // exactly.
  constexpr TimeValue kEntry = 1000;
  // The first field says whether a file is there, the second gives its modified time.
  const ExistingFile none{false, 0}, older{true, 999}, same{true, 1000}, newer{true, 1001};
  using D = ReplaceDecision;
  using R = ReplaceRule;
  const struct {
    const char* label;
    ExistingFile existing;
    ReplacePolicy policy;
    ReplaceDecision decision;
  } cases[] = {
      {"nothing there", none, {R::kAsk, false, false}, D::kExtract},
      {"nothing there, never", none, {R::kNever, false, false}, D::kExtract},
      {"nothing there, update", none, {R::kAsk, false, true}, D::kExtract},
      {"nothing there, freshen", none, {R::kReplaceAll, true, false}, D::kSkip},
      {"older, ask", older, {R::kAsk, false, false}, D::kAsk},
      {"older, all", older, {R::kReplaceAll, false, false}, D::kExtract},
      {"older, never", older, {R::kNever, false, false}, D::kSkip},
      {"older, update asks", older, {R::kAsk, false, true}, D::kAsk},
      {"older, freshen replaces", older, {R::kReplaceAll, true, false}, D::kExtract},
      {"older, freshen never", older, {R::kNever, true, false}, D::kSkip},
      {"newer, ask", newer, {R::kAsk, false, false}, D::kAsk},
      {"newer, all", newer, {R::kReplaceAll, false, false}, D::kExtract},
      {"newer, update keeps", newer, {R::kReplaceAll, false, true}, D::kSkip},
      {"newer, freshen keeps", newer, {R::kAsk, true, false}, D::kSkip},
      // As new as the entry counts as newer.
      {"same time, update keeps", same, {R::kAsk, false, true}, D::kSkip},
      {"same time, freshen keeps", same, {R::kReplaceAll, true, false}, D::kSkip},
      {"same time, ask", same, {R::kAsk, false, false}, D::kAsk},
      {"same time, never", same, {R::kNever, false, false}, D::kSkip},
  };
  // Freshen with nothing there skips even under replace-all, while ask, never and update still
  // extract.
  for (const auto& c : cases) {
    // The label is streamed so that a failing row names itself.
    EXPECT_EQ(DecideReplace(c.existing, kEntry, c.policy), c.decision) << c.label;
  }
}

}  // namespace
}  // namespace zvx
