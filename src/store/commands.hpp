#pragma once
// The project store's commands in the router.
#include "app/router.hpp"

namespace store {

void add_store_commands(app::Router& router);

}  // namespace store
