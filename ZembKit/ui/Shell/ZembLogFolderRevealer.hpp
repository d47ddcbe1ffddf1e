#pragma once

#include <QObject>

class ZembAppLogger;

// Shows a logger's current file (else its folder) in the desktop's file manager through
// the freedesktop FileManager1 interface on the session bus; when no file manager answers
// there, opens the folder instead (QDesktopServices). Returns at once: the answer arrives
// on the event loop.
namespace ZembLogFolderRevealer {

inline constexpr char fileManagerService[] = "org.freedesktop.FileManager1";

// The optional context ends the wait for the answer early when it is destroyed.
void reveal(const ZembAppLogger& logger, QObject* context = nullptr);

}  // namespace ZembLogFolderRevealer
