// Multi-line text: where lines break, how many fit, the truncated last line, and the size.
#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>
#include <memory>

#include "platform/ui/EmojiFormats.h"
#include "platform/ui/EmojiText.h"
#include "platform/ui/Font.h"
#include "platform/ui/FontQt.h"

namespace pf::ui {

namespace {

bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::TailTruncation ||
           mode == LineBreakMode::MiddleTruncation;
}

// How many lines, stacked as Qt draws them (each on a whole point below the leading after the
// one before), fit in `height`; at least one.
size_t linesFitting(const QFontMetricsF& metrics, double height) {
    double top = 0;
    size_t count = 0;
    while (true) {
        double bottom = top + metrics.height();
        if (bottom > height + 0.01 && count > 0)
            return count;
        ++count;
        if (bottom > height + 0.01 || count > 100000)
            return count;
        top = std::ceil(bottom + metrics.leading());
    }
}

struct LineSpan {
    int start, length;
};

// Where the lines of `text` start and end at `width`, paragraph by paragraph.
std::vector<LineSpan> breakLines(const QString& text, const QFont& font, double width,
                                 LineBreakMode mode) {
    std::vector<LineSpan> spans;
    // Broken as drawn: emoji in the colour face.
    if (!emojiFormats(text).empty()) {
        const int flags =
            mode == LineBreakMode::CharacterWrap ? Qt::TextWrapAnywhere : Qt::TextWordWrap;
        for (const auto& [start, length] : lineSpansWithEmoji(text, font, flags, width))
            spans.push_back({start, length});
        return spans;
    }
    QTextLayout layout(text, font, measuringDevice());
    QTextOption option;
    option.setWrapMode(mode == LineBreakMode::CharacterWrap ? QTextOption::WrapAnywhere
                                                            : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return spans;
}

QString trimmedEnd(QString line) {
    while (!line.isEmpty() && (line.back().isSpace() || line.back() == QChar::LineSeparator))
        line.chop(1);
    return line;
}

}  // namespace

std::vector<std::string> linesOfText(const std::string& text, const Font& font, Size constrained,
                                     LineBreakMode mode, int maxLines) {
    if (text.empty())
        return {};
    QFont qfont = toQFont(font);
    QFontMetricsF metrics(qfont, measuringDevice());
    // Line breaks of the text are paragraph ends, as when Qt draws it.
    QString source = QString::fromStdString(text);
    source.replace(QLatin1Char('\n'), QChar::LineSeparator);
    std::vector<LineSpan> spans = breakLines(source, qfont, constrained.width, mode);
    size_t fit = linesFitting(metrics, constrained.height);
    if (maxLines > 0)
        fit = std::min(fit, size_t(maxLines));
    std::vector<std::string> lines;
    if (spans.size() <= fit) {
        for (const auto& span : spans)
            lines.push_back(trimmedEnd(source.mid(span.start, span.length)).toStdString());
        return lines;
    }
    for (size_t i = 0; i + 1 < fit; ++i)
        lines.push_back(trimmedEnd(source.mid(spans[i].start, spans[i].length)).toStdString());
    const LineSpan& last = spans[fit - 1];
    if (!truncates(mode)) {
        lines.push_back(trimmedEnd(source.mid(last.start, last.length)).toStdString());
        return lines;
    }
    // The last line that fits shows the rest of the text, cut as the mode says.
    QString rest = source.mid(last.start).simplified();
    Qt::TextElideMode elide = mode == LineBreakMode::TailTruncation   ? Qt::ElideRight
                              : mode == LineBreakMode::HeadTruncation ? Qt::ElideLeft
                                                                      : Qt::ElideMiddle;
    QString cut = elidedTextWithEmoji(rest, qfont, elide, constrained.width);
    // Text that still fits whole was only cut short by the lines above it: mark the end.
    if (cut == rest)
        cut = elidedTextWithEmoji(rest + QChar(0x2026), qfont, elide, constrained.width);
    lines.push_back(cut.toStdString());
    return lines;
}

double heightOfLines(const Font& font, int count) {
    QFontMetricsF metrics(toQFont(font), measuringDevice());
    double top = 0;
    for (int i = 1; i < count; ++i)
        top = std::ceil(top + metrics.height() + metrics.leading());
    return top + metrics.height();
}

Size sizeWithFont(const std::string& text, const Font& font, Size constrained, LineBreakMode mode) {
    QFontMetricsF metrics(toQFont(font), measuringDevice());
    std::vector<std::string> lines = linesOfText(text, font, constrained, mode);
    std::string shown;
    for (size_t i = 0; i < lines.size(); ++i)
        shown += (i ? "\n" : "") + lines[i];
    // The lines are broken already; measured (and drawn) as they are.
    const QString qshown = QString::fromStdString(shown);
    const int flags = Qt::AlignLeft | Qt::AlignTop;
    QSizeF box =
        drawnByPainter(qshown, toQFont(font), flags, 1e6)
            ? metrics.boundingRect(QRectF(0, 0, constrained.width, 1e6), flags, qshown).size()
            : textSizeWithEmoji(qshown, toQFont(font), flags, 1e6);
    double height = std::max(box.height(), metrics.height());
    return {std::ceil(std::min(box.width(), constrained.width)), std::ceil(height)};
}

}  // namespace pf::ui
