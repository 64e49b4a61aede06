#include "foundation/debug_log.h"

#include <algorithm>
#include <cstring>
#include <exception>

DDebugLog* gDebugLog = nullptr;

namespace {

// What logActive() reads while no log exists. Constant-initialised, like the pointer to it, so it
// holds before any static constructor runs.
constinit std::atomic<bool> noLogEnabled{false};

}  // namespace

std::atomic<bool>* gDebugLogEnabled = &noLogEnabled;

namespace {

// The module's one log. Built at load time; gDebugLog is constant-initialised to null before it, so
// static objects elsewhere that log during their own construction see an inactive log.
DDebugLog processLog;

// Log calls must look free of side effects to the caller's error handling: whatever the callback,
// the file or the thread table do to the thread's last error code is undone on the way out.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(platform::lastError()) {}
  ~LastErrorKeeper() {
    if (platform::lastError() != saved_) platform::setLastError(saved_);
  }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  uint32_t saved_;
};

bool isTruncCommand(const char* text) {
  static constexpr char kCommand[] = "$trunc";
  for (int i = 0;; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kCommand[i]) return false;
    if (c == 0) return true;
  }
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

void appendText(DString& out, const char* text) {
  if (text != nullptr) out.append(text);
}

void appendHexByte(DString& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.appendChar(kDigits[byte >> 4]);
  out.appendChar(kDigits[byte & 0xF]);
}

// C0 controls and DEL; the UTF-8 form of a C1 control is 0xC2 followed by 0x80..0x9F.
bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool isC1Control(const unsigned char* p) { return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; }

// Deeply nested traces stop indenting at 10 tabs; past 20 (or below 1) the depth is taken as broken.
int tabsForDepth(int32_t depth) {
  if (depth >= 1 && depth <= 10) return depth;
  if (depth >= 11 && depth <= 20) return 10;
  return 0;
}

bool isTrailingSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

DDebugLog::DDebugLog() {
  try {
    threadIds_.reserve(kInitialThreadSlots);
    setFileNames();
  } catch (const std::exception&) {
    // A failed allocation at load must not end the host: the table grows when threads log.
    logFileName_.clear();
    baseLogFileName_.clear();
  }
  if (gDebugLog == nullptr) {
    gDebugLog = this;
    gDebugLogEnabled = &enabled;
  }
}

DDebugLog::~DDebugLog() {
  enabled.store(false);
  {
    std::lock_guard<platform::Lock> guard(lock_);
    closeFileLocked();
  }
  if (gDebugLog == this) {
    gDebugLogEnabled = &noLogEnabled;
    gDebugLog = nullptr;
  }
}

void DDebugLog::log(const char* text) {
  if (!enabled.load(std::memory_order_relaxed) || text == nullptr) return;
  LastErrorKeeper keeper;
  // Only a text logged as exactly the command is one: never a piece of a longer text, never a
  // value that came from an archive.
  if (text[0] == '$' && isTruncCommand(text)) {
    restartFile();
    return;
  }
  logLines(text);
}

void DDebugLog::logLines(const char* text) {
  if (std::strchr(text, '\n') != nullptr) {
    logPieces(text);
    return;
  }
  deliverLine(text);
}

// Each CR and LF ends a piece; blank pieces are dropped and every other one is logged on its own,
// so each gets its own prefix.
void DDebugLog::logPieces(const char* text) {
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p != 0 && !isLineBreak(*p)) continue;
    DStringFixedBuffer<256> piece;
    piece.append(start, p - start);
    if (!isBlank(piece.str())) deliverLine(piece.str());
    if (*p == 0) return;
    start = p + 1;
  }
}

void DDebugLog::appendArchiveText(DString& out, const char* text) {
  if (text == nullptr) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned char* plain = p;
    while (*p != 0 && !isControlByte(*p) && !isC1Control(p)) ++p;
    out.append(reinterpret_cast<const char*>(plain), p - plain);
    if (*p == 0) return;
    out.appendChar('\\');
    if (isC1Control(p)) {
      out.append("u00");
      appendHexByte(out, p[1]);
      p += 2;
      continue;
    }
    switch (*p) {
      case '\n':
        out.appendChar('n');
        break;
      case '\r':
        out.appendChar('r');
        break;
      case '\t':
        out.appendChar('t');
        break;
      default:
        out.appendChar('x');
        appendHexByte(out, *p);
    }
    ++p;
  }
}

void DDebugLog::logArchiveText(const char* text) {
  if (!enabled.load(std::memory_order_relaxed) || text == nullptr) return;
  LastErrorKeeper keeper;
  DStringFixedBuffer<256> line;
  appendArchiveText(line, text);
  deliverLine(line.str());
}

void DDebugLog::deliverLine(const char* text) {
  int32_t threadCount = 0;
  int32_t number;
  {
    std::lock_guard<platform::Lock> guard(lock_);
    number = threadNumberLocked(&threadCount);
  }
  DStringFixedBuffer<256> line;
  if (threadCount > 1) {
    line.appendChar('[');
    line.appendInt(number);
    line.append("]  ");
  }
  for (int tabs = tabsForDepth(depthOf(number)); tabs > 0; --tabs) line.appendChar('\t');
  line.append(text);
  line.append("\r\n");

  // The host's callback runs outside the lock: a slow host must not serialise every thread's
  // logging, and a callback that logs again must not deadlock.
  LineCallback callback = lineCallback_.load(std::memory_order_acquire);
  if (callback != nullptr) callback(line.str());
  if (fileOpen_.load(std::memory_order_acquire)) writeToFile(line.str(), line.length());
}

void DDebugLog::logPair(const char* text, const char* detail) {
  if (!enabled.load(std::memory_order_relaxed)) return;
  LastErrorKeeper keeper;
  logJoined("", text, nullptr, detail, "");
}

void DDebugLog::logValue(const char* text, int64_t value) {
  if (!enabled.load(std::memory_order_relaxed) || text == nullptr) return;
  LastErrorKeeper keeper;
  DStringFixedBuffer<256> line;
  line.append(text);
  line.appendChar(' ');
  line.appendGroupedInt64(value);
  line.append(" (0x");
  line.appendGroupedHex64(value);
  line.appendChar(')');
  log(line.str());
}

void DDebugLog::logFileInfo(const char* name, const char* detail) {
  if (!enabled.load(std::memory_order_relaxed)) return;
  LastErrorKeeper keeper;
  logJoined("File:  ", nullptr, name, detail, "");
}

void DDebugLog::enter(const char* name, const char* details) {
  if (!enabled.load(std::memory_order_relaxed)) return;
  LastErrorKeeper keeper;
  logJoined("<", name, nullptr, details, ">");
  // Raised after the entry line, so that line stands at the outer indentation.
  changeDepth(+1);
}

void DDebugLog::leave(const char* name, const char* details) {
  if (!enabled.load(std::memory_order_relaxed)) return;
  LastErrorKeeper keeper;
  // Lowered before the exit line, so it lines up with its entry line.
  changeDepth(-1);
  logJoined("</", name, nullptr, details, ">");
}

// The blank always stands between the two texts, also when either is empty or null. The values
// may quote an archive: escaped, and never taken for the command.
void DDebugLog::logJoined(const char* prefix, const char* fixedFirst, const char* first, const char* second,
                          const char* suffix) {
  DStringFixedBuffer<256> line;
  line.append(prefix);
  appendText(line, fixedFirst);
  appendArchiveText(line, first);
  line.appendChar(' ');
  appendArchiveText(line, second);
  line.append(suffix);
  logLines(line.str());
}

void DDebugLog::changeDepth(int32_t delta) {
  int32_t number = threadNumber();
  if (number < kDepthSlots) depth_[number].fetch_add(delta, std::memory_order_relaxed);
}

int32_t DDebugLog::depthOf(int32_t threadNumber) const {
  if (threadNumber <= 0 || threadNumber >= kDepthSlots) return 0;
  return depth_[threadNumber].load(std::memory_order_relaxed);
}

int32_t DDebugLog::threadNumber() {
  LastErrorKeeper keeper;
  std::lock_guard<platform::Lock> guard(lock_);
  int32_t count = 0;
  return threadNumberLocked(&count);
}

// Threads keep their number for the life of the log: entries are never removed.
int32_t DDebugLog::threadNumberLocked(int32_t* threadCountNow) {
  uint64_t id = platform::currentThreadId();
  auto found = std::find(threadIds_.begin(), threadIds_.end(), id);
  if (found == threadIds_.end()) {
    if (threadIds_.size() == threadIds_.capacity()) {
      threadIds_.reserve(std::max(threadIds_.size() + 1, 2 * threadIds_.capacity()));
    }
    threadIds_.push_back(id);
    ++threadCount_;
    found = threadIds_.end() - 1;
  }
  *threadCountNow = threadCount_;
  return static_cast<int32_t>(found - threadIds_.begin()) + 1;
}

void DDebugLog::setLineCallback(LineCallback cb) {
  LastErrorKeeper keeper;
  lineCallback_.store(cb, std::memory_order_release);
  if (cb == nullptr && !fileOpen_.load(std::memory_order_acquire)) {
    enabled.store(false);
    return;
  }
  enabled.store(true);
  debugOutput("Quellvox Engine: Logging enabled");
}

void DFunctionTrace::begin() { gDebugLog->enter(name_, detailsText()); }

void DFunctionTrace::end() noexcept {
  // Runs in destructors, also during unwinding: a log that cannot grow its line loses the line.
  try {
    DDebugLog* log = gDebugLog;
    if (log != nullptr) log->leave(name_, detailsText());
  } catch (...) {
  }
}

void debugOutput(const char* utf8Text) {
  // The POSIX debugger output takes UTF-8 as it is: no round trip through UTF-16.
  platform::debuggerOutput(utf8Text != nullptr ? utf8Text : "");
  platform::debuggerOutput("\r\n");
}

void debugOutputValue(const char* text, int64_t value) {
  DStringFixedBuffer<256> line;
  appendText(line, text);
  line.appendChar(' ');
  line.appendGroupedInt64(value);
  debugOutput(line.str());
}

void systemErrorText(DString& out, uint32_t code) {
  if (code == 0xFFFFFFFFu || code == 0xFFFFFFFEu) code = platform::lastError();
  if (code == 0) return;
  // 1024 UTF-16 units of message can take up to three bytes each in UTF-8.
  char message[3 * 1024];
  out.clear();
  if (platform::errorText(code, message, sizeof message)) out.append(message);
  int64_t length = out.length();
  while (length > 0 && isTrailingSpace(out.str()[length - 1])) --length;
  out.setLength(length);
  out.append(" (");
  out.appendInt(static_cast<int32_t>(code));
  out.appendChar(')');
}
