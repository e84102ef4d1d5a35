// End to end under Wine or Windows, each figure beside its floor measured in the same run:
// - round trips through a real broker against a bare echo program in a process of its own
//   that answers with the very reply bytes the broker sends (the platform's floor), timed by
//   one raw client, in alternating rounds;
// - start-up, from CreateProcessW to the first answered ping, against the same bare program;
// - the broker's committed memory idle, at its peak during a 4 MiB read and after it.
// It reports and does not judge: the exit code is non-zero only for a broken run.
//
// round_trip_benchmark.exe [--rounds N] [--starts N]   (0 leaves that part out)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/windows/child_process.h"
#include "benchmarks/windows/process_memory.h"
#include "benchmarks/windows/raw_pipe_client.h"
#include "benchmarks/windows/reply_file.h"
#include "benchmarks/windows/round_stats.h"
#include "benchmarks/windows/transport_echo.h"
#include "broker/common/protocol.h"
#include "broker/common/wide.h"
#include "broker/files/vendor_files.h"
#include "broker/ipc/decoder.h"
#include "broker/ipc/encoder.h"
#include "broker/ipc/msg_out.h"

namespace vantrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr DWORD ReplyTimeoutMs = 60000;
constexpr double MiB = 1024.0 * 1024.0;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

Bytes EncodeBrokerRequest(RequestKind kind, std::u16string arg1, std::u16string arg2 = {},
                          std::u16string arg3 = {}) {
  std::vector<MsgParam> params;
  params.push_back(MakeInt32Param(ToWire(kind)));
  params.push_back(MakeInt32Param(ToWire(RegistryHive::CurrentUser)));
  params.push_back(MakeWStringParam(std::move(arg1)));
  params.push_back(MakeWStringParam(std::move(arg2)));
  params.push_back(MakeWStringParam(std::move(arg3)));
  return ipc::EncodeMessage(MessageId::BrokerRequest, std::move(params));
}

// Decoded once, outside any timing, to know that the run measures real answers.
bool IsSuccessReply(const uint8_t* bytes, size_t length) {
  IncomingMessage message;
  ipc::Decoder decoder(&message);
  decoder.Append(bytes, length);
  return decoder.Step() == ipc::DecodeResult::Complete &&
         message.messageId == ToWire(MessageId::BrokerReply) && message.paramCount == 2 &&
         message.params[0].value == ToWire(BrokerStatus::Success);
}

// A request to the broker outside the timed loops; false unless it succeeded.
bool Ask(RawPipeClient& broker, const Bytes& request) {
  const size_t length = broker.RoundTrip(request, ReplyTimeoutMs);
  return length != 0 && IsSuccessReply(broker.message(), length);
}

struct Case {
  const char* name = "";
  Bytes request;
  int roundTripsPerRound = 0;
  double target = 0;  // the ratio to the echo aimed at; 0 for none
  Bytes reply;        // the broker's reply, captured once
  std::wstring replyFile;
  std::vector<double> brokerMicros, echoMicros, transportMicros, pieceMicros, ratios, pieceRatios;
};

Case MakeCase(const char* name, Bytes request, int roundTripsPerRound, double target) {
  Case c;
  c.name = name;
  c.request = std::move(request);
  c.roundTripsPerRound = roundTripsPerRound;
  c.target = target;
  return c;
}

// Mean microseconds per round trip over one round; nothing when a reply was missing or of
// another length than the broker's.
std::optional<double> TimeRound(RawPipeClient& client, const Case& c) {
  const auto start = Clock::now();
  for (int i = 0; i < c.roundTripsPerRound; ++i) {
    if (client.RoundTrip(c.request, ReplyTimeoutMs) != c.reply.size()) return std::nullopt;
  }
  return Seconds(start) * 1e6 / c.roundTripsPerRound;
}

// The size of the broker's writes of a large reply, for the echo that writes the same way.
constexpr size_t BrokerPieceBytes = MsgOut::StreamedPieceUnits * sizeof(char16_t);

// The servers one case is timed against.
struct Servers {
  RawPipeClient* broker;
  RawPipeClient echo;
  RawPipeClient transportEcho;
  RawPipeClient pieceEcho;
  ChildProcess echoProcess;
  ChildProcess transportEchoProcess;
  ChildProcess pieceEchoProcess;
};

bool StartEchoes(Case& c, Servers& s) {
  const std::wstring echoName = FreshPipeName();
  const std::wstring transportName = FreshPipeName();
  const std::wstring pieceName = FreshPipeName();
  const auto ready = [&](ChildProcess& process, RawPipeClient& client, const std::wstring& name,
                         const char* what) {
    // One untimed round trip, as for the broker, so that no first-use cost is timed.
    if (client.Connect(name, 20000) &&
        client.RoundTrip(c.request, ReplyTimeoutMs) == c.reply.size()) {
      return true;
    }
    const auto code = process.WaitForExit(0);
    std::fprintf(stderr, "%s: the %s did not answer (exit code %ld)\n", c.name, what,
                 code ? static_cast<long>(*code) : -1L);
    return false;
  };
  if (!StartPipeEcho(s.echoProcess, echoName, c.replyFile) ||
      !StartTransportEcho(s.transportEchoProcess, transportName, c.replyFile) ||
      !StartPipeEcho(s.pieceEchoProcess, pieceName, c.replyFile, BrokerPieceBytes)) {
    std::fprintf(stderr, "cannot start an echo program (error %lu)\n", GetLastError());
    return false;
  }
  return ready(s.echoProcess, s.echo, echoName, "pipe echo") &&
         ready(s.transportEchoProcess, s.transportEcho, transportName, "transport echo") &&
         ready(s.pieceEchoProcess, s.pieceEcho, pieceName, "piece echo");
}

bool RunRound(Case& c, Servers& s, int round) {
  // The order turns from round to round so that a drift of the machine hits each alike.
  double micros[4] = {};
  RawPipeClient* clients[4] = {s.broker, &s.echo, &s.transportEcho, &s.pieceEcho};
  for (int k = 0; k < 4; ++k) {
    const int which = (round + k) % 4;
    const auto t = TimeRound(*clients[which], c);
    if (!t) {
      const char* names[] = {"broker", "pipe echo", "transport echo", "piece echo"};
      std::fprintf(stderr, "%s: no whole reply from the %s\n", c.name, names[which]);
      return false;
    }
    micros[which] = *t;
  }
  c.brokerMicros.push_back(micros[0]);
  c.echoMicros.push_back(micros[1]);
  c.transportMicros.push_back(micros[2]);
  c.pieceMicros.push_back(micros[3]);
  c.ratios.push_back(micros[0] / micros[1]);
  c.pieceRatios.push_back(micros[0] / micros[3]);
  std::printf(
      "  round %d  %-24s broker %10.1f us  echo %10.1f us  ratio %5.2f  (transport echo "
      "%10.1f us, piece echo %10.1f us)\n",
      round + 1, c.name, micros[0], micros[1], micros[0] / micros[1], micros[2], micros[3]);
  std::fflush(stdout);
  return true;
}

void PrintRoundTripSummary(const std::vector<Case>& cases) {
  std::printf("\n%-24s %11s %12s %12s %7s %15s %8s %15s %14s %12s\n", "request", "reply bytes",
              "broker us", "echo us", "ratio", "ratio min-max", "target", "transport us",
              "piece echo us", "piece ratio");
  for (const Case& c : cases) {
    const Spread ratio = SpreadOf(c.ratios);
    char target[16] = "";
    if (c.target > 0) std::snprintf(target, sizeof target, "<= %.1f", c.target);
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", ratio.min, ratio.max);
    std::printf("%-24s %11zu %12.1f %12.1f %7.2f %15s %8s %15.1f %14.1f %12.2f\n", c.name,
                c.reply.size(), SpreadOf(c.brokerMicros).median, SpreadOf(c.echoMicros).median,
                ratio.median, range, target, SpreadOf(c.transportMicros).median,
                SpreadOf(c.pieceMicros).median, SpreadOf(c.pieceRatios).median);
  }
  std::printf(
      "medians over the rounds; ratio = broker round-trip time / echo round-trip time, per "
      "round.\necho: a bare program (one overlapped WriteFile of the whole reply, one event); "
      "transport echo:\nthe broker's own pipe transport in a process of its own (not a "
      "floor); piece echo: the bare\nprogram writing each reply in the broker's 256 KiB pieces "
      "(under Wine faster than one write).\n");
}

// ---- start-up ------------------------------------------------------------------------------

struct StartTimes {
  double connectableMs = 0;
  double pongMs = 0;
};

// From CreateProcessW to the pipe accepting the client, and to the answer of the first ping.
// The server ends when the client closes the pipe; the next start waits for that.
std::optional<StartTimes> TimeStart(bool broker, const Case& ping) {
  const std::wstring name = FreshPipeName();
  ChildProcess process;
  RawPipeClient client;
  StartTimes times;
  const auto start = Clock::now();
  if (!(broker ? StartBroker(process, name) : StartPipeEcho(process, name, ping.replyFile))) {
    return std::nullopt;
  }
  if (!client.Connect(name, 20000)) return std::nullopt;
  times.connectableMs = Seconds(start) * 1e3;
  if (client.RoundTrip(ping.request, ReplyTimeoutMs) != ping.reply.size()) return std::nullopt;
  times.pongMs = Seconds(start) * 1e3;
  client.Close();
  if (!process.WaitForExit(20000)) return std::nullopt;
  return times;
}

bool RunStartups(const Case& ping, int starts) {
  std::vector<double> brokerConnectable, brokerPong, echoConnectable, echoPong, ratios;
  // One untimed start of each first: the first start of a program reads it from disk.
  if (!TimeStart(true, ping) || !TimeStart(false, ping)) {
    std::fprintf(stderr, "start-up: a server did not answer\n");
    return false;
  }
  for (int i = 0; i < starts; ++i) {
    std::optional<StartTimes> b, e;
    if (i % 2 == 0) {
      b = TimeStart(true, ping);
      e = TimeStart(false, ping);
    } else {
      e = TimeStart(false, ping);
      b = TimeStart(true, ping);
    }
    if (!b || !e) {
      std::fprintf(stderr, "start-up %d: a server did not answer\n", i + 1);
      return false;
    }
    brokerConnectable.push_back(b->connectableMs);
    brokerPong.push_back(b->pongMs);
    echoConnectable.push_back(e->connectableMs);
    echoPong.push_back(e->pongMs);
    ratios.push_back(b->pongMs / e->pongMs);
  }
  const auto line = [](const char* what, const std::vector<double>& v) {
    const Spread s = SpreadOf(v);
    std::printf("  %-34s %8.1f ms  (%.1f-%.1f)\n", what, s.median, s.min, s.max);
  };
  std::printf(
      "\nstart-up, CreateProcessW to the first pong, %d alternating starts each "
      "(medians, min-max)\n",
      starts);
  line("broker: pipe connectable", brokerConnectable);
  line("broker: first pong", brokerPong);
  line("bare echo: pipe connectable", echoConnectable);
  line("bare echo: first pong", echoPong);
  const Spread r = SpreadOf(ratios);
  std::printf("  %-34s %8.2f     (%.2f-%.2f)  target <= 1.3\n", "ratio broker / bare echo",
              r.median, r.min, r.max);
  return true;
}

// ---- memory --------------------------------------------------------------------------------

// A fresh broker: committed memory after connect and a ping, then at the peak of each of a few
// 4 MiB reads (sampled every millisecond) and a few milliseconds after its reply has arrived.
bool RunMemory(const Case& ping, const Case& bigRead) {
  ChildProcess process;
  RawPipeClient client;
  const std::wstring name = FreshPipeName();
  if (!StartBroker(process, name) || !client.Connect(name, 20000) ||
      client.RoundTrip(ping.request, ReplyTimeoutMs) != ping.reply.size()) {
    std::fprintf(stderr, "memory: no broker\n");
    return false;
  }
  Sleep(20);
  const PROCESS_MEMORY_COUNTERS_EX raw = MemoryCounters(process.handle());
  const double idle = CommittedBytes(process.handle()) / MiB;
  std::printf("\nbroker committed memory (MiB)\n");
  std::printf(
      "  as reported at idle: PrivateUsage %.2f, PagefileUsage %.2f, PeakPagefileUsage "
      "%.2f,\n  WorkingSetSize %.2f, PeakWorkingSetSize %.2f\n",
      raw.PrivateUsage / MiB, raw.PagefileUsage / MiB, raw.PeakPagefileUsage / MiB,
      raw.WorkingSetSize / MiB, raw.PeakWorkingSetSize / MiB);
  std::printf("  %-32s %8.2f\n", "idle", idle);
  CommitPeakSampler sampler(process.handle());
  for (int read = 1; read <= 3; ++read) {
    const SIZE_T peakWorkingSetBefore = PeakWorkingSetBytes(process.handle());
    sampler.Start();
    const size_t length = client.RoundTrip(bigRead.request, ReplyTimeoutMs);
    const double peak = sampler.Stop() / MiB;
    if (length != bigRead.reply.size()) {
      std::fprintf(stderr, "memory: no whole reply to the 4 MiB read\n");
      return false;
    }
    Sleep(10);
    const double after = CommittedBytes(process.handle()) / MiB;
    const double peakWorkingSetGrowth =
        (PeakWorkingSetBytes(process.handle()) - peakWorkingSetBefore) / MiB;
    std::printf(
        "  read %d: %-24s %8.2f  idle + %6.2f  target <= idle + 24  (%d samples; peak "
        "working set +%.2f)\n",
        read, "peak during 4 MiB read", peak, peak - idle, sampler.samples(), peakWorkingSetGrowth);
    std::printf("  read %d: %-24s %8.2f  idle + %6.2f  target <= idle + 2\n", read, "after", after,
                after - idle);
  }
  client.Close();
  process.WaitForExit(20000);
  return true;
}

// ---- the run -------------------------------------------------------------------------------

int Run(int rounds, int starts) {
  const std::u16string folder = RoamingAppDataFolder() + u"\\vantrel";
  CreateDirectoryW(WidePtr(folder), nullptr);
  const std::u16string file = folder + u"\\benchmark-4MiB.bin";
  const std::u16string key = u"Software\\Vantrel\\Benchmark";
  if (!WriteFileAtomically(file, Bytes(4 * 1024 * 1024, 0x5A))) {
    std::fprintf(stderr, "cannot write the 4 MiB file\n");
    return 1;
  }

  ChildProcess brokerProcess;
  RawPipeClient broker;
  const std::wstring brokerName = FreshPipeName();
  if (!StartBroker(brokerProcess, brokerName) || !broker.Connect(brokerName, 20000) ||
      !Ask(broker,
           EncodeBrokerRequest(RequestKind::SetString, key, u"Text", std::u16string(100, u'x')))) {
    std::fprintf(stderr, "no broker\n");
    return 1;
  }

  std::vector<Case> cases;
  cases.push_back(MakeCase("ping", EncodeBrokerRequest(RequestKind::Ping, u""), 400, 1.1));
  cases.push_back(MakeCase("string read (100 units)",
                           EncodeBrokerRequest(RequestKind::GetString, key, u"Text"), 400, 0));
  cases.push_back(
      MakeCase("4 MiB file read", EncodeBrokerRequest(RequestKind::ReadAppFile, file), 4, 1.3));

  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  for (Case& c : cases) {
    // The broker's reply, captured once, is what the echoes send back.
    const size_t length = broker.RoundTrip(c.request, ReplyTimeoutMs);
    if (length == 0 || !IsSuccessReply(broker.message(), length)) {
      std::fprintf(stderr, "%s: the broker did not answer with success\n", c.name);
      return 1;
    }
    c.reply.assign(broker.message(), broker.message() + length);
    c.replyFile = std::wstring(temp) + FreshPipeName() + L".reply";
    if (!WriteReplyFile(c.replyFile, c.reply)) return 1;
  }

  int status = 0;
  if (rounds > 0) {
    std::printf("round trips, %d rounds (per round: mean of its round trips)\n", rounds);
  }
  for (Case& c : cases) {
    if (rounds == 0) break;
    Servers servers;
    servers.broker = &broker;
    if (!StartEchoes(c, servers)) {
      status = 1;
      break;
    }
    for (int r = 0; r < rounds && status == 0; ++r) {
      if (!RunRound(c, servers, r)) status = 1;
    }
    servers.echo.Close();
    servers.transportEcho.Close();
    servers.pieceEcho.Close();
    if (!servers.echoProcess.WaitForExit(20000) ||
        !servers.transportEchoProcess.WaitForExit(20000) ||
        !servers.pieceEchoProcess.WaitForExit(20000)) {
      status = 1;
    }
    if (status != 0) break;
  }
  if (status == 0 && rounds > 0) PrintRoundTripSummary(cases);

  Ask(broker, EncodeBrokerRequest(RequestKind::RemoveTree, key));
  broker.Close();
  brokerProcess.WaitForExit(20000);

  if (status == 0 && starts > 0 && !RunStartups(cases[0], starts)) status = 1;
  if (status == 0 && !RunMemory(cases[0], cases[2])) status = 1;

  for (const Case& c : cases) DeleteFileW(c.replyFile.c_str());
  DeleteFileW(WidePtr(file));
  return status;
}

}  // namespace
}  // namespace vantrel::bench

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"--transport-echo") {
    return vantrel::bench::RunTransportEcho(argv[2], argv[3]);
  }
  int rounds = 9;
  int starts = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i];
    const int value = _wtoi(argv[i + 1]);
    if (option == L"--rounds" && value >= 0) {
      rounds = value;
    } else if (option == L"--starts" && value >= 0) {
      starts = value;
    } else {
      std::fprintf(stderr, "usage: round_trip_benchmark [--rounds N] [--starts N]\n");
      return 2;
    }
  }
  return vantrel::bench::Run(rounds, starts);
}
