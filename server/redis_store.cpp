#include "server/redis_store.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>

#include <boost/asio/post.hpp>
#include <hiredis/hiredis.h>

#include "server/store_records.h"

namespace mowra::server {

namespace {
const std::string kPlayers = "mowra:players";               // set of names
const std::string kSeen = "mowra:seen";                     // sorted set: name by last request
const std::string kGames = "mowra:games";                   // set of game ids
const std::string kRunning = "mowra:running";               // set of ids of running games
const std::string kBots = "mowra:bots";                     // running games against the computer
const std::string kPairing = "mowra:pairing";               // the waiting player whose poll is held
const std::string kNextGame = "mowra:nextgame";             // counter
const std::string kStrangerTimes = "mowra:gone";            // sorted set: unknown name by first answer
const std::string kStrangerAnswers = "mowra:gone:answers";  // hash: unknown name -> answers
// Every write renews it; a game nobody writes to for this long is gone.
constexpr WallMillis kGameTtl = 6 * 3600 * 1000;
constexpr WallMillis kStrangerTtl = 60000;
// Unknown names remembered at most, as the memory store does: a flood of
// made-up names costs Redis no more than this.
constexpr int kMaxStrangers = 1024;
// Forgets unknown names remembered too long, notes this one's answers (its
// time kept from its first answer), then forgets the oldest beyond the bound:
// one step, so that nothing is left behind.
// KEYS: times, answers. ARGV: name, answers, now, ttl, bound.
const std::string kNoteStrangerScript = R"(
local now = tonumber(ARGV[3])
local ttl = tonumber(ARGV[4])
local function forget(names)
  for _, name in ipairs(names) do
    redis.call('ZREM', KEYS[1], name)
    redis.call('HDEL', KEYS[2], name)
  end
end
forget(redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', '(' .. (now - ttl)))
redis.call('ZADD', KEYS[1], 'NX', now, ARGV[1])
redis.call('HSET', KEYS[2], ARGV[1], ARGV[2])
local over = redis.call('ZCARD', KEYS[1]) - tonumber(ARGV[5])
if over > 0 then forget(redis.call('ZRANGE', KEYS[1], 0, over - 1)) end
redis.call('PEXPIRE', KEYS[1], ttl)
redis.call('PEXPIRE', KEYS[2], ttl)
return 0
)";
// A transaction that keeps meeting other processes' changes gives up.
constexpr int kMaxAttempts = 64;
// A hold may end this much later than it was set to (a busy process, another
// machine's clock): a newer request within it still releases the held poll.
constexpr WallMillis kHeldPollSlack = 2000;

// Writes that may be lost: Redis keeps them in memory and logs none of them
// to its append-only file, so they cost no fsync. KEYS[i] is set to
// ARGV[2i-1], expiring after ARGV[2i] ms ("0": never).
const std::string kUnloggedSet =
    "redis.set_repl(redis.REPL_NONE) "
    "for i, key in ipairs(KEYS) do "
    "if ARGV[2 * i] == '0' then redis.call('SET', key, ARGV[2 * i - 1]) "
    "else redis.call('SET', key, ARGV[2 * i - 1], 'PX', ARGV[2 * i]) end "
    "end return 0";

// What every request changes in its player's record, a poll without news
// nothing else: where the player's requests stand, until when one is held.
// Lost with a crash of Redis, they cost at most a request answered WPAIR or
// a held poll released at its hold's end instead of at once.
bool SameBeyondRequestOrder(PlayerRecord a, PlayerRecord b) {
    a.lastOrder = b.lastOrder = 0;
    a.lastOrderAt = b.lastOrderAt = 0;
    a.pollHeldUntil = b.pollHeldUntil = 0;
    return EncodePlayer(a) == EncodePlayer(b);
}

std::string PlayerKey(const std::string& name) { return "mowra:p:" + name; }
std::string SerialKey(const std::string& name) { return "mowra:s:" + name; }
std::string GameKey(std::uint64_t id) { return "mowra:g:" + std::to_string(id); }

bool IsNil(const redisReply* r) { return r->type == REDIS_REPLY_NIL; }
std::string TextOf(const redisReply* r) {
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
        return std::string(r->str, r->len);
    return {};
}
long long IntegerOf(const redisReply* r) {
    if (r->type == REDIS_REPLY_INTEGER) return r->integer;
    if (r->type == REDIS_REPLY_STRING) {
        try {
            return std::stoll(std::string(r->str, r->len));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Joins host name and process id, so host "web 1" with pid 42 gives "web_1:42". The last byte of
// the buffer is kept out of the call so that the name stays terminated.
std::string ThisProcess() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string name = host;
    for (char& c : name)
        if (c == ' ') c = '_';
    return (name.empty() ? "host" : name) + ":" + std::to_string(getpid());
}
}  // namespace

class RedisStore::View final : public StoreView {
public:
    View(RedisStore& store, RedisConnection& connection) : store_(store), c_(connection) {}

    void NoteRequest(const std::string& name, WallMillis now) override {
        Player& p = LoadPlayer(name);
        Touch(name, now);
        // Written with the transaction: its key is watched, so no other
        // request of this name can take the same number. The key is not
        // logged, so a restarted Redis may have an older number or none:
        // the clock keeps a new one above any a process may still hold.
        p.serial = std::max(p.serial + 1, static_cast<std::uint64_t>(now) * 1000);
        p.serialChanged = true;
        p.releaseHeld = p.record && p.record->pollHeldUntil != 0 && now <= p.record->pollHeldUntil + kHeldPollSlack;
    }
    std::uint64_t RequestSerial(const std::string& name) override { return LoadPlayer(name).serial; }
    void Touch(const std::string& name, WallMillis now) override {
        // Written at most every kSeenRefresh, so that a poll without news
        // writes nothing that must be logged; SilentPlayers allows for it.
        if (auto it = players_.find(name); it != players_.end()) {
            if (it->second.seenAt >= 0 && now - it->second.seenAt < SeenRefresh()) return;
            it->second.seenAt = now;
        }
        Queue({"ZADD", kSeen, "XX", std::to_string(now), name});
    }

    // The pointer leads into the cached record: changes made through it are found at commit by
    // comparison, with no call to save them. It is valid until the player is erased or the View
    // ends.
    PlayerRecord* FindPlayer(const std::string& name) override {
        Player& p = LoadPlayer(name);
        return p.record ? &*p.record : nullptr;
    }
    PlayerRecord& AddPlayer(const std::string& name, WallMillis now) override {
        Player& p = LoadPlayer(name);
        // A stored record that could not be decoded still has its name in the set, so SCARD has
        // counted it already and the difference must not grow.
        if (!p.record && !p.existed) ++onlineDelta_;
        p.record = PlayerRecord{};
        p.record->name = name;
        p.addedAt = now;
        return *p.record;
    }
    // Only empties the cached record; the deletes are made in CollectWrites, and only for a player
    // that was stored. One added and erased in the same transaction leaves no record behind.
    void ErasePlayer(const std::string& name) override {
        Player& p = LoadPlayer(name);
        if (p.record) --onlineDelta_;
        p.record.reset();
    }

    GameRecord* FindGame(std::uint64_t id) override {
        Game& g = LoadGame(id);
        return g.record ? &*g.record : nullptr;
    }
    // The id is needed at once, so INCR runs ahead of the transaction. A refused commit therefore
    // leaves a gap in the ids, but two processes never get the same one. The new game has existed
    // == false, so it is written whatever its content.
    GameRecord& AddGame() override {
        std::uint64_t id = 0;
        Queue({"INCR", kNextGame}, [&id](const redisReply* r) { id = static_cast<std::uint64_t>(IntegerOf(r)); });
        Flush();
        Game& g = games_[id];
        g.loaded = true;
        g.record = GameRecord{};
        g.record->id = id;
        return *g.record;
    }
    // Loads the game first, because the deletes are written only when it is known to have existed.
    void EraseGame(std::uint64_t id) override { LoadGame(id).record.reset(); }

    // Reads the key once and watches it from then on, so two transactions that both saw the same
    // waiting player cannot both commit.
    std::string PairingHolder() override {
        if (!holder_) {
            Queue({"WATCH", kPairing});
            Queue({"GET", kPairing}, [this](const redisReply* r) {
                holder_ = TextOf(r);
                holderOriginal_ = *holder_;
            });
            Flush();
        }
        return *holder_;
    }
    void SetPairingHolder(const std::string& name) override {
        // Needed even when the old holder does not matter: it sets the watch and the original
        // value that CollectWrites compares with.
        PairingHolder();
        holder_ = name;
    }

    std::size_t OnlineCount() override {
        if (!online_) {
            Queue({"SCARD", kPlayers}, [this](const redisReply* r) { online_ = IntegerOf(r); });
            Flush();
        }
        // The stored count plus this transaction's own changes: 5 stored and one player added give
        // 6 before anything is committed. The set is not watched, so another process may change it
        // meanwhile.
        return static_cast<std::size_t>(std::max<long long>(0, *online_ + onlineDelta_));
    }

    std::size_t OnlineCountForLimit() override {
        // Watched: a registration at another process between this count and
        // the commit makes the commit fail and the rules run on the new count.
        Queue({"WATCH", kPlayers});
        Queue({"SCARD", kPlayers}, [this](const redisReply* r) { online_ = IntegerOf(r); });
        Flush();
        return static_cast<std::size_t>(std::max<long long>(0, *online_ + onlineDelta_));
    }

    std::vector<std::string> SilentPlayers(WallMillis cutoff, std::size_t limit) override {
        std::vector<std::string> names;
        // A last-seen time may be up to kSeenRefresh older than the request:
        // a player is dropped that much later rather than ever sooner.
        cutoff -= SeenRefresh();
        Queue({"ZRANGEBYSCORE", kSeen, "-inf", "(" + std::to_string(cutoff), "LIMIT", "0", std::to_string(limit)},
              [&names](const redisReply* r) {
                  for (std::size_t i = 0; r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i)
                      names.push_back(TextOf(r->element[i]));
              });
        QueueCounts();  // the counts for /status come along
        Flush();
        silent_.insert(silent_.end(), names.begin(), names.end());
        return names;
    }
    std::vector<std::uint64_t> BotGames() override {
        std::vector<std::uint64_t> ids;
        Queue({"SMEMBERS", kBots}, [&ids](const redisReply* r) {
            for (std::size_t i = 0; r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i)
                ids.push_back(static_cast<std::uint64_t>(IntegerOf(r->element[i])));
        });
        Flush();
        return ids;
    }

    int StrangerAnswers(const std::string& name) override {
        int answers = 0;
        WallMillis since = 0;
        Queue({"HGET", kStrangerAnswers, name},
              [&answers](const redisReply* r) { answers = static_cast<int>(IntegerOf(r)); });
        Queue({"ZSCORE", kStrangerTimes, name}, [&since](const redisReply* r) { since = IntegerOf(r); });
        Flush();
        return since != 0 && since >= WallNow() - kStrangerTtl ? answers : 0;
    }
    void NoteStrangerAnswer(const std::string& name, int answers) override {
        writes_.push_back({"EVAL", kNoteStrangerScript, "2", kStrangerTimes, kStrangerAnswers, name,
                           std::to_string(answers), std::to_string(WallNow()), std::to_string(kStrangerTtl),
                           std::to_string(kMaxStrangers)});
    }
    void ForgetStranger(const std::string& name) override {
        writes_.push_back({"ZREM", kStrangerTimes, name});
        writes_.push_back({"HDEL", kStrangerAnswers, name});
    }

    void Wake(const std::string& name) override { writes_.push_back({"PUBLISH", store_.wakeChannel_, "w " + name}); }

    // Writes what changed; false when another process changed a watched
    // record first (nothing was written).
    bool Commit() {
        // Replies someone waits for (a request count) are read first.
        for (const auto& queued : batch_)
            if (queued.second) {
                Flush();
                break;
            }
        CollectWrites();
        // A transaction that changed nothing is never repeated, even if a record it read has
        // changed since.
        if (writes_.empty()) {
            // Nothing to write: the watch is dropped without waiting.
            Queue({"UNWATCH"});
            for (auto& [args, handler] : batch_) c_.Append(args);
            batch_.clear();
            c_.SendDeferred();
            return true;
        }
        bool committed = false;
        Queue({"MULTI"});
        // Inside MULTI each command is only acknowledged as queued, and an error reply makes Flush
        // throw. The commands are moved out, so a View can be committed once.
        for (auto& args : writes_) Queue(std::move(args));
        Queue({"EXEC"}, [&committed](const redisReply* r) { committed = !IsNil(r); });
        // Placed after EXEC so that the counts include what this transaction wrote.
        QueueCounts();  // for /status, in the same round trip
        Flush();
        for (auto& [args, handler] : batch_) c_.Append(args);  // published by the replies above
        batch_.clear();
        c_.SendDeferred();
        return committed;
    }

private:
    using Handler = std::function<void(const redisReply*)>;

    struct Player {
        std::optional<PlayerRecord> record;
        std::string original;  // as read, to write only what changed
        std::optional<PlayerRecord> originalRecord;
        WallMillis seenAt = -1;  // its last-seen time as kept; -1: none
        bool existed = false;
        std::uint64_t serial = 0;
        bool serialChanged = false;
        bool releaseHeld = false;  // publish the new serial: a poll may be held elsewhere
        WallMillis addedAt = 0;
    };
    struct Game {
        bool loaded = false;
        std::optional<GameRecord> record;
        std::string original;
        bool existed = false;
    };

    // The handlers set the store's atomics, which Counts reads without a round trip.
    void QueueCounts() {
        Queue({"SCARD", kPlayers}, [this](const redisReply* r) { store_.players_ = IntegerOf(r); });
        Queue({"SCARD", kGames}, [this](const redisReply* r) { store_.games_ = IntegerOf(r); });
        Queue({"SCARD", kRunning}, [this](const redisReply* r) { store_.gamesRunning_ = IntegerOf(r); });
    }

    // The handler runs inside a later Flush, so whatever it captures by reference must live until
    // then. A command without a handler still has its reply checked for errors.
    void Queue(std::vector<std::string> args, Handler handler = {}) {
        batch_.emplace_back(std::move(args), std::move(handler));
    }

    // One round trip for everything queued.
    void Flush() {
        if (batch_.empty()) return;
        // Moved out first, so that a handler may queue further commands without disturbing the
        // loop; they wait for the next Flush.
        auto batch = std::move(batch_);
        batch_.clear();
        for (auto& [args, handler] : batch) c_.Append(args);
        auto replies = c_.RoundTrip();
        ++store_.roundTrips_;
        // Replies come in the order of the commands, one for each, so the index pairs them. The
        // first error ends the loop and the handlers after it do not run.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (replies[i]->type == REDIS_REPLY_ERROR) throw RedisFailure{"redis: " + TextOf(replies[i].get())};
            if (batch[i].second) batch[i].second(replies[i].get());
        }
    }

    Player& LoadPlayer(const std::string& name) {
        auto [it, added] = players_.try_emplace(name);
        Player& p = it->second;
        if (!added) return p;
        Queue({"WATCH", PlayerKey(name), SerialKey(name)});
        Queue({"GET", PlayerKey(name)}, [&p](const redisReply* r) {
            if (IsNil(r)) return;
            p.existed = true;
            p.original = TextOf(r);
            p.record = DecodePlayer(p.original);  // unreadable: taken as gone
            p.originalRecord = p.record;
        });
        Queue({"GET", SerialKey(name)}, [&p](const redisReply* r) {
            if (!IsNil(r)) p.serial = static_cast<std::uint64_t>(IntegerOf(r));
        });
        Queue({"ZSCORE", kSeen, name}, [&p](const redisReply* r) {
            if (!IsNil(r)) p.seenAt = static_cast<WallMillis>(IntegerOf(r));
        });
        if (!online_) Queue({"SCARD", kPlayers}, [this](const redisReply* r) { online_ = IntegerOf(r); });
        // Its game, most likely, in the same round trip.
        if (const std::uint64_t hint = store_.GameHint(name); hint != 0) QueueGame(hint);
        Flush();
        store_.NoteGameHint(name, p.record ? p.record->gameId : 0);
        return p;
    }

    Game& LoadGame(std::uint64_t id) {
        if (auto it = games_.find(id); it != games_.end() && it->second.loaded) return it->second;
        Game& g = QueueGame(id);
        Flush();
        return g;
    }

    // Only queues the read: the record is empty until the caller flushes. LoadPlayer uses this to
    // fetch player and game together.
    Game& QueueGame(std::uint64_t id) {
        Game& g = games_[id];
        if (g.loaded) return g;
        // Set before the reply is there, so that the same game is not watched and read twice.
        g.loaded = true;
        Queue({"WATCH", GameKey(id)});
        Queue({"GET", GameKey(id)}, [&g](const redisReply* r) {
            if (IsNil(r)) return;
            g.existed = true;
            g.original = TextOf(r);
            g.record = DecodeGame(g.original);
        });
        return g;
    }

    WallMillis SeenRefresh() const { return store_.options_.silence / 3; }

    void CollectWrites() {
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> unloggedKeys, unloggedValues;
        auto unlogged = [&](std::string key, std::string value, WallMillis ttl) {
            unloggedKeys.push_back(std::move(key));
            unloggedValues.push_back(std::move(value));
            unloggedValues.push_back(std::to_string(ttl));
        };
        for (auto& [name, p] : players_) {
            if (p.record) {
                const std::string text = EncodePlayer(*p.record);
                if (!p.existed || !p.originalRecord || !SameBeyondRequestOrder(*p.record, *p.originalRecord))
                    out.push_back({"SET", PlayerKey(name), text});
                else if (text != p.original)
                    unlogged(PlayerKey(name), text, 0);
                if (!p.existed) {
                    out.push_back({"SADD", kPlayers, name});
                    out.push_back({"ZADD", kSeen, std::to_string(p.addedAt), name});
                }
            } else if (p.existed) {
                out.push_back({"DEL", PlayerKey(name), SerialKey(name)});
                out.push_back({"SREM", kPlayers, name});
                out.push_back({"ZREM", kSeen, name});
            }
        }
        // Silent names whose record is gone (a process died half way, or
        // the record was unreadable) leave the indexes too.
        for (const std::string& name : silent_) {
            auto it = players_.find(name);
            if (it == players_.end() || it->second.existed) continue;
            out.push_back({"SREM", kPlayers, name});
            out.push_back({"ZREM", kSeen, name});
        }
        for (auto& [id, g] : games_) {
            const std::string key = GameKey(id);
            const std::string idText = std::to_string(id);
            if (g.record) {
                const std::string text = EncodeGame(*g.record);
                if (text == g.original && g.existed) continue;
                out.push_back({"SET", key, text, "PX", std::to_string(kGameTtl)});
                out.push_back({"SADD", kGames, idText});
                out.push_back({g.record->Running() ? "SADD" : "SREM", kRunning, idText});
                out.push_back({g.record->bot && g.record->Running() ? "SADD" : "SREM", kBots, idText});
            } else if (g.existed) {
                out.push_back({"DEL", key});
                out.push_back({"SREM", kGames, idText});
                out.push_back({"SREM", kRunning, idText});
                out.push_back({"SREM", kBots, idText});
            }
        }
        if (holder_ && *holder_ != holderOriginal_) {
            if (holder_->empty())
                out.push_back({"DEL", kPairing});
            else
                out.push_back({"SET", kPairing, *holder_});
        }
        for (auto& [name, p] : players_) {
            if (!p.serialChanged) continue;
            const std::string serial = std::to_string(p.serial);
            unlogged(SerialKey(name), serial, store_.options_.silence * 2 + kStrangerTtl);
            // A poll of this name held elsewhere has been given up.
            if (p.releaseHeld) out.push_back({"PUBLISH", store_.wakeChannel_, "r " + name + " " + serial});
        }
        if (!unloggedKeys.empty()) {
            std::vector<std::string> eval = {"EVAL", kUnloggedSet, std::to_string(unloggedKeys.size())};
            eval.insert(eval.end(), unloggedKeys.begin(), unloggedKeys.end());
            eval.insert(eval.end(), unloggedValues.begin(), unloggedValues.end());
            out.push_back(std::move(eval));
        }
        // Wakes and stranger notes go last, after the records they announce.
        out.insert(out.end(), std::make_move_iterator(writes_.begin()), std::make_move_iterator(writes_.end()));
        writes_ = std::move(out);
    }

    RedisStore& store_;
    RedisConnection& c_;
    std::vector<std::pair<std::vector<std::string>, Handler>> batch_;
    std::vector<std::vector<std::string>> writes_;
    std::unordered_map<std::string, Player> players_;
    std::map<std::uint64_t, Game> games_;
    // Without a value the key has not been read yet; an empty name means that nobody is waiting.
    std::optional<std::string> holder_;
    std::string holderOriginal_;
    std::optional<long long> online_;
    long long onlineDelta_ = 0;
    std::vector<std::string> silent_;
};

RedisStore::RedisStore(boost::asio::io_context& io, RedisStoreOptions options,
                       std::function<void(const std::string&)> log)
    : io_(io),
      options_(std::move(options)),
      log_(std::move(log)),
      processId_(ThisProcess()),
      // PUBLISH reaches every database of a Redis: one channel per database.
      wakeChannel_("mowra:wake:" + std::to_string(options_.address.db)) {
    for (int i = 0; i < kTransactionThreads; ++i) lanes_.push_back(Lane{boost::asio::make_strand(worker_)});
}

RedisStore::~RedisStore() {
    // Set before the shutdown, so that the subscriber finds it when its blocked read fails and
    // leaves instead of reconnecting.
    stopping_ = true;
    {
        std::lock_guard lock(subscriberMutex_);
        // Ends the read without closing the descriptor, which still belongs to the subscriber's
        // connection.
        if (subscriberDescriptor_ >= 0) ::shutdown(subscriberDescriptor_, SHUT_RDWR);
    }
    if (subscriber_.joinable()) subscriber_.join();
    // Waits for the transactions already queued, which still use the lanes and their connections.
    worker_.join();
}

void RedisStore::Log(const std::string& line) const {
    if (log_) log_(line);
}

void RedisStore::Start() {
    for (Lane& lane : lanes_) lane.connection->Connect(options_.address, options_.timeoutMs);
    CheckServer(*lanes_.front().connection);
    // The subscription is in place before the first request is taken.
    subscriber_ = std::thread([this] { Subscribe(); });
    for (int i = 0; i < 200 && !subscribedOnce_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!subscribedOnce_) throw RedisFailure{"cannot subscribe to " + wakeChannel_ + " at " + options_.address.Text()};
}

void RedisStore::CheckServer(RedisConnection& connection) {
    connection.Append({"INFO", "memory"});
    const auto replies = connection.RoundTrip();
    const std::string text = TextOf(replies[0].get());
    if (replies[0]->type == REDIS_REPLY_ERROR) {
        if (text.rfind("NOAUTH", 0) == 0)
            throw RedisFailure{options_.address.Text() + " asks for a password: " + text +
                               " (give it with --store-password-file FILE, or MOWRA_REDIS_PASSWORD)"};
        // A Redis that hides INFO from this user: the policy cannot be checked.
        Log("store: WARNING: cannot read the eviction policy of " + options_.address.Text() + " (" + text +
            "): make sure maxmemory-policy is noeviction, or games will be lost when Redis is full");
        return;
    }
    constexpr std::string_view kField = "maxmemory_policy:";
    const std::size_t at = text.find(kField);
    if (at == std::string::npos) {
        Log("store: WARNING: " + options_.address.Text() +
            " does not say its eviction policy: make sure "
            "maxmemory-policy is noeviction, or games will be lost when Redis is full");
        return;
    }
    const std::size_t start = at + kField.size();
    const std::string policy = text.substr(start, text.find_first_of("\r\n", start) - start);
    if (policy != "noeviction")
        throw RedisFailure{options_.address.Text() + " has maxmemory-policy " + policy +
                           ": when full it would evict players and games, ending games unfinished; set "
                           "maxmemory-policy noeviction (redis.conf, or CONFIG SET maxmemory-policy noeviction)"};
}

void RedisStore::Subscribe() {
    RedisConnection sub;
    bool everConnected = false;
    bool lostLogged = false;
    while (!stopping_) {
        try {
            sub.Connect(options_.address, 0);
            {
                std::lock_guard lock(subscriberMutex_);
                subscriberDescriptor_ = sub.Descriptor();
            }
            if (stopping_) break;
            sub.Append({"SUBSCRIBE", wakeChannel_});
            sub.RoundTrip();
            subscribedOnce_ = true;
            if (everConnected) {
                Log("store: wake channel back at " + options_.address.Text());
                // News made while away was not heard: every held poll looks again.
                boost::asio::post(io_, [this] {
                    if (wake_) wake_("", 0);
                });
            }
            everConnected = true;
            lostLogged = false;
            for (;;) {
                RedisConnection::ReplyPtr reply = sub.ReadOne();
                if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 3) continue;
                if (TextOf(reply->element[0]) != "message") continue;
                const std::string text = TextOf(reply->element[2]);
                // "w NAME": news for NAME; "r NAME SERIAL": NAME's polls below SERIAL were given up.
                if (text.size() < 3 || text[1] != ' ') continue;
                const std::size_t space = text.find(' ', 2);
                const std::string name = text.substr(2, space == std::string::npos ? std::string::npos : space - 2);
                std::uint64_t serial = 0;
                if (text[0] == 'r' && space != std::string::npos)
                    serial = std::strtoull(text.c_str() + space + 1, nullptr, 10);
                if (text[0] == 'r' && serial == 0) continue;
                boost::asio::post(io_, [this, name, serial] {
                    if (wake_) wake_(name, serial);
                });
            }
        } catch (const RedisFailure& failure) {
            {
                std::lock_guard lock(subscriberMutex_);
                subscriberDescriptor_ = -1;
            }
            sub.Close();
            if (stopping_) break;
            if (!lostLogged) Log("store: wake channel lost (" + failure.what + "); reconnecting");
            lostLogged = true;
            for (int i = 0; i < 20 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void RedisStore::Run(const std::string& player, Transaction transaction, Done done) {
    Lane& lane = lanes_[std::hash<std::string>{}(player) % lanes_.size()];
    boost::asio::post(lane.strand, [&lane, this, transaction = std::move(transaction), done = std::move(done)] {
        RunNow(*lane.connection, transaction, done);
    });
}

std::uint64_t RedisStore::GameHint(const std::string& name) {
    // The lanes run on several threads and share this map.
    std::lock_guard lock(hintMutex_);
    auto it = gameHints_.find(name);
    return it == gameHints_.end() ? 0 : it->second;
}

void RedisStore::NoteGameHint(const std::string& name, std::uint64_t gameId) {
    // Names dropped by other processes are never erased here: start again
    // rather than grow without bound.
    constexpr std::size_t kMaxHints = 1 << 16;
    std::lock_guard lock(hintMutex_);
    if (gameId == 0) {
        gameHints_.erase(name);
        return;
    }
    if (gameHints_.size() >= kMaxHints) gameHints_.clear();
    gameHints_[name] = gameId;
}

void RedisStore::RunNow(RedisConnection& connection, const Transaction& transaction, const Done& done) {
    bool ok = false;
    int failures = 0;
    for (int attempt = 0; attempt < kMaxAttempts && !ok; ++attempt) {
        try {
            if (!connection.Connected()) connection.Connect(options_.address, options_.timeoutMs);
            View view(*this, connection);
            transaction(view);
            ok = view.Commit();
        } catch (const RedisFailure& failure) {
            connection.Close();
            if (!unavailable_.exchange(true)) Log("store: " + failure.what);
            if (++failures >= 2) break;
        }
    }
    if (ok && unavailable_.exchange(false)) Log("store: " + options_.address.Text() + " reachable again");
    if (!ok && failures == 0)
        Log("store: a transaction met other processes' changes " + std::to_string(kMaxAttempts) + " times; given up");
    if (done) boost::asio::post(io_, [done, ok] { done(ok); });
}

// Gives the counts that came with the latest replies, 0 before the first. The three are read one
// by one and may stem from different transactions.
StoreCounts RedisStore::Counts() const {
    StoreCounts counts;
    counts.players = players_;
    counts.games = games_;
    counts.gamesRunning = gamesRunning_;
    return counts;
}

}  // namespace mowra::server
