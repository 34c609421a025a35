#include "editor.h"
#include "terminal.h"

int main() {
  dos::TerminalHost host(dos::TerminalOptions::FromEnvironment());
  return yrkcfg::Run(host);
}
