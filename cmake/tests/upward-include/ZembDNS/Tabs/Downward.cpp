// Planted: a tab that uses a shared widget and the view model, as it may.
#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
