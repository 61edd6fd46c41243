/*
 * Turns the server's log lines into one record per game and supplies the board helpers and sums
 * used to compare and report them. ReadServerGames gives what the server believes; Mirrored brings
 * the second player's board into the first player's numbering, and Describe prints boards that
 * differ.
 */
#include "tests/server/harness_figures.h"

#include <cstdio>
#include <cstdlib>

namespace mowra::server::testing {

std::map<int, ServerGame> ReadServerGames(const std::vector<std::string>& log) {
    std::map<int, ServerGame> games;
    for (const std::string& line : log) {
        int id = 0;
        char a[64] = {}, b[64] = {};
        int x = 0, y = 0, pit = 0;
        // Each pattern counts only when all its fields were read, so other lines are skipped.
        // "game 3 started:" cannot pass for a move, since that pattern needs the colon right after
        // the number. The width 63 leaves room for the closing zero.
        if (std::sscanf(line.c_str(), "game %d started: %63s moves first against %63s", &id, a, b) == 3) {
            games[id].first = a;
            games[id].second = b;
        } else if (std::sscanf(line.c_str(), "game %d over: %63s %d, %63s %d", &id, a, &x, b, &y) == 5) {
            games[id].over = true;
            games[id].storeFirst = x;
            games[id].storeSecond = y;
        } else if (std::sscanf(line.c_str(), "game %d: %63s plays %d", &id, a, &pit) == 3) {
            ++games[id].moves;
        }
    }
    return games;
}

bool WantsServerLines() { return std::getenv("MOWRA_HARNESS_LOG") != nullptr; }

void AddServerLines(const std::vector<std::string>& log, const ServerGame& game, std::vector<std::string>& out) {
    for (const std::string& line : log)
        if (line.find(game.first) != std::string::npos || line.find(game.second) != std::string::npos)
            out.push_back("    " + line);
}

Board Mirrored(const Board& board) {
    Board out{};
    // Shifting by 7 of 14 places is its own inverse, so mirroring twice gives the first board
    // back.
    for (int i = 0; i < 14; ++i) out[i] = board[(i + 7) % 14];
    return out;
}

std::string Describe(const Board& board) {
    std::string text;
    for (int i = 0; i < 14; ++i) text += (i ? "," : "") + std::to_string(board[i]);
    return text;
}

HarnessFigures& operator+=(HarnessFigures& total, const HarnessFigures& run) {
    total.games += run.games;
    total.finished += run.finished;
    total.moves += run.moves;
    total.requests += run.requests;
    total.requestsLost += run.requestsLost;
    total.repliesLost += run.repliesLost;
    total.waitsCut += run.waitsCut;
    total.pairingAcksLost += run.pairingAcksLost;
    total.movesRefused += run.movesRefused;
    total.disagreements += run.disagreements;
    total.unfinished += run.unfinished;
    total.seconds += run.seconds;
    return total;
}

void PrintTo(const HarnessRun& run, std::ostream* out) { *out << run.name << ", seed " << run.seed; }

}  // namespace mowra::server::testing
