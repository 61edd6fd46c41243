/*
 * Picks the lobby's store from one setting: "memory" stays in this process, other text must parse
 * as a Redis URL.
 */
#include "server/store_factory.h"

#include "server/memory_store.h"
#include "server/redis_store.h"

namespace mowra::server {

std::shared_ptr<Store> MakeStore(boost::asio::io_context& io, const ServerOptions& options, EventLog log) {
    if (options.store == "memory") return std::make_shared<MemoryStore>();
    RedisStoreOptions redis;
    if (!ParseRedisUrl(options.store, redis.address)) throw RedisFailure{"bad store setting '" + options.store + "'"};
    redis.silence = options.lobby.silence.count();
    auto store = std::make_shared<RedisStore>(io, redis, std::move(log));
    // Started here, so callers get a running store.
    store->Start();
    return store;
}

}  // namespace mowra::server
