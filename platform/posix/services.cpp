/*
 * Gives default-constructed native services a newly made, shared POSIX set.
 */
#include "platform/posix/services.h"

#include "platform/system_services.h"

namespace zen {

TNativeServices::TNativeServices() : TNativeServices(std::make_shared<TPosixServices>()) {}

}  // namespace zen
