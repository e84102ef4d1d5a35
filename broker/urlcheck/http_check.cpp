/*
 * Keeps a lock-guarded table of URL checks keyed by a counting identifier. Start prunes old
 * finished entries, enforces the cap, starts a worker and replies with the new identifier as text.
 * The worker later calls RecordOutcome. Until then Poll answers "pending"; after that it returns
 * the outcome once and removes the entry. Each HttpCheck is shared between its table entry and its
 * worker, and its fields are read and written only under the table's mutex.
 */
#include "broker/urlcheck/http_check.h"

#include <string>
#include <system_error>

#include "broker/common/debug_log.h"
#include "broker/common/text_encodings.h"

namespace vantrel {

bool ParseHttpCheckId(std::u16string_view text, uint32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');  // ten digits fit in 64 bits
  }
  id = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
  return true;
}

BrokerStatus HttpCheckTable::Start(const std::u16string& url, std::u16string& reply) {
  const uint64_t now = platform_.TickCount();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = checks_.begin(); it != checks_.end();) {
    // Age counts from the start; a running check is never dropped.
    if (it->second->done && now - it->second->startTick > HttpCheckRetentionMs) {
      it = checks_.erase(it);
    } else {
      ++it;
    }
  }
  // Pruning runs first, so only running checks and finished checks within retention count against
  // the cap. Finished but unpolled entries still take a slot until they age out.
  if (checks_.size() >= MaxOutstandingHttpChecks) {
    DebugLog("[VantrelBroker] http check refused: too many outstanding\n");
    return BrokerStatus::Failed;
  }
  auto check = std::make_shared<HttpCheck>();
  check->startTick = now;
  try {
    if (!platform_.StartWorker(url, check)) return BrokerStatus::Failed;
  } catch (const std::system_error&) {
    return BrokerStatus::Failed;  // no thread: no identifier used, no entry added
  }
  const uint32_t id = nextId_++;
  checks_[id] = std::move(check);
  reply = FormatUnsigned32(id);
  return BrokerStatus::Success;
}

BrokerStatus HttpCheckTable::Poll(std::u16string_view idText, std::u16string& reply) {
  uint32_t id = 0;
  if (!ParseHttpCheckId(idText, id)) return BrokerStatus::BadRequest;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = checks_.find(id);
  if (it == checks_.end()) return BrokerStatus::NotFound;
  const HttpCheck& check = *it->second;
  if (!check.done) {
    reply = u"pending";
    return BrokerStatus::Success;
  }
  reply = check.errorCode != 0 ? u"error " + FormatUnsigned32(check.errorCode)
                               : u"http " + FormatUnsigned32(check.httpStatus);
  // The outcome is delivered once: a second Poll of the same identifier finds no entry and gets
  // NotFound.
  checks_.erase(it);
  return BrokerStatus::Success;
}

// The worker's shared_ptr keeps the check alive here. The table never drops an unfinished entry,
// so the entry is still present when this runs.
void HttpCheckTable::RecordOutcome(HttpCheck& check, uint32_t httpStatus, uint32_t errorCode) {
  std::lock_guard<std::mutex> lock(mutex_);
  check.httpStatus = httpStatus;
  check.errorCode = errorCode;
  check.done = true;
}

}  // namespace vantrel
