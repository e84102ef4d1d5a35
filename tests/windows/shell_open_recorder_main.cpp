// Registered as the "open" command of a test document type and of http in the test prefix:
// writes the argument it was given to the file named first, so a test can see what arrived.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, argv[2], static_cast<DWORD>(wcslen(argv[2]) * sizeof(wchar_t)), &written,
            nullptr);
  CloseHandle(file);
  return 0;
}
