#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

// The runtime folder for a session that has none ($XDG_RUNTIME_DIR unset, as under a bare
// ssh login or a service): Qt and the single-instance lock want one, and Qt prints a
// warning when it has to choose its own.
namespace ZembDNSRuntimeFolder {

// "<temporary>/runtime-<uid>", made 0700 when missing and narrowed to 0700 when it is
// ours; nothing when that name is taken by anything else (another user's folder, a
// symbolic link, a file), since a shared temporary folder is open to everyone.
std::optional<std::filesystem::path> ensure(const std::filesystem::path& temporary, uid_t user);

// Sets XDG_RUNTIME_DIR to ensure()'s folder in the temporary folder when it is unset or
// empty; leaves it unset when no such folder can be had.
void provideWhenUnset();

}  // namespace ZembDNSRuntimeFolder
