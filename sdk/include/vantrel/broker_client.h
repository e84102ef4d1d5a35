/* VantrelBroker SDK: the plain C interface, the stable surface for plug-ins (Windows, C99 or
 * later, any compiler that follows the platform's C calling convention).
 *
 * vantrel_start() starts the broker beside the plug-in and connects to it; each further call
 * sends one request and waits for its reply. Every call takes a time-out in milliseconds and
 * returns a vantrel_status: the broker's status (0 to 4) when a reply arrived, a negative value
 * when none could be had. Text is UTF-16 (wchar_t); a null string argument counts as empty.
 *
 * Threads: a client serves one request at a time. Calls on one client from several threads are
 * safe; they queue on a lock inside the client. vantrel_close() must be the last call.
 *
 * Memory the SDK hands out (texts, lists, byte blocks) is released with vantrel_free(). */
#ifndef VANTREL_BROKER_CLIENT_H
#define VANTREL_BROKER_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t vantrel_status;
#define VANTREL_SUCCESS 0
#define VANTREL_NOT_FOUND 1
#define VANTREL_DENIED 2 /* refused by the broker's access policy, which logs why */
#define VANTREL_FAILED 3
#define VANTREL_BAD_REQUEST 4
/* No reply. After TIMED_OUT and BAD_REPLY the connection is closed: a late or unreadable
 * reply could not be told apart from the next one. */
#define VANTREL_TIMED_OUT (-1)
#define VANTREL_DISCONNECTED (-2)
#define VANTREL_BAD_REPLY (-3)
#define VANTREL_INVALID_ARGUMENT (-4)
#define VANTREL_OUT_OF_MEMORY (-5)
#define VANTREL_START_FAILED (-6)

#define VANTREL_HKCU 0
#define VANTREL_HKLM 1

#define VANTREL_DEFAULT_TIMEOUT_MS 30000u

typedef struct vantrel_client vantrel_client;

typedef struct vantrel_string {
  const wchar_t* text; /* NUL-terminated; `length` units before the terminator */
  size_t length;
} vantrel_string;

/* One block: free the list with vantrel_free(list), never its items. */
typedef struct vantrel_list {
  size_t count;
  vantrel_string* items;
} vantrel_list;

typedef struct vantrel_value {
  vantrel_string name;
  vantrel_string text; /* empty for values that are not text */
} vantrel_value;

typedef struct vantrel_value_list {
  size_t count;
  vantrel_value* items;
} vantrel_value_list;

#define VANTREL_URL_PENDING 0
#define VANTREL_URL_HTTP 1  /* code: the HTTP status */
#define VANTREL_URL_ERROR 2 /* code: the Windows error of the failed check */

typedef struct vantrel_url_outcome {
  int32_t state;
  uint32_t code;
} vantrel_url_outcome;

typedef struct vantrel_plugin_channel {
  uint32_t error;  /* 0, or the Windows error of the broker's step that failed */
  intptr_t handle; /* the server end in the process named; -1 when nothing was handed over */
} vantrel_plugin_channel;

/* Starts the broker program for this process under a fresh pipe name and connects to it. */
vantrel_status vantrel_start(const wchar_t* broker_path, uint32_t timeout_ms,
                             vantrel_client** client);
/* Connects to a broker started otherwise, listening on \\.\pipe\<pipe_name>. */
vantrel_status vantrel_connect(const wchar_t* pipe_name, uint32_t timeout_ms,
                               vantrel_client** client);
/* Closes the pipe, waits up to `timeout_ms` for a started broker to end and frees the client.
 * Returns the broker's exit code, or -1 when it was not started here or is still running. */
int32_t vantrel_close(vantrel_client* client, uint32_t timeout_ms);
uint32_t vantrel_broker_process_id(const vantrel_client* client);
const char* vantrel_status_name(vantrel_status status);
void vantrel_free(void* memory);

vantrel_status vantrel_ping(vantrel_client* client, uint32_t timeout_ms);

/* Registry values and keys below the vendor's keys. */
vantrel_status vantrel_get_string(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  const wchar_t* name, vantrel_string** value, uint32_t timeout_ms);
vantrel_status vantrel_set_string(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  const wchar_t* name, const wchar_t* value, uint32_t timeout_ms);
vantrel_status vantrel_get_dword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint32_t* value, uint32_t timeout_ms);
vantrel_status vantrel_set_dword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint32_t value, uint32_t timeout_ms);
vantrel_status vantrel_get_qword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint64_t* value, uint32_t timeout_ms);
vantrel_status vantrel_set_qword(vantrel_client* client, int32_t hive, const wchar_t* key,
                                 const wchar_t* name, uint64_t value, uint32_t timeout_ms);
vantrel_status vantrel_remove_value(vantrel_client* client, int32_t hive, const wchar_t* key,
                                    const wchar_t* name, uint32_t timeout_ms);
vantrel_status vantrel_remove_key(vantrel_client* client, int32_t hive, const wchar_t* key,
                                  uint32_t timeout_ms);
vantrel_status vantrel_remove_tree(vantrel_client* client, int32_t hive, const wchar_t* key,
                                   uint32_t timeout_ms);
/* VANTREL_SUCCESS when the key exists, VANTREL_NOT_FOUND when it does not. */
vantrel_status vantrel_has_key(vantrel_client* client, int32_t hive, const wchar_t* key,
                               uint32_t timeout_ms);
vantrel_status vantrel_list_subkeys(vantrel_client* client, int32_t hive, const wchar_t* key,
                                    vantrel_list** names, uint32_t timeout_ms);
vantrel_status vantrel_list_values(vantrel_client* client, int32_t hive, const wchar_t* key,
                                   vantrel_value_list** values, uint32_t timeout_ms);
vantrel_status vantrel_copy_tree(vantrel_client* client, int32_t hive, const wchar_t* from_key,
                                 const wchar_t* to_key, uint32_t timeout_ms);

/* Files of the vendor's application-data folder, as bytes. */
vantrel_status vantrel_read_app_file(vantrel_client* client, const wchar_t* path, uint8_t** data,
                                     size_t* size, uint32_t timeout_ms);
vantrel_status vantrel_write_app_file(vantrel_client* client, const wchar_t* path,
                                      const uint8_t* data, size_t size, uint32_t timeout_ms);
vantrel_status vantrel_has_app_file(vantrel_client* client, const wchar_t* path,
                                    uint32_t timeout_ms);
vantrel_status vantrel_remove_app_file(vantrel_client* client, const wchar_t* path,
                                       uint32_t timeout_ms);

/* The temporary exchange folder and the shell. */
vantrel_status vantrel_copy_file_in(vantrel_client* client, const wchar_t* source,
                                    const wchar_t* destination, uint32_t timeout_ms);
vantrel_status vantrel_export_file(vantrel_client* client, const wchar_t* source,
                                   const wchar_t* destination, uint32_t timeout_ms);
vantrel_status vantrel_shell_open(vantrel_client* client, const wchar_t* target,
                                  uint32_t timeout_ms);

/* A background HTTP check of a web address; poll until the state is no longer pending. */
vantrel_status vantrel_url_check_start(vantrel_client* client, const wchar_t* url, uint32_t* id,
                                       uint32_t timeout_ms);
vantrel_status vantrel_url_check_poll(vantrel_client* client, uint32_t id,
                                      vantrel_url_outcome* outcome, uint32_t timeout_ms);

/* Message 3: a private pipe whose server end the broker moves into process `process_id`.
 * VANTREL_SUCCESS when a pipe was handed over, VANTREL_FAILED when none was. */
vantrel_status vantrel_open_plugin_channel(vantrel_client* client, uint32_t process_id,
                                           vantrel_plugin_channel* channel, uint32_t timeout_ms);

/* Any request kind, with the arguments and the reply text as they travel. */
vantrel_status vantrel_request(vantrel_client* client, int32_t kind, int32_t hive,
                               const wchar_t* arg1, const wchar_t* arg2, const wchar_t* arg3,
                               vantrel_string** reply, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* VANTREL_BROKER_CLIENT_H */
