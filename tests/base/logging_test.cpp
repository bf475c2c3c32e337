/*
 * Checks the logger by writing real log files in temporary directories and comparing the bytes
 * read back. An empty file named like the log plus .on switches logging on and must exist before
 * Init or a reload looks for it. Lines cuts the file into records and Body strips the checked
 * header, so tests can compare message text alone. The process-wide logger is used in the macro
 * test and in the child processes; the other tests that log use a local LoggerImpl. The children
 * compete for one file through its named mutex, or end with records still queued.
 */
#include "base/logging.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "tests/support/test_support.h"

namespace {

using test_support::FileExists;
using test_support::MakeTempDir;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// Cuts at each CR LF and leaves the pair out: "a\r\nb\r\n" is 6 bytes, start moves 0, 3, 6 and the
// result is a and b. Text after the last break is not returned but fails the size check. Empty
// input gives no lines and passes.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = bytes.find("\r\n", start)) != std::string::npos; start = pos + 2) {
    lines.push_back(bytes.substr(start, pos - start));
  }
  EXPECT_EQ(start, bytes.size()) << "the file must end with CR LF";
  return lines;
}

// The header is fixed-width up to the process and thread ids.
const std::regex kHeader(R"(^(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d\d\d) \[( *\d+)\]\[( *\d+)\])");

// Splits a line into header and body, checking the header format.
std::string Body(const std::string& line) {
  std::smatch m;
  if (!std::regex_search(line, m, kHeader)) {
    ADD_FAILURE() << "bad header: " << line;
    return {};
  }
  return m.suffix();
}

TEST(LoggingTest, MutexNameAndSourcePosition) {
  // Only ASCII letters and digits survive, letters in upper case, so the second path becomes
  // ZAB9LOG. Folding the case gives processes that spell the path in different case the same
  // mutex.
  EXPECT_EQ(LogUtils::MutexNameFromPath(L"C:\\Users\\ann\\AppData\\Roaming\\Brevplay\\Brevplay.log"),
            L"CUSERSANNAPPDATAROAMINGBREVPLAYBREVPLAYLOG");
  EXPECT_EQ(LogUtils::MutexNameFromPath(L"z:\\a_b-9\\é中.log"), L"ZAB9LOG");

  // The line number is padded to four columns but not cut, as 12345 shows. Either slash ends the
  // directory part, and only the last extension is dropped, so a.b.h gives a.b. A name without an
  // extension, or an empty one, gives no second bracket at all.
  const struct {
    int line;
    const char* file;
    const wchar_t* expected;
  } kCases[] = {
      {7, "/src/app/main_control.cpp", L"[   7][main_control] "},
      {111, "C:\\src\\web\\web_browser_base.cpp", L"[ 111][web_browser_base] "},
      {12345, "a.b.h", L"[12345][a.b] "},
      {42, "C:\\src\\Makefile", L"[  42] "},
      {1, "", L"[   1] "},
      {-7, "x.cpp", L"[  -7][x] "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(LogUtils::SourcePosition(c.line, c.file), c.expected);
  }
}

TEST(LoggingTest, SwitchOffWritesNothingAndCreatesNoFile) {
  std::wstring dir = MakeTempDir(L"logoff");
  std::wstring path = dir + L"\\Brevplay.log";
  LogUtils::LoggerImpl logger;
  // No .on file was made, so Init leaves even Error off. The last argument is the size limit in
  // bytes, here far more than the test could write.
  logger.Init(path, L"", 0, 0, 104857600);
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Error));
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Debug));
  EXPECT_FALSE(FileExists(path));
}

// The process-wide logger and the LOG macro, first off, then on. Its appender
// is made by the first Init and keeps that path, so only this test uses it.
TEST(LoggingTest, MacroRecordsAgainstFileBytes) {
  std::wstring dir = MakeTempDir(L"logfmt");
  std::wstring path = dir + L"\\Brevplay.log";
  LogUtils::GetInstance()->Init(path, L"", 0, 0, 104857600);
  int evaluated = 0;
  auto sideEffect = [&] { return ++evaluated; };
  LOG(Error) << "never " << sideEffect();
  EXPECT_EQ(evaluated, 0) << "nothing is composed when the level is off";
  EXPECT_FALSE(FileExists(path));

  ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
  LogUtils::GetInstance()->Init(path, L"", 0, 0, 104857600);
  ASSERT_TRUE(LogUtils::GetInstance()->IsEnabled(LogUtils::Debug));

  const wchar_t* nullText = nullptr;
  const std::wstring nonAscii = L"caf\u00e9 \u4e2d\u6587";
  // Keep this call, the __LINE__ statement and the count record on consecutive lines. errorLine is
  // the line above __LINE__, and the check below expects the count record at errorLine + 2; a line
  // put between them breaks the expected positions.
  LOG(Error) << "open url ShellExecuteW" << L"http://127.0.0.1/x?a=1";
  const int errorLine = __LINE__ - 1;
  LOG(Info) << L"count " << 42 << L" null " << nullText;
  LOG(Debug) << nonAscii;
  // Numbers, flags and pointers read exactly as a wide standard stream
  // prints them by default.
  enum Plain { kSeven = 7 };
  void* const pointer = reinterpret_cast<void*>(0x1234abcd);
  const int* const nullPointer = nullptr;
// One operand list feeds both LOG and a std::wostringstream, so the stream supplies the expected
// text and the two cannot drift apart. The smallest 64-bit value is written as a subtraction
// because its digits without the sign do not fit in long long.
#define LOGGED_VALUES                                                                          \
  (-9223372036854775807ll - 1) << L' ' << 18446744073709551615ull << L' ' << short{-5} << L' ' \
      << static_cast<unsigned char>(200) << L' ' << true << L' ' << false << L' ' << kSeven    \
      << L' ' << 0.1 << L' ' << 1234567.0 << L' ' << 1e-7 << L' ' << -2.5f << L' ' << 1e300    \
      << L' ' << 100.0 << L' ' << pointer << L' ' << nullPointer << L' ' << DWORD{4000000000u}  \
      << L' ' << HRESULT(0x80004005) << L' ' << size_t{0}
  LOG(Info) << LOGGED_VALUES;
  std::wostringstream values;
  values << LOGGED_VALUES;
#undef LOGGED_VALUES

  std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Body(lines[0]), "-------log start");
  char position[64];
  snprintf(position, sizeof(position), "[E][%4d][logging_test] ", errorLine);
  EXPECT_EQ(Body(lines[1]), std::string(position) + "open url ShellExecuteWhttp://127.0.0.1/x?a=1");
  snprintf(position, sizeof(position), "[I][%4d][logging_test] ", errorLine + 2);
  EXPECT_EQ(Body(lines[2]), std::string(position) + "count 42 null (null)");
  // Stored in the ANSI code page, unrepresentable characters replaced.
  std::string body = Body(lines[3]);
  // The first "] " ends the source position, because the brackets before it are followed directly
  // by another bracket; adding 2 leaves the message.
  EXPECT_EQ(body.substr(body.find("] ") + 2), base::WideToAnsi(nonAscii));
  body = Body(lines[4]);
  EXPECT_EQ(body.substr(body.find("] ") + 2), base::WideToAnsi(values.str()));
  EXPECT_NE(values.str().find(L"0x1234abcd"), std::wstring::npos);

  // Header fields: local time, process and thread id right-aligned in five columns.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[1], m, kHeader));
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  EXPECT_EQ(std::stoi(m[1]), now.wMonth);
  EXPECT_EQ(std::stoi(m[2]), now.wDay);
  EXPECT_GE(m[7].length(), 5u);
  EXPECT_EQ(std::stoul(m[7]), ::GetCurrentProcessId());
  EXPECT_EQ(std::stoul(m[8]), ::GetCurrentThreadId());
}

TEST(LoggingTest, FullFileStartsAgainWithResetMarker) {
  std::wstring dir = MakeTempDir(L"logcap");
  std::wstring path = dir + L"\\cap.log";
  ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
  LogUtils::LoggerImpl logger;
  logger.Init(path, L"", 0, 0, 400);
  // Each record is about 60 bytes: the seventh crosses 400.
  int crossed = -1;
  // The file is read after each record because the crossing shows only as a missing or empty file.
  // The loop stops there, so the next write is the first after the reset.
  for (int i = 0; i < 7 && crossed < 0; ++i) {
    logger.Write(L"[I] record " + std::to_wstring(i) + L" ....................");
    if (ReadFileBytes(path).empty()) crossed = i;
  }
  ASSERT_GE(crossed, 0) << "the cap never reset the file";
  EXPECT_FALSE(FileExists(path)) << "the crossing record goes with the old file";
  logger.Write(L"[I] after the reset");
  std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), "-------log full reset");
  EXPECT_EQ(Body(lines[1]), "[I] after the reset");
}

TEST(LoggingTest, StopWhenFullFreezesTheFile) {
  std::wstring dir = MakeTempDir(L"logstop");
  std::wstring path = dir + L"\\stop.log";
  ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
  LogUtils::LoggerImpl logger;
  // The fourth argument is 1 here, where the reset test passes 0: at the 200 byte limit the logger
  // turns itself off instead of starting the file again. The loop ends on that change, with ten
  // writes as a bound.
  logger.Init(path, L"", 0, 1, 200);
  for (int i = 0; i < 10 && logger.IsEnabled(LogUtils::Error); ++i) {
    logger.Write(L"[E] record " + std::to_wstring(i) + L" ....................");
  }
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Error));
  std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Body(lines.back()), "-------log full");
}

TEST(LoggingTest, RunTimeControlMarkers) {
  std::wstring dir = MakeTempDir(L"logctl");
  std::wstring path = dir + L"\\ctl.log";
  ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
  LogUtils::LoggerImpl logger;
  logger.Init(path, L"", 0, 0, 104857600);
  logger.HandleCommand(nullptr);
  // The first substring of the command table wins: 0, a "lev change" from Debug.
  logger.HandleCommand(L"x --SET_LOG_LEV=2 --set_log_lev=0");
  EXPECT_TRUE(logger.IsEnabled(LogUtils::Debug));
  logger.SetLevel(LogUtils::Error);  // from Debug: "lev change"
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Info));
  logger.SetLevel(LogUtils::Off);  // from Error: no marker
  logger.SetLevel(LogUtils::Info);  // from Off to Info: "lev change"
  logger.SetLevel(LogUtils::Off);  // from Info: "log off"
  // Matching ignores case. Reload looks at the .on file, which still exists, so the level returns
  // from Off to Debug.
  logger.HandleCommand(L"--Reload_Log_Switch");
  EXPECT_TRUE(logger.IsEnabled(LogUtils::Debug));
  logger.Write(L"[I] after reload");
  logger.End();
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Error));

  std::vector<std::string> bodies;
  for (const auto& line : Lines(ReadFileBytes(path))) bodies.push_back(Body(line));
  // In the four SetLevel calls above, a marker appears where the old or the new level is Info or
  // Debug; Error to Off touches neither and leaves no line. HandleCommand adds the third level
  // change.
  const std::vector<std::string> expected = {
      "-------log start",      "-------log lev change",    "-------log lev change",
      "-------log lev change", "-------log off",           "-------log reload switch",
      "[I] after reload",      "-------log end"};
  EXPECT_EQ(bodies, expected);

  // Reset deletes the file; the next one begins with the reset marker.
  logger.SetLevel(LogUtils::Debug);
  logger.Reset();
  logger.Write(L"[I] fresh");
  bodies.clear();
  for (const auto& line : Lines(ReadFileBytes(path))) bodies.push_back(Body(line));
  EXPECT_EQ(bodies, (std::vector<std::string>{"-------log reset", "[I] fresh"}));
}

// A process that logs a few records while another holds the file's mutex
// the whole time, then ends ("return" or "exit" through ExitProcess).
TEST_CHILD(log_few_while_held) {
  const std::wstring& path = args.at(0);
  const std::wstring& ending = args.at(1);
  // The parent creates the event before it starts this process, so opening it should succeed;
  // otherwise exit code 2 fails the parent's check. Setting it tells the parent that all three LOG
  // calls have returned.
  HANDLE logged = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, args.at(2).c_str());
  if (!logged) return 2;
  LogUtils::GetInstance()->Init(path, L"", 0, 0, 104857600);
  for (int i = 0; i < 3; ++i) LOG(Error) << "few seq " << i;
  ::SetEvent(logged);
  // ExitProcess does not come back, so the stack is not unwound; the queued records have to reach
  // the file on this way out too.
  if (ending == L"exit") ::ExitProcess(0);
  return 0;
}

TEST(LoggingTest, RecordsQueuedBehindAHeldMutexAreWrittenAtExit) {
  static const wchar_t* const kEndings[] = {L"return", L"exit"};
  for (const wchar_t* ending : kEndings) {
    SCOPED_TRACE(base::WideToUtf8(ending));
    std::wstring dir = MakeTempDir(L"logheld");
    std::wstring path = dir + L"\\held.log";
    ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
    // TRUE makes this thread the owner at once, which counts only for a mutex that does not exist
    // yet. The name must be the one the logger derives from the same path, or the child would
    // write unhindered.
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, LogUtils::MutexNameFromPath(path).c_str());
    ASSERT_TRUE(mutex);
    std::wstring event_name = L"nq_log_held_" + std::to_wstring(::GetTickCount64());
    HANDLE logged = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    HANDLE child = test_support::StartChild(
        "log_few_while_held", L"\"" + path + L"\" " + ending + L" " + event_name);
    ASSERT_TRUE(child);
    // Every record gave up waiting for the mutex: all three are still queued.
    EXPECT_EQ(::WaitForSingleObject(logged, 120000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReadFileBytes(path).empty());
    ::ReleaseMutex(mutex);
    // The mutex has to be released before this wait, since the child needs it to write its queue
    // while ending.
    EXPECT_EQ(::WaitForSingleObject(child, 120000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u);
    for (HANDLE h : {child, logged, mutex}) ::CloseHandle(h);

    std::vector<std::string> bodies;
    for (const auto& line : Lines(ReadFileBytes(path))) bodies.push_back(Body(line));
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[0], "-------log start");
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(bodies[i + 1].find("] few seq " + std::to_string(i)), std::string::npos) << bodies[i + 1];
    }
  }
}

TEST(LoggingTest, EndWithoutAppenderTurnsTheLevelOff) {
  LogUtils::LoggerImpl logger;
  logger.SetLevel(LogUtils::Debug);
  ASSERT_TRUE(logger.IsEnabled(LogUtils::Debug));
  logger.End();
  EXPECT_FALSE(logger.IsEnabled(LogUtils::Error));
}

TEST(LoggingTest, TagIsPrintedAndCut) {
  std::wstring dir = MakeTempDir(L"logtag");
  std::wstring path = dir + L"\\tag.log";
  ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
  LogUtils::LoggerImpl logger;
  logger.Init(path, std::wstring(300, L't'), 0, 0, 104857600);
  logger.Write(L"[I] x");
  std::vector<std::string> lines = Lines(ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines[1], m, kHeader));
  std::string rest = m.suffix();
  ASSERT_EQ(rest.front(), '[');
  size_t close = rest.find(']');
  // The date, time and two five-digit ids take 33 characters. Staying under 100 leaves at most 66
  // for the tag with its brackets, so no more than 64 of the 300 letters are printed.
  EXPECT_LT(m.length(0) + close + 1, 100u);
  EXPECT_EQ(rest.substr(close + 1), "[I] x");
}

// A process writing numbered records into the shared file through the
// process-wide logger, as the client does, and ending as asked: "end" calls
// End (which waits for the mutex), "return" returns from main without it,
// "exit" calls ExitProcess right after the last record.
TEST_CHILD(log_writer) {
  const std::wstring& path = args.at(0);
  const std::string id = base::WideToUtf8(args.at(1));
  const int count = std::stoi(args.at(2));
  const std::wstring& ending = args.at(3);
  const std::string padding(40, 'x');
  LogUtils::GetInstance()->Init(path, L"", 0, 0, 104857600);
  for (int i = 0; i < count; ++i) LOG(Info) << "writer " << id << " seq " << i << " " << padding;
  if (ending == L"end") LogUtils::GetInstance()->End();
  if (ending == L"exit") ::ExitProcess(0);
  return 0;
}

TEST(LoggingTest, ProcessesShareTheFileAndLoseNothing) {
  static const struct {
    int processes;
    int records;
    const wchar_t* ending;
  } kCases[] = {
      {2, 3000, L"end"}, {2, 3000, L"return"}, {2, 3000, L"exit"},
      {8, 2000, L"return"}, {8, 2000, L"exit"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.processes << " processes, " << base::WideToUtf8(c.ending));
    std::wstring dir = MakeTempDir(L"logmp");
    std::wstring path = dir + L"\\shared.log";
    ASSERT_TRUE(WriteFileBytes(path + L".on", ""));
    std::vector<HANDLE> children;
    for (int p = 0; p < c.processes; ++p) {
      std::wstring id(1, static_cast<wchar_t>(L'A' + p));
      HANDLE child = test_support::StartChild(
          "log_writer", L"\"" + path + L"\" " + id + L" " + std::to_wstring(c.records) + L" " + c.ending);
      ASSERT_TRUE(child);
      children.push_back(child);
    }
    ASSERT_EQ(::WaitForMultipleObjects(static_cast<DWORD>(children.size()), children.data(), TRUE,
                                       300000),
              WAIT_OBJECT_0);
    for (HANDLE h : children) {
      DWORD code = 1;
      ::GetExitCodeProcess(h, &code);
      EXPECT_EQ(code, 0u);
      ::CloseHandle(h);
    }

    const std::regex kRecord(R"(^\[I\]\[ *\d+\]\[logging_test\] writer ([A-H]) seq (\d+) x{40}$)");
    // Next expected number for each writer; the map starts a new id at 0. The counter rises once
    // per record found, whatever its number, so after 0, 1, 3 the 3 is compared with 2. It
    // therefore also counts the writer's records, which catches a missing tail at the end.
    std::map<std::string, int> next;
    int starts = 0, ends = 0;
    for (const auto& line : Lines(ReadFileBytes(path))) {
      std::string body = Body(line);
      if (body == "-------log start") {
        ++starts;
        continue;
      }
      if (body == "-------log end") {
        ++ends;
        continue;
      }
      std::smatch m;
      ASSERT_TRUE(std::regex_match(body, m, kRecord)) << "torn or foreign line: " << line;
      EXPECT_EQ(std::stoi(m[2]), next[m[1]]++) << "lost or out of order for writer " << m[1];
    }
    // Each process writes its own start marker into the shared file, but only End writes an end
    // marker. The ending is wrapped in a wstring so that text is compared, not pointers.
    EXPECT_EQ(starts, c.processes);
    EXPECT_EQ(ends, std::wstring(c.ending) == L"end" ? c.processes : 0);
    for (int p = 0; p < c.processes; ++p) {
      std::string id(1, static_cast<char>('A' + p));
      EXPECT_EQ(next[id], c.records) << "writer " << id;
    }
  }
}

}  // namespace
