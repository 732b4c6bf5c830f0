// The desktop's file dialog and the scripted sources.
#include "platform/ui/ImagePickerSources.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {

// Puts picker questions to a native file dialog or to scripted answers, and delivers the answers
// later through the main queue. The desktop chooser keeps one shared block per question: it points
// to the dialog, and callbacks hold it weakly, so dropping the block withdraws the question. The
// scripted sources answer from a list in order; the file chooser can also leave a question
// pending.
struct DesktopFileChooser::Dialog {
    QPointer<QFileDialog> dialog;
};

DesktopFileChooser::~DesktopFileChooser() {
    withdraw();
}

bool DesktopFileChooser::isAvailable() const {
    // Widgets need a QApplication; a core or GUI-only application object does not count.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void DesktopFileChooser::chooseImageFile(ViewController& picker, Answer answer) {
    withdraw();
    Window* window = picker.window();
    QWidget* parent = window ? window->desktopWidget() : nullptr;
    auto* dialog =
        new QFileDialog(parent, "Choose a Photo",
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        "Photos (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG)");
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog deletes itself when closed, which is why the block holds a QPointer that turns
    // null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = std::make_shared<Dialog>();
    dialog_->dialog = dialog;
    std::weak_ptr<Dialog> asked = dialog_;
    // Window-modal and answered through its signal: no nested event loop runs.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, asked, answer](int code) {
        // withdraw drops the block before closing, so the finished signal that close sends ends
        // here.
        if (asked.expired()) {
            return;
        }
        std::optional<std::string> path;
        QStringList files = dialog->selectedFiles();
        if (code == QDialog::Accepted && !files.isEmpty()) {
            path = files.first().toStdString();
        }
        // Checked again when the queue gets to it, since withdraw may come in between.
        DispatchQueue::main()->async([asked, answer, path] {
            if (!asked.expired()) {
                answer(path);
            }
        });
    });
    dialog->open();
}

void DesktopFileChooser::withdraw() {
    if (!dialog_) {
        return;
    }
    QPointer<QFileDialog> dialog = dialog_->dialog;
    dialog_.reset();
    if (dialog) {
        dialog->close();
    }
}

void ScriptedFileChooser::chooseImageFile(ViewController&, Answer answer) {
    ++questions_;
    pending_ = std::move(answer);
    if (!scripted_.empty()) {
        std::optional<std::string> path = scripted_.front();
        scripted_.pop_front();
        answerNext(path);
    }
}

bool ScriptedFileChooser::answerNext(std::optional<std::string> path) {
    if (!pending_) {
        return false;
    }
    // Taken and cleared before it is queued, so a question cannot be answered twice and isAsking
    // turns false at once.
    Answer answer = std::move(pending_);
    pending_ = nullptr;
    DispatchQueue::main()->async([answer, path] { answer(path); });
    return true;
}

void ScriptedCameraSource::takePicture(ViewController&, Answer answer) {
    ++questions_;
    std::pair<std::shared_ptr<pf::Image>, Value::Dictionary> next;
    // With nothing scripted the pair keeps its null image, which the picker takes as a cancel.
    if (!scripted_.empty()) {
        next = scripted_.front();
        scripted_.pop_front();
    }
    DispatchQueue::main()->async([answer, next] { answer(next.first, next.second); });
}

}  // namespace pf::ui
