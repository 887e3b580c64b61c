// Keeps out of an edit the characters that the reader's record cannot hold.
// The record's texts are 8-bit characters, shown as the Latin-1 character of
// each byte; a typed or pasted character beyond Latin-1 (an "€", say) would
// have no byte to become, so the edit refuses it and the operator is told why.
#pragma once

#include <QValidator>

class QLineEdit;

class RecordTextValidator final : public QValidator {
  Q_OBJECT
 public:
  // Installs itself on the edit, which owns it.
  explicit RecordTextValidator(QLineEdit* edit);

  // Invalid when the text holds a character beyond Latin-1; the message
  // through Services() follows once the edit has refused it.
  State validate(QString& text, int& pos) const override;

 private:
  QLineEdit* edit_;
};
