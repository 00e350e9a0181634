// wsctl: creates and inspects emulated workstations.
#include <cstdio>

int main() {
  std::puts("wsctl: not built yet");
  return 1;
}
