// Shared pieces of the transport tests: Winsock started per test, a transport
// that counts its notifications, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Web/IPMANAGER/tcptransport/channel_manager.h"
#include "Web/IPMANAGER/tcptransport/tcp_transport.h"
#include "tests/support/wait_until.h"

namespace transport_test {

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};

// A transport that counts how often the manager delivered data and decoded.
class CountingTransport : public Transport::TTCPtransport {
public:
    ~CountingTransport() override { Unregister(); }
    void OnData(const char* data, int length) override {
        ++dataCalls;
        TTCPtransport::OnData(data, length);
    }
    void OnClosed() override {
        if (replyState.load() == Transport::ReplyReceiving) ++decodes;
        TTCPtransport::OnClosed();
    }
    std::atomic<int> dataCalls{0};
    std::atomic<int> decodes{0};
};

using mowra_test::WaitUntil;

// Waits for ReplyParsed or ReplyFailed and returns the state (or the state seen at the limit).
inline int WaitForOutcome(const Transport::TTCPtransport& t,
                          std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    WaitUntil(
        [&] {
            const int s = t.GetReplyState();
            return s == Transport::ReplyParsed || s == Transport::ReplyFailed;
        },
        limit);
    return t.GetReplyState();
}

}  // namespace transport_test
