// The store the server tests run against: memory, or with
// MOWRA_TEST_STORE=redis a redis-server of the test process's own, emptied
// before every server that uses it.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/redis_process.h"

namespace mowra::server::testing {

inline bool TestOnRedis() {
    const char* store = std::getenv("MOWRA_TEST_STORE");
    return store && std::string_view(store) == "redis";
}

// Started on first use, stopped when the test process ends.
inline RedisProcess& TestRedis() {
    static RedisProcess redis;
    return redis;
}

// "memory", or the URL of an emptied TestRedis().
inline std::string FreshTestStore() {
    if (!TestOnRedis()) return "memory";
    TestRedis().Command({"FLUSHALL"});
    return TestRedis().Url();
}

// Options for the real program: none for memory.
inline std::vector<std::string> TestStoreArgs() {
    if (!TestOnRedis()) return {};
    return {"--store", FreshTestStore()};
}

}  // namespace mowra::server::testing
