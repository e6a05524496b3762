// The class templates of in-process servers, all at once.
#pragma once

#include <atl/base.h>
#include <atl/connection_points.h>
#include <atl/dispatch.h>
#include <atl/objects.h>
