#include "platform/http/response_writer.hpp"

namespace zeltra::http {

void ResponseWriter::WriteHeader(unsigned status) {
  if (begun_) return;
  status_ = status;
  begun_ = true;
}

void ResponseWriter::Write(std::string_view bytes) {
  if (!begun_) WriteHeader(200);
  body_.append(bytes);
}

}  // namespace zeltra::http
