/*
 * Keeps one RecordingService per role in a function-local static, created on first use, and
 * specializes both TestChannel service-instance templates to return them, so tests can read back
 * the identifiers each received.
 */
#include "tests/portable/test_services.h"

RecordingService& TestPluginChannelService() {
  static RecordingService service;
  return service;
}
RecordingService& TestBrokerRequestService() {
  static RecordingService service;
  return service;
}

template <>
MsgHandlerBase<TestChannel>* PluginChannelServiceInstance<TestChannel>() {
  return &TestPluginChannelService();
}
template <>
MsgHandlerBase<TestChannel>* BrokerRequestServiceInstance<TestChannel>() {
  return &TestBrokerRequestService();
}
