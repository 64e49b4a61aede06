// The base of a host memory stream in the plain C layout the module expects of one: a pointer to a
// table of ten operations, then the magic at byte 8. The module calls only write, which goes to the
// derived stream; the other operations answer as a write-only, unseekable stream does.
#pragma once

#include <cstdint>

#include "qvx_parser.h"

namespace hostkit {

class HostStreamBase {
 public:
  HostStreamBase(const HostStreamBase&) = delete;
  HostStreamBase& operator=(const HostStreamBase&) = delete;

  // What the module is given; valid as long as the stream.
  QvxMemoryStream* handle() { return &object_.head; }
  // Another magic makes the module take the stream for a dead one.
  void setMagic(uint32_t magic) { object_.head.magic = magic; }

 protected:
  HostStreamBase();
  virtual ~HostStreamBase() = default;

  // One write of the module: the bytes taken, or -1.
  virtual int32_t write(const void* data, int64_t count) = 0;
  // The answer to the length and position questions.
  virtual int64_t length() const { return -1; }

 private:
  struct Object {  // what the module sees; the owner is ours
    QvxMemoryStream head;
    HostStreamBase* owner;
  };
  static HostStreamBase& from(void* self) { return *static_cast<Object*>(self)->owner; }
  static const QvxStreamOps kOps;

  Object object_;
};

}  // namespace hostkit
