#include "converter.h"
#include "terminal.h"

int main() {
  dos::TerminalOptions options = dos::TerminalOptions::FromEnvironment();
  options.screen = false;
  dos::TerminalHost host(options);
  return convert::Run(host);
}
