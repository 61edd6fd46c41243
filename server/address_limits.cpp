/*
 * Turns a client's address into a key and keeps, per key, counts of open connections and running
 * registrations, a list of registered names and a token bucket for registrations. Methods that add
 * something reach the entry through Find, which may first evict others to stay within
 * trackedAddresses; plain queries look it up without creating one. OpenConnection pairs with
 * CloseConnection, and RegistrationStarted with RegistrationDone. Both counts also shield an entry
 * from eviction while they are above zero.
 */
#include "server/address_limits.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

namespace mowra::server {

std::string LimitKey(std::string_view address) {
    const std::size_t page = address.find('#');
    const std::string client(address.substr(0, page));
    boost::system::error_code ec;
    const boost::asio::ip::address parsed = boost::asio::ip::make_address(client, ec);
    // Text that does not parse as an address is still limited, under its own spelling.
    if (ec) return client;
    const boost::asio::ip::address_v4 localhost = boost::asio::ip::address_v4::loopback();
    // This must come before the IPv6 checks: to_v6 throws on an IPv4 address.
    if (parsed.is_v4()) return parsed.to_v4() == localhost ? std::string() : client;
    if (parsed.to_v6().is_loopback()) return {};
    if (parsed.to_v6().is_v4_mapped()) {
        // A mapped address gets the same key as its plain IPv4 form, so a client cannot count
        // twice by arriving over both.
        const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6());
        return v4 == localhost ? std::string() : v4.to_string();
    }
    // One subscriber gets a /64 at least: counting single addresses would
    // give it 2^64 allowances.
    boost::asio::ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

AddressLimits::AddressLimits(AddressLimitOptions options) : options_(options) {
    // With zero, Find could make no entry and OpenConnection would refuse each key.
    options_.trackedAddresses = std::max<std::size_t>(options_.trackedAddresses, 1);
}

// The pointer lasts until the entry is erased, so don't hold it across another Find that may
// create: MakeRoom can erase entries.
AddressLimits::Entry* AddressLimits::Find(const std::string& key, bool create) {
    auto it = entries_.find(key);
    if (it != entries_.end()) return &it->second;
    if (!create) return nullptr;
    const Clock::time_point now = Clock::now();
    if (entries_.size() >= options_.trackedAddresses) MakeRoom(now);
    if (entries_.size() >= options_.trackedAddresses) return nullptr;
    Entry& entry = entries_[key];
    entry.tokens = static_cast<double>(options_.registrationBurst);
    entry.refilled = now;
    return &entry;
}

void AddressLimits::Refill(Entry& entry, Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - entry.refilled).count();
    // Find stamps a new entry with its own clock reading, which can be later than the caller's
    // now; the difference is then negative and must not take tokens away.
    if (seconds <= 0) return;
    // With a burst of 4 and 2 a second, 1 token becomes 2 after half a second and stops at 4 after
    // one and a half.
    entry.tokens = std::min(static_cast<double>(options_.registrationBurst),
                            entry.tokens + seconds * options_.registrationsPerSecond);
    entry.refilled = now;
}

bool AddressLimits::Idle(const Entry& entry, Clock::time_point now) const {
    if (entry.connections > 0 || entry.registering > 0 || !entry.names.empty()) return false;
    // Refilling a copy leaves the entry unchanged by the check.
    Entry copy = entry;
    Refill(copy, now);
    return copy.tokens >= static_cast<double>(options_.registrationBurst);
}

void AddressLimits::MakeRoom(Clock::time_point now) {
    // Forgetting an idle address loses nothing. Failing enough of those, an
    // address with no open connection gets a fresh allowance when it comes
    // back: a client with that many addresses is not held by any of them.
    const std::size_t wanted = std::max<std::size_t>(options_.trackedAddresses / 8, 1);
    std::erase_if(entries_, [&](const auto& item) { return Idle(item.second, now); });
    // Stopping short of an eighth free would repeat these full sweeps every few new addresses;
    // with 65536 tracked, 8192 must be free. The inner min keeps the unsigned subtraction from
    // wrapping.
    if (options_.trackedAddresses - std::min(entries_.size(), options_.trackedAddresses) >= wanted) return;
    std::erase_if(entries_,
                  [](const auto& item) { return item.second.connections == 0 && item.second.registering == 0; });
}

bool AddressLimits::OpenConnection(const std::string& key) {
    Entry* entry = Find(key, true);
    if (!entry || entry->connections >= options_.connectionsPerAddress) return false;
    ++entry->connections;
    return true;
}

void AddressLimits::CloseConnection(const std::string& key) {
    Entry* entry = Find(key, false);
    if (entry && entry->connections > 0) --entry->connections;
}

std::size_t AddressLimits::ConnectionsOf(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0 : it->second.connections;
}

bool AddressLimits::TakeRegistration(const std::string& key, Clock::time_point now) {
    Entry* entry = Find(key, true);
    if (!entry) return true;  // only addresses with open connections are tracked now
    Refill(*entry, now);
    // With a burst of 4, four registrations pass at once and the fifth waits for a whole token.
    if (entry->tokens < 1.0) return false;
    entry->tokens -= 1.0;
    return true;
}

bool AddressLimits::AtPlayerLimit(const std::string& key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return options_.playersPerAddress == 0;
    // Registrations under way count too, so several started together cannot pass the limit: 6
    // names and 2 under way reach 8.
    return it->second.names.size() + it->second.registering >= options_.playersPerAddress;
}

std::vector<std::string> AddressLimits::NamesOf(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::vector<std::string>{} : it->second.names;
}

void AddressLimits::KeepNames(const std::string& key, std::vector<std::string> live) {
    if (Entry* entry = Find(key, false)) {
        // Only names it listed: a lookup that raced a registration keeps that one.
        std::erase_if(entry->names,
                      [&](const std::string& name) { return std::find(live.begin(), live.end(), name) == live.end(); });
    }
}

void AddressLimits::RegistrationStarted(const std::string& key) {
    if (Entry* entry = Find(key, true)) ++entry->registering;
}

void AddressLimits::RegistrationDone(const std::string& key, const std::string& name, bool accepted) {
    // Only an accepted name is worth a new entry; a refusal without one has nothing to undo.
    Entry* entry = Find(key, accepted);
    if (!entry) return;
    // The start may have gone uncounted when the table was full, hence the check against wrapping
    // below zero.
    if (entry->registering > 0) --entry->registering;
    if (accepted && std::find(entry->names.begin(), entry->names.end(), name) == entry->names.end())
        entry->names.push_back(name);
}

}  // namespace mowra::server
