#pragma once
// The project store's commands in the router.
#include "app/router.hpp"

namespace store {

void add_store_commands(ipc::Router& router);

}  // namespace store
