#include "sfx/zip/cpu_features.h"

#include "sfx/zip/x86_paths.h"

namespace zvx {

const CpuFeatures& GetCpuFeatures() {
#if defined(ZVX_X86_PATHS)
  static const CpuFeatures features = x86::DetectCpuFeatures();
#else
  // No processor paths in this build: every primitive takes its portable path.
  static const CpuFeatures features;
#endif
  return features;
}

}  // namespace zvx
