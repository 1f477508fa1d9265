// Demo of what the library does so far.
#include <cstdio>

int main() {
  std::printf("zvk client core demo\n");
  return 0;
}
