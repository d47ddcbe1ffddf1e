#pragma once

#include <filesystem>
#include <optional>

// The kit's own resources: share/ZembKit beside the program (the build tree has the
// same layout). Located once per process; when the folder is missing the kit says so
// once on standard error and carries on without it, so texts fall back to English.
namespace ZembKitBundle {

std::optional<std::filesystem::path> resourceDirectory();

}  // namespace ZembKitBundle
