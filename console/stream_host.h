// A host that sends a program's plain output to a stream of its own choosing
// (standard error, for the diagnostics of a command whose standard output is
// its result) and leaves everything else to the host it wraps.
#pragma once

#include <ostream>

#include "host.h"

namespace dos {

class StreamHost : public Host {
 public:
  StreamHost(Host& inner, std::ostream& plain) : inner_(inner), plain_(plain) {}

  InputEvent WaitInput(int timeout_ms) override { return inner_.WaitInput(timeout_ms); }
  void Present(const Screen& screen) override { inner_.Present(screen); }
  bool Sleep(int ms) override { return inner_.Sleep(ms); }
  bool Interrupted() override { return inner_.Interrupted(); }
  void WritePlain(std::string_view bytes) override {
    plain_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    plain_.flush();
  }
  // The tail (the fatal report) is plain output too.
  void End(const Screen* last, std::string_view tail) override {
    inner_.End(last, {});
    if (!tail.empty()) WritePlain(tail);
  }
  GlyphEncoding PlainGlyphs() const override { return inner_.PlainGlyphs(); }
  bool PlainWriteFailed() const override { return !plain_; }
  void Restore() override { inner_.Restore(); }
  std::int64_t NowMs() override { return inner_.NowMs(); }
  bool Utf8Input() const override { return inner_.Utf8Input(); }
  int EscapeDelayMs() const override { return inner_.EscapeDelayMs(); }

 private:
  Host& inner_;
  std::ostream& plain_;
};

}  // namespace dos
