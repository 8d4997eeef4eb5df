// The look that the log selection window and the logbook window share:
// their colours (stored as the VCL stores them, 0x00BBGGRR), the grid of
// rows, the pale panels and the pencil of "Edit". GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>

class QTableView;
class QWidget;

inline constexpr unsigned kLogFormColor = 16503745; // pale blue background
inline constexpr unsigned kLogGridColor = 16776176; // paler blue of grids and panels

QColor VclColor(unsigned bgr);
// Whole-row single selection, read-only cells, 17-pixel rows, bold titles
// on aqua, selected rows sky blue.
void StyleLogGrid(QTableView *grid);
// A widget filled with a colour of its own.
void FillBackground(QWidget *widget, unsigned bgr);
// A pencil for "Edit": the styles offer no picture of one.
QIcon PencilIcon();
