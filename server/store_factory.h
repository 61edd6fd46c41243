// The store named by --store.
#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

#include "server/options.h"
#include "server/redis_connection.h"
#include "server/store.h"
#include "server/types.h"

namespace mowra::server {

// Connects a Redis store before returning it; throws RedisFailure when it
// cannot be reached.
std::shared_ptr<Store> MakeStore(boost::asio::io_context& io, const ServerOptions& options, EventLog log);

}  // namespace mowra::server
