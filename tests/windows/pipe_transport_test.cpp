#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "broker/ipc/pipe_transport.h"
#include "tests/windows/pipe_test_support.h"

namespace {

TEST(PipeTransport, ClientConnectingBeforeConnectIsAccepted) {
  const std::wstring path = UniquePipePath(L"early");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  UniqueFileHandle client = OpenPipeClient(path);
  ASSERT_TRUE(client.valid());
  PipeTransportWithMessagePump transport;
  EXPECT_TRUE(transport.Connect(UniqueFileHandle(server), true)) << "ERROR_PIPE_CONNECTED counts as connected";
}

TEST(PipeTransport, LargeWriteArrivesInReadsOfAtMost4096Bytes) {
  const std::wstring path = UniquePipePath(L"large");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> sent(10000);
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);

  std::thread peer([&] {
    WaitNamedPipeW(path.c_str(), 5000);
    PipeTransportWithMessagePump client;
    ASSERT_TRUE(client.Attach(OpenPipeClient(path, FILE_FLAG_OVERLAPPED)));
    EXPECT_TRUE(client.Write(sent.data(), sent.size()));
    EXPECT_TRUE(client.Write(sent.data(), 0)) << "a zero-byte write succeeds at once";
    // Keep the end open until the server has read everything.
    size_t n = 0;
    EXPECT_EQ(client.Read(n), nullptr) << "server closes without writing";
  });

  PipeTransportWithMessagePump transport;
  ASSERT_TRUE(transport.Connect(UniqueFileHandle(server), true));
  std::vector<uint8_t> received;
  while (received.size() < sent.size()) {
    size_t count = 0;
    const uint8_t* bytes = transport.Read(count);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, 4096u);
    received.insert(received.end(), bytes, bytes + count);
  }
  EXPECT_EQ(received, sent);
  transport.Close();
  transport.Close();  // twice does nothing
  peer.join();
}

TEST(PipeTransport, OperationsWithoutAHandleFailAtOnce) {
  PipeTransportWithMessagePump transport;
  size_t count = 1;
  EXPECT_EQ(transport.Read(count), nullptr);
  EXPECT_EQ(count, 4096u);
  const uint8_t byte = 1;
  EXPECT_FALSE(transport.Write(&byte, 1));
  EXPECT_FALSE(transport.Connect(UniqueFileHandle(), true));
  EXPECT_FALSE(transport.Attach(UniqueFileHandle()));
  transport.Close();
}

TEST(PipeTransport, ReadFailsWhenThePeerCloses) {
  const std::wstring path = UniquePipePath(L"closed");
  HANDLE server = CreateBrokerStylePipe(path);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  UniqueFileHandle client = OpenPipeClient(path);
  PipeTransportWithMessagePump transport;
  ASSERT_TRUE(transport.Connect(UniqueFileHandle(server), true));
  client.reset();
  size_t count = 1;
  EXPECT_EQ(transport.Read(count), nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
