// Planted: a shared widget that reaches up into the studio frame.
#pragma once

#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
