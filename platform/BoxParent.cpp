/*
 * Picks a message box's parent from the application's top-level windows; of several matching
 * dialogs, the first listed wins.
 */
#include "platform/BoxParent.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace vyr {

QWidget *boxParent(QWidget *owner)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog *>(w) && w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
            return w;
    return owner;
}

} // namespace vyr
