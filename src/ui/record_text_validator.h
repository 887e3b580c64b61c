// Keeps out of an edit the characters that the reader's record cannot hold.
// The record's texts are 8-bit characters, shown as the Latin-1 character of
// each byte; a typed or pasted character beyond Latin-1 (an "€", say) would
// have no byte to become, so the edit refuses it and the operator is told why.
// An edit of the escaped form (see record_text.h) also counts its typing limit
// in the record's characters, each escape one, so that "\x0D" fits where one
// character does. A zero byte ("\x00") is refused in either form: it would
// end the text early.
#pragma once

#include <QValidator>
#include <string>

#include "ui/record_text.h"
#include "ui/ui_services.h"

class QLineEdit;

namespace tavrel {

class RecordTextValidator final : public QValidator {
  Q_OBJECT
 public:
  // Installs itself on the edit, which owns it; `services` tells the
  // operator of a refused character.
  RecordTextValidator(QLineEdit* edit, UiServices& services, TextForm form = TextForm::Plain);

  // The edit's validator, or nullptr when it has none of this kind.
  static RecordTextValidator* Of(const QLineEdit* edit);

  // How many of the record's characters the text stands for.
  int RecordLength(const QString& text) const;
  // At most this many of the record's characters may be typed.
  void SetTypingLimit(int count);
  int TypingLimit() const;

  // Invalid when the text holds a character beyond Latin-1 (the message
  // through the services follows once the edit has refused it), or more of the
  // record's characters than the limit, unless the last is an escape still
  // being typed.
  State validate(QString& text, int& pos) const override;

 private:
  // Tells the operator why the edit refused what was typed, once the edit has.
  void Refuse(std::string message) const;

  QLineEdit* edit_;
  UiServices& services_;
  TextForm form_;
  int limit_ = -1;  // -1: none set; the plain form leaves it to the edit's own limit
};

}  // namespace tavrel
