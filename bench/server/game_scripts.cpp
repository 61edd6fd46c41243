// Whole legal games as the requests their two players send, for the server
// benchmarks to replay: every move is played and written, as in a real game.
//
//   mowra-game-scripts GAMES SEED > games.lua
//
// Prints a Lua table, one entry per game, each the list of its requests in
// order: "A&move=3", "B&move=9", ... (A moves first, pits 0-5; B pits 7-12).
// A player's move on the same pit as its last one with no request of its own
// between would be taken as a resend of a lost answer, so the script picks
// another pit when there is one, and else puts the player's poll between
// ("A&wait").
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "server/match.h"

int main(int argc, char** argv) {
    using mowra::server::IsAccepted;
    using mowra::server::Match;
    using mowra::server::MoveOutcome;
    if (argc != 3) {
        std::fprintf(stderr, "usage: mowra-game-scripts GAMES SEED\n");
        return 2;
    }
    const int games = std::atoi(argv[1]);
    if (games <= 0 || games > 1000000) {
        std::fprintf(stderr, "mowra-game-scripts: GAMES must be 1 to 1000000\n");
        return 2;
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::strtoul(argv[2], nullptr, 10)));
    std::printf("return {\n");
    for (int g = 0; g < games; ++g) {
        Match match;
        int lastPit[2] = {-1, -1};
        bool lastWasMove[2] = {false, false};
        std::printf("{");
        while (!match.Over()) {
            const int seat = match.SeatToMove();
            const char player = seat == 0 ? 'A' : 'B';
            std::vector<int> legal;
            for (int pit = seat * 7; pit < seat * 7 + 6; ++pit)
                if (IsAccepted(match.Check(seat, pit))) legal.push_back(pit);
            if (legal.empty()) {
                std::fprintf(stderr, "mowra-game-scripts: no legal move in a running game\n");
                return 1;
            }
            std::vector<int> fresh;
            for (int pit : legal)
                if (!lastWasMove[seat] || pit != lastPit[seat]) fresh.push_back(pit);
            if (fresh.empty()) {
                std::printf("\"%c&wait\",", player);
                lastWasMove[seat] = false;
                fresh = legal;
            }
            const int pit = fresh[random() % fresh.size()];
            const MoveOutcome outcome = match.Play(seat, pit);
            if (!IsAccepted(outcome)) return 1;
            std::printf("\"%c&move=%d\",", player, pit);
            lastPit[seat] = pit;
            lastWasMove[seat] = true;  // the partner's moves between do not count: they are not its own requests
        }
        std::printf("},\n");
    }
    std::printf("}\n");
    return 0;
}
