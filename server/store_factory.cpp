/*
 * Turns the --store setting into a started store: the word memory gives a MemoryStore, and any
 * other text must parse as a Redis address. For Redis the credentials are gathered before the
 * store is built, and Start must return before the caller gets it. Failures on the way, a
 * RedisFailure included, come back as an Error with a message.
 */
#include "server/store_factory.h"

#include <cstdlib>
#include <fstream>

#include "server/memory_store.h"
#include "server/redis_store.h"

namespace mowra::server {

namespace {

// The password's first line; kept out of every message.
Result<std::string> ReadPasswordFile(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return Error{"cannot read the store password file " + path};
    // getline leaves the '\r' of a CRLF file in place, and it would become part of the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return Error{"the store password file " + path + " has an empty first line"};
    return line;
}

Result<RedisAuth> AuthFrom(const ServerOptions& options) {
    RedisAuth auth;
    auth.user = options.storeUser;
    if (!options.storePasswordFile.empty()) {
        // The variable is looked at only when no password file is named, and an empty one counts
        // as unset.
        MOWRA_TRY(auth.password, ReadPasswordFile(options.storePasswordFile));
    } else if (const char* password = std::getenv("MOWRA_REDIS_PASSWORD"); password && *password) {
        auth.password = password;
    }
    // A password without a user is accepted; a user without a password is not.
    if (!auth.user.empty() && auth.password.empty())
        return Error{"--store-user " + auth.user +
                     " needs a password (--store-password-file, or MOWRA_REDIS_PASSWORD)"};
    return auth;
}

}  // namespace

Result<std::shared_ptr<Store>> MakeStore(boost::asio::io_context& io, const ServerOptions& options, EventLog log) {
    if (options.store == "memory") return std::shared_ptr<Store>(std::make_shared<MemoryStore>());
    RedisStoreOptions redis;
    if (!ParseRedisUrl(options.store, redis.address)) return Error{"bad store setting '" + options.store + "'"};
    MOWRA_TRY(redis.address.auth, AuthFrom(options));
    redis.silence = options.lobby.silence.count();
    // The store's connections throw RedisFailure; at start-up it ends here.
    try {
        auto store = std::make_shared<RedisStore>(io, redis, std::move(log));
        store->Start();
        return std::shared_ptr<Store>(std::move(store));
    } catch (const RedisFailure& failure) {
        return Error{failure.what};
    }
}

}  // namespace mowra::server
