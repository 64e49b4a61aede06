/*
 * Owns the archive's names and fills the C structures that point to them. The descriptor is filled
 * once, on construction; params refills one shared structure, so a later call changes what an
 * earlier reference shows.
 */
#include "hostkit/host_input.h"

#include <utility>

namespace hostkit {

namespace {

void hostCodeA() {}
void hostCodeB() {}

const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

const void* hostCodeAddressA() { return reinterpret_cast<const void*>(&hostCodeA); }
const void* hostCodeAddressB() { return reinterpret_cast<const void*>(&hostCodeB); }

HostInput::HostInput(std::string name, std::string tempName, std::string secondName)
    : name_(std::move(name)), tempName_(std::move(tempName)), secondName_(std::move(secondName)) {
  // Points into the member, not the argument, which has been moved from. A copied object would
  // still point here, hence no copying.
  descriptor_.name = name_.c_str();
  descriptor_.tempName = textOrNull(tempName_);
  descriptor_.secondName = textOrNull(secondName_);
  descriptor_.hostCallbackA = hostCodeAddressA();
  descriptor_.hostCallbackB = hostCodeAddressB();
  descriptor_.structSize = sizeof descriptor_;
}

ContainerParams& HostInput::params(uint32_t fieldFlags) {
  params_ = ContainerParams{};
  params_.size = sizeof params_;
  params_.input = &descriptor_;
  params_.fieldFlags = fieldFlags;
  return params_;
}

}  // namespace hostkit
