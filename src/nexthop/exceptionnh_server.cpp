// Exception next hops program nothing: the routes and groups that point at one find its trap themselves.

#include "common/callbacks.h"
#include "tables/exceptionnh.h"

SUCCEEDS(exceptionnh, create, delete)
UPDATE_ONLY_TRACES(exceptionnh, VOG_EXCEPTIONNH_VERBOSE__)
RDESC_PHASES_SUCCEED(exceptionnh)
GETS_SUCCEED(exceptionnh)
