#include "installer.h"
#include "terminal.h"

int main() {
  dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
  return install::Run(host);
}
