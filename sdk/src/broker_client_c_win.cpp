// The C interface: a thin layer over BrokerClient. Memory handed to the caller comes from the
// process heap in one block per result, so a plug-in built with another C runtime frees it
// safely with vantrel_free().
#include <windows.h>

#include <cstring>
#include <new>

#include "vantrel/broker_client.h"
#include "vantrel/broker_client.hpp"

// The opaque handle C callers hold; it is made with new by vantrel_start or vantrel_connect and
// destroyed only in vantrel_close.
struct vantrel_client {
  vantrel::BrokerClient client;
};

namespace {

using vantrel::BrokerClient;
using vantrel::Hive;
using vantrel::Status;

// A null pointer becomes an empty string, as the C header promises. The cast works because wchar_t
// and char16_t are both 16-bit UTF-16 units on Windows.
std::u16string Text(const wchar_t* text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), wcslen(text));
}

// The Status enumerators have the same numbers as the VANTREL_ status macros (0 to 4 and -1 to
// -6), so a plain cast converts between them.
vantrel_status S(Status status) { return static_cast<vantrel_status>(status); }

// Every block handed to the caller comes from the process heap so that vantrel_free, whichever C
// runtime calls it, returns it to the same heap. A zero-byte request asks for one byte, so an
// empty result still gets a non-null block.
void* Allocate(size_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes == 0 ? 1 : bytes); }

// Rounds n up to a multiple of the strictest fundamental alignment, which is a power of two, so a
// mask works; with an alignment of 16, 24 becomes (24 + 15) & ~15 = 32.
size_t AlignUp(size_t n) { return (n + alignof(max_align_t) - 1) & ~(alignof(max_align_t) - 1); }

// Copies `texts` behind `head` bytes of records into one block; fills `out` with the copies.
void* PackTexts(size_t head, const std::u16string* const* texts, size_t count,
                vantrel_string* (*slot)(void* block, size_t index)) {
  // Total size is the aligned record area plus each text with its terminator; with head 16, texts
  // "ab" and "" need 16 + 3*2 + 1*2 = 24 bytes.
  size_t bytes = AlignUp(head);
  for (size_t i = 0; i < count; ++i) bytes += (texts[i]->size() + 1) * sizeof(wchar_t);
  void* block = Allocate(bytes);
  // On failure no record has been written and nothing needs freeing.
  if (block == nullptr) return nullptr;
  // Records occupy the start of the block and texts follow the aligned head, so the wchar_t copies
  // are suitably aligned.
  auto* at = reinterpret_cast<wchar_t*>(static_cast<char*>(block) + AlignUp(head));
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& t = *texts[i];
    std::memcpy(at, t.data(), t.size() * sizeof(wchar_t));
    at[t.size()] = L'\0';
    // `slot` maps text i to the record field that must point at it, which lets one routine pack a
    // single string, a list, or name/text pairs.
    vantrel_string* s = slot(block, i);
    s->text = at;
    s->length = t.size();
    at += t.size() + 1;
  }
  return block;
}

// One vantrel_string record followed by its text, so a single vantrel_free releases both. The slot
// ignores the index because there is only one text.
vantrel_string* NewString(const std::u16string& text) {
  const std::u16string* texts[] = {&text};
  return static_cast<vantrel_string*>(
      PackTexts(sizeof(vantrel_string), texts, 1,
                [](void* block, size_t) { return static_cast<vantrel_string*>(block); }));
}

// Runs a call that yields text and hands it over; `out` stays null on any other status.
template <typename Call>
vantrel_status StringResult(vantrel_string** out, Call&& call) {
  // A null `out` is rejected before any request is sent, and `*out` is cleared first so the caller
  // never sees a stale pointer on failure.
  if (out == nullptr) return VANTREL_INVALID_ARGUMENT;
  *out = nullptr;
  std::u16string text;
  const Status s = call(text);
  if (s != Status::Success) return S(s);
  *out = NewString(text);
  // If the reply arrived but packing fails, the call still reports out of memory and `*out` stays
  // null.
  return *out != nullptr ? VANTREL_SUCCESS : VANTREL_OUT_OF_MEMORY;
}

}  // namespace

// Expands to a bare if-return and is meant as the first statement of a function body.
#define VANTREL_CLIENT_OR_FAIL(c) \
  if ((c) == nullptr) return VANTREL_INVALID_ARGUMENT

extern "C" {

// Only a successful start hands out the client; on any failure it is deleted and `*client` stays
// null. The caller owns a handed-out client until vantrel_close.
vantrel_status vantrel_start(const wchar_t* broker_path, uint32_t timeout_ms,
                             vantrel_client** client) {
  if (client == nullptr || broker_path == nullptr) return VANTREL_INVALID_ARGUMENT;
  *client = nullptr;
  // The nothrow form keeps allocation failure from throwing out of an extern "C" function; it
  // becomes VANTREL_OUT_OF_MEMORY.
  auto* c = new (std::nothrow) vantrel_client;
  if (c == nullptr) return VANTREL_OUT_OF_MEMORY;
  const Status s = c->client.Start(Text(broker_path), timeout_ms);
  if (s != Status::Success) {
    delete c;
    return S(s);
  }
  *client = c;
  return VANTREL_SUCCESS;
}

vantrel_status vantrel_connect(const wchar_t* pipe_name, uint32_t timeout_ms,
                               vantrel_client** client) {
  if (client == nullptr || pipe_name == nullptr) return VANTREL_INVALID_ARGUMENT;
  *client = nullptr;
  auto* c = new (std::nothrow) vantrel_client;
  if (c == nullptr) return VANTREL_OUT_OF_MEMORY;
  const Status s = c->client.Connect(Text(pipe_name), timeout_ms);
  if (s != Status::Success) {
    delete c;
    return S(s);
  }
  *client = c;
  return VANTREL_SUCCESS;
}

// A null client gives -1, the same value as a broker not started here. The client pointer is
// invalid once this returns.
int32_t vantrel_close(vantrel_client* client, uint32_t timeout_ms) {
  if (client == nullptr) return -1;
  const int32_t code = client->client.Close(timeout_ms);
  delete client;
  return code;
}

uint32_t vantrel_broker_process_id(const vantrel_client* client) {
  return client == nullptr ? 0 : client->client.broker_process_id();
}

const char* vantrel_status_name(vantrel_status status) {
  return vantrel::StatusName(static_cast<Status>(status));
}

void vantrel_free(void* memory) {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}

vantrel_status vantrel_ping(vantrel_client* client, uint32_t timeout_ms) {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.Ping(timeout_ms));
}

// The function-try-block turns any exception raised while building arguments or results into
// VANTREL_OUT_OF_MEMORY, so none crosses the C boundary; the other wrappers below use the same
// shape.
vantrel_status vantrel_get_string(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  const wchar_t* name, vantrel_string** value,
                                  uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return StringResult(value, [&](std::u16string& text) {
    return client->client.GetString(Hive(hive), Text(key), Text(name), text, timeout_ms);
  });
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_set_string(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  const wchar_t* name, const wchar_t* value,
                                  uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.SetString(Hive(hive), Text(key), Text(name), Text(value), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_get_dword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint32_t* value, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  // The output pointer is checked only after the client, so a null client reports the same error
  // whichever output is missing.
  if (value == nullptr) return VANTREL_INVALID_ARGUMENT;
  return S(client->client.GetDword(Hive(hive), Text(key), Text(name), *value, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_set_dword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint32_t value, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.SetDword(Hive(hive), Text(key), Text(name), value, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_get_qword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint64_t* value, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (value == nullptr) return VANTREL_INVALID_ARGUMENT;
  return S(client->client.GetQword(Hive(hive), Text(key), Text(name), *value, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_set_qword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint64_t value, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.SetQword(Hive(hive), Text(key), Text(name), value, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_remove_value(vantrel_client* client, int32_t hive, const wchar_t* key,
                                    const wchar_t* name, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.RemoveValue(Hive(hive), Text(key), Text(name), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_remove_key(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.RemoveKey(Hive(hive), Text(key), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_remove_tree(vantrel_client* client, int32_t hive, const wchar_t* key,
                                   uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.RemoveTree(Hive(hive), Text(key), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_has_key(vantrel_client* client, int32_t hive, const wchar_t* key,
                               uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.HasKey(Hive(hive), Text(key), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_list_subkeys(vantrel_client* client, int32_t hive, const wchar_t* key,
                                    vantrel_list** names, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (names == nullptr) return VANTREL_INVALID_ARGUMENT;
  *names = nullptr;
  std::vector<std::u16string> items;
  const Status s = client->client.ListSubkeys(Hive(hive), Text(key), items, timeout_ms);
  if (s != Status::Success) return S(s);
  // PackTexts takes pointers to the texts, so `items` must outlive the packing.
  std::vector<const std::u16string*> texts;
  for (const auto& item : items) texts.push_back(&item);
  // The head is the list header followed by `count` records; on 64-bit Windows, three subkeys give
  // 16 + 3*16 = 64 bytes before the texts.
  const size_t head = sizeof(vantrel_list) + items.size() * sizeof(vantrel_string);
  auto* list = static_cast<vantrel_list*>(
      PackTexts(head, texts.data(), texts.size(), [](void* block, size_t i) {
        // `block + 1` as a list pointer is the first byte after the header, where record 0 sits.
        return reinterpret_cast<vantrel_string*>(static_cast<vantrel_list*>(block) + 1) + i;
      }));
  if (list == nullptr) return VANTREL_OUT_OF_MEMORY;
  // PackTexts fills only the records, so the header is set afterwards. An empty list still gets a
  // block with count 0.
  list->count = items.size();
  list->items = reinterpret_cast<vantrel_string*>(list + 1);
  *names = list;
  return VANTREL_SUCCESS;
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_list_values(vantrel_client* client, int32_t hive, const wchar_t* key,
                                   vantrel_value_list** values, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (values == nullptr) return VANTREL_INVALID_ARGUMENT;
  *values = nullptr;
  std::vector<vantrel::NamedValue> items;
  const Status s = client->client.ListValues(Hive(hive), Text(key), items, timeout_ms);
  if (s != Status::Success) return S(s);
  // Name and text alternate, so text i of the packing is field i % 2 of record i / 2.
  std::vector<const std::u16string*> texts;
  for (const auto& item : items) {
    texts.push_back(&item.name);
    texts.push_back(&item.text);
  }
  const size_t head = sizeof(vantrel_value_list) + items.size() * sizeof(vantrel_value);
  auto* list = static_cast<vantrel_value_list*>(
      PackTexts(head, texts.data(), texts.size(), [](void* block, size_t i) {
        // For example, text 5 is the text field of record 2.
        vantrel_value* record =
            reinterpret_cast<vantrel_value*>(static_cast<vantrel_value_list*>(block) + 1) + i / 2;
        return i % 2 == 0 ? &record->name : &record->text;
      }));
  if (list == nullptr) return VANTREL_OUT_OF_MEMORY;
  list->count = items.size();
  list->items = reinterpret_cast<vantrel_value*>(list + 1);
  *values = list;
  return VANTREL_SUCCESS;
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_copy_tree(vantrel_client* client, int32_t hive, const wchar_t* from_key,
                                 const wchar_t* to_key, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.CopyTree(Hive(hive), Text(from_key), Text(to_key), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_read_app_file(vantrel_client* client, const wchar_t* path, uint8_t** data,
                                     size_t* size, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (data == nullptr || size == nullptr) return VANTREL_INVALID_ARGUMENT;
  *data = nullptr;
  *size = 0;
  std::vector<uint8_t> bytes;
  const Status s = client->client.ReadAppFile(Text(path), bytes, timeout_ms);
  if (s != Status::Success) return S(s);
  // An empty file still yields a non-null block with size 0, so the caller frees `*data` on every
  // success.
  auto* block = static_cast<uint8_t*>(Allocate(bytes.size()));
  if (block == nullptr) return VANTREL_OUT_OF_MEMORY;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *data = block;
  *size = bytes.size();
  return VANTREL_SUCCESS;
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_write_app_file(vantrel_client* client, const wchar_t* path,
                                      const uint8_t* data, size_t size, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  // `data` and `size` are passed through unchecked here.
  return S(client->client.WriteAppFile(Text(path), data, size, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_has_app_file(vantrel_client* client, const wchar_t* path,
                                    uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.HasAppFile(Text(path), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_remove_app_file(vantrel_client* client, const wchar_t* path,
                                       uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.RemoveAppFile(Text(path), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_copy_file_in(vantrel_client* client, const wchar_t* source,
                                    const wchar_t* destination, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.CopyFileIn(Text(source), Text(destination), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_export_file(vantrel_client* client, const wchar_t* source,
                                   const wchar_t* destination, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.ExportFile(Text(source), Text(destination), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_shell_open(vantrel_client* client, const wchar_t* target,
                                  uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  return S(client->client.ShellOpen(Text(target), timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_url_check_start(vantrel_client* client, const wchar_t* url, uint32_t* id,
                                       uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (id == nullptr) return VANTREL_INVALID_ARGUMENT;
  return S(client->client.StartUrlCheck(Text(url), *id, timeout_ms));
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

vantrel_status vantrel_url_check_poll(vantrel_client* client, uint32_t id,
                                      vantrel_url_outcome* outcome, uint32_t timeout_ms) {
  VANTREL_CLIENT_OR_FAIL(client);
  if (outcome == nullptr) return VANTREL_INVALID_ARGUMENT;
  vantrel::UrlCheckOutcome o;
  const Status s = client->client.PollUrlCheck(id, o, timeout_ms);
  // The outcome is written whatever the status. The State enumerators run Pending, Http, Error, so
  // the cast yields 0, 1 and 2, the VANTREL_URL_ values.
  outcome->state = static_cast<int32_t>(o.state);
  outcome->code = o.code;
  return S(s);
}

vantrel_status vantrel_open_plugin_channel(vantrel_client* client, uint32_t process_id,
                                           vantrel_plugin_channel* channel, uint32_t timeout_ms) {
  VANTREL_CLIENT_OR_FAIL(client);
  if (channel == nullptr) return VANTREL_INVALID_ARGUMENT;
  vantrel::PluginChannel c;
  const Status s = client->client.OpenPluginChannel(process_id, c, timeout_ms);
  // Copied whatever the status; the local starts at error 0 and handle -1, so those values reach
  // the caller unless the call set others.
  channel->error = c.error;
  channel->handle = c.handle;
  return S(s);
}

vantrel_status vantrel_request(vantrel_client* client, int32_t kind, int32_t hive,
                               const wchar_t* arg1, const wchar_t* arg2, const wchar_t* arg3,
                               vantrel_string** reply, uint32_t timeout_ms) try {
  VANTREL_CLIENT_OR_FAIL(client);
  if (reply == nullptr) return VANTREL_INVALID_ARGUMENT;
  *reply = nullptr;
  std::u16string text;
  const Status s =
      client->client.Request(kind, hive, Text(arg1), Text(arg2), Text(arg3), text, timeout_ms);
  // Negative statuses mean no reply and leave `*reply` null. Broker statuses 0 to 4 all hand over
  // a string, so the caller frees `*reply` after NOT_FOUND or DENIED as well.
  if (s < Status::Success) return S(s);
  // Statuses other than Success come with an empty text; it is handed over all the same.
  *reply = NewString(text);
  // The broker's own status is returned, not VANTREL_SUCCESS, so a non-null `*reply` does not by
  // itself mean success.
  return *reply != nullptr ? S(s) : VANTREL_OUT_OF_MEMORY;
} catch (...) {
  return VANTREL_OUT_OF_MEMORY;
}

}  // extern "C"
