/*
 * Adapts the game's search to the lobby's chooser: the board goes in as the root record, and the
 * best chain comes back as a vector, empty when the search finds none.
 */
#include "server/bot.h"

#include <memory>

#include "game/search.h"

namespace mowra::server {

BotChooser MakeSearchBot(int depth) {
    auto search = std::make_shared<CComputerSearch>();
    search->searchDepth = depth;
    return [search](const std::array<int, kBoardPlaces>& board) {
        MoveRecord root{};
        root.top = 0;
        root.chain[0] = 0;  // side A played last: side B is to move
        for (int i = 0; i < kBoardPlaces; ++i) root.board[i] = board[i];
        std::vector<int> chain;
        if (search->ChooseComputerChain(root) <= 0) return chain;
        const MoveRecord& best = *search->bestChain;
        // `top` is an index, not a count: top 2 copies three entries.
        for (int i = 0; i <= best.top && i < kMaxChainMoves; ++i) chain.push_back(best.chain[i]);
        return chain;
    };
}

}  // namespace mowra::server
