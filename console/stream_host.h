// A host that sends a program's plain output to a stream of its own choosing
// (standard error, for the diagnostics of a command whose standard output is
// its result), or only the report its end leaves (for a command whose
// refusals go there), and leaves everything else to the host it wraps.
#pragma once

#include <ostream>

#include "host.h"

namespace dos {

class StreamHost : public Host {
 public:
  enum class Routed { AllPlain, EndReport };
  StreamHost(Host& inner, std::ostream& plain, Routed routed = Routed::AllPlain)
      : inner_(inner), plain_(plain), routed_(routed) {}

  InputEvent WaitInput(int timeout_ms) override { return inner_.WaitInput(timeout_ms); }
  void Present(const Screen& screen) override { inner_.Present(screen); }
  bool Sleep(int ms) override { return inner_.Sleep(ms); }
  bool Interrupted() override { return inner_.Interrupted(); }
  void WritePlain(std::string_view bytes) override {
    if (routed_ == Routed::EndReport) return inner_.WritePlain(bytes);
    ToStream(bytes);
  }
  // The tail (the fatal report) goes to the stream either way.
  void End(const Screen* last, std::string_view tail) override {
    inner_.End(last, {});
    if (!tail.empty()) ToStream(tail);
  }
  GlyphEncoding PlainGlyphs() const override { return inner_.PlainGlyphs(); }
  bool PlainWriteFailed() const override { return routed_ == Routed::EndReport ? inner_.PlainWriteFailed() : !plain_; }
  void Restore() override { inner_.Restore(); }
  std::int64_t NowMs() override { return inner_.NowMs(); }
  bool Utf8Input() const override { return inner_.Utf8Input(); }
  int EscapeDelayMs() const override { return inner_.EscapeDelayMs(); }

 private:
  void ToStream(std::string_view bytes) {
    plain_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    plain_.flush();
  }
  Host& inner_;
  std::ostream& plain_;
  Routed routed_;
};

}  // namespace dos
