// Edit states shared by the log selection window and the logbook window.
#pragma once

enum TEditMode { emBrowse = 0, emEdit = 1, emAdd = 2, emDelete = 3 };
