// Build tool: renders the kit's SVG artwork at each file's pixel size, encodes it (PNG, or
// JPEG for ".jpg" names) and writes a C++ table of the files as base64 text.
//   bk_artwork_embed <output.cpp> <name>:<width>:<height>:<svg> ...
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>
#include <string>

namespace {

// An empty result is the failure signal main tests for, whether the SVG did not load or the
// encoder failed.
QByteArray render(const QString& svg, int width, int height, bool jpeg) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    // JPEG has no alpha channel, so its image is opaque on white, while PNG keeps a transparent
    // ground.
    QImage image(width, height, jpeg ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(jpeg ? Qt::white : Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    // Painting must end before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 90 applies to JPEG; -1 selects Qt's default.
    if (!image.save(&buffer, jpeg ? "JPG" : "PNG", jpeg ? 90 : -1)) {
        return {};
    }
    return bytes;
}

// Base64 in lines of 76 characters, as adjacent string literals.
std::string literal(const QByteArray& bytes) {
    QByteArray text = bytes.toBase64();
    std::string out;
    // The last piece may be shorter: 100 bytes become 136 characters, in lines of 76 and 60. Each
    // literal ends in an escaped newline, so the embedded text itself contains line breaks.
    for (qsizetype at = 0; at < text.size(); at += 76) {
        out += "\n     \"" + text.mid(at, 76).toStdString() + "\\n\"";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bk_artwork_embed <output.cpp> <name:width:height:svg>...\n");
        return 2;
    }
    // The whole table is built before the output is opened, so a bad entry leaves an existing
    // output file untouched.
    std::string table;
    for (int i = 2; i < argc; ++i) {
        QStringList parts = QString::fromUtf8(argv[i]).split(':');
        // A colon inside the SVG path makes a fifth part, which is rejected here.
        if (parts.size() != 4) {
            std::fprintf(stderr, "bad artwork entry %s\n", argv[i]);
            return 1;
        }
        // Text that is no number becomes 0, which makes a null image that cannot be saved, so
        // render returns empty.
        int width = parts[1].toInt();
        int height = parts[2].toInt();
        QByteArray bytes = render(parts[3], width, height, parts[0].endsWith(".jpg"));
        if (bytes.isEmpty()) {
            std::fprintf(stderr, "cannot render %s\n", argv[i]);
            return 1;
        }
        table += "    {\"" + parts[0].toStdString() + "\", " + std::to_string(width) + ", " +
                 std::to_string(height) + "," + literal(bytes) + "},\n";
    }
    QFile out(QString::fromUtf8(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 1;
    }
    // The count leaves out the program name and output path: five arguments mean three files. It
    // matches the rows because a failed entry ends the run.
    std::string source =
        "// Generated from libBetaKit/artwork at build time: the kit's artwork as base64.\n"
        "#include \"libBetaKit/BKArtwork.h\"\n\n"
        "const BKArtworkFile kBKArtworkFiles[] = {\n" +
        table + "};\nconst size_t kBKArtworkFileCount = " + std::to_string(argc - 2) + ";\n";
    return out.write(source.data(), static_cast<qint64>(source.size())) ==
                   static_cast<qint64>(source.size())
               ? 0
               : 1;
}
