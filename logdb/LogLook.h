// What the log selection window and the logbook window share: their
// colours (stored as the VCL stores them, 0x00BBGGRR), the grid of rows, the
// pale panels, the pencil of "Edit" and the question before typed characters
// the log cannot hold become "?". GUI thread only.
#pragma once

#include "logdb/Prompt.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <string>
#include <utility>
#include <vector>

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

// The log holds Windows-1252 texts. One line per field of (label, typed
// text) that holds characters Windows-1252 cannot, with their count and code
// points ("His Name: 4 characters (U+0418 U+0432)"; the message itself is
// Windows-1252, so it cannot show them); empty when every field fits.
std::string UnstorableFields(const std::vector<std::pair<std::string, QString>> &fields);
// Asks once before such characters are saved as "?" (message "00452" of
// `messages`, English without them): true when nothing would be lost or
// the user agrees.
bool AskToSaveUnstorable(TVyrPrompt &prompt, const std::vector<std::pair<std::string, QString>> &fields,
                         const TMsgLookup &messages = {});
