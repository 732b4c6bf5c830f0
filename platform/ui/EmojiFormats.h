// Private to platform/ui: the emoji of a text, formatted for the colour emoji face. Left to
// itself, Qt draws a character in the first face that has it, and for many emoji that is an
// outline face; characters that default to text presentation (♥, ©) stay with the text faces.
#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

#include <memory>

class QFont;

namespace pf::ui {

// A format for each run of emoji in emoji presentation in `text`: the emoji's own, those a
// variation selector asks for, with their modifiers, tags and joined sequences.
QList<QTextLayout::FormatRange> emojiFormats(const QString& text);

// The family of the colour face emoji are drawn in.
const QString& emojiFamily();

// Before `layout` shapes its emoji runs: loads their face for text of every script. Qt gives an
// emoji the script of the letters beside it and looks the run's face up per script, but a font that
// merges no faces keeps the first face it loads for every script, in every text laid out in it;
// loaded first for text of no script, that is the colour face. `held` keeps the font, and with it
// what Qt loaded, while the layout lives.
void loadEmojiFont(const QTextLayout& layout, std::unique_ptr<QFont>& held);
// The same for an emoji run whose own font (before the emoji face) is `runFont`: the font as
// the run resolves it, to be kept while the layout lives.
QFont loadedEmojiFont(const QFont& runFont);

}  // namespace pf::ui
