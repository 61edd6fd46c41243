/*
 * Keeps players, games and strangers in plain containers and lets callers reach them only through
 * a transaction. Run hands the transaction a View that works directly on the store's members, so
 * changes take effect at once and there is no rollback. Wakes requested meanwhile are gathered in
 * the View and delivered after the transaction and its completion callback.
 */
#include "server/memory_store.h"

namespace mowra::server {

namespace {
// Strangers are remembered this long, and this many at most.
constexpr WallMillis kStrangerMemory = 60000;
constexpr std::size_t kMaxStrangers = 1024;
}  // namespace

class MemoryStore::View final : public StoreView {
public:
    explicit View(MemoryStore& store) : s_(store) {}

    // Counts requests only for registered names, so serials_ gains no entries for strangers.
    // RequestSerial reports 0 for a name without a count.
    void NoteRequest(const std::string& name, WallMillis now) override {
        auto it = s_.players_.find(name);
        if (it == s_.players_.end()) return;
        it->second.lastSeen = now;
        ++s_.serials_[name];
    }
    std::uint64_t RequestSerial(const std::string& name) override {
        auto it = s_.serials_.find(name);
        return it == s_.serials_.end() ? 0 : it->second;
    }
    void Touch(const std::string& name, WallMillis now) override {
        auto it = s_.players_.find(name);
        if (it != s_.players_.end()) it->second.lastSeen = now;
    }

    // The pointer leads into the map itself: writes through it change the store, and it stays
    // valid until that player is erased, even if the map grows.
    PlayerRecord* FindPlayer(const std::string& name) override {
        auto it = s_.players_.find(name);
        return it == s_.players_.end() ? nullptr : &it->second.record;
    }
    PlayerRecord& AddPlayer(const std::string& name, WallMillis now) override {
        PlayerEntry& entry = s_.players_[name];
        // A name already present gets a blank record, but its request count carries on; only
        // ErasePlayer drops that.
        entry.record = PlayerRecord{};
        entry.record.name = name;
        entry.lastSeen = now;
        return entry.record;
    }
    void ErasePlayer(const std::string& name) override {
        s_.players_.erase(name);
        s_.serials_.erase(name);
    }
    GameRecord* FindGame(std::uint64_t id) override {
        auto it = s_.games_.find(id);
        return it == s_.games_.end() ? nullptr : &it->second;
    }
    GameRecord& AddGame() override {
        // Ids start at 1 and only go up, so the id of an erased game is not handed out again.
        const std::uint64_t id = s_.nextGameId_++;
        GameRecord& game = s_.games_[id];
        game.id = id;
        return game;
    }
    void EraseGame(std::uint64_t id) override { s_.games_.erase(id); }

    std::string PairingHolder() override { return s_.pairingHolder_; }
    void SetPairingHolder(const std::string& name) override { s_.pairingHolder_ = name; }

    std::size_t OnlineCount() override { return s_.players_.size(); }
    std::vector<std::string> SilentPlayers(WallMillis cutoff, std::size_t limit) override {
        std::vector<std::string> silent;
        for (const auto& [name, entry] : s_.players_) {
            if (silent.size() >= limit) break;
            // Strict comparison: a player last seen exactly at the cutoff stays. The map has no
            // order, so when the limit cuts the list short, which names come first is arbitrary.
            if (entry.lastSeen < cutoff) silent.push_back(name);
        }
        return silent;
    }
    std::vector<std::uint64_t> BotGames() override {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, game] : s_.games_)
            if (game.bot && game.Running()) ids.push_back(id);
        return ids;
    }

    int StrangerAnswers(const std::string& name) override {
        ForgetOldStrangers();
        auto it = s_.strangers_.find(name);
        return it == s_.strangers_.end() ? 0 : it->second.answers;
    }
    void NoteStrangerAnswer(const std::string& name, int answers) override {
        auto [it, added] = s_.strangers_.try_emplace(name);
        it->second.answers = answers;
        // Only the first answer sets the time and the place in the queue. Later ones update the
        // count without extending the 60 seconds.
        if (!added) return;
        it->second.since = WallNow();
        s_.strangerOrder_.push_back(name);
        // The 1025th place pushes out the front one, which bounds memory even when many names
        // arrive within the 60 seconds.
        if (s_.strangerOrder_.size() > kMaxStrangers) {
            s_.strangers_.erase(s_.strangerOrder_.front());
            s_.strangerOrder_.pop_front();
        }
    }
    void ForgetStranger(const std::string& name) override { s_.strangers_.erase(name); }

    void Wake(const std::string& name) override { wakes.push_back(name); }

    std::vector<std::string> wakes;

private:
    // Works from the front of the queue and stops at the first name still inside the window, so a
    // call costs little when nothing has expired.
    void ForgetOldStrangers() {
        const WallMillis cutoff = WallNow() - kStrangerMemory;
        while (!s_.strangerOrder_.empty()) {
            auto it = s_.strangers_.find(s_.strangerOrder_.front());
            // Names forgotten earlier (registered again) leave their place behind.
            if (it != s_.strangers_.end() && it->second.since >= cutoff) break;
            if (it != s_.strangers_.end()) s_.strangers_.erase(it);
            s_.strangerOrder_.pop_front();
        }
    }

    MemoryStore& s_;
};

void MemoryStore::Run(const std::string& /*player*/, Transaction transaction, Done done) {
    View view(*this);
    transaction(view);
    // The completion callback comes before the wakes, so the caller has its result before other
    // players are told. Both run on this stack, before Run returns.
    if (done) done(true);
    if (wake_)
        for (const std::string& name : view.wakes) wake_(name, 0);
}

StoreCounts MemoryStore::Counts() const {
    StoreCounts counts;
    counts.players = players_.size();
    counts.games = games_.size();
    for (const auto& [id, game] : games_)
        if (game.Running()) ++counts.gamesRunning;
    return counts;
}

}  // namespace mowra::server
