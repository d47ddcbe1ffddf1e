#pragma once

#include <cstdint>

// The two shapes of the reply to a blocked name: the unspecified address (A and AAAA
// questions get 0.0.0.0 or ::, others no answer), or a name that does not exist. The
// blocklist setting SinkholeMode names these same values.
struct DNSSinkholeAnswer {
    enum Value : std::uint8_t { zeroAddress, nonExistentName };
};
