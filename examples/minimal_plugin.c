/* A minimal plug-in side: start the broker, ping it, write and read a setting, write and read
 * a file of the vendor folder, close. Plain C over the SDK's C interface.
 *
 * Usage: minimal_plugin [PATH-TO-VantrelBroker.exe]   (default: beside this program) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "vantrel/broker_client.h"

/* Every broker call, including start and close, waits at most this long. */
#define TIMEOUT_MS 10000u

/* Counts failed steps and mismatched results; it decides the exit code. */
static int failures = 0;

/* Prints the step name padded to 28 columns with the status name and number; any status other than
   success counts as a failure. */
static void Report(const char* step, vantrel_status status) {
  printf("%-28s %s (%d)\n", step, vantrel_status_name(status), (int)status);
  if (status != VANTREL_SUCCESS) ++failures;
}

int main(int argc, char** argv) {
  wchar_t broker[MAX_PATH];
  if (argc > 1) {
    MultiByteToWideChar(CP_ACP, 0, argv[1], -1, broker, MAX_PATH);
  } else {
    /* Walks back to just after the last separator, so the broker name lands in this program's
       folder, e.g. C:\x\minimal_plugin.exe becomes C:\x\. */
    DWORD n = GetModuleFileNameW(NULL, broker, MAX_PATH);
    while (n > 0 && broker[n - 1] != L'\\' && broker[n - 1] != L'/') --n;
    broker[n] = L'\0';
    wcscat_s(broker, MAX_PATH, L"VantrelBroker.exe");
  }

  vantrel_client* client = NULL;
  vantrel_status s = vantrel_start(broker, TIMEOUT_MS, &client);
  Report("start", s);
  /* Without a client none of the later steps can run. */
  if (s != VANTREL_SUCCESS) return 1;
  Report("ping", vantrel_ping(client, TIMEOUT_MS));

  const wchar_t* key = L"Software\\Vantrel\\MinimalPlugin";
  Report("set-string Greeting",
         vantrel_set_string(client, VANTREL_HKCU, key, L"Greeting", L"hello", TIMEOUT_MS));
  vantrel_string* greeting = NULL;
  s = vantrel_get_string(client, VANTREL_HKCU, key, L"Greeting", &greeting, TIMEOUT_MS);
  Report("get-string Greeting", s);
  if (s == VANTREL_SUCCESS) {
    printf("  Greeting = %ls\n", greeting->text);
    if (wcscmp(greeting->text, L"hello") != 0) ++failures;
    vantrel_free(greeting);
  }

  /* The vendor folder below the roaming application data; a plug-in's installer creates it. */
  wchar_t file[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", file, MAX_PATH);
  /* On success n is the length without the terminator; if the buffer is too small, n is the size
     needed. Refusing anything above MAX_PATH - 40 leaves room for the 27 characters appended
     below. */
  if (n == 0 || n > MAX_PATH - 40) {
    puts("APPDATA is not set");
    return 1;
  }
  wcscat_s(file, MAX_PATH, L"\\vantrel");
  /* The result is ignored, so a folder that already exists is fine. */
  CreateDirectoryW(file, NULL);
  wcscat_s(file, MAX_PATH, L"\\minimal-plugin.txt");
  static const uint8_t note[] = "notes of the minimal plug-in";
  /* sizeof note - 1 leaves out the literal's terminating null. */
  Report("write-file", vantrel_write_app_file(client, file, note, sizeof note - 1, TIMEOUT_MS));
  uint8_t* bytes = NULL;
  size_t size = 0;
  s = vantrel_read_app_file(client, file, &bytes, &size, TIMEOUT_MS);
  Report("read-file", s);
  if (s == VANTREL_SUCCESS) {
    printf("  %u bytes: %.*s\n", (unsigned)size, (int)size, (const char*)bytes);
    if (size != sizeof note - 1 || memcmp(bytes, note, size) != 0) ++failures;
    vantrel_free(bytes);
  }

  Report("remove-file", vantrel_remove_app_file(client, file, TIMEOUT_MS));
  Report("remove-tree", vantrel_remove_tree(client, VANTREL_HKCU, key, TIMEOUT_MS));
  /* vantrel_close returns the broker's exit code; anything but zero counts as a failure. */
  const int32_t exit_code = vantrel_close(client, TIMEOUT_MS);
  printf("broker exit code %d\n", (int)exit_code);
  if (exit_code != 0) ++failures;
  puts(failures == 0 ? "minimal plug-in: every step succeeded" : "minimal plug-in: FAILED");
  return failures == 0 ? 0 : 1;
}
