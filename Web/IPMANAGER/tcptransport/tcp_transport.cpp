#include "Web/IPMANAGER/tcptransport/tcp_transport.h"

#include <cstdio>

#include "Web/IPMANAGER/tcptransport/reply_fields.h"
#include "mowra_config.h"

namespace Transport {

const char* const ServerAddress = MOWRA_SERVER_ADDRESS;
const char* const ServerHostName = MOWRA_SERVER_HOST;
const int ServerPort = MOWRA_SERVER_PORT;

TTCPtransport& theTransport = *new TTCPtransport();

TTCPtransport::TTCPtransport()
    : serverAddress_(ServerAddress), serverPort_(ServerPort), serverHostName_(ServerHostName) {}

TTCPtransport::~TTCPtransport() {
    // Off the manager's list before any field goes.
    Unregister();
    CLockHold hold(socketLock);
    Reset(1);
}

void TTCPtransport::SetServer(const std::string& address, int port, const std::string& hostName) {
    CLockHold hold(socketLock);
    serverAddress_ = address;
    serverPort_ = port;
    serverHostName_ = hostName;
}

int TTCPtransport::Request(std::string query) {
    // The socket lock keeps the manager out while the previous request is
    // abandoned and the fields are emptied; the manager fills them under it.
    CLockHold hold(socketLock);
    Reset(1);
    gameValues.clear();
    TIPAddress address;
    address.FromText(serverAddress_);
    address.SetPort(serverPort_);
    failure.store(FailureNone, std::memory_order_relaxed);
    reply.clear();
    command.clear();
    body.clear();

    const int length = std::snprintf(formatBuffer, sizeof formatBuffer,
                                     "GET /mowra/index.php?%s HTTP/1.0 \r\nHOST:%s\r\nConnection: Close\r\n"
                                     "User-Agent: Mowra(v" MOWRA_VERSION_DIGITS ")\r\n\r\n",
                                     query.c_str(), serverHostName_.c_str());
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof formatBuffer) {
        // It would not fit: sending a cut request would be worse than none.
        formatBuffer[0] = '\0';
        request.clear();
        Fail(FailureQueryTooLong);
        return 1;
    }
    request.assign(formatBuffer, static_cast<std::size_t>(length));
    Publish(ReplyRequesting);
    if (Connect(address) == 0) Fail(FailureNoConnection);
    return 1;
}

void TTCPtransport::OnConnected() {
    Publish(ReplySent);
    Send(request.data(), static_cast<int>(request.size()));
}

void TTCPtransport::OnData(const char* data, int length) {
    if (reply.size() + static_cast<std::size_t>(length) > kReplyLimit) {
        // Far more than any game-server reply: give the request up.
        reply.clear();
        Fail(FailureReplyTooLong);
        Reset(1);
        return;
    }
    reply.append(data, static_cast<std::size_t>(length));
    Publish(ReplyReceiving);
}

void TTCPtransport::OnFailed() {
    Fail(replyState.load(std::memory_order_relaxed) == ReplyRequesting ? FailureNoConnection : FailureConnectionLost);
}

void TTCPtransport::OnClosed() {
    if (replyState.load(std::memory_order_relaxed) != ReplyReceiving) {
        Fail(FailureNoReply);  // closed before a byte arrived
    } else {
        std::string header;
        SplitReply(reply, header, body);
        message.ParseHeader(header);
        ReplyFields fields = DecodeReplyBody(body);
        command = std::move(fields.command);
        gameValues = std::move(fields.gameValues);
        online = std::move(fields.online);
        Publish(ReplyParsed);
    }
    Reset(1);
}

}  // namespace Transport
