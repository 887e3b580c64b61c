// Texts cross between our 8-bit strings (UTF-8) and Qt's strings here, and the
// CR LF line ends of the program's texts become the single LF that Qt shows.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tavrel {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

// "\r\n" to "\n", for controls that show several lines.
inline QString ToDisplayLines(std::string_view text) {
  return ToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// "\n" back to "\r\n".
inline std::string FromDisplayLines(QString text) {
  return ToStdString(text.replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
}

}  // namespace tavrel
