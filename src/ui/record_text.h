// How the configuration page shows a text of the record and takes it back.
// Each byte is the Latin-1 character of that value, so that a record with
// bytes of 0x80 and above comes back unchanged. In the escaped form (the
// prefix, suffix and error characters) a control character, which would not
// be seen, is written as the command line writes it ("\x0D"), and a backslash
// as "\\"; both forms are taken back when typed.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tavrel {

enum class TextForm { Plain, Escaped };

// The record's bytes as the edit shows them (UTF-8).
std::string ShownRecordText(std::string_view bytes, TextForm form);

// The inverse: the bytes a shown text stands for. A character that has no
// Latin-1 byte becomes '?'; in the escaped form a backslash that begins
// neither "\\" nor "\x" with two hexadecimal digits stands for itself.
std::string RecordTextBytes(const QString& shown, TextForm form);
inline std::string RecordTextBytes(const std::string& shown, TextForm form) {
  return RecordTextBytes(QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())), form);
}

// How many characters at the text's end are an escape still being typed
// ("\", "\x", "\x0"), which will stand for one byte once it is finished;
// 0 when there is none.
qsizetype UnfinishedEscapeLength(const QString& shown);

}  // namespace tavrel
