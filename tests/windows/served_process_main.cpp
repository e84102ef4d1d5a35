// Stands in for the host process that a broker serves: it only waits to be ended.
#include <windows.h>

int main() {
  Sleep(600000);
  return 0;
}
