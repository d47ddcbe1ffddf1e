#pragma once

#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"

// The engine's tests know the kit's test CA by its old name.
using TestCertificateAuthority = ZembTestCertificateAuthority;
