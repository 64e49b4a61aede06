/*
 * Makes and destroys the module's container through the entries of its descriptor; a missing
 * create entry counts as a refusal.
 */
#include "hostkit/container.h"

#include <utility>

namespace hostkit {

Container::Container(const ViewerInfo& api, std::string archivePath, std::string tempName,
                     std::string secondName)
    : api_(api), input_(std::move(archivePath), std::move(tempName), std::move(secondName)) {}

// The body runs before the members are destroyed, so the input is still alive here.
Container::~Container() { destroy(); }

bool Container::create(uint32_t fieldFlags) {
  destroy();
  if (api_.makeViewer2 != nullptr) handle_ = api_.makeViewer2(&input_.params(fieldFlags));
  return handle_ != nullptr;
}

void Container::destroy() {
  if (handle_ != nullptr) api_.destroy(handle_);
  handle_ = nullptr;
}

}  // namespace hostkit
