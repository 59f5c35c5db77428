// What the layout shows on every page beside the page's own data. Every page's data
// derives from PageFrame, which the page handlers fill as they render.
#pragma once

#include <boost/describe.hpp>

#include "api/notice.hpp"

namespace zeltra::api {

struct PageFrame {
  ActionNotice Notice;  // what the last action did, once
};
BOOST_DESCRIBE_STRUCT(PageFrame, (), (Notice))

}  // namespace zeltra::api
