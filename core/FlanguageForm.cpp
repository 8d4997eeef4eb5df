/*
 * Puts the texts of a translation file on a live form. TranslateForm loads the file, sets the
 * form's own title and hint, then looks up every named descendant as "form.component" and hands
 * its caption to the setter that fits its class. Empty texts change nothing, and fields the user
 * types in keep their content. Problems met on the way go to the language notifier, which can be
 * pointed at a message box that also works from worker threads.
 */
#include "core/FlanguageForm.h"

#include "core/Flanguage.h"
#include "platform/QtBridge.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>

// Text edits count only while they are writable: a read-only one is treated as a caption and may
// be overwritten by a translation.
bool HoldsUserText(const QWidget *w)
{
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
        qobject_cast<const QAbstractSpinBox *>(w))
        return true;
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return !t->isReadOnly();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
        return !t->isReadOnly();
    return false;
}

namespace {

// A page of a tab widget takes its caption as the tab's text.
bool setTabCaption(QWidget *w, const QString &text)
{
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent.
    auto *stack = qobject_cast<QStackedWidget *>(w->parentWidget());
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    if (!tabs)
        return false;
    int index = tabs->indexOf(w);
    if (index < 0)
        return false;
    tabs->setTabText(index, text);
    return true;
}

// The tab caption is the last resort: a page that is itself a group box gets its own title and its
// tab stays as it was.
void setWidgetText(QWidget *w, const QString &text)
{
    if (HoldsUserText(w))
        return;
    if (auto *menu = qobject_cast<QMenu *>(w))
        menu->setTitle(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *box = qobject_cast<QGroupBox *>(w))
        box->setTitle(text);
    else if (auto *dock = qobject_cast<QDockWidget *>(w))
        dock->setWindowTitle(text);
    else if (auto *t = qobject_cast<QTextEdit *>(w))
        t->setPlainText(text);
    else if (auto *t = qobject_cast<QPlainTextEdit *>(w))
        t->setPlainText(text);
    else
        setTabCaption(w, text);
}

void showBox(const std::string &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !qobject_cast<QApplication *>(app))
        return;
    QString message = vyr::toQ(text);
    // The text is captured by value because a queued call runs after this function has returned.
    auto show = [message] {
        QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), message);
    };
    // Widgets may be used on the application's thread only; from another thread the box is queued
    // there and the caller goes on at once.
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

} // namespace

int TranslateForm(QWidget *form, int languageIndex, const std::string &path)
{
    return TranslateForm(form, languageIndex, path, form ? vyr::fromQ(form->objectName()) : std::string());
}

int TranslateForm(QWidget *form, int languageIndex, const std::string &path, const std::string &formName,
                  const std::string &shippedPath)
{
    TTranslation translation;
    // Load returns false when the user's file is missing even if the shipped one supplied texts,
    // so the problem is reported and the work stops only when nothing was loaded.
    if (!translation.Load(path, languageIndex, shippedPath)) {
        NotifyLanguageProblem(FormatMsg("File %s not found", path));
        if (translation.Empty())
            return 0;
    }
    if (!form || formName.empty())
        return 0;
    TTranslatedTexts own = translation.Form(formName);
    if (!own.text.empty())
        form->setWindowTitle(vyr::toQ(own.text));
    if (!own.hint.empty())
        form->setToolTip(vyr::toQ(own.hint));

    // Setting a text may delete or make internal children of a widget, so
    // the walk holds guarded pointers and skips what went away.
    QList<QPointer<QObject>> objects;
    // The search is recursive, so a component's section name does not depend on how deeply it is
    // nested.
    for (QObject *object : form->findChildren<QObject *>())
        objects.append(object);
    for (const QPointer<QObject> &object : objects) {
        if (!object)
            continue;
        const QString name = object->objectName();
        if (name.isEmpty())
            continue;
        auto *widget = qobject_cast<QWidget *>(object.data());
        // A QMenu counts as a window too, hence its exception; actions are not widgets and need
        // their own cast.
        auto *action = qobject_cast<QAction *>(object.data());
        // Timers, dialogs and other windows the form keeps are left alone.
        if (!action && (!widget || (widget->isWindow() && !qobject_cast<QMenu *>(widget))))
            continue;
        TTranslatedTexts texts = translation.Component(formName, vyr::fromQ(name));
        if (action) {
            if (!texts.text.empty())
                action->setText(vyr::toQ(texts.text));
            if (!texts.hint.empty())
                action->setToolTip(vyr::toQ(texts.hint));
            continue;
        }
        if (!texts.text.empty())
            setWidgetText(widget, vyr::toQ(texts.text));
        // The hint is set even on input fields, whose text was left alone.
        if (!texts.hint.empty())
            widget->setToolTip(vyr::toQ(texts.hint));
    }
    return 0;
}

void InstallLanguageMessageBoxes()
{
    SetLanguageNotifier(&showBox);
}
