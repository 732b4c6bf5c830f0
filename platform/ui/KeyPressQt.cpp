// Qt's key codes and modifiers to key presses; the edit menu as a Qt pop-up.
#include "platform/ui/KeyPressQt.h"

#include <QKeyEvent>
#include <QMenu>

#include "platform/ui/ModalLayers.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace pf::ui {

namespace {

Key keyOf(int code) {
    switch (code) {
        case Qt::Key_Left:
            return Key::Left;
        case Qt::Key_Right:
            return Key::Right;
        case Qt::Key_Up:
            return Key::Up;
        case Qt::Key_Down:
            return Key::Down;
        case Qt::Key_Home:
            return Key::Home;
        case Qt::Key_End:
            return Key::End;
        case Qt::Key_PageUp:
            return Key::PageUp;
        case Qt::Key_PageDown:
            return Key::PageDown;
        case Qt::Key_Backspace:
            return Key::Backspace;
        case Qt::Key_Delete:
            return Key::Delete;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return Key::Tab;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Key::Return;
        case Qt::Key_Escape:
            return Key::Escape;
        case Qt::Key_Menu:
            return Key::Menu;
        default:
            return Key::Other;
    }
}

}  // namespace

KeyPress keyPressFromQt(const QKeyEvent& event) {
    KeyPress press;
    Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier || event.key() == Qt::Key_Backtab)
        press.modifiers |= kKeyModifierShift;
    if (mods & Qt::ControlModifier)
        press.modifiers |= kKeyModifierControl;
    if (mods & Qt::AltModifier)
        press.modifiers |= kKeyModifierAlt;
    if (mods & Qt::MetaModifier)
        press.modifiers |= kKeyModifierMeta;
    press.key = keyOf(event.key());
    if (press.key != Key::Other)
        return press;
    if ((mods & Qt::ControlModifier) && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
        // Qt gives a control character as the text; the letter is what commands compare.
        press.key = Key::Character;
        press.text = std::string(1, char('a' + (event.key() - Qt::Key_A)));
        return press;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return press;
    // Joiners and direction marks are format characters, typed as text on some layouts: only
    // control characters (C0, DEL, C1) are not text.
    QString kept;
    for (char32_t c : text.toUcs4()) {
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F))
            kept.append(QString::fromUcs4(&c, 1));
    }
    if (!kept.isEmpty()) {
        press.key = Key::Character;
        press.text = kept.toStdString();
    }
    return press;
}

bool showEditMenu(QWidget& over, const QPoint& at) {
    auto* responder = inputResponder();
    std::vector<EditMenuItem> items;
    if (auto* field = dynamic_cast<TextField*>(responder))
        items = field->editMenuItems();
    else if (auto* view = dynamic_cast<TextView*>(responder))
        items = view->editMenuItems();
    else
        return false;
    // Not exec(): the menu must not turn the run loop inside this event.
    auto* menu = new QMenu(&over);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (auto& item : items) {
        QAction* action = menu->addAction(QString::fromStdString(item.title));
        action->setEnabled(item.enabled);
        // The responder may be gone by the time a choice is made.
        QObject::connect(action, &QAction::triggered, [perform = item.perform, responder] {
            if (Responder::firstResponder() == responder)
                perform();
        });
    }
    menu->popup(over.mapToGlobal(at));
    return true;
}

}  // namespace pf::ui
