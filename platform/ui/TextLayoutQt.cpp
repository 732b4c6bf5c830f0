// Attributed text as Qt layouts: formats per run, options per paragraph.
#include "platform/ui/TextLayoutQt.h"

#include <QFontMetricsF>
#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>

#include "platform/ui/EmojiFormats.h"
#include "platform/ui/FontQt.h"
#include "platform/ui/QtBridge.h"

namespace pf::ui {

namespace {

// Each of these is a single UTF-16 unit, which lets layoutString replace them in place.
bool isTerminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0B ||
           c == 0x0C;
}

// AlignAbsolute keeps Left and Right on their side in right-to-left text, where Qt would otherwise
// mirror them. Natural leaves the switch for AlignLeading, which follows the text direction.
Qt::Alignment qtAlignment(TextLayoutAlignment alignment) {
    switch (alignment) {
        case TextLayoutAlignment::Left:
            return Qt::AlignLeft | Qt::AlignAbsolute;
        case TextLayoutAlignment::Right:
            return Qt::AlignRight | Qt::AlignAbsolute;
        case TextLayoutAlignment::Center:
            return Qt::AlignHCenter;
        case TextLayoutAlignment::Justified:
            return Qt::AlignJustify;
        case TextLayoutAlignment::Natural:
            break;
    }
    return Qt::AlignLeading;
}

QTextCharFormat charFormat(const TextAttributes& attributes) {
    QTextCharFormat format;
    format.setFont(toQFont(fontOfAttributes(attributes)), QTextCharFormat::FontPropertiesAll);
    format.setForeground(toQt(foregroundOfAttributes(attributes)));
    if (attributeIsTrue(attributes, kUnderlineStyleAttributeName)) {
        format.setFontUnderline(true);
    }
    // Only the sign counts: 1 and 2 both give superscript, a negative value subscript, and a
    // missing attribute leaves the baseline alone.
    double superscript = attributeAs<double>(attributes, kSuperscriptAttributeName).value_or(0);
    if (superscript > 0) {
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    } else if (superscript < 0) {
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    }
    return format;
}

}  // namespace

Font fontOfAttributes(const TextAttributes& attributes) {
    // Run formats and the block's base font both get their default here, so text without a font
    // attribute is measured and drawn alike.
    return attributeAs<Font>(attributes, kFontAttributeName)
        .value_or(Font::fontWithName("Helvetica", 12));
}

Color foregroundOfAttributes(const TextAttributes& attributes) {
    return attributeAs<Color>(attributes, kForegroundColorAttributeName).value_or(Color::black());
}

LineMetrics lineMetrics(const TextBlock& block, const QTextLine& line) {
    LineMetrics metrics{0, 0, line.ascent(), line.descent()};
    const int start = line.textStart(), end = start + line.textLength();
    // Ranges are half-open: a line over 4 to 9 takes a run ending at 5 but not one starting at 9.
    // An empty line at 4 is tested as 4 to 5.
    for (const TextBlock::RunMetrics& run : block.runMetrics) {
        // An empty line takes the run it stands in.
        if (run.start < std::max(end, start + 1) && start < run.end) {
            // Ascent and descent are raised separately, so they may come from different runs: 12/3
            // and 10/5 give 12/5.
            metrics.ascent = std::max(metrics.ascent, run.ascent);
            metrics.descent = std::max(metrics.descent, run.descent);
        }
    }
    // Still zero when no run overlapped the line, as in a block without runs; the layout's base
    // font then gives the height.
    if (metrics.ascent == 0 && metrics.descent == 0) {
        QFontMetricsF own(block.layout.font());
        metrics.ascent = own.ascent();
        metrics.descent = own.descent();
    }
    return metrics;
}

QString layoutString(const std::u16string& text) {
    QString result(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
    for (QChar& c : result) {
        if (isTerminator(c.unicode())) {
            // One unit replaces one unit, so "abc\n" stays 4 long and positions still match the
            // source, while the terminator takes no width and starts no new line.
            c = QChar(0x200B);
        }
    }
    return result;
}

std::shared_ptr<TextBlock> makeTextBlock(const AttributedString& source, Range range,
                                         const ParagraphStyle& style, bool wrap) {
    auto block = std::make_shared<TextBlock>();
    // Runs of the substring count from its own start, so they serve as layout positions unchanged.
    // `location` leads back to the source: in a block at 40, position 5 is index 45.
    block->text = source.attributedSubstring(range);
    block->location = range.location;
    block->layout.setText(layoutString(block->text.utf16()));
    QList<QTextLayout::FormatRange> formats;
    block->text.enumerateAttributes(
        block->text.wholeRange(), [&](const TextAttributes& attributes, Range run) {
            QTextCharFormat format = charFormat(attributes);
            // As the layout measures the font: on no device of its own.
            QFontMetricsF own(format.font());
            block->runMetrics.push_back(
                {int(run.location), int(run.end()), own.ascent(), own.descent()});
            formats.append({int(run.location), int(run.length), std::move(format)});
        });
    // An empty stretch borrows the attributes of the character just before it, so an empty last
    // paragraph keeps the height of the text above. At the start of the source the defaults apply.
    TextAttributes first = block->text.length() ? block->text.attributesAtIndex(0)
                           : source.length() && range.location > 0
                               ? source.attributesAtIndex(range.location - 1)
                               : TextAttributes{};
    block->layout.setFont(toQFont(fontOfAttributes(first)));
    // Emoji in the colour face, in their run's size: laid over the runs, whose formats they
    // merge into.
    const QList<QTextLayout::FormatRange> emoji = emojiFormats(block->layout.text());
    // An emoji range takes the format of the run that holds its first unit. The search must finish
    // before the emoji formats are appended to the same list.
    for (const QTextLayout::FormatRange& range : emoji) {
        QTextCharFormat merged;
        for (const QTextLayout::FormatRange& run : formats) {
            if (run.start <= range.start && range.start < run.start + run.length) {
                merged = run.format;
                break;
            }
        }
        // Resolving against the layout's font fills in what the run's font leaves unset, so the
        // base font has to be set earlier.
        block->emojiFonts.push_back(loadedEmojiFont(merged.font().resolve(block->layout.font())));
    }
    formats.append(emoji);
    block->layout.setFormats(formats);
    QTextOption option(qtAlignment(style.alignment));
    // A false `wrap` overrides the style's line break mode. Modes other than CharacterWrap break
    // at words first, and inside a word only when it does not fit.
    option.setWrapMode(!wrap ? QTextOption::NoWrap
                       : style.lineBreakMode == LineBreakMode::CharacterWrap
                           ? QTextOption::WrapAnywhere
                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    block->layout.setTextOption(option);
    // Qt otherwise drops most of its shaping data once layout ends; keeping it spares repeated
    // work when the block is drawn.
    block->layout.setCacheEnabled(true);
    // The block has no lines yet: the caller creates them, and lineMetrics needs one of those.
    return block;
}

}  // namespace pf::ui
