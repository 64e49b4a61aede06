// The input descriptor a host hands to the create entry: the archive's names, kept alive with it, and
// two code addresses of the host.
#pragma once

#include <cstdint>
#include <string>

#include "qvx_parser.h"

namespace hostkit {

// Executable addresses of the host, for the input descriptor's code fields. The module only checks
// that they are code addresses of the process; it never calls them.
const void* hostCodeAddressA();
const void* hostCodeAddressB();

class HostInput {
 public:
  // Empty temporary and second names are passed as null.
  explicit HostInput(std::string name, std::string tempName = "", std::string secondName = "");
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  InputDescriptor& descriptor() { return descriptor_; }
  // The create entry's parameters for this input.
  ContainerParams& params(uint32_t fieldFlags);

 private:
  std::string name_, tempName_, secondName_;
  InputDescriptor descriptor_{};
  ContainerParams params_{};
};

}  // namespace hostkit
