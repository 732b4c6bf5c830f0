// Private to platform/ui: the emoji of a text, formatted for the colour emoji face. Left to
// itself, Qt draws a character in the first face that has it, and for many emoji that is an
// outline face; characters that default to text presentation (♥, ©) stay with the text faces.
#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

namespace pf::ui {

// A format for each run of emoji in emoji presentation in `text`: the emoji's own, those a
// variation selector asks for, with their modifiers, tags and joined sequences.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text);

}  // namespace pf::ui
