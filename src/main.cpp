#include "platform/log/log.hpp"

int main() {
  zeltra::log::Print("Starting zeltra...");
  return 0;
}
