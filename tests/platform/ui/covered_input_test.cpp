// Typing while something covers the focused text view: an action sheet (phone and tablet), an
// alert, a presented controller (form sheet and full screen) or a popover. The window's keys,
// an input method's text and the edit menu never reach the covered view; a field on the layer
// on top takes them; once the layer goes the covered view takes keys again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowWidget.h"
#include "tests/support/ui/InterfaceTest.h"

using namespace pf::ui;

namespace {

class CoveredInputTest : public vltest::ui::InterfaceTest {
  protected:
    void open(bool pad) {
        if (pad) {
            Device::setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
        }
        window = std::make_shared<Window>(Device::screenBounds());
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        editor = std::make_shared<TextView>(pf::Rect{0, 40, 300, 200});
        root->view().addSubview(editor);
        pump();
        ASSERT_TRUE(editor->becomeFirstResponder());
        // The window's desktop widget, made here: Qt's offscreen platform shows none.
        widget = std::make_unique<WindowWidget>(window.get());
    }
    ~CoveredInputTest() override {
        while (AlertPresentation::answer(0)) {
            advance(1);
        }
        if (editor) {
            editor->resignFirstResponder();
        }
        widget.reset();
        window.reset();
        Device::reset();
    }

    // What a person does at the desktop: a typed letter, an input method's committed text, and
    // Paste from the edit menu at the editor's place.
    void typeLetter(const QString& letter) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (letter.at(0).toLower().unicode() - 'a'),
                        Qt::NoModifier, letter);
        QApplication::sendEvent(widget.get(), &press);
    }
    void commitFromInputMethod(const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(widget.get(), &event);
    }
    // True when the menu offered anything to paste with.
    bool pasteFromMenu() {
        const QPoint at(20, 60);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget.get(), &menuEvent);
        auto* menu = widget->findChild<QMenu*>();
        if (!menu) {
            return false;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == "Paste") {
                action->trigger();
            }
        }
        menu->close();
        delete menu;
        return true;
    }
    void typeEverywhichWay(const std::string& tag) {
        typeLetter("k");
        commitFromInputMethod("m");
        pasteboard->setString(tag);
        pasteFromMenu();
        pump();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<TextView> editor;
    std::unique_ptr<WindowWidget> widget;
};

struct Cover {
    const char* name;
    bool pad;
    // Puts the layer up; returns how to take it down again.
    std::function<std::function<void()>(ViewController&)> show;
};

TEST_F(CoveredInputTest, NothingTypedReachesAViewUnderASheetAlertScreenOrPopover) {
    const Cover covers[] = {
        {"phone-action-sheet", false,
         [](ViewController& root) {
             auto sheet = std::make_shared<ActionSheet>("Place", nullptr, "Cancel", "Remove");
             sheet->showInView(root.view());
             return std::function<void()>([sheet] { sheet->tapButton(sheet->cancelButtonIndex); });
         }},
        {"tablet-action-sheet", true,
         [](ViewController& root) {
             auto sheet = std::make_shared<ActionSheet>("Place", nullptr, "Cancel", "Remove");
             sheet->showFromRect({600, 600, 40, 40}, root.view(), false);
             return std::function<void()>([sheet] {
                 sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex, false);
             });
         }},
        {"alert", false,
         [](ViewController&) {
             auto alert = std::make_shared<AlertView>("Sure?", "", nullptr, "No");
             alert->show();
             return std::function<void()>([alert] { alert->tapButton(0); });
         }},
        {"tablet-form-sheet", true,
         [](ViewController& root) {
             auto sheet = std::make_shared<ViewController>();
             sheet->modalPresentationStyle = ModalPresentationStyle::FormSheet;
             root.presentViewController(sheet, false);
             return std::function<void()>([&root] { root.dismissViewController(false); });
         }},
        {"phone-presented-screen", false,
         [](ViewController& root) {
             root.presentViewController(std::make_shared<ViewController>(), false);
             return std::function<void()>([&root] { root.dismissViewController(false); });
         }},
        {"tablet-popover", true,
         [](ViewController& root) {
             auto popover = std::make_shared<PopoverController>(std::make_shared<ViewController>());
             popover->presentFromRect({600, 10, 40, 40}, root.view(), 15, false);
             return std::function<void()>([popover] { popover->dismissPopover(false); });
         }},
    };
    for (const Cover& cover : covers) {
        SCOPED_TRACE(cover.name);
        open(cover.pad);
        typeEverywhichWay("p");
        ASSERT_EQ(editor->text(), "kmp") << "uncovered, every road types";

        auto takeDown = cover.show(*root);
        advance(1);
        typeEverywhichWay("q");
        EXPECT_EQ(editor->text(), "kmp");
        EXPECT_TRUE(editor->isFirstResponder()) << "the covered view keeps its focus";
        picture(*window, std::string("covered-") + cover.name);

        takeDown();
        advance(1);
        typeEverywhichWay("r");
        EXPECT_EQ(editor->text(), "kmpkmr") << "the keys come back once the layer is gone";
        editor->resignFirstResponder();
        editor.reset();
        widget.reset();
        window.reset();
        Device::reset();
    }
}

// A field on the layer on top takes the keys; the view under it gets none of them.
TEST_F(CoveredInputTest, AFieldOnThePresentedScreenTakesTheKeys) {
    open(true);
    auto sheet = std::make_shared<ViewController>();
    sheet->modalPresentationStyle = ModalPresentationStyle::FormSheet;
    auto field = std::make_shared<TextField>(pf::Rect{10, 10, 300, 31});
    sheet->view().addSubview(field);
    root->presentViewController(sheet, false);
    advance(1);
    ASSERT_TRUE(field->becomeFirstResponder());
    typeLetter("s");
    commitFromInputMethod("t");
    EXPECT_EQ(field->text(), "st");
    EXPECT_EQ(editor->text(), "");

    // An alert over the sheet covers the field in turn.
    auto alert = std::make_shared<AlertView>("Sure?", "", nullptr, "No");
    alert->show();
    typeLetter("u");
    EXPECT_EQ(field->text(), "st");
    alert->tapButton(0);
    advance(1);
    typeLetter("v");
    EXPECT_EQ(field->text(), "stv");
    root->dismissViewController(false);
    advance(1);
}

}  // namespace
