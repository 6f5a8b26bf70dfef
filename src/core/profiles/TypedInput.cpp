#include "core/profiles/TypedInput.h"

#include "core/profiles/ServiceNames.h"

namespace kaldrani::profiles {

bool checksTypedInput(const Profile& profile)
{
    const Service* maker = profile.find(kVersionPage);
    return maker == nullptr || !maker->retired.empty();
}

} // namespace kaldrani::profiles
