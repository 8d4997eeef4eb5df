// Where a message box goes so that it can be seen and answered. GUI thread
// only.
#pragma once

class QWidget;

namespace vyr {

// The window a box of owner belongs to. A dialog kept on top (the wait
// window of a long operation) would hide a box of any window under it, so
// while one is shown the box belongs to it and stands in front of it;
// otherwise owner (which may be null).
QWidget *boxParent(QWidget *owner);

} // namespace vyr
