/*
 * Asks the user for a folder and checks the answer before handing it back. BrowseForFolder calls
 * the function stored by SetFolderPicker, or the Qt directory dialog when none is stored, then
 * applies the length limit and, on request, the isBelow test.
 */
#include "core/DiversutlUi.h"

#include "platform/Folders.h"
#include "platform/QtBridge.h"

#include <QFileDialog>
#include <filesystem>

namespace {

bool qtPicker(const std::string &start, const std::string &title, std::string &chosen)
{
    const QString dir = QFileDialog::getExistingDirectory(nullptr, vyr::toQ(title), vyr::pathToQ(start),
                                                          QFileDialog::ShowDirsOnly);
    if (dir.isEmpty())
        return false;
    chosen = vyr::pathFromQ(dir);
    return true;
}

FolderPicker &picker()
{
    static FolderPicker p;
    return p;
}

// True when folder is root or lies below it (after resolving "..").
bool isBelow(const std::string &root, const std::string &folder)
{
    namespace fs = std::filesystem;
    const fs::path r = fs::absolute(root).lexically_normal();
    const fs::path f = fs::absolute(folder).lexically_normal();
    auto ri = r.begin();
    auto fi = f.begin();
    // Whole path elements are compared, not characters, so "/a/bc" does not pass as lying below
    // "/a/b".
    for (; ri != r.end(); ++ri, ++fi) {
        // A root "/a/b/" ends in an empty element; compared with the "c" of "/a/b/c" it would
        // refuse a real subfolder.
        if (ri->empty() && std::next(ri) == r.end())
            break; // trailing '/' of the root
        if (fi == f.end() || *ri != *fi)
            return false;
    }
    return true;
}

} // namespace

void SetFolderPicker(FolderPicker p)
{
    picker() = std::move(p);
}

int BrowseForFolder(const std::string &startFolder, std::string &result, const std::string &title,
                    bool rootFlag)
{
    if (startFolder.size() >= vyr::kMaxPath)
        return -1;
    result = startFolder;
    std::string chosen;
    const bool picked =
        picker() ? picker()(startFolder, title, chosen) : qtPicker(startFolder, title, chosen);
    if (!picked || chosen.empty() || chosen.size() >= vyr::kMaxPath)
        return 0;
    if (rootFlag && !startFolder.empty() && !isBelow(startFolder, chosen))
        return 0;
    result = chosen;
    return 0;
}
