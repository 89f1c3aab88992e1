// A request the heap cannot meet, or a length that cannot be represented,
// ends the process with the memory report and exit code 8: never an abort,
// never a return to the code that asked. Linked with the programs' own
// allocation functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <new>

#include "common/error_reporter.h"
#include "common/memory.h"
#include "common/types.h"

// The sanitizer's allocator would stop the process on an impossible size
// itself; let it answer with nothing, as the system's heap does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace zvx {
namespace {

// The report as the process gives it, on stderr where the test can see it.
class PrintingOutput : public MessageOutput {
 public:
  void OutputMessage(const ErrorMessage& message) override {
    std::fprintf(stderr, "report %u\n", unsigned(message.code));
    std::fflush(stderr);
  }
};

void Prepare() {
  static PrintingOutput output;
  InitErrorHandler(ErrorReporter::Mode::kInteractive);
  ErrorHandler().SetOutput(&output);
  KeepMemoryReserve();
}

// Far beyond any heap, though still a valid size.
constexpr std::size_t kHuge = std::size_t(-1) / 4;

TEST(OutOfMemoryDeathTest, EndsWithTheReportAndExitCode8) {
  const struct {
    const char* label;
    void (*run)();
  } cases[] = {
      {"new", [] {
         void* volatile block = ::operator new(kHuge);
         ::operator delete(block);
       }},
      {"new[]", [] {
         char* volatile block = new char[kHuge];
         delete[] block;
       }},
      {"text grown past the heap", [] {
         WideString text(u"x");
         text.resize(kHuge / 2);
       }},
      {"text length that overflows", [] {
         NarrowString text("abc");
         text.append(std::size_t(-1) - 1, 'y');
       }},
      {"reserve", [] {
         NarrowString text;
         text.reserve(std::size_t(-1));
       }},
      {"element count times size overflows", [] { AllocateMemory(std::size_t(-1) / 2, 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        {
          Prepare();
          c.run();
          std::fprintf(stderr, "came back\n");
        },
        testing::ExitedWithCode(ExitMemory), "report 7");
  }
}

TEST(OutOfMemoryDeathTest, NothrowFormsStillAnswerWithNothing) {
  Prepare();
  void* block = ::operator new(kHuge, std::nothrow);
  EXPECT_EQ(block, nullptr);
  ::operator delete(block);
}

}  // namespace
}  // namespace zvx
