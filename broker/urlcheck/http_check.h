#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "broker/common/protocol.h"

namespace vantrel {

inline constexpr size_t MaxOutstandingHttpChecks = 4;
inline constexpr uint64_t HttpCheckRetentionMs = 120000;
inline constexpr uint32_t HttpCheckTimeoutMs = 8000;

// One check, shared by its table entry and its worker. Fields are guarded by the table's lock.
struct HttpCheck {
  bool done = false;
  uint32_t httpStatus = 0;
  uint32_t errorCode = 0;
  uint64_t startTick = 0;
};

// What the bookkeeping needs of the platform: a millisecond tick and a way to start a worker.
class HttpCheckPlatform {
 public:
  virtual uint64_t TickCount() = 0;
  // Starts a detached worker that fetches the URL and calls RecordOutcome; false (or an
  // exception) when no worker could be started.
  virtual bool StartWorker(const std::u16string& url, std::shared_ptr<HttpCheck> check) = 0;

 protected:
  ~HttpCheckPlatform() = default;
};

// The table of outstanding checks, its identifier counter and its one lock.
class HttpCheckTable {
 public:
  explicit HttpCheckTable(HttpCheckPlatform& platform) : platform_(platform) {}

  // Starts a check of a URL that the policy has already allowed.
  BrokerStatus Start(const std::u16string& url, std::u16string& reply);
  BrokerStatus Poll(std::u16string_view idText, std::u16string& reply);
  // Called by a worker after all its network work.
  void RecordOutcome(HttpCheck& check, uint32_t httpStatus, uint32_t errorCode);

  size_t SizeForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return checks_.size();
  }

 private:
  HttpCheckPlatform& platform_;
  std::mutex mutex_;  // HttpCheckLock: the table, the counter and every check's fields
  std::map<uint32_t, std::shared_ptr<HttpCheck>> checks_;
  uint32_t nextId_ = 1;
};

// "0012" is 12; empty, longer than 10, or any non-digit is refused; 9999999999 saturates.
bool ParseHttpCheckId(std::u16string_view text, uint32_t& id);

}  // namespace vantrel
