// Private to the web view: the mark a page takes with every scroll that moves the engine's
// window, a number drawn as the colour of the window's bottom-right device pixel. A frame
// that shows a move's mark was drawn with the page at that move's place: the scroll and the
// mark reach the screen together, which no count of frames tells on a loaded machine. A page's
// own style may hide the corner (a filter or opacity on its root, a box over the corner, a root
// that carries fixed elements with it): only such a page goes a whole count of frames without
// the mark, and its frames are then placed where the page says it scrolled.
#pragma once

#include <QImage>
#include <QString>

namespace pf::ui {

// What the page says on its console, with the move's number, when `frames` of its frames have
// gone by since it took the move's mark.
extern const QString kUnmarkedMessage;
// A script expression that puts the mark of `move` in the page's corner (a fixed element of
// two device pixels, which changes no layout and takes no input) and yields 1, or 0 when
// there is no document to hold it.
QString frameMarkScript(unsigned move, int frames);
// A script that ends the waiting of `move` once a frame has shown its mark.
QString frameMarkSeenScript(unsigned move);
// True when `frame`, a grab of the engine's widget, shows the mark of `move` (or is too small
// to carry one).
bool frameShowsMark(const QImage& frame, unsigned move);
// Covers the mark (of `move`, or any earlier one) with the page's pixels beside it, however
// large the page's zoom has made it, so that nobody sees it.
void coverFrameMark(QImage& frame, unsigned move);

}  // namespace pf::ui
