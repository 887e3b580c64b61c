#include "ui/record_text.h"

#include "diag/text_escape.h"

namespace tavrel {

namespace {

// The bytes that the escaped form writes as escapes: the C0 and C1 control
// characters, DEL, and the backslash that begins every escape.
bool Escaped(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte < 0xA0) || byte == '\\'; }

int HexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// The escape that begins at `at`: the byte it stands for and how many
// characters it takes (0 when none begins there).
struct Escape {
  char byte = 0;
  qsizetype length = 0;
};

Escape EscapeAt(const QString& text, qsizetype at) {
  if (text[at] != QLatin1Char('\\') || at + 1 >= text.size()) return {};
  if (text[at + 1] == QLatin1Char('\\')) return {'\\', 2};
  if (text[at + 1] != QLatin1Char('x') || at + 3 >= text.size()) return {};
  const int high = HexValue(text[at + 2]);
  const int low = HexValue(text[at + 3]);
  if (high < 0 || low < 0) return {};
  return {static_cast<char>(high * 16 + low), 4};
}

char LatinByte(QChar c) { return c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '?'; }

}  // namespace

std::string ShownRecordText(std::string_view bytes, TextForm form) {
  QString shown;
  for (const char b : bytes) {
    const auto byte = static_cast<unsigned char>(b);
    if (form == TextForm::Escaped && Escaped(byte)) {
      shown += QString::fromStdString(EscapeBytes(std::string_view(&b, 1)));
    } else {
      shown += QChar(byte);
    }
  }
  return shown.toStdString();
}

std::string RecordTextBytes(const QString& shown, TextForm form) {
  std::string bytes;
  for (qsizetype at = 0; at < shown.size();) {
    const Escape escape = form == TextForm::Escaped ? EscapeAt(shown, at) : Escape{};
    if (escape.length > 0) {
      bytes += escape.byte;
      at += escape.length;
    } else {
      bytes += LatinByte(shown[at]);
      ++at;
    }
  }
  return bytes;
}

qsizetype UnfinishedEscapeLength(const QString& shown) {
  for (qsizetype at = 0; at < shown.size();) {
    const Escape escape = EscapeAt(shown, at);
    if (escape.length > 0) {
      at += escape.length;
      continue;
    }
    // A backslash that is no escape yet: "\", "\x" or "\x" and a digit, up to the end.
    if (shown[at] == QLatin1Char('\\')) {
      const qsizetype rest = shown.size() - at;
      if (rest == 1) return rest;
      if (shown[at + 1] == QLatin1Char('x') && (rest == 2 || (rest == 3 && HexValue(shown[at + 2]) >= 0))) return rest;
    }
    ++at;
  }
  return 0;
}

}  // namespace tavrel
