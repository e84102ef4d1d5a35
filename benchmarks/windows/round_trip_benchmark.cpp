// Round trips through a real broker beside the platform's floor measured in the same run: a
// plain named-pipe echo, in a process of its own like the broker, that reads the same request
// bytes with the broker's own transport and answers with the very reply bytes the broker sends,
// to the same client code. Neither server runs under a debugger.
#include <shlobj.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "broker/common/unique_handle.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/ipc/pipe_transport.h"
#include "peer/peer_client.h"

using namespace vantrel;

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  const char* name;
  peer::Bytes request;
  int iterations;
};

double RoundTripsPerSecond(peer::Connection& connection, const Case& c) {
  const auto start = Clock::now();
  for (int i = 0; i < c.iterations; ++i) {
    if (!connection.SendRaw(c.request)) {
      std::fprintf(stderr, "%s: send %d failed\n", c.name, i);
      return 0;
    }
    if (!connection.Receive(60000)) {
      std::fprintf(stderr, "%s: receive %d failed\n", c.name, i);
      return 0;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return c.iterations / seconds;
}

// The echo process: round_trip_benchmark --echo NAME REQUEST_BYTES ITERATIONS REPLY_FILE.
int EchoServerMain(const std::wstring& name, size_t requestBytes, int iterations,
                   const std::wstring& replyFile) {
  // The reply may exceed the broker's 4 MiB read limit, so it is read here directly.
  std::vector<uint8_t> reply;
  {
    UniqueFileHandle file{CreateFileW(replyFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr)};
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size)) return 1;
    reply.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file.get(), reply.data(), static_cast<DWORD>(reply.size()), &read, nullptr) ||
        read != reply.size()) {
      return 1;
    }
  }
  const std::wstring path = L"\\\\.\\pipe\\" + name;
  HANDLE pipe = CreateNamedPipeW(path.c_str(),
                                 PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE |
                                     FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                     PIPE_REJECT_REMOTE_CLIENTS,
                                 1, 4096, 4096, 2000, nullptr);
  PipeTransportWithMessagePump transport;
  if (!transport.Connect(UniqueFileHandle(pipe), true)) return 1;
  for (int i = 0; i < iterations; ++i) {
    size_t got = 0;
    while (got < requestBytes) {
      size_t n = 0;
      if (transport.Read(n) == nullptr) return 0;
      got += n;
    }
    if (!transport.Write(reply.data(), reply.size())) return 1;
  }
  return 0;
}

double EchoRoundTripsPerSecond(const Case& c, const peer::Bytes& reply) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring name = peer::FreshPipeName();
  const std::wstring replyFile = std::wstring(temp) + name + L".reply";
  WriteFileAtomically(FromWide(replyFile.c_str(), replyFile.size()), reply);
  const std::wstring program = peer::ProgramFolder() + L"round_trip_benchmark.exe";
  peer::BrokerProcess echo;  // started and watched like the broker, undebugged
  echo.Start(program, L"\"" + program + L"\" --echo " + name + L" " +
                          std::to_wstring(c.request.size()) + L" " +
                          std::to_wstring(c.iterations + 1) + L" \"" + replyFile + L"\"",
             false);
  peer::Connection connection;
  double rate = 0;
  if (connection.Connect(name, 10000)) {
    connection.SendRaw(c.request);  // one warm-up round, as for the broker
    connection.Receive(60000);
    rate = RoundTripsPerSecond(connection, c);
  }
  connection.Close();
  const auto code = echo.WaitForExit(30000);
  if (rate == 0) std::fprintf(stderr, "echo server exit %ld\n", code ? static_cast<long>(*code) : -1L);
  DeleteFileW(replyFile.c_str());
  return rate;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 6 && std::wstring(argv[1]) == L"--echo") {
    return EchoServerMain(argv[2], std::stoul(argv[3]), std::stoi(argv[4]), argv[5]);
  }
  wchar_t roaming[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming);
  const std::u16string folder = FromWide(roaming, wcslen(roaming)) + u"\\vantrel";
  CreateDirectoryW(WidePtr(folder), nullptr);
  const std::u16string file = folder + u"\\benchmark-4MiB.bin";
  WriteFileAtomically(file, std::vector<uint8_t>(4 * 1024 * 1024, 0x5A));

  peer::BrokerProcess broker;
  const std::wstring name = peer::FreshPipeName();
  const std::wstring program = peer::ProgramFolder() + L"VantrelBroker.exe";
  broker.Start(program,
               L"\"" + program + L"\" --ipc=" + name + L" --proc=" +
                   std::to_wstring(GetCurrentProcessId()),
               false);
  peer::Connection connection;
  if (!connection.Connect(name, 15000)) {
    std::fprintf(stderr, "no broker\n");
    return 1;
  }
  const std::u16string key = u"Software\\Vantrel\\Benchmark";
  peer::Request(connection, RequestKind::SetString, RegistryHive::CurrentUser, key, u"Text",
                std::u16string(100, u'x'));

  const Case cases[] = {
      {"ping",
       peer::EncodeMessage(
           MessageId::BrokerRequest,
           peer::BrokerRequestParams(RequestKind::Ping, RegistryHive::CurrentUser, u"", u"", u"")),
       2000},
      {"string read (100 units)",
       peer::EncodeMessage(MessageId::BrokerRequest,
                           peer::BrokerRequestParams(RequestKind::GetString,
                                                     RegistryHive::CurrentUser, key, u"Text", u"")),
       2000},
      {"4 MiB file read",
       peer::EncodeMessage(MessageId::BrokerRequest,
                           peer::BrokerRequestParams(RequestKind::ReadAppFile,
                                                     RegistryHive::CurrentUser, file, u"", u"")),
       20},
  };
  std::printf("%-26s %14s %14s %10s %12s\n", "request", "broker rt/s", "raw echo rt/s",
              "ratio", "reply bytes");
  int status = 0;
  for (const Case& c : cases) {
    // The broker's reply, captured once, is what the echo server sends back.
    connection.SendRaw(c.request);
    const auto reply = connection.Receive(60000);
    if (!reply) return 1;
    std::vector<MsgParam> params = reply->params;
    const peer::Bytes replyBytes = peer::EncodeMessage(reply->id, std::move(params));
    const double brokerRate = RoundTripsPerSecond(connection, c);
    const double echoRate = EchoRoundTripsPerSecond(c, replyBytes);
    const double ratio = brokerRate > 0 ? echoRate / brokerRate : 0;
    std::printf("%-26s %14.1f %14.1f %9.2fx %12zu\n", c.name, brokerRate, echoRate, ratio,
                replyBytes.size());
    if (brokerRate == 0 || echoRate == 0) status = 1;
  }
  std::printf("ratio = broker round-trip time / raw echo round-trip time (1.00 is the floor)\n");
  peer::Request(connection, RequestKind::RemoveTree, RegistryHive::CurrentUser, key);
  connection.Close();
  broker.WaitForExit(15000);
  DeleteFileW(WidePtr(file));
  return status;
}
