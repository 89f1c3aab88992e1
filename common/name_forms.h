// The one place that decides in which form a name reaches the file system:
// as given, with the extended-length form as a second attempt; or, for a
// name a plain call would change (a component ending in a dot or a space),
// only in the extended form.
#pragma once

#include "common/paths.h"
#include "common/platform_files.h"
#include "common/types.h"

namespace zvx {

// retry, asked after the plain form failed, tells whether the other form
// could do better (the error is kept when it says no).
template <typename Call, typename Result, typename Retry>
Result CallWithNameForms(const WideString& name, Call call, Result failure, Retry retry) {
  WideString extended;
  if (platform::kPlainNamesLoseTrailingDots && NeedsExtendedForm(name)) {
    return ExtendedFormOf(name, extended) ? call(extended) : failure;
  }
  const Result result = call(name);
  if (result != failure || !retry() || !ExtendedFormOf(name, extended)) return result;
  return call(extended);
}

template <typename Call, typename Result>
Result CallWithNameForms(const WideString& name, Call call, Result failure) {
  return CallWithNameForms(name, call, failure, [] { return true; });
}

}  // namespace zvx
