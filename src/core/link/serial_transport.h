// The serial port as the exchange's transport: a command frame is written
// whole, and the reply is read from the bytes waiting. Also the swipe side of
// a serial reader: the bytes a swipe left waiting. Its entries go to the log
// its port was opened with.
#pragma once

#include <string>

#include "link/serial_port.h"
#include "protocol/transport.h"

namespace tavrel {

class SerialTransport : public Transport {
 public:
  explicit SerialTransport(SerialPort port) : port_(std::move(port)) {}

  [[nodiscard]] int Send(std::span<const uint8_t> frame, ExchangeControl& control) override;
  [[nodiscard]] int Receive(std::span<uint8_t> into, size_t& count, ExchangeControl& control) override;
  [[nodiscard]] int AwaitInput(bool streamFull, ExchangeControl& control) override;
  void ReplyFound(std::span<const uint8_t> stream) override;

  // The port, for the bytes a swipe left waiting; one that is no longer open
  // once closed.
  SerialPort& Port() { return port_; }
  const SerialPort& Port() const { return port_; }
  // Closes the port: 0, or -1 when closing failed.
  int Close() { return port_.Close(); }

 private:
  SerialPort port_;
  // The port told that input is waiting since the last read took all there was.
  bool inputSignalled_ = true;
};

}  // namespace tavrel
