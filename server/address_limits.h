// What one client address may take: open connections, registered players and
// registrations a second. The global limits (--max-connections,
// --max-players) stay; these keep one address from taking all of them.
//
// The bookkeeping is bounded itself: at most `trackedAddresses` addresses are
// remembered. An address with nothing open, a full allowance of registrations
// and no names is the same as one never seen and is forgotten first; when the
// table is still full, addresses with no open connection are forgotten (their
// registrations and names start afresh). Addresses with open connections are
// never forgotten: there are at most --max-connections of them.
//
// It runs on the server's one io thread; nothing is locked.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mowra::server {

struct AddressLimitOptions {
    std::size_t connectionsPerAddress = 64;
    std::size_t playersPerAddress = 8;
    double registrationsPerSecond = 2.0;
    std::size_t registrationBurst = 4;
    std::size_t trackedAddresses = 65536;
};

// The address a limit counts for a client: the address itself, an IPv6
// address's /64 network (one subscriber's), and for a page behind the
// WebSocket bridge ("ADDR#PAGE") the address without the page. Empty for
// this machine's own loopback address (127.0.0.1, ::1): whatever comes from
// there is a balancer on this machine not trusted for X-Real-IP, or a
// program of the operator's, and only the global limits apply to it.
std::string LimitKey(std::string_view address);

class AddressLimits {
public:
    using Clock = std::chrono::steady_clock;

    explicit AddressLimits(AddressLimitOptions options);

    // One more open connection from `key`; false (nothing counted) when it
    // has its limit open already.
    bool OpenConnection(const std::string& key);
    void CloseConnection(const std::string& key);
    std::size_t ConnectionsOf(const std::string& key) const;

    // Takes one registration from `key`'s allowance; false when it is used up.
    bool TakeRegistration(const std::string& key, Clock::time_point now);

    // Names registered from `key` by this process that may still be online,
    // with registrations of it under way. Only when they reach the limit must
    // they be looked up (KeepNames) before another registration is let in.
    bool AtPlayerLimit(const std::string& key) const;
    std::vector<std::string> NamesOf(const std::string& key) const;
    // The names of `key` found still registered from it.
    void KeepNames(const std::string& key, std::vector<std::string> live);
    // A registration of `key` starts (counted until RegistrationDone).
    void RegistrationStarted(const std::string& key);
    // It ended: `name` is registered from `key` when `accepted`.
    void RegistrationDone(const std::string& key, const std::string& name, bool accepted);

    std::size_t Tracked() const { return entries_.size(); }
    const AddressLimitOptions& LimitOptions() const { return options_; }

private:
    struct Entry {
        std::size_t connections = 0;
        std::size_t registering = 0;
        double tokens = 0;
        Clock::time_point refilled{};
        std::vector<std::string> names;
    };

    // The entry of `key`, made when missing; null when the table is full of
    // addresses that cannot be forgotten.
    Entry* Find(const std::string& key, bool create);
    void Refill(Entry& entry, Clock::time_point now) const;
    bool Idle(const Entry& entry, Clock::time_point now) const;
    void MakeRoom(Clock::time_point now);

    AddressLimitOptions options_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace mowra::server
