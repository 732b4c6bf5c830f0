// Private to the web view: the mark a page takes with every scroll that moves the engine's
// window, a number drawn as the colour of the window's bottom-right device pixel. A frame
// that shows a move's mark was drawn with the page at that move's place: the scroll and the
// mark reach the screen together, which no count of frames tells on a loaded machine.
#pragma once

#include <QImage>
#include <QString>

namespace pf::ui {

// A script expression that puts the mark of `move` in the page's corner (a fixed element of
// two device pixels, which changes no layout and takes no input) and yields 1, or 0 when
// there is no document to hold it.
QString frameMarkScript(unsigned move);
// True when `frame`, a grab of the engine's widget, shows the mark of `move` (or is too small
// to carry one).
bool frameShowsMark(const QImage& frame, unsigned move);
// Covers the mark with the page's pixels beside it, so that nobody sees it.
void coverFrameMark(QImage& frame);

}  // namespace pf::ui
