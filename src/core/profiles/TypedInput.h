#pragma once

#include "core/profiles/Profile.h"

namespace kaldrani::profiles {

// Whether the windows check what is typed before anything is sent (an empty or invalid
// site, a recipient that is no address) and say what is wrong with it, and name each
// recipient a mail server refused. The first version sent such input on as it was and put
// the maker's site in the place of a bad one; that holds while the profile still asks the
// maker's site (its version page is not retired), as the classic base does.
bool checksTypedInput(const Profile& profile);

} // namespace kaldrani::profiles
