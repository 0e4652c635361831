// The standard streams gather the lines of standard error into blocks: written with few calls,
// and never out of their order against standard output, as a log that both streams write to
// shows them.

#include "app/standard_console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)

namespace {

// Two streams whose every write call is kept, in the order the calls were made.
class CRecordedStreams {
 public:
  struct StCall {
    char stream;  // 'o' or 'e'
    std::string bytes;
  };

  CRecordedStreams() {
    out_ = Open(&outCookie_);
    err_ = Open(&errCookie_);
    // Standard output to a file is fully buffered, standard error unbuffered.
    std::setvbuf(out_, nullptr, _IOFBF, 1u << 16);
    std::setvbuf(err_, nullptr, _IONBF, 0);
  }
  ~CRecordedStreams() {
    std::fclose(out_);
    std::fclose(err_);
  }
  CRecordedStreams(const CRecordedStreams&) = delete;
  CRecordedStreams& operator=(const CRecordedStreams&) = delete;

  std::FILE* Out() { return out_; }
  std::FILE* Err() { return err_; }
  const std::vector<StCall>& Calls() const { return calls_; }

 private:
  struct StCookie {
    CRecordedStreams* owner;
    char stream;
  };

  static ssize_t Record(void* cookie, const char* bytes, std::size_t size) {
    auto* each = static_cast<StCookie*>(cookie);
    each->owner->calls_.push_back(StCall{each->stream, std::string(bytes, size)});
    return static_cast<ssize_t>(size);
  }

  std::FILE* Open(StCookie* cookie) {
    cookie->owner = this;
    return ::fopencookie(cookie, "w", cookie_io_functions_t{nullptr, Record, nullptr, nullptr});
  }

  StCookie outCookie_{nullptr, 'o'};
  StCookie errCookie_{nullptr, 'e'};
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  std::vector<StCall> calls_;
};

std::string Joined(const std::vector<CRecordedStreams::StCall>& calls) {
  std::string joined;
  for (const auto& call : calls) {
    joined += std::string(1, call.stream) + ":" + call.bytes + "|";
  }
  return joined;
}

TEST(StandardConsoleTest, ErrorLinesWaitForTheNextOutputLineOrTheFlushAndKeepTheirPlace) {
  CRecordedStreams recorded;
  {
    CStandardStreams streams(recorded.Out(), recorded.Err());
    CConsole console(streams);
    console.Out("a\n");
    console.Err("w1\n");
    console.Err("w2\n");
    console.Out("b\n");
    console.Out("c\n");
    console.Err("w3\n");
    console.Flush();
    console.Err("w4\n");
    EXPECT_EQ(Joined(recorded.Calls()), "o:a\n|e:w1\nw2\n|o:b\nc\n|e:w3\n|");
  }
  // The end writes what is left.
  EXPECT_EQ(recorded.Calls().back().bytes, "w4\n");
}

TEST(StandardConsoleTest, ManyErrorLinesTakeAWriteCallPerBlock) {
  CRecordedStreams recorded;
  std::string expected;
  {
    CStandardStreams streams(recorded.Out(), recorded.Err());
    CConsole console(streams);
    console.Out("before\n");
    for (int i = 0; i < 20000; ++i) {
      const std::string line =
          "\t\t{QVR Log} Could not resolve encode format for tag type: " + std::to_string(i) +
          ". Skipping node...\n";
      console.Err(line);
      expected += line;
    }
    console.Out("after\n");
  }
  std::string err;
  std::size_t errCalls = 0;
  for (const auto& call : recorded.Calls()) {
    if (call.stream == 'e') {
      err += call.bytes;
      ++errCalls;
    }
  }
  EXPECT_EQ(err, expected);
  EXPECT_LE(errCalls, expected.size() / CStandardStreams::kBlockBytes + 1);
  ASSERT_GE(recorded.Calls().size(), 2u);
  EXPECT_EQ(recorded.Calls().front().bytes, "before\n");
  EXPECT_EQ(recorded.Calls().back().bytes, "after\n");
}

}  // namespace

#endif
