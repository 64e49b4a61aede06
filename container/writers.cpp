// The buffered writers behind the page file copy. The buffer exists so that the file sees few,
// large writes: the page lives in 512-byte blocks, and one system call per block would cost more
// than the copy itself.
#include "container/writers.h"

#include <algorithm>
#include <new>

CWriter::CWriter(uint32_t size) : bufferSize(size) {
  // The whole buffer up front: the copy loop must not grow the string piece by piece.
  if (bufferSize != 0 && !pending.reserve(bufferSize)) throw std::bad_alloc();
}

CWriter::~CWriter() = default;

bool CWriter::isOpen() { return true; }

void CWriter::close() { flush(); }

void CWriter::write(const void* data, int64_t count) {
  if (count <= 0) return;
  bytesWritten += count;
  const char* bytes = static_cast<const char*>(data);
  if (bufferSize == 0) {
    if (writeRaw(bytes, count) != count) noteFailure();
    return;
  }
  // Fill the buffer up to bufferSize and hand it on whole; what is left waits for more bytes or
  // for the final flush.
  while (count > 0) {
    const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(bufferSize) - pending.length());
    const int64_t taken = std::min(count, room);
    pending.append(bytes, taken);
    bytes += taken;
    count -= taken;
    if (pending.length() >= static_cast<int64_t>(bufferSize)) flush();
  }
}

void CWriter::flush() {
  // Unbuffered writers hand every write on at once and never hold anything.
  if (bufferSize == 0 || pending.length() == 0) return;
  if (writeRaw(pending.str(), pending.length()) != pending.length()) noteFailure();
  pending.clear();
}

CWriterToFile::~CWriterToFile() {
  try {
    close();
  } catch (...) {
    // Nothing may leave a destructor; the file's own destructor still releases the handle.
  }
}

int32_t CWriterToFile::open(const char* utf8Path) {
  filePos = 0;
  return file.open(utf8Path, DFile::Write | DFile::Create | DFile::Truncate);
}

int64_t CWriterToFile::writeRaw(const void* data, int64_t count) {
  // One system write per piece normally; a short write is continued, a failed one ends the piece.
  const char* bytes = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < count) {
    file.seek(filePos);
    const int64_t written = file.writeBytes(bytes + done, count - done);
    if (written <= 0) return done > 0 ? done : written;
    done += written;
    filePos += written;
  }
  return done;
}

bool CWriterToFile::isOpen() { return file.isOpen(); }

void CWriterToFile::close() {
  if (!file.isOpen()) return;
  flush();
  file.close();
  // A close that reports an error (delayed write-back failure) loses data just as a write does.
  if (file.errorCode() != 0) noteFailure();
}
