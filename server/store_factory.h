// The store named by --store.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

#include "base/result.h"
#include "server/options.h"
#include "server/redis_connection.h"
#include "server/store.h"
#include "server/types.h"

namespace mowra::server {

// Connects a Redis store before returning it; an error says why it cannot be
// used (unreachable, a password refused or unreadable, a Redis that would evict).
Result<std::shared_ptr<Store>> MakeStore(boost::asio::io_context& io, const ServerOptions& options, EventLog log);

}  // namespace mowra::server
