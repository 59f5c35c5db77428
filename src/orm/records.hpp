// Every record type of zeltra, in the order their definitions need each other.
// Include this header rather than the family headers one by one.
#pragma once

#include "orm/activity.hpp"
#include "orm/class.hpp"
#include "orm/orm.hpp"
#include "orm/subject.hpp"
#include "orm/teacher.hpp"
