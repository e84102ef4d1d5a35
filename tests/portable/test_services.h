#pragma once
#include <vector>

#include "tests/portable/scripted_transport.h"

// Stand-ins that the test channel's service manager hands out for messages 3 and 6: each
// records the identifiers it was given and keeps the loop going.
class RecordingService final : public MessageHandler<TestChannel> {
 public:
  IpcResult HandleMessage(int32_t id, TestChannel&, MsgParam**, int32_t) override {
    ids.push_back(id);
    return IpcResult::Ok;
  }
  bool OnMsgArgCountError(int32_t, int32_t, MsgParam**) override { return false; }
  bool OnMsgArgTypeError(int32_t) override { return false; }
  std::vector<int32_t> ids;
};

RecordingService& TestPluginChannelService();
RecordingService& TestBrokerRequestService();
