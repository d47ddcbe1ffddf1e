#pragma once

#include <chrono>
#include <filesystem>

// Asks the desktop's file manager (the freedesktop FileManager1 interface on the session
// bus) to show a file selected in its folder. Waits for the answer, so it runs off the
// main thread. False when there is no session bus, no file manager answers in time, or
// it reports an error: the caller then opens the folder another way.
bool showItemsInFileManager(const std::filesystem::path& file,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
