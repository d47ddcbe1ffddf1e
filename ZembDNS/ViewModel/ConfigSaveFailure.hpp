#pragma once

#include <filesystem>
#include <string>

// Why config.json could not be written into `folder`, in the system's words ("Permission
// denied", "Read-only file system", …), found by trying what a save does: create the
// folder, then create a file in it. The probe file is removed again.
std::string describeConfigSaveFailure(const std::filesystem::path& folder);
