/*
 * Turns each client request into a transaction on the store and its outcome into an answer, a hold
 * or nothing. Handle records the request in pending_, Run executes the rules against a StoreView,
 * and Finish acts on what they returned. A held request is also entered in holds_ under its
 * player's name, and a wake, its timer or a newer request ends it. The game decisions come from
 * the rules object; this code owns the waiting requests, their timers, the log lines and the
 * computer's searches. Since a store transaction may finish late, completions look requests up
 * again by id and first test that the lobby still exists.
 */
#include "server/lobby.h"

#include <algorithm>
#include <optional>
#include <variant>

#include <boost/asio/post.hpp>

#include "mowra_config.h"
#include "server/lobby_rules.h"
#include "server/memory_store.h"

namespace mowra::server {

namespace {
constexpr Millis kHousekeepingPeriod{500};

// One callable for each case of a std::variant.
template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
// Lets Overloaded{...} work out its types from the lambdas given to it, which C++17 does not do by
// itself for an aggregate.
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;
}  // namespace

// A request of this process whose answer is not written yet: its store
// transaction runs, or it is held.
struct Lobby::Pending {
    Pending(boost::asio::io_context& io, std::string player, Sender from, Respond answer)
        : name(std::move(player)), sender(std::move(from)), respond(std::move(answer)), timer(io) {}
    std::string name;
    Sender sender;
    Respond respond;
    // Serves both the end of a hold and the delay before a move's answer. Setting a new expiry
    // cancels the wait before it.
    boost::asio::steady_timer timer;
    // True while holds_ points at this request; Answer and Withdraw rely on it to remove that
    // entry too.
    bool held = false;
    bool pairingHold = false;
    bool checking = false;  // a look at the store for this hold is under way
    // A wake that came while a transaction for this request was running. It is kept and acted on
    // afterwards, since that transaction may have read the store before the news was there.
    bool wokenMeanwhile = false;
    bool move = false;
    std::uint64_t serial = 0;
    // When set, the hold's end can be answered with this directly, without asking the store.
    std::optional<Reply> expiryReply;
    Clock::time_point until{};  // the hold's end
};

Lobby::Lobby(boost::asio::io_context& io, LobbyOptions options, BotChooser bot, EventLog log,
             std::shared_ptr<Store> store)
    : io_(io),
      options_(options),
      bot_(std::move(bot)),
      log_(std::move(log)),
      limited_(log_, options.clientLinesPerSecond),
      store_(store ? std::move(store) : std::make_shared<MemoryStore>()),
      housekeeping_(io) {
    // Without a computer partner there is no worker, and botAfter becomes zero. This has to come
    // before rules_ is built, which is given options_.
    if (bot_)
        botWorker_ = std::make_unique<boost::asio::thread_pool>(1);
    else
        options_.botAfter = Millis{0};
    // Shared, so that a transaction running on another thread keeps the rules alive through its
    // own pointer and need not touch the lobby.
    rules_ = std::make_shared<const LobbyRules>(options_, store_->ProcessId());
    store_->SetWakeHandler([this](const std::string& name, std::uint64_t releaseBelow) { OnWake(name, releaseBelow); });
    ScheduleHousekeeping();
}

Lobby::~Lobby() {
    // The handler holds a bare pointer to this lobby, so it is taken back before anything else
    // goes.
    store_->SetWakeHandler({});
    if (botWorker_) {
        botWorker_->stop();  // searches not yet started are dropped
        // Waits for a search already running, because it uses bot_. Destruction can therefore take
        // as long as one search.
        botWorker_->join();
    }
}

void Lobby::Log(const std::string& line) const {
    if (log_) log_(line);
}

void Lobby::LogLimited(const std::string& line) { limited_.Line(line); }

// The returned log may outlive the lobby: once alive_ is gone, its lines are dropped.
EventLog Lobby::ClientLog() {
    return [this, alive = std::weak_ptr<bool>(alive_)](const std::string& line) {
        if (alive.lock()) LogLimited(line);
    };
}

LobbyStats Lobby::Stats() const {
    const StoreCounts counts = store_->Counts();
    LobbyStats stats;
    stats.players = counts.players;
    stats.games = counts.games;
    stats.gamesRunning = counts.gamesRunning;
    stats.holds = holds_.size();
    return stats;
}

// Malformed and version queries are answered at once and give an empty ticket. Any other query
// gets a pending entry and a transaction; the ticket lets the caller withdraw it later.
Lobby::HoldTicket Lobby::Handle(const Query& query, const Sender& sender, Respond respond) {
    if (query.kind == QueryKind::Malformed || query.kind == QueryKind::Version) {
        Reply reply;
        reply.word = query.kind == QueryKind::Version && query.version == MOWRA_VERSION_DIGITS ? Word::ACK : Word::REJ;
        reply.online = OnlineCount();
        respond(reply);
        return {};
    }
    // The client keeps one request at a time: a new one means it has given
    // up the held one, and whatever that would carry has not reached it. An
    // older one arriving late (given up before) releases nothing.
    if (query.kind != QueryKind::Register) {
        auto hold = holds_.find(query.user);
        if (hold != holds_.end()) {
            const Sender& held = pending_.at(hold->second)->sender;
            // Only a request from the same address ends the hold. UINT64_MAX as the bound lets any
            // lower serial be released.
            if (held.address == sender.address && !IsOlder(sender, held)) ReleaseLocalHold(query.user, UINT64_MAX);
        }
    }

    const std::uint64_t id = AddPending(query.user, sender, std::move(respond));
    pending_.at(id)->move = query.kind == QueryKind::Move;
    const RulesPtr rules = rules_;
    Run(id, query.user, [rules, query, sender](StoreView& view) {
        const WallMillis now = WallNow();
        return query.kind == QueryKind::Register ? rules->Register(view, query, sender, now)
                                                 : rules->Request(view, query, sender, now);
    });
    // The request may have been answered before Run returned, so it is looked up again and no
    // earlier reference is used.
    auto it = pending_.find(id);
    if (it == pending_.end()) return {};
    HoldTicket ticket{query.user, id, std::nullopt};
    const Pending& pending = *it->second;
    if (pending.held && pending.expiryReply && !pending.checking) ticket.quietUntil = pending.until;
    return ticket;
}

std::uint64_t Lobby::AddPending(const std::string& name, const Sender& sender, Respond respond) {
    const std::uint64_t id = nextPendingId_++;
    pending_.emplace(id, std::make_unique<Pending>(io_, name, sender, std::move(respond)));
    return id;
}

// The rules fill a shared Outcome, possibly on a store thread, and the completion reads it
// afterwards. The rules passed in should capture copies, not lobby members.
void Lobby::Run(std::uint64_t pendingId, const std::string& name, std::function<Outcome(StoreView&)> rules) {
    auto outcome = std::make_shared<Outcome>();
    store_->Run(
        name, [rules = std::move(rules), outcome](StoreView& view) { *outcome = rules(view); },
        [this, pendingId, name, outcome, alive = std::weak_ptr<bool>(alive_)](bool ok) {
            if (!alive.lock()) return;
            // A failed transaction's outcome is discarded whole, so its log lines and computer
            // searches do not happen either.
            if (!ok) {
                *outcome = Outcome{};
                outcome->next = Outcome::Unavailable{};
            }
            Finish(pendingId, name, std::move(*outcome));
        });
}

void Lobby::Apply(Outcome& outcome) {
    for (const Outcome::Line& line : outcome.logs) {
        if (line.limited)
            LogLimited(line.text);
        else
            Log(line.text);
    }
    for (const Outcome::BotJob& job : outcome.botJobs) StartBotSearch(job.gameId, job.board, job.movesBefore);
}

// Logs and searches are applied even when the request has been withdrawn meanwhile, since the
// transaction itself went through.
void Lobby::Finish(std::uint64_t pendingId, const std::string& name, Outcome outcome) {
    Apply(outcome);
    auto it = pending_.find(pendingId);
    Pending* pending = it == pending_.end() ? nullptr : it->second.get();
    // Cleared before the outcome is handled: the StillHeld case calls OnWake, which would
    // otherwise only note the wake again and start no new look.
    if (pending) pending->checking = false;

    std::visit(Overloaded{
                   [](Outcome::Nothing&) {},  // nobody to answer (the computer's turn)
                   [&](Outcome::Unavailable&) {
                       LogLimited("store unavailable: " +
                                  (name.empty() ? std::string("housekeeping") : "a request of " + name) +
                                  (pending ? " closed unanswered (the client repeats it)" : " not done"));
                       if (!pending) return;
                       Reply reply;
                       reply.unavailable = true;
                       Answer(pendingId, reply);
                   },
                   [&](Outcome::StillHeld&) {
                       // Example: one wake starts a check and a second arrives during it. The
                       // check finds nothing, so the second wake now gets a look of its own.
                       if (!pending || !pending->wokenMeanwhile) return;
                       pending->wokenMeanwhile = false;
                       OnWake(pending->name, 0);
                   },
                   [&](Outcome::Hold& hold) {
                       if (pending) return StartHold(pendingId, hold);
                       // Withdrawn while the store was asked.
                       if (hold.pairing) ForgetPairingHold(name);
                   },
                   [&](Outcome::Answer& answer) { WriteAnswer(pendingId, name, std::move(answer)); },
               },
               outcome.next);
}

// An answer the rules counted as told must be taken back in the store if it does not reach the
// client, whether the request is gone or respond returns false.
void Lobby::WriteAnswer(std::uint64_t pendingId, const std::string& name, Outcome::Answer answer) {
    auto it = pending_.find(pendingId);
    Pending* pending = it == pending_.end() ? nullptr : it->second.get();
    if (pending && pending->move && options_.moveAnswerDelay > Millis{0}) {
        // The request stays in pending_ during the delay and can still be withdrawn. That destroys
        // the timer, the wait ends with an error, and the answer is undelivered.
        pending->timer.expires_after(options_.moveAnswerDelay);
        pending->timer.async_wait([this, pendingId, name, answer = std::move(answer),
                                   alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& ec) {
            if (!alive.lock()) return;
            const bool delivered = !ec && pending_.count(pendingId) != 0 && Answer(pendingId, answer.reply);
            if (!delivered && answer.counted) Undeliver(name, *answer.counted);
        });
        return;
    }
    const bool delivered = pending && Answer(pendingId, answer.reply);
    if (!delivered && answer.counted) Undeliver(name, *answer.counted);
}

// The id must be present. The entry is removed before respond is called, so a callback that
// re-enters the lobby finds the request already gone.
bool Lobby::Answer(std::uint64_t pendingId, const Reply& reply) {
    auto it = pending_.find(pendingId);
    Respond respond = std::move(it->second->respond);
    if (it->second->held) holds_.erase(it->second->name);
    pending_.erase(it);
    return respond(reply);
}

void Lobby::StartHold(std::uint64_t pendingId, const Outcome::Hold& hold) {
    Pending& pending = *pending_.at(pendingId);
    pending.held = true;
    pending.pairingHold = hold.pairing;
    pending.serial = hold.serial;
    pending.expiryReply = hold.expiryReply;
    holds_[pending.name] = pendingId;
    // The rules give the end in wall time, while the timer runs on Clock. With until at 10000 and
    // now at 7500 the hold lasts 2500 ms; an end already past gives 0 and expires at once.
    const WallMillis left = std::max<WallMillis>(0, hold.until - WallNow());
    pending.until = Clock::now() + Millis(left);
    pending.timer.expires_at(pending.until);
    pending.timer.async_wait([this, pendingId](const boost::system::error_code& ec) {
        if (!ec) OnHoldExpired(pendingId);
    });
    // The wake came before the hold was in place. Without this second look the news would wait
    // until the hold ended.
    if (pending.wokenMeanwhile) {
        pending.wokenMeanwhile = false;
        OnWake(pending.name, 0);
    }
}

void Lobby::ReleaseLocalHold(const std::string& name, std::uint64_t below) {
    auto hold = holds_.find(name);
    if (hold == holds_.end()) return;
    auto it = pending_.find(hold->second);
    // The bound is exclusive: with below at 6, serial 5 is released and serial 6 stays.
    if (it == pending_.end() || it->second->serial >= below) return;
    // Answered so that its connection ends, but not counted as told.
    Reply reply;
    reply.word = Word::WPAIR;
    reply.online = OnlineCount();
    Answer(hold->second, reply);
}

// An empty name wakes every held player, a bound above zero releases an older hold, and otherwise
// the store is asked whether there is news.
void Lobby::OnWake(const std::string& name, std::uint64_t releaseBelow) {
    if (name.empty()) {
        std::vector<std::string> held;
        // Names are copied first, because waking a player can answer the request and change holds_
        // during the loop.
        for (const auto& [player, id] : holds_) held.push_back(player);
        for (const std::string& player : held) OnWake(player, 0);
        return;
    }
    if (releaseBelow > 0) {
        ReleaseLocalHold(name, releaseBelow);
        return;
    }
    auto hold = holds_.find(name);
    if (hold == holds_.end()) {
        // The poll may be on its way into a hold: let it look once more.
        for (auto& [id, pending] : pending_)
            if (pending->name == name && !pending->held) pending->wokenMeanwhile = true;
        return;
    }
    Pending& pending = *pending_.at(hold->second);
    // One look at a time for each hold; Finish repeats it if needed.
    if (pending.checking) {
        pending.wokenMeanwhile = true;
        return;
    }
    pending.checking = true;
    const RulesPtr rules = rules_;
    Run(hold->second, name, [rules, name, serial = pending.serial](StoreView& view) {
        return rules->HoldCheck(view, name, serial, false, WallNow());
    });
}

void Lobby::OnHoldExpired(std::uint64_t pendingId) {
    auto it = pending_.find(pendingId);
    // The expiry may have been queued already when the request was answered or withdrawn.
    if (it == pending_.end()) return;
    Pending& pending = *it->second;
    if (pending.expiryReply && !pending.checking) {
        // News would have woken it: none came, and its answer repeats the
        // last one told. Nothing to read or count (a newer request of the
        // player elsewhere makes this answer one its client no longer reads).
        const Reply reply = std::move(*pending.expiryReply);
        // The reply was moved into a local because Answer destroys the Pending before it passes
        // the reply on.
        Answer(pendingId, reply);
        return;
    }
    pending.checking = true;
    const RulesPtr rules = rules_;
    // Passing true tells HoldCheck that the hold's time is up; OnWake passes false.
    Run(pendingId, it->second->name, [rules, name = it->second->name, serial = it->second->serial](StoreView& view) {
        return rules->HoldCheck(view, name, serial, true, WallNow());
    });
}

// Does nothing if the request was already answered. If its transaction is still running, Finish
// later finds no entry and clears up what the outcome left.
void Lobby::Withdraw(const HoldTicket& ticket) {
    auto it = pending_.find(ticket.id);
    if (it == pending_.end()) return;
    // Read before the erase, which destroys the entry.
    const bool pairing = it->second->pairingHold;
    if (it->second->held) holds_.erase(it->second->name);
    pending_.erase(it);
    if (pairing) ForgetPairingHold(ticket.user);
}

void Lobby::ForgetPairingHold(const std::string& name) {
    if (name.empty()) return;
    const RulesPtr rules = rules_;
    store_->Run(name, [rules, name](StoreView& view) { rules->ClearPairing(view, name); }, {});
}

void Lobby::Undeliver(const std::string& name, const Outcome::Answer::Counted& counted) {
    const RulesPtr rules = rules_;
    store_->Run(
        name, [rules, name, counted](StoreView& view) { rules->Undeliver(view, name, counted.before, counted.after); },
        {});
}

void Lobby::StartBotSearch(std::uint64_t gameId, const std::array<int, kBoardPlaces>& board, std::size_t movesBefore) {
    if (!botWorker_) return;
    // The worker uses bot_ without testing alive, as the destructor joins it. The result goes back
    // to io_, where the lobby may be gone and the test is needed.
    boost::asio::post(*botWorker_, [this, board, movesBefore, gameId, alive = std::weak_ptr<bool>(alive_)] {
        std::vector<int> chain = bot_(board);
        boost::asio::post(io_, [this, gameId, movesBefore, alive, chain = std::move(chain)] {
            if (!alive.lock()) return;
            const RulesPtr rules = rules_;
            // No client waits for this turn, hence id 0 and an empty name.
            Run(0, "", [rules, gameId, movesBefore, chain](StoreView& view) {
                return rules->FinishBotTurn(view, gameId, movesBefore, chain, WallNow());
            });
        });
    });
}

void Lobby::ScheduleHousekeeping() {
    housekeeping_.expires_after(kHousekeepingPeriod);
    housekeeping_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;
        Housekeeping();
        // Set again only after the work, so the period counts from the end of one round to the
        // start of the next.
        ScheduleHousekeeping();
    });
}

void Lobby::Housekeeping() {
    // Comes before the sweep test, so that held-back log lines are flushed even while the store is
    // slow.
    limited_.Flush();
    if (sweeping_) return;  // a slow store: one sweep at a time
    sweeping_ = true;
    const RulesPtr rules = rules_;
    auto outcome = std::make_shared<Outcome>();
    store_->Run(
        "", [rules, outcome](StoreView& view) { *outcome = rules->Sweep(view, WallNow()); },
        [this, outcome, alive = std::weak_ptr<bool>(alive_)](bool ok) {
            if (!alive.lock()) return;
            // Cleared on failure too, or no sweep would ever start again. A failed one applies
            // nothing, and a later round tries anew.
            sweeping_ = false;
            if (ok) Apply(*outcome);
        });
}

}  // namespace mowra::server
