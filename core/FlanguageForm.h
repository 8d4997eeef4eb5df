// The window side of the languages: puts translated captions and hints on a
// form and its named widgets, and shows the language boxes. Main thread only.
#pragma once

#include <string>

class QWidget;

// Sets the texts of the form (its objectName is the section name) and of
// every named widget and action below it from the translation file, in the
// given language. Empty or missing entries keep the design texts. What the
// user types is never replaced: edit boxes, combo boxes, spin boxes and
// editable text areas keep their text (their hint may change). Always 0; a
// missing file shows "File %s not found". A text the file lacks comes from
// shippedPath, the same file shipped beside the program, when given.
int TranslateForm(QWidget *form, int languageIndex, const std::string &path);
// The same with the form's section named apart, for a form whose objectName
// is its class name.
int TranslateForm(QWidget *form, int languageIndex, const std::string &path, const std::string &formName,
                  const std::string &shippedPath = {});

// Text the user types or picks, which a translation never overwrites: edit
// boxes, combo boxes, spin boxes and editable text areas.
bool HoldsUserText(const QWidget *w);

// Routes "File %s not found" and "Message not found : %s" to message boxes:
// shown at once on the main thread, queued from any other thread (the caller
// does not wait).
void InstallLanguageMessageBoxes();
