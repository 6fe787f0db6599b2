// Detail records of fetched and vanished bodies.
#include "ingest/detail.h"

#include <utility>

#include "ingest/sentences.h"
#include "mailtext/readable.h"

namespace ovel::ingest {

store::MessageDetail detail_of(std::string id, const FetchedBody& body) {
  return detail_of(std::move(id), FetchedBody(body));
}

store::MessageDetail detail_of(std::string id, FetchedBody&& body) {
  store::MessageDetail d;
  d.id = std::move(id);
  d.to = std::move(body.to);
  d.cc = std::move(body.cc);
  d.server_body_state = std::string(body.encrypted && !body.text && !body.html ? kBodyEncrypted : kBodyAvailable);
  if (body.text) {
    d.body = std::move(body.text);
  } else if (body.html) {
    d.body = mailtext::readable_html(*body.html);
  }
  d.body_html = std::move(body.html);
  d.has_attachments = body.has_attachments;
  return d;
}

store::MessageDetail gone_detail(std::string id) {
  store::MessageDetail d;
  d.id = std::move(id);
  d.server_body_state = std::string(kBodyNotFound);
  return d;
}

}  // namespace ovel::ingest
