// DiskFile bound to standard input: no file pointer, so positions are counted
// and seeks can only skip forward.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "common/disk_file.h"
#include "common/error_reporter.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zvx {
namespace {

// Feeds data to this process's standard input through a pipe, in small
// pieces so that reads come back short, and puts the old input back after.
class StdinFeed {
 public:
  explicit StdinFeed(std::string data) {
#ifdef _WIN32
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, nullptr, 0);
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, read_end);
    read_end_ = read_end;
    writer_ = std::thread([write_end, data] {
      for (std::size_t i = 0; i < data.size(); i += 1000) {
        DWORD n;
        WriteFile(write_end, data.data() + i, DWORD(std::min<std::size_t>(1000, data.size() - i)), &n, nullptr);
      }
      CloseHandle(write_end);
    });
#else
    int fds[2];
    if (pipe(fds) != 0) return;
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
    const int write_end = fds[1];
    writer_ = std::thread([write_end, data] {
      for (std::size_t i = 0; i < data.size(); i += 1000) {
        if (write(write_end, data.data() + i, std::min<std::size_t>(1000, data.size() - i)) < 0) break;
      }
      close(write_end);
    });
#endif
  }
  ~StdinFeed() {
    writer_.join();
#ifdef _WIN32
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    CloseHandle(read_end_);
#else
    dup2(saved_, 0);
    close(saved_);
#endif
  }

 private:
  std::thread writer_;
#ifdef _WIN32
  HANDLE saved_ = nullptr, read_end_ = nullptr;
#else
  int saved_ = -1;
#endif
};

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
  return s;
}

TEST(StandardStream, FullReadsPositionsAndForwardSeeks) {
  ErrorHandler().Reset();
  const std::string data = Pattern(50000);
  StdinFeed feed(data);
  DiskFile in;
  in.UseStandardStream();
  char buffer[8000];
  // Short pipe reads are joined until the buffer is full.
  ASSERT_EQ(in.Read(buffer, 8000), 8000);
  EXPECT_EQ(std::string(buffer, 8000), data.substr(0, 8000));
  EXPECT_EQ(in.Tell(), 8000);
  EXPECT_FALSE(in.RawSeek(100, 0));  // backwards is impossible
  EXPECT_TRUE(in.RawSeek(10000, 0));  // forwards skips
  EXPECT_TRUE(in.RawSeek(5000, 1));
  EXPECT_EQ(in.Tell(), 15000);
  ASSERT_EQ(in.Read(buffer, 10), 10);
  EXPECT_EQ(std::string(buffer, 10), data.substr(15000, 10));
  EXPECT_TRUE(in.RawSeek(0, 2));  // to the end: reads everything that is left
  EXPECT_EQ(in.Tell(), 50000);
  EXPECT_EQ(in.Read(buffer, sizeof buffer), 0);  // the writer closed: end of input, not an error
  EXPECT_FALSE(in.RawSeek(1, 1));
  EXPECT_FALSE(in.Delete());
  EXPECT_EQ(ErrorHandler().exit_code(), ExitSuccess);
}

TEST(StandardStream, ReadTextLinesFromStandardInput) {
  StdinFeed feed("\xEF\xBB\xBF" "first\r\nsecond line  \n\n" + Pattern(9000) + "\n");
  Array<WideString> lines;
  ASSERT_TRUE(ReadTextLines(WideString(), lines));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], u"first");
  EXPECT_EQ(lines[1], u"second line");
  EXPECT_EQ(lines[2].size(), 9000u);
}

}  // namespace
}  // namespace zvx
