#include "sim/sim_console.h"

#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tavrel {

const char* const kConsoleHelp =
    "Commands, one a line:\n"
    "  swipe T1|T2|T3        swipe a card; an empty track is not read, '!' is a failed track.\n"
    "                        A track is given without its sentinels: the reader adds\n"
    "                        them as its settings say (swipe B1^A|2=3 sends %B1^A? and\n"
    "                        ;2=3?)\n"
    "  raw HEX...            send raw bytes, e.g. raw 41 42 0d\n"
    "  record                print the stored 124-byte record in hex\n"
    "  reset                 give the reader its default record\n"
    "  fault none            a well-behaved reader again\n"
    "  fault silent          answer nothing\n"
    "  fault late MS         answer after MS milliseconds\n"
    "  fault pieces N MS     answer in pieces of N bytes, MS milliseconds apart\n"
    "  fault noise HEX...    send these bytes ahead of each answer\n"
    "  fault badcheck        answer with a wrong check byte\n"
    "  fault status N        refuse every command with status N\n"
    "  fault length N        answer with N data bytes\n"
    "  fault card T1|T2|T3   swipe this card while each command waits\n"
    "  fault vanish N        close the port after N bytes of the next answer (as unplug)\n"
    "  fault corrupt OFFSET  store written records with this byte inverted\n"
    "  unplug                pull the reader out: its serial end closes and the link\n"
    "                        (--link) is removed\n"
    "  replug                plug it in again on a new serial end, the link pointed at\n"
    "                        it; prints the new serial end's path\n"
    "  help                  this text\n"
    "  quit                  end\n";

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r\n", at);
    if (at == std::string_view::npos) return words;
    const size_t end = line.find_first_of(" \t\r\n", at);
    words.push_back(line.substr(at, end - at));
    if (end == std::string_view::npos) return words;
    at = end;
  }
}

// A decimal number, or hexadecimal after 0x.
template <typename Number>
bool ParseNumber(std::string_view word, Number& value) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  return error == std::errc() && end == word.data() + word.size();
}

bool ParseHexBytes(const std::vector<std::string_view>& words, size_t first, std::vector<uint8_t>& bytes) {
  for (size_t i = first; i < words.size(); ++i) {
    uint8_t b;
    const auto [end, error] = std::from_chars(words[i].data(), words[i].data() + words[i].size(), b, 16);
    if (error != std::errc() || end != words[i].data() + words[i].size()) return false;
    bytes.push_back(b);
  }
  return true;
}

// The rest of the line behind `lastWord`: a card may hold spaces.
std::string_view Rest(std::string_view line, std::string_view lastWord) {
  std::string_view rest = line.substr(static_cast<size_t>(lastWord.data() + lastWord.size() - line.data()));
  const size_t start = rest.find_first_not_of(" \t");
  rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  return rest;
}

bool ApplyFault(std::string_view line, const std::vector<std::string_view>& w, ReaderFaults& f) {
  if (w.size() < 2) return false;
  const std::string_view kind = w[1];
  const size_t args = w.size() - 2;
  if (kind == "none" && args == 0) {
    f = {};
  } else if (kind == "silent" && args == 0) {
    f.silent = true;
  } else if (kind == "late" && args == 1) {
    return ParseNumber(w[2], f.replyDelayMs);
  } else if (kind == "pieces" && args == 2) {
    return ParseNumber(w[2], f.pieceSize) && ParseNumber(w[3], f.piecePauseMs);
  } else if (kind == "noise" && args >= 1) {
    f.noise.clear();
    return ParseHexBytes(w, 2, f.noise);
  } else if (kind == "badcheck" && args == 0) {
    f.badCheck = true;
  } else if (kind == "status" && args == 1) {
    return ParseNumber(w[2], f.status);
  } else if (kind == "length" && args == 1) {
    size_t n;
    if (!ParseNumber(w[2], n)) return false;
    f.dataLength = n;
  } else if (kind == "card" && args >= 1) {
    f.cardDuringWait = ParseCardText(Rest(line, w[1]));
    return f.cardDuringWait.has_value();
  } else if (kind == "vanish" && args == 1) {
    size_t n;
    if (!ParseNumber(w[2], n)) return false;
    f.vanishAfterBytes = n;
  } else if (kind == "corrupt" && args == 1) {
    size_t offset;
    if (!ParseNumber(w[2], offset) || offset >= kWorkParamSize) return false;
    f.corruptStoreAt = offset;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool RunConsoleLine(std::string_view line, PtyReader& reader, std::ostream& out, std::ostream& err) {
  const std::vector<std::string_view> w = Words(line);
  if (w.empty()) return true;
  const std::string_view command = w[0];
  if (command == "quit" || command == "exit") return false;
  if (command == "help") {
    out << kConsoleHelp << std::flush;
  } else if (command == "swipe" && w.size() >= 2) {
    const auto card = ParseCardText(Rest(line, w[0]));
    if (card) {
      reader.Swipe(*card);
    } else {
      err << "swipe: at most three tracks, as T1|T2|T3\n";
    }
  } else if (command == "swipe") {
    reader.Swipe(SimCard{});
  } else if (command == "raw" && w.size() >= 2) {
    std::vector<uint8_t> bytes;
    if (ParseHexBytes(w, 1, bytes)) {
      reader.SendRaw(std::move(bytes));
    } else {
      err << "raw: hexadecimal bytes expected\n";
    }
  } else if (command == "record" && w.size() == 1) {
    const WorkParam record = reader.Record();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    std::string hex;
    for (size_t i = 0; i < kWorkParamSize; ++i) {
      char text[4];
      std::snprintf(text, sizeof text, i == 0 ? "%02X" : " %02X", bytes[i]);
      hex += text;
    }
    out << hex << '\n' << std::flush;
  } else if (command == "unplug" && w.size() == 1) {
    reader.Vanish();
  } else if (command == "replug" && w.size() == 1) {
    if (reader.Replug()) {
      out << reader.SlavePath() << '\n' << std::flush;
    } else {
      err << "replug: cannot create a pseudo terminal: " << std::strerror(errno) << '\n';
    }
  } else if (command == "reset" && w.size() == 1) {
    reader.SetRecord(DefaultWorkParam());
  } else if (command == "fault") {
    ReaderFaults faults = reader.Faults();
    if (ApplyFault(line, w, faults)) {
      reader.SetFaults(std::move(faults));
    } else {
      err << "fault: unknown fault or bad argument (try help)\n";
    }
  } else {
    err << "unknown command: " << command << " (try help)\n";
  }
  return true;
}

}  // namespace tavrel
