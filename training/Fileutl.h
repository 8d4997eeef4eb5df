// File names of the generated files. Texts are Windows-1252 bytes; pure
// functions, any thread.
#pragma once

#include <string>

// The path with the extension of its file name replaced by ext (".wav");
// a dot in a folder name is never taken for an extension
// ("/home/j.doe/x" gives "/home/j.doe/x.wav").
std::string ChangeFileExt(const std::string &path, const std::string &ext);

// The path without the extension of its file name.
std::string StripFileExt(const std::string &path);

// The folder part of a path, without its last slash ("" for a bare name).
std::string ExtractFileDir(const std::string &path);

// True when the path does not fit the platform's path buffers (259
// characters and the terminator).
bool PathTooLong(const std::string &path);
