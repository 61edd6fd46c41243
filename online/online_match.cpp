#include "online/online_match.h"

#include <cstring>

#include "app/input.h"
#include "gfx/blit.h"
#include "game/screen_layout.h"
#include "gfx/display.h"
#include "http/text.h"

using namespace mowra;

namespace {

// An online game always starts with six seeds per pit, whatever the level.
constexpr int kOnlineSeedsPerPit = 6;

}  // namespace

COnlineMatch::COnlineMatch(CGame& game, Transport::TTCPtransport& transport)
    : protocol(transport), game_(game), transport_(transport) {}

void COnlineMatch::Begin() {
    CGame& g = game_;
    g.ClearMove();
    g.commitMove = 0;
    g.penWasDown = 0;
    g.humanTurn = 0;
    g.chainIndex = 0;
    g.selectedRow = -1;
    NewBoard(*g.current, kOnlineSeedsPerPit);
    std::memcpy(undoBoard, g.current->board, sizeof undoBoard);
    leave = false;
    onlineCount = 0;
    protocol.Start();
}

bool COnlineMatch::Pass() {
    CGame& g = game_;
    BeginFrame();
    g.DrawBoard(false);
    if (protocol.TakeReplyState() == Transport::ReplyParsed) {
        // The transport's thread fills the field; it is ours to read only now.
        onlineCount = HTTP::StrToInt(transport_.online);
    }
    DrawStatus();
    EndFrame();

    const int px = GetPenX();
    const int py = GetPenY();
    HandleExitButton();
    if (g.moveDone) {
        g.selectedRow = -1;  // a finished move takes the row mark away
        g.moveDone = 0;
    }
    if (!g.animating && SweepIfGameOver(g.current->board)) leave = true;
    PlayReceivedMove();
    if (!protocol.Ended()) {
        if (protocol.HandleReply()) SowAcceptedMove();
        protocol.HandleTick();
        ChoosePit(px, py);
        protocol.AdvanceTickClock();
    }
    if (leave) {
        protocol.Leave();
        return true;
    }
    return false;
}

void COnlineMatch::DrawStatus() {
    CGame& g = game_;
    const auto show = [](CSurface& picture, int x, int y) {
        SetSurfacePos(picture, x, y);
        DrawSurfaceAtPos(picture);
    };
    if (protocol.onlineState == Pairing) {
        show(*g.imgPairing, 40, 100);
        g.DrawNumber(100, 180, onlineCount, true);
    } else if (protocol.onlineState == PartnerTurn && !g.animating && !protocol.partnerLeft) {
        show(*g.imgWait, 40, 120);
    }
    if (protocol.rejected) show(*g.imgRejected, 40, 120);
    if (protocol.partnerLeft) show(*g.imgPartnerLeft, 40, 120);
}

void COnlineMatch::HandleExitButton() {
    CGame& g = game_;
    SetSurfacePos(*g.imgExitPressed, layout::kExitButton.x, layout::kExitButton.y);
    if (g.ButtonTapped(*g.imgExitPressed)) leave = true;
}

void COnlineMatch::PlayReceivedMove() {
    CGame& g = game_;
    if (!protocol.HasReceivedMove() || g.animating || g.highlighting) return;
    // One move a pass, each after the previous one's animation.
    const int pit = protocol.TakeReceivedMove();
    if (pit == COnlineProtocol::kSkippedMove) return;  // names no partner pit: never an index
    g.StartChosenMove(pit);
}

void COnlineMatch::SowAcceptedMove() { game_.StartChosenMove(protocol.sentPit); }

void COnlineMatch::ChoosePit(int px, int py) {
    CGame& g = game_;
    if (protocol.onlineState != MyTurn || protocol.HasReceivedMove() || g.animating || g.highlighting) return;
    if (IsPenDown() > 0) {
        g.selectedRow = g.RowUnderPen(px, py);  // the mark follows the pen
        g.penWasDown = 1;
    } else if (g.penWasDown) {
        g.commitMove = 1;
        g.penWasDown = 0;
    }
    if (g.commitMove) {
        g.commitMove = 0;
        const int pit = g.selectedRow - 1;
        // Not sown yet: only once the server takes it.
        if (pit >= 0 && g.current->board[pit] > 0) protocol.SendMove(pit);
    }
}
