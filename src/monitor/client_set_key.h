#pragma once

#include <string>
#include <vector>

#include "snapshot/records.h"

namespace sonarel {

// The identities of all clients, sorted and joined with ",": equal for the
// same set of capturing processes in any sweep order.
std::string clientSetKey(const std::vector<Client>& clients);

}  // namespace sonarel
