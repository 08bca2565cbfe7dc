/*
 * Default-constructs TNativeServices by delegating with a newly made, shared TWin32Services.
 */
#include "platform/win32/services.h"

#include "platform/system_services.h"

namespace zen {

TNativeServices::TNativeServices() : TNativeServices(std::make_shared<TWin32Services>()) {}

}  // namespace zen
