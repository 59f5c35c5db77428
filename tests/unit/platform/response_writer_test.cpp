// The answer's body as handlers write it.
#include "platform/http/response_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zeltra::http {
namespace {

TEST(ResponseWriter, ABodyMadeWholeIsTakenOrAppendedAfterWhatCameBefore) {
  ResponseWriter alone;
  std::string body(100000, 'x');
  // The address is noted before the move. 100000 characters are too many for a string's inline
  // buffer, so the same address afterwards proves that the heap block itself changed hands.
  const char* bytes = body.data();
  alone.WriteMoved(std::move(body));
  EXPECT_EQ(alone.Body().data(), bytes);  // taken, not copied
  EXPECT_EQ(alone.Status(), 200u);
  EXPECT_TRUE(alone.Begun());

  ResponseWriter after;
  // The status is set before the first write; WriteMoved must keep both it and the bytes already
  // there.
  after.WriteHeader(404);
  after.Write("before ");
  after.WriteMoved(std::string("and after"));
  EXPECT_EQ(after.Body(), "before and after");
  EXPECT_EQ(after.Status(), 404u);
}

}  // namespace
}  // namespace zeltra::http
